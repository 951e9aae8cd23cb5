// The QA spreadsheet commands "Check CAD Standards" and "Check Attributes": the work folder, the
// report name, the template copied to it, "files.txt", the spreadsheet input written by the
// check, gridpush filling the template, the report filed in "Corvane Reports" and the offer to
// open it. The four entries are declared in production/commands.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The report path for a given time: TempDir + "<type>_CHECK_<short>_<plan>_<dd>-<Mon>-<yyyy>_at_
// <hh-mm-ss>.xls", the day blank-padded. Characters a Windows file name cannot hold are left out
// of the short name and the plan status, so neither can lead the report out of the work folder.
std::string CheckReportNameAt(const std::string& shortName, const std::string& planStatus,
                              const char* reportType, std::time_t when);
// The characters of text that a Windows file name can hold.
std::string FileNameSafe(const std::string& text);

// 1 when the report was produced; 0 when declined or a step failed.
int CheckCad(const uint32_t* projectIds, const uint32_t* documentIds, uint32_t* attRecordIds, int count);
int CheckAttsXls(const uint32_t* projectIds, const uint32_t* documentIds, uint32_t* attRecordIds, int count);
// Files the report in the folder's "Corvane Reports"; the new document's id, 0 when none.
int32_t FileQaReport(int32_t projectId, const std::string& reportPath);
