// The input file of the spreadsheet writer gridpush (SheetWriterInput) and the marks a cell text
// may carry (CellMarkup). Every spreadsheet input of the module is written through this class.
//
// The file: line 1 the spreadsheet's path, line 2 a number given by the caller, lines 3 and 4 "1"
// and "2", line 5 N, the number of columns, then the cells one a line, row after row, N to a row
// (an empty line is an empty cell). Every line ends with a line feed. Texts are 8-bit.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Cell marks: a leading mark colours the cell; the text after "%TIP%" is the cell's comment.
constexpr const char* kCellFailed = "[r]";      // failed
constexpr const char* kCellEmphasis = "[b]";    // emphasised (percentage lines)
constexpr const char* kCellUnknown = "[y]";     // not determinable
constexpr const char* kCellTip = "%TIP%";

class SheetWriterInput {
 public:
  SheetWriterInput() = default;
  ~SheetWriterInput();
  SheetWriterInput(const SheetWriterInput&) = delete;
  SheetWriterInput& operator=(const SheetWriterInput&) = delete;

  // Creates (truncates) the file; false when it cannot be created.
  bool Create(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // The five header lines; `columns` is N.
  void Header(const std::string& spreadsheetPath, int number, int columns);
  int Columns() const { return columns_; }
  // One cell. A line end inside the text would start another cell: it is written as a blank.
  void Cell(std::string_view text);
  void EmptyCells(int count);
  // A row of exactly N cells: the texts given, then empty cells; texts past N are left out.
  void Row(const std::vector<std::string>& cells);
  // Closes the file; false when a write or the close failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  int columns_ = 0;
  bool failed_ = false;
};
