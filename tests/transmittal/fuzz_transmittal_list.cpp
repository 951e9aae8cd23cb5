// Fuzz target for the list files "Process Transmittal" reads back: the input is a list file;
// every entry must be non-empty, at most 256 characters and free of line ends, and each line
// runs through the revision and file-name rules the command applies to a name.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "production/transmittal.h"
#include "shell/names.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string dir = MakeFuzzScratch("fuzz_transmittal_list");
  const std::string path = dir + "/PublishedFiles.txt";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::vector<std::string> entries;
  if (!ReadTransmittalList(path, entries)) return 0;
  for (const std::string& entry : entries) {
    if (entry.empty() || entry.size() > 256) __builtin_trap();
    if (entry.find('\n') != std::string::npos) __builtin_trap();
    std::string type, location, area, discipline, sheet, seq, revision;
    SplitDrawingNo(entry, type, location, area, discipline, sheet, seq, revision);
    TransmittalFileNameSafe(entry);
  }
  return 0;
}
