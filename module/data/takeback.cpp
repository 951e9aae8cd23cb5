// The take-back of what ended runs left, and the guard that keeps their working files.
#include "data/takeback.h"

#include <cstdarg>
#include <cstdio>

#include "data/docs.h"
#include "data/unfinished.h"
#include "data/runjournal.h"
#include "pwclient/aaapi.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/folderlock.h"
#include "winapi/winapi.h"

namespace {

std::string Text(const wchar_t* wide) { return wide ? win::Narrow(wide) : std::string(); }

// The working file of a freed check-out, moved where no command empties it; its new path. A file
// in kept\ already stays where it is.
std::string KeepWorkingFile(const std::string& path) {
  if (path.empty() || !win::IsFile(path)) return path;
  const std::string kept = RunJournalFolder() + "kept\\";
  if (win::MapPath(WithoutSlash(SplitPath(path).drive + SplitPath(path).folder)) == win::MapPath(WithoutSlash(kept)))
    return path;
  win::CreateFolderTree(WithoutSlash(kept));
  const PathParts parts = SplitPath(path);
  std::string target = kept + parts.name + parts.ext;
  for (int n = 2; win::Exists(target) && n < 1000; ++n) target = kept + parts.name + "_" + std::to_string(n) + parts.ext;
  return win::MoveFile(path, target) ? target : path;
}

// What the datasource says of a document the take-back looks at.
struct DocFacts {
  bool exists = false;
  std::string name, outPath;
  int32_t outUser = 0;
  int64_t stamp = 0;
};

DocFacts Facts(int32_t projectId, int32_t documentId) {
  DocFacts f;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return f;
  f.exists = true;
  f.name = Text(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
  f.outUser = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
  f.outPath = Text(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0));
  f.stamp = aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0);
  return f;
}

// A journal this program cannot read (its first line is no owner line it knows) is moved aside once
// and said so; it is read no more.
void MoveAside(const std::string& root, const std::string& name, const std::string& why) {
  const std::string from = root + name, to = root + "unread-" + name;
  if (!win::MoveFile(from, to)) {
    TakeBackLog("\tthe run journal %s%s cannot be read (%s) and could not be moved aside: %s\n", from.c_str(),
                JournalFileName(), why.c_str(), FileErrorText().c_str());
    return;
  }
  TakeBackLog("\tthe run journal %s\\%s cannot be read (%s): moved aside to %s, read no more\n", from.c_str(),
              JournalFileName(), why.c_str(), to.c_str());
  SayToUser("a run journal that cannot be read (" + why + ") was moved aside to " + to);
}

}  // namespace

void TakeBackLog(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  NextLogLines() += text;
}

void GuardFolderEmptying() { KeepJournalledFiles = &KeepWorkingFilesOfEndedRuns; }

std::vector<std::string> KeepWorkingFilesOfEndedRuns(std::string_view folder) {
  std::vector<std::string> leave;
  const std::string root = RunJournalFolder();
  if (root.empty() || folder.empty() || !win::IsFolder(WithoutSlash(root))) return leave;
  const std::string emptied = win::MapPath(WithoutSlash(std::string(folder)));
  for (const win::FindEntry& entry : win::FindFiles(root + "run-*")) {
    if (!entry.isFolder) continue;
    const std::string run = root + entry.name + "\\", journal = run + JournalFileName();
    if (ReadJournalHead(journal).head != JournalRead::Head::Owned) continue;   // nothing it names can be read
    const JournalRead r = ReadJournal(journal);
    std::vector<std::pair<DocKey, std::string>> here;
    for (const auto& [key, note] : r.out) {
      if (note.path.empty() || !win::IsFile(note.path)) continue;
      const PathParts parts = SplitPath(note.path);
      if (win::MapPath(WithoutSlash(parts.drive + parts.folder)) == emptied) here.push_back({key, note.path});
    }
    if (here.empty()) continue;
    win::FolderLock lock;
    if (lock.Acquire(run) != win::FolderLock::Result::Held) {   // a live run's (this one's too): left
      for (const auto& file : here) leave.push_back(file.second);
      continue;
    }
    for (const auto& [key, path] : here) {
      const std::string kept = KeepWorkingFile(path);
      if (kept == path) {
        leave.push_back(path);
        continue;
      }
      NoteKeptInEndedJournal(journal, key.first, key.second, kept);
      TakeBackLog("\tthe working file %s of a run that ended was moved to %s before its folder was emptied\n",
                  path.c_str(), kept.c_str());
    }
  }
  return leave;
}

int TakeBackDeadRunCheckOuts() {
  const std::string root = RunJournalFolder();
  if (root.empty() || !win::IsFolder(WithoutSlash(root))) return 0;
  int done = 0;
  const std::string datasource = [] {
    wchar_t name[1024] = {};
    return aaApi_GetActiveDatasourceName(name, 1023) ? win::Narrow(name) : std::string();
  }();
  const int32_t me = aaApi_GetCurrentUserId();
  if (datasource.empty() || me == 0) return 0;
  for (const win::FindEntry& entry : win::FindFiles(root + "run-*")) {
    if (!entry.isFolder) continue;
    const std::string folder = root + entry.name + "\\", journal = folder + JournalFileName();
    // The first line is read before the folder is locked: another user's or datasource's journal,
    // or a later program's, is not touched at all.
    JournalRead head = ReadJournalHead(journal);
    if (head.head == JournalRead::Head::OtherVersion) continue;
    if (head.head == JournalRead::Head::Owned && (head.datasource != datasource || head.user != me)) continue;
    win::FolderLock lock;
    if (lock.Acquire(folder) != win::FolderLock::Result::Held) continue;   // a live run's, or unreadable
    JournalRead r = ReadJournal(journal);   // read again under the lock: the run may have written since
    if (r.head == JournalRead::Head::Missing || r.head == JournalRead::Head::Empty) {
      // A run that ended before its first line: nothing to take back.
      win::DeleteFile(journal);
      win::RemoveFolder(WithoutSlash(folder));
      continue;
    }
    if (r.head == JournalRead::Head::Unreadable) {
      lock.Release();
      MoveAside(root, entry.name, r.why);
      continue;
    }
    if (r.head != JournalRead::Head::Owned || r.datasource != datasource || r.user != me) continue;
    bool keep = false;
    if (r.skipped) TakeBackLog("\t%d damaged line(s) skipped in %s\n", r.skipped, journal.c_str());
    auto left = [&](int32_t project, const std::string& name, const char* why) {
      const std::string label = DocLabel(project, name);
      TakeBackLog("\t%s may be unfinished: check it (%s)\n", label.c_str(), why);
      SayToUser(label + " may be unfinished: check it");
    };
    // Check-outs: freed when this user holds the document at the working file the run was given and
    // its change stamp is still the one the run noted after its own last write to it. The same user's
    // check-out from another workstation may bear the same working file text (the same TEMP), never
    // the same stamp.
    for (const auto& [key, note] : r.out) {
      const int32_t project = key.first, document = key.second;   // plain names: a lambda below captures them
      if (r.made.count(key)) continue;   // a document the run made: taken back below
      const DocFacts f = Facts(project, document);
      if (!f.exists || f.outUser == 0) continue;   // gone, or given back
      if (f.outUser != me) continue;               // checked out anew by someone else: theirs
      if (note.path.empty()) {
        left(project, f.name, "checked out to you, but not provably by the run that ended");
        continue;
      }
      if (f.outPath != note.path || note.stamp <= 0 || f.stamp != note.stamp) {
        const std::string label = DocLabel(project, f.name);
        TakeBackLog("\t%s checked out to you elsewhere: check it (checked out at %s, not by the run that ended)\n",
                    label.c_str(), f.outPath.c_str());
        SayToUser(label + " checked out to you elsewhere: check it");
        continue;
      }
      const std::string working = note.kept.empty() ? note.path : note.kept;
      if (aaApi_FreeDocument(project, document, me)) {
        ++done;
        const std::string kept = KeepWorkingFile(working);
        const bool there = !kept.empty() && win::IsFile(kept);
        const std::string label = DocLabel(project, f.name);
        const std::string file = there ? "working file " + kept + " kept" : "its working file " + working + " is gone";
        TakeBackLog("\tFREED %s: left checked out by a run that ended (%s)\n", label.c_str(), file.c_str());
        SayToUser("freed " + label + " (" + file + ")");
      } else {
        keep = true;
        TakeBackLog("\tcould not free %s left checked out by a run that ended: %s\n",
                    DocLabel(project, f.name).c_str(), Text(aaApi_GetLastErrorDetail()).c_str());
      }
    }
    // Documents the run made and did not finish: deleted only when provably the run's, the proof read
    // again right before each deleting call.
    for (const auto& [key, noted] : r.made) {
      const int32_t project = key.first, document = key.second;   // plain names: a lambda below captures them
      MadeNote note = noted;
      Standing standing = ProveMade(project, document, note);
      if (standing == Standing::Gone) continue;
      if (standing == Standing::Another) {
        TakeBackLog("\tdoc %d in proj %d is not the document the run that ended made (another GUID): left alone\n",
                    document, project);
        continue;
      }
      const DocFacts f = Facts(project, document);
      if (standing == Standing::Changed) {
        left(project, f.name, f.outUser && f.outUser != me ? "made by a run that ended, checked out by another user now"
                                                           : "made by a run that ended, changed since");
        continue;
      }
      // The take-back's own writes (the free, the record's deletion) are noted as the run's were.
      auto noteOwnWrite = [&] {
        note.stamp = ChangeStampOf(project, document);
        NoteInEndedJournal(journal, project, document, note.stamp);
      };
      if (standing == Standing::OursHeldByMe) {
        if (!aaApi_FreeDocument(project, document, me)) {
          keep = true;
          TakeBackLog("\tcould not free %s left unfinished by a run that ended: %s\n", DocLabel(project, f.name).c_str(),
                      Text(aaApi_GetLastErrorDetail()).c_str());
          continue;
        }
        noteOwnWrite();
      }
      bool stopped = false;
      const bool deleted = DeleteDocWithRecord(project, document, 0, noteOwnWrite, [&] {
        standing = ProveMade(project, document, note);
        return standing == Standing::Ours;
      }, &stopped);
      const std::string label = DocLabel(project, f.name);
      if (deleted) {
        ++done;
        TakeBackLog("\tDELETED %s: made by a run that ended before it was finished\n", label.c_str());
        SayToUser("deleted " + label + " (made but not finished)");
      } else if (stopped) {
        // Taken or changed by someone else while it was being taken back: theirs from here on.
        if (standing != Standing::Gone && standing != Standing::Another)
          left(project, f.name, "made by a run that ended, taken or changed by someone else as it was being taken back");
      } else {
        keep = true;
        TakeBackLog("\tcould not delete %s left unfinished by a run that ended: %s\n", label.c_str(),
                    Text(aaApi_GetLastErrorDetail()).c_str());
        SayToUser(label + " may be unfinished: check it");
      }
    }
    // Names noted before a creation the run did not come back from: whatever bears the name is named
    // for the user, never deleted (a name proves nothing).
    for (const auto& [named, count] : r.making) {
      const std::wstring wide = win::Widen(named.second);
      const LONG n = aaApi_SelectDocumentsByNameProp(named.first, nullptr, wide.c_str(), nullptr, nullptr);
      if (n > 0) left(named.first, named.second, "a run that ended was making a document of this name");
    }
    if (keep) continue;   // tried again by the next command
    win::DeleteFile(journal);
    win::RemoveFolder(WithoutSlash(folder));
  }
  return done;
}
