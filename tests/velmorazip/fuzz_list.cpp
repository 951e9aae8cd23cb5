// Fuzz target for VelmoraZip's list reader and entry-name rule. Built with libFuzzer under Clang
// (scripts/fuzz, or CORVANE_FUZZ); otherwise a replay tool that runs the given files once each.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "velmorazip.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& entry : velmora::ParseZipFileList(bytes)) {
    if (entry.size() > velmora::kMaxLineChars) __builtin_trap();
    const std::string name = velmora::EntryName(entry);
    // A stored name never holds a folder part.
    if (name.find_first_of("\\/") != std::string::npos) __builtin_trap();
    velmora::IsOptionEntry(entry);
  }
  velmora::ArchivePath(bytes);
  return 0;
}

#ifndef CORVANE_LIBFUZZER
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz_list: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  return 0;
}
#endif
