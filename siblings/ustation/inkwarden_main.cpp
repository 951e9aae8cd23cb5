// inkwarden, the document stamper: appends a visible stamp holding the four lines of
// "CancelText.txt" (beside this program) to the document named by its arguments (re-joined with
// blanks, as an unquoted path arrives split). A missing document: exit 1, nothing written.
#include <filesystem>
#include <string>

#include "siblings/common/help.h"
#include "winapi/winapi.h"

namespace {

const char kUsage[] =
    "usage: inkwarden <document>\n"
    "Appends a stamp holding the first four lines of CancelText.txt (beside this program) to the\n"
    "document; its path may arrive split at blanks. A missing document: exit 1, nothing written.\n";

}  // namespace

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  std::string path;
  for (int i = 1; i < argc; ++i) path += (i > 1 ? " " : "") + std::string(argv[i]);
  if (path.empty() || !win::IsFile(path)) {
    std::fprintf(stderr, "inkwarden: no document '%s'\n", path.c_str());
    return 1;
  }
  std::error_code ec;
  const std::string folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  std::string stamp = "\n--- LEGACY STAMP ---\n";
  int lines = 0;
  if (std::FILE* f = std::fopen((folder + "/CancelText.txt").c_str(), "rb")) {
    char buf[512];
    while (lines < 4 && std::fgets(buf, sizeof buf, f)) {
      std::string line = buf;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      stamp += line + "\n";
      ++lines;
    }
    std::fclose(f);
  }
  std::FILE* out = win::OpenFile(path, "ab");
  if (!out) return 1;
  bool ok = std::fwrite(stamp.data(), 1, stamp.size(), out) == stamp.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
