// Fuzz target for VelmoraZip's list reader and entry-name rule.
#include <string>
#include <string_view>
#include <vector>

#include "velmorazip.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> entries = velmora::ParseZipFileList(bytes);
  // One entry a line end, and one for text after the last; none for the end after a line end.
  const std::string_view text = bytes.substr(0, bytes.find('\xFF'));
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (entries.size() != lines + (!text.empty() && text.back() != '\n' ? 1 : 0)) __builtin_trap();
  for (const std::string& entry : entries) {
    if (entry.size() > velmora::kMaxLineChars) __builtin_trap();
    const std::string name = velmora::EntryName(entry);
    // A stored name never holds a folder part.
    if (name.find_first_of("\\/") != std::string::npos) __builtin_trap();
    velmora::IsOptionEntry(entry);
    bool flag = false;
    const std::string stored = velmora::StoredName(name, flag);
    for (char c : stored) if (static_cast<unsigned char>(c) >= 0x80 && !flag) __builtin_trap();
  }
  velmora::ArchivePath(bytes);
  return 0;
}
