// Fuzz target for the readers of outside bytes in winapi: the registry file and the file
// version scan. Built with libFuzzer under Clang; with other compilers it is a replay tool
// that runs the given files once each (the seed check in CTest).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "winapi/winapi.h"

namespace {

const std::string& Scratch() {
  static const std::string file = [] {
    char tmpl[] = "/tmp/winapi_fuzz.XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("CORVANE_PREFIX", dir.c_str(), 1);
    setenv("CORVANE_REGISTRY", (dir + "/system.reg").c_str(), 1);
    return dir + "/system.reg";
  }();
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

#ifndef CORVANE_LIBFUZZER
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz_readers: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  std::string dir = Scratch().substr(0, Scratch().rfind('/'));
  unlink(Scratch().c_str());
  rmdir(dir.c_str());
  return 0;
}
#endif
