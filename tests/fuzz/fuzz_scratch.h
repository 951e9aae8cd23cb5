// The scratch folder of one fuzz process: made on first use and set as the prefix (with its
// registry file) so no input reaches $HOME, and removed when the process ends normally, under
// libFuzzer as under the replay main. sub, when given, is a folder made inside it (the module's
// "sys" folder for targets that feed its list files).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "common/temp_prefix.h"

inline std::string MakeFuzzScratch(const char* name, const char* sub = nullptr) {
  try {
    static corvane_test::ScopedPrefix scratch(name);
    if (sub) std::filesystem::create_directories(scratch.root() + "/" + sub);
    return scratch.root();
  } catch (const std::exception& e) {
    // Never fall back to a shared folder: the clean-up removes the whole folder.
    std::fprintf(stderr, "%s\n", e.what());
    std::abort();
  }
}
