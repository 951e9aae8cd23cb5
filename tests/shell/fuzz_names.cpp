// Fuzz target for the module's readers of outside texts: the list files (plantareas.txt,
// no_touch_atts.txt), the name, revision and drawing-number rules, the comma-separated field
// reader, the text cleaners and the date parser (see corvane_fuzz_target in tests/CMakeLists.txt).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/environment.h"
#include "fuzz_scratch.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "winapi/winapi.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = MakeFuzzScratch("shell_fuzz", "sys");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& dir = Scratch();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HomeDir = dir + "/";
  LogFilePath = dir + "/fuzz.log";
  {
    std::ofstream(dir + "/sys/plantareas.txt", std::ios::binary) << bytes;
    std::ofstream(dir + "/list.txt", std::ios::binary) << bytes;
  }
  PlantAreaCount = 0;
  StringList list;
  LoadStringList(dir + "/list.txt", list);
  LoadPlantAreas(dir + "/list.txt");

  // Each line of the input, and the whole input, through every text rule.
  std::string o1, o2, t, l, a, d, s, q, r;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    SplitDrawingNo(line, t, l, a, d, s, q, r);
    LookupPlantArea(line, o1);
    PrevRevision(line, o1);
    NextRevision(line, 1, o1, o2);
    NextRevision(line, 0, o1, o2);
    RevisionOf(line, o1);
    FileNameToDocName(line, o1, o2, "_AR");
    DocNameToFileName(line, "pdf", o1);
    SetRevision(line, 0, o1, "B");
    QPNvol(line, 1, 3, o1);
    QPNvol(line, 0, 12, o1);
    PrevVolDigit(line, o1, "VOL");
    for (int n = 0; n < 6; ++n) GetCsvField(line, n, o1);
    DmyFromCtime(line.c_str(), o1);
    for (void (*clean)(std::string&) : {SanitizeText, CommasToSemicolons, XmlUnescape}) {
      std::string text = line;
      clean(text);
    }
    std::string text = line;
    ReplaceVolTag(text, 12);
    SetFileExtension(text, "txt");
    start = end + 1;
  }
  return 0;
}

