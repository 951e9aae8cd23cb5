// Fuzz target for the run journal's reader: anyone who can write the user's TEMP can write a journal
// the next command reads. The input as a journal file: the first line read alone must agree with the
// whole read, and whatever the whole read takes in is well formed (ids in range, a made note's GUID
// 32 hex digits and its stamp positive, no control character in a text).
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/runjournal.h"
#include "fuzz_scratch.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = MakeFuzzScratch("runjournal_fuzz");
  return dir;
}

bool Clean(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string journal = Scratch() + "/checkouts.txt";
  std::ofstream(journal, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  const JournalRead head = ReadJournalHead(journal);
  const JournalRead r = ReadJournal(journal);
  if (head.head != r.head || head.user != r.user || head.datasource != r.datasource || head.why != r.why) std::abort();
  if (r.head != JournalRead::Head::Owned) {
    if (!r.out.empty() || !r.made.empty() || !r.making.empty()) std::abort();   // nothing of an unread journal
    return 0;
  }
  if (r.datasource.empty() || !Clean(r.datasource) || r.skipped < 0) std::abort();
  for (const auto& [key, out] : r.out)
    if (key.first == 0 || key.second == 0 || !Clean(out.folder) || !Clean(out.path) || !Clean(out.kept)) std::abort();
  for (const auto& [key, note] : r.made) {
    if (key.first == 0 || key.second == 0 || note.stamp <= 0 || !Clean(note.name)) std::abort();
    if (note.guid.size() != 32 || note.guid.find_first_not_of("0123456789abcdef") != std::string::npos) std::abort();
  }
  for (const auto& [key, count] : r.making)
    if (key.first == 0 || key.second.empty() || !Clean(key.second) || count <= 0) std::abort();
  return 0;
}
