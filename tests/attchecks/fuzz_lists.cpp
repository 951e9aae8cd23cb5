// Fuzz target for the list files of the attribute checks and the bulk update: the TITLE1
// corrections, the required attributes (through a check of a document outside any datasource),
// the bulk attribute names and the remembered report path (see corvane_fuzz_target in
// tests/CMakeLists.txt).
#include <filesystem>
#include <fstream>
#include <string>

#include "attributes/bulkatts.h"
#include "attributes/checkatts.h"
#include "fuzz_scratch.h"
#include "shell/environment.h"
#include "shell/log.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = MakeFuzzScratch("attchecks_fuzz", "sys");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string& dir = Scratch();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HomeDir = dir + "/";
  LogFilePath = dir + "/fuzz.log";
  for (const char* name : {"Title1_Fixes.txt", "Required_Atts.txt", "bulk_attributes.txt"})
    std::ofstream(dir + "/sys/" + name, std::ios::binary) << bytes;
  std::vector<Title1Fix> rows;
  LoadTitle1Fixes(dir + "/sys/Title1_Fixes.txt", rows);
  std::vector<std::string> names;
  ReadBulkAttributeNames(dir + "/sys/bulk_attributes.txt", names);
  // The required list is read on first use by the check; no datasource: every value is empty.
  RequiredAttsLoaded = 0;
  CheckRequiredAtts(1, 1, 1, "DOC");
  std::filesystem::remove(dir + "/fuzz.log");
  return 0;
}
