// Readers of the design-file report that sheetprobe writes for one copied-out drawing: the title
// cell, the signature cell and the watermark blocks, the values composed from them for the
// populate command, and the cleaners applied to those values before they are written.
// Texts are 8-bit (Windows-1252); values read from the report are at most 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The values read from one drawing's title block (texts of at most 511 characters).
struct EdfTitleValuesRecord {
  std::string TITLE1, TITLE2, TITLE3, TITLE4, SCALE;
  std::string HighestRev, RevDate, RevComment, RevAuthorisedBy, CadBuild, CertDate;
  int ConsultantWatermark = 0;
  int ClientWatermark = 0;
};

// Title cell values (ReadTitleCell).
struct EdfTitleCell {
  std::string title1, title2, title3, title4, scale;
  std::string plantArea, discipline, numberPart, sequenceNo, revision;
};

// One revision row of the signature cell, and the cell's values beside the rows.
struct EdfSignatureRow {
  std::string revision, date, comment, authoriser;
};
struct EdfSignatureCell {
  EdfSignatureRow rows[8];
  std::string approvalRevision, approvalSignatory, firstText;
};

// One watermark block's values (ReadWatermarks).
struct EdfWatermark {
  int present = 0;
  int statusOk = 0;
  std::string status, cell, stampedBy, dictionaryCode, cadBuild, dateStamped, excludedCells;
  std::vector<std::string> dictionaries;   // at most 25
};

// Everything ExtractDrawingValues returns beside the title values.
struct EdfDrawingExtras {
  std::string drawingNumber;         // plant-numberpart+discipline-sequence+revision
  std::string approvalSignatory;     // only when the approval revision is the highest revision
  std::string firstSignatureText, firstSignatureText2;
  std::string location;
  std::string consultantCell, consultantExcludedCells, consultantStampedBy, consultantDateStamped;
  std::vector<std::string> consultantDictionaries;
  std::string emptyText;
  bool damaged = false;              // sheetprobe found the design file damaged: nothing was read
};

// Set to log the steps of NormaliseEdfDate.
extern int PopFromEdfTrace;

// sheetprobe's exit code for a design file it cannot read whole (a stream that does not inflate
// whole, a broken element chain, a damaged container); it then leaves no report.
constexpr int32_t kSheetprobeDamaged = -3;

// TempDir + the design file's base name + ".output.txt".
std::string EdfReportPath(const std::string& designFile);
// Removes a report already at EdfReportPath, then runs sheetprobe on the design file to write it
// there. false (and no run) when the old report could not be removed. `damaged`, when given, says
// whether sheetprobe found the file damaged (logged here).
bool RunSheetprobe(const std::string& designFile, bool* damaged = nullptr);

// -1 no report, 0 not V8 (plantArea says so), -4 an old title cell, -5 a second current title
// cell, 1 read.
int ReadTitleCell(const std::string& designFile, EdfTitleCell& values);
// The index of the highest revision row; 0 also for a second signature cell (rows empty);
// -1 no report.
int ReadSignatureCell(const std::string& designFile, EdfSignatureCell& cell);
// 0 no report or not V8, 1 read. Runs sheetprobe only when the report is missing, so it reads
// the report the title reader has just made.
int ReadWatermarks(const std::string& designFile, EdfWatermark& consultant, EdfWatermark& client);

// Reads the drawing's title, signature and watermark values from one sheetprobe run. 1, what
// could not be read staying empty; 0 when sheetprobe found the design file damaged
// (extras.damaged set, every value empty).
int ExtractDrawingValues(const std::string& designFile, EdfTitleValuesRecord& values,
                         EdfDrawingExtras& extras);

// Removes line ends, ", string =", "<<" and ">>".
void CleanEdfText(std::string& text);
// Quotes and control characters become blanks, chr(6) becomes 'I', "%%d" and "^" become
// "DEG"; one note per kind of change goes to notes, headed by label. The value stays within
// 511 characters.
void CleanEdfValue(std::string& value, std::string& notes, const char* label);
// A day/month/year text (two-digit years allowed, '.' as separator in short texts) becomes
// "yyyy-mm-dd": 1. A text that is not a real date: 0, unchanged. An empty text: 1.
int NormaliseEdfDate(std::string& text);
