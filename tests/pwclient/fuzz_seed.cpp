// Fuzz target for the seed reader: each input is applied to a fresh datasource. Built with
// libFuzzer under Clang (CORVANE_FUZZ); with other compilers it is a replay tool that runs the
// given files once each (the seed check in CTest).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pwclient/datasource.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/pwclient_fuzz.XXXXXX";
    std::string d = mkdtemp(tmpl) ? tmpl : "/tmp/pwclient_fuzz";
    setenv("CORVANE_PREFIX", d.c_str(), 1);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& root = Scratch();
  pwc::CloseDatasource();
  std::error_code ec;
  std::filesystem::remove_all(root + "/ds", ec);
  std::string error;
  if (!pwc::OpenDatasource(root + "/ds", true, &error)) {
    std::fprintf(stderr, "fuzz_seed: %s\n", error.c_str());
    std::abort();
  }
  pwc::ApplySeed(std::string(reinterpret_cast<const char*>(data), size), root, &error);
  return 0;
}

#ifndef CORVANE_LIBFUZZER
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz_seed: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  pwc::CloseDatasource();
  std::error_code ec;
  std::filesystem::remove_all(Scratch(), ec);
  return 0;
}
#endif
