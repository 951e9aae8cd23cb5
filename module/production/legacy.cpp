// "Create Legacy Version": each selected drawing's published and native documents keep their
// current state as an older version, and the active documents are stamped with the legacy
// message of "CancelText.txt" and marked "LEGACY USE ONLY".
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "data/xmlrecord.h"
#include "mfc/afxmsg.h"
#include "production/stampjob.h"
#include "production/volumes.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/dispatch.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "winapi/winapi.h"

namespace {

constexpr const char* kCaption = "Corvane Legacy Version";
constexpr size_t kSummarySize = 2048;

// The summary the user sees: notes that no longer fit are dropped behind one "..." line.
class Summary {
 public:
  void Clear() { text_.clear(), full_ = false; }
  void Add(const std::string& note) {
    if (full_) return;
    if (text_.size() + note.size() + 5 > kSummarySize - 1) {
      text_ += "\n...\n";
      full_ = true;
      return;
    }
    text_ += note;
  }
  // The stamp lines and the closing figures are always shown, after the notes that fit.
  void Close(const std::string& tail) { text_ += tail; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool full_ = false;
};

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

std::string LegacyLogPath() { return HomeDir + "sys\\Legacy.log"; }

void Legacy(const std::string& piece) {
  if (std::FILE* f = win::OpenFile(LegacyLogPath(), "ab")) {
    std::fputs(piece.c_str(), f);
    std::fclose(f);
  }
}

void Update() {
  if (SharedProgressDialog.GetSafeHwnd())
    SendNotifyMessage(SharedProgressDialog.GetSafeHwnd(), WM_PROGRESS_UPDATE, 0, 0);
}

void CloseProgress() {
  if (SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.DestroyWindow();
}

std::string Att(int32_t projectId, int32_t documentId, int32_t attRecordId, int32_t column) {
  std::string value;
  if (OpenAttRecord(projectId, documentId, attRecordId)) GetAttColValue(column, value);
  return value;
}

bool Is(const std::string& a, const char* b) { return win::EqualNoCase(a, b); }
bool Retired(const std::string& s) { return Is(s, "SUPERSEDED") || Is(s, "CANCELLED") || Is(s, "NO RECORDS"); }

bool AcceptedApp(const std::string& app) {
  for (const char* p : {"Microsoft Word", "Microsoft Excel", "Acrobat PDF", "MicroStation", "Images"})
    if (app.compare(0, std::strlen(p), p) == 0) return true;
  return false;
}

void Copy8(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// The first four content lines of "CancelText.txt"; empty when it cannot be opened.
void ReadCancelText(CancelRevJob& job) {
  std::FILE* f = win::OpenFile(HomeDir + "sys\\CancelText.txt", "rb");
  if (!f) return;
  char* fields[] = {job.Title, job.Subtitle, job.AuthBy, job.Date};
  for (char* field : fields) {
    std::string line;
    if (!ReadContentLine(f, line)) break;
    if (line.size() > 255) line.resize(255);
    for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 32; ++i) line.pop_back();
    Copy8(field, 256, line);
  }
  std::fclose(f);
}

bool NewVersion(int32_t projectId, int32_t documentId, const char* const (*tries)[2], int n) {
  for (int t = 0; t < n; ++t) {
    LONG newId = 0;
    if (aaApi_NewDocumentVersion(3, projectId, documentId, CharToWide(tries[t][0]).c_str(),
                                 CharToWide(tries[t][1]).c_str(), &newId))
      return true;
  }
  return false;
}

// Why the check-in just failed, as the datasource gave it.
std::string CheckInFailure() {
  const std::string detail = PwText(aaApi_GetLastErrorDetail());
  return detail.empty() ? "it could not be checked in" : "it could not be checked in (" + detail + ")";
}

bool Stamp(const std::string& path, int from, int to) {
  if (std::FILE* f = win::OpenFile(LegacyJob.ListFile, "wb")) {
    std::fputs(path.c_str(), f);
    std::fclose(f);
  }
  LegacyJob.ProgressFrom = from;
  LegacyJob.ProgressTo = to;
  int r = StampJobFiles(LegacyJob);
  return r != 0 && LegacyJob.ErrorText[0] == 0;
}

// A failure after the check-out: the check-out is freed so nothing stays held, and the user is
// told which drawing is left in which state and why: the worker's ErrorText, or `reason`.
void Abandon(int32_t projectId, int32_t documentId, int32_t attRecordId, const std::string& name, const char* side,
             const std::string& reason) {
  FreeDoc(projectId, documentId);
  std::string version = "?", state = "?";
  if (aaApi_SelectDocument(projectId, documentId) == 1) {
    version = PwText(aaApi_GetDocumentStringProperty(DOC_PROP_VERSION, 0));
    LONG stateId = aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, 0);
    if (aaApi_SelectState(stateId) == 1) state = PwText(aaApi_GetStateStringProperty(STATE_PROP_NAME, 0));
  }
  std::string status;
  GetDocAtt(projectId, documentId, attRecordId, "REVISION_STATUS", status);
  MessageBox(nullptr,
             Printf("%s (%s) was not made legacy: %s\nIt is left in state '%s' with status '%s', version '%s'.",
                    name.c_str(), side, LegacyJob.ErrorText[0] ? LegacyJob.ErrorText : reason.c_str(),
                    state.c_str(), status.c_str(), version.c_str())
                 .c_str(),
             kCaption, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

int CreateLegacyVer(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  if (const char* temp = std::getenv("TEMP"); temp && *temp) {
    TempDir = std::string(temp) + "\\legacyOnly\\";
    win::CreateFolderTree(TempDir);
    EmptyFolder(TempDir);
  }
  if (!FileExists(HomeDir + "sys\\inkwarden.exe")) {
    MessageBox(nullptr, "Quashel Sys Files must be installed", "Corvane CancelRev", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (count > 0) LoadAttColumnIndex(projectIds[0], documentIds[0]);
  CreateLogFile("CREATE_LEGACY_VER");

  Summary summary;
  summary.Add(Printf("Legacy Version selected for %d documents\n", count));
  bool qmar = false;
  for (int i = 0; i < count; ++i) {
    const int32_t p = projectIds[i], d = documentIds[i], a = attRecordIds[i];
    std::string status, drawing, title;
    if (OpenAttRecord(p, d, a)) {
      GetAttColValue(AttColumnIndex.REVISION_STATUS, status);
      GetAttColValue(AttColumnIndex.DRAWING_NO, drawing);
      GetAttColValue(AttColumnIndex.TITLE1, title);
    }
    std::string note, file;
    if (!GetDocFileName(p, d, file) || file.empty()) note += drawing + " has no file, will be skipped\n";
    WriteLog("\trevstat %s= %s\n", drawing.c_str(), status.c_str());
    if (Is(status, "LEGACY USE ONLY")) note += drawing + " already has rev status '" + status + "', will be skipped\n";
    else if (i < 39) note += drawing + "\n";
    else if (i == 39) note += "\n..and more";
    if (Retired(status)) {
      note += drawing + " - Warning, Revision status is " + status + "\n";
      WriteLog("\twillskip %s\n", drawing.c_str());
    }
    if (title.compare(0, 13, "QMAR STANDARD") == 0) {
      note += drawing + " QMAR STANDARD - are you sure ???\n";
      qmar = true;
    }
    if (i < 39 || (i == 39 && note == "\n..and more")) summary.Add(note);
  }
  std::memset(&LegacyJob, 0, sizeof LegacyJob);
  Copy8(LegacyJob.ListFile, sizeof LegacyJob.ListFile, TempDir + "FileList.txt");
  LegacyJob.FileCount = 1;
  ReadCancelText(LegacyJob);
  summary.Close(Printf("\nfrom ..\\sys\\CancelText.txt:\n Title:   \t%s \n Subtitle: %s \n Auth By: %s \n Date:    \t%s \n",
                     LegacyJob.Title, LegacyJob.Subtitle, LegacyJob.AuthBy, LegacyJob.Date));
  if (qmar && MessageBox(nullptr, "Some of these documents are 'QMAR STANDARDS', continue?", kCaption, MB_OKCANCEL) ==
                  IDCANCEL)
    return 0;
  if (MessageBox(nullptr, summary.Text().c_str(), kCaption, MB_OKCANCEL) == IDCANCEL) return 0;

  summary.Clear();
  ProgressPercent = 2;
  ProgressText = "Creating LEGACY Versions\n";
  if (!SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.Create(IDD_PROGRESS, nullptr);
  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  Update();
  int processed = 0;
  const int n = count;
  for (int i = 0; i < n; ++i) {
    const int32_t p = projectIds[i], d = documentIds[i], a = attRecordIds[i];
    auto note = [&](const std::string& text) {
      if (i < 39) summary.Add(text);
    };
    std::string name = Att(p, d, a, AttColumnIndex.DOC_NO_AKA_DRAWING_NO);
    std::string status = Att(p, d, a, AttColumnIndex.REVISION_STATUS);
    if (Is(status, "LEGACY USE ONLY")) {
      WriteLog("\twillskip %s\n", name.c_str());
      continue;
    }
    SetProgressText("Creating\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    ProgressPercent = (i + 1) * 12 / (n + 1) + 5;
    if (ConfirmCancel("Legacy")) {
      WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
      CloseProgress();
      return 0;
    }
    Update();
    // A pause after every 20th document lets the host catch up.
    if (i % 20 == 19) {
      WriteLog("\tpause after document %d\n", i + 1);
      aaApi_UpdateDocumentWindows();
      win::Sleep(12000);
    }
    Legacy(name);
    int32_t np = 0, nd = 0, pp = 0, pd = 0;
    FindNativePublishedTwins(p, d, np, nd, pp, pd);
    if (!pd && FindDocAnywhere(name, 1, pp, pd) && pd) {
      note(name + " Warning, processed native & published documents in different folders\n");
      Legacy(" (published & native in different folders)");
    }
    if (!nd && FindDocAnywhere(name, 0, np, nd) && nd) {
      note(name + " Warning, processed native & published documents in different folders\n");
      Legacy(" (published & native in different folders)");
    }
    if (!pd) {
      note(name + " has no published record, skipped\n");
      Legacy(" no published record, skipped");
      continue;
    }
    if (!nd) {
      note(name + " has no native record, skipped\n");
      Legacy(" no native record, skipped");
      continue;
    }
    WriteLog("\tnative %d %d pub %d %d\n", np, nd, pp, pd);

    // The published document.
    int32_t pa = GetAttRecordId(pp, pd);
    name = Att(pp, pd, pa, AttColumnIndex.DOC_NO_AKA_DRAWING_NO);
    Legacy(" Published");
    std::string app, file;
    GetDocAppName(pp, pd, app);
    if (!AcceptedApp(app)) {
      WriteLog("\t%s pubwrong type\n", name.c_str());
      note(name + " is of unsupported type '" + app + "', skipped\n");
      Legacy(Printf(" - unsupported type '%s', skipped\n", app.c_str()));
      continue;
    }
    if (!GetDocFileName(pp, pd, file) || file.empty()) {
      note(name + " Published Doc has no file, skipped\n");
      Legacy(" - file missing, skipped\n");
      continue;
    }
    status = Att(pp, pd, pa, AttColumnIndex.REVISION_STATUS);
    if (Is(status, "LEGACY USE ONLY")) {
      note(name + " already set to 'LEGACY USE ONLY', skipped\n");
      Legacy("already  set to 'LEGACY USE ONLY', skipped\n");
      continue;
    }
    if (Retired(status)) {
      note(name + " rev status is " + status + ", skipped\n");
      Legacy(Printf(" Rev status '%s', skipped\n", status.c_str()));
      continue;
    }
    if (!SetWorkflowState(pp, pd, "8.Previous Revision (Published)")) aaApi_ChangeDocumentToNextState(pp, pd, 8);
    SetDocAtt(pp, pd, pa, "REVISION_STATUS", "SUPERSEDED");
    WriteLog("\tTRYING PUB VERSION %ld %ld\n", static_cast<long>(pp), static_cast<long>(pd));
    static const char* const kPubTries[][2] = {
        {"FINAL-DISCONTINUED", "For Legacy Use Only"}, {"Legacy", "Legacy Use Only"}, {"Z", "Legacy Use Only"}};
    if (!NewVersion(pp, pd, kPubTries, 3)) {
      note(name + " unable to create version of Published doc - skipped\n");
      Legacy(" failed to create new version, skipped\n");
      continue;
    }
    SetProgressText("Creating Published Version..Checking out\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    std::string path;
    if (!CheckOutDoc(pp, pd, TempDir.c_str(), path)) {
      WriteLog("\tPub chkout failed %s\n", name.c_str());
      note(name + " unable to check out Published, skipped\n");
      Legacy(" failed to check out file, skipped\n");
      continue;
    }
    ProgressPercent = 15;
    SetProgressText("Placing Legacy Message\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    if (!Stamp(path, 10, 50)) {
      Legacy(Printf(" %s\n", LegacyJob.ErrorText));
      Abandon(pp, pd, pa, name, "published", "it could not be stamped");
      continue;
    }
    ProgressPercent = 50;
    SetProgressText("Processed Pub Version..Checking in\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    // Checked in before its state moves: setting a state frees the check-out.
    WriteLog("\tcopyin2 pub path %s\n", path.c_str());
    if (!CheckInDoc(pp, pd)) {
      note(name + " unable to upload new doc, skipped\n");
      Legacy(" cant check in file\n");
      Abandon(pp, pd, pa, name, "published", CheckInFailure());
      continue;
    }
    if (!SetWorkflowState(pp, pd, "2.Distribute")) aaApi_ChangeDocumentToPrevState(pp, pd, 8);
    SetDocAtt(pp, pd, pa, "REVISION_STATUS", "LEGACY USE ONLY");
    ++processed;
    Legacy(" OK\n");

    // The native document.
    SetProgressText("Processing Native Version\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    ProgressPercent = static_cast<int>((i + 1.5) * 82 / (n + 1) + 5);
    if (ConfirmCancel("Legacy")) {
      WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
      CloseProgress();
      return 0;
    }
    int32_t na = GetAttRecordId(np, nd);
    name = Att(np, nd, na, AttColumnIndex.DOC_NO_AKA_DRAWING_NO);
    Legacy(name + " Native");
    app.clear();
    GetDocAppName(np, nd, app);
    if (!AcceptedApp(app)) {
      WriteLog("\t%s wrong type\n", name.c_str());
      note(name + " native is of unsupported type '" + app + "', skipped\n");
      Legacy(Printf(" - unsupported type '%s', skipped\n", app.c_str()));
      continue;
    }
    if (!GetDocFileName(np, nd, file) || file.empty()) {
      note(name + " no Native file exists, native skipped\n");
      Legacy(" - file missing, skipped\n");
      continue;
    }
    if (!SetWorkflowState(np, nd, "8.Previous Revision")) aaApi_ChangeDocumentToNextState(np, nd, 6);
    SetDocAtt(np, nd, na, "REVISION_STATUS", "SUPERSEDED");
    static const char* const kNativeTries[][2] = {{"FINAL-DISCONTINUED", "For Legacy Use Only"},
                                                  {"Final-Legacy", "For Legacy Use Only"},
                                                  {"Legacy-Final", "For Legacy Use Only"}};
    if (!NewVersion(np, nd, kNativeTries, 3)) {
      note(name + " unable to create native version, pub doc ok, native skipped\n");
      Legacy(" cant create new version, skipped\n");
      continue;
    }
    SetProgressText("Checking Out Native Version\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    if (!CheckOutDoc(np, nd, TempDir.c_str(), path)) {
      note(name + " unable to check out native, pub doc ok, native skipped\n");
      Legacy(" cant check out file, skipped\n");
      continue;
    }
    SetProgressText("Writing Native Version\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    ProgressPercent = 60;
    SetProgressText("Placing Legacy Message\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    if (!Stamp(path, 65, 90)) {
      Legacy(Printf(" %s\n", LegacyJob.ErrorText));
      Abandon(np, nd, na, name, "native", "it could not be stamped");
      continue;
    }
    ProgressPercent = 90;
    SetProgressText("Checking In Native Version\n%s\nFile %d of %d\n", name.c_str(), i + 1, n);
    WriteLog("\tcopyin2 native path %s\n", path.c_str());
    if (!CheckInDoc(np, nd)) {
      note(name + " unable to chkin new native doc, pub doc ok, native skipped\n");
      Legacy(" cant check in file\n");
      Abandon(np, nd, na, name, "native", CheckInFailure());
      continue;
    }
    if (!SetWorkflowState(np, nd, "7.Published")) {
      aaApi_ChangeDocumentToNextState(np, nd, 6);
      aaApi_ChangeDocumentToPrevState(pp, pd, 8);
    }
    SetDocAtt(np, nd, na, "REVISION_STATUS", "LEGACY USE ONLY");
    Legacy(" \n");
    ProgressPercent = 95;
  }
  ProgressPercent = 99;
  ProgressText = "Complete";
  Update();
  aaApi_UpdateDocumentWindows();
  summary.Close(Printf("\n%d files processed, %d files skipped", processed, count - processed));
  if (summary.Text().size() > 1799) MessageBox(nullptr, "Completed", kCaption, MB_OK);
  else MessageBox(nullptr, summary.Text().c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
  CloseProgress();
  return 1;
}
