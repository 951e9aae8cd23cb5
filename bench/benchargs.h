// What the benchmark programs share around their measurements: the sizes from the command line,
// whole numbers from the environment and the wall time since a start.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace benchargs {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The sizes named on the command line, or the defaults when none is.
inline std::vector<int> Sizes(int argc, char** argv, std::vector<int> defaults) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  return sizes.empty() ? defaults : sizes;
}

// A count from the environment (at least 1), or the default when the variable is not set.
inline int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::max(1, std::atoi(text)) : fallback;
}

}  // namespace benchargs
