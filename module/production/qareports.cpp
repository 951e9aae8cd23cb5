#include "production/qareports.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "production/attsheet.h"
#include "production/cadchecks.h"
#include "production/cadchecksheet.h"
#include "production/checktable.h"
#include "production/commands.h"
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

constexpr int kMaxDocs = 19999;
constexpr uint32_t kGridpushLimit = 200;

void Box(const std::string& text) { MessageBox(nullptr, text.c_str(), "Corvane", MB_OK | MB_ICONEXCLAMATION); }

std::string ProjectNamePath(int32_t projectId) {
  wchar_t buffer[512] = {};
  if (!aaApi_GetProjectNamePath(projectId, FALSE, L'/', buffer, 511)) return {};
  std::string path = win::Narrow(buffer);
  if (path.size() > 200) path.resize(200);
  return path;
}

// The plan status and short name of the first document, cleaned for the report name.
void ReportNameParts(int32_t projectId, int32_t documentId, bool logged, std::string& shortName,
                     std::string& planStatus) {
  const int32_t record = GetAttRecordId(projectId, documentId);
  planStatus.clear();
  GetDocAtt(projectId, documentId, record, "PlanStatus", planStatus);
  if (logged) WriteLog("\tPgetSname %d name %s\n", projectId, planStatus.c_str());
  shortName.clear();
  GetProjectShortName(projectId, shortName);
  if (logged) WriteLog("\tPgetpname %d name %s\n", projectId, shortName.c_str());
  SanitizeText(shortName);
  if (logged) WriteLog("\tPgetpnameremove %d name %s\n", projectId, shortName.c_str());
  SanitizeText(planStatus);
  if (logged) WriteLog("\tPgetSnameremove %d name %s\n", projectId, planStatus.c_str());
}

// Waits for the spreadsheet input with the given pauses, each taken only while it is missing.
bool WaitForInput(const std::string& path, const std::vector<unsigned>& pauses, bool logProblem) {
  for (size_t k = 0; k < pauses.size() && !FileExists(path); ++k) {
    win::Sleep(pauses[k]);
    if (logProblem && k == 1 && !FileExists(path)) WriteLog("\n\tproblem opening %s\n", path.c_str());
  }
  return FileExists(path) != 0;
}

// gridpush fills the template at the report path; its exit code is not used (a failed run
// leaves the template, which is filed all the same).
void RunGridpush(const std::string& inputPath) {
  const std::string program = HomeDir + "sys\\gridpush";
  const std::string parameters = "\"" + inputPath + "\"";
  int32_t status = 0;
  RunAndWaitA(program.c_str(), parameters.c_str(), &status, kGridpushLimit);
}

void OfferToOpen(const std::string& reportPath) {
  const char* question = win::UserLanguageIsGerman() ? "Report fertig. In Excel oeffnen?" : "Report complete. Open in Excel?";
  if (MessageBox(nullptr, question, "Corvane", MB_YESNO | MB_TASKMODAL) == IDYES)
    StartProgram(reportPath.c_str(), "", nullptr);
}

std::string MonthName(int month) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 0 && month < 12 ? kMonths[month] : "???";
}

std::string TemplateFor(const char* name) { return HomeDir + "sys\\" + name; }

// The per-document folders ("doc-<project>-<document>") an earlier run left in the work folder.
void RemoveDocumentFolders() {
  for (const win::FindEntry& e : win::FindFiles(TempDir + "doc-*")) {
    if (!e.isFolder) continue;
    EmptyFolder(TempDir + e.name);
    win::RemoveFolder(TempDir + e.name);
  }
}

// The name of the folder's environment when it defines no attributes (an export then writes no
// record); empty otherwise.
std::string EnvironmentWithoutAttributes(int32_t projectId) {
  LONG environment = 0, table = 0, idColumn = 0;
  if (aaApi_GetEnvTableInfoByProject(projectId, &environment, &table, &idColumn) != 1) return {};
  if (aaApi_SelectEnvAttrDefs(environment, table, -1) > 0) return {};
  std::string name = win::FormatText("%d", int(environment));
  const std::wstring query = win::Widen(win::FormatText("SELECT name FROM environments WHERE id = %d", int(environment)));
  if (HAADMSBUFFER buffer = aaApi_SqlSelectDataBuffer(query.c_str(), nullptr)) {
    if (LPCWSTR got = aaApi_SqlSelectDataBufGetValue(buffer, 0, 0)) name = win::Narrow(got);
    aaApi_DmsDataBufferFree(buffer);
  }
  return name;
}

}  // namespace

std::string FileNameSafe(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  // A name of only points would still climb ("..").
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) out.clear();
  return out;
}

std::string CheckReportNameAt(const std::string& shortName, const std::string& planStatus,
                              const char* reportType, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  const std::string name = win::FormatText(
      "%s_CHECK_%s_%s_%2d-%s-%2d_at_%02d-%02d-%02d.xls", reportType, FileNameSafe(shortName).c_str(),
      FileNameSafe(planStatus).c_str(), tm.tm_mday, MonthName(tm.tm_mon).c_str(), tm.tm_year + 1900, tm.tm_hour,
      tm.tm_min, tm.tm_sec);
  return TempDir + name;
}

int MakeCheckReportName(std::string& name, const std::string& projectText, const char* planStatus,
                        const char* kind) {
  name = CheckReportNameAt(projectText, planStatus ? planStatus : "", kind ? kind : "", std::time(nullptr));
  WriteLog("\tCREATING XLS %s\n", name.c_str());
  return 1;
}

void MakeSelfTestReportName() {
  std::string text;
  GetProjectShortName(0, text);
  SanitizeText(text);
  std::string name;
  MakeCheckReportName(name, text, "", "CAD STANDARDS");
}

int32_t FileQaReport(int32_t projectId, const std::string& reportPath) {
  const int32_t folder = FindOrCreateSubProject(projectId, "Corvane Reports", "CAD QA Reporting");
  const int32_t application = FindAppId("Excel");
  WriteLog("\tCREATING REP\n");
  std::string fileName;
  FileNameFromPath(reportPath, fileName);
  WriteLog("\tCREATING REP %s\n", fileName.c_str());
  std::string documentName = fileName;
  if (documentName.size() > 4) documentName.resize(documentName.size() - 4);
  WriteLog("\tCREATING REP2 %s\n", documentName.c_str());
  int32_t documentId = 0, attRecordId = 0;
  // The report is the run's new document until its record is whole: a run that ends before then
  // leaves it to the next command's take-back.
  if (folder > 0)
    CreateNewDoc(folder, application, 0, reportPath, fileName, documentName, "QA report XLS", documentId, attRecordId);
  WriteLog("\tcomment docno att \t%d\t%d\n", documentId, attRecordId);
  if (documentId > 0) {
    CreateAttRecord(attRecordId, folder, documentId);
    WriteLog("\tcomment created docno att \t%d\t%d\n", documentId, attRecordId);
    if (win::UserLanguageIsGerman()) SetDocAtt(folder, documentId, attRecordId, "ZEICHNUNGSNUMMER", documentName);
    KeepNewDoc(folder, documentId);
    aaApi_UpdateDocumentWindows();
  }
  return documentId > 0 ? documentId : 0;
}

int CheckCad(const uint32_t* projectIds, const uint32_t* documentIds, uint32_t* attRecordIds, int count) {
  count = std::min(count, kMaxDocs);
  if (count <= 0) return 0;
  // The confirmation lists the design files.
  std::string list;
  int designFiles = 0;
  for (int i = 0; i < count; ++i) {
    std::string name, app;
    GetDocName(int32_t(projectIds[i]), int32_t(documentIds[i]), name);
    GetDocAppName(int32_t(projectIds[i]), int32_t(documentIds[i]), app);
    WriteLog("%d\tfilename\t%s:\n", i, name.c_str());
    WriteLog("%d\tfile type\t%s:\n", i, app.c_str());
    name = win::Lower(name);
    const std::string lowApp = win::Lower(app);
    if (name.find(".dgn") != std::string::npos || name.find("microstation") != std::string::npos ||
        lowApp.find("microstation") != std::string::npos) {
      ++designFiles;
      if (designFiles < 39) list += "\n" + name;
      else if (designFiles == 39) list += "\n..and more";
    }
  }
  if (count < 2) list += win::FormatText("\n\nTOTAL %d DGN\n\nCheck this?", count);
  else if (count < 5) list += win::FormatText("\n\nTOTAL %d DGNS\n\nCheck these?", count);
  else list += win::FormatText("\n\nTOTAL %d DGNS\n", designFiles);
  if (MessageBox(nullptr, list.c_str(), "Corvane  CAD Check", MB_OKCANCEL) == IDCANCEL) return 0;

  ProgressPercent = 1;
  ProgressText = "Checking CAD Standards\n";
  OpenSharedProgress("Corvane CAD Standards Report");

  const int32_t firstProject = int32_t(projectIds[0]);
  std::string shortName, planStatus;
  ReportNameParts(firstProject, int32_t(documentIds[0]), true, shortName, planStatus);
  std::string reportPath;
  MakeCheckReportName(reportPath, shortName, planStatus.c_str(), "CAD STANDARDS");
  const std::string templatePath = TemplateFor("cadcheck_template.xl_");
  WriteLog("\ttempplate file \t%s\n", templatePath.c_str());
  win::CopyFile(templatePath, reportPath, false);
  CadCheckProjectPath = ProjectNamePath(firstProject);
  WriteLog("\tprojpath \t%s:\n", CadCheckProjectPath.c_str());

  const std::string filesPath = TempDir + "files.txt";
  std::FILE* files = win::OpenFile(filesPath, "w");
  if (!files) {
    WriteLog("\tFAILED TO OPEN FILE LIST (%s)\n", FileErrorText().c_str());
    CloseSharedProgress();
    return 0;
  }
  std::string outPath;
  CadCheckFileNotes.clear();
  RemoveDocumentFolders();
  for (int i = 0; i < count; ++i) {
    const int32_t project = int32_t(projectIds[i]), document = int32_t(documentIds[i]);
    aaApi_SelectDocument(project, document);
    std::string name;
    GetDocName(project, document, name);
    CadCheckFileNote note{name, {}};
    attRecordIds[i] = uint32_t(GetAttRecordId(project, document));
    WriteLog("\tAttrec fnd=%d\n", int32_t(attRecordIds[i]));
    WriteLog("%d\texporting %s filename\t%s %d %d %d:\n", i, name.c_str(), outPath.c_str(), project, document,
             int32_t(attRecordIds[i]));
    outPath.clear();
    // Each document's file (and the reports made of it) in a folder of its own: two documents
    // of different folders may share a file name.
    const std::string folder = TempDir + RecordFolderName(project, document) + "\\";
    win::CreateFolderTree(folder.substr(0, folder.size() - 1));
    if (!CopyOutDoc(project, document, folder, outPath)) {
      // The sheet names the document and says why it could not be checked.
      outPath.clear();
      std::string fileName;
      if (!GetDocFileName(project, document, fileName) || fileName.empty()) {
        note.failure = "not checked: the document has no file";
      } else {
        LPCWSTR detail = aaApi_GetLastErrorDetail();
        const std::string why = detail ? win::Narrow(detail) : "";
        note.failure = "not checked: its file " + fileName + " could not be copied out" + (why.empty() ? "" : " (" + why + ")");
      }
    }
    CadCheckFileNotes.push_back(note);
    WriteLog("\tcopied to\t%s \n", outPath.c_str());
    std::fprintf(files, "%s\n", outPath.c_str());
    SetSharedProgress((i + 1) * 15 / count + 5);
  }
  std::fclose(files);

  CadCheckProjectId = firstProject;
  const std::string inputPath = TempDir + "xlsinput.txt";
  if (!WriteCadCheckSheet(inputPath, reportPath, 1, count, firstProject, CadCheckProjectPath)) {
    WriteLog("\n\tchecks failedd\n\n");
    CloseSharedProgress();
    return 0;
  }
  WriteLog("\n\tchecks finished\n\n");
  SetSharedProgress(95);
  win::Sleep(100);
  if (!WaitForInput(inputPath, {400, 1400}, true)) {
    Box(win::FormatText("Failed to open output file %s\nCannot continue", inputPath.c_str()));
    CloseSharedProgress();
    return 0;
  }
  RunGridpush(inputPath);

  ProgressText = "Writing Comments folder\n";
  SetSharedProgress(97);
  const int32_t report = FileQaReport(firstProject, reportPath);
  SetSharedProgress(100);
  win::Sleep(400);
  CloseSharedProgress();
  if (report == 0) Box("Warning, failed to create report in Projectwise Reports folder");
  OfferToOpen(reportPath);
  return 1;
}

int CheckAttsXls(const uint32_t* projectIds, const uint32_t* documentIds, uint32_t* attRecordIds, int count) {
  count = std::min(count, kMaxDocs);
  if (count <= 0) return 0;
  ProgressPercent = 1;
  ProgressText = "Checking Attributes\n";
  OpenSharedProgress("Corvane Attribute Report");
  WriteLog("\tldocarray0 = %d:\n", int32_t(documentIds[0]));

  const int32_t firstProject = int32_t(projectIds[0]);
  std::string shortName, planStatus;
  ReportNameParts(firstProject, int32_t(documentIds[0]), false, shortName, planStatus);
  std::string reportPath;
  MakeCheckReportName(reportPath, shortName, planStatus.c_str(), "ATTRIBUTES");
  const std::string templatePath = TemplateFor("attr_template.xl_");
  WriteLog("\ttempplate file \t%s\n", templatePath.c_str());
  win::CopyFile(templatePath, reportPath, false);
  const std::string folderPath = ProjectNamePath(firstProject);
  WriteLog("\tprojpath \t%s:\n", folderPath.c_str());

  const std::string filesPath = TempDir + "files.txt";
  std::FILE* files = win::OpenFile(filesPath, "w");
  if (!files) {
    const std::string why = FileErrorText();
    CloseSharedProgress();
    WriteLog("\tFAILED TO OPEN FILE LIST (%s)\n", why.c_str());
    return 0;
  }
  RemoveDocumentFolders();
  const bool watermarks = AttOrderFileNames("RULEMELD_WATERMARK_STATUS");
  for (int i = 0; i < count; ++i) {
    const int32_t project = int32_t(projectIds[i]), document = int32_t(documentIds[i]);
    aaApi_SelectDocument(project, document);
    const wchar_t* wide = aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0);
    std::string fileName = wide ? win::Narrow(wide) : "";
    if (fileName.size() > 200) fileName.resize(200);
    // Each document's record (and its copied-out file) in a folder of its own: a drawing and its
    // PDF share their base name.
    const std::string folder = TempDir + RecordFolderName(project, document) + "\\";
    win::CreateFolderTree(folder.substr(0, folder.size() - 1));
    const std::string recordPath = folder + SplitPath(fileName).name + ".XML";
    std::fprintf(files, "%s\n", recordPath.c_str());
    int32_t record = GetAttRecordId(project, document);
    WriteLog("\tAttrec fnd=%d\n", record);
    if (record == 0) {
      CreateAttRecord(record, project, document);
      WriteLog("\tAttrec made=%d\n", record);
    }
    attRecordIds[i] = uint32_t(record);
    WriteLog("%d\texporting filename\t%s %d %d %d:\n", i, recordPath.c_str(), project, document, record);
    if (!ExportAttsToXml(project, document, record, recordPath)) {
      const std::string environment = EnvironmentWithoutAttributes(project);
      if (!environment.empty()) {
        std::fclose(files);
        CloseSharedProgress();
        WriteLog("\tenvironment %s defines no attributes\n", environment.c_str());
        Box("The environment " + environment + " defines no attributes: nothing was checked.\n"
            "Define its attributes, or check documents of a folder whose environment has them.");
        return 0;
      }
    }
    // The watermark column reads the document's own file.
    if (watermarks) {
      std::string copied;
      if (!CopyOutDoc(project, document, folder, copied)) WriteLog("\tno file copied out for doc %d\n", document);
    }
    SetSharedProgress((i + 1) * 35 / count + 5);
  }
  std::fclose(files);

  const std::string inputPath = TempDir + "xlsinput.txt";
  if (!WriteAttsXlsInput(inputPath, reportPath, 1, count, firstProject, folderPath)) {
    CloseSharedProgress();
    return 0;
  }
  SetSharedProgress(92);
  win::Sleep(100);
  if (!WaitForInput(inputPath, {400, 1400, 2400, 3400}, false)) {
    Box(win::FormatText("Failed to open output file %s\nCannot continue", inputPath.c_str()));
    CloseSharedProgress();
    return 0;
  }
  ProgressText = "Writing Report\n";
  UpdateSharedProgress();
  RunGridpush(inputPath);
  ProgressText = "Writing Comments folder\n";
  SetSharedProgress(97);
  FileQaReport(firstProject, reportPath);
  SetSharedProgress(100);
  win::Sleep(400);
  CloseSharedProgress();
  OfferToOpen(reportPath);
  return 1;
}

namespace {

// The folder's design-file documents, each with the folder's id.
int FolderSelection(uint32_t projectId, std::vector<uint32_t>& projects, std::vector<uint32_t>& documents,
                    std::vector<uint32_t>& flags) {
  std::vector<int32_t> ids, marks;
  const int n = ListProjectDgnDocs(int32_t(projectId), ids, marks, 0);
  projects.assign(size_t(std::max(n, 0)), projectId);
  documents.assign(ids.begin(), ids.begin() + std::max(n, 0));
  flags.assign(marks.begin(), marks.begin() + std::max(n, 0));
  return n;
}

// The CAD entries' own start: PrepareChecks and the template; false ends the command.
bool CadReady() {
  if (PrepareChecks() == 0) return false;
  const std::string templatePath = TemplateFor("cadcheck_template.xl_");
  if (!FileExists(templatePath)) {
    const std::string why = FileErrorText();
    Box(win::FormatText("Failed to open template file %s\nCannot continue", templatePath.c_str()));
    WriteLog("\tExit - Failed to open template %s (%s)\n", templatePath.c_str(), why.c_str());
    return false;
  }
  WriteLog("\tXLS template %s\n", templatePath.c_str());
  return true;
}

void StartCad() {
  CreateLogFile("CHECK-CAD");
  std::string deldir = TempDir;
  if (!deldir.empty() && (deldir.back() == '\\' || deldir.back() == '/')) deldir.pop_back();
  EmptyFolder(deldir);
  WriteLog("\tTempdir %s, Deldir %s\n", TempDir.c_str(), deldir.c_str());
}

// A folder without design files: nothing to check, and the user is told so.
int NoDesignFiles(uint32_t projectId) {
  const std::string path = ProjectNamePath(int32_t(projectId));
  WriteLog("\tno design files\n");
  Box("No design files in " + path + ".\nNothing was checked: run the command on a folder that holds design files.");
  return 0;
}


}  // namespace

int CheckCadForFolder(uint32_t projectId) {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::CheckCad)) return 0;
  StartCad();
  WriteLog("\tproj %d\n", int32_t(projectId));
  std::vector<uint32_t> projects, documents, flags;
  const int n = FolderSelection(projectId, projects, documents, flags);
  if (!CadReady()) return 0;
  if (n <= 0) return NoDesignFiles(projectId);
  WriteLog("\tldocarray0 = %d:\n", int32_t(documents[0]));
  CheckCad(projects.data(), documents.data(), flags.data(), n);
  return 1;
}

int CheckCadForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::CheckCad)) return 0;
  StartCad();
  WriteLog("\tselected %d items\n", count);
  if (!CadReady() || count <= 0 || !projectIds || !documentIds) return 0;
  WriteLog("\tldocarray0 = %d:\n", int32_t(documentIds[0]));
  std::vector<uint32_t> records(size_t(count), 0);
  if (attRecordIds) records.assign(attRecordIds, attRecordIds + count);
  CheckCad(projectIds, documentIds, records.data(), count);
  return 0;
}

int CheckAttsXlsForFolder(uint32_t projectId) {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::CheckAttsReport)) return 0;
  CreateLogFile("CHECK-ATTS");
  WriteLog("\tproj %d\n", int32_t(projectId));
  std::vector<uint32_t> projects, documents, flags;
  const int n = FolderSelection(projectId, projects, documents, flags);
  if (n <= 0) return NoDesignFiles(projectId);
  WriteLog("\tldocarray0 = %d:\n", int32_t(documents[0]));
  CheckAttsXls(projects.data(), documents.data(), flags.data(), n);
  return 1;
}

int CheckAttsXlsForDocs(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::CheckAttsReport)) return 0;
  CreateLogFile("CHECK-ATTS");
  WriteLog("\t%d selected items\n", count);
  if (count <= 0 || !projectIds || !documentIds) return 0;
  std::vector<uint32_t> records(size_t(count), 0);
  if (attRecordIds) records.assign(attRecordIds, attRecordIds + count);
  CheckAttsXls(projectIds, documentIds, records.data(), count);
  return 0;
}
