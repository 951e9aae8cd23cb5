// Fuzz target for the properties-file reader: any bytes as a ".P01" file; what it accepts has a
// Count within its layout's capacity and names that end within their fields.
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"
#include "production/submittal.h"
#include "shell/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string dir = MakeFuzzScratch("fuzz_props");
  HomeDir = dir + "/";
  const std::string path = dir + "/in.P01";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  int old = 0;
  if (ReadSubmittalProps(path, old)) {
    const int32_t count = SubmittalProps.Count();
    if (count < 0 || count > (old ? SubmittalPropsBuffer::kOldCapacity : SubmittalPropsBuffer::kCapacity))
      __builtin_trap();
    for (int k = 0; k < count; ++k)
      if (SubmittalProps.Name(k).size() > SubmittalPropsBuffer::kNameSize) __builtin_trap();
    for (int n = 1; n <= 5; ++n) SubmittalProps.Line(n);
  }
  return 0;
}
