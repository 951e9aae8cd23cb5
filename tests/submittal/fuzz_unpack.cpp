// Fuzz target for the unzip tool's archive reading: any bytes as an archive, unpacked into a
// folder of the scratch folder. Nothing may land outside the target, and a refusal leaves the
// target empty.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string dir = MakeFuzzScratch("fuzz_unpack");
  namespace fs = std::filesystem;
  const std::string archive = dir + "/in.zip", target = dir + "/work/out";
  if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::error_code ec;
  fs::remove_all(dir + "/work", ec);
  fs::create_directories(target, ec);
  velmora_unzip::Options options;
  options.havePassword = size % 2 == 1;
  options.password = "pw";
  std::string reason;
  velmora_unzip::Result r = velmora_unzip::Unpack(archive, target, options, reason);
  size_t inTarget = 0;
  for (auto it = fs::directory_iterator(target, ec); !ec && it != fs::directory_iterator(); ++it) ++inTarget;
  if (r != velmora_unzip::Result::Unpacked && inTarget != 0) __builtin_trap();
  // The work folder holds the target only (no staging folder, nothing written beside it).
  size_t inWork = 0;
  for (auto it = fs::directory_iterator(dir + "/work", ec); !ec && it != fs::directory_iterator(); ++it) ++inWork;
  if (inWork != 1) __builtin_trap();
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name != "in.zip" && name != "work" && name != "system.reg") __builtin_trap();
  }
  return 0;
}
