#include "production/attsheet.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/lookup.h"
#include "data/xmlrecord.h"
#include "mfc/afxmsg.h"
#include "production/checktable.h"
#include "production/watermarklisting.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/sheetinput.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

std::string AttOrderFilePath;
std::vector<std::string> AttCheckColumns;
int AttCheckColumnCount = 0;
std::vector<std::string> AttCheckRow;

namespace {

constexpr int kMaxColumns = 300;
constexpr size_t kMaxName = 79;
constexpr size_t kMaxCell = 239;
constexpr int kMaxFormDepth = 16;
constexpr uint32_t kListerLimit = 200;
const char kComplete[] = "Complete";
const char kIncomplete[] = "[r]Incomplete";
const char kGermanComplete[] = "Vollst\xe4ndig";
const char kGermanIncomplete[] = "[r]Unvollst\xe4ndig";

// The forms open on the current path (lower-case names), so a form naming itself is not read again.
std::vector<std::string> OpenForms;

void Box(const std::string& text) { MessageBox(nullptr, text.c_str(), "Corvane", MB_OK | MB_ICONEXCLAMATION); }

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The next content line; false at the end of the file. Short lines count as lines.
bool NextLine(std::FILE* file, std::string& line) {
  line.clear();
  const bool ok = ReadContentLine(file, line);
  return ok || !line.empty();
}

int ColumnOf(const std::string& name) {
  for (int i = 1; i < AttCheckColumnCount; ++i)
    if (win::EqualNoCase(AttCheckColumns[i], name)) return i;
  return -1;
}

void SetCell(int column, std::string text) {
  if (text.size() > kMaxCell) text.resize(kMaxCell);
  AttCheckRow[column] = std::move(text);
}

bool LeadProjectNumberOk(const std::string& v) {
  if (v.size() >= 2 && v[1] == '.') return true;
  if (v.size() != 8 && v.size() != 11) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto sep = [&](char c) { return c == '-' || c == '.' || c == '/' || digit(c); };
  return (digit(v[0]) || v[0] == 'H' || v[0] == 'h') && digit(v[1]) && digit(v[2]) && digit(v[4]) && digit(v[5]) &&
         sep(v[3]) && sep(v[6]);
}

void CheckChoiceField(std::FILE* form, const std::string& attributeName, const std::string& value,
                      const std::string& recordPath, const std::string& formsFolder);

void ScanFormFields(std::FILE* form, const std::string& recordPath, const std::string& formsFolder) {
  std::string line;
  while (NextLine(form, line)) {
    if (line.size() > 255) line.resize(255);
    const std::string lower = win::Lower(line);
    if (!Holds(lower, "meta=") || Holds(lower, "allowblank=\"true\"")) continue;
    std::string name;
    ExtractQuotedValue(lower, "meta=", name);
    std::string value;
    // Form fields are attributes: an own line's name finds the attribute of that name.
    GetDocRecordAttValue(name, value, recordPath);
    if (Holds(lower, "<textbox")) {
      if (value.empty()) {
        MarkAttCheckFailure(name, "BLANK");
      } else if (win::EqualNoCase(name, "leadprojectnumber") && !LeadProjectNumberOk(value)) {
        MarkAttCheckFailure(name, value + "(WRONG FORMAT)");
      }
    } else if (Holds(lower, "<droplist") || Holds(lower, "<combo")) {
      CheckChoiceField(form, name, value, recordPath, formsFolder);
    }
  }
}

void CheckChoiceField(std::FILE* form, const std::string& attributeName, const std::string& value,
                      const std::string& recordPath, const std::string& formsFolder) {
  WriteLog("\tCHECKING ATT =%s VAL = '%s'\n", attributeName.c_str(), value.c_str());
  const std::string target = ">" + value + "</data>";
  bool found = false;
  std::string line;
  while (NextLine(form, line)) {
    if (line.size() > 255) line.resize(255);
    XmlUnescape(line);
    ApplyPwAttAlias(line);
    WriteLog("\tCOMPARING CHOICE  %s vs %s\n", line.c_str(), target.c_str());
    if (Holds(line, target.c_str())) {
      found = true;
      if (Holds(win::Lower(line), "data src=")) {
        std::string sub;
        ExtractQuotedValue(line, "data src=", sub);
        if (!sub.empty()) ReadFormFile(sub, recordPath, formsFolder);
      }
    }
    if (Holds(line, "</droplist")) {
      if (!found) MarkAttCheckFailure(attributeName, value.empty() ? "BLANK" : value + " (not listed)");
      return;
    }
    if (Holds(line, "</combo")) {
      if (value.empty()) MarkAttCheckFailure(attributeName, "BLANK");
      return;
    }
  }
}

// The integer a text starts with (after blanks and a sign), as the runtime's atoi reads it.
long LeadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

void ExtractQuotedValue(const std::string& line, const std::string& key, std::string& out) {
  out.clear();
  const size_t at = win::Lower(line).find(win::Lower(key));
  if (at == std::string::npos) return;
  const size_t open = line.find('"', at + key.size());
  if (open == std::string::npos) return;
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return;
  out = line.substr(open + 1, close - open - 1);
}

void ApplyPwAttAlias(std::string& line) {
  const size_t at = win::Lower(line).find("pwatt=");
  if (at == std::string::npos) return;
  std::string value;
  ExtractQuotedValue(line.substr(at), "pwatt=", value);
  line = ">" + value + "</data>";
}

void MarkAttCheckFailure(const std::string& attributeName, const std::string& text) {
  for (int i = 1; i < AttCheckColumnCount; ++i) {
    if (!win::EqualNoCase(AttCheckColumns[i], attributeName)) continue;
    SetCell(i, kCellFailed + text);
    AttCheckRow[0] = kIncomplete;
  }
}

int ReadFormFile(const std::string& name, const std::string& recordPath, const std::string& formsFolder) {
  const std::string key = win::Lower(name);
  if (std::find(OpenForms.begin(), OpenForms.end(), key) != OpenForms.end()) {
    WriteLog("\tform %s is open already: passed over\n", name.c_str());
    return 0;
  }
  if (int(OpenForms.size()) >= kMaxFormDepth) {
    WriteLog("\tform %s: sub-forms nest deeper than %d levels: passed over\n", name.c_str(), kMaxFormDepth);
    return 0;
  }
  std::FILE* form = win::OpenFile(formsFolder + "\\" + name + ".xml", "rb");
  if (!form) return 0;
  OpenForms.push_back(key);
  ScanFormFields(form, recordPath, formsFolder);
  OpenForms.pop_back();
  std::fclose(form);
  return 1;
}

namespace {

// The column names of an open order file, as many as the sheet keeps.
std::vector<std::string> ReadOrderNames(std::FILE* order) {
  std::vector<std::string> names;
  std::string name;
  while (NextLine(order, name)) {
    while (!name.empty() && static_cast<unsigned char>(name.back()) < 32) name.pop_back();
    if (name.empty() || name[0] == '#') continue;
    if (int(names.size()) + 1 >= kMaxColumns) continue;
    if (name.size() > kMaxName) name.resize(kMaxName);
    names.push_back(name);
  }
  return names;
}

// The design file the watermark column asks about: the record's folder and base name with ".dgn";
// when there is no such file, the document's file copied out beside its record under that base
// name with its own extension.
std::string DesignFileOfRecord(const std::string& recordPath) {
  const PathParts parts = SplitPath(recordPath);
  const std::string base = parts.drive + parts.folder + parts.name;
  if (FileExists(base + ".dgn")) return base + ".dgn";
  for (const win::FindEntry& e : win::FindFiles(base + ".*")) {
    const PathParts found = SplitPath(e.name);
    if (e.isFolder || !win::EqualNoCase(found.name, parts.name) || win::EqualNoCase(found.ext, ".XML")) continue;
    return parts.drive + parts.folder + e.name;
  }
  return base + ".dgn";
}

// The sheet's shape: in a "Reference Drawings" folder only the kept columns are written, and
// every row holds exactly `columns` cells.
struct SheetLayout {
  bool german = false;
  bool reference = false;
  std::vector<int> kept;
  int columns = 0;
};

// Reads the order file into AttCheckColumns after "Index"; false after a box when it cannot be opened.
bool LoadAttOrder() {
  AttOrderFilePath = SysDir + "Attributes-selected.txt";
  AttCheckColumns.assign(1, "Index");
  AttCheckColumnCount = 1;
  std::FILE* order = win::OpenFile(AttOrderFilePath, "rb");
  if (!order) {
    Box(win::FormatText("Failed to open attribute order file %s\nCannot continue", AttOrderFilePath.c_str()));
    return false;
  }
  for (const std::string& name : ReadOrderNames(order)) {
    AttCheckColumns.push_back(name);
    ++AttCheckColumnCount;
  }
  std::fclose(order);
  return true;
}

SheetLayout LayoutOf(int32_t projectId, bool german) {
  SheetLayout layout;
  layout.german = german;
  std::string folderPath;
  GetProjectPath(projectId, folderPath);
  layout.reference = folderPath.size() > 18 && win::EndsWithNoCase(folderPath, "Reference Drawings");
  static const char* const kKept[] = {"filename", "LeadProjectNumber", "PlanStatus", "DocumentClass",
                                      "DrawingCategory", "DrawingType", "Description"};
  if (layout.reference) {
    WriteLog("\tREFFOLDER");
    for (int i = 1; i < AttCheckColumnCount; ++i)
      for (const char* k : kKept)
        if (win::EqualNoCase(AttCheckColumns[i], k)) {
          layout.kept.push_back(i);
          break;
        }
  }
  // N counts the kept columns the order file names.
  layout.columns = layout.reference ? int(layout.kept.size()) : AttCheckColumnCount;
  return layout;
}

// The sheet's title row.
std::vector<std::string> SheetTitles(const SheetLayout& layout) {
  auto title = [&](int i) {
    if (i == 1) return std::string(layout.german ? "Zeichnungsnr" : "Document Name");
    if (!layout.reference && win::EqualNoCase(AttCheckColumns[i], "DeisgnSpecifications2")) return std::string("DesignSpecifications");
    return AttCheckColumns[i];
  };
  std::vector<std::string> titles;
  if (layout.reference) {
    for (int i : layout.kept) titles.push_back(title(i));
  } else {
    titles.push_back("Status");
    for (int i = 1; i < AttCheckColumnCount; ++i) titles.push_back(title(i));
  }
  return titles;
}

// The folder a record was exported from: the project id its folder "doc-<project>-<document>"
// names, else the run's folder.
int32_t RecordProject(const std::string& recordPath, int32_t runProject) {
  const PathParts parts = SplitPath(recordPath);
  std::string folder = parts.folder;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const size_t slash = folder.find_last_of("\\/");
  if (slash != std::string::npos) folder.erase(0, slash + 1);
  int project = 0, document = 0, end = 0;
  if (std::sscanf(folder.c_str(), "doc-%d-%d%n", &project, &document, &end) == 2 && size_t(end) == folder.size() &&
      project > 0)
    return project;
  return runProject;
}

// The text a cell shows of a record's value: control characters and bytes above 127 blanked,
// commas as ';'.
std::string ShownValue(std::string value) {
  for (char& c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u > 127) c = ' ';
    if (c == ',') c = ';';
  }
  return value;
}

// The file-name cell: the document's name, marked when the record's file name differs from it.
// The look-up uses the file name as the record holds it; the mark shows it as a cell does.
void SetFileNameCell(int column, int32_t projectId, const std::string& value, std::string& documentName) {
  int32_t documentId = 0;
  if (FindDocsByFileName(projectId, value) > 0) documentId = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
  documentName.clear();
  if (documentId > 0) GetDocName(projectId, documentId, documentName);
  if (documentId == 0) WriteLog("\tUD ilename %s lDoc %d Docname %s\n", value.c_str(), documentId, documentName.c_str());
  if (CompareFileNames(documentName, value) != 0)
    SetCell(column, win::FormatText("[r]%s %%TIP%%Filename is different= %s", documentName.c_str(),
                                    ShownValue(value).c_str()));
  else
    SetCell(column, documentName);
}

// Fills AttCheckRow from the record's items; false when the record cannot be opened.
bool ReadRecordRow(const std::string& recordPath, int32_t projectId, int fileColumn, std::string& documentName) {
  if (!OpenDocRecord(recordPath)) return false;
  AttCheckRow.assign(kMaxColumns, "");
  std::string tag, value;
  DocRecordOwnLines lines;
  while (ReadDocRecordItem(tag, value)) {
    const bool ownFileName = lines.Own(tag) == DocRecordOwnLines::kFileName;
    const int column = ColumnOf(tag);
    if (column < 0) continue;
    // The file-name cell names the document by the record's own file name line; an attribute
    // column of that name (FILENAME) is the attribute and never takes the row's document name.
    if (column == fileColumn && !ownFileName) continue;
    if (column == fileColumn) SetFileNameCell(column, RecordProject(recordPath, projectId), value, documentName);
    else SetCell(column, ShownValue(value));
  }
  CloseDocRecord();
  return true;
}

void SetWatermarkCells(const std::string& recordPath, const std::string& lister) {
  const std::string designFile = DesignFileOfRecord(recordPath);
  for (int i = 1; i < AttCheckColumnCount; ++i) {
    if (!win::EqualNoCase(AttCheckColumns[i], "RULEMELD_WATERMARK_STATUS")) continue;
    WriteLog("\tCHECKING WMS =%s\n\tfile = %s\n", lister.c_str(), designFile.c_str());
    std::string status;
    Watermarkfind(designFile, lister, status);
    SetCell(i, status);
  }
}

// A document name whose first four characters' number differs from the sheet number marks the
// file-name cell and the row; any marked cell marks the file-name cell.
void MarkFileNameCell(int fileColumn, int sheetColumn, const std::string& documentName) {
  const std::string prefix = documentName.size() > 4 ? documentName.substr(0, 4) : "";
  const std::string sheetNumber = sheetColumn > 0 ? AttCheckRow[sheetColumn] : "";
  if (LeadingNumber(prefix) != LeadingNumber(sheetNumber)) {
    std::string& cell = AttCheckRow[fileColumn];
    if (Holds(cell, "[r]")) SetCell(fileColumn, cell + " Sheet Number? mismatch with filename");
    else SetCell(fileColumn, "[r]" + cell + "%TIP%Sheet Number? mismatch with filename");
    AttCheckRow[0] = kIncomplete;
  }
  bool red = false;
  for (int i = 0; i < AttCheckColumnCount; ++i) red = red || Holds(AttCheckRow[i], "[r]");
  if (red) SetCell(fileColumn, "[r]" + documentName);
}

// German sheets: empty cells read "<LEER>", marked for the four sign-off columns, and the status
// in German.
void MarkGermanBlanks() {
  for (int i = 1; i < AttCheckColumnCount; ++i) {
    if (!AttCheckRow[i].empty()) continue;
    const std::string& column = AttCheckColumns[i];
    if (win::EqualNoCase(column, "GEPRUEFT_VON") || win::EqualNoCase(column, "GENEHMIGT_VON") ||
        win::EqualNoCase(column, "ERSTELLT_VON") || win::EqualNoCase(column, "ERSTELLT_DATUM")) {
      AttCheckRow[i] = "[r]<LEER>";
      AttCheckRow[0] = kGermanIncomplete;
    } else {
      AttCheckRow[i] = "<LEER>";
    }
  }
  if (AttCheckRow[0] == kComplete) AttCheckRow[0] = kGermanComplete;
  else if (AttCheckRow[0] == kIncomplete) AttCheckRow[0] = kGermanIncomplete;
}

// The row's cells; a sheet number that is too short is flagged, and its row is not complete.
std::vector<std::string> RowCells(int sheetColumn, bool german) {
  std::vector<std::string> cells(AttCheckRow.begin(), AttCheckRow.begin() + AttCheckColumnCount);
  if (sheetColumn > 0) {
    const std::string& number = cells[sheetColumn];
    if (number.size() < 3 || win::EqualNoCase(number, "Blank")) {
      cells[sheetColumn] = "[r]" + number + "%TIP%3 or 4-digit number required (leading zeros)";
      cells[0] = german ? kGermanIncomplete : kIncomplete;
    }
  }
  return cells;
}

void WriteRowCells(SheetWriterInput& sheet, const SheetLayout& layout, std::vector<std::string>& cells) {
  if (!layout.reference) {
    for (std::string& cell : cells) {
      XmlUnescape(cell);
      sheet.Cell(cell);
    }
    return;
  }
  for (int i : layout.kept) {
    std::string cell = cells[i];
    XmlUnescape(cell);
    if (cell == "[r]BLANK" && !win::EqualNoCase(AttCheckColumns[i], "LeadProjectNumber")) {
      cell.clear();
    } else if (Holds(cell, " (not listed)")) {
      WriteLog("\tnotlist = %s\n", cell.c_str());
      if (cell.rfind("[r]", 0) == 0) cell.erase(0, 3);
      cell.resize(cell.size() >= 12 ? cell.size() - 12 : 0);
      WriteLog("\tnotlist = %s\n", cell.c_str());
    }
    sheet.Cell(cell);
  }
}

// The share of complete rows under the last row.
void WriteSummary(SheetWriterInput& sheet, const SheetLayout& layout, int good, int done) {
  sheet.EmptyCells(layout.columns);
  WriteLog("\tPercent Good = %d of %d\n", good, done);
  const int percent = done > 0 ? good * 100 / done : 0;
  if (layout.german) {
    sheet.Row({win::FormatText("%d%% vollst\xe4ndig", percent)});
  } else if (!layout.reference) {
    sheet.Row({});
    sheet.Row({win::FormatText("[b]%d%% of drawings fully completed to the standard", percent)});
  }
}

}  // namespace

std::string RecordFolderName(int32_t projectId, int32_t documentId) {
  return win::FormatText("doc-%d-%d", projectId, documentId);
}

bool AttOrderFileNames(const std::string& column) {
  std::FILE* order = win::OpenFile(SysDir + "Attributes-selected.txt", "rb");
  if (!order) return false;
  const std::vector<std::string> names = ReadOrderNames(order);
  std::fclose(order);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return win::EqualNoCase(n, column); });
}

int CheckRecordAgainstForms(const std::string& recordPath, const std::string& formsFolder) {
  OpenForms.clear();
  ReadFormFile("main", recordPath, formsFolder);
  return 1;
}

int Watermarkfind(const std::string& designFile, const std::string& toolPath, std::string& outStatus) {
  const std::string listing = win::FormatText("%sout_%04X_w.txt", TempDir.c_str(), 0);
  win::DeleteFile(listing);
  const std::string parameters = "\"" + designFile + "\" \"" + listing + "\"";
  WriteLog("\tWatermarkfind %s %s\n", toolPath.c_str(), parameters.c_str());
  int32_t status = 0;
  RunAndWaitA(toolPath.c_str(), parameters.c_str(), &status, kListerLimit);
  outStatus = "[r]missing";
  if (!FileExists(listing)) {
    WriteLog("\toutput missing %s\n", listing.c_str());
    return 0;
  }
  WatermarkListingInfo info;
  if (!ReadWatermarkListing(listing, info)) {
    outStatus = "[r]Unrecognized";
    return 0;
  }
  if (info.notV8) {
    outStatus = "DGN not v8";
    return 0;
  }
  if (info.watermarkFound) WriteLog("\tWatermark found\n");
  for (const std::string& line : info.statusLines) {
    switch (JudgeWatermarkStatus(line)) {
      case WatermarkVerdict::Ok: outStatus = "OK"; break;
      case WatermarkVerdict::FileModified: outStatus = "[r]File Modified"; return 0;
      case WatermarkVerdict::Expired: outStatus = "[r]Stamp Expired"; return 0;
      // An invalid or unknown status is no valid stamp.
      case WatermarkVerdict::ConformFailed:
      case WatermarkVerdict::Other: outStatus = "[r]Stamped Invalid"; return 0;
    }
  }
  for (const std::string& d : info.dictionaries) WriteLog("\t\t%s\n", d.c_str());
  return 1;
}

int WriteAttsXlsInput(const std::string& inputPath, const std::string& reportPath, int firstValue, int count,
                      int32_t projectId, const std::string& projectPath) {
  const bool german = win::UserLanguageIsGerman();
  if (!LoadAttOrder()) return 0;
  const SheetLayout layout = LayoutOf(projectId, german);

  SheetWriterInput sheet;
  if (!sheet.Create(inputPath)) {
    Box(win::FormatText("Failed to open output file %s\nCannot continue", inputPath.c_str()));
    return 0;
  }
  sheet.Header(reportPath, firstValue, layout.columns);
  sheet.Row({projectPath});
  sheet.Row({});
  sheet.Row(SheetTitles(layout));

  const std::string filesPath = TempDir + "files.txt";
  std::FILE* files = win::OpenFile(filesPath, "rb");
  if (!files) {
    Box(win::FormatText("Failed to open fileslist %s\nCannot continue", filesPath.c_str()));
    return 0;
  }
  const int fileColumn = ColumnOf("filename");
  const int sheetColumn = ColumnOf("SheetNumber");
  const std::string lister = HomeDir + "..\\Submittal\\system\\stampfind.exe";
  const std::string formsFolder = HomeDir + "..\\tabulon\\xmlcache";
  int done = 0, good = 0;
  std::string recordPath;
  while (ReadEndedLine(files, recordPath, 255)) {
    CutTrailingControls(recordPath, 2);
    std::string extension;
    GetFileExtension(recordPath, extension);
    if (recordPath.empty() || !win::EqualNoCase(extension, "XML")) continue;
    std::string documentName;
    if (!ReadRecordRow(recordPath, projectId, fileColumn, documentName)) {
      std::fclose(files);
      Box(win::FormatText("Failed to open XML %s\nCannot continue", recordPath.c_str()));
      return 0;
    }
    SetWatermarkCells(recordPath, lister);
    AttCheckRow[0] = kComplete;
    CheckRecordAgainstForms(recordPath, formsFolder);
    if (fileColumn > 0) MarkFileNameCell(fileColumn, sheetColumn, documentName);
    if (german) MarkGermanBlanks();
    std::vector<std::string> cells = RowCells(sheetColumn, german);
    WriteRowCells(sheet, layout, cells);

    SetSharedProgress(count > 0 ? (done + 1) * 65 / count + 35 : 100);
    ++done;
    if (cells[0] == kComplete || cells[0] == kGermanComplete) ++good;
  }
  std::fclose(files);

  WriteSummary(sheet, layout, good, done);
  if (!sheet.Close()) WriteLog("\tWriting %s failed\n", inputPath.c_str());
  return 1;
}
