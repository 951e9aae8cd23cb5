// Fuzz target for the CAD checks' readers: the input is both the design-file report and the
// watermark listing of one drawing (pre-placed, so no program is started for the drawing itself),
// read by every check id and by the listing reader; then both check files, read by the table and
// selection loaders; then "files.txt" and "NoteA.txt" of the report input with no check selected
// (see corvane_fuzz_target in tests/CMakeLists.txt).
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "production/cadchecks.h"
#include "production/cadchecksheet.h"
#include "production/checktable.h"
#include "production/watermarklisting.h"
#include "shell/environment.h"
#include "shell/log.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string dir = [] {
    std::string d = MakeFuzzScratch("cadchecks_fuzz");
    std::filesystem::create_directories(d + "/home/sys");
    return d;
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HomeDir = dir + "/home/";
  TempDir = dir + "/";
  LogFilePath = dir + "/fuzz.log";
  CadCheckProjectId = 0;
  std::ofstream(dir + "/d_ref.txt", std::ios::binary) << bytes;
  std::ofstream(dir + "/d_wms.txt", std::ios::binary) << bytes;
  for (int id : {1010, 1012, 1030, 1031, 1032, 1034, 1065, 1070, 1080, 1090, 2100, 2250, 3010, 4030}) {
    std::string cell, tip;
    RunCheck(id, dir + "/d.dgn", "", cell, tip);
  }
  WatermarkListingInfo info;
  ReadWatermarkListing(dir + "/d_wms.txt", info);
  for (const std::string& line : info.statusLines) JudgeWatermarkStatus(line);

  SysDir = HomeDir + "sys/";
  std::ofstream(SysDir + "Checks-Custom.txt", std::ios::binary) << bytes;
  std::ofstream(SysDir + "Checks-Selected.txt", std::ios::binary) << bytes;
  std::ofstream(SysDir + "NoteA.txt", std::ios::binary) << bytes;
  std::ofstream(dir + "/files.txt", std::ios::binary) << bytes;
  PrepareChecks();
  SelectedChecks = SelectedChecksRecord();
  WriteCadCheckSheet(dir + "/xlsinput.txt", "out.xls", 1, 3, 0, "Projects/Fuzz");
  std::filesystem::remove(LogFilePath);
  return 0;
}
