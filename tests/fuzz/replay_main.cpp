// The main of every fuzz target built without libFuzzer: runs LLVMFuzzerTestOneInput once on each
// input named on the command line, a file or every file of a folder (in name order; README.md and
// names starting with '.' are not inputs), so the seeds of a target run as a CTest test with any
// compiler. "--optional <folder>" names a folder that may be missing or empty (a crash folder);
// "--skip <reason>" prints the reason and exits 77, CTest's skip code for these tests. A target may
// define CorvaneFuzzCleanUp to release what it holds once all inputs have run (its scratch folder
// goes at exit: fuzz_scratch.h).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size);
extern "C" void CorvaneFuzzCleanUp() __attribute__((weak));

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string tool = fs::path(argv[0]).filename().string();
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--skip" && i + 1 < argc) {
      std::printf("%s: skipped: %s\n", tool.c_str(), argv[i + 1]);
      return 77;
    }
    const bool optional = arg == "--optional" && i + 1 < argc;
    if (optional) ++i;
    std::error_code ec;
    if (!fs::is_directory(argv[i], ec)) {
      if (!optional) inputs.emplace_back(argv[i]);
      continue;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(argv[i], ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name != "README.md" && name[0] != '.') files.push_back(e.path());
    }
    if (ec || (files.empty() && !optional)) {
      std::fprintf(stderr, "%s: no inputs in %s\n", tool.c_str(), argv[i]);
      return 1;
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
  }
  int status = 0;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", tool.c_str(), input.c_str());
      status = 1;
      break;
    }
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  if (CorvaneFuzzCleanUp) CorvaneFuzzCleanUp();
  return status;
}
