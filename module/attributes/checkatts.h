// "Check attributes" on documents and on a folder branch: each drawing is checked as a
// native/published pair, what can be corrected is corrected, and the findings go into a plain
// text report the user names (through a per-pair and, for a branch, a per-folder report in
// the work folder TEMP\checkatts\).
// The commands are in checkatts.cpp, the checks in checkattsrules.cpp, the report files in
// checkattsreport.cpp.
// Ids are signed 32-bit; texts 8-bit. The checks return their findings, -1 after a failed
// correction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "attributes/commands.h"   // the command entries
#include "shell/environment.h"   // StringList

// The report the user chose (remembered in TEMP\tabulon_checkatts_<user>.pth), the report of
// one folder and the report of one pair (both in the work folder).
extern std::string AttReportPath;
extern std::string ProjReportPath;
extern std::string DocReportPath;
// Set to 1 by both commands: the checks correct what they can.
extern int AttFixMode;
// Names from sys\Required_Atts.txt, loaded once per module load.
extern StringList RequiredAtts;
extern int RequiredAttsLoaded;

// One row of the TITLE1 corrections (sys\Title1_Fixes.txt), tested in file order.
struct Title1Fix {
  bool typo = true;                    // report words "fixed TITLE1 typo", else "fixed TITLE1"
  std::string namePrefix;              // tested only for document names that start with it
  std::string replacement;
  std::vector<std::string> spellings;  // each compared with the whole TITLE1, without regard to case
};
extern std::vector<Title1Fix> Title1Fixes;
extern int Title1FixesLoaded;
// Parses the corrections file; the rows read (0 when the file cannot be opened).
int LoadTitle1Fixes(const std::string& path, std::vector<Title1Fix>& rows);


int CheckFolderAtts(int32_t projectId);
// While one lives, the report files' paths are mapped on disk once: every pair writes the same
// files. A remembered mapping only opens a file that exists; otherwise the path is mapped afresh.
// The command runs hold one.
class ReportFilesScope {
 public:
  ReportFilesScope();
  ~ReportFilesScope();
  ReportFilesScope(const ReportFilesScope&) = delete;
  ReportFilesScope& operator=(const ReportFilesScope&) = delete;
};
int CheckDocPair(int32_t nativeProjectId, int32_t nativeDocumentId, int32_t publishedProjectId,
                 int32_t publishedDocumentId);
// 1 good, 2 zero prefix reversed, 0 plant area does not match, -1 bad document code.
int CheckDocCode(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& documentName);
int FixTitle1Typos(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& documentName);
int CheckPlantAreaAtts(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& documentName);
int CheckDisciplineAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& documentName);
int CheckRequiredAtts(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& documentName);
int CheckRevisionStatusAtt(int32_t projectId, int32_t documentId, int32_t attRecordId,
                           const std::string& documentName);
int CheckWorkflowStatusAtts(int32_t projectId, int32_t documentId, int32_t attRecordId,
                            const std::string& documentName);
// 1 the title fits the area, 2 the title says the drawing is gone, -1 area not to be used,
// -2 the title does not fit, 0 no area. prefix and code may be replaced by a second look-up.
int CheckPlantArea(std::string& locationPrefix, std::string& plantAreaCode, std::string& description,
                   std::string& title);
// The plant-area table, read with the one loading rule of the name rules (trailing blanks cut).
int LoadPlantAreasTrimmed(const std::string& path);
// Asks for the report file; 1 with AttReportPath set, 0 on Cancel.
int SelectReportFile();
// The confirmation text of a selection (names listed, then the total and the question).
std::string CheckAttsConfirmText(const std::vector<std::string>& names);
