/*
 * Keeps a grid of document attributes in step with the datasource, the drawings and a spreadsheet:
 * one column per name in an order file, one row per document, names in row 0. Filling it reads the
 * order file, finds each name's position in the environment table, loads the stored values into
 * both halves of the shared AttList, then lays the drawings' values over the new half. That order
 * is needed because loads and cell writes depend on ColOffsets, and RowCount is set last. A half
 * can then go out to a workbook and come back through text files and helper programs, or be saved
 * to the attribute records.
 */
#include "attributes/attgrid.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attributes/attexchange.h"
#include "attributes/edfreaders.h"
#include "attributes/populatefromedf.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/sheetinput.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

// The one grid all functions here share. Its column count, offsets and code flags describe both
// halves, even where a function is handed its rows as a parameter, so those rows must have the
// same column order as AttList.
AttListData AttList;

namespace {

constexpr const char* kCaptionPop = "Corvane Populate From EDF";
constexpr const char* kCaptionOpen = "Corvane Populate from EDF";
// Run limit handed to RunAndWaitA for both gridpush and gridpull.
constexpr uint32_t kSheetToolLimit = 200;
// The spreadsheet text is read whole; far more than a full grid of long lines.
constexpr long kMaxSheetText = 16L << 20;

// The cut is made before widening, so for 8-bit text the limit counts bytes, while the wide
// overload below counts wchar_t units.
std::wstring CellFrom(std::string_view text) {
  return win::Widen(text.substr(0, std::min<size_t>(text.size(), AttCellMaxChars)));
}

std::wstring CellFrom(std::wstring_view text) {
  return std::wstring(text.substr(0, std::min<size_t>(text.size(), AttCellMaxChars)));
}

// The cell, or null outside the half.
std::wstring* CellAt(AttRows& rows, int row, int col) {
  // The sign tests come before the casts, since a negative int turned into size_t would become a
  // huge index. Row 0 is a valid row here and returns a column name, so callers working on
  // documents must add 1 to the document index.
  if (row < 0 || col < 0 || size_t(row) >= rows.size() || size_t(col) >= rows[size_t(row)].size()) return nullptr;
  return &rows[size_t(row)][size_t(col)];
}

// A position outside the half reads as empty text, so log and label code needs no bounds test of
// its own.
std::string CellText(AttRows& rows, int row, int col) {
  const std::wstring* cell = CellAt(rows, row, col);
  return cell ? win::Narrow(*cell) : std::string();
}

// Document rows a half can hold and columns the grid has, for the bounds of every loop.
int RowsIn(const AttRows& rows) { return rows.empty() ? 0 : int(rows.size()) - 1; }
// Takes the smaller of the caller's count and the loaded count, then holds it between 0 and
// AttListMaxCols. After FreeAttList has set ColCount to 0, this gives 0 and the column loops do
// nothing.
int GridCols(int colCount) { return std::clamp(std::min(colCount, AttList.ColCount), 0, AttListMaxCols); }

// The cancel prompt between documents; a confirmed stop is logged and closes the window.
bool StopConfirmed() {
  // The shared progress window is closed here, so a caller that gets true only has to return.
  if (!ConfirmCancel("Populate")) return false;
  WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
  CloseSharedProgress();
  return true;
}

// Logs the columns of the grid that are never written (CODE columns, columns the environment lacks).
void LogUnwritable(AttRows& rows, int cols, const char* what) {
  for (int j = 0; j < cols; ++j)
    if (!AttListColWritable(j))
      WriteLog("\tCOLUMN %s NOT %s: a CODE attribute or not in the environment\n", CellText(rows, 0, j).c_str(), what);
}

std::string ErrorDetail() {
  const wchar_t* detail = aaApi_GetLastErrorDetail();
  return PwText(detail);
}

// The remembered spreadsheet's file under TEMP; empty when TEMP is not set.
std::string RememberedXlsFile() {
  // The user name keeps the remembered path separate for users who share a TEMP folder. USERNAME
  // may be unset: the name part is then empty and the file is still used. Export and import share
  // this one file.
  std::string temp, user;
  if (!win::GetEnv("TEMP", temp)) return std::string();
  win::GetEnv("USERNAME", user);
  return temp + "\\corvane_attxls_" + user + ".pth";
}

std::string ReadRememberedXls() {
  const std::string pth = RememberedXlsFile();
  std::string path;
  if (pth.empty()) return path;
  std::FILE* f = OpenPrivateFileForRead(pth);
  if (!f) return path;
  // Reading stops at the end of the file, after 511 characters, or at a byte below 14, which
  // includes the line feed RememberXls puts after the path. An empty result makes the dialogs open
  // without a suggested name.
  int c;
  while (path.size() < 511 && (c = std::fgetc(f)) != EOF && (unsigned char)c >= 14) path.push_back(char(c));
  std::fclose(f);
  return path;
}

// Failing to remember the path is only logged, since it costs no more than the suggestion in the
// next file dialog.
void RememberXls(const std::string& path) {
  const std::string pth = RememberedXlsFile();
  if (pth.empty()) return;
  if (!WritePrivateFile(pth, path + "\n"))
    WriteLog("\tREMEMBERED XLS FILE NOT WRITTEN %s (%s)\n", pth.c_str(), FileErrorText().c_str());
}

bool ReadWholeFile(std::FILE* f, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.append(buffer, n);
    // The test follows each block, so an oversized file is given up after at most one block beyond
    // the limit instead of being read to its end. A text of exactly 16 * 1048576 = 16777216 bytes
    // is still accepted.
    if (long(bytes.size()) > kMaxSheetText) return false;
  }
  return true;
}

// Next line of the text with its line feed (when it has one); false at the end.
bool NextLine(std::string_view bytes, size_t& pos, std::string_view& line) {
  // The line is a view into bytes, so bytes must outlive it. For "a\nb" the calls give "a\n", then
  // "b", then false; a final line feed does not produce an extra empty line.
  if (pos >= bytes.size()) return false;
  size_t end = bytes.find('\n', pos);
  end = end == std::string_view::npos ? bytes.size() : end + 1;
  line = bytes.substr(pos, end - pos);
  pos = end;
  return true;
}

// A line as the import keeps it: the first 127 characters, then up to `controls` trailing
// control characters removed. The rest of a longer line is dropped, never read as a next line.
std::string KeepLine(std::string_view line, int controls) {
  // The cut comes first, so for a long line the line end is already gone and the loop looks at the
  // end of the kept part. With controls 2, "ABC\r\n" becomes "ABC"; a cell ending in a blank keeps
  // it, as 32 is not below 32.
  std::string text(line.substr(0, std::min<size_t>(line.size(), AttCellMaxChars)));
  for (int i = 0; i < controls && !text.empty() && (unsigned char)text.back() < 32; ++i) text.pop_back();
  return text;
}

// A cell as the export writes it into the sheet and the sheet's text gives it back unchanged:
// 8-bit text, ';' for ',', a blank for a line break, at most a cell's characters.
std::string SheetForm(const std::wstring& cell) {
  // For example, "A, B" followed by a line feed and "C" becomes "A; B C". Each replacement is one
  // character for one, so the length changes only by the final cut. The import compares against
  // this same form, so a change here must suit both directions.
  std::string text = win::Narrow(cell);
  CommasToSemicolons(text);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return KeepLine(text, 0);
}

// The grid column of a name (any case) among the first cols of row 0; -1 when none.
int ColumnNamed(AttRows& rows, int cols, std::string_view name) {
  // The first match wins. This ignores case, while GetAttListColOffsets compares names exactly, so
  // a name differing only in case is found here but counts as missing from the environment.
  for (int j = 0; j < cols; ++j)
    if (win::EqualNoCase(CellText(rows, 0, j), name)) return j;
  return -1;
}

// The message says that nothing was imported, so it may only be called before the first cell is
// changed. ImportAttListFromXls keeps to this by finishing its checks before its write loop.
void ShowRefusal(const std::string& what, const std::string& reason) {
  WriteLog("\tSPREADSHEET REFUSED %s: %s\n", what.c_str(), reason.c_str());
  MessageBox(nullptr,
             ("The spreadsheet does not fit the attribute grid:\n" + reason + "\n\n" + what +
              "\nNothing was imported.")
                 .c_str(),
             kCaptionPop, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

int AttListColWritable(int col) {
  // The index is tested before the arrays are read, so callers may pass -1 or a column past the
  // grid. With ColumnTotal 12, an offset of 5 is writable, while 0 (key), -5 (code) and 12
  // (missing) are not.
  if (col < 0 || col >= AttList.ColCount || col >= AttListMaxCols) return 0;
  const int offset = AttList.ColOffsets[col];
  // 0 is the key column (and the value before the offsets are known); ColumnTotal is "missing".
  return offset > 0 && offset < AttList.ColumnTotal && !AttList.ColIsCode[col] ? 1 : 0;
}

// rowCount is one less than the number of documents to hold: each half gets rowCount + 2 rows, row
// 0 for the names and the rest for documents. LoadAttOrder passes AttListMaxRows - 1, so RowsIn
// then gives AttListMaxRows. A size out of range is refused before either half is touched.
int AllocAttList(int colCount, int rowCount) {
  if (colCount < 1 || colCount > AttListMaxCols || rowCount < 0 || rowCount + 1 > AttListMaxRows) {
    WriteLog("\n\tATTLIST SIZE REFUSED %d cols %d lines (at most %d and %d)\n", colCount, rowCount + 1,
             AttListMaxCols, AttListMaxRows);
    return 0;
  }
  for (AttRows* half : {&AttList.StoredRows, &AttList.NewRows}) {
    // assign replaces the earlier contents, so both halves start with empty cells. Document rows
    // get one cell more than the grid has columns, and row 0 is then cut to the column count.
    half->assign(size_t(rowCount) + 2, std::vector<std::wstring>(size_t(colCount) + 1));
    (*half)[0].resize(size_t(colCount));
  }
  return 1;
}

// The parameters are not used. Zeroing both counts matters as much as dropping the rows, because
// loops elsewhere take their bounds from them. Pointers into the cells are invalid afterwards.
void FreeAttList(int, int) {
  AttList.StoredRows.clear();
  AttList.StoredRows.shrink_to_fit();
  AttList.NewRows.clear();
  AttList.NewRows.shrink_to_fit();
  AttList.ColCount = 0;
  AttList.RowCount = 0;
}

// Reads the file once to count and check the names, allocates the grid to fit, then reads it again
// to fill row 0 of both halves. Returns the column count, or 0 on failure. Success discards the
// previous grid, including its document rows.
int LoadAttOrder(std::string_view orderPath) {
  const std::string path(orderPath);
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) {
    const std::string why = FileErrorText();
    MessageBox(nullptr, win::FormatText("Missing Attribute Order File \n%s", path.c_str()).c_str(), kCaptionPop,
               MB_OK | MB_ICONEXCLAMATION);
    WriteLog("\tCant read attribute order file - FATAL (%s)\n", why.c_str());
    return 0;
  }
  std::vector<std::string> names;
  std::string line;
  for (;;) {
    ReadLineBytes(f, line);
    // An empty line ends the list, so names placed after it are not taken.
    if (line.empty()) break;
    names.push_back(line);
    // One name beyond the limit is enough to know that the file is too long, so the rest need not
    // be read.
    if (names.size() > size_t(AttListMaxCols)) break;
  }
  std::fclose(f);
  if (names.size() > size_t(AttListMaxCols)) {
    WriteLog("\tToo many names in attribute order file (at most %d) - FATAL\n", AttListMaxCols);
    MessageBox(nullptr,
               win::FormatText("Too many attributes in the order file \n%s\n(at most %d)", path.c_str(),
                               AttListMaxCols)
                   .c_str(),
               kCaptionPop, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // With no names the function leaves before freeing anything, so the rows of an earlier grid
  // remain.
  if (names.empty()) return 0;
  FreeAttList(AttList.ColCount, AttList.RowCount);
  // The number of documents is not known here, so room is made for the largest permitted grid.
  // RowCount stays 0 until the grid has been filled.
  if (!AllocAttList(int(names.size()), AttListMaxRows - 1)) {
    MessageBox(nullptr, "MEMORY FULL - TERMINATED", kCaptionPop, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // The names are read again, as the file is the one source of the columns.
  f = win::OpenFile(path, "rb");
  if (!f) {
    WriteLog("\tCant load attribute order file - FATAL (%s)\n", FileErrorText().c_str());
    return 0;
  }
  int count = 0;
  for (; count < int(names.size()); ++count) {
    ReadLineBytes(f, line);
    // The file can have become shorter since the first read. The count then follows what was read
    // this time, and ColCount is set to that.
    if (line.empty()) break;
    AttList.StoredRows[0][size_t(count)] = CellFrom(line);
    AttList.NewRows[0][size_t(count)] = CellFrom(line);
  }
  std::fclose(f);
  AttList.ColCount = count;
  return count;
}

// Looks up each name of row 0 in the environment table of the given project and stores its
// position as the column's offset. The row 0 names must be loaded first. The positions serve all
// rows, so documents loaded or saved with them need the same table layout. Returns 0 only when the
// environment table cannot be found.
int GetAttListColOffsets(int32_t projectId, int32_t documentId, AttRows& newRows) {
  WriteLog("\n\tGetAttListColOffsets %d colss \n", AttList.ColCount);
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) != 1) {
    WriteLog("\n\tPresetdoc Error in etEnvTableInfoByProject\n");
    return 0;
  }
  struct Column {
    std::string name;
    LONG id = 0, type = 0;
  };
  std::vector<Column> columns;
  const LONG count = aaApi_SelectColumnsByTable(tableId);
  for (LONG i = 0; i < count; ++i)
    columns.push_back({PwText(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, i)),
                       aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, i),
                       aaApi_GetColumnNumericProperty(COLUMN_PROP_TYPE, i)});
  std::vector<LONG> codeColumnIds;
  const LONG codeCount = aaApi_SelectEnvCodeDefs(environmentId, tableId, -1, -1);
  for (LONG k = 0; k < codeCount; ++k)
    codeColumnIds.push_back(aaApi_GetEnvCodeDefNumericProperty(CODEDEF_PROP_COLUMNID, k));
  WriteLog("\n\tidColidx=%d Codecount %d\n", idColumnId, codeCount);
  LONG linkColumns = 0;
  aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId, nullptr, &linkColumns,
                               nullptr, 0);
  WriteLog("\n\tATTLIST - idColidx=%d colId=%d, count=%d\n", idColumnId, tableId, int(columns.size()));
  WriteLog("\n\tATTRIDCOLNAME %s\n", columns.empty() ? "" : columns[0].name.c_str());

  const int total = int(columns.size());
  // The whole arrays are cleared, not just the columns in use, so nothing from an earlier grid
  // with more columns stays behind.
  std::fill(std::begin(AttList.ColOffsets), std::end(AttList.ColOffsets), 0);
  std::fill(std::begin(AttList.ColIsCode), std::end(AttList.ColIsCode), false);
  AttList.ColumnTotal = total;
  for (int j = 0; j < GridCols(AttList.ColCount); ++j) {
    const std::string name = CellText(newRows, 0, j);
    WriteLog("\tCOLUMN %d looking for %s: ", j, name.c_str());
    // Starting from total makes "not found" an offset one past the last column. With 12 table
    // columns a missing name gets 12, which the load turns into an empty cell and
    // AttListColWritable refuses.
    int found = total;
    for (int i = 0; i < total; ++i)
      if (columns[size_t(i)].name == name) {
        found = i;
        break;
      }
    AttList.ColOffsets[j] = found;
    LONG type = 0;
    if (found < total) {
      type = columns[size_t(found)].type;
      if (std::find(codeColumnIds.begin(), codeColumnIds.end(), columns[size_t(found)].id) != codeColumnIds.end()) {
        WriteLog(" IS CODECOL %d ", found);
        AttList.ColIsCode[j] = true;
        // The negative sign marks a code column yet keeps its position. One at position 7 is
        // stored as -7: LoadAttListValues takes the absolute value and still shows it, while
        // writes are refused.
        AttList.ColOffsets[j] = -found;
      }
      WriteLog("%s", type == COLUMN_TYPE_INTEGER || type == COLUMN_TYPE_FLOAT ? " ISNUMERIC "
                     : type == COLUMN_TYPE_DATE                               ? " IS DATE "
                     : type == COLUMN_TYPE_BOOL                               ? " IS BOOL "
                     : type == COLUMN_TYPE_TEXT                               ? ""
                                                                              : " ISODDTYPE ");
    }
    WriteLog("%d type %d FOUND=COL %d\n", j, int(type), AttList.ColOffsets[j]);
  }
  return 1;
}

// Fills one half from the datasource, document i going to row i + 1. The three id arrays run in
// parallel and need rowCount entries each. ColOffsets must be set beforehand. A record that does
// not open, or a missing column, leaves empty cells; the result is still 1.
int LoadAttListValues(AttRows& rows, const int32_t* projectIds, const int32_t* documentIds,
                      const int32_t* attRecordIds, int rowCount, int colCount) {
  WriteLog("\n\tLOADING ATTRIBUTES INTO LIST %d COLS %d LINES\n", colCount, rowCount);
  const int cols = GridCols(colCount);
  rowCount = std::min(rowCount, RowsIn(rows));
  for (int i = 0; i < rowCount; ++i) {
    const bool open = OpenAttRecord(projectIds[i], documentIds[i], attRecordIds[i]);
    for (int j = 0; j < cols; ++j) {
      const int offset = std::abs(AttList.ColOffsets[j]);
      // The cell holds the stored characters themselves (no 8-bit copy), so that a save compares
      // them with the record as they are.
      const wchar_t* stored = open && offset < AttList.ColumnTotal ? aaApi_GetLinkDataColumnValue(0, offset) : nullptr;
      const std::wstring wide = stored ? stored : L"";
      const std::string value = win::Narrow(wide);
      if (std::wstring* cell = CellAt(rows, i + 1, j)) *cell = CellFrom(std::wstring_view(wide));
      WriteLog("\t%d. offst %d.", j, offset);
      WriteLog("%s ", CellText(rows, 0, j).c_str());
      WriteLog(" = %s\n", value.c_str());
    }
  }
  return 1;
}

// Puts a value into the cell of a named attribute. rowIndex counts documents from 0, so document 0
// is grid row 1. An unknown name, an unwritable column or a row outside the half gives 0 and
// changes nothing, which lets callers offer attributes that the order file does not list.
int SetAttListCell(AttRows& newRows, int colCount, int rowIndex, std::string_view attributeName,
                   std::string_view value) {
  const int col = ColumnNamed(newRows, GridCols(colCount), attributeName);
  if (col < 0) return 0;
  if (!AttListColWritable(col)) {
    WriteLog("\tATTLIST %.*s NOT SET: a CODE attribute or not in the environment\n", int(attributeName.size()),
             attributeName.data());
    return 0;
  }
  std::wstring* cell = CellAt(newRows, rowIndex + 1, col);
  // The sign test is needed besides the null test: a rowIndex of -1 leads to row 0, where CellAt
  // does find a cell, and the write would replace a column name.
  if (!cell || rowIndex < 0) return 0;
  *cell = CellFrom(value);
  return 1;
}

// Gives all documents the same value in one column. The loop starts at 1 to spare the name row and
// ends at RowCount, so spare rows allocated beyond the documents stay empty.
int SetAttListColumn(AttRows& newRows, int col, std::wstring_view value) {
  if (!AttListColWritable(col)) return 0;
  for (int r = 1; r <= std::min(AttList.RowCount, RowsIn(newRows)); ++r)
    if (std::wstring* cell = CellAt(newRows, r, col)) *cell = CellFrom(value);
  return 1;
}

namespace {

// A drawing's title-block values into the new half's row of the document; false: too little read.
bool FillRowFromDrawing(int row, const EdfTitleValuesRecord& v, const EdfDrawingExtras& x, const std::string& name) {
  // Without a first title, a drawing number and a revision, the drawing counts as unread and its
  // row keeps the values loaded from the datasource. The last two serve only as this test; they
  // are not put into the grid.
  if (v.TITLE1.empty() || x.drawingNumber.empty() || v.HighestRev.empty()) {
    WriteLog("\tDOCUMENT SKIPPED - insuffient info in %s\n", name.c_str());
    return false;
  }
  AttRows& rows = AttList.NewRows;
  const int cols = AttList.ColCount;
  std::string notes;
  const std::string* titles[] = {&v.TITLE1, &v.TITLE2, &v.TITLE3, &v.TITLE4};
  for (int t = 0; t < 4; ++t) {
    // An empty title line leaves the loaded value in place instead of blanking it. SCALE and the
    // two watermark flags below are written unconditionally.
    if (titles[t]->empty()) continue;
    std::string value = *titles[t];
    const std::string label = "Title" + std::to_string(t + 1);
    CleanEdfValue(value, notes, label.c_str());
    SetAttListCell(rows, cols, row, "TITLE" + std::to_string(t + 1), value);
  }
  SetAttListCell(rows, cols, row, "SCALE", v.SCALE);
  SetAttListCell(rows, cols, row, "WATERMARK_CONSULTANT", v.ConsultantWatermark ? "1" : "0");
  SetAttListCell(rows, cols, row, "WATERMARK_KRLMN_CONSULTANT", v.ClientWatermark ? "1" : "0");
  if (!v.CertDate.empty()) {
    std::string date;
    // The certification date needs two steps, from ctime form to day-month-year and then to the
    // normal form, whereas the revision date needs only the second. If a step fails, the cell
    // keeps its loaded value.
    if (DmyFromCtime(v.CertDate.c_str(), date) && !date.empty() && NormaliseEdfDate(date))
      SetAttListCell(rows, cols, row, "CERTIFIED_DATE", date);
  }
  if (!v.RevDate.empty()) {
    std::string date = v.RevDate;
    if (NormaliseEdfDate(date)) SetAttListCell(rows, cols, row, "REVISION_DATE", date);
  }
  if (!v.RevComment.empty() && PopFromEdfOptions.UpdateRevComment)
    SetAttListCell(rows, cols, row, "REVISION_COMMENT", v.RevComment);
  if (!v.RevAuthorisedBy.empty()) {
    WriteLog("\t\tAuthorising person -> '%s'\n", v.RevAuthorisedBy.c_str());
    SetAttListCell(rows, cols, row, "AUTHORISING_PERSON", v.RevAuthorisedBy);
  }
  if (!v.CadBuild.empty()) SetAttListCell(rows, cols, row, "CAD_BUILD_REVISION_NO", v.CadBuild);
  if (!notes.empty()) WriteLog("%s", notes.c_str());
  return true;
}

}  // namespace

// Builds the whole grid for the given documents and returns 1 once they have all been gone
// through. A drawing that cannot be copied out or read does not stop the run; its row simply keeps
// the datasource values. The result is 0 for a bad count, missing columns, a failed offset lookup
// or a confirmed cancel.
int FillAttListFromDrawings(const int32_t* projectIds, const int32_t* documentIds, const int32_t* attRecordIds,
                            int count) {
  if (count > AttListMaxRows) {
    WriteLog("\n\tTOO MANY DOCUMENTS FOR THE ATTRIBUTE LIST %d (at most %d)\n", count, AttListMaxRows);
    MessageBox(nullptr,
               win::FormatText("%d documents are selected.\nThe attribute list holds at most %d documents.", count,
                               AttListMaxRows)
                   .c_str(),
               kCaptionPop, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (count < 1) return 0;
  std::fill(std::begin(AttList.ColWidths), std::end(AttList.ColWidths), 0);
  WriteLog("\n\tTO CREATECOLS\n");
  AttList.ColCount = LoadAttOrder(SysDir + "EditAttOrder.txt");
  if (AttList.ColCount == 0) {
    WriteLog("\n\tNO LIST COLUMNS\n");
    return 0;
  }
  WriteLog("\n\tTO GetAttListColOffsets %d colos\n", AttList.ColCount);
  // The offsets come from the first document's project and are then used for all the documents.
  if (!GetAttListColOffsets(projectIds[0], documentIds[0], AttList.NewRows)) return 0;
  win::Sleep(200);
  ProgressPercent = 1;
  ProgressText = "Loading File Attributes\n";
  OpenSharedProgress();
  WriteLog("\n\tSTART PROGRESS1\n");

  // Both halves start with the same values. StoredRows stays as loaded here, while NewRows
  // receives the drawings' values, so the two can be compared afterwards.
  LoadAttListValues(AttList.StoredRows, projectIds, documentIds, attRecordIds, count, AttList.ColCount);
  SetSharedProgress(5);
  LoadAttListValues(AttList.NewRows, projectIds, documentIds, attRecordIds, count, AttList.ColCount);
  UpdateLists();
  SetSharedProgress(12);

  for (int i = 0; i < count; ++i) {
    std::string name;
    GetDocName(projectIds[i], documentIds[i], name);
    ProgressText = "Downloading Files\n" + name;
    // Integer arithmetic that moves from just above 10 towards 100 without reaching it. With 4
    // documents, the first gives 1 * 90 / 5 + 10 = 28 and the last 4 * 90 / 5 + 10 = 82.
    ProgressPercent = (i + 1) * 90 / (count + 1) + 10;
    // RowCount is still 0 after a cancel, because LoadAttOrder freed the old grid. Functions that
    // go by RowCount then see no documents.
    if (StopConfirmed()) return 0;
    WriteLog("\n\tUPDATE PROGRESss\n");
    UpdateSharedProgress();

    std::string copied;
    if (!CopyOutDoc(projectIds[i], documentIds[i], TempDir, copied)) {
      WriteLog("\tCANT COPY OUT %d/%d %s\n", projectIds[i], documentIds[i], name.c_str());
      MessageBox(nullptr, "Can't copy out", kCaptionPop, MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    std::string fileName;
    FileNameFromPath(copied, fileName);
    WriteLog("\tCopied OUT %s\\%s\n", TempDir.c_str(), fileName.c_str());
    EdfTitleValuesRecord values;
    EdfDrawingExtras extras;
    if (!ExtractDrawingValues(copied, values, extras)) {
      WriteLog("\t%s: skpiped\n", name.c_str());
      continue;
    }
    FillRowFromDrawing(i, values, extras, name);
  }
  CloseSharedProgress();
  // Set only now that the rows are complete. Export, import and SetAttListColumn take their row
  // range from it.
  AttList.RowCount = count;
  return 1;
}

// Writes the changed cells back, one document at a time. A cancel or an error returns 0 at once,
// and the documents already updated stay updated. ColOffsets must still belong to this grid, as
// they choose the record column for each cell.
int SaveAttListValues(AttRows& newRows, const int32_t* projectIds, const int32_t* documentIds,
                      const int32_t* attRecordIds, int rowCount, int colCount) {
  WriteLog("\n\tDEPOPULATING ATTRIBUTES FROM LIST %d COLS %d LINES\n", colCount, rowCount);
  const int cols = GridCols(colCount);
  rowCount = std::min(rowCount, RowsIn(newRows));
  LogUnwritable(newRows, cols, "WRITTEN");
  ProgressPercent = 1;
  ProgressText = "Setting File Attributes\n";
  OpenSharedProgress();
  WriteLog("\n\tSTART PROGRESS\n");

  for (int i = 0; i < rowCount; ++i) {
    const int32_t tableId = OpenAttRecordForWrite(projectIds[i], documentIds[i], attRecordIds[i]);
    ProgressText = "Setting attributes for\n" + CellText(newRows, i + 1, 0);
    ProgressPercent = (i + 1) * 90 / (rowCount + 1) + 10;
    // The question comes before the first cell of this document is written, so a cancel falls
    // between documents and not within one.
    if (StopConfirmed()) return 0;
    WriteLog("\n\tUPDATE PROGRESss\n");
    UpdateSharedProgress();
    for (int j = 0; j < cols; ++j) {
      if (!AttListColWritable(j)) continue;
      const int offset = AttList.ColOffsets[j];
      const std::wstring* cell = CellAt(newRows, i + 1, j);
      const std::wstring value = cell ? *cell : std::wstring();
      // A cell that holds what the record holds (to the characters a cell keeps) is left alone,
      // so a stored value longer than a cell is not cut by a save that did not change it.
      if (tableId) {
        const wchar_t* stored = aaApi_GetLinkDataColumnValue(0, offset);
        if (CellFrom(std::wstring_view(stored ? stored : L"")) == value) continue;
      }
      // The value is read by its position in the record but updated by column id, so the offset
      // has to be translated first.
      const LONG columnId = aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, offset);
      // A record that could not be opened has table id 0. It skips the comparison above and ends
      // here, at the first writable column, as an error.
      if (!tableId || aaApi_UpdateLinkDataColumnValue(tableId, columnId, value.c_str()) < 1) {
        WriteLog("\n\tSetAat fails on SetLinkDataColVal\n");
        CloseSharedProgress();
        MessageBox(nullptr, ("Update att ERR " + ErrorDetail()).c_str(), "Corvane", MB_OK);
        return 0;
      }
    }
    // Called once per document after its cells have been gone through, even when none of them
    // differed.
    if (!aaApi_UpdateEnvAttr(tableId, attRecordIds[i])) {
      WriteLog("\n\tError in UpdateEnvAttr tb %d attrec %d\n", tableId, attRecordIds[i]);
      CloseSharedProgress();
      MessageBox(nullptr, ("Update att ERR " + ErrorDetail()).c_str(), "Corvane", MB_OK);
      return 0;
    }
  }
  CloseSharedProgress();
  return 1;
}

// Writes the names and document rows to a text file, then has gridpush put them into the chosen
// workbook. chosenPath is set only on success; a cancelled dialog or a failure returns 0 and
// leaves it alone.
int ExportAttListToXls(AttRows& rows, std::string& chosenPath) {
  const std::string initial = ReadRememberedXls();
  if (!initial.empty()) WriteLog("\tremembered xls file \t%s\n", initial.c_str());
  WriteLog("\tFile XLS open?\n");
  const std::wstring initialWide = win::Widen(initial);
  CFileDialog dialog(FALSE, L"XLS", initialWide.empty() ? nullptr : initialWide.c_str(),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, L"XLS files | *.XLS");
  dialog.m_ofn.lpstrTitle = L"Select Excel File";
  dialog.m_ofn.nMaxFile = 255;
  if (dialog.DoModal() != IDOK) return 0;
  std::string chosen = dialog.GetPathName().Narrow();
  if (chosen.size() > 255) chosen.resize(255);
  WriteLog("\tchosen file \t%s\n", chosen.c_str());
  // Stored before the workbook is written, so the next dialog suggests this path even if the
  // export fails later on.
  RememberXls(chosen);
  const std::string templatePath = SysDir + "attr_template.xl_";
  win::CopyFile(templatePath, chosen, false);
  WriteLog("\ttempplate file \t%s\n", templatePath.c_str());

  const std::string inputPath = TempDir + "XLSinput.txt";
  SheetWriterInput sheet;
  if (!sheet.Create(inputPath)) {
    MessageBox(nullptr, win::FormatText("Failed to open output file %s\nCannot continue", inputPath.c_str()).c_str(),
               "Corvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  const int cols = GridCols(AttList.ColCount);
  // gridpush receives only the input file on its command line, so the workbook path has to travel
  // in this header.
  sheet.Header(chosen, 1, cols);
  for (int j = 0; j < cols; ++j) sheet.Cell(CellText(rows, 0, j));
  sheet.EmptyCells(cols);
  // A line break inside a cell is written as a blank (the writer's rule), so later cells keep
  // their places.
  for (int r = 1; r <= std::min(AttList.RowCount, RowsIn(rows)); ++r)
    for (int j = 0; j < cols; ++j) {
      // A cell outside the half is still written, as an empty one. Each row must supply exactly
      // cols cells, or those after it would move into the wrong columns.
      const std::wstring* cell = CellAt(rows, r, j);
      sheet.Cell(SheetForm(cell ? *cell : std::wstring()));
    }
  if (!sheet.Close()) {
    MessageBox(nullptr, win::FormatText("Failed to open output file %s\nCannot continue", inputPath.c_str()).c_str(),
               "Corvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  WriteLog("\tXLS= \t%s \t%s\n", chosen.c_str(), inputPath.c_str());
  // The path is placed between quotes in the parameter string below, so it has to pass this check
  // before the program is run.
  if (!CommandLineValueOk(inputPath.c_str(), "spreadsheet input")) return 0;
  const std::string program = SysDir + "gridpush";
  const std::string parameters = "\"" + inputPath + "\"";
  int32_t status = 0;
  const int32_t code = RunAndWaitA(program.c_str(), parameters.c_str(), &status, kSheetToolLimit);
  // A workbook the writer did not fill is no export: the user is not asked to work on it.
  if (code != 0 || status == kRunTimedOut) {
    WriteLog("\tSPREADSHEET NOT WRITTEN %s: exit %d status %d\n", chosen.c_str(), int(code), int(status));
    MessageBox(nullptr, win::FormatText("Failed to write the spreadsheet %s\nCannot continue", chosen.c_str()).c_str(),
               "Corvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  chosenPath = chosen;
  return 1;
}

// Expects a column count n, n lines that are dropped, n names, and then the cells row by row. For
// two columns that is 2, two dropped lines, A, B, a1, b1, a2, b2. On failure it returns 0 with the
// reason, and out may hold part of the names. The last row may be incomplete.
int ParseAttGridText(std::string_view bytes, AttGridText& out, std::string& reason) {
  out = AttGridText();
  size_t pos = 0;
  std::string_view line;
  if (!NextLine(bytes, pos, line)) {
    reason = "the file is empty";
    return 0;
  }
  const std::string first = KeepLine(line, 2);
  size_t start = first.find_first_not_of(" \t");
  int n = 0;
  // from_chars does not skip leading blanks, so the start is moved past them. A line of blanks
  // only gives an empty range, which is reported as an error. Text after the digits is ignored: "
  // 3 x" reads as 3.
  const char* begin = first.data() + (start == std::string::npos ? first.size() : start);
  const auto [end, error] = std::from_chars(begin, first.data() + first.size(), n);
  if (error != std::errc() || end == begin) {
    reason = "line 1 is not a column count";
    return 0;
  }
  // This has to come before n is used as a loop bound and, in the import, as a divisor.
  if (n < 1 || n > AttListMaxCols) {
    reason = win::FormatText("%d columns (the list holds 1 to %d)", n, AttListMaxCols);
    return 0;
  }
  // These n lines are not used, but they must be present, or the names would be taken from the
  // wrong place.
  for (int k = 0; k < n; ++k)
    if (!NextLine(bytes, pos, line)) {
      reason = "the file ends before the column names";
      return 0;
    }
  for (int k = 0; k < n; ++k) {
    if (!NextLine(bytes, pos, line)) {
      reason = "the file ends within the column names";
      return 0;
    }
    out.names.push_back(KeepLine(line, 4));
  }
  // One line past a full grid is enough to tell that the sheet holds more rows than the grid.
  const size_t most = size_t(AttListMaxRows) * size_t(n) + 1;
  while (out.cells.size() < most && NextLine(bytes, pos, line)) out.cells.push_back(KeepLine(line, 2));
  return 1;
}

// Has gridpull turn the workbook into text, checks the whole of it against the grid, and only then
// changes cells. An empty xlsPath asks the user and remembers the choice; a given path is used
// without being remembered. Returns 0 with the grid unchanged when anything is refused.
int ImportAttListFromXls(AttRows& newRows, std::string_view xlsPath) {
  std::string path(xlsPath);
  if (path.empty()) {
    const std::wstring initialWide = win::Widen(ReadRememberedXls());
    CFileDialog dialog(TRUE, L"XLS", initialWide.empty() ? nullptr : initialWide.c_str(), OFN_HIDEREADONLY,
                       L"XLS files | *.XLS");
    dialog.m_ofn.lpstrTitle = L"Select Excel input File";
    dialog.m_ofn.nMaxFile = 255;
    if (dialog.DoModal() != IDOK) return 0;
    path = dialog.GetPathName().Narrow();
    if (path.size() > 255) path.resize(255);
    WriteLog("\tchosen file \t%s\n", path.c_str());
    RememberXls(path);
  }
  // Opening the workbook here shows early whether it can be read, with a second try after the user
  // has been asked to close it. The handle is closed again before gridpull runs.
  std::FILE* probe = win::OpenFile(path, "rb");
  if (!probe) {
    MessageBox(nullptr, "Cannot open xls file - is still open in Excel? Pls close", kCaptionOpen, MB_OKCANCEL);
    probe = win::OpenFile(path, "rb");
    if (!probe) {
      MessageBox(nullptr, "Error - Cannot open xls file", kCaptionOpen, MB_OK);
      return 0;
    }
  }
  std::fclose(probe);
  if (!CommandLineValueOk(path.c_str(), "spreadsheet")) return 0;

  std::string textPath = path;
  // The text is looked for beside the workbook under the same name: for grid.xls that is grid.txt.
  SetFileExtension(textPath, "txt");
  // A text left by an earlier run must not pass for this spreadsheet's.
  if (win::Exists(textPath) && !win::DeleteFile(textPath)) {
    WriteLog("\tCANNOT REMOVE OLD XLS-READ FILE %s (%s)\n", textPath.c_str(), FileErrorText().c_str());
    MessageBox(nullptr, win::FormatText("Cannot remove the old xls-read file %s\nCannot continue", textPath.c_str()).c_str(),
               "Corvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  const std::string program = SysDir + "gridpull.exe";
  const std::string parameters = "\"" + path + "\"";
  int32_t status = 0;
  RunAndWaitA(program.c_str(), parameters.c_str(), &status, kSheetToolLimit);

  // Whether the conversion worked is judged by this file being there, which is why an old one had
  // to be removed first.
  std::FILE* f = win::OpenFile(textPath, "rb");
  if (!f) {
    MessageBox(nullptr, win::FormatText("Failed to open xls-read file %s\nCannot continue", textPath.c_str()).c_str(),
               "Corvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  std::string bytes;
  const bool whole = ReadWholeFile(f, bytes);
  std::fclose(f);
  AttGridText text;
  std::string reason;
  if (!whole) {
    ShowRefusal(path, "the spreadsheet's text is too large");
    return 0;
  }
  if (!ParseAttGridText(bytes, text, reason)) {
    ShowRefusal(path, reason);
    return 0;
  }

  // Columns are matched by name; every grid column must be there exactly once.
  const int cols = GridCols(AttList.ColCount);
  const int n = int(text.names.size());
  // Maps each sheet column to its grid column, so the sheet may have them in another order. For a
  // grid A, B, C and a sheet C, A, B it becomes 2, 0, 1. With unknown, repeated and missing names
  // refused, n equals cols once the checks are passed.
  std::vector<int> gridColumn(size_t(n), -1);
  std::vector<bool> seen(size_t(cols), false);
  for (int k = 0; k < n; ++k) {
    const int j = ColumnNamed(newRows, cols, text.names[size_t(k)]);
    if (j < 0) {
      ShowRefusal(path, "unknown column " + text.names[size_t(k)]);
      return 0;
    }
    if (seen[size_t(j)]) {
      ShowRefusal(path, "column " + text.names[size_t(k)] + " appears twice");
      return 0;
    }
    seen[size_t(j)] = true;
    gridColumn[size_t(k)] = j;
  }
  for (int j = 0; j < cols; ++j)
    if (!seen[size_t(j)]) {
      ShowRefusal(path, "column " + CellText(newRows, 0, j) + " is missing");
      return 0;
    }
  const int gridRows = std::min(AttList.RowCount, RowsIn(newRows));
  // Rounds up so that an incomplete last row counts as a row: 7 cells in 3 columns give (7 + 2) /
  // 3 = 3.
  const size_t sheetRows = (text.cells.size() + size_t(n) - 1) / size_t(n);
  if (sheetRows > size_t(gridRows)) {
    // The parser stops one cell past a full grid, so the true row count is then unknown. The
    // message says "more than" and shows AttListMaxRows instead of the rounded-up count.
    ShowRefusal(path, win::FormatText("%s%d rows of documents, the list has %d",
                                      text.cells.size() > size_t(AttListMaxRows) * size_t(n) ? "more than " : "",
                                      int(std::min<size_t>(sheetRows, AttListMaxRows)), gridRows));
    return 0;
  }
  LogUnwritable(newRows, cols, "IMPORTED");
  // A short sheet fills the cells it reaches; the rest keep their values. A cell the sheet gives
  // back as the export wrote it was not changed there: it keeps its own characters (the export's
  // 8-bit text has '?' for letters outside the code page and ';' for a comma).
  for (size_t idx = 0; idx < text.cells.size(); ++idx) {
    // The cells lie row by row in the sheet's own column order. With n = 3, index 7 is row 7 / 3 +
    // 1 = 3 and sheet column 7 % 3 = 1, which gridColumn turns into the grid's column.
    const int row = int(idx / size_t(n)) + 1;
    const int col = gridColumn[idx % size_t(n)];
    if (!AttListColWritable(col)) continue;
    std::wstring* cell = CellAt(newRows, row, col);
    // A cell holding "A, B" was exported as "A; B". If the sheet still says "A; B", the two forms
    // are equal and the comma survives; if it says "A; C", the cell becomes "A; C".
    if (cell && text.cells[idx] != SheetForm(*cell)) *cell = CellFrom(text.cells[idx]);
  }
  WriteLog("\tIMPORTED %d cells of %d columns from %s\n", int(text.cells.size()), n, path.c_str());
  return 1;
}
