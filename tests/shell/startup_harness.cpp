// Loads a module file as the host does and calls its start-up entry twice (the host calls it once;
// the second call shows that a module starts only once per load).
// Usage: startup_harness [--session] <module file>. --session first sets the Windows session
// variables the host program gives the module (USERNAME, COMPUTERNAME, TEMP, APPDATA) where they
// are unset. Prints each result with what it means; exit 2 when loading fails.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "session.h"

int main(int argc, char** argv) {
  bool session = argc == 3 && std::strcmp(argv[1], "--session") == 0;
  if (argc != 2 && !session) {
    std::fprintf(stderr, "usage: %s [--session] <module file>\n", argv[0]);
    return 2;
  }
  const char* file = argv[argc - 1];
  if (session) explorer::SetSessionVariables();
  void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", file, dlerror());
    return 2;
  }
  auto entry = reinterpret_cast<uint32_t (*)()>(dlsym(module, "CustomInitialize"));
  if (entry == nullptr) {
    std::fprintf(stderr, "no CustomInitialize in %s\n", file);
    return 2;
  }
  const uint32_t first = entry();
  std::printf("CustomInitialize returned %u (%s)\n", first, first ? "1: the add-in started" : "0: it did not start");
  const uint32_t second = entry();
  std::printf("CustomInitialize again returned %u (%s)\n", second,
              second ? "it starts once per load: the second call did nothing" : "0: it did not start");
  return 0;
}
