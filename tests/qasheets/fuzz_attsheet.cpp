// Fuzz target for the attribute sheet's readers: the input is at once the attribute order file,
// the editor's main form (which may name itself as a sub-form) and the one exported record that
// "files.txt" lists, read by WriteAttsXlsInput (see corvane_fuzz_target in tests/CMakeLists.txt).
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "production/attsheet.h"
#include "shell/environment.h"
#include "shell/log.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string dir = [] {
    std::string d = MakeFuzzScratch("qasheets_fuzz");
    std::filesystem::create_directories(d + "/home/sys");
    std::filesystem::create_directories(d + "/tabulon/xmlcache");
    return d;
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HomeDir = dir + "/home/";
  SysDir = HomeDir + "sys/";
  TempDir = dir + "/";
  LogFilePath = dir + "/fuzz.log";
  std::ofstream(SysDir + "Attributes-selected.txt", std::ios::binary) << bytes;
  std::ofstream(dir + "/tabulon/xmlcache/main.xml", std::ios::binary) << bytes;
  std::ofstream(dir + "/a.XML", std::ios::binary) << bytes;
  std::ofstream(dir + "/files.txt", std::ios::binary) << dir + "/a.XML\n";
  WriteAttsXlsInput(dir + "/xlsinput.txt", "out.xls", 1, 1, 0, "Projects/Fuzz");
  std::filesystem::remove(LogFilePath);
  return 0;
}
