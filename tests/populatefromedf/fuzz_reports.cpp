// Fuzz target for the design-file report readers: the input is the report of one drawing (read
// by the title, signature and watermark readers, and as "locations.txt"), and each of its lines
// goes through the value cleaners and the date rules (see corvane_fuzz_target in
// tests/CMakeLists.txt).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "attributes/edfreaders.h"
#include "shell/environment.h"
#include "fuzz_scratch.h"
#include "shell/log.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = [] {
    std::string d = MakeFuzzScratch("populatefromedf_fuzz");
    std::filesystem::create_directories(d + "/home/sys");
    // A stand-in sheetprobe: copies the input to the report path, its last argument.
    const std::string standIn = d + "/home/sys/sheetprobe";
    std::ofstream(standIn) << "#!/bin/sh\nfor last; do :; done\ncp \"" << d << "/input.txt\" \"$last\"\n";
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& dir = Scratch();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HomeDir = dir + "/home/";
  TempDir = dir + "/";
  LogFilePath = dir + "/fuzz.log";
  std::ofstream(dir + "/input.txt", std::ios::binary) << bytes;
  std::ofstream(dir + "/home/sys/locations.txt", std::ios::binary) << bytes;
  EdfTitleValuesRecord values;
  EdfDrawingExtras extras;
  ExtractDrawingValues(dir + "/d.dgn", values, extras);
  EdfSignatureCell cell;
  ReadSignatureCell(dir + "/d.dgn", cell);

  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start), notes;
    CleanEdfValue(line, notes, "fuzz");
    CleanEdfText(line);
    NormaliseEdfDate(line);
    std::string dmy = bytes.substr(start, end - start);
    if (DmyFromCtime(dmy.c_str(), dmy)) NormaliseEdfDate(dmy);
    start = end + 1;
  }
  return 0;
}

