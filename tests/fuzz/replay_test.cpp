// Every input the fuzzers once crashed on is kept under crashes/<target>/ and replayed here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_dgn.h"

namespace {
void Replay(const std::string& target, int (*entry)(const uint8_t*, size_t)) {
  std::filesystem::path dir = std::filesystem::path(CRASHES_DIR) / target;
  // A target with no folder has no crashes to replay, so its test passes without running anything.
  if (!std::filesystem::exists(dir)) return;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    if (f.path().filename() == "README.md") continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Names the input file in a failure message; EXPECT_EQ, unlike ASSERT_EQ, then lets the
    // remaining files in the folder run.
    SCOPED_TRACE(f.path().string());
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}
}  // namespace

TEST(FuzzCrashes, DesignFiles) { Replay("dgn_file", FuzzDesignFile); }
TEST(FuzzCrashes, Caches) { Replay("dgn_cache", FuzzCache); }
