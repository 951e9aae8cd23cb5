// blockpeek: checks one design file's title cell against expected values and appends one line of
// 31 comma-separated fields to "C:\temp\DGNreport.csv"; traces go to "c:\temp\$001" (a short
// report of the file and the title-block scan) and "c:\temp\$002" (the compound file's listing).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "dgnwalk/dgnwalk.h"

namespace blockpeek {

constexpr int kColumns = 31;
constexpr std::size_t kFieldChars = 255;
constexpr const char* kReportFile = "C:\\temp\\DGNreport.csv";
constexpr const char* kTraceReport = "c:\\temp\\$001";
constexpr const char* kTraceListing = "c:\\temp\\$002";

// `TitleCellFields`: which text of the title cell carries which value, where the text read and
// the expected value go in the report line (1-based columns) and the number a mismatch shows.
struct TitleCellField {
  int text;          // n-th text after the title cell's header
  const char* value;
  int argument;      // command-line position of the expected value
  int readColumn, expectedColumn, mismatch;
};
extern const std::array<TitleCellField, 9> TitleCellFields;
const TitleCellField* FieldOfText(int textNumber);   // null for numbers that carry no value (7 too)

// True when every character of a equals b's at the same place or differs from it by exactly 32;
// b counts as followed by zero characters. So "66" is the same as "660", not the reverse.
bool SameText(std::string_view a, std::string_view b);

// The text of the first string linkage with `stringId`, walking the linkage area with every
// linkage advancing by its own length.
std::string StringLinkage(const dgnwalk::Element& e, uint32_t stringId);

// The report line's fields, each held to 255 characters.
class ReportLine {
 public:
  void Set(int column, std::string_view text) { fields_[column - 1] = std::string(text.substr(0, kFieldChars)); }
  const std::string& Get(int column) const { return fields_[column - 1]; }
  // 31 fields joined by ",", no line end; a field holding a comma, a double quote or a line
  // break is quoted (RFC 4180), so every reader sees 31 fields.
  std::string Joined() const;
 private:
  std::array<std::string, kColumns> fields_;
};

// The title-block scan over the graphic elements of one run; the title flag and the text counter
// live for the whole run.
class TitleBlockScan {
 public:
  TitleBlockScan(ReportLine& line, dgnwalk::Report& trace) : line_(line), trace_(trace) {}
  void Element(const dgnwalk::Element& e);
 private:
  void CompareText(const std::string& marked);
  ReportLine& line_;
  dgnwalk::Report& trace_;
  bool titleFlag_ = false;
  int textCounter_ = 0;
};

// The exit code of a design file that cannot be read whole (a damaged container, a stream that
// does not inflate whole, a broken element chain): no report line is written for it.
constexpr int kDamagedExit = -3;

// The whole program: arguments as main gets them; returns the exit code.
int Run(int argc, const char* const* argv);

}  // namespace blockpeek
