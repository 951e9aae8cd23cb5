/*
 * Header, rows and padding all go through Cell, which keeps a failed write in failed_, so a caller
 * can write unchecked and learn the outcome from Close.
 */
#include "shell/sheetinput.h"

#include "winapi/winapi.h"

SheetWriterInput::~SheetWriterInput() { Close(); }

bool SheetWriterInput::Create(const std::string& path) {
  Close();
  failed_ = false;
  columns_ = 0;
  file_ = win::OpenFile(path, "wb");
  return file_ != nullptr;
}

void SheetWriterInput::Header(const std::string& spreadsheetPath, int number, int columns) {
  // Row cuts and pads to this width; while it is still 0, Row writes nothing.
  columns_ = columns;
  Cell(spreadsheetPath);
  Cell(std::to_string(number));
  Cell("1");
  Cell("2");
  Cell(std::to_string(columns));
}

void SheetWriterInput::Cell(std::string_view text) {
  if (!file_) return;
  std::string line(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line.push_back('\n');
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
}

void SheetWriterInput::EmptyCells(int count) {
  for (int i = 0; i < count; ++i) Cell("");
}

void SheetWriterInput::Row(const std::vector<std::string>& cells) {
  int written = 0;
  for (; written < columns_ && written < int(cells.size()); ++written) Cell(cells[written]);
  // With N = 5, three texts leave two empty cells to add; seven texts leave none.
  EmptyCells(columns_ - written);
}

bool SheetWriterInput::Close() {
  if (!file_) return !failed_;
  // fclose flushes buffered text, so a full disk may show only here.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}
