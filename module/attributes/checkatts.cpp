/*
 * Runs the attribute check as two commands: CheckAtts for selected documents and BulkCheckAtts for
 * the folders under a project. Both first enter a run folder, held until they return, then open
 * the log, have a report file chosen and started, loop with a progress bar and end with
 * FinalBoxes. The single command resolves each document to its pair and appends the pair's
 * findings; the bulk one hands whole folders to CheckFolderAtts. AttFixMode, AttReportPath and
 * AttReportFailed are globals, so their values outlast a call.
 */
#include "attributes/checkatts.h"

#include <cstdarg>

#include "attributes/checkattsreport.h"
#include "attributes/checkattsrules.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

// Starts at 0; both commands set it to 1 before checking and do not set it back.
int AttFixMode = 0;

using namespace checkatts;

namespace {

// Limits both the names in the confirmation box and those ConfirmSelection logs.
constexpr int kListedNames = 39;

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format text.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = win::FormatTextV(format, ap);
  va_end(ap);
  return s;
}

}  // namespace

// With 40 names the box lists 39, then "..and more" once, then the total of 40. The question is
// part of the text up to four documents; from five on just the total is shown.
std::string CheckAttsConfirmText(const std::vector<std::string>& names) {
  std::string text;
  const int count = (int)names.size();
  for (int i = 0; i < count; ++i) {
    if (i < kListedNames) text += "\n" + names[i];
    else if (i == kListedNames) text += "\n..and more";
  }
  if (count >= 5) text += Fmt("\n\nTOTAL %d Documents\n", count);
  else if (count >= 2) text += Fmt("\n\nTOTAL %d docs\n\nCheck these?", count);
  else text += Fmt("\n\nTOTAL %d doc\n\nCheck this?", count);
  return text;
}

namespace {

// The selection's names (the first ones logged) and the confirmation box; false on Cancel.
bool ConfirmSelection(const uint32_t* projectIds, const uint32_t* documentIds, int count,
                      std::vector<std::string>& names) {
  for (int i = 0; i < count; ++i) {
    std::string name;
    GetDocName((int32_t)projectIds[i], (int32_t)documentIds[i], name);
    if (i < kListedNames) WriteLog("%d\tname\t%s:\n", i, name.c_str());
    // Added for each document, even if no name was found, so names[i] stays in step with the id
    // arrays; CheckAtts relies on that in its loop.
    names.push_back(name);
  }
  if (MessageBox(nullptr, CheckAttsConfirmText(names).c_str(), kCaption, MB_OKCANCEL) == IDCANCEL) {
    WriteLog("\tcancelled\n");
    return false;
  }
  return true;
}

// A selected document checked as the pair it belongs to; the pair's report goes into the user's
// when it has findings.
void CheckSelectedDoc(int32_t p, int32_t d) {
  int32_t np = 0, nd = 0, pp = 0, pd = 0;
  FindNativePublishedTwins(p, d, np, nd, pp, pd);
  // The pair is looked up afresh for each selected document, so selecting both halves of a pair
  // checks it twice.
  int findings = CheckDocPair(np, nd, pp, pd);
  LogCurrentTime();
  WriteLog(" after the doc\n");
  WriteLog("\nreturn %d errs\n", findings);
  // Without findings nothing is appended. A failed write sets the flag and is logged, but the run
  // goes on with the next document.
  if (findings != 0 && !AppendPairReport(AttReportPath)) {
    AttReportFailed = true;
    WriteLog("\n\tERROR WRITING %s (%s)\n", AttReportPath.c_str(), FileErrorText().c_str());
  }
}

// The document count of each folder and their total.
int CountFolderDocs(const std::vector<int32_t>& folders, std::vector<int>& counts) {
  int total = 0;
  for (int32_t folder : folders) {
    int n = aaApi_SelectDocumentsByProjectId(folder);
    // A failed query gives a negative count; as 0 it can't lower the total, and BulkCheckAtts
    // passes the folder by.
    if (n < 0) n = 0;
    counts.push_back(n);
    total += n;
  }
  return total;
}

// A folder of the branch is checked unless its path is empty or names one of the folders
// that hold no standard drawings.
bool FolderToCheck(const std::string& folderPath) {
  if (folderPath.empty()) return false;
  // The words are sought in the whole path with regard to case, so folders below a "Reference"
  // folder are skipped too, while "reference" is not matched.
  for (const char* word : {"NonStandard", "Cancelled", "NoContent", "Reference"})
    if (folderPath.find(word) != std::string::npos) return false;
  return true;
}

}  // namespace

int CheckAtts(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds, int count) {
  WorkFolder held;
  if (!EnterRunFolder(held, RunFolder::CheckAtts)) return 0;
  CreateLogFile("CHECK-ATTS");
  AttFixMode = 1;
  // Bad arguments are treated as an empty selection: the log and run folder are still set up, and
  // the command ends at the test for 0 below.
  if (count < 0 || !projectIds || !documentIds || !attRecordIds) count = 0;
  if (CheckAttsFolder().empty()) WriteLog("\tNO TEMP FOUND\n");
  ReportFilesScope reports;
  StartRunFolder();
  WriteLog("\tproj %d\n", count > 0 ? (int32_t)projectIds[0] : 0);
  if (count == 0) return 0;

  std::vector<std::string> names;
  if (!ConfirmSelection(projectIds, documentIds, count, names)) return 0;
  if (!SelectReportFile()) return 0;
  DocReportPath = TempDir + "docreport.txt";
  // Removes a report left by an earlier run, so its text can't mix with this one's.
  win::DeleteFile(DocReportPath);
  WriteLog("\tchosen file \t%s\n", AttReportPath.c_str());
  if (!StartReport(Fmt("\n\nCORVANE ATTRIBUTE REPORT\nTotal %d docs\n", count))) return 0;

  ProgressPercent = 1;
  SetProgressText("Corvane Ver %s Fixing Attributes %d docs\n", ModuleVersion.c_str(), count);
  OpenSharedProgress("Corvane Attribute Report");
  for (int i = 0; i < count; ++i) {
    WriteLog("\nNew loop\tCheck Atts (doc) proj %d doc %d att %d\n", (int32_t)projectIds[i], (int32_t)documentIds[i],
             (int32_t)attRecordIds[i]);
    WriteLog("%d\tname\t%s:\n", i, names[i].c_str());
    // The loop fills the bar to 95 at most: four documents give 23, 47, 71 and 95. The last step
    // to 100 comes after the loop.
    SetSharedProgress((i + 1) * 95 / count);
    CheckSelectedDoc((int32_t)projectIds[i], (int32_t)documentIds[i]);
  }
  SetSharedProgress(100);
  win::Sleep(400);
  CloseSharedProgress();
  AppendAttReport("\nReport Complete\n");
  FinalBoxes();
  return 0;
}

int BulkCheckAtts(uint32_t projectIdIn) {
  const int32_t projectId = (int32_t)projectIdIn;
  // The folder check below works in TEMP's "checkatts" folder, held for the whole run.
  WorkFolder held;
  if (!EnterRunFolder(held, RunFolder::BulkCheckAtts)) return 0;
  std::vector<int32_t> folders;
  ListSubProjects(projectId, folders);
  CreateLogFile("BULK_CHECK-ATTS");
  WriteLog("\tBULK CHECK ATTS on %d Proj's ", (int)folders.size());
  AttFixMode = 1;
  std::string path;
  GetProjectPath(projectId, path);
  std::vector<int> counts;
  // Counted ahead of the loop for the report's heading, so the total also includes documents in
  // folders that FolderToCheck later skips.
  const int total = CountFolderDocs(folders, counts);
  WriteLog("\t %d Docs\n", total);
  if (!SelectReportFile()) return 0;
  WriteLog("\tchosen file \t%s\n", AttReportPath.c_str());
  if (!StartReport(Fmt("\n\nSTARTING BULK ATTRIBUTE REPORT\nFolder %s, and subfolders, total %d docs\n", path.c_str(),
                       total)))
    return 0;

  ProgressPercent = 1;
  SetProgressText("Corvane Ver %s Fixing Attributes %d docs\n", ModuleVersion.c_str(), total);
  OpenSharedProgress("Corvane Attribute Report");
  const int n = (int)folders.size();
  for (int i = 0; i < n; ++i) {
    if (counts[i] == 0) continue;
    std::string folderPath;
    GetProjectPath(folders[i], folderPath);
    WriteLog("\tproj %d is %s\n", folders[i], folderPath.c_str());
    // Progress goes by folders, not documents, and is set before the skip test so that skipped
    // folders move the bar too. With no folders the loop does not run, so n is not 0 in this
    // division.
    SetSharedProgress((i + 1) * 95 / n);
    if (!FolderToCheck(folderPath)) {
      WriteLog("\tproj skipped, reference/cancelled etc\n");
      continue;
    }
    CheckFolderAtts(folders[i]);
  }
  SetSharedProgress(100);
  win::Sleep(400);
  CloseSharedProgress();
  FinalBoxes();
  return 0;
}
