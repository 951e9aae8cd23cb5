// The attribute grid: an in-memory table of environment attributes for a set of documents, one
// column per name of the order file and one row per document, each cell held twice (the value
// stored in the datasource and the new value to be written). Routines build it, fill both halves
// from the datasource, fill the new half from the drawings' title blocks, write the new half
// back, and exchange it with a spreadsheet through gridpush and gridpull.
// Results are 1 for success and 0 for failure unless said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bounds of the grid: columns, document rows, and wide characters in one cell.
constexpr int AttListMaxCols = 64;
constexpr int AttListMaxRows = 256;
constexpr int AttCellMaxChars = 127;

// One half of the grid: row 0 holds the attribute names, row r (1 and up) document r-1's cells.
using AttRows = std::vector<std::vector<std::wstring>>;

struct AttListData {
  int ColCount = 0;
  int RowCount = 0;
  AttRows StoredRows;                 // values as stored in the datasource
  AttRows NewRows;                    // values to be written
  int ColWidths[AttListMaxCols] = {};  // pixels; below 1 counts as 100
  // Index of the environment table column of each grid column's name; negated for a column a
  // code definition refers to (never changed by the grid); ColumnTotal when the environment has
  // no column of that name.
  int ColOffsets[AttListMaxCols] = {};
  bool ColIsCode[AttListMaxCols] = {};  // CODE columns (also at index 0, which cannot be negated)
  int ColumnTotal = 0;                // the environment table's column count
  int CurrentCol = 0;                 // the column last chosen for a value change
};

// The process-wide grid.
extern AttListData AttList;

// 1 when grid column col may be written: inside the grid, found in the environment and not a
// CODE column. Save, import and the one-value-for-every-row setter all ask this first.
int AttListColWritable(int col);

// Allocates both halves (colCount at most 64, rowCount + 1 document rows at most 256), all
// cells cleared; 0 (logged) when the sizes are out of bounds.
int AllocAttList(int colCount, int rowCount);
// Releases both halves; the grid is empty afterwards.
void FreeAttList(int colCount, int rowCount);

// Reads the order file (one attribute name a line, at most 64): the column count, 0 on failure.
int LoadAttOrder(std::string_view orderPath);
// Fills ColOffsets from the project's environment table and code definitions.
int GetAttListColOffsets(int32_t projectId, int32_t documentId, AttRows& newRows);
// Fills rows 1..rowCount of one half from the documents' attribute records.
int LoadAttListValues(AttRows& rows, const int32_t* projectIds, const int32_t* documentIds,
                      const int32_t* attRecordIds, int rowCount, int colCount);
// The cell of row rowIndex + 1 in the column named attributeName (any case) becomes value, cut
// at 127 characters; 1 when such a column exists and may be written (see AttListColWritable).
int SetAttListCell(AttRows& newRows, int colCount, int rowIndex, std::string_view attributeName,
                   std::string_view value);
// Sets column col of every document row of newRows to value (cut at 127 characters); 0 and
// nothing changed when the column may not be written.
int SetAttListColumn(AttRows& newRows, int col, std::wstring_view value);

// Builds the grid and fills the new half from the drawings' title blocks. A selection of more
// than 256 documents is refused with a message before anything runs.
int FillAttListFromDrawings(const int32_t* projectIds, const int32_t* documentIds,
                            const int32_t* attRecordIds, int count);
// Writes the writable columns of the new half into the datasource.
int SaveAttListValues(AttRows& newRows, const int32_t* projectIds, const int32_t* documentIds,
                      const int32_t* attRecordIds, int rowCount, int colCount);
// Writes the grid into a spreadsheet the user chooses (through gridpush); chosenPath gets it.
int ExportAttListToXls(AttRows& rows, std::string& chosenPath);
// Reads a spreadsheet (through gridpull) into the writable columns of the new half, matching
// columns by name. An empty xlsPath lets the user choose it.
int ImportAttListFromXls(AttRows& newRows, std::string_view xlsPath);

// The text gridpull writes, as read by the import: the column names and the cell lines, each
// line cut at 127 characters with trailing control characters removed. 0 with a reason when the
// text is malformed (no column count, a count above 64 or below 1, a missing name line).
struct AttGridText {
  std::vector<std::string> names;
  std::vector<std::string> cells;  // row after row, names.size() a row; the last row may be short
};
int ParseAttGridText(std::string_view bytes, AttGridText& out, std::string& reason);
