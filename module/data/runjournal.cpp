// The run journal and the proof of a run's own documents.
#include "data/runjournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "pwclient/aaapi.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "data/unfinished.h"
#include "winapi/folderlock.h"
#include "winapi/winapi.h"

namespace {

constexpr const char* kJournalName = "checkouts.txt";
constexpr int kJournalVersion = 3;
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

bool HasControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A text for a line: one line of printable characters (a name's control characters become '?': the
// name only tells the user which document, it decides nothing).
std::string LineText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// One journal line body: "<kind> <a> <b> <ms>[ <text>]".
std::string Body(char kind, int64_t a, int64_t b, std::string_view text) {
  char head[96];
  std::snprintf(head, sizeof head, "%c %lld %lld %lld", kind, static_cast<long long>(a), static_cast<long long>(b),
                static_cast<long long>(NowMs()));
  std::string line = head;
  if (!text.empty()) line += " " + LineText(text);
  return line;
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

// The open datasource's name and this user's id, which every journal names in its first line.
std::string DatasourceName() {
  wchar_t name[1024] = {};
  return aaApi_GetActiveDatasourceName(name, 1023) ? win::Narrow(name) : std::string();
}

// What this run has made and not finished: its note, and its attribute record (table, record).
struct OpenMade {
  MadeNote note;
  int32_t table = 0, record = 0;
};

// One whole journal line: "<kind> <a> <b> <ms>[ <text>] *<sum>".
struct Line {
  char kind = 0;
  int64_t a = 0, b = 0, time = 0;
  std::string text;
};

bool ParseLine(std::string_view line, Line& out, std::string* why = nullptr);
void ApplyLine(JournalRead& r, const Line& l);

// This process's run folder, made and locked on its first note. The run knows what its journal
// says (`state`, each line it notes applied as the reader applies it) whether or not the line
// reached the file: a journal that could not be written is written whole again from it, or removed,
// so that the file never says less than the run knows is finished.
struct RunJournal {
  win::FolderLock lock;
  std::string folder;   // ends in "\"
  bool failed = false;  // no run folder could be made
  bool broken = false;  // a line could not be written: the run makes and changes no further document
  bool whole = false;   // the file does not say what `state` says: written whole before the next line
  std::FILE* file = nullptr;   // the open journal, null until its first line
  std::map<DocKey, OpenMade> made;
  JournalRead state;
  std::string headLine;   // the owner line, once written

  bool Open() {
    if (lock.Holding()) return true;
    if (failed) return false;
    std::random_device random;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string root = RunJournalFolder();
    if (root.empty()) {
      failed = true;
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
      Broke("could not make a run folder under " + root, FileErrorText());
    }
    return lock.Holding();
  }

  // The text of the whole journal as the run knows it: the owner line, then every note still open.
  // Documents made come before names still being made, so that reading a made note closes no name.
  std::string WholeText() {
    // The owner line as first written: the notes stay the user's and datasource's they were made on.
    if (headLine.empty()) headLine = SumLine(Body('J', kJournalVersion, aaApi_GetCurrentUserId(), DatasourceName()));
    std::string text = headLine;
    for (const auto& [key, out] : state.out) {
      text += SumLine(Body('o', key.first, key.second, out.folder));
      if (!out.path.empty())
        text += SumLine(Body('+', key.first, key.second, std::to_string(out.stamp) + " " + out.path));
    }
    for (const auto& [key, note] : state.made)
      text += SumLine(Body('m', key.first, key.second, std::to_string(note.stamp) + " " + note.guid + " " + note.name));
    for (const auto& [key, count] : state.making)
      for (int i = 0; i < count; ++i) text += SumLine(Body('n', key.first, 0, key.second));
    return text;
  }

  // Notes a line: the run knows it at once; the file gets it, or the whole journal when the file
  // is new or a write before failed. The open file is looked at through its handle first: removed,
  // renamed over or made read-only, it is opened again by its path, as a fresh open would be, or
  // refused.
  void Append(const std::string& line) {
    Line parsed;
    if (ParseLine(std::string_view(line).substr(0, line.size() - 1), parsed)) ApplyLine(state, parsed);
    if (!Open()) return;
    struct stat st;
    if (file && (::fstat(fileno(file), &st) != 0 || st.st_nlink == 0 || (st.st_mode & S_IWUSR) == 0)) Close();
    if (!file) {
      file = win::OpenFile(folder + kJournalName, "a");
      if (file) {
        ::fcntl(fileno(file), F_SETFD, FD_CLOEXEC);   // not inherited by programs the module starts
        if (::fstat(fileno(file), &st) == 0 && st.st_size == 0) whole = true;
      }
    }
    if (!file) return Broke("could not write " + folder + kJournalName, FileErrorText());
    const bool written = whole ? WriteWhole() : std::fputs(line.c_str(), file) >= 0 && std::fflush(file) == 0;
    if (!written) Broke("could not write " + folder + kJournalName, FileErrorText());
  }

  // The file emptied and written again as the run knows it (emptying it frees the space a full
  // disk needs for it). On failure errno tells why.
  bool WriteWhole() {
    Close();
    file = win::OpenFile(folder + kJournalName, "w");
    if (file) ::fcntl(fileno(file), F_SETFD, FD_CLOEXEC);
    if (file && std::fputs(WholeText().c_str(), file) >= 0 && std::fflush(file) == 0) {
      whole = false;
      return true;
    }
    const int error = errno;
    Close();
    whole = true;
    errno = error;
    return false;
  }

  // The journal made to say what the run knows: written whole, or else removed. A journal that
  // says a finished document is unfinished would have the next command delete it; one removed only
  // leaves what is still open for the user to check (its names are in the log).
  void Repair() {
    if (WriteWhole()) return;
    const std::string path = folder + kJournalName, why = FileErrorText();
    const bool removed = win::DeleteFile(path) || !win::Exists(path);
    WriteLog(removed ? "\tthe run journal %s could not be written again (%s): removed, so that it names nothing "
                       "this run finished\n"
                     : "\tthe run journal %s could not be written again nor removed (%s)\n",
             path.c_str(), why.c_str());
    for (const auto& [key, note] : state.made)
      WriteLog("\t\tstill unfinished: doc %d in proj %d (%s)\n", key.second, key.first, note.name.c_str());
  }

  // A note that did not reach the file: said once, in the log and for the screen; from here on the
  // run makes and changes no further document.
  void Broke(const std::string& what, const std::string& why) {
    WriteLog("\t%s (%s)\n", what.c_str(), why.c_str());
    if (!broken) {
      broken = true;
      WriteLog("\tthe run journal cannot be written: this run makes and changes no further document\n");
      SayToUser("the run journal could not be written (" + why +
                "): the command stopped and made or changed no further document");
    }
    if (lock.Holding()) Repair();
  }

  void Close() {
    if (file) std::fclose(file);
    file = nullptr;
  }
};

RunJournal& Journal() {
  static RunJournal journal;
  return journal;
}

// A line of this run's journal. A line that ends something is written only when the run has a
// journal at all.
void NoteLine(char kind, int32_t projectId, int32_t documentId, std::string_view text, bool ending) {
  if (ending && !Journal().lock.Holding()) return;
  Journal().Append(SumLine(Body(kind, projectId, documentId, text)));
}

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

// Whole and well formed: its check sum holds, its kind is known, its numbers are in range and its
// text holds no control character (a NUL would cut a name short).
bool ParseLine(std::string_view line, Line& out, std::string* why) {
  auto bad = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (line.size() < 12 || line.size() > kLongestLine) return bad("not a line of a run journal");
  const size_t star = line.rfind(" *");
  if (star == std::string_view::npos || line.size() - star != 10) return bad("no check sum");
  const std::string_view body = line.substr(0, star);
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", LineSum(body));
  if (line.substr(star + 2) != sum) return bad("its check sum does not hold");
  if (body.size() < 2 || body[1] != ' ' || std::string_view("JoO+-nNmsk").find(body[0]) == std::string_view::npos)
    return bad("not a line of a run journal");
  out.kind = body[0];
  std::string_view rest = body.substr(2);
  constexpr int64_t kMax = 2147483647;
  if (!ParseNumber(rest, out.kind == 'J' ? 0 : -kMax, kMax, out.a) || !ParseNumber(rest, 0, kMax, out.b) ||
      !ParseNumber(rest, 0, int64_t(1) << 50, out.time))
    return bad("a number out of range");
  if (HasControl(rest)) return bad("a control character in its text");
  out.text = std::string(rest);
  return out.a != 0 || bad("no folder");
}

// The text of an 'm' line: "<stamp> <guid> <name>".
bool ParseMade(const std::string& text, MadeNote& note) {
  std::string_view rest = text;
  int64_t stamp = 0;
  if (!ParseNumber(rest, 1, int64_t(1) << 50, stamp)) return false;
  const size_t blank = rest.find(' ');
  const std::string_view guid = rest.substr(0, blank);
  if (guid.size() != 32 || guid.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  note.stamp = stamp;
  note.guid = std::string(guid);
  note.name = blank == std::string_view::npos ? std::string() : std::string(rest.substr(blank + 1));
  return true;
}

// A whole line applied to what the journal says: the reader's and the writing run's one rule.
void ApplyLine(JournalRead& r, const Line& l) {
  const DocKey key{static_cast<int32_t>(l.a), static_cast<int32_t>(l.b)};
  const bool byId = key.second != 0;
  switch (l.kind) {
    case 'o':
      if (byId) r.out[key] = OutNote{l.text, {}, {}};
      else ++r.skipped;
      break;
    case '+': {   // "<stamp> <working file>"; an earlier program wrote the working file alone
      if (!byId) {
        ++r.skipped;
        break;
      }
      std::string_view rest = l.text;
      int64_t stamp = 0;
      if (!ParseNumber(rest, 0, int64_t(1) << 50, stamp) || rest.empty()) {
        rest = l.text;
        stamp = 0;
      }
      r.out[key].path = std::string(rest);
      r.out[key].stamp = stamp;
      break;
    }
    case 'k': {   // where a take-back moved the working file
      auto out = r.out.find(key);
      if (out != r.out.end()) out->second.kept = l.text;
      else ++r.skipped;
      break;
    }
    case '-':
      r.out.erase(key);
      break;
    case 'n':
      if (!byId && !l.text.empty()) ++r.making[{key.first, l.text}];
      else ++r.skipped;
      break;
    case 'm': {
      MadeNote note;
      if (!byId || !ParseMade(l.text, note)) {
        ++r.skipped;
        break;
      }
      auto making = r.making.find({key.first, note.name});
      if (making != r.making.end() && --making->second == 0) r.making.erase(making);
      r.made[key] = note;
      break;
    }
    case 's': {   // the stamp after an own write: of a document made, or checked out, or both
      auto made = r.made.find(key);
      auto out = r.out.find(key);
      const bool outWithPath = out != r.out.end() && !out->second.path.empty();
      std::string_view rest = l.text;
      int64_t stamp = 0;
      if ((made == r.made.end() && !outWithPath) || !ParseNumber(rest, 1, int64_t(1) << 50, stamp)) {
        ++r.skipped;
        break;
      }
      if (made != r.made.end()) made->second.stamp = stamp;
      if (outWithPath) out->second.stamp = stamp;
      break;
    }
    case 'N':
      if (byId) {
        r.made.erase(key);
      } else {
        auto making = r.making.find({key.first, l.text});
        if (making != r.making.end() && --making->second == 0) r.making.erase(making);
      }
      break;
    default:
      ++r.skipped;
  }
}

std::string ReadAllText(const std::string& path, size_t most, bool* missing) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (missing) *missing = f == nullptr;
  if (!f) return {};
  std::string all;
  char buffer[65536];
  for (size_t n; all.size() < most && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.append(buffer, n);
  std::fclose(f);
  return all;
}

// The first line read into `r` (its head); the offset after it.
size_t ReadHead(const std::string& all, bool missing, JournalRead& r) {
  if (missing) return r.head = JournalRead::Head::Missing, 0;
  if (all.empty()) return r.head = JournalRead::Head::Empty, 0;
  const size_t end = all.find('\n');
  r.head = JournalRead::Head::Unreadable;
  if (end == std::string::npos) {
    r.why = "its first line is cut short";
    return 0;
  }
  Line l;
  if (!ParseLine(std::string_view(all.data(), end), l, &r.why)) return 0;
  if (l.kind != 'J') {
    r.why = "its first line names no owner";
    return 0;
  }
  if (l.a != kJournalVersion) {
    if (l.a > kJournalVersion) {
      r.head = JournalRead::Head::OtherVersion;   // a later program's: left to it
    } else {
      r.why = "written in an older format (" + std::to_string(l.a) + ")";
    }
    return 0;
  }
  if (l.text.empty()) {
    r.why = "its first line names no datasource";
    return 0;
  }
  r.head = JournalRead::Head::Owned;
  r.user = static_cast<int32_t>(l.b);
  r.datasource = l.text;
  return end + 1;
}

}  // namespace

const char* JournalFileName() { return kJournalName; }

std::string RunJournalFolder() {
  std::string temp;
  if (win::GetEnv("TEMP", temp)) return WithSlash(temp) + "corvane-runs\\";
  // Without TEMP the home folder's temp; without either there is no folder (never the current one).
  return HomeDir.empty() ? std::string() : HomeDir + "temp\\corvane-runs\\";
}

void ResetRunJournalForTest() {
  Journal().Close();
  Journal().lock.Release();
  Journal().folder.clear();
  Journal().failed = false;
  Journal().broken = false;
  Journal().whole = false;
  Journal().made.clear();
  Journal().state = {};
  Journal().headLine.clear();
}

JournalRead ReadJournalHead(const std::string& path) {
  JournalRead r;
  bool missing = false;
  ReadHead(ReadAllText(path, kLongestLine + 1, &missing), missing, r);
  return r;
}

// The journal read once, line by line: whole, well-formed lines count; any other is skipped and
// counted.
JournalRead ReadJournal(const std::string& path) {
  JournalRead r;
  bool missing = false;
  const std::string all = ReadAllText(path, std::string::npos, &missing);
  size_t at = ReadHead(all, missing, r);
  if (r.head != JournalRead::Head::Owned) return r;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos) {   // cut short: no line end
      ++r.skipped;
      break;
    }
    const std::string_view text(all.data() + at, end - at);
    at = end + 1;
    Line l;
    if (!ParseLine(text, l) || l.kind == 'J') {
      ++r.skipped;
      continue;
    }
    ApplyLine(r, l);
  }
  return r;
}

void NoteCheckOutInto(int32_t projectId, int32_t documentId, std::string_view folder) {
  NoteLine('o', projectId, documentId, folder, false);
}

void NoteCheckOut(int32_t projectId, int32_t documentId, std::string_view outPath) {
  // The stamp the check-out gave the document: the take-back frees only a check-out still bearing it
  // (the same user's check-out from another workstation, at the same path text, bears another).
  const int64_t stamp = ChangeStampOf(projectId, documentId);
  NoteLine('+', projectId, documentId, std::to_string(stamp > 0 ? stamp : 0) + " " + std::string(outPath), false);
  NoteOwnWrite(projectId, documentId);   // a check-out of a document the run is making changes its stamp
}

void NoteCheckOutEnded(int32_t projectId, int32_t documentId) {
  NoteLine('-', projectId, documentId, {}, true);
  NoteOwnWrite(projectId, documentId);
}

void NoteMaking(int32_t projectId, std::string_view name) { NoteLine('n', projectId, 0, name, false); }

void NoteMakingEnded(int32_t projectId, std::string_view name) { NoteLine('N', projectId, 0, name, true); }

int64_t ChangeStampOf(int32_t projectId, int32_t documentId) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return 0;
  return aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0);
}

bool NoteMade(int32_t projectId, int32_t documentId, std::string_view name, int32_t attRecordId) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return false;
  OpenMade made;
  made.note.guid = GuidText(aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0));
  made.note.stamp = aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0);
  made.note.name = LineText(name);
  if (made.note.guid.size() != 32 || made.note.stamp <= 0) return false;
  LONG environmentId = 0, tableId = 0, idColumnId = 0;
  if (attRecordId > 0 && aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) == 1) {
    made.table = tableId;
    made.record = attRecordId;
  }
  NoteLine('m', projectId, documentId,
           std::to_string(made.note.stamp) + " " + made.note.guid + " " + made.note.name, false);
  Journal().made[{projectId, documentId}] = made;
  return true;
}

void NoteOwnWrite(int32_t projectId, int32_t documentId) {
  // A check-out's stamp is the one the journal's state holds (its '+' and 's' lines set it).
  auto made = Journal().made.find({projectId, documentId});
  const auto& open = Journal().state.out;
  auto out = open.find({projectId, documentId});
  const bool held = out != open.end() && !out->second.path.empty();
  if (made == Journal().made.end() && !held) return;
  const int64_t stamp = ChangeStampOf(projectId, documentId);
  if (stamp <= 0) return;
  bool changed = false;
  if (made != Journal().made.end() && made->second.note.stamp != stamp) {
    made->second.note.stamp = stamp;
    changed = true;
  }
  if (held && out->second.stamp != stamp) changed = true;
  if (changed) NoteLine('s', projectId, documentId, std::to_string(stamp), true);
}

void NoteOwnRecordWrite(int32_t tableId, int32_t attRecordId) {
  if (attRecordId <= 0) return;
  std::vector<DocKey> linked;
  for (const auto& [key, made] : Journal().made)
    if (made.record == attRecordId && (tableId == 0 || made.table == tableId)) linked.push_back(key);
  for (const DocKey& key : linked) NoteOwnWrite(key.first, key.second);
}

void NoteNewDocDone(int32_t projectId, int32_t documentId) {
  Journal().made.erase({projectId, documentId});
  NoteLine('N', projectId, documentId, {}, true);
}

bool RunJournalBroken() { return Journal().broken; }

void EndRunJournal() {
  RunJournal& journal = Journal();
  // The next command of the process tries the journal afresh, unless its file still cannot say
  // what this run left open.
  if (!journal.lock.Holding()) {
    journal.failed = journal.broken = false;
    return;
  }
  // Decided from what the run knows: its file may lack lines it could not write.
  const JournalRead& r = journal.state;
  if (!r.out.empty() || !r.made.empty() || !r.making.empty()) {   // still in use
    if (journal.whole) journal.Repair();
    if (!journal.whole) journal.broken = false;
    return;
  }
  journal.broken = journal.whole = false;
  journal.Close();
  win::DeleteFile(journal.folder + kJournalName);
  win::RemoveFolder(WithoutSlash(journal.folder));
  journal.lock.Release();
  journal.folder.clear();
  journal.made.clear();
  journal.state = {};
  journal.headLine.clear();
}

Standing ProveMade(int32_t projectId, int32_t documentId, const MadeNote& note) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return Standing::Gone;
  if (GuidText(aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0)) != note.guid) return Standing::Another;
  const LONG holder = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
  if (aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0) != note.stamp) return Standing::Changed;
  if (holder == 0) return Standing::Ours;
  // Held by this user with the stamp unchanged since the run's own last write: the check-out is the
  // run's own (any other check-out, by anyone, would have raised the stamp).
  return holder == aaApi_GetCurrentUserId() ? Standing::OursHeldByMe : Standing::Changed;
}

namespace {

// One line at the end of an ended run's journal, after a line end when its last line was cut.
void AppendToEnded(const std::string& path, const std::string& body) {
  bool ended = true;
  if (std::FILE* f = win::OpenFile(path, "rb")) {
    if (std::fseek(f, -1, SEEK_END) == 0) ended = std::fgetc(f) == '\n';
    std::fclose(f);
  }
  if (std::FILE* f = win::OpenFile(path, "a")) {
    std::fputs(((ended ? "" : "\n") + SumLine(body)).c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

Standing ProveOwnNewDoc(int32_t projectId, int32_t documentId) {
  const auto made = Journal().made.find({projectId, documentId});
  return made == Journal().made.end() ? Standing::Another : ProveMade(projectId, documentId, made->second.note);
}

void NoteInEndedJournal(const std::string& path, int32_t projectId, int32_t documentId, int64_t stamp) {
  AppendToEnded(path, Body('s', projectId, documentId, std::to_string(stamp)));
}

void NoteKeptInEndedJournal(const std::string& path, int32_t projectId, int32_t documentId,
                            std::string_view keptPath) {
  AppendToEnded(path, Body('k', projectId, documentId, keptPath));
}
