// The scratch folder of one fuzz process: made on first use and set as the prefix (with its
// registry file) so no input reaches $HOME, and removed when the process ends normally, under
// libFuzzer as under the replay main.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/temp_prefix.h"

inline std::string MakeFuzzScratch(const char* name) {
  try {
    static corvane_test::ScopedPrefix scratch(name);
    return scratch.root();
  } catch (const std::exception& e) {
    // Never fall back to a shared folder: the clean-up removes the whole folder.
    std::fprintf(stderr, "%s\n", e.what());
    std::abort();
  }
}
