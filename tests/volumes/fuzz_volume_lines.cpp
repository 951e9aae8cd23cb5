// Fuzz target for what Create Volumes reads from its list and settings files and the dialog's
// texts: each line of the input is a picked path (volume name, file names, volume number, the
// name check against the first line as the drawing number), a revision date and a TITLE4.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "production/revisionpair.h"
#include "production/volumes.h"
#include "production/volumesdialog.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/names.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string dir = MakeFuzzScratch("fuzz_volume_lines");
  HomeDir = dir + "/";
  static const bool plantAreas = [] {
    std::filesystem::create_directories(dir + "/sys");
    if (std::FILE* p = std::fopen((dir + "/sys/plantareas.txt").c_str(), "wb")) {
      std::fputs("660 PROCESS PLANT\n", p);
      std::fclose(p);
    }
    return true;
  }();
  (void)plantAreas;
  const std::string path = dir + "/publishedfiles.txt";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::vector<std::string> lines;
  std::string line;
  for (ReadLineBytes(f, line); !line.empty() && lines.size() < 64; ReadLineBytes(f, line)) lines.push_back(line);
  std::fclose(f);
  const std::string drawingNo = lines.empty() ? std::string() : lines[0];
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string name, cut, file, shown;
    FileNameToDocName(lines[k], name, cut, "_AR");
    DocNameToFileName(name, "PDF", file);
    if (VolumeNumberOf(name) < 0) __builtin_trap();
    if (VolumeSetName(drawingNo, lines[k]).size() > 255) __builtin_trap();
    PathParts parts = SplitPath(lines[k]);
    VolumeFileNameMatches(drawingNo, static_cast<int>(k), lines[k], parts.name, shown);
    std::string date = lines[k];
    if (ConvertRevisionDateText(date) && !lines[k].empty() && date.size() != 10) __builtin_trap();
    std::string title4 = lines[k];
    ApplyVolumeSuffix(title4, static_cast<int>(k));
    if (title4.size() > 511) __builtin_trap();
  }
  return 0;
}
