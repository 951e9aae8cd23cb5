// FileCrc32 (8,192-byte blocks) against a plain loop of 64 KB reads and zlib's crc32 over the same
// file: best wall time of the given number of rounds each, the file in the page cache.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "production/submittal.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: submittal_crc_bench FILE [ROUNDS]\n");
    return 1;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  using Clock = std::chrono::steady_clock;
  double bestOwn = 1e9, bestZlib = 1e9;
  uint32_t own = 0, ref = 0;
  size_t bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    own = FileCrc32(0, argv[1]);
    auto t1 = Clock::now();
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    static unsigned char block[1 << 16];
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t n;
    bytes = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
      crc = crc32(crc, block, static_cast<uInt>(n));
      bytes += n;
    }
    std::fclose(f);
    ref = static_cast<uint32_t>(crc);
    auto t2 = Clock::now();
    bestOwn = std::min(bestOwn, std::chrono::duration<double>(t1 - t0).count());
    bestZlib = std::min(bestZlib, std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("\n| CRC-32 of %zu bytes | s | ratio |\n|---|---:|---:|\n", bytes);
  std::printf("| FileCrc32 | %.3f | %.2f |\n| fread + zlib crc32 | %.3f | 1.00 |\n", bestOwn, bestOwn / bestZlib, bestZlib);
  if (own != ref) {
    std::printf("CRC MISMATCH %08x %08x\n", own, ref);
    return 1;
  }
  return 0;
}
