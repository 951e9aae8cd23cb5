// Fuzz target of the legacy stamping mode's reader of outside bytes: the bytes are the image list
// (-iF) of an image run, their first line also the stamp title; every PDF goes into the scratch
// work folder.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "ustation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = MakeFuzzScratch("legacy_fuzz_revquash");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string list = folder + "/TiffList.txt";
  if (std::FILE* f = std::fopen(list.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string title = bytes.substr(0, bytes.find('\n'));
  ustation::Run run(ustation::ParseArguments({"-waREVQUASH", "-iD" + folder + "/dgn.dgn", "-iF" + list,
                                              "-iL" + folder + "/revquashma.log", "-iK" + title, "-iWsub", "-iAby",
                                              "-iQdate"}),
                    ustation::Faults());
  ustation::RevquashWork(run);
  return 0;
}
