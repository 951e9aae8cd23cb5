// Fuzz target for blockpeek: one whole run (title-block scan, its linkage walk, references,
// traces and the report line) on a design file made of the input bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "blockpeek.h"
#include "fuzz_scratch.h"

namespace {

// A scratch prefix with its c:\temp, entered once; the design file lives there.
const std::string& Scratch() {
  static const std::string dir = [] {
    std::string d = MakeFuzzScratch("blockpeek_fuzz");
    std::filesystem::create_directories(d + "/drive_c/temp");
    if (chdir(d.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string file = Scratch() + "/input.dgn";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const char* argv[] = {"blockpeek", file.c_str(), "MicroStation", "660", "T1", "T2", "T3", "T4", "E", "1:50",
                        "12345", "B"};
  blockpeek::Run(12, argv);
  // Every line of the report reads as 31 fields (RFC 4180), whatever texts the drawing holds.
  std::FILE* csv = std::fopen((Scratch() + "/drive_c/temp/DGNreport.csv").c_str(), "rb");
  if (csv) {
    int fields = 1, c;
    bool quoted = false;
    while ((c = std::fgetc(csv)) != EOF) {
      if (c == '"') quoted = !quoted;   // a doubled quote toggles twice
      else if (c == ',' && !quoted) ++fields;
      else if (c == '\n' && !quoted) {
        if (fields != 31) __builtin_trap();
        fields = 1;
      }
    }
    std::fclose(csv);
  }
  // Keep the report from growing without end.
  std::filesystem::remove(Scratch() + "/drive_c/temp/DGNreport.csv");
  return 0;
}

