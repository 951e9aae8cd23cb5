/*
 * Builds a CSV report of title-block checks on design files, for a folder with its subfolders or
 * for a selection of documents. Both entry functions take the work folder, ask the user, and send
 * their documents one by one through ReportOneDoc to CheckTitleBlockOfDoc, which copies the
 * drawing out, exports its attributes and runs blockpeek on them. PrepareWorkFolder has to come
 * before the first drawing, since it puts blockpeek in place. Rows come from this code and from
 * blockpeek alike, so the report is opened and closed again for each row written here.
 */
#include "production/dgnlist.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "data/xmlrecord.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

// The path is not among the arguments given to blockpeek, yet CheckTitleBlockOfDoc watches this
// file for its rows, so the two programs have to agree on it.
const char kReportPath[] = "c:\\temp\\DGNreport.csv";
const char kTitle[] = "Corvane DGN Report";
const char kBoxCaption[] = "Corvane LIST DGN Files";
constexpr uint32_t kBlockpeekLimit = 9999;
// blockpeek's exit code for a drawing it could not read whole (a damaged file): it writes no line.
constexpr int32_t kBlockpeekDamaged = -3;

std::string NamePath(int32_t projectId) {
  // The length passed leaves the last element of the zeroed buffer as terminator. A failed call
  // gives an empty path, and a long one is cut to 200 characters.
  wchar_t buffer[512] = {};
  if (!aaApi_GetProjectNamePath(projectId, FALSE, L'/', buffer, 511)) return {};
  std::string path = win::Narrow(buffer);
  if (path.size() > 200) path.resize(200);
  return path;
}

void EmptyReport() {
  // Opening for writing cuts the file to nothing. If it cannot be opened, the old content stays
  // and no error is raised.
  if (std::FILE* file = win::OpenFile(kReportPath, "w")) std::fclose(file);
}

std::string BlockpeekPath() { return DgnListWorkFolder() + "blockpeek.exe"; }

// Takes the work folder for the run (made; emptied once taken); TempDir stays as the run found
// it. false: another run holds the folder (refused with its box).
bool EnterDgnListFolder(WorkFolder& work) {
  const std::string inherited = TempDir;
  const bool entered = EnterRunFolder(work, RunFolder::DgnList);
  // Put back whether or not the folder was obtained. The code here works with DgnListWorkFolder()
  // and does not need TempDir changed.
  TempDir = inherited;
  return entered;
}

// The work folder emptied, and blockpeek copied into it.
void PrepareWorkFolder() {
  const std::string folder = DgnListWorkFolder();
  win::CreateFolderTree(folder);
  // Emptying has to come before the copy, or the freshly placed program would be removed with the
  // rest.
  EmptyFolder(folder);
  win::DeleteFile(BlockpeekPath());
  win::CopyFile(HomeDir + "system.xl_", BlockpeekPath(), false);
}

bool Cancelled() {
  if (!ConfirmCancel("Report")) return false;
  WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
  // The progress box is closed here, so callers have nothing left to do but return.
  CloseSharedProgress();
  return true;
}

// One document of a listed folder or of the selection; false when the user cancelled.
bool ReportOneDoc(int32_t projectId, int32_t documentId, int index, int folders, int& processed, int total) {
  std::string app, fileName;
  GetDocAppName(projectId, documentId, app);
  if (GetDocFileName(projectId, documentId, fileName)) {
    WriteLog("p %d d %d\tgot\t%d=%s\n", projectId, documentId, index, fileName.c_str());
    CheckTitleBlockOfDoc(projectId, documentId);
  } else {
    std::string name;
    GetDocName(projectId, documentId, name);
    WriteLog("p %d d %d type '%s'\t%d no filename\t%s:\n", projectId, documentId, app.c_str(), index, name.c_str());
    AppendDgnReportLine(name, "error - no file found");
  }
  // Documents without a file count too, so processed reaches total at the end. With four documents
  // the bar shows 28 after the first and 100 after the last.
  ++processed;
  ProgressPercent = total > 0 ? processed * 95 / total + 5 : 100;
  SetProgressText("Reporting on %d Folders \nResults -> C:\\temp\\DGNreport.csv\nProcessing file %d of %d  %s", folders,
                  processed, total, fileName.c_str());
  UpdateSharedProgress();
  // Asked after the document is finished, so cancelling leaves no drawing half reported.
  return !Cancelled();
}

void Finish() {
  ProgressText = "Report complete\n-> C:\\temp\\DGNreport.csv";
  SetSharedProgress(99);
  // Keeps the closing message with the report's path on screen for four seconds before the box
  // goes.
  win::Sleep(4000);
  CloseSharedProgress();
}

}  // namespace

std::string DgnListWorkFolder() {
  std::string temp;
  // Both results end in a backslash, which callers rely on when they append a file name.
  if (win::GetEnv("TEMP", temp)) return temp + "\\dgnlist\\";
  return HomeDir + "temp\\dgnlist\\";
}

void AppendDgnReportLine(const std::string& first, const std::string& second) {
  // Opened in binary because the row ends in an explicit CR LF; text mode would write a second CR.
  // A report that cannot be opened drops the row silently.
  std::FILE* file = win::OpenFile(kReportPath, "ab");
  if (!file) return;
  // CR LF, as blockpeek ends its lines.
  std::fprintf(file, "%s,%s,,,,,,,,,,,,,,,,,,,,,,,,,,,,,.\r\n", win::CsvField(first).c_str(),
               win::CsvField(second).c_str());
  std::fclose(file);
}

void CheckTitleBlockOfDoc(int32_t projectId, int32_t documentId) {
  std::string app, fileName;
  GetDocAppName(projectId, documentId, app);
  // No row is written here for a document without a file, because ReportOneDoc does that before it
  // would call.
  if (!GetDocFileName(projectId, documentId, fileName)) return;
  if (win::EqualNoCase(app, "Autocad")) {
    AppendDgnReportLine(fileName, "error - Autocad file");
    return;
  }
  std::string copy;
  if (!CopyOutDoc(projectId, documentId, DgnListWorkFolder(), copy)) {
    AppendDgnReportLine(fileName, "error - can't copy out dgn file");
    return;
  }
  const PathParts parts = SplitPath(copy);
  // The record lies beside the copy under the same base name: plan.dgn is accompanied by plan.xml.
  const std::string record = parts.drive + parts.folder + parts.name + ".xml";
  ExportAttsToXml(projectId, documentId, 1, record);

  // The values go onto blockpeek's command line decoded, each one quoted argument (an inch mark
  // in a title is carried); one holding a control character would change the arguments, so the
  // drawing gets an error line instead.
  std::string parameters, quoted;
  bool passed = true;
  auto add = [&](const std::string& value, const char* what) {
    // Once a value has been turned down, passed stays false and later values are not quoted. What
    // is then in parameters does not matter, as blockpeek is not started.
    passed = passed && QuoteCommandLineValue(value.c_str(), what, quoted);
    parameters += quoted + " ";
  };
  add(copy, "file name");
  add(app, "application");
  // The values reach blockpeek without their names, after the file name and the application. Their
  // meaning lies in the position, so this order must match what blockpeek expects.
  static const char* const kTags[] = {"PLANT_AREA_CODE", "TITLE1", "TITLE2", "TITLE3", "TITLE4",
                                      "DISCIPLINE_CODE", "SCALE", "SEQNO", "REVISION_NO"};
  for (const char* tag : kTags) {
    if (!passed) break;
    std::string value;
    gettok(record, tag, value);
    add(value, tag);
  }
  if (passed) {
    std::wstring program = win::Widen(BlockpeekPath()), wideParameters = win::Widen(parameters);
    if (program.size() > 255) program.resize(255);
    if (wideParameters.size() > 2047) wideParameters.resize(2047);
    int32_t status = 0;
    // The size before and after the run shows whether blockpeek added a row. Nothing else may
    // write to the report in between.
    const int64_t reportBefore = win::FileSize(kReportPath);
    const int32_t code = RunAndWait(program.c_str(), wideParameters.c_str(), &status, kBlockpeekLimit);
    // A drawing blockpeek wrote no line for (damaged, not started, cut off by the time-out) gets
    // a row with the reason, and a log line: it is never silently absent from the report.
    if (win::FileSize(kReportPath) == reportBefore) {
      std::string reason = win::FormatText("error - dgn file not read: exit %d", code);
      // The time-out is tested before the exit code, which tells nothing about the drawing when
      // the run was cut off.
      if (status == kRunTimedOut) reason = "error - dgn file not read: timed out";
      else if (code == kBlockpeekDamaged) reason = "error - damaged dgn file - not read";
      WriteLog("\t%s: %s\n", fileName.c_str(), reason.c_str());
      AppendDgnReportLine(fileName, reason);
    }
  } else {
    AppendDgnReportLine(fileName, "error - value not passed");
  }
  // Reached with or without a blockpeek run, so copies and records do not gather in the work
  // folder.
  win::DeleteFile(copy);
  win::DeleteFile(record);
}

int DgnListFolder(int32_t projectId) {
  WorkFolder work;
  if (!EnterDgnListFolder(work)) return 0;
  ProgressPercent = 1;
  ProgressText = "Scanning Folders - please wait\n";
  OpenSharedProgress(kTitle);
  CreateLogFile("DGN-LIST");
  std::vector<int32_t> folderIds;
  // Works in two passes over the folders: the first counts the drawings for the question, the
  // second reports on them. Cancelling the question returns 2; the other ways out return 0.
  const int n = ListSubProjects(projectId, folderIds);
  SetProgressText("Scanning %d Folders .. please wait !\n", n);
  WriteLog("\n\tFind DGNs from %d projects\n", n);
  std::string top, list;
  // The size is guarded because a negative count converted to size_t would ask for an enormous
  // vector.
  std::vector<std::string> paths(size_t(n > 0 ? n : 0));
  long total = 0, withDgns = 0;
  int listed = 0;
  bool more = false;
  for (int i = 0; i < n; ++i) {
    SetSharedProgress((i + 1) * 95 / n + 5);
    if (Cancelled()) return 0;
    paths[i] = NamePath(folderIds[i]);
    if (i == 0) top = paths[i];
    std::vector<int32_t> docs, flags;
    const int m = ListProjectDgnDocs(folderIds[i], docs, flags, 0);
    if (m > 0) {
      // At most 50 folders and about 4,000 characters are listed; the first folder left out,
      // by either limit, adds "..and more".
      if (!more && listed < 50 && list.size() < 4000) {
        list += win::FormatText("%s (%d dgns)\n", paths[i].c_str(), m);
        ++listed;
      } else if (!more) {
        list += "..and more\n";
        more = true;
      }
      total += m;
      ++withDgns;
    } else {
      // A negated id marks a folder without drawings: 57 becomes -57 and the second pass skips it.
      // The entry is not erased, so folderIds and paths keep matching by index.
      folderIds[i] = -folderIds[i];
    }
  }
  CloseSharedProgress();
  const std::string question = win::FormatText(
      "Scan a total of %ld projects\nof which %ld projects contain dgns, total %ld DGNs\n\n%s", long(n), withDgns,
      total, list.c_str());
  if (MessageBox(nullptr, question.c_str(), kBoxCaption, MB_OKCANCEL) == IDCANCEL) return 2;

  // Emptied after the user has agreed, so cancelling the question leaves the previous report as it
  // was.
  EmptyReport();
  AppendDgnReportLine("CORVANE DGN REPORT on", top);
  AppendDgnReportLine("", win::FormatText("Reporting on %ld SubFolders", withDgns));
  AppendDgnReportLine("", "");
  PrepareWorkFolder();
  SetProgressText("Reporting on %ld Folders \nResults -> C:\\temp\\DGNreport.csv", withDgns);
  OpenSharedProgress(kTitle);
  SetSharedProgress(1);
  WriteLog("\nPaths & files:\n");
  int processed = 0;
  for (int i = 0; i < n; ++i) {
    if (folderIds[i] <= 0) continue;
    aaApi_SelectProject(folderIds[i]);
    WriteLog("\n\t%s:\n", paths[i].c_str());
    AppendDgnReportLine("", "");
    AppendDgnReportLine(paths[i], "");
    std::vector<int32_t> docs, flags;
    // The folder is listed afresh, while the totals on display come from the first pass.
    const int m = ListProjectDgnDocs(folderIds[i], docs, flags, 0);
    for (int j = 0; j < m; ++j)
      if (!ReportOneDoc(folderIds[i], docs[j], j, int(withDgns), processed, int(total))) return 0;
    WriteLog("\n\t----- %d of %ld ---- complete ------- \n", m + 1, withDgns + 1);
  }
  WriteLog("\n\t---------------------------------\nTOTAL %ld DGNs\n", total);
  Finish();
  return 0;
}

// The third array, the attribute records, is accepted but left unnamed because nothing here uses
// it.
int DgnListSelection(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t*, int count) {
  WorkFolder work;
  if (!EnterDgnListFolder(work)) return 0;
  ProgressPercent = 1;
  ProgressText = "Scanning\n";
  OpenSharedProgress(kTitle);
  CreateLogFile("DGN-LIST");
  EmptyReport();
  AppendDgnReportLine("CORVANE DGN REPORT", "Selected Documents");
  const std::string question = win::FormatText("Scan a total of %ld documents?\n", long(count));
  if (MessageBox(nullptr, question.c_str(), kBoxCaption, MB_OKCANCEL) == IDCANCEL) {
    // The progress box was opened before the question, so this way out has to close it.
    CloseSharedProgress();
    return 2;
  }
  AppendDgnReportLine("", win::FormatText("Reporting on %d documents", count));
  AppendDgnReportLine("", "");
  PrepareWorkFolder();
  // The folder count is 0 because a selection is not grouped by folder; ReportOneDoc is given 0
  // for the same reason.
  SetProgressText("Reporting on %d Folders \nResults -> C:\\temp\\DGNreport.csv", 0);
  OpenSharedProgress(kTitle);
  SetSharedProgress(1);
  WriteLog("\nPaths & files:\n");
  int processed = 0;
  // With either array null the loop ends at once, and the report holds its heading rows alone.
  for (int i = 0; i < count && projectIds && documentIds; ++i)
    if (!ReportOneDoc(int32_t(projectIds[i]), int32_t(documentIds[i]), i, 0, processed, count)) return 0;
  Finish();
  return 0;
}
