#include "attributes/populateedf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "attributes/ustnbatch.h"
#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

constexpr int kMaxSelection = 19999;
constexpr int kListedNames = 39;
constexpr size_t kListMax = 8191;
const char kCaption[] = "Corvane FieldFill";

std::string Lower(std::string s) {
  for (char& c : s) c = win::ToLower1252(c);
  return s;
}

void UpdateProgress() {
  if (SharedProgressDialog.GetSafeHwnd())
    SendNotifyMessage(SharedProgressDialog.GetSafeHwnd(), WM_PROGRESS_UPDATE, 0, 0);
}

void CloseProgress() {
  if (SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.DestroyWindow();
}

// A confirmed cancel prompt stops the command: logged, the window goes.
bool Cancelled() {
  if (!ConfirmCancel("Populate")) return false;
  WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
  CloseProgress();
  return true;
}

// A text that may go into the command script and onto a command line: no double quote, no
// control character.
bool SafeForCommandLine(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || u < 32 || u == 127) return false;
  }
  return true;
}

// A file name from the datasource that may be checked out into the work folder: a plain name,
// safe for the script, without a folder part.
const char* FileNameFault(std::string_view name) {
  if (name.empty()) return "is empty";
  if (!SafeForCommandLine(name)) return "holds a double quote or a control character";
  if (name.find_first_of("\\/:") != std::string_view::npos || name == "." || name == "..")
    return "holds a folder part";
  return nullptr;
}

// True when the path names a file directly in `folder` (both as the file system sees them).
bool DirectlyIn(const std::string& path, const std::string& folder) {
  std::string f = win::MapPath(folder), p = win::MapPath(path);
  if (f.empty() || p.empty()) return false;
  if (f.back() != '/') f += '/';
  if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
  std::string rest = p.substr(f.size());
  return rest.find('/') == std::string::npos && rest != "." && rest != "..";
}

// The path with its extension replaced by `ext` (with its dot); empty when it has none.
std::string WithExtension(const std::string& path, const char* ext) {
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("\\/:");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string();
  return path.substr(0, dot) + ext;
}

struct Drawing {
  int32_t projectId = 0, documentId = 0, attRecordId = 0;
  std::string name, fileName, path, xmlPath;
  bool checkedOut = false, inScript = false;
};

// The files of this run that clean-up may delete: only paths it wrote (or the application wrote
// for it) directly in the work folder.
class WrittenFiles {
 public:
  explicit WrittenFiles(std::string folder) : folder_(std::move(folder)) {}
  void Add(const std::string& path) {
    if (!path.empty() && DirectlyIn(path, folder_)) paths_.push_back(path);
  }
  void DeleteAll() {
    for (const std::string& p : paths_) win::DeleteFile(p);
    paths_.clear();
  }
 private:
  std::string folder_;
  std::vector<std::string> paths_;
};

}  // namespace

int CheckUstnDefaultUser() {
  if (!UstnWorkspace.empty() && UstnWorkspace.back() == '\\') UstnWorkspace.pop_back();
  const std::string ucf = UstnWorkspace + "\\users\\untitled.ucf";
  WriteLog("\nchecking for ucf\t%s:\n", ucf.c_str());
  return FileExists(ucf);
}

void RunPopulateMicroStation(const std::string& designFile) {
  const std::string application = TempDir + "populate.ma";
  const std::string supportLibrary = TempDir + "fieldfill.dll";
  const std::string script = TempDir + "populate.cmd";
  std::string program, workspace;
  bool copiedLibrary = false;
  auto opens = [](const std::string& path) {
    std::FILE* f = path.empty() ? nullptr : win::OpenFile(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
  };
  if (opens(UstnPath)) {
    program = UstnPath;
    workspace = UstnWorkspace;
    win::CopyFile(HomeDir + "sys\\template.xl_", application, false);
    std::string prefs = Lower(UstnPath);
    size_t at = prefs.find("program\\microstation");
    if (at != std::string::npos) win::DeleteFile(prefs.substr(0, at) + "home\\prefs\\dfltuser.cfg");
  } else if (opens(UstnV8iPath)) {
    program = UstnV8iPath;
    workspace = UstnV8iWorkspace;
    win::CopyFile(HomeDir + "sys\\template2.xl_", application, false);
    copiedLibrary = win::CopyFile(HomeDir + "sys\\template3.xl_", supportLibrary, false);
  } else {
    MessageBox(nullptr, "USTN program not found, ", kCaption, MB_OK);
    return;
  }
  if (workspace.empty() || workspace.back() != '\\') workspace += '\\';
  const std::string macro = workspace + "system\\vba\\crvn.mvba";
  win::DeleteFile(macro);
  win::CopyFile(HomeDir + "sys\\template.fm_", macro, false);

  auto removeCopies = [&] {
    win::DeleteFile(application);
    win::DeleteFile(macro);
    if (copiedLibrary) win::DeleteFile(supportLibrary);
  };
  if (!opens(application)) {
    WriteLog("\tCANT open %s\n", application.c_str());
    MessageBox(nullptr, "Installation problem: USTN mdlApp not found, ", kCaption, MB_OK);
    removeCopies();
    return;
  }
  if (!opens(macro)) {
    WriteLog("\tCANT open %s\n", macro.c_str());
    MessageBox(nullptr, "Installation problem: USTN vba not found, ", kCaption, MB_OK);
    removeCopies();
    return;
  }
  if (!opens(script)) {
    MessageBox(nullptr, "Installation Error: USTN cmdfile not found, ", kCaption, MB_OK);
    removeCopies();
    return;
  }
  WriteLog("\tFile\t'%s'\n", designFile.c_str());
  WriteLog("\tcmdfile\t'%s'\n", script.c_str());
  const std::string parameters = UstnParameters()
                                     .Workspace(workspace)
                                     .Application(application, true)
                                     .Input('S', script)
                                     .Input('L', TempDir + "pop.log")
                                     .Input('D', designFile)
                                     .Text(true);
  WriteLog("\"%s\" ", program.c_str());
  WriteLog("%s\n", parameters.c_str());
  int32_t status = 0;
  RunAndWaitA(program.c_str(), parameters.c_str(), &status, 9999);
  WriteLog("\tM'stn complete\n");
  removeCopies();
}

int PopulateDrawingEDFs(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds,
                        int count) {
  // 1. The work folder.
  std::string temp;
  if (win::GetEnv("TEMP", temp)) {
    TempDir = temp + "\\FieldFill\\";
    win::CreateFolder(TempDir.substr(0, TempDir.size() - 1));
    EmptyFolder(TempDir);
  }
  CreateLogFile("POPULATE-EDF");

  // 2. The design program's default user.
  if (!CheckUstnDefaultUser()) {
    MessageBox(nullptr, "Missing Default User in MicroStation (untitled.ucf)", kCaption, MB_ICONEXCLAMATION);
    return 0;
  }

  // 3. The list of names.
  if (count < 0 || !projectIds || !documentIds) count = 0;
  if (count > kMaxSelection) count = kMaxSelection;
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (!GetDocFileName(int32_t(projectIds[i]), int32_t(documentIds[i]), name)) {
      GetDocName(int32_t(projectIds[i]), int32_t(documentIds[i]), name);
      WriteLog("\nno filename\t%s:\n", name.c_str());
    }
    if (i < kListedNames) list += "\n" + name;
    else if (i == kListedNames) list += "\n..and more";
    if (list.size() > kListMax) list.resize(kListMax);
  }

  // 4. Nothing selected.
  if (count == 0) {
    MessageBox(nullptr, win::FormatText("\n\nTOTAL %d DGNS in selection\n\nsorry", count).c_str(), kCaption,
               MB_ICONEXCLAMATION);
    WriteLog("\n\nno DGN files selected\nterminated\n");
    return 0;
  }

  // 5. Confirmation.
  const char* question = count >= 5 ? "Populate all these?" : count >= 2 ? "Populate these?" : "Populate this?";
  const std::string confirm = list + win::FormatText("\n\nTOTAL %d DGNS\n\n%s", count, question);
  if (MessageBox(nullptr, confirm.c_str(), ("Corvane Populate EDF version " + ModuleVersion).c_str(),
                 MB_OKCANCEL) != IDOK) {
    WriteLog("\n\nUser cancelled\nterminated\n");
    return 0;
  }

  // 6. Progress window and the check-out folder.
  ProgressPercent = 1;
  ProgressText = "Checking Files\n";
  SharedProgressDialog.Create(IDD_PROGRESS);
  WriteLog("\t%s:\n", win::FormatText("%d documents Selected\n", count).c_str());
  const std::string folder = TempDir.empty() ? std::string("C:\\temp\\") : TempDir;
  SharedProgressDialog.ShowWindow(SW_SHOW);
  UpdateProgress();

  std::vector<Drawing> drawings(static_cast<size_t>(count));
  // 7. Pass 1: names.
  for (int i = 0; i < count; ++i) {
    Drawing& d = drawings[size_t(i)];
    d.projectId = int32_t(projectIds[i]);
    d.documentId = int32_t(documentIds[i]);
    d.attRecordId = attRecordIds ? int32_t(attRecordIds[i]) : 0;
    if (!GetDocName(d.projectId, d.documentId, d.name)) d.name = "Unknown";
    WriteLog("\t\t%s", d.name.c_str());
    WriteLog("\tProj=%d, nDoc=%d\n ", d.projectId, d.documentId);
    ProgressText = "Checking Files\n" + d.name;
    ProgressPercent = (i + 1) * 5 / count + 5;
    if (Cancelled()) return 0;
    UpdateProgress();
  }

  // 8. The command script.
  WriteLog("\n");
  const std::string scriptPath = TempDir + "populate.cmd";
  std::FILE* script = win::OpenFile(scriptPath, "wb");
  if (!script) {
    MessageBox(nullptr, "Fatal error on cmdfile, ", kCaption, MB_ICONEXCLAMATION);
    CloseProgress();
    return 0;
  }
  WrittenFiles written(folder);
  std::string failures;   // every failed check-out, however many
  std::fputs("VBA LOAD CRVN.MVBA\n", script);

  // 9. Pass 2: check out, export, script.
  std::string lastPath;
  for (int i = 0; i < count; ++i) {
    Drawing& d = drawings[size_t(i)];
    std::string name;
    GetDocName(d.projectId, d.documentId, name);
    ProgressText = "Downloading Files\n" + name;
    ProgressPercent = (i + 1) * 20 / count + 10;
    if (Cancelled()) {
      std::fclose(script);
      return 0;
    }
    UpdateProgress();

    GetDocFileName(d.projectId, d.documentId, d.fileName);
    WriteLog("\tcheckout path %s\n", d.fileName.c_str());
    lastPath.clear();
    if (const char* fault = FileNameFault(d.fileName)) {
      WriteLog("\tREFUSED %s: its file name %s\n", name.c_str(), fault);
      continue;
    }
    const PathParts parts = SplitPath(d.fileName);
    d.xmlPath = folder + (folder.back() == '\\' ? "" : "\\") + parts.name + ".XML";

    ProgressText = "Checking out Drawing File\n" + name;
    if (Cancelled()) {
      std::fclose(script);
      return 0;
    }
    UpdateProgress();

    if (!CheckOutDoc(d.projectId, d.documentId, folder.c_str(), d.path)) {
      d.path.clear();
      WriteLog("\tUNABLE TO CHECK OUT %s\n", name.c_str());
      std::string note = Lower(d.fileName);
      size_t dgn = note.find(".dgn");
      if (dgn != std::string::npos) {
        note.replace(dgn, 4, ".log");
        if (std::FILE* f = win::OpenFile(folder + note, "w")) {
          std::fprintf(f, "%s error - cannot check out", name.c_str());
          std::fclose(f);
        }
      }
      ProgressText += " failed";
      UpdateProgress();
      failures += d.fileName + " error - unable to check out\n";
      win::Sleep(1000);
      continue;
    }
    d.checkedOut = true;
    written.Add(d.path);
    written.Add(WithExtension(d.path, ".log"));
    lastPath = d.path;

    ProgressText = "Extracting Attributes\n" + name;
    if (Cancelled()) {
      std::fclose(script);
      return 0;
    }
    UpdateProgress();
    written.Add(d.xmlPath);
    if (!ExportAttsToXml(d.projectId, d.documentId, d.attRecordId, d.xmlPath)) continue;

    if (!SafeForCommandLine(d.path)) {
      WriteLog("\tSkipped %d %s: its path holds a double quote or a control character\n", i, name.c_str());
      lastPath.clear();
      continue;
    }
    if (std::FILE* f = win::OpenFile(d.path, "rb")) {
      std::fclose(f);
      std::fprintf(script, "NEWFILE %s\nPOPULATE\n", d.path.c_str());
      d.inScript = true;
    } else {
      WriteLog("\tSkipped %d %s\n", i, name.c_str());
    }
  }

  // 10.
  std::fputs("QUIT\n", script);
  std::fclose(script);

  // 11.
  ProgressPercent = 28;
  ProgressText = "Writing EDfields...\n";
  if (Cancelled()) return 0;
  UpdateProgress();
  ProgressPercent = 30;
  ProgressText = "Writing EDfields\n";
  UpdateProgress();

  // 12, 13. The batch run and what it left.
  RunPopulateMicroStation(lastPath);
  for (const Drawing& d : drawings)
    if (d.inScript && !FileExists(WithExtension(d.path, ".log")))
      WriteLog("\tNOT POPULATED %s: FieldFill left no log for it\n", d.name.c_str());
  const std::string lastLog = WithExtension(lastPath, ".log");
  if (!lastLog.empty()) CopyFileToLog(lastLog.c_str());

  // 14.
  ProgressPercent = 90;
  ProgressText = "Checking in drawings\n";
  if (Cancelled()) return 0;
  UpdateProgress();
  win::DeleteFile(scriptPath);

  // 15. Only what this run checked out goes back in.
  for (int i = 0; i < count; ++i) {
    ProgressPercent = i * 6 / count + 90;
    UpdateProgress();
    if (drawings[size_t(i)].checkedOut) CheckInDoc(drawings[size_t(i)].projectId, drawings[size_t(i)].documentId);
  }

  // 16. Clean-up: the files this run wrote in the work folder, nothing else.
  ProgressText = "Cleaning up\n";
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (GetDocName(drawings[size_t(i)].projectId, drawings[size_t(i)].documentId, name)) {
      ProgressPercent = i * 3 / count + 96;
      UpdateProgress();
    } else {
      WriteLog("\tUNABLE TO delete DATA FILE %d %s\n", i, name.c_str());
    }
  }
  written.DeleteAll();

  // 17. The application's summary.
  WriteLog("\n");
  if (std::FILE* f = win::OpenFile(PopulateLogPath, "rb")) {
    std::string line;
    for (;;) {
      ReadLineBytes(f, line);
      if (line.empty()) break;
      if (line.size() < 90) WriteLog("\tfile %d %s\n", count, line.c_str());
    }
    std::fclose(f);
  }

  // 18. Every failed check-out.
  for (size_t at = 0; at < failures.size();) {
    size_t end = failures.find('\n', at);
    WriteLog("\t%s\n", failures.substr(at, end - at).c_str());
    at = end + 1;
  }
  WriteLog("\n");

  // 19.
  const std::string popLog = TempDir + "pop.log";
  if (!win::DeleteFile(popLog)) WriteLog("\tDidn't find old %s\n", popLog.c_str());
  win::DeleteFile(TempDir + "populate.log");

  // 20.
  ProgressPercent = 99;
  ProgressText = win::FormatText("FieldFill complete on %d items\n", count);
  UpdateProgress();
  WriteLog("\n\tPopulate Complete\n");
  CloseProgress();
  return 0;
}

int PopulateDrawingEDFsForFolder(uint32_t projectId) {
  std::vector<int32_t> documentIds, flags;
  int n = ListProjectDgnDocs(int32_t(projectId), documentIds, flags);
  if (n < 0) n = 0;
  n = std::min<int>(n, int(std::min(documentIds.size(), flags.size())));
  std::vector<uint32_t> projects(static_cast<size_t>(n), projectId), documents(static_cast<size_t>(n)),
      records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    documents[size_t(i)] = uint32_t(documentIds[size_t(i)]);
    records[size_t(i)] = uint32_t(flags[size_t(i)]);
  }
  return PopulateDrawingEDFs(projects.data(), documents.data(), records.data(), n);
}
