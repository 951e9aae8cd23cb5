/*
 * Fills the two global tables that the reports index from 1. The check table is rebuilt from the
 * built-in list and then extended with four-line records from the custom file; the selection turns
 * the lines of its own file into ids by a search in kKnownNames, independently of the check table.
 * Both loaders read through ReadListLine and stop at the first entry they reject, with a box and a
 * log entry, keeping what was loaded up to there.
 */
#include "production/checktable.h"

#include "mfc/afxmsg.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

CheckTableRecord CheckTable;
SelectedChecksRecord SelectedChecks;

namespace {

const char kCaption[] = "Corvane";
constexpr size_t kFieldMax = 255;

struct BuiltIn {
  int id;
  const char* name;
  const char* header;
};
// Loaded in this order as rows 1 to 18, which leaves 32 of the 50 rows for custom checks.
const BuiltIn kBuiltIns[] = {
    {1010, "CHECK_WATERMARK", "CAD Stamp"},
    {1031, "LIST_REFS_AND_RASTERS", "Refs"},
    {1030, "LIST_REFS", "Refs"},
    {1032, "CHECK_MISSING_REF", "Missing Refs"},
    {1034, "CHECK_SPECIFIC_BORDER_REFS", "Border Ref"},
    {3010, "CHECK_RULEMELD_DRAWINGSCALE", "DrawingScale"},
    {4030, "CHECK_ACTIVE_LINESTYLE_SCALE", "ActiveLStyleScale"},
    {2150, "CHECK_ELEMENT_LINESTYLE_SCALE", "ElemLinestyleScale"},
    {5030, "LIST_LEVEL_DGNLIB_NAMES", "LevelLibNames"},
    {1065, "CHECK_LEVEL_DESCS", "Missing LevDesc"},
    {1060, "CHECK_UNUSED_LEVELS", "Unused Levels"},
    {1070, "CHECK_UNNAMED_CELLS", "Orphan Cells"},
    {1080, "CHECK_ACAD_STYLES", "Autocad Styles"},
    {1090, "LIST_WORKING_UNITS", "Working Units"},
    {1105, "LIST_COLTAB_NAME", "Color Table"},
    {1012, "LIST_WATERMARK_DICTS", "Dictionaries"},
    {2250, "LIST_INROADS_ELEMENTS", "InRoads Elems"},
    {2100, "LIST_IS3D", "Dim"},
};

// Names in the order they are tested: the first one the text contains gives the id.
struct Known {
  const char* name;
  int id;
};
const Known kKnownNames[] = {
    {"CHECK_WATERMARK", 1010}, {"LIST_WATERMARK_DICTS", 1012}, {"CHECK_WATERMARK_PERCENT_FILES", 1014},
    {"CHECK_ASSOC_FILE", 1020}, {"LIST_REFS", 1030}, {"LIST_REFS_AND_RASTERS", 1031},
    {"CHECK_MISSING_REFS", 1032}, {"CHECK_SPECIFIC_BORDER_REFS", 1034},
    {"CHECK_SPECIFIC_BORDER_REF_MODELNAMES", 1036}, {"CHECK_DGNSIG", 1040}, {"CHECK_PDF_SIG", 1050},
    {"CHECK_UNUSED_LEVELS", 1060}, {"CHECK_LEVEL_DESCS", 1065}, {"CHECK_UNNAMED_CELLS", 1070},
    {"CHECK_ACAD_STYLES", 1080}, {"CHECK_ACAD_LINESTYLES", 1081}, {"LIST_WORKING_UNITS", 1090},
    {"CHECK_COLTAB", 1100}, {"LIST_COLTAB_NAME", 1105}, {"CHECK_FORBIDDEN_ELMTYPE", 2020},
    {"CHECK_ELEMENT_LINESTYLE_SCALE", 2150}, {"CHECK_RULEMELD_DRAWINGSCALE", 3010},
    {"CHECK_ACTIVE_LINESTYLE_SCALE", 4030}, {"LIST_INROADS_ELEMENTS", 2250}, {"LIST_LEVEL_DGNLIB_NAMES", 5030},
    {"LIST_IS3D", 2100},
};

// Keywords of the type line in the order they are tested; the last one found wins.
const Known kInputTypes[] = {
    {"INPUT_TYPE_NONE", INPUT_TYPE_NONE},   {"INPUT_TYPE_DGNFILE", INPUT_TYPE_DGNFILE},
    {"INPUT_TYPE_XML", INPUT_TYPE_XML},     {"INPUT_TYPE_TEXTS", INPUT_TYPE_TEXTS},
    {"INPUT_TYPE_GRAPHICS", INPUT_TYPE_GRAPHICS}, {"INPUT_TYPE_WATERMARKS", INPUT_TYPE_WATERMARKS},
};

void Box(const std::string& text) { MessageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION); }

// Opens one of the two list files; a file that does not open is told in a box and the log.
std::FILE* OpenListFile(const std::string& path) {
  std::FILE* file = win::OpenFile(path, "rb");
  if (!file) {
    const std::string why = FileErrorText();
    Box(win::FormatText("Failed to open selected checks file %s\nCannot continue", path.c_str()));
    WriteLog("\tFile failed to open (%s)\n", why.c_str());
  }
  return file;
}

// The next line of a list file that does not start with "#", without up to `cut` trailing
// control characters; false at the end of the file.
bool ReadListLine(std::FILE* file, std::string& line, int cut) {
  // A "#" line is passed over even in the middle of a record. A blank line is handed back, empty
  // once its line end is cut, for the caller to judge.
  do {
    if (!ReadEndedLine(file, line, kFieldMax)) return false;
  } while (!line.empty() && line[0] == '#');
  CutTrailingControls(line, cut);
  return true;
}

// Does not test for room, so the caller must. Count is raised first: rows start at 1 and entry 0
// stays unused.
void AddRow(int id, const std::string& name, const std::string& header, const std::string& input, int inputType) {
  const int row = ++CheckTable.Count;
  CheckTable.Id[row] = id;
  CheckTable.Name[row] = name;
  CheckTable.Header[row] = header;
  CheckTable.Input[row] = input;
  CheckTable.InputType[row] = inputType;
}

}  // namespace

bool ReadEndedLine(std::FILE* file, std::string& line, size_t maxLength) {
  line.clear();
  if (!file) return false;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c == '\n') {
      line.push_back('\n');
      return true;
    }
    // The line feed is not counted: with maxLength 255, a line of 300 characters yields 255 plus
    // '\n'. The other 45 are read and dropped, so that the next call starts on the next line.
    if (line.size() < maxLength) line.push_back(char(c));
  }
}

void CutTrailingControls(std::string& text, int count) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and would be cut
  // as controls. With count 2, "abc\r\n" becomes "abc".
  for (int k = 0; k < count && !text.empty() && (unsigned char)text.back() < 32; ++k) text.pop_back();
}

int CheckIdByName(std::string_view text) {
  for (const Known& k : kKnownNames)
    if (text.find(k.name) != std::string_view::npos) return k.id;
  return 0;
}

int CheckIndexByName(std::string_view name) {
  // Rows are searched in load order, so a built-in check hides a custom one of the same name.
  for (int row = 1; row <= CheckTable.Count; ++row)
    if (win::EqualNoCase(CheckTable.Name[row], name)) return row;
  return 0;
}

int CompareFileNames(std::string_view name1, std::string_view name2) {
  // "title.dgn." and "TITLE.DGN" compare as equal; of two trailing dots one stays.
  auto prepared = [](std::string_view n) {
    std::string s = win::Upper(std::string(n));
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  return win::CompareNoCase(prepared(name1), prepared(name2));
}

int LoadCheckTable() {
  // Starts from an empty table, so that a second load does not append to the first.
  CheckTable = CheckTableRecord();
  for (const BuiltIn& b : kBuiltIns)
    AddRow(b.id, b.name, b.header, b.id == 1034 ? SysDir + "BorderSheets.txt" : std::string(), 0);

  const std::string path = SysDir + "Checks-Custom.txt";
  // The custom file is optional: without it the built-in checks stand and the load succeeds. A
  // file that exists but does not open is a failure.
  if (!win::Exists(path)) {
    WriteLog("\tNO custom checks defined\n");
    return 1;
  }
  WriteLog("\tReading custom checks from %s\n", path.c_str());
  std::FILE* file = OpenListFile(path);
  if (!file) return 0;
  std::string name, type, input, header;
  for (;;) {
    // A record is four lines: name, type, input, header. If the file ends within one, that record
    // is dropped without an error. Names under two characters are skipped, which allows blank
    // lines between records.
    if (!ReadListLine(file, name, 2)) break;
    if (name.size() < 2) continue;
    WriteLog("\tCheck %d=\n\n", CheckTable.Count);
    if (!ReadListLine(file, type, 2)) break;
    // Gives up this record; the next line is then taken as a name.
    if (type.empty()) continue;
    int inputType = 0;
    for (const Known& k : kInputTypes)
      if (type.find(k.name) != std::string::npos) inputType = k.id;
    if (inputType == 0) {
      Box(win::FormatText("Check-Custom file check %s has bad input-type\nCannot continue", name.c_str()));
      WriteLog("\tbad line in file, exit\n");
      std::fclose(file);
      return 0;
    }
    // Up to three controls are cut here, so a tab before the carriage return and line feed goes
    // too.
    if (!ReadListLine(file, input, 3)) break;
    // INPUT_TYPE_NONE may leave the input empty, but its line must still be there, because the
    // line after it is read as the header.
    if (input.empty() && inputType != INPUT_TYPE_NONE) {
      Box(win::FormatText("Check-Custom file check %s has bad input-file\nCannot continue", name.c_str()));
      WriteLog("\tbad line in file, exit\n");
      std::fclose(file);
      return 0;
    }
    if (!ReadListLine(file, header, 2)) break;
    if (header.empty()) continue;
    // Tested before AddRow: the 33rd custom record finds Count at 50 and ends the load.
    if (CheckTable.Count >= MaxCheckRows) {
      Box(win::FormatText("Check-Custom file %s holds more checks than the table has room for (50)\nCannot continue",
                         path.c_str()));
      WriteLog("\ttoo many checks in %s, exit\n", path.c_str());
      std::fclose(file);
      return 0;
    }
    AddRow(0, name, header, input, inputType);
    WriteLog("\t\tName   %s\n\t\tExe     %s\n\t\tHeader %s\n\t\tinput  %d\n", name.c_str(), input.c_str(),
             header.c_str(), inputType);
  }
  std::fclose(file);
  return 1;
}

int LoadSelectedChecks() {
  SelectedChecks = SelectedChecksRecord();
  const std::string path = SysDir + "Checks-Selected.txt";
  WriteLog("\tReading required checks from %s\n", path.c_str());
  std::FILE* file = OpenListFile(path);
  if (!file) return 0;
  std::string line;
  while (ReadListLine(file, line, 2)) {
    if (line.size() < 4) continue;
    // A custom check's name is accepted only if it contains one of the known names, since
    // CheckTable is not consulted.
    const int id = CheckIdByName(line);
    if (id == 0) {
      Box(win::FormatText("Unknown check in Checks-selected file %s\nCannot continue", line.c_str()));
      WriteLog("\tExit - unknown check in checks file: %s\n", line.c_str());
      std::fclose(file);
      return 0;
    }
    if (SelectedChecks.Count >= MaxCheckRows) {
      Box(win::FormatText(
          "Checks-selected file %s selects more checks than a report has room for (50)\nCannot continue",
          path.c_str()));
      WriteLog("\tExit - too many checks in %s\n", path.c_str());
      std::fclose(file);
      return 0;
    }
    // The order of the lines becomes the order of the report's columns; a check listed twice takes
    // two positions.
    const int position = ++SelectedChecks.Count;
    SelectedChecks.Ids[position] = id;
    WriteLog("\t\tRq %d) %s = %d\n", position, line.c_str(), id);
  }
  std::fclose(file);
  return 1;
}

int PrepareChecks() {
  // A failed table load leaves SelectedChecks as it was.
  if (!LoadCheckTable()) return 0;
  return LoadSelectedChecks();
}
