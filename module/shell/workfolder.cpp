#include "shell/workfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "mfc/afxwin.h"
#include "winapi/winapi.h"

namespace {

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace

bool WorkFolder::Enter(std::string_view name, std::string_view fallback, bool empty) {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) return EnterFolder(WithSlash(temp) + std::string(name) + "\\", empty);
  if (!fallback.empty()) return EnterFolder(fallback, empty);
  // TempDir as found is not the command's own: held, never emptied.
  return lock_.Acquire(TempDir) != win::FolderLock::Result::Busy;
}

bool WorkFolder::EnterFolder(std::string_view folder, bool empty) {
  TempDir = WithSlash(folder);
  win::CreateFolderTree(WithoutSlash(TempDir));
  if (lock_.Acquire(TempDir) == win::FolderLock::Result::Busy) return false;
  if (empty) EmptyFolder(TempDir);
  return true;
}

int RefuseSecondRun(const char* logName, const char* commandTitle, const char* caption) {
  CreateLogFile(logName);
  WriteLog("\n\tANOTHER %s RUN IS USING %s\nterminated\n", win::Upper(commandTitle).c_str(), TempDir.c_str());
  const std::string text = std::string("Another ") + commandTitle + " run is working in " + TempDir +
                           "\nTry again when it has finished.";
  MessageBox(nullptr, text.c_str(), caption, MB_ICONEXCLAMATION);
  return 0;
}

// ---- check-outs of a run -------------------------------------------------------------------

namespace {

constexpr const char* kJournalName = "checkouts.txt";

// This process's run folder, made and locked on its first check-out.
struct RunJournal {
  win::FolderLock lock;
  std::string folder;   // ends in "\"
  bool failed = false;

  bool Open() {
    if (lock.Holding()) return true;
    if (failed) return false;
    std::random_device random;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string root = RunJournalFolder();
    if (root.empty()) {
      failed = true;   // no TEMP and no home folder: nothing to keep a journal in
      return false;
    }
    for (int attempt = 0; attempt < 8 && !lock.Holding(); ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "run-%llx-%08x", static_cast<unsigned long long>(now), random());
      folder = root + name + "\\";
      if (win::Exists(WithoutSlash(folder)) || !win::CreateFolderTree(WithoutSlash(folder))) continue;
      if (lock.Acquire(folder) != win::FolderLock::Result::Held) continue;
    }
    if (!lock.Holding()) {
      failed = true;
      WriteLog("\tcould not make a run folder under %s: check-outs of this run are not recorded\n",
               root.c_str());
    }
    return lock.Holding();
  }

  // The journal stays open between lines (each line reaches the file at once). Before each line
  // the open file is looked at through its handle: removed, renamed over or made read-only, it is
  // opened again by its path, as a fresh open would be, or refused.
  void Append(const std::string& line) {
    if (!Open()) return;
    struct stat st;
    if (file && (::fstat(fileno(file), &st) != 0 || st.st_nlink == 0 || (st.st_mode & S_IWUSR) == 0)) Close();
    if (!file) {
      file = win::OpenFile(folder + kJournalName, "a");
      if (file) ::fcntl(fileno(file), F_SETFD, FD_CLOEXEC);   // not inherited by programs the module starts
    }
    if (!file) {
      WriteLog("\tcould not write %s%s\n", folder.c_str(), kJournalName);
      return;
    }
    if (std::fputs(line.c_str(), file) < 0 || std::fflush(file) != 0) Close();
  }

  void Close() {
    if (file) std::fclose(file);
    file = nullptr;
  }

  std::FILE* file = nullptr;   // the open journal, null until its first line
};

RunJournal& Journal() {
  static RunJournal journal;
  return journal;
}

using DocKey = std::pair<int32_t, int32_t>;

// What a journal still holds: the documents out ((project, document) -> working file, "" unknown)
// and the documents made but not finished.
struct Pending {
  std::map<DocKey, std::string> out;
  std::map<DocKey, bool> unfinished;
  std::map<int32_t, std::vector<std::string>> unfinishedByName;   // folder -> names, ids unknown
};

Pending StillOpen(const std::string& path) {
  Pending pending;
  auto& out = pending.out;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return pending;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    char kind = 0;
    long project = 0, document = 0;
    int used = 0;
    if (std::sscanf(line, "%c %ld %ld%n", &kind, &project, &document, &used) < 3) continue;
    std::string rest = line + used;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    const auto key = std::make_pair(static_cast<int32_t>(project), static_cast<int32_t>(document));
    if (kind == '+') out[key] = rest;
    else if (kind == '-') out.erase(key);
    else if (kind == 'n' && document == 0 && !rest.empty()) pending.unfinishedByName[key.first].push_back(rest);
    else if (kind == 'n') pending.unfinished[key] = true;
    else if (kind == 'N') pending.unfinished.erase(key);
    // Once the id is known, or the creation is over, the name's note is done with.
    if ((kind == 'n' && document != 0 && !rest.empty()) || (kind == 'N' && !rest.empty())) {
      auto& names = pending.unfinishedByName[key.first];
      names.erase(std::remove(names.begin(), names.end(), rest), names.end());
    }
  }
  std::fclose(f);
  return pending;
}

}  // namespace

void ResetRunJournalForTest() {
  Journal().Close();
  Journal().lock.Release();
  Journal().folder.clear();
  Journal().failed = false;
}

std::string RunJournalFolder() {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) return WithSlash(temp) + "corvane-runs\\";
  // Without TEMP the home folder's temp; without either there is no folder (never the current one).
  return HomeDir.empty() ? std::string() : HomeDir + "temp\\corvane-runs\\";
}

namespace {

// One journal line: its kind, the document, and a text (a working file or a name) when given. A line
// that ends something is written only when this run has a journal at all.
void NoteLine(char kind, int32_t projectId, int32_t documentId, std::string_view text, bool ending) {
  if (ending && !Journal().lock.Holding()) return;
  char head[64];
  std::snprintf(head, sizeof head, "%c %d %d", kind, projectId, documentId);
  std::string line = head;
  if (!text.empty()) line += " " + std::string(text);
  Journal().Append(line + "\n");
}

}  // namespace

void NoteCheckOut(int32_t projectId, int32_t documentId, std::string_view outPath) {
  NoteLine('+', projectId, documentId, outPath, false);
}

void NoteNewDoc(int32_t projectId, int32_t documentId, std::string_view name) {
  NoteLine('n', projectId, documentId, name, false);
}

void NoteNewDocDone(int32_t projectId, int32_t documentId, std::string_view name) {
  NoteLine('N', projectId, documentId, name, true);
}

void NoteCheckOutEnded(int32_t projectId, int32_t documentId) { NoteLine('-', projectId, documentId, {}, true); }

int TakeBackDeadRunCheckOuts() {
  const std::string root = RunJournalFolder();
  if (root.empty() || !win::IsFolder(WithoutSlash(root))) return 0;
  int freed = 0;
  const LONG user = aaApi_GetCurrentUserId();
  for (const win::FindEntry& entry : win::FindFiles(root + "run-*")) {
    if (!entry.isFolder) continue;
    const std::string folder = root + entry.name + "\\";
    if (folder == Journal().folder) continue;
    win::FolderLock lock;
    if (lock.Acquire(folder) != win::FolderLock::Result::Held) continue;   // a live run's, or unreadable
    bool keep = false;
    const Pending pending = StillOpen(folder + kJournalName);
    for (const auto& [key, outPath] : pending.out) {
      const auto [project, document] = key;
      if (aaApi_SelectDocument(project, document) != 1) continue;   // gone, or another datasource's
      if (aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0) != user) continue;
      const wchar_t* held = aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0);
      if (!outPath.empty() && (!held || win::Narrow(held) != outPath)) continue;   // checked out anew since
      if (aaApi_FreeDocument(project, document, user)) {
        ++freed;
        WriteLog("\tFREED doc %d in proj %d: left checked out by a run that ended (working file %s kept)\n",
                 document, project, outPath.empty() ? "unknown" : outPath.c_str());
      } else {
        keep = true;
        WriteLog("\tcould not free doc %d in proj %d left checked out by a run that ended\n", document,
                 project);
      }
    }
    // A creation noted by name only: the run died around it; a document of that name is the run's.
    std::map<DocKey, bool> unfinished = pending.unfinished;
    for (const auto& [project, names] : pending.unfinishedByName) {
      for (const std::string& name : names) {
        const std::wstring wide = win::Widen(name);
        const LONG n = aaApi_SelectDocumentsByNameProp(project, nullptr, wide.c_str(), nullptr, nullptr);
        for (LONG i = 0; i < n; ++i) unfinished[{project, aaApi_GetDocumentId(i)}] = true;
      }
    }
    for (const auto& [key, unused] : unfinished) {
      const auto [project, document] = key;
      if (aaApi_SelectDocument(project, document) != 1) continue;   // gone already
      if (aaApi_DeleteDocument(0, project, document)) {
        ++freed;
        WriteLog("\tDELETED doc %d in proj %d: made by a run that ended before it was finished\n", document,
                 project);
      } else {
        keep = true;
        WriteLog("\tcould not delete doc %d in proj %d left unfinished by a run that ended\n", document, project);
      }
    }
    if (keep) continue;   // tried again by the next run
    win::DeleteFile(folder + kJournalName);
    win::RemoveFolder(WithoutSlash(folder));
  }
  return freed;
}
