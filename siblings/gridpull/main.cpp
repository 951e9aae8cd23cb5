// gridpull <spreadsheet>: writes the first sheet of a workbook laid out as gridpush writes the
// attribute grid as line text beside it, under the spreadsheet's path with the extension "txt"
// (see gridpull.py beside this program, which reads the workbook). Paths are mapped as every
// Windows path is here; several arguments are joined with blanks (an unquoted path with blanks).
// The text is written under a name of its own and renamed only when complete, so unreadable
// input leaves no text file, exit 1.
#include <cstdio>
#include <string>

#include "siblings/common/pyfront.h"
#include "siblings/common/help.h"
#include "winapi/winapi.h"

namespace {

// The path with the last component's extension replaced by (or extended with) ".txt".
std::string TextPath(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + ".txt";
}

}  // namespace

const char kUsage[] =
    "usage: gridpull <spreadsheet>\n"
    "Writes the workbook's attribute grid as line text beside it (<spreadsheet>.txt).\n";

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string input(argv[1]);
  for (int i = 2; i < argc; ++i) input += std::string(" ") + argv[i];
  if (!win::IsFile(input)) {
    std::fprintf(stderr, "gridpull: no such file: %s\n", input.c_str());
    return 1;
  }
  const std::string output = win::MapPath(TextPath(input));
  if (output.empty()) {
    std::fprintf(stderr, "gridpull: cannot write beside %s\n", input.c_str());
    return 1;
  }
  return sibling::RunScriptInto("gridpull", "gridpull.py", {win::MapPath(input)}, output);
}
