// The CAD-standards compliance run (see compliance.h).
#include "production/compliance.h"

#include <cinttypes>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "production/dgnlist.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/workfolder.h"
#include "winapi/winapi.h"

// Base name of a template without its extension. OnBnClickedOk sets it and WriteRepJob adds
// ".repjob"; left empty, the run takes default.repjob.
std::string ReportJobName;
// Nonzero changes two things: WriteRepJob also copies the watermark-cell lines of the template,
// and RunCheckerOnDoc checks the document out for the run and adds -iCERTIFY to the command line.
int CertifyMode = 0;
std::string CheckerBatchLogPath;
std::string ComplianceMessage;

namespace {

// The lambda runs during static initialisation, so the dialog's template is registered before a
// command can open rDisziplin. The constant itself carries no information.
const bool kTemplatesRegistered = [] {
  RegisterDialogTemplate({IDD_DISZIPLIN,
                          L"Rulemeld \u00fcberpr\u00fcfung",
                          {
                              {1011, ControlKind::Static, L"Disziplin ausw\u00e4hlen", "", 0},
                              {IDC_DISZIPLIN_COMBO, ControlKind::Combo, L"", "Disziplin", 0},
                              {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                              {IDCANCEL, ControlKind::Button, L"Cancel", "", 0},
                          }});
  return true;
}();

// Used for the log line alone. The row itself is written by AppendDgnReportLine, which has its own
// constant for the path, so a change here has to be made there too.
const char kReportFile[] = "c:\\temp\\DGNreport.csv";
constexpr uint32_t kCheckerLimit = 9999;

// Status lines left out of the summary once it is full.
int MessagesLeftOut = 0;

}  // namespace

void AddToSummary(const std::string& status) {
  // Room is kept for the closing "... and N more" line.
  constexpr size_t kRoom = ComplianceMessageSize - 64;
  // Once one line has been left out, later ones are counted even if they would fit, so the summary
  // keeps an unbroken run from the start. The limit is 8192 - 64 = 8128: with 8100 characters
  // held, a 40-character line is counted, and so is a 10-character line after it.
  if (MessagesLeftOut == 0 && ComplianceMessage.size() + status.size() < kRoom) {
    ComplianceMessage += status;
    return;
  }
  ++MessagesLeftOut;
}

std::string SummaryText() {
  // The closing line goes onto a copy, so calling this repeatedly does not pile up closing lines
  // in ComplianceMessage.
  std::string text = ComplianceMessage;
  if (MessagesLeftOut) text += "... and " + std::to_string(MessagesLeftOut) + " more (see the log)\n";
  return text;
}

void ClearSummary() {
  // Text and count are reset together: a count left over from an earlier run would make
  // AddToSummary turn away the new run's lines from the first one on.
  ComplianceMessage.clear();
  MessagesLeftOut = 0;
}

namespace {


// Set when a document was passed over because no design program is registered, with the key
// looked for first.
bool ProgramMissing = false;
std::string ProgramKey;

// Set by RunCheckerOnDoc when it ran the checker; the report reader takes it (a missing report
// is then news for the summary, not a second word on a document already reported).
bool CheckerRan = false;

// A document the checker did not check: its report line and its line in the summary.
void NotChecked(const std::string& fileName, const std::string& reportText, const std::string& why) {
  AppendReportLine(fileName, reportText);
  AddToSummary(fileName + " \tnot checked: " + why + "\n");
}

// The client's reason for the last failed call, in brackets; empty when it gives none.
std::string LastErrorDetail() {
  LPCWSTR detail = aaApi_GetLastErrorDetail();
  const std::string text = detail ? win::Narrow(detail) : "";
  // The leading blank lets callers append the result straight to a sentence, whether or not there
  // is a reason.
  return text.empty() ? text : " (" + text + ")";
}

bool HasControlCharacter(const std::string& text) {
  // Read as unsigned char so that bytes from 0x80 up, such as umlauts, do not turn negative and
  // count as below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string ComplianceDateText() {
  // Month names are fixed here, so the recorded date does not change with the locale. The day is
  // padded with a blank: 5 March 2024 at 09:07:02 gives " 5 Mar 2024 09:07:02".
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  char text[64];
  std::snprintf(text, sizeof text, "%2d %s %2d %s", t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, clock);
  return text;
}

// Text that does not begin with a number gives 0, which ReadCheckerReport uses to tell heading
// lines from data rows.
int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Writes a document's results to its attributes. Each one not written goes into the summary with
// the reason, so that a result shown in the closing box is never taken for one recorded.
void RecordResults(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name,
                   const std::vector<std::pair<const char*, std::string>>& results) {
  std::string missing, protectedNames, refused, detail;
  // Builds a comma-separated list, so that several attributes failing for one reason share a
  // single summary line.
  auto add = [](std::string& list, const char* att) { list += (list.empty() ? "" : ", ") + std::string(att); };
  for (const auto& [att, value] : results) {
    if (SetDocAtt(projectId, documentId, attRecordId, att, value)) continue;
    const std::string why = LastErrorDetail();   // before the look-up below makes calls of its own
    // The causes are told apart by elimination: first the no-touch list, then a column absent from
    // the environment. What remains is put down to the datasource, the one case where the client's
    // own reason is shown.
    if (IsInStringList(att, NoTouchAtts)) {
      add(protectedNames, att);
    } else if (!EnvHasColumn(projectId, att)) {
      add(missing, att);
    } else {
      // The refused attributes share one line, so the first reason given stands for them.
      if (detail.empty()) detail = why;
      add(refused, att);
    }
  }
  // The first member of each pair is a reference to a list filled above, so this table has to be
  // built after the loop, when detail is known too.
  const std::pair<const std::string&, std::string> failures[] = {
      {missing, "the folder's environment has no such attribute"},
      {protectedNames, "they are on the no-touch list"},
      {refused, "the datasource refused the write" + detail},
  };
  for (const auto& [list, why] : failures) {
    if (list.empty()) continue;
    const std::string line = name + " \tresults not recorded in " + list + ": " + why + "\n";
    WriteLog("\t%s", line.c_str());
    AddToSummary(line);
  }
}

}  // namespace

// ---- the discipline dialog -------------------------------------------------------------------

rDisziplin::rDisziplin(CWnd* parent) : CDialog(IDD_DISZIPLIN, parent) {}
rDisziplin::~rDisziplin() = default;

void rDisziplin::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Ties m_Combo to the control. OnShowWindow and OnBnClickedOk reach the list through it.
  DDX_Control(dx, IDC_DISZIPLIN_COMBO, m_Combo);
}

void rDisziplin::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  // The list is rebuilt whenever the dialog is shown; without the reset a second showing would add
  // the names again.
  m_Combo.ResetContent();
  for (const win::FindEntry& e : win::FindFiles(HomeDir + "sys\\*.repjob")) {
    // ".repjob" has 7 characters: "piping.repjob" is listed as "piping". The length test keeps
    // size() - 7 from wrapping round on a shorter name.
    if (e.isFolder || e.name.size() < 7) continue;
    m_Combo.AddString(CString(e.name.substr(0, e.name.size() - 7).c_str()));
  }
  // Preselects the first template, so OK without a choice takes that one. With an empty list
  // nothing is selected and GetCurSel returns a negative index.
  m_Combo.SetCurSel(0);
  UpdateData(FALSE);
}

void rDisziplin::OnBnClickedOk() {
  UpdateData(TRUE);
  CString text;
  int sel = m_Combo.GetCurSel();
  // Without a selection the text stays empty, ReportJobName becomes empty and WriteRepJob falls
  // back to the default template.
  if (sel >= 0) m_Combo.GetLBText(sel, text);
  ReportJobName = text.Narrow().substr(0, 255);
  EndDialog(IDOK);
}

int ShowDisziplinDialog() {
  // OnBnClickedOk is the dialog's one place that writes ReportJobName, so after IDCANCEL it still
  // holds its earlier value.
  rDisziplin dialog;
  return static_cast<int>(dialog.DoModal());
}

// ---- helpers ---------------------------------------------------------------------------------

std::string ReportField(std::string text) {
  // Keeps the number of columns and rows fixed whatever the text holds: "a,b<TAB>c" followed by a
  // line end becomes "a;b c".
  std::string out;
  for (char c : text) {
    if (c == ',') out += ';';
    else if (c == '\t') out += ' ';
    else if (c == '\r' || c == '\n') continue;
    else out += c;
  }
  return out;
}

void AppendReportLine(const std::string& firstField, const std::string& secondField) {
  // A line end in either field would split the report line.
  std::string first;
  for (char c : firstField)
    if (c != '\r' && c != '\n') first += c;
  const std::string second = ReportField(secondField);
  // Logged before the row is written, because AppendDgnReportLine returns silently when the report
  // cannot be opened; the log then still has the row.
  WriteLog("REPORTFILE= %s \n", kReportFile);
  WriteLog("REPORTLINE= %s,%s,,,,,,,,,,,,,,,,,,,,,,,,,,,,,.\n", first.c_str(), second.c_str());
  AppendDgnReportLine(first, second);
}

int ReadFirstConfigLine(const std::string& path, std::string& line) {
  // Cleared first, so a caller that ignores the result, as RunCheckerOnDoc does, gets an empty
  // string when the file is missing or holds nothing but comments.
  line.clear();
  std::FILE* f = win::OpenFile(path, "r");
  if (!f) {
    WriteLog("\n\tfailed to find config in %s (%s)\n", path.c_str(), FileErrorText().c_str());
    return 0;
  }
  char buf[512];
  bool found = false;
  while (std::fgets(buf, 511, f)) {
    // Lines starting with '#' are comments. A blank line is not skipped: it counts as the first
    // line and gives an empty result with return value 1.
    if (buf[0] == '#') continue;
    line = buf;
    found = true;
    break;
  }
  std::fclose(f);
  if (!found) return 0;
  // Takes off at most two trailing control characters, enough for CR LF.
  for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 0x20; ++i) line.pop_back();
  return 1;
}

int FindFirstMatchingFile(std::string& pattern) {
  // The argument is both input and output: a path with wildcards goes in, and the full path of the
  // first match comes out, or an empty string with return value 0. The folder part is split off
  // beforehand because a found entry's name is joined to it again.
  const PathParts parts = SplitPath(pattern);
  for (const win::FindEntry& e : win::FindFiles(pattern)) {
    if (e.isFolder) continue;
    pattern = (parts.drive + parts.folder + e.name).substr(0, 255);
    WriteLog("\n\tfoninfookfor=%s", pattern.c_str());
    return 1;
  }
  pattern.clear();
  return 0;
}

void SetCheckerBatchLogPath() {
  std::string appData;
  CheckerBatchLogPath.clear();
  // The log is looked for below the user's application data folder. Without APPDATA that folder is
  // derived from TempDir, which therefore must be set before this call.
  if (win::GetEnv("APPDATA", appData)) {
    CheckerBatchLogPath = appData + "\\velmora software\\rulemeld client\\log files\\batch report.log";
  } else {
    std::string path = TempDir;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    for (int i = 0; i < 3; ++i) {
      size_t at = path.rfind('\\');
      if (at == std::string::npos) {
        WriteLog("\tbatchlog= ERROR NOT FOUND \n");
        // With too few levels to climb the path stays empty, and RunCheckerOnDoc then leaves out
        // deleting the old log.
        return;
      }
      path.resize(at);
    }
    CheckerBatchLogPath = path + "\\application data\\velmora software\\rulemeld client\\log files\\batch report.log";
  }
  WriteLog("\tHomeDir= %s \n", HomeDir.c_str());
  WriteLog("\tTempDir= %s \n", TempDir.c_str());
  WriteLog("\tbatchlog= %s \n", CheckerBatchLogPath.c_str());
}

int ReadCheckerBatchLog(std::string& message, bool& passwordError) {
  message.clear();
  passwordError = false;
  std::FILE* f = win::OpenFile(CheckerBatchLogPath, "r");
  if (!f) {
    WriteLog("\tLOST logpath %s\n", CheckerBatchLogPath.c_str());
    // The log may not be there yet when this is called, so it gets one more try after two seconds
    // before 0 is returned.
    win::Sleep(2000);
    f = win::OpenFile(CheckerBatchLogPath, "r");
    if (!f) return 0;
  }
  std::vector<char> buf(4096);
  while (std::fgets(buf.data(), 4095, f)) {
    std::string line = buf.data();
    for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 0x20; ++i) line.pop_back();
    size_t at = line.find("ERROR:");
    if (at == std::string::npos) continue;
    // Whatever precedes "ERROR:" on the line is dropped from the message, while the password test
    // below looks at the whole line. The loop ends here, so the first error in the log is the one
    // reported.
    message = line.substr(at) + "\n";
    passwordError = line.find("Password and") != std::string::npos;
    break;
  }
  std::fclose(f);
  if (message.empty()) return 0;
  WriteLog("\n\t%s\n", message.c_str());
  // The message ends in a newline for the log; AppendReportLine removes it, so the report still
  // gets a single row.
  AppendReportLine(message, "");
  return 1;
}

// ---- the job file ----------------------------------------------------------------------------

int WriteRepJob(const std::string& jobPath, const std::string& designFile, const std::string& outputFolder) {
  // Builds the job file in three parts: a fixed header, selected lines of the discipline's
  // template, and fixed settings ending with the design file. Returns 0 when either the job file
  // or the template cannot be opened.
  std::FILE* job = win::OpenFile(jobPath, "w");
  if (!job) return 0;
  std::fputs("#\n#created by Corvane\n#\nJobName  = Corvane\nReportName  = Corvane\nUserName  = API Report\n", job);
  const std::string templatePath = SysDir + (ReportJobName.empty() ? "default" : ReportJobName) + ".repjob";
  std::FILE* tmpl = win::OpenFile(templatePath, "r");
  if (!tmpl) {
    WriteLog("\n\tfailed to find %s (%s)\n", templatePath.c_str(), FileErrorText().c_str());
    std::fclose(job);
    return 0;
  }
  // Keys are searched for anywhere in a template line and with case respected, which is why the
  // watermark keys stand here in several spellings. Template lines holding none of these keys are
  // not carried over.
  static const char* kAlways[] = {"FeatureTables", "FeatureDatasource", "ReportDatasource"};
  static const char* kCertify[] = {"TargetCell", "Targetcell", "WaterMarkCell", "WatermarkCell", "Watermarkcell",
                                   "WaterMarkCellLibrary", "WatermarkCellLibrary", "Watermarkcelllibrary"};
  char buf[256];
  while (std::fgets(buf, 255, tmpl)) {
    std::string line = buf;
    // fgets takes at most 254 characters here. Of a 300-character line the first 254 are kept and
    // the rest is read away, since its tail could otherwise match a key and be copied as a
    // setting. A last line without a newline is complete too, hence the feof test.
    const bool whole = !line.empty() && line.back() == '\n';
    // The rest of a longer line starts no line of its own.
    if (!whole && !std::feof(tmpl)) {
      int c;
      while ((c = std::fgetc(tmpl)) != EOF && c != '\n') {
      }
    }
    for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 0x20; ++i) line.pop_back();
    bool always = false, certify = false;
    for (const char* k : kAlways) always = always || line.find(k) != std::string::npos;
    for (const char* k : kCertify) certify = certify || line.find(k) != std::string::npos;
    if (always) std::fprintf(job, "%s\n", line.c_str());
    if (CertifyMode && certify) std::fprintf(job, "%s\n", line.c_str());
  }
  std::fclose(tmpl);
  const bool german = win::UserLanguageIsGerman();
  std::fprintf(job, "TextOutputDir  = %s\nCSVOutputDir  = %s\n", outputFolder.c_str(), outputFolder.c_str());
  // Has to agree with ReadCheckerReport, which asks the same language question and looks for
  // Report_all*.csv on a German system and Report_inf*.csv otherwise.
  std::fprintf(job, "ReportAllErrors  = %d\n", german ? 1 : 0);
  std::fputs("ReportErrorSummary = 1\nReportFeatureSummary = 0\nReportWatermarks = 0\n", job);
  std::fputs("SQLInfoTable  = SELECT * FROM <TABLE>;\nSQLDesignFiles  = SELECT * FROM <TABLE>;\n"
             "SQLAllErrors  = SELECT * FROM <TABLE>;\nSQLErrorSummary  = SELECT * FROM <TABLE>;\n"
             "SQLFeatureSummary = SELECT * FROM <TABLE>;\nSQLWatermarks  = SELECT * FROM <TABLE>;\n"
             "SQLSearchReplace = SELECT * FROM <TABLE>;\nSQLMatchList  = SELECT * FROM <TABLE>;\n"
             "SQLMatchSummary  = SELECT * FROM <TABLE>;\n",
             job);
  std::fputs("ScanType  = Cells, Linear, Shapes, Text & Dimensions\nAllowRanges  = 1\nClipByShape  = 0\n"
             "ClipByFence  = 0\nShapeFeature  =\nUseRefAttachScale = 0\nUseRefClipping  = 1\n"
             "ApplyGlobalScale = 1\nDefaultGlobalScale = 1.000000\nUpdateWatermarks = 1\nCertifyRefFiles  = 0\n"
             "CertifyGfxSettings = 0\nDefaultLevelMode = 1\n",
             job);
  // The path is written as it stands, so a line end in it would start a further setting.
  // RunCheckerOnDoc turns away paths with control characters before it gets here.
  std::fprintf(job, "DGN   = %s ? <ALL>\n", designFile.c_str());
  std::fclose(job);
  return 1;
}

// ---- one checker run -------------------------------------------------------------------------

void RunCheckerOnDoc(int32_t projectId, int32_t documentId) {
  // Cleared before the first early return, so a document turned away below is not reported a
  // second time by ReadCheckerReport.
  CheckerRan = false;
  // Reports are found by pattern, not by document name. One left from the previous document would
  // be read as the result of this one.
  EmptyFolder(TempDir);
  std::string appName, fileName;
  GetDocAppName(projectId, documentId, appName);
  WriteLog("\tSTART REPORTONDOC type %s", appName.c_str());
  if (!GetDocFileName(projectId, documentId, fileName)) {
    WriteLog("\tEERRR REPORTONDOC");
    return;
  }
  if (win::EqualNoCase(appName, "Autocad")) {
    NotChecked(fileName, "error - Autocad file", "an AutoCAD file");
    return;
  }
  WriteLog("\tREPORTONDOC fname %s", fileName.c_str());
  // Removes the log of an earlier run, so that errors found there afterwards belong to this
  // document.
  if (!CheckerBatchLogPath.empty()) win::DeleteFile(CheckerBatchLogPath);

  // In certify mode the document stays checked out only for this run: every way out checks it in.
  bool checkedOut = false;
  auto checkIn = [&] {
    if (!checkedOut) return;
    // Cleared before the attempt, so a second call does nothing, even after a failed check-in.
    checkedOut = false;
    if (!CheckInDoc(projectId, documentId)) {
      WriteLog("\terror - check-in failed for %s\n", fileName.c_str());
      AppendReportLine(fileName, "error - check-in failed");
      AddToSummary(fileName + " \tcheck-in failed\n");
    }
  };
  if (CertifyMode) {
    std::string outPath;
    if (!CheckOutDoc(projectId, documentId, TempDir.c_str(), outPath)) {
      const std::string why = LastErrorDetail();
      WriteLog("\terror - can't check out dgn file\n");
      NotChecked(fileName, "error - can't check out dgn file", "it could not be checked out" + why);
      return;
    }
    checkedOut = true;
  }
  std::string localPath;
  if (!CopyOutDoc(projectId, documentId, TempDir, localPath)) {
    // Read before checkIn() below, whose own client call could replace the reason.
    const std::string why = LastErrorDetail();
    WriteLog("\terror - can't copy out dgn file");
    NotChecked(fileName, "error - can't copy out dgn file - missing file?", "its file could not be copied out" + why);
    checkIn();
    return;
  }
  if (HasControlCharacter(localPath)) {
    WriteLog("\terror - design file path holds a control character\n");
    NotChecked(fileName, "error - design file path holds a control character",
               "the design file path holds a control character");
    checkIn();
    return;
  }

  WriteLog("\tTRYv8i\n");
  std::string regLine;
  // The result is not tested: without the file regLine stays empty and the built-in version
  // 08.11.07 is used for the key.
  ReadFirstConfigLine(SysDir + "MicroStationReg.cfg", regLine);
  // Up to two leading blanks are dropped, so "  08.11.09" gives the key ending in 08.11.09.
  size_t lead = 0;
  while (lead < 2 && lead < regLine.size() && regLine[lead] == ' ') ++lead;
  regLine.erase(0, lead);
  const std::string key = "SOFTWARE\\Bentley\\MicroStation\\" + (regLine.empty() ? std::string("08.11.07") : regLine);
  WriteLog("\tregstring %s, rego %s\n", key.c_str(), regLine.c_str());
  std::string path;
  // Three keys are tried in turn: the configured version, then 08.09, then 08.05. The first with a
  // Pathname decides which program runs.
  if (win::RegReadString(key, "Pathname", path)) {
    WriteLog("\tustnV8i=%s\n", path.c_str());
  } else if (win::RegReadString("SOFTWARE\\Bentley\\MicroStation\\08.09", "Pathname", path)) {
    WriteLog("\tustnXM=%s\n", path.c_str());
  } else {
    WriteLog("\tUstn XM=notfound\n");
    if (!win::RegReadString("SOFTWARE\\Bentley\\MicroStation\\08.05", "Pathname", path)) {
      // Stays set for the rest of the run; ConformComplianceRun then explains the missing
      // registration in its closing box instead of showing the plain summary.
      ProgramMissing = true;
      ProgramKey = key;
      AddToSummary(fileName + " \tnot checked: the design program is not registered\n");
      checkIn();
      return;
    }
    WriteLog("\tustnv8-2004=%s\n", path.c_str());
  }
  UstnPath = path;

  std::string extra;
  // An optional line of extra switches, placed in the middle of the command line. Without the file
  // it is empty and adds nothing.
  ReadFirstConfigLine(SysDir + "default.cfg", extra);
  const std::string jobPath = TempDir + "batch.repjob";
  WriteRepJob(jobPath, localPath, TempDir);
  // The quotes enclose -iJ together with the job path, so blanks in TempDir do not split the
  // argument.
  const std::string parameters = "-wsPW_DISABLE_INTEGRATION=1 -wsMS_OTWREG_NOCHECK=1 " + extra +
                                 (CertifyMode ? " -waRULEMELD -iCERTIFY \"-iJ" : " -waRULEMELD \"-iJ") + jobPath + "\"\n";
  WriteLog("\n\"%s\" %sn", UstnPath.c_str(), parameters.c_str());
  int32_t status = 0;
  RunAndWaitA(UstnPath.c_str(), parameters.c_str(), &status, kCheckerLimit);
  // Set whatever the exit status was. Whether the run worked is judged by ReadCheckerReport from
  // the report file it finds in TempDir.
  CheckerRan = true;
  checkIn();
}

// ---- the checker's report --------------------------------------------------------------------

void ReadCheckerReport(int32_t projectId, int32_t documentId, int32_t attRecordId) {
  // Taken and cleared at once, so one run of the checker accounts for one missing report at most.
  const bool checkerRan = CheckerRan;
  CheckerRan = false;
  std::string name;
  GetDocName(projectId, documentId, name);
  WriteLog("\n\tldoc=%s", name.c_str());
  const bool german = win::UserLanguageIsGerman();
  std::string pattern = TempDir + (german ? "Report_all*.csv" : "Report_inf*.csv");
  WriteLog("\n\tlookfor=%s", pattern.c_str());
  if (!FindFirstMatchingFile(pattern)) {
    WriteLog("\n\nNOREPORT\n");
    if (checkerRan) AddToSummary(name + " \tnot checked: the checker left no report\n");
    AppendReportLine("", "");
    return;
  }
  std::FILE* f = win::OpenFile(pattern, "r");
  if (!f) {
    const std::string why = FileErrorText();
    WriteLog("\n\tfailed to topen (%s)", why.c_str());
    AddToSummary(name + " \tnot checked: the checker's report could not be read (" + why + ")\n");
    return;
  }
  WriteLog("\n\tStatus in=%s\n", pattern.c_str());
  int passed = 0, errors = 0, lines = 0;
  std::string line, field;
  for (;;) {
    ReadLineBytes(f, line);
    // An empty result from ReadLineBytes ends the reading, be it the end of the file or a blank
    // line.
    if (line.empty()) break;
    if (line.size() > 510) line.resize(510);
    ++lines;
    WriteLog("\n\tline=%s\n", line.c_str());
    GetCsvField(line, 1, field);
    WriteLog("\n\tcsv item 1=%s", field.c_str());
    // A nonzero number in field 1 marks a data row, with passed in field 6 and errors in field 7.
    // Later data rows overwrite earlier ones, so the last one read counts.
    if (Number(field) != 0) {
      GetCsvField(line, 6, field);
      WriteLog("\n\tcsv item 6=%s", field.c_str());
      passed = Number(field);
      GetCsvField(line, 7, field);
      errors = Number(field);
      WriteLog("\n\tcsv item 7=%s, nFehler %d", field.c_str(), lines);
    } else if (passed != 0) {
      break;
    }
  }
  std::fclose(f);
  // Whole percent, rounded down: 200 passed and 30 errors give 170 * 100 / 200 = 85. Zero passed
  // gives 0 without dividing, more errors than passed would go negative and is raised to 0, and
  // the 64-bit product cannot overflow.
  int compliance = passed ? static_cast<int>((static_cast<int64_t>(passed) - errors) * 100 / passed) : 0;
  if (compliance < 0) compliance = 0;
  char status[600];
  if (german) std::snprintf(status, sizeof status, "%s \t%d Fehler\n", name.c_str(), lines);
  else std::snprintf(status, sizeof status, "%s \t%d passed, %d errors, compliance %d%%\n", name.c_str(), passed, errors, compliance);
  AddToSummary(status);
  WriteLog("\tstat=%s\n", status);
  std::vector<std::pair<const char*, std::string>> results;
  // On a German system the counts are not recorded; the date below is the one attribute written.
  if (!german)
    results = {{"PercentCompliant", std::to_string(compliance)},
               {"Num_Passed", std::to_string(passed)},
               {"Num_Errors", std::to_string(errors)}};
  const std::string date = ComplianceDateText();
  results.emplace_back("ComplianceDate", date);
  RecordResults(projectId, documentId, attRecordId, name, results);
  WriteLog("\tdate=%s\n", date.c_str());
  std::string first = name;
  // Replaces the first two commas of the name and leaves later ones: "A,B,C,D" becomes "A:B:C,D".
  for (int i = 0, n = 0; i < static_cast<int>(first.size()) && n < 2; ++i)
    if (first[i] == ',') {
      first[i] = ':';
      ++n;
    }
  // The status text holds a tab, commas and a line end made for the message box; AppendReportLine
  // turns them into a single field.
  AppendReportLine(first, status);
  AppendReportLine("", "");
}

// ---- the commands ----------------------------------------------------------------------------

namespace {

// The checks of a selection in the work folder the caller holds.
int ConformComplianceRun(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  EmptyFolder(TempDir);
  // These flags belong to the file, not to a call; left set by an earlier run they would bring up
  // the wrong closing box.
  ProgramMissing = false;
  ProgramKey.clear();
  SetCheckerBatchLogPath();
  CreateLogFile("CONFORM-COMPLIANCE");
  ClearSummary();
  ProgressPercent = 1;
  ProgressText = "Checking Files\n";
  for (int i = 0; i < count; ++i) {
    const int32_t p = static_cast<int32_t>(projectIds[i]), d = static_cast<int32_t>(documentIds[i]);
    // The attribute-record array may be null; the record is then looked up for the document.
    const int32_t a = attRecordIds ? static_cast<int32_t>(attRecordIds[i]) : GetAttRecordId(p, d);
    ProgressPercent = 30;
    ProgressText = "Conform checking\n";
    OpenSharedProgress();
    std::string fileName;
    if (GetDocFileName(p, d, fileName)) {
      ProgressText = "Checking Files\n" + fileName;
      // Spreads the documents over 5 to 80 percent: with three of them the bar shows 30, 55 and
      // 80. The product is formed in 64 bits so a large selection cannot overflow it.
      ProgressPercent = static_cast<int>((static_cast<int64_t>(i) + 1) * 75 / count + 5);
      UpdateSharedProgress();
      // Compared in lower case, so PLAN.DGN is taken as well.
      if (win::Lower(fileName).find(".dgn") != std::string::npos) {
        RunCheckerOnDoc(p, d);
        UpdateSharedProgress();
        // Must follow its own checker run directly: the next RunCheckerOnDoc empties TempDir, and
        // the report with it.
        ReadCheckerReport(p, d, a);
      } else {
        AddToSummary(fileName + " \tnot checked: not a design file (.dgn)\n");
      }
    } else {
      WriteLog("\tDOCExportname not fnd for doc %d\n", i);
      std::string name;
      GetDocName(p, d, name);
      AddToSummary(name + " \tnot checked: the document has no file\n");
    }
    ProgressPercent = 95;
    ProgressText = "Setting Attributes\n";
  }
  CloseSharedProgress();
  if (ProgramMissing) {
    const std::string text = "The design program is not registered, nothing was checked.\nRegister its Pathname under "
                             "HKEY_LOCAL_MACHINE\\" + ProgramKey + ", or name its version in " + SysDir +
                             "MicroStationReg.cfg.\n\n" + SummaryText();
    WriteLog("\tdesign program not registered: nothing checked\n");
    MessageBox(nullptr, text.c_str(), "Corvane", MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }
  const std::string summary = SummaryText();
  MessageBox(nullptr, summary.c_str(), "Corvane", MB_OK);
  return 1;
}

}  // namespace

int ConformCompliance(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  // Checked before the work folder is taken. attRecordIds is left out of the test because the run
  // can do without it.
  if (!projectIds || !documentIds || count <= 0) return 0;
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::ConformCompliance)) return 0;
  return ConformComplianceRun(projectIds, documentIds, attRecordIds, count);
}

int UpdateCompliance(uint32_t projectId) {
  // Taken once and held through both scan and checks. That is why the end of this function calls
  // ConformComplianceRun and not ConformCompliance, which would try to take a run folder itself.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::UpdateCompliance)) return 0;
  CreateLogFile("UPDATE-COMPLIANCE");
  WriteLog("\tproj %d\n", static_cast<int>(projectId));
  ProgressPercent = 1;
  ProgressText = "Scanning Folders - please wait\n";
  OpenSharedProgress("Corvane DGN Report");
  CreateLogFile("DGNQA");
  SetCheckerBatchLogPath();
  std::vector<int32_t> folders;
  ListSubProjects(static_cast<int32_t>(projectId), folders);
  const int n = static_cast<int>(folders.size());
  SetProgressText("Scanning %d Folders .. please wait !\n", n);
  WriteLog("\n\tFind DGNs from %d projects\n", n);
  // Every folder of the branch, one after the other, up to the listing bound in all; each
  // document with its own attribute record.
  std::vector<uint32_t> p, d, a;
  for (int i = 0; i < n; ++i) {
    // With four folders the bar goes 28, 52, 76, 100. An empty list does not enter the loop, so n
    // is not zero in the division.
    SetSharedProgress((i + 1) * 95 / n + 5);
    if (ConfirmCancel("Report")) {
      WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
      CloseSharedProgress();
      return 0;
    }
    std::vector<int32_t> docs, flags;
    ListProjectDgnDocs(folders[i], docs, flags);
    for (int32_t doc : docs) {
      // Leaves the inner loop alone. The remaining folders are still listed, but add nothing once
      // the bound is reached.
      if (p.size() >= static_cast<size_t>(MaxListedDocs)) break;
      p.push_back(static_cast<uint32_t>(folders[i]));
      d.push_back(static_cast<uint32_t>(doc));
      a.push_back(static_cast<uint32_t>(GetAttRecordId(folders[i], doc)));
    }
  }
  CloseSharedProgress();
  const std::string text = "Total " + std::to_string(p.size()) + " DGNs\n\n";
  // The box appears even for a total of 0, so the user learns that nothing was found before the
  // command ends.
  if (MessageBox(nullptr, text.c_str(), "Corvane DGN QA", MB_OKCANCEL) != IDOK) return 0;
  if (p.empty()) return 0;
  // The three arrays run in parallel and stay unchanged during the call, so the pointers into them
  // remain valid.
  return ConformComplianceRun(p.data(), d.data(), a.data(), static_cast<int>(p.size()));
}
