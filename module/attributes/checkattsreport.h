// The report files of "Check attributes": the report the user chose, the folder report and the
// pair report of the work folder TEMP\checkatts\, written by the checks and the commands.
// Texts are 8-bit; the appenders return 1 when the text was written, else 0.
#pragma once

#include <string>

namespace checkatts {

inline constexpr char kCaption[] = "Corvane Check Attributes";

// Set when the user's report could not be created or appended to during this run.
extern bool AttReportFailed;
// The pair's report is collected here and written to DocReportPath once the pair is checked.
extern std::string DocReportText;

// Appends text to a report file, creating it when it is not there yet.
int AppendTo(const std::string& path, const std::string& text);
// Replaces an existing file's content in place; false when it cannot be.
bool Rewrite(const std::string& path, const std::string& text);
int AppendAttReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
int AppendDocReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies a whole folder report into the user's report.
void AppendToAttReport(const std::string& source);
// Copies the pair's report (as written to DocReportPath) into another report.
bool AppendPairReport(const std::string& destination);

// The work folder TEMP\checkatts\ ("" without TEMP).
std::string CheckAttsFolder();
// The closing boxes: a report that could not be written is named; else the offer to open it.
void FinalBoxes();
// Starts the chosen report: deleted, then its first lines; false (after the box) when it
// cannot be written.
bool StartReport(const std::string& header);

}  // namespace checkatts
