// Fuzz target for the seed reader: each input is applied to a fresh datasource.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "pwclient/datasource.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = MakeFuzzScratch("pwclient_fuzz");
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

// Run by the replay main once every input has run.
extern "C" void CorvaneFuzzCleanUp() { pwc::CloseDatasource(); }
