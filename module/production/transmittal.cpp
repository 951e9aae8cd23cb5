// "Process Transmittal" and its dialog (see transmittal.h).
#include "production/transmittal.h"

#include <cstdio>
#include <vector>

#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "shell/workfolder.h"
#include "winapi/winapi.h"

win::ProcessHandle ViewerProcess = nullptr;

namespace {

// The longest folder path looked at and the longest list entry.
constexpr size_t kPathMax = 200;
constexpr size_t kEntryMax = 256;
// The wait after ending the last viewer, and the exit code it is ended with.
constexpr unsigned kViewerEndWaitMs = 120;
constexpr int kViewerExitCode = 9;

const bool kTemplateRegistered = [] {
  using K = ControlKind;
  DialogTemplate t{IDD_TRANSMITTAL,
                   L"Dialog",
                   {
                       {1060, K::Static, L"Native", "Native caption", 0, 7, 7, 150, 9},
                       {IDC_TRANSMITTAL_NATIVE, K::List, L"", "Native", kCtlSorted, 7, 18, 150, 144},
                       {1061, K::Static, L"Published", "Published caption", 0, 243, 7, 150, 9},
                       {IDC_TRANSMITTAL_PUBLISHED, K::List, L"", "Published", kCtlSorted, 243, 18, 150, 144},
                       {6, K::Button, L"View", "View", 0, 170, 30, 60, 14},
                       {4, K::Button, L"Find Revisions", "Find Revisions", 0, 170, 50, 60, 14},
                       {5, K::Button, L"Load Redlines", "Load Redlines", 0, 170, 70, 60, 14},
                       {3, K::Button, L"Export", "Export", 0, 170, 90, 60, 14},
                       {IDOK, K::Button, L"OK", "OK", kCtlDefault, 285, 169, 50, 14},
                       {IDCANCEL, K::Button, L"Cancel", "Cancel", 0, 343, 169, 50, 14},
                   }};
  t.cx = 400;
  t.cy = 190;
  t.font = L"MS Shell Dlg";
  t.fontSize = 8;
  RegisterDialogTemplate(std::move(t));
  return true;
}();

// The folder the copy-outs are written in before they are moved under their names, so that a
// run that dies during a copy leaves no cut file under a listed name.
constexpr const char* kCopyingFolder = "~copying";

// TEMP\processTransmittal\, created, held for the run and emptied; without TEMP the home
// folder's temp\processTransmittal\, so no other command's work folder is ever emptied. false:
// another live run holds it.
bool TakeWorkFolder(WorkFolder& work) {
  if (!EnterRunFolder(work, RunFolder::ProcessTransmittal)) return false;
  // What a run that died during a copy left there.
  EmptyFolder(TempDir + kCopyingFolder);
  win::RemoveFolder(TempDir + kCopyingFolder);
  return true;
}

// Copies the document out beside the work folder's files, then moves it under its name there
// (an older file of that name is replaced). 1 when the file lies under its name.
int CopyOutIntoWorkFolder(int32_t projectId, int32_t documentId) {
  const std::string beside = TempDir + kCopyingFolder + "\\";
  win::CreateFolderTree(TempDir + kCopyingFolder);
  std::string copied;
  if (!CopyOutDoc(projectId, documentId, beside, copied)) {
    if (!copied.empty()) win::DeleteFile(copied);
    return 0;
  }
  const std::string path = TempDir + copied.substr(beside.size());
  if (win::Exists(path)) win::DeleteFile(path);
  if (!win::MoveFile(copied, path)) {
    WriteLog("\tcould not move %s to %s (%s)\n", copied.c_str(), path.c_str(), FileErrorText().c_str());
    win::DeleteFile(copied);
    return 0;
  }
  return 1;
}

std::string FolderPath(int32_t projectId) {
  wchar_t buffer[512] = {};
  if (!aaApi_GetProjectNamePath(projectId, 0, L'/', buffer, 511)) return {};
  return PwText(buffer, kPathMax);
}

// The text after the last '/', else after the last '\', else the whole path.
std::string FolderName(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The revision part of the file name's drawing number; the sequence number beside it.
std::string RevisionOfFile(const std::string& fileName, std::string& seq) {
  std::string type, location, area, discipline, sheet, revision;
  SplitDrawingNo(fileName, type, location, area, discipline, sheet, seq, revision);
  return revision;
}

// The listing cut at the ids stored: how many documents were left out.
void NoteLeftOut(int32_t projectId, int listed) {
  if (listed < MaxListedDocs) return;
  const LONG total = aaApi_SelectDocumentsByProjectId(projectId);
  if (total > listed)
    WriteLog("\t%ld documents left out: only the first %d of the folder are processed\n",
             static_cast<long>(total - listed), listed);
}

}  // namespace

bool TransmittalFileNameSafe(std::string_view fileName) {
  if (fileName.find("..") != std::string_view::npos) return false;
  for (char c : fileName) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || u < 32 || u == 127) return false;
  }
  return true;
}

std::string TransmittalListEntry(std::string line) {
  if (line.size() > kEntryMax) line.resize(kEntryMax);
  for (int k = 0; k < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 32; ++k) line.pop_back();
  return line;
}

bool ReadTransmittalList(std::string_view path, std::vector<std::string>& entries) {
  entries.clear();
  std::FILE* file = win::OpenFile(path, "rb");
  if (!file) return false;
  // A plain line reader: the lists are this command's own, and names keep every byte
  // (umlauts, a leading ';') whole.
  for (;;) {
    std::string line;
    ReadLineBytes(file, line);
    if (line.empty()) break;
    std::string entry = TransmittalListEntry(std::move(line));
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  std::fclose(file);
  return true;
}

int ProcessTransmittal(uint32_t projectIdArg) {
  const int32_t projectId = static_cast<int32_t>(projectIdArg);
  // A second run of the user would empty the folder under the first one's files.
  WorkFolder work;
  if (!TakeWorkFolder(work)) return 0;
  CreateLogFile("PROCESS_TRANSMITTAL");
  WriteLog("\nPROCESS_TRANSMITTAL proj=%d\n", projectId);

  const std::string path = FolderPath(projectId);
  if (path.find("Transmittal/") == std::string::npos) {
    MessageBox(nullptr, "Not a Transmittal Folder", "Process Transmittal", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }

  std::FILE* native = win::OpenFile(TempDir + kNativeFilesName, "wb");
  std::string why = native ? "" : FileErrorText();
  std::FILE* published = win::OpenFile(TempDir + kPublishedFilesName, "wb");
  if (!published) why = FileErrorText();
  auto closeLists = [&] {
    if (native) std::fclose(native);
    if (published) std::fclose(published);
    native = published = nullptr;
  };
  if (!native || !published) {
    WriteLog("\tthe lists %s and %s could not be created in %s (%s)\n", kNativeFilesName, kPublishedFilesName,
             TempDir.c_str(), why.c_str());
    closeLists();
    return 0;
  }

  std::vector<int32_t> ids, flags;
  const int n = ListProjectDocs(projectId, ids, flags);
  WriteLog("\t %s has %d docs\n", FolderName(path).c_str(), n);
  NoteLeftOut(projectId, n);

  if (n > 0) {
    ProgressPercent = 1;
    ProgressText = "Loading Transmittal Files\n";
    OpenSharedProgress();
  }
  for (int i = 0; i < n; ++i) {
    const int32_t documentId = ids[i];
    // The document's look-ups share one read transaction. Its lines go out together once its
    // file is in the work folder, as Download writes a document's: the copy changes no data.
    ReadSpan reads;
    LogHold held;
    std::string fileName;
    if (!GetDocFileName(projectId, documentId, fileName)) continue;
    WriteLog("\t%s doc %d proj %d =\n", fileName.c_str(), projectId, documentId);

    SetProgressText("Downloading %s\n", fileName.c_str());
    ProgressPercent = static_cast<int>((static_cast<int64_t>(i) + 1) * 90 / (n + 1) + 10);
    ReleaseForCancelQuestion(reads);
    if (ConfirmCancel("Download")) {
      WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
      win::RemoveFolder(TempDir + kCopyingFolder);
      closeLists();
      CloseSharedProgress();
      return 0;
    }
    UpdateSharedProgress();

    std::string extension, seq;
    GetFileExtension(fileName, extension);
    const std::string revision = RevisionOfFile(fileName, seq);
    WriteLog("\tseq %s rev %s\n", seq.c_str(), revision.c_str());
    if (revision.empty()) continue;
    // The name becomes a path in the work folder and a line of a list file.
    if (!TransmittalFileNameSafe(fileName)) {
      WriteLog("\tfile name \"%s\" holds a folder separator, \"..\" or a control character: not copied out\n",
               fileName.c_str());
      continue;
    }

    std::fprintf(win::EqualNoCase(extension, "PDF") ? published : native, "%s\n", fileName.c_str());
    if (!CopyOutIntoWorkFolder(projectId, documentId))
      WriteLog("\t%s could not be copied out: it is listed, but cannot be opened\n", fileName.c_str());
  }
  win::RemoveFolder(TempDir + kCopyingFolder);

  closeLists();
  SetSharedProgress(95);
  CloseSharedProgress();

  RTransmittalDialog dialog;
  dialog.DoModal();
  return 0;
}

// ---- the dialog ------------------------------------------------------------------------------

RTransmittalDialog::RTransmittalDialog(CWnd* parent) : CDialog(IDD_TRANSMITTAL, parent) {
  OnNotify(IDC_TRANSMITTAL_PUBLISHED, LBN_SELCHANGE, [this] { OnPublishedSelChange(); });
}

RTransmittalDialog::~RTransmittalDialog() = default;

void RTransmittalDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TRANSMITTAL_NATIVE, m_NativeList);
  DDX_Control(dx, IDC_TRANSMITTAL_PUBLISHED, m_PublishedList);
}

bool RTransmittalDialog::FillList(const char* fileName, const char* logLabel, CListBox& list) {
  std::vector<std::string> entries;
  if (!ReadTransmittalList(TempDir + fileName, entries)) return false;
  LogHold held;   // the list's lines go out in one write
  for (const std::string& entry : entries) {
    WriteLog("\t%s %s \n", logLabel, entry.c_str());
    list.AddString(CString(entry.c_str()));
  }
  return true;
}

void RTransmittalDialog::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  if (!FillList(kNativeFilesName, "NatList", m_NativeList)) return;
  FillList(kPublishedFilesName, "Pub", m_PublishedList);
}

void RTransmittalDialog::OnPublishedSelChange() {
  if (ViewerProcess) {
    // Ended through the handle kept since its start, and only while it still runs.
    int code = 0;
    if (win::GetExitCodeProcess(ViewerProcess, code) && code == win::STILL_ACTIVE) {
      win::TerminateProcess(ViewerProcess, kViewerExitCode);
      win::Sleep(kViewerEndWaitMs);
    } else {
      WriteLog("\tthe last viewer has ended already\n");
    }
    win::CloseHandle(ViewerProcess);
    ViewerProcess = nullptr;
  }
  const int index = m_PublishedList.GetCurSel();
  WriteLog("\tlist Select  %d\n", index);
  if (index < 0) return;
  CString text;
  m_PublishedList.GetText(index, text);
  std::string entry = text.Narrow();
  if (entry.size() > kEntryMax) entry.resize(kEntryMax);
  const std::string path = TempDir + entry;
  WriteLog("\t->list Select  %s\n", path.c_str());
  if (StartProgram(path.c_str(), "", &ViewerProcess) == -1) WriteLog("\tnothing could open %s\n", path.c_str());
}
