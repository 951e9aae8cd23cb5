// Fuzz target for VelmoraZip's list reader and entry-name rule.
#include <string>

#include "velmorazip.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& entry : velmora::ParseZipFileList(bytes)) {
    if (entry.size() > velmora::kMaxLineChars) __builtin_trap();
    const std::string name = velmora::EntryName(entry);
    // A stored name never holds a folder part.
    if (name.find_first_of("\\/") != std::string::npos) __builtin_trap();
    velmora::IsOptionEntry(entry);
  }
  velmora::ArchivePath(bytes);
  return 0;
}
