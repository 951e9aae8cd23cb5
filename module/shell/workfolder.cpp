#include "shell/workfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <cwchar>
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
constexpr int kJournalVersion = 2;
constexpr size_t kLongestLine = 4096;   // a longer line is not one this module wrote

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The check sum that ends each journal line: a line cut short, or run into the next, fails it.
uint32_t LineSum(std::string_view body) {
  uint32_t h = 2166136261u;
  for (unsigned char c : body) h = (h ^ c) * 16777619u;
  return h;
}

std::string SumLine(const std::string& body) {
  char sum[16];
  std::snprintf(sum, sizeof sum, " *%08x\n", LineSum(body));
  return body + sum;
}

// The open datasource's name and this user's id, which every journal names in its first line.
struct Owner {
  std::string datasource;
  int32_t user = 0;
};

Owner CurrentOwner() {
  Owner owner;
  wchar_t name[1024] = {};
  if (aaApi_GetActiveDatasourceName(name, 1023)) owner.datasource = win::Narrow(name);
  owner.user = aaApi_GetCurrentUserId();
  return owner;
}

// This process's run folder, made and locked on its first note.
struct RunJournal {
  win::FolderLock lock;
  std::string folder;   // ends in "\"
  bool failed = false;
  bool cut = false;     // the last line may have reached the file in part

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
      WriteLog("\tcould not make a run folder under %s: check-outs of this run are not recorded (%s)\n",
               root.c_str(), FileErrorText().c_str());
    }
    return lock.Holding();
  }

  // The journal stays open between lines (each line reaches the file at once). Before each line
  // the open file is looked at through its handle: removed, renamed over or made read-only, it is
  // opened again by its path, as a fresh open would be, or refused. A journal begins with the line
  // that names its datasource and user.
  void Append(const std::string& line) {
    if (!Open()) return;
    struct stat st;
    if (file && (::fstat(fileno(file), &st) != 0 || st.st_nlink == 0 || (st.st_mode & S_IWUSR) == 0)) Close();
    std::string text = line;
    if (!file) {
      file = win::OpenFile(folder + kJournalName, "a");
      if (file) {
        ::fcntl(fileno(file), F_SETFD, FD_CLOEXEC);   // not inherited by programs the module starts
        if (::fstat(fileno(file), &st) == 0 && st.st_size == 0) {
          const Owner owner = CurrentOwner();
          char head[64];
          std::snprintf(head, sizeof head, "J %d %d %lld ", kJournalVersion, owner.user,
                        static_cast<long long>(NowMs()));
          text = SumLine(head + owner.datasource) + text;
          cut = false;
        }
      }
    }
    if (!file) {
      WriteLog("\tcould not write %s%s (%s)\n", folder.c_str(), kJournalName, FileErrorText().c_str());
      return;
    }
    if (cut) text = "\n" + text;   // ends a line a failed write left in part (the reader skips it)
    cut = std::fputs(text.c_str(), file) < 0 || std::fflush(file) != 0;
    if (cut) Close();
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
using NameKey = std::pair<int32_t, std::string>;

// A check-out noted: when (the first note), the folder asked for and the working file once made.
struct OutNote {
  int64_t since = 0;
  std::string folder, path;
};
// A document made: since when (the note of its name before the creation, else its own note), the
// GUID once noted.
struct MadeNote {
  int64_t since = 0;
  std::string guid;
};

// What a journal still holds.
struct Pending {
  bool owned = false;      // its first line names a datasource and user
  Owner owner;
  std::map<DocKey, OutNote> out;
  std::map<DocKey, MadeNote> made;
  std::map<NameKey, int64_t> named;   // creations noted by name, the id unknown: when noted
  int skipped = 0;                    // lines not whole or not well formed
};

// One whole journal line: "<kind> <a> <b> <ms>[ <text>] *<sum>".
struct Line {
  char kind = 0;
  int64_t a = 0, b = 0, time = 0;
  std::string text;
};

bool ParseNumber(std::string_view& rest, int64_t low, int64_t high, int64_t& value) {
  size_t n = 0;
  const bool negative = !rest.empty() && rest[0] == '-';
  if (negative) ++n;
  const size_t digits = n;
  value = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9' && n - digits < 18) value = value * 10 + (rest[n++] - '0');
  if (n == digits || (n < rest.size() && rest[n] != ' ')) return false;
  if (negative) value = -value;
  rest.remove_prefix(n);
  if (!rest.empty()) rest.remove_prefix(1);
  return value >= low && value <= high;
}

bool ParseLine(std::string_view line, Line& out) {
  if (line.size() < 12 || line.size() > kLongestLine) return false;
  const size_t star = line.rfind(" *");
  if (star == std::string_view::npos || line.size() - star != 10) return false;
  const std::string_view body = line.substr(0, star);
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", LineSum(body));
  if (line.substr(star + 2) != sum) return false;
  if (body.size() < 2 || body[1] != ' ' || std::string_view("JoO+-nNg").find(body[0]) == std::string_view::npos)
    return false;
  out.kind = body[0];
  std::string_view rest = body.substr(2);
  constexpr int64_t kMax = 2147483647;
  if (!ParseNumber(rest, out.kind == 'J' ? 0 : -kMax, kMax, out.a) || !ParseNumber(rest, 0, kMax, out.b)) return false;
  if (!ParseNumber(rest, 0, int64_t(1) << 50, out.time)) return false;
  out.text = std::string(rest);
  return out.a != 0;
}

// The journal read once, line by line: whole, well-formed lines count; any other is skipped and
// counted.
Pending StillOpen(const std::string& path) {
  Pending p;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return p;
  std::string all;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.append(buffer, n);
  std::fclose(f);
  size_t at = 0;
  bool first = true;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos) {   // cut short: no line end
      ++p.skipped;
      break;
    }
    const std::string_view text(all.data() + at, end - at);
    at = end + 1;
    Line l;
    if (!ParseLine(text, l) || (l.kind == 'J') != first) {
      if (first) return p;   // no owner: the journal is no one's this module can tell
      ++p.skipped;
      continue;
    }
    if (first) {
      first = false;
      if (l.a != kJournalVersion || l.text.empty()) return p;
      p.owned = true;
      p.owner = {l.text, static_cast<int32_t>(l.b)};
      continue;
    }
    const DocKey key{static_cast<int32_t>(l.a), static_cast<int32_t>(l.b)};
    switch (l.kind) {
      case 'o': {   // about to check out into the folder given
        OutNote& note = p.out[key];
        if (!note.since) note.since = l.time;
        if (note.folder.empty()) note.folder = l.text;
        break;
      }
      case '+': {
        OutNote& note = p.out[key];
        if (!note.since) note.since = l.time;
        if (!l.text.empty()) note.path = l.text;
        break;
      }
      case '-': p.out.erase(key); break;
      case 'n':
        if (key.second == 0) {
          if (!l.text.empty()) p.named.emplace(NameKey{key.first, l.text}, l.time);
          break;
        } else {
          MadeNote& made = p.made[key];
          made.since = l.time;
          if (!l.text.empty()) {
            auto named = p.named.find({key.first, l.text});
            if (named != p.named.end()) {
              made.since = named->second;
              p.named.erase(named);
            }
          }
        }
        break;
      case 'g': {
        auto made = p.made.find(key);
        if (made != p.made.end()) made->second.guid = l.text;
        break;
      }
      case 'N':
        if (key.second == 0) p.named.erase({key.first, l.text});
        else p.made.erase(key);
        break;
      default:
        ++p.skipped;
    }
  }
  return p;
}

}  // namespace

void ResetRunJournalForTest() {
  Journal().Close();
  Journal().lock.Release();
  Journal().folder.clear();
  Journal().failed = false;
  Journal().cut = false;
}

std::string RunJournalFolder() {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) return WithSlash(temp) + "corvane-runs\\";
  // Without TEMP the home folder's temp; without either there is no folder (never the current one).
  return HomeDir.empty() ? std::string() : HomeDir + "temp\\corvane-runs\\";
}

namespace {

// One journal line: its kind, the document, the time, and a text (a working file, a folder, a name or
// a GUID) when given. A line that ends something is written only when this run has a journal at all.
void NoteLine(char kind, int32_t projectId, int32_t documentId, std::string_view text, bool ending,
              int64_t at = 0) {
  if (ending && !Journal().lock.Holding()) return;
  char head[80];
  std::snprintf(head, sizeof head, "%c %d %d %lld", kind, projectId, documentId,
                static_cast<long long>(at ? at : NowMs()));
  std::string line = head;
  // A text is one line of the journal: a line end in it would be read as a damaged line.
  if (!text.empty() && text.find_first_of("\r\n") == std::string_view::npos) line += " " + std::string(text);
  Journal().Append(SumLine(line));
}

}  // namespace

void NoteCheckOut(int32_t projectId, int32_t documentId, std::string_view outPath, int64_t since) {
  NoteLine('+', projectId, documentId, outPath, false, since);
}

void NoteCheckOutInto(int32_t projectId, int32_t documentId, std::string_view folder) {
  NoteLine('o', projectId, documentId, folder, false);
}

void NoteNewDoc(int32_t projectId, int32_t documentId, std::string_view name) {
  NoteLine('n', projectId, documentId, name, false);
}


void NoteNewDocDone(int32_t projectId, int32_t documentId, std::string_view name) {
  NoteLine('N', projectId, documentId, name, true);
}

void NoteCheckOutEnded(int32_t projectId, int32_t documentId) { NoteLine('-', projectId, documentId, {}, true); }

void EndRunJournal() {
  RunJournal& journal = Journal();
  if (!journal.lock.Holding()) return;
  const Pending pending = StillOpen(journal.folder + kJournalName);
  if (!pending.out.empty() || !pending.made.empty() || !pending.named.empty()) return;   // still in use
  journal.Close();
  win::DeleteFile(journal.folder + kJournalName);
  win::RemoveFolder(WithoutSlash(journal.folder));
  journal.lock.Release();
  journal.folder.clear();
}

namespace {

// A datasource time text "yyyy-mm-dd hh:mm:ss.mmm" (UTC) in ms; 0 when there is none.
int64_t TimeMs(const wchar_t* text) {
  if (!text) return 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (std::swscanf(text, L"%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7) return 0;
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<int64_t>(timegm(&t)) * 1000 + ms;
}

std::string GuidText(const GUID* g) {
  if (!g) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(g);
  std::string text;
  char two[3];
  for (size_t i = 0; i < sizeof(GUID); ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

std::string Text(const wchar_t* wide) { return wide ? win::Narrow(wide) : std::string(); }

// What the datasource says of a document (selected by SelectDocument).
struct DocFacts {
  bool exists = false;
  std::string name, outPath, guid;
  int32_t outUser = 0, creator = 0;
  int64_t created = 0, changed = 0, outAt = 0;
};

DocFacts Facts(int32_t projectId, int32_t documentId) {
  DocFacts f;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return f;
  f.exists = true;
  f.name = Text(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, 0));
  f.outUser = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
  f.outPath = Text(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0));
  f.creator = aaApi_GetDocumentNumericProperty(DOC_PROP_CREATORID, 0);
  f.created = TimeMs(aaApi_GetDocumentStringProperty(DOC_PROP_CREATETIME, 0));
  f.changed = TimeMs(aaApi_GetDocumentStringProperty(DOC_PROP_UPDATETIME, 0));
  f.outAt = TimeMs(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTIME, 0));
  f.guid = GuidText(aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0));
  return f;
}

// A document found by name is the dead run's only when this user made it after the note, and no
// one changed it or checked it out since it was made (the runs that note names make documents
// checked in).
bool ProvablyMadeByName(const DocFacts& f, int32_t user, int64_t since) {
  return f.exists && f.creator == user && f.created != 0 && f.created >= since && f.changed == f.created &&
         f.outAt == 0 && f.outUser == 0;
}

// Deletes a document with its attribute record, as the data layer's own deletion does.
bool DeleteWithRecord(int32_t projectId, int32_t documentId) {
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  const LONG record = aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) == 1
                          ? LinkedAttRecord(tableId, projectId, documentId)
                          : 0;
  if (!aaApi_DeleteDocument(0, projectId, documentId)) return false;
  if (record > 0 && !aaApi_DeleteEnvAttr(tableId, record))
    TakeBackLog("\tcould not remove attribute record %d of deleted doc %d: %s\n", int(record), documentId,
                Text(aaApi_GetLastErrorDetail()).c_str());
  return true;
}

// The working file of a freed check-out, moved where no command empties it; its new path.
std::string KeepWorkingFile(const std::string& path) {
  if (path.empty() || !win::IsFile(path)) return path;
  const std::string kept = RunJournalFolder() + "kept\\";
  win::CreateFolderTree(WithoutSlash(kept));
  const PathParts parts = SplitPath(path);
  std::string target = kept + parts.name + parts.ext;
  for (int n = 2; win::Exists(target) && n < 1000; ++n) target = kept + parts.name + "_" + std::to_string(n) + parts.ext;
  return win::MoveFile(path, target) ? target : path;
}

std::vector<std::string>& Said() {
  static std::vector<std::string> said;
  return said;
}

}  // namespace

void TakeBackLog(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  NextLogLines() += text;
}

std::vector<std::string> TakenBackSummary() {
  std::vector<std::string> said;
  said.swap(Said());
  return said;
}

int TakeBackDeadRunCheckOuts() {
  const std::string root = RunJournalFolder();
  if (root.empty() || !win::IsFolder(WithoutSlash(root))) return 0;
  int done = 0;
  const Owner me = CurrentOwner();
  if (me.datasource.empty() || me.user == 0) return 0;
  for (const win::FindEntry& entry : win::FindFiles(root + "run-*")) {
    if (!entry.isFolder) continue;
    const std::string folder = root + entry.name + "\\";
    if (folder == Journal().folder) continue;
    // The owner is read before the folder is locked: another user's or datasource's journal is
    // not touched at all.
    Pending pending = StillOpen(folder + kJournalName);
    if (!pending.owned || pending.owner.datasource != me.datasource || pending.owner.user != me.user) continue;
    win::FolderLock lock;
    if (lock.Acquire(folder) != win::FolderLock::Result::Held) continue;   // a live run's, or unreadable
    pending = StillOpen(folder + kJournalName);   // read again under the lock: the run may have written since
    if (!pending.owned) continue;
    bool keep = false;
    if (pending.skipped)
      TakeBackLog("\t%d damaged line(s) skipped in %s%s\n", pending.skipped, folder.c_str(), kJournalName);
    auto left = [&](int32_t project, int32_t document, const char* why) {
      TakeBackLog("\tLEFT doc %d in proj %d: %s\n", document, project, why);
      Said().push_back("left doc " + std::to_string(document) + " in folder " + std::to_string(project) + ": " + why);
    };
    for (const auto& [key, note] : pending.out) {
      const auto [project, document] = key;
      const DocFacts f = Facts(project, document);
      if (!f.exists || f.outUser == 0) continue;   // gone, or given back
      if (f.outUser != me.user) continue;           // checked out anew by someone else: theirs
      // This run's check-out: the working file it was given, or (noted before the call only) one in
      // the folder it asked for, checked out after the note.
      std::string asked = note.folder.empty() ? std::string() : win::MapPath(note.folder);
      while (!asked.empty() && asked.back() == '/') asked.pop_back();
      const bool sameFile = !note.path.empty() ? f.outPath == note.path
                                               : !asked.empty() && win::StartsWith(win::MapPath(f.outPath), asked + "/");
      if (!sameFile || f.outAt == 0 || f.outAt < note.since) {
        left(project, document, "checked out to you, but not provably by the run that ended");
        continue;
      }
      if (aaApi_FreeDocument(project, document, me.user)) {
        ++done;
        const std::string kept = KeepWorkingFile(f.outPath);
        TakeBackLog("\tFREED doc %d in proj %d: left checked out by a run that ended (working file %s kept)\n",
                    document, project, kept.empty() ? "unknown" : kept.c_str());
        Said().push_back("freed " + f.name + " (working file " + (kept.empty() ? "unknown" : kept) + " kept)");
      } else {
        keep = true;
        TakeBackLog("\tcould not free doc %d in proj %d left checked out by a run that ended: %s\n", document,
                    project, Text(aaApi_GetLastErrorDetail()).c_str());
      }
    }
    // The documents the run made but did not finish: by id (and GUID once noted), or by name when the
    // run died around the creation.
    std::vector<std::pair<DocKey, int64_t>> byName;
    for (const auto& [named, since] : pending.named) {
      const std::wstring wide = win::Widen(named.second);
      const LONG n = aaApi_SelectDocumentsByNameProp(named.first, nullptr, wide.c_str(), nullptr, nullptr);
      std::vector<int32_t> ids;
      for (LONG i = 0; i < n; ++i) ids.push_back(aaApi_GetDocumentId(i));
      for (int32_t id : ids) byName.push_back({{named.first, id}, since});
    }
    auto remove = [&](int32_t project, int32_t document, const DocFacts& f) {
      if (f.outUser == me.user && !aaApi_FreeDocument(project, document, me.user)) {
        keep = true;
        TakeBackLog("\tcould not free doc %d in proj %d left unfinished by a run that ended\n", document, project);
        return;
      }
      if (DeleteWithRecord(project, document)) {
        ++done;
        TakeBackLog("\tDELETED doc %d in proj %d: made by a run that ended before it was finished\n", document,
                    project);
        Said().push_back("deleted " + f.name + " (made but not finished)");
      } else {
        keep = true;
        TakeBackLog("\tcould not delete doc %d in proj %d left unfinished by a run that ended: %s\n", document,
                    project, Text(aaApi_GetLastErrorDetail()).c_str());
      }
    };
    for (const auto& [key, note] : pending.made) {
      const auto [project, document] = key;
      const DocFacts f = Facts(project, document);
      if (!f.exists) continue;   // gone already
      if (f.creator != me.user || (note.since && f.created < note.since) || (!note.guid.empty() && note.guid != f.guid)) {
        TakeBackLog("\t\tdoc %d: made by user %d at %lld, the run noted it at %lld%s\n", document, f.creator,
                    static_cast<long long>(f.created), static_cast<long long>(note.since),
                    !note.guid.empty() && note.guid != f.guid ? ", another GUID" : "");
        left(project, document, "not provably made by the run that ended");
      } else if (f.outUser != 0 && f.outUser != me.user) {
        left(project, document, "made by a run that ended, but checked out by another user now");
      } else {
        remove(project, document, f);
      }
    }
    for (const auto& [key, since] : byName) {
      const auto [project, document] = key;
      const DocFacts f = Facts(project, document);
      if (!f.exists) continue;
      if (!ProvablyMadeByName(f, me.user, since)) {
        TakeBackLog("\t\tdoc %d: made by user %d at %lld, changed at %lld, out at %lld (to %d); the run noted it at %lld\n",
                    document, f.creator, static_cast<long long>(f.created), static_cast<long long>(f.changed),
                    static_cast<long long>(f.outAt), f.outUser, static_cast<long long>(since));
        left(project, document, ("\"" + f.name + "\" not provably made by the run that ended").c_str());
        continue;
      }
      remove(project, document, f);
    }
    if (keep) continue;   // tried again by the next command
    win::DeleteFile(folder + kJournalName);
    win::RemoveFolder(WithoutSlash(folder));
  }
  return done;
}

int32_t MadeDespiteFailure(int32_t projectId, std::string_view name, int64_t since) {
  const std::wstring wide = win::Widen(name);
  const LONG n = aaApi_SelectDocumentsByNameProp(projectId, nullptr, wide.c_str(), nullptr, nullptr);
  if (n != 1) return 0;
  const int32_t id = aaApi_GetDocumentId(0);
  return MadeByThisRunSince(projectId, id, since) ? id : 0;
}

bool MadeByThisRunSince(int32_t projectId, int32_t documentId, int64_t since) {
  return ProvablyMadeByName(Facts(projectId, documentId), aaApi_GetCurrentUserId(), since);
}

int64_t JournalNow() { return NowMs(); }

void NoteNewDocGuid(int32_t projectId, int32_t documentId, const GUID* guid) {
  if (guid) NoteLine('g', projectId, documentId, GuidText(guid), true);
}

int32_t LinkedAttRecord(int32_t tableId, int32_t projectId, int32_t documentId) {
  LONG columns = 0;
  if (aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId, nullptr, &columns,
                                   nullptr, 0) < 1)
    return 0;
  for (LONG i = 0; i < columns; ++i) {
    const wchar_t* name = aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, i);
    if (name && win::EqualNoCase(win::Narrow(name), "a_attrno")) return aaApi_GetLinkDataNumericColumnValue(0, i);
  }
  return 0;
}
