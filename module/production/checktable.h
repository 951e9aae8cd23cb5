// The CAD-standards check vocabulary: the check table (the built-in checks and the custom records
// of "Checks-Custom.txt"), the checks selected for reports ("Checks-Selected.txt"), and the
// mapping from a check name to its id. Both files lie in SysDir.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Rows and selected checks are numbered from 1; both hold at most this many.
constexpr int MaxCheckRows = 50;

struct CheckTableRecord {
  int Count = 0;
  int Id[MaxCheckRows + 1] = {};            // 0 for custom rows
  std::string Name[MaxCheckRows + 1];       // each at most 255 characters
  std::string Header[MaxCheckRows + 1];
  std::string Input[MaxCheckRows + 1];      // input file path
  int InputType[MaxCheckRows + 1] = {};     // custom rows only; 0 for built-in rows
};
struct SelectedChecksRecord {
  int Count = 0;
  int Ids[MaxCheckRows + 1] = {};
};
extern CheckTableRecord CheckTable;
extern SelectedChecksRecord SelectedChecks;

// Input types of custom checks.
constexpr int INPUT_TYPE_NONE = 1001;
constexpr int INPUT_TYPE_DGNFILE = 1002;
constexpr int INPUT_TYPE_XML = 1003;
constexpr int INPUT_TYPE_WATERMARKS = 1004;
constexpr int INPUT_TYPE_TEXTS = 1005;
constexpr int INPUT_TYPE_GRAPHICS = 1007;

// LoadCheckTable, then LoadSelectedChecks: 1 only when both succeed.
int PrepareChecks();
// 1/0; every failure shows a box and logs first. The table keeps what was loaded.
int LoadCheckTable();
int LoadSelectedChecks();
// The id of the first known check name the text contains (case kept); 0 when none.
int CheckIdByName(std::string_view text);
// The first row (1..Count) whose Name equals name without regard to case; 0 when none.
int CheckIndexByName(std::string_view name);
// 0 when the two file names are equal without regard to case, one trailing "." dropped from each.
int CompareFileNames(std::string_view name1, std::string_view name2);

// The next line of a list file that ends in a line end ('\n'); false at the end of the file, also
// for a last line without a line end, which does not count. The line is held to maxLength
// characters (the rest of a longer line is passed over) and keeps its line-end characters.
bool ReadEndedLine(std::FILE* file, std::string& line, size_t maxLength = 255);
// Cuts up to `count` trailing control characters (below 32).
void CutTrailingControls(std::string& text, int count);
