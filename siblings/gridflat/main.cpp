// gridflat "<spreadsheet>": writes the first sheet of a BIFF spreadsheet as comma-separated text
// to "Select.CSV" in the spreadsheet's folder (see gridflat.py beside this program, which reads
// the workbook). The path is mapped as every Windows path is here; the text is written under a
// name of its own and renamed only when complete, so a failure leaves no Select.CSV.
#include <cstdio>
#include <string>

#include "siblings/common/pyfront.h"
#include "siblings/common/help.h"
#include "winapi/winapi.h"

const char kUsage[] =
    "usage: gridflat \"<spreadsheet>\"\n"
    "Writes the workbook's first sheet as comma-separated text to Select.CSV beside it.\n";

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string input(argv[1]);
  if (!win::IsFile(input)) {
    std::fprintf(stderr, "gridflat: no such file: %s\n", input.c_str());
    return 1;
  }
  size_t cut = input.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : input.substr(0, cut + 1);
  const std::string output = win::MapPath(folder + "Select.CSV");
  return sibling::RunScriptInto("gridflat", "gridflat.py", {win::MapPath(input)}, output);
}
