// Fuzz target for the compound-file reader: open, list every storage, read every stream. A refused
// file says why; a stream never comes back longer than the file, and a short one says why too.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "olestorage/olestorage.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  ole::CompoundFile cf;
  if (!cf.Open(std::string(reinterpret_cast<const char*>(data), size))) {
    if (cf.Error().empty() || cf.Refused() == ole::Refusal::None) __builtin_trap();
    return 0;
  }
  std::set<uint32_t> walked;
  std::string bytes;
  std::function<void(uint32_t, int)> walk = [&](uint32_t storage, int depth) {
    for (uint32_t id : cf.Children(storage)) {
      const ole::Entry& e = cf.At(id);
      if (e.type == ole::EntryType::Stream) {
        const bool whole = cf.ReadStream(id, bytes);
        if (bytes.size() > size || whole != cf.Error().empty()) __builtin_trap();
        if (whole && bytes.size() != (e.size & 0xFFFFFFFFu)) __builtin_trap();
      } else if (e.type == ole::EntryType::Storage && depth < 32 && walked.insert(id).second) {
        walk(id, depth + 1);
      }
    }
  };
  walk(ole::CompoundFile::kRoot, 0);
  return 0;
}
