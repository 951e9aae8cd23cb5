// Loads a module file as the host does and calls its start-up entry twice.
// Usage: startup_harness <module file>. Prints each result; exit 2 when loading fails.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <module file>\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto entry = reinterpret_cast<uint32_t (*)()>(dlsym(module, "CustomInitialize"));
  if (entry == nullptr) {
    std::fprintf(stderr, "no CustomInitialize in %s\n", argv[1]);
    return 2;
  }
  std::printf("first=%u\n", entry());
  std::printf("second=%u\n", entry());
  return 0;
}
