// Fuzz target for the readers of outside bytes in winapi: the registry file and the file
// version scan (see corvane_fuzz_target in tests/CMakeLists.txt).
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "winapi/winapi.h"

namespace {

const std::string& Scratch() {
  static const std::string file = MakeFuzzScratch("winapi_fuzz") + "/system.reg";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& file = Scratch();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::string name, value;
  uint32_t number;
  for (const char* key : {"", "SOFTWARE", "SOFTWARE\\A", "software\\a\\b"}) {
    for (int i = 0; win::RegEnumSubkey(key, i, name) && i < 64; ++i) {
      std::string sub = *key ? std::string(key) + "\\" + name : name;
      win::RegReadString(sub, "", value);
      win::RegReadDword(sub, "n", number);
    }
    win::RegKeyExists(key);
  }
  uint16_t parts[4];
  win::GetFileVersion(file, parts);
  return 0;
}

