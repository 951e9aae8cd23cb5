// gridpush <input>: fills the workbook named on the first line of a spreadsheet input (the
// module's SheetWriterInput file) with the input's cells, keeping the template already copied
// there (see gridpush.py beside this program, which reads and writes the workbook). Paths are
// mapped as every Windows path is here; several arguments are joined with blanks (an unquoted path
// with blanks). The workbook is written under a name of its own and renamed over the report only
// when complete, so a failure leaves the template as it was, exit 1.
#include <cstdio>
#include <string>

#include "siblings/common/pyfront.h"
#include "siblings/common/help.h"
#include "winapi/winapi.h"

namespace {

// The first line of the input without its line end; false when it cannot be read.
bool FirstLine(const std::string& path, std::string& line) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n' && line.size() < 4096) line.push_back(char(c));
  std::fclose(file);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !line.empty();
}

}  // namespace

const char kUsage[] =
    "usage: gridpush <spreadsheet input>\n"
    "Fills the workbook named on the input's first line with the input's cells.\n";

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::string input(argv[1]);
  for (int i = 2; i < argc; ++i) input += std::string(" ") + argv[i];
  const std::string mappedInput = win::MapPath(input);
  std::string report;
  if (!win::IsFile(input) || !FirstLine(mappedInput, report)) {
    std::fprintf(stderr, "gridpush: cannot read the input %s\n", input.c_str());
    return 1;
  }
  // The script takes the input, the part file and the report (the template it fills).
  const std::string output = win::MapPath(report);
  return sibling::RunScriptInto("gridpush", "gridpush.py", {mappedInput}, output, {output});
}
