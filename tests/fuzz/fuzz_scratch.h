// The scratch folder of one fuzz process: made under /tmp on first use and set as the prefix (with
// its registry file) so no input reaches $HOME, and removed when the process ends normally, under
// libFuzzer as under the replay main.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string MakeFuzzScratch(const char* name) {
  static std::string made;
  std::string dir = std::string("/tmp/") + name + ".XXXXXX";
  if (!mkdtemp(dir.data())) {
    // Never fall back to a shared folder: the clean-up below removes the whole folder.
    std::perror("mkdtemp");
    std::abort();
  }
  setenv("CORVANE_PREFIX", dir.c_str(), 1);
  setenv("CORVANE_REGISTRY", (dir + "/system.reg").c_str(), 1);
  made = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return dir;
}
