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
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

constexpr int kMaxSelection = 19999;
constexpr int kListedNames = 39;
constexpr size_t kListMax = 8191;
const char kCaption[] = "Corvane FieldFill";

// A confirmed cancel prompt stops the command: logged, the window goes.
bool Cancelled() {
  if (!ConfirmCancel("Populate")) return false;
  WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
  CloseSharedProgress();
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
  std::string notFilled;   // why the drawing was not filled; empty when it was
};

// The application writes a drawing's new file beside it under this ending and renames it over
// the drawing; a program ended in between leaves it behind.
const char kPartialOutput[] = ".ustn-new";

// Why the batch run did not fill the drawing, empty when it did. The application leaves the
// drawing's log beside it ending "<n> fields populated" when it wrote the drawing, and a line
// "<why>, left unchanged" when it did not.
std::string FillResult(const Drawing& d, const PopulateBatchRun& batch) {
  if (!batch.ran) return "the design program did not run";
  std::string log;
  const std::string logPath = WithExtension(d.path, ".log");
  std::FILE* f = logPath.empty() ? nullptr : win::OpenFile(logPath, "rb");
  if (f) {
    char buf[4096];
    size_t n;
    while (log.size() < (1u << 20) && (n = std::fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
    std::fclose(f);
  }
  std::string why;
  bool filled = false;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view populated = " fields populated", unchanged = ", left unchanged";
    if (line.size() > populated.size() && line.compare(line.size() - populated.size(), populated.size(), populated) == 0)
      filled = true;
    else if (line.size() > unchanged.size() &&
             line.compare(line.size() - unchanged.size(), unchanged.size(), unchanged) == 0)
      why = line.substr(0, line.size() - unchanged.size());
  }
  if (filled) return {};
  std::string result = !f             ? "FieldFill left no log for it"
                       : why.empty() ? "FieldFill did not finish it"
                                     : "FieldFill left it unchanged: " + why;
  if (batch.timedOut) result += " (the design program timed out and was ended)";
  else if (batch.exitCode != 0) result += win::FormatText(" (the design program ended with exit code %d)", batch.exitCode);
  return result;
}

// Gives back every document the run checked out: Return at the end of a run, the rest (a run
// stopped early) when it goes. A filled drawing is checked in; one that was not filled, or whose
// check-in fails, is freed as it was.
class ReturnCheckOuts {
 public:
  explicit ReturnCheckOuts(std::vector<Drawing>& drawings) : drawings_(drawings) {}
  ~ReturnCheckOuts() {
    for (Drawing& d : drawings_) {
      if (!d.checkedOut) continue;
      if (d.notFilled.empty()) d.notFilled = "the run stopped before it was checked in";
      WriteLog("\tFREED %s: the run stopped before it was checked in\n", d.name.c_str());
      Return(d);
    }
  }
  void Return(Drawing& d) {
    if (!d.checkedOut) return;
    d.checkedOut = false;
    if (d.notFilled.empty()) {
      if (CheckInDoc(d.projectId, d.documentId)) return;
      WriteLog("\tUNABLE TO CHECK IN %s\n", d.name.c_str());
      d.notFilled = "its check-in failed";
    }
    if (!FreeDoc(d.projectId, d.documentId)) WriteLog("\tUNABLE TO FREE %s\n", d.name.c_str());
  }

 private:
  std::vector<Drawing>& drawings_;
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

PopulateBatchRun RunPopulateMicroStation(const std::string& designFile) {
  PopulateBatchRun run;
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
    std::string prefs = win::Lower(UstnPath);
    size_t at = prefs.find("program\\microstation");
    if (at != std::string::npos) win::DeleteFile(prefs.substr(0, at) + "home\\prefs\\dfltuser.cfg");
  } else if (opens(UstnV8iPath)) {
    program = UstnV8iPath;
    workspace = UstnV8iWorkspace;
    win::CopyFile(HomeDir + "sys\\template2.xl_", application, false);
    copiedLibrary = win::CopyFile(HomeDir + "sys\\template3.xl_", supportLibrary, false);
  } else {
    MessageBox(nullptr, "USTN program not found, ", kCaption, MB_OK);
    return run;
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
    WriteLog("\tCANT open %s (%s)\n", application.c_str(), FileErrorText().c_str());
    MessageBox(nullptr, "Installation problem: USTN mdlApp not found, ", kCaption, MB_OK);
    removeCopies();
    return run;
  }
  if (!opens(macro)) {
    WriteLog("\tCANT open %s (%s)\n", macro.c_str(), FileErrorText().c_str());
    MessageBox(nullptr, "Installation problem: USTN vba not found, ", kCaption, MB_OK);
    removeCopies();
    return run;
  }
  if (!opens(script)) {
    MessageBox(nullptr, "Installation Error: USTN cmdfile not found, ", kCaption, MB_OK);
    removeCopies();
    return run;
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
  int32_t status = 1;   // left as it is when nothing could be started
  const int32_t exitCode = RunAndWaitA(program.c_str(), parameters.c_str(), &status, 9999);
  run.ran = status != 1;
  run.timedOut = status == kRunTimedOut;
  run.exitCode = run.timedOut ? 0 : exitCode;
  WriteLog("\tM'stn complete\n");
  if (!run.ran) WriteLog("\tthe design program could not be started\n");
  else if (run.timedOut) WriteLog("\tthe design program timed out and was ended\n");
  else if (exitCode != 0) WriteLog("\tthe design program ended with exit code %d\n", exitCode);
  removeCopies();
  return run;
}

namespace {

// The names of the selection, the first ones listed, for the confirmation.
std::string SelectionList(const uint32_t* projectIds, const uint32_t* documentIds, int count) {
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
  return list;
}

// The box for an empty selection, else the confirmation; true when the user goes on.
bool ConfirmSelection(const std::string& list, int count) {
  if (count == 0) {
    MessageBox(nullptr, win::FormatText("\n\nTOTAL %d DGNS in selection\n\nsorry", count).c_str(), kCaption,
               MB_ICONEXCLAMATION);
    WriteLog("\n\nno DGN files selected\nterminated\n");
    return false;
  }
  const char* question = count >= 5 ? "Populate all these?" : count >= 2 ? "Populate these?" : "Populate this?";
  const std::string confirm = list + win::FormatText("\n\nTOTAL %d DGNS\n\n%s", count, question);
  if (MessageBox(nullptr, confirm.c_str(), ("Corvane Populate EDF version " + ModuleVersion).c_str(),
                 MB_OKCANCEL) != IDOK) {
    WriteLog("\n\nUser cancelled\nterminated\n");
    return false;
  }
  return true;
}

// Pass 1: each drawing's ids and name; false after a confirmed cancel.
bool NameDrawings(std::vector<Drawing>& drawings, const uint32_t* projectIds, const uint32_t* documentIds,
                  const uint32_t* attRecordIds) {
  const int count = int(drawings.size());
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
    if (Cancelled()) return false;
    UpdateSharedProgress();
  }
  return true;
}

// What pass 2 builds up over the drawings.
struct CheckOutPass {
  std::string folder;     // the check-out folder
  std::FILE* script;      // the command script
  WrittenFiles& written;
  std::string failures;   // every failed check-out, however many
  std::string lastPath;   // the last drawing checked out that may go onto the command line
};

// A drawing that could not be checked out: noted beside where it would have been, in the
// progress text and in the failures.
void NoteFailedCheckOut(Drawing& d, const std::string& name, CheckOutPass& pass) {
  d.path.clear();
  d.notFilled = "it could not be checked out";
  WriteLog("\tUNABLE TO CHECK OUT %s\n", name.c_str());
  std::string note = win::Lower(d.fileName);
  size_t dgn = note.find(".dgn");
  if (dgn != std::string::npos) {
    note.replace(dgn, 4, ".log");
    if (std::FILE* f = win::OpenFile(pass.folder + note, "w")) {
      std::fprintf(f, "%s error - cannot check out", name.c_str());
      std::fclose(f);
    }
  }
  ProgressText += " failed";
  UpdateSharedProgress();
  pass.failures += d.fileName + " error - unable to check out\n";
  win::Sleep(1000);
}

// Pass 2 for the i-th drawing: checked out, its attributes exported, and its line in the
// script; false after a confirmed cancel.
bool PrepareDrawing(Drawing& d, int i, int count, CheckOutPass& pass) {
  const std::string& folder = pass.folder;
  std::string name;
  GetDocName(d.projectId, d.documentId, name);
  ProgressText = "Downloading Files\n" + name;
  ProgressPercent = (i + 1) * 20 / count + 10;
  if (Cancelled()) return false;
  UpdateSharedProgress();

  GetDocFileName(d.projectId, d.documentId, d.fileName);
  WriteLog("\tcheckout path %s\n", d.fileName.c_str());
  if (const char* fault = FileNameFault(d.fileName)) {
    WriteLog("\tREFUSED %s: its file name %s\n", name.c_str(), fault);
    d.notFilled = std::string("its file name ") + fault;
    return true;
  }
  const PathParts parts = SplitPath(d.fileName);
  d.xmlPath = folder + (folder.back() == '\\' ? "" : "\\") + parts.name + ".XML";

  ProgressText = "Checking out Drawing File\n" + name;
  if (Cancelled()) return false;
  UpdateSharedProgress();

  if (!CheckOutDoc(d.projectId, d.documentId, folder.c_str(), d.path)) {
    NoteFailedCheckOut(d, name, pass);
    return true;
  }
  d.checkedOut = true;
  pass.written.Add(d.path);
  pass.written.Add(WithExtension(d.path, ".log"));
  pass.written.Add(d.path + kPartialOutput);
  const bool pathSafe = SafeForCommandLine(d.path);
  if (pathSafe) pass.lastPath = d.path;

  ProgressText = "Extracting Attributes\n" + name;
  if (Cancelled()) return false;
  UpdateSharedProgress();
  pass.written.Add(d.xmlPath);
  // An attribute without a value leaves its field's text in the drawing: only values given go
  // into the record (one of blanks blanks the field).
  if (!ExportAttsToXml(d.projectId, d.documentId, d.attRecordId, d.xmlPath, true)) {
    d.notFilled = "its attributes could not be exported";
    return true;
  }

  if (!pathSafe) {
    WriteLog("\tSkipped %d %s: its path holds a double quote or a control character\n", i, name.c_str());
    d.notFilled = "its checked-out path holds a double quote or a control character";
    return true;
  }
  if (std::FILE* f = win::OpenFile(d.path, "rb")) {
    std::fclose(f);
    std::fprintf(pass.script, "NEWFILE %s\nPOPULATE\n", d.path.c_str());
    d.inScript = true;
  } else {
    WriteLog("\tSkipped %d %s\n", i, name.c_str());
    d.notFilled = "its checked-out file was not found";
  }
  return true;
}

// Passes 2 and 3 over the drawings inside the command script; false (the script closed) after a
// confirmed cancel.
bool WriteScript(std::vector<Drawing>& drawings, CheckOutPass& pass) {
  std::fputs("VBA LOAD CRVN.MVBA\n", pass.script);
  const int count = int(drawings.size());
  for (int i = 0; i < count; ++i) {
    if (!PrepareDrawing(drawings[size_t(i)], i, count, pass)) {
      std::fclose(pass.script);
      return false;
    }
  }
  std::fputs("QUIT\n", pass.script);
  std::fclose(pass.script);
  return true;
}

// The batch run over the script (none when no drawing is in it) and what it left: a partial
// output removed, each drawing in the script judged by its log.
void RunBatchAndJudge(std::vector<Drawing>& drawings, const std::string& lastPath) {
  const bool anyInScript = std::any_of(drawings.begin(), drawings.end(), [](const Drawing& d) { return d.inScript; });
  PopulateBatchRun batch;
  if (anyInScript) batch = RunPopulateMicroStation(lastPath);
  else WriteLog("\tno drawing to populate: the design program is not run\n");
  for (Drawing& d : drawings) {
    if (!d.inScript) continue;
    // A program that ended while writing a drawing leaves its new file beside it: never used.
    const std::string partial = d.path + kPartialOutput;
    if (FileExists(partial)) {
      win::DeleteFile(partial);
      WriteLog("\tremoved the partial output %s\n", partial.c_str());
    }
    d.notFilled = FillResult(d, batch);
  }
  const std::string lastLog = WithExtension(lastPath, ".log");
  if (!lastLog.empty()) CopyFileToLog(lastLog.c_str());
}

// Only what this run checked out goes back: a filled drawing is checked in, one that was not
// filled is freed unchanged.
void ReturnDrawings(std::vector<Drawing>& drawings, ReturnCheckOuts& returner) {
  const int count = int(drawings.size());
  for (int i = 0; i < count; ++i) {
    SetSharedProgress(i * 6 / count + 90);
    returner.Return(drawings[size_t(i)]);
  }
}

// Clean-up: the files this run wrote in the work folder, nothing else.
void CleanUp(const std::vector<Drawing>& drawings, WrittenFiles& written) {
  const int count = int(drawings.size());
  ProgressText = "Cleaning up\n";
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (GetDocName(drawings[size_t(i)].projectId, drawings[size_t(i)].documentId, name)) {
      SetSharedProgress(i * 3 / count + 96);
    } else {
      WriteLog("\tUNABLE TO delete DATA FILE %d %s\n", i, name.c_str());
    }
  }
  written.DeleteAll();
}

// The application's summary, every failed check-out, then every drawing not filled and why;
// the number not filled.
int LogOutcome(const std::vector<Drawing>& drawings, const std::string& failures) {
  const int count = int(drawings.size());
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
  for (size_t at = 0; at < failures.size();) {
    size_t end = failures.find('\n', at);
    WriteLog("\t%s\n", failures.substr(at, end - at).c_str());
    at = end + 1;
  }
  WriteLog("\n");
  int notFilled = 0;
  for (const Drawing& d : drawings) {
    if (d.notFilled.empty()) continue;
    ++notFilled;
    WriteLog("\tNOT POPULATED %s: %s\n", d.name.c_str(), d.notFilled.c_str());
  }
  return notFilled;
}

// The closing progress text, log lines and, when none was filled, the box.
void Finish(int count, int notFilled) {
  const std::string popLog = TempDir + "pop.log";
  if (!win::DeleteFile(popLog)) WriteLog("\tDidn't find old %s (%s)\n", popLog.c_str(), FileErrorText().c_str());
  win::DeleteFile(TempDir + "populate.log");

  ProgressPercent = 99;
  ProgressText = win::FormatText("FieldFill complete on %d items, %d not filled\n", count, notFilled);
  UpdateSharedProgress();
  WriteLog("\n\tPopulate Complete\n");
  WriteLog("\t%d of %d drawings not filled\n", notFilled, count);
  CloseSharedProgress();
  if (notFilled == count)
    MessageBox(nullptr,
               win::FormatText("FieldFill filled none of the %d drawings.\nThe log names each one and why.", count)
                   .c_str(),
               kCaption, MB_ICONEXCLAMATION);
}

}  // namespace

int PopulateDrawingEDFs(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds,
                        int count) {
  // The work folder, held for the run: a second run would empty it under the first.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::PopulateEdf)) return 0;
  CreateLogFile("POPULATE-EDF");

  // The design program's default user.
  if (!CheckUstnDefaultUser()) {
    MessageBox(nullptr, "Missing Default User in MicroStation (untitled.ucf)", kCaption, MB_ICONEXCLAMATION);
    return 0;
  }

  if (count < 0 || !projectIds || !documentIds) count = 0;
  if (count > kMaxSelection) count = kMaxSelection;
  if (!ConfirmSelection(SelectionList(projectIds, documentIds, count), count)) return 0;

  // Progress window and the check-out folder.
  ProgressPercent = 1;
  ProgressText = "Checking Files\n";
  WriteLog("\t%s:\n", win::FormatText("%d documents Selected\n", count).c_str());
  const std::string folder = TempDir.empty() ? std::string("C:\\temp\\") : TempDir;
  OpenSharedProgress();

  std::vector<Drawing> drawings(static_cast<size_t>(count));
  // Whatever ends the run, no document stays checked out by it.
  ReturnCheckOuts returner(drawings);
  if (!NameDrawings(drawings, projectIds, documentIds, attRecordIds)) return 0;

  WriteLog("\n");
  const std::string scriptPath = TempDir + "populate.cmd";
  std::FILE* script = win::OpenFile(scriptPath, "wb");
  if (!script) {
    MessageBox(nullptr, "Fatal error on cmdfile, ", kCaption, MB_ICONEXCLAMATION);
    CloseSharedProgress();
    return 0;
  }
  WrittenFiles written(folder);
  CheckOutPass pass{folder, script, written, {}, {}};
  if (!WriteScript(drawings, pass)) return 0;

  ProgressPercent = 28;
  ProgressText = "Writing EDfields...\n";
  if (Cancelled()) return 0;
  UpdateSharedProgress();
  ProgressPercent = 30;
  ProgressText = "Writing EDfields\n";
  UpdateSharedProgress();

  RunBatchAndJudge(drawings, pass.lastPath);

  ProgressPercent = 90;
  ProgressText = "Checking in drawings\n";
  if (Cancelled()) return 0;
  UpdateSharedProgress();
  win::DeleteFile(scriptPath);
  ReturnDrawings(drawings, returner);
  CleanUp(drawings, written);
  Finish(count, LogOutcome(drawings, pass.failures));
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
