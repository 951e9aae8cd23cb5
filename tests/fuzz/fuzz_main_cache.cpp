// libFuzzer entry: inflated element caches.
#include "fuzz_dgn.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzCache(data, size); }
