// --help (or -h) as the only argument: the tool's usage on standard output, exit 0.
#pragma once

#include <cstdio>
#include <cstring>

namespace sibling {

inline bool AnswerHelp(int argc, char** argv, const char* usage) {
  if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
  std::fputs(usage, stdout);
  return true;
}

}  // namespace sibling
