// libFuzzer entry: whole design files.
#include "fuzz_dgn.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDesignFile(data, size); }
