// "Create Legacy Version": each selected drawing's published and native documents keep their
// current state as an older version, and the active documents are stamped with the legacy
// message of "CancelText.txt" and marked "LEGACY USE ONLY".
//
// A drawing is made legacy in steps, published side first: previous-revision state and
// "SUPERSEDED", the older version, check-out, stamp, check-in, final state and "LEGACY USE ONLY".
// A run that is killed, fails or is stopped between two steps leaves the drawing half made; the
// next run finishes it from where it stands instead of passing it over:
// - a side marked "SUPERSEDED" whose legacy version exists goes on with its file;
// - a published side marked "SUPERSEDED" without its version goes on when a run of this user
//   began it (a record in the work folder's "pending" folder, written before its first change);
// - a drawing whose published side is legacy goes on with its native side.
// The stamped file of a side is kept in "pending" until the side is marked legacy: a check-in
// that may or may not have been made before the run ended is made again with the same file, so
// nothing is stamped twice. The records are named by the datasource, the document id and its GUID
// (a copy of a datasource keeps the GUIDs) and hold them, and the kept file's record holds the
// side's change stamp after its check-out and the file before and after the stamp: a record that
// names another datasource or document proves nothing, and a side changed since by anyone but the
// run itself is named for the user, its kept file moved aside, nothing checked in. Everything that
// could make a drawing be passed over (a type, a file, a status, a check-out by another user) is
// checked on both sides before either is changed.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/docs.h"
#include "data/lists.h"
#include "data/lookup.h"
#include "data/runjournal.h"
#include "data/takeback.h"
#include "data/xmlrecord.h"
#include "mfc/afxmsg.h"
#include "production/commands.h"
#include "production/revisionpair.h"
#include "production/stampjob.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "shell/workfolder.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

using win::FormatText;

constexpr const char* kCaption = "Corvane Legacy Version";
constexpr const char* kLegacyStatus = "LEGACY USE ONLY";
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

// One run of the command over the selection.
struct Run {
  Summary summary;
  int i = 0;   // the document in hand
  int n = 0;
  int processed = 0;
  // Notes are kept for the first 39 documents only.
  void Note(const std::string& text) {
    if (i < 39) summary.Add(text);
  }
};

std::string LegacyLogPath() { return HomeDir + "sys\\Legacy.log"; }

void Legacy(const std::string& piece) {
  if (std::FILE* f = win::OpenFile(LegacyLogPath(), "ab")) {
    std::fputs(piece.c_str(), f);
    std::fclose(f);
  }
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

// The stamping worker's job keeps its texts in fixed fields (stampjob.h). Each text is cut or
// refused before it gets here (a stamp line at 255 characters, the list's path by its length),
// so it fits whole; one that would not is cut at the field on purpose and the cut logged. The
// text ends at its first NUL byte, as the worker reads it.
template <size_t N>
void PutJobText(char (&field)[N], const std::string& text) {
  const std::string_view whole(text.c_str());
  const size_t n = std::min(whole.size(), N - 1);
  if (n < whole.size()) WriteLog("\tcut to %zu characters for the stamping job: %s\n", N - 1, text.c_str());
  std::memcpy(field, whole.data(), n);
  field[n] = 0;
}

// The first four content lines of "CancelText.txt", each cut at 255 characters; the fields are
// left as they are when it cannot be opened, and from the first missing line on.
void ReadCancelText(CancelRevJob& job) {
  std::FILE* f = win::OpenFile(HomeDir + "sys\\CancelText.txt", "rb");
  if (!f) return;
  std::string lines[4];
  int read = 0;
  for (; read < 4 && ReadContentLine(f, lines[read]); ++read) {
    std::string& line = lines[read];
    if (line.size() > 255) line.resize(255);
    for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 32; ++i) line.pop_back();
  }
  std::fclose(f);
  if (read > 0) PutJobText(job.Title, lines[0]);
  if (read > 1) PutJobText(job.Subtitle, lines[1]);
  if (read > 2) PutJobText(job.AuthBy, lines[2]);
  if (read > 3) PutJobText(job.Date, lines[3]);
}

// ---- the two sides of a drawing -----------------------------------------------------------

using VersionTries = const char* const[3][2];
constexpr VersionTries kPubTries = {
    {"FINAL-DISCONTINUED", "For Legacy Use Only"}, {"Legacy", "Legacy Use Only"}, {"Z", "Legacy Use Only"}};
constexpr VersionTries kNativeTries = {{"FINAL-DISCONTINUED", "For Legacy Use Only"},
                                       {"Final-Legacy", "For Legacy Use Only"},
                                       {"Legacy-Final", "For Legacy Use Only"}};

// What differs between the published and the native side: states, version texts, progress.
struct SideSteps {
  const char* previousState;
  ULONG stateFlags;
  const VersionTries& tries;
  const char* checkingOut;
  int stampPercent, stampFrom, stampTo, checkInPercent;
  const char* checkingIn;
};
constexpr SideSteps kPubSteps = {"8.Previous Revision (Published)",
                                 8,
                                 kPubTries,
                                 "Creating Published Version..Checking out\n%s\nFile %d of %d\n",
                                 15,
                                 10,
                                 50,
                                 50,
                                 "Processed Pub Version..Checking in\n%s\nFile %d of %d\n"};
constexpr SideSteps kNativeSteps = {"8.Previous Revision",
                                    6,
                                    kNativeTries,
                                    "Checking Out Native Version\n%s\nFile %d of %d\n",
                                    60,
                                    65,
                                    90,
                                    90,
                                    "Checking In Native Version\n%s\nFile %d of %d\n"};

// How far a side is on its way to legacy.
enum class Stage {
  Fresh,       // nothing done (or only its state moved)
  Begun,       // "SUPERSEDED", its legacy version not yet made
  Versioned,   // "SUPERSEDED" with its legacy version: its file is next
  Done,        // "LEGACY USE ONLY"
};

struct Side {
  bool published = false;
  int32_t project = 0, document = 0, attRecord = 0;
  std::string name, status, app, file, version;
  std::string datasource, guid;
  std::string key;   // names its records in the pending folder
  Stage stage = Stage::Fresh;
  bool useKept = false;   // the stamped file an earlier run kept goes in
  const SideSteps& Steps() const { return published ? kPubSteps : kNativeSteps; }
  const char* Label() const { return published ? "published" : "native"; }
};

std::string PendingFolder() { return TempDir + "pending\\"; }
std::string PendingPath(const Side& side, const char* suffix) { return PendingFolder() + side.key + suffix; }

// 64-bit FNV-1a over some bytes, continuing from `h`.
uint64_t Fnv(std::string_view bytes, uint64_t h = 14695981039346656037ull) {
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A file's size and digest ("size:digest"); empty when it cannot be read.
std::string FileDigest(const std::string& path) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return {};
  uint64_t h = Fnv({});
  long long size = 0;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    h = Fnv(std::string_view(buffer, n), h);
    size += static_cast<long long>(n);
  }
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  return bad ? std::string() : FormatText("%lld:%016" PRIx64, size, h);
}

std::string OpenDatasourceName() {
  wchar_t name[1024] = {};
  return aaApi_GetActiveDatasourceName(name, 1023) ? win::Narrow(name) : std::string();
}

// A pending record: "name=value" lines.
using Record = std::map<std::string, std::string>;

std::string RecordText(const Record& record) {
  std::string text;
  for (const auto& [name, value] : record) text += name + "=" + value + "\n";
  return text;
}

Record ReadRecord(const std::string& path) {
  Record record;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return record;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 65536) text.append(buffer, n);
  std::fclose(f);
  // Only whole lines count: a record cut short names nothing.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return record;
}

// Written whole under another name first, so a record is there complete or not at all.
bool WriteRecord(const std::string& path, const Record& record) {
  const std::string part = path + ".part";
  std::FILE* f = win::OpenFile(part, "wb");
  if (!f) return false;
  const std::string text = RecordText(record);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written || !win::MoveFile(part, path)) {
    win::DeleteFile(part);
    return false;
  }
  return true;
}

// What names the side: the datasource, the document's folder and id, its GUID.
Record SideIdentity(const Side& side) {
  return {{"datasource", side.datasource},
          {"document", FormatText("%d %d", side.project, side.document)},
          {"guid", side.guid}};
}

// True when the record names this side of this datasource.
bool NamesSide(const Record& record, const Side& side) {
  for (const auto& [name, value] : SideIdentity(side)) {
    const auto it = record.find(name);
    if (it == record.end() || it->second != value) return false;
  }
  return !side.datasource.empty() && !side.guid.empty();
}

// The side was begun by a run of this work folder on this datasource.
bool BegunHere(const Side& side) {
  const std::string begun = PendingPath(side, ".begun");
  return win::IsFile(begun) && NamesSide(ReadRecord(begun), side);
}

bool HasLegacyVersion(const Side& side) {
  for (const auto& t : side.Steps().tries)
    if (side.version == t[0]) return true;
  return false;
}

Side LoadSide(bool published, int32_t projectId, int32_t documentId) {
  Side s;
  s.published = published;
  s.project = projectId;
  s.document = documentId;
  s.attRecord = GetAttRecordId(projectId, documentId);
  s.name = Att(projectId, documentId, s.attRecord, AttColumnIndex.DOC_NO_AKA_DRAWING_NO);
  s.status = Att(projectId, documentId, s.attRecord, AttColumnIndex.REVISION_STATUS);
  GetDocAppName(projectId, documentId, s.app);
  GetDocFileName(projectId, documentId, s.file);
  GetDocVersion(projectId, documentId, s.version);
  // The records are named by the datasource, the document id and its GUID: a copy of the
  // datasource keeps the GUIDs, and an id may name another document elsewhere.
  s.datasource = OpenDatasourceName();
  if (GetDocGuidText(projectId, documentId, s.guid))
    for (char& c : s.guid)
      if (c == ' ') c = '0';
  s.key = FormatText("%08x-%d-%d-", static_cast<unsigned>(Fnv(s.datasource) & 0xffffffffu), projectId, documentId) +
          (s.guid.empty() ? "noguid" : s.guid);
  if (Is(s.status, kLegacyStatus)) s.stage = Stage::Done;
  else if (Is(s.status, "SUPERSEDED") && HasLegacyVersion(s)) s.stage = Stage::Versioned;
  // A native side is made legacy whatever its status, so a superseded one simply goes on; a
  // published one only when this user's run began it.
  else if (Is(s.status, "SUPERSEDED") && (!published || BegunHere(s))) s.stage = Stage::Begun;
  return s;
}

constexpr const char* kPendingSuffixes[] = {".begun", ".stamped", ".proof", ".part", ".begun.part", ".proof.part"};

void ForgetPending(const Side& side) {
  for (const char* suffix : kPendingSuffixes)
    if (win::IsFile(PendingPath(side, suffix))) win::DeleteFile(PendingPath(side, suffix));
}

// Moves a side's records and kept file into the pending folder's "aside" folder, where they are
// left for the user; the folder they went to, or empty when none could be moved.
std::string MovePendingAside(const Side& side) {
  const std::string aside = PendingFolder() + "aside\\";
  std::string moved;
  for (int n = 1; n < 1000 && moved.empty(); ++n) {
    const std::string folder = aside + side.key + FormatText("-%d\\", n);
    if (win::Exists(folder)) continue;
    if (!win::CreateFolderTree(folder)) break;
    for (const char* suffix : kPendingSuffixes)
      if (win::IsFile(PendingPath(side, suffix)) && !win::MoveFile(PendingPath(side, suffix), folder + side.key + suffix))
        WriteLog("\tcould not move %s aside (%s)\n", PendingPath(side, suffix).c_str(), FileErrorText().c_str());
    moved = folder;
  }
  return moved;
}

// Recorded before a side is superseded and versioned, so that the next run knows the side as one
// of its own: a "SUPERSEDED" published side without its version, and a versioned side whose file a
// run of this work folder, and no other, stamps.
void RecordBegun(const Side& side) {
  win::CreateFolderTree(PendingFolder());
  Record record = SideIdentity(side);
  record["name"] = side.name;
  if (!WriteRecord(PendingPath(side, ".begun"), record))
    WriteLog("\tcould not record %s in %s (%s)\n", side.name.c_str(), PendingFolder().c_str(), FileErrorText().c_str());
}

// Keeps the stamped file until the side is marked legacy, with its record first: the side's change
// stamp now (checked out by this run, nothing changed since), the file as checked out (`from`) and
// as stamped. Each written whole under another name first.
void KeepStamped(const Side& side, const std::string& path, const std::string& from) {
  win::CreateFolderTree(PendingFolder());
  const std::string part = PendingPath(side, ".part"), kept = PendingPath(side, ".stamped");
  Record proof = SideIdentity(side);
  proof["stamp"] = std::to_string(ChangeStampOf(side.project, side.document));
  proof["from"] = from;
  proof["kept"] = FileDigest(path);
  if (proof["stamp"] == "0" || from.empty() || proof["kept"].empty() || !WriteRecord(PendingPath(side, ".proof"), proof) ||
      !win::CopyFile(path, part, false) || !win::MoveFile(part, kept))
    WriteLog("\tcould not keep the stamped file of %s in %s (%s)\n", side.name.c_str(), PendingFolder().c_str(),
             FileErrorText().c_str());
}

// What the stamped file an earlier run kept for a side may do.
enum class Kept {
  None,      // none kept
  Use,       // this side's, unchanged since, or the file in is the kept one: it goes in
  Drop,      // this side's; the stamp never went in and the file is the one it was made from
  Unproven,  // another datasource's or document's, or the side changed since: named, moved aside
};

// The file the datasource holds for the side now, by its digest; empty when it cannot be read.
std::string DigestInDatasource(const Side& side) {
  const std::string look = PendingFolder() + "look\\";
  win::CreateFolderTree(look);
  std::string path;
  const std::string digest = CopyOutDoc(side.project, side.document, look, path) ? FileDigest(path) : std::string();
  if (!path.empty()) win::DeleteFile(path);
  win::RemoveFolder(look.substr(0, look.size() - 1));
  return digest;
}

// Whether the kept stamped file of the side proves it may go in: its record names this datasource
// and document, and the side is as the run left it (the same change stamp), or the file in the
// datasource is the kept one (the check-in was made) or the one it was stamped from (the stamp never
// went in; the run's own check-out may have been freed since).
Kept KeptStanding(const Side& side, std::string& why) {
  if (!win::IsFile(PendingPath(side, ".stamped"))) return Kept::None;
  const Record proof = ReadRecord(PendingPath(side, ".proof"));
  if (!NamesSide(proof, side)) {
    why = "a stamped file kept for it names no document of this datasource";
    return Kept::Unproven;
  }
  const auto value = [&](const char* name) {
    const auto it = proof.find(name);
    return it == proof.end() ? std::string() : it->second;
  };
  if (value("stamp") == std::to_string(ChangeStampOf(side.project, side.document))) return Kept::Use;
  const std::string now = DigestInDatasource(side);
  if (!now.empty() && now == value("kept")) return Kept::Use;
  if (!now.empty() && now == value("from")) return Kept::Drop;
  why = "changed since a run of this work folder stamped it";
  return Kept::Unproven;
}

bool NewVersion(const Side& side) {
  for (const auto& t : side.Steps().tries) {
    LONG newId = 0;
    if (aaApi_NewDocumentVersion(3, side.project, side.document, CharToWide(t[0]).c_str(), CharToWide(t[1]).c_str(),
                                 &newId))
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
  // The worker shows the progress window again, which forgets a Cancel pressed meanwhile.
  const int cancelled = ProgressCancelled;
  int r = StampJobFiles(LegacyJob);
  if (cancelled) ProgressCancelled = 1;
  return r != 0 && LegacyJob.ErrorText[0] == 0;
}

// The name of the state the document is in now; "?" when it cannot be read.
std::string StateNow(int32_t projectId, int32_t documentId) {
  if (aaApi_SelectDocument(projectId, documentId) != 1) return "?";
  const LONG stateId = aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, 0);
  return aaApi_SelectState(stateId) == 1 ? PwText(aaApi_GetStateStringProperty(STATE_PROP_NAME, 0)) : "?";
}

// A state that could not be set: the workflow's fallback was taken instead, and the summary and the
// log name the drawing with the state each side it moved is left in.
void NoteStateNotSet(Run& run, const Side& side, const char* wanted, const Side* movedBack = nullptr) {
  std::string note = FormatText("%s %s state could not be set to '%s', left in '%s'", side.name.c_str(), side.Label(),
                                wanted, StateNow(side.project, side.document).c_str());
  if (movedBack)
    note += FormatText(", %s moved back to '%s'", movedBack->Label(),
                       StateNow(movedBack->project, movedBack->document).c_str());
  WriteLog("\t%s\n", note.c_str());
  run.Note(note + "\n");
}

// A failure after the check-out: the check-out is freed so nothing stays held, and the user is
// told which drawing is left in which state and why: the worker's ErrorText, or `reason`. The
// next run finishes the side.
void Abandon(const Side& side, const std::string& reason) {
  FreeDoc(side.project, side.document);
  std::string version = "?";
  if (aaApi_SelectDocument(side.project, side.document) == 1)
    version = PwText(aaApi_GetDocumentStringProperty(DOC_PROP_VERSION, 0));
  const std::string state = StateNow(side.project, side.document);
  std::string status;
  GetDocAtt(side.project, side.document, side.attRecord, "REVISION_STATUS", status);
  MessageBox(nullptr,
             FormatText("%s (%s) was not made legacy: %s\nIt is left in state '%s' with status '%s', version '%s'.",
                        side.name.c_str(), side.Label(), LegacyJob.ErrorText[0] ? LegacyJob.ErrorText : reason.c_str(),
                        state.c_str(), status.c_str(), version.c_str())
                 .c_str(),
             kCaption, MB_OK | MB_ICONEXCLAMATION);
}

// ---- finding the pair -----------------------------------------------------------------------

// The folder Create Volumes keeps a native folder's published twin in ("Published" before the
// "Native" level), or the other way round; 0 when the path has no such level or no such folder.
int32_t VolumesTwinFolder(int32_t projectId, bool toPublished) {
  std::string path;
  GetProjectPath(projectId, path);
  const std::string lower = win::Lower(path);
  const size_t native = lower.find("native");
  if (native == std::string::npos) return 0;
  if (toPublished) return FindProjectByPath(path.substr(0, native) + "Published/" + path.substr(native));
  const std::string level = "published/";
  if (native < level.size() || lower.compare(native - level.size(), level.size(), level) != 0) return 0;
  return FindProjectByPath(path.substr(0, native - level.size()) + path.substr(native));
}

// True when the published folder is a twin of the native folder: as the twin search forms it
// ("Published/" in front) or as Create Volumes lays it out.
bool TwinFolders(int32_t nativeProjectId, int32_t publishedProjectId) {
  if (VolumesTwinFolder(nativeProjectId, true) == publishedProjectId) return true;
  std::string path;
  GetProjectPath(nativeProjectId, path);
  return FindProjectByPath("Published/" + path) == publishedProjectId;
}

struct Pair {
  int32_t np = 0, nd = 0, pp = 0, pd = 0;
  bool apart = false;   // both found, in folders that are not twins
};

// The native and published documents of the selected one: in the twin folders, then in the
// folders Create Volumes keeps them in, then anywhere by name.
Pair FindPair(int32_t projectId, int32_t documentId, const std::string& name) {
  Pair pair;
  FindNativePublishedTwins(projectId, documentId, pair.np, pair.nd, pair.pp, pair.pd);
  std::string docName;
  GetDocName(projectId, documentId, docName);
  if (!pair.pd && pair.nd) {
    if (int32_t folder = VolumesTwinFolder(pair.np, true))
      if (int32_t id = FindDocInProject(docName, folder)) pair.pp = folder, pair.pd = id;
  }
  if (!pair.nd && pair.pd) {
    if (int32_t folder = VolumesTwinFolder(pair.pp, false))
      if (int32_t id = FindDocInProject(docName, folder)) pair.np = folder, pair.nd = id;
  }
  if (!pair.pd) FindDocAnywhere(name, 1, pair.pp, pair.pd);
  if (!pair.nd) FindDocAnywhere(name, 0, pair.np, pair.nd);
  if (!pair.pd) pair.pp = 0;
  if (!pair.nd) pair.np = 0;
  pair.apart = pair.pd && pair.nd && !TwinFolders(pair.np, pair.pp);
  return pair;
}

// ---- the steps ------------------------------------------------------------------------------

// Reasons to pass the drawing over that a side shows before anything is changed; false (noted
// and logged) when there is one.
bool PublishedCanGo(Run& run, const Side& pub) {
  if (!AcceptedApp(pub.app)) {
    WriteLog("\t%s pubwrong type\n", pub.name.c_str());
    run.Note(pub.name + " is of unsupported type '" + pub.app + "', skipped\n");
    Legacy(FormatText(" - unsupported type '%s', skipped\n", pub.app.c_str()));
    return false;
  }
  if (pub.file.empty()) {
    run.Note(pub.name + " Published Doc has no file, skipped\n");
    Legacy(" - file missing, skipped\n");
    return false;
  }
  if (pub.stage == Stage::Fresh && Retired(pub.status)) {
    run.Note(pub.name + " rev status is " + pub.status + ", skipped\n");
    Legacy(FormatText(" Rev status '%s', skipped\n", pub.status.c_str()));
    return false;
  }
  if (!CanStamp(pub.file)) {
    run.Note(pub.name + " Published file '" + pub.file + "' cannot be stamped, skipped\n");
    Legacy(FormatText(" - cannot stamp '%s', skipped\n", pub.file.c_str()));
    return false;
  }
  return true;
}

bool NativeCanGo(Run& run, const Side& native) {
  if (!AcceptedApp(native.app)) {
    WriteLog("\t%s wrong type\n", native.name.c_str());
    run.Note(native.name + " native is of unsupported type '" + native.app + "', skipped\n");
    Legacy(FormatText(" - unsupported type '%s', skipped\n", native.app.c_str()));
    return false;
  }
  if (native.file.empty()) {
    run.Note(native.name + " no Native file exists, native skipped\n");
    Legacy(" - file missing, skipped\n");
    return false;
  }
  if (!CanStamp(native.file)) {
    run.Note(native.name + " Native file '" + native.file + "' cannot be stamped, skipped\n");
    Legacy(FormatText(" - cannot stamp '%s', skipped\n", native.file.c_str()));
    return false;
  }
  return true;
}

// Previous-revision state, "SUPERSEDED" and the older version that keeps them.
bool SupersedeAndVersion(Run& run, Side& side) {
  const SideSteps& steps = side.Steps();
  RecordBegun(side);
  if (!SetWorkflowState(side.project, side.document, steps.previousState)) {
    aaApi_ChangeDocumentToNextState(side.project, side.document, steps.stateFlags);
    NoteStateNotSet(run, side, steps.previousState);
  }
  // The older version must keep "SUPERSEDED": without it no version is made.
  const bool superseded = SetDocAtt(side.project, side.document, side.attRecord, "REVISION_STATUS", "SUPERSEDED");
  if (!superseded) WriteLog("\t%s (%s): REVISION_STATUS not set, no version made\n", side.name.c_str(), side.Label());
  if (side.published)
    WriteLog("\tTRYING PUB VERSION %ld %ld\n", static_cast<long>(side.project), static_cast<long>(side.document));
  if (!superseded || !NewVersion(side)) {
    if (side.published) {
      run.Note(side.name + " unable to create version of Published doc - skipped\n");
      Legacy(" failed to create new version, skipped\n");
    } else {
      run.Note(side.name + " unable to create native version, pub doc ok, native skipped\n");
      Legacy(" cant create new version, skipped\n");
    }
    return false;
  }
  side.stage = Stage::Versioned;
  return true;
}

// The check-out of a side into the work folder; false (noted and logged) when it failed.
bool CheckOutSide(Run& run, const Side& side, std::string& path) {
  SetProgressText(side.Steps().checkingOut, side.name.c_str(), run.i + 1, run.n);
  UpdateSharedProgress();
  if (CheckOutDoc(side.project, side.document, TempDir.c_str(), path)) return true;
  if (side.published) {
    WriteLog("\tPub chkout failed %s\n", side.name.c_str());
    run.Note(side.name + " unable to check out Published, skipped\n");
    Legacy(" failed to check out file, skipped\n");
  } else {
    run.Note(side.name + " unable to check out native, pub doc ok, native skipped\n");
    Legacy(" cant check out file, skipped\n");
  }
  return false;
}

// The stamped file over the checked-out one: the file an earlier run stamped and kept, else a
// fresh stamp, kept in turn. False (the side abandoned) when neither went.
bool PutStampedFile(Run& run, const Side& side, const std::string& path) {
  const SideSteps& steps = side.Steps();
  const std::string kept = PendingPath(side, ".stamped");
  if (side.useKept) {
    WriteLog("\t%s (%s): the file an earlier run stamped goes in\n", side.name.c_str(), side.Label());
    if (win::CopyFile(kept, path, false)) return true;
    Legacy(" cant copy the stamped file\n");
    Abandon(side, "the file an earlier run stamped could not be copied");
    return false;
  }
  if (!side.published) SetProgressText("Writing Native Version\n%s\nFile %d of %d\n", side.name.c_str(), run.i + 1, run.n);
  ProgressPercent = steps.stampPercent;
  SetProgressText("Placing Legacy Message\n%s\nFile %d of %d\n", side.name.c_str(), run.i + 1, run.n);
  UpdateSharedProgress();
  const std::string from = FileDigest(path);
  if (!Stamp(path, steps.stampFrom, steps.stampTo)) {
    Legacy(FormatText(" %s\n", LegacyJob.ErrorText));
    Abandon(side, "it could not be stamped");
    return false;
  }
  KeepStamped(side, path, from);
  return true;
}

// The check-in of the stamped side; false (noted, logged, the side abandoned) when it failed.
bool CheckInSide(Run& run, const Side& side, const std::string& path) {
  const SideSteps& steps = side.Steps();
  ProgressPercent = steps.checkInPercent;
  SetProgressText(steps.checkingIn, side.name.c_str(), run.i + 1, run.n);
  UpdateSharedProgress();
  // Checked in before its state moves: setting a state frees the check-out.
  WriteLog("\tcopyin2 %s path %s\n", side.published ? "pub" : "native", path.c_str());
  if (CheckInDoc(side.project, side.document)) return true;
  if (side.published) {
    run.Note(side.name + " unable to upload new doc, skipped\n");
  } else {
    run.Note(side.name + " unable to chkin new native doc, pub doc ok, native skipped\n");
  }
  Legacy(" cant check in file\n");
  Abandon(side, CheckInFailure());
  return false;
}

// Check-out, stamp (or the file an earlier run stamped and kept) and check-in.
bool StampAndCheckIn(Run& run, Side& side) {
  std::string path;
  return CheckOutSide(run, side, path) && PutStampedFile(run, side, path) && CheckInSide(run, side, path);
}

// Takes one side from wherever it stands to "LEGACY USE ONLY"; false when a step failed (noted,
// logged, and left for the next run to finish).
bool MakeSideLegacy(Run& run, Side& side, const Side& pub) {
  if (side.stage != Stage::Fresh)
    WriteLog("\t%s (%s) was left %s by an earlier run: finishing it\n", side.name.c_str(), side.Label(),
             side.stage == Stage::Begun ? "superseded without its version" : "versioned");
  if (side.stage != Stage::Versioned && !SupersedeAndVersion(run, side)) return false;
  if (!StampAndCheckIn(run, side)) return false;
  if (side.published) {
    if (!SetWorkflowState(side.project, side.document, "2.Distribute")) {
      aaApi_ChangeDocumentToPrevState(side.project, side.document, 8);
      NoteStateNotSet(run, side, "2.Distribute");
    }
  } else if (!SetWorkflowState(side.project, side.document, "7.Published")) {
    aaApi_ChangeDocumentToNextState(side.project, side.document, 6);
    aaApi_ChangeDocumentToPrevState(pub.project, pub.document, 8);
    NoteStateNotSet(run, side, "7.Published", &pub);
  }
  if (!SetDocAtt(side.project, side.document, side.attRecord, "REVISION_STATUS", kLegacyStatus)) {
    run.Note(side.name + " unable to set 'LEGACY USE ONLY', skipped\n");
    Legacy(" cant set status, skipped\n");
    return false;
  }
  side.stage = Stage::Done;
  ForgetPending(side);
  return true;
}

// Both sides of one drawing, from wherever they stand. Both are checked before either changes.
void ProcessPair(Run& run, const Pair& pair) {
  Side pub = LoadSide(true, pair.pp, pair.pd);
  Legacy(" Published");
  Side native = LoadSide(false, pair.np, pair.nd);
  if (pub.stage == Stage::Done && native.stage == Stage::Done) {
    run.Note(pub.name + " already set to 'LEGACY USE ONLY', skipped\n");
    Legacy("already  set to 'LEGACY USE ONLY', skipped\n");
    return;
  }
  // A side another user holds checked out stays theirs: the drawing is passed over before either
  // side changes.
  for (const Side* side : {&pub, &native}) {
    if (side->stage == Stage::Done) continue;
    if (const std::string holder = OtherHolder(side->project, side->document); !holder.empty()) {
      WriteLog("\t%s (%s) is checked out by %s\n", side->name.c_str(), side->Label(), holder.c_str());
      run.Note(side->name + " " + side->Label() + " document is checked out by " + holder + ", skipped\n");
      Legacy(FormatText(" - %s checked out by %s, skipped\n", side->Label(), holder.c_str()));
      return;
    }
  }
  const auto nameUnfinished = [&](const Side& side, const std::string& why, const char* legacy) {
    std::string docName;
    GetDocName(side.project, side.document, docName);
    SayMayBeUnfinished(side.project, docName, why.c_str());
    run.Note(side.name + " " + side.Label() + " document may be unfinished: check it, skipped\n");
    Legacy(FormatText(" - %s %s, skipped\n", side.Label(), legacy));
  };
  // A stamped file an earlier run kept goes in only where it proves itself this side's, the side
  // unchanged since; else nothing is checked in, the drawing is named and the file moved aside.
  for (Side* side : {&pub, &native}) {
    if (side->stage == Stage::Done) continue;
    std::string why;
    switch (KeptStanding(*side, why)) {
      case Kept::None: break;
      case Kept::Use: side->useKept = true; break;
      case Kept::Drop:
        WriteLog("\t%s (%s): the file an earlier run stamped never went in; stamped again\n", side->name.c_str(),
                 side->Label());
        for (const char* suffix : {".stamped", ".proof"}) win::DeleteFile(PendingPath(*side, suffix));
        break;
      case Kept::Unproven: {
        const std::string aside = MovePendingAside(*side);
        nameUnfinished(*side, why + (aside.empty() ? "" : "; the stamped file is kept in " + aside), "changed since");
        return;
      }
    }
  }
  // A side another work folder's run versioned may hold its stamped file already, kept where this
  // run cannot see it: stamped again it would bear the message twice. It is named, not touched.
  for (const Side* side : {&pub, &native}) {
    if (side->stage != Stage::Versioned || BegunHere(*side) || side->useKept) continue;
    nameUnfinished(*side, "versioned by a run of another work folder; its file may be stamped", "versioned by another run");
    return;
  }
  if (pub.stage != Stage::Done && !PublishedCanGo(run, pub)) return;
  // The native side's reasons are logged under its own name, the published side left as it is.
  if (native.stage != Stage::Done && (!AcceptedApp(native.app) || native.file.empty() || !CanStamp(native.file))) {
    Legacy(pub.stage == Stage::Done ? " done earlier\n" : " not touched\n");
    Legacy(native.name + " Native");
    NativeCanGo(run, native);
    return;
  }
  const bool pubDoneEarlier = pub.stage == Stage::Done;
  if (pubDoneEarlier) {
    Legacy(" done earlier\n");
  } else {
    if (!MakeSideLegacy(run, pub, pub)) return;
    ++run.processed;
    Legacy(" OK\n");
  }

  SetProgressText("Processing Native Version\n%s\nFile %d of %d\n", pub.name.c_str(), run.i + 1, run.n);
  ProgressPercent = static_cast<int>((run.i + 1.5) * 82 / (run.n + 1) + 5);
  UpdateSharedProgress();
  Legacy(native.name + " Native");
  if (native.stage == Stage::Done) {
    Legacy(" done earlier\n");
    return;
  }
  if (!MakeSideLegacy(run, native, pub)) return;
  if (pubDoneEarlier) {
    ++run.processed;
    run.Note(native.name + " finished from an earlier run\n");
  }
  Legacy(" \n");
  ProgressPercent = 95;
}

// Steps 4 to 7: what the run would do, shown before anything changes; false when the user ends.
bool Survey(Run& run, DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  run.summary.Add(FormatText("Legacy Version selected for %d documents\n", count));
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
    if (Is(status, kLegacyStatus)) note += drawing + " already has rev status '" + status + "', will be skipped\n";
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
    if (i < 39 || (i == 39 && note == "\n..and more")) run.summary.Add(note);
  }
  std::memset(&LegacyJob, 0, sizeof LegacyJob);
  PutJobText(LegacyJob.ListFile, TempDir + "FileList.txt");
  LegacyJob.FileCount = 1;
  ReadCancelText(LegacyJob);
  // A stamp line no stamp can show ends the run before anything changes.
  if (const std::string unfit = UnfitStampLine(LegacyJob); !unfit.empty()) {
    WriteLog("\tCancelText.txt: a stamp line holds a control character: %s\n", unfit.c_str());
    MessageBox(nullptr,
               ("A stamp line of " + HomeDir + "sys\\CancelText.txt holds a control character:\n" + unfit +
                "\nNothing was changed.")
                   .c_str(),
               kCaption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  run.summary.Close(
      FormatText("\nfrom ..\\sys\\CancelText.txt:\n Title:   \t%s \n Subtitle: %s \n Auth By: %s \n Date:    \t%s \n",
                 LegacyJob.Title, LegacyJob.Subtitle, LegacyJob.AuthBy, LegacyJob.Date));
  if (qmar && MessageBox(nullptr, "Some of these documents are 'QMAR STANDARDS', continue?", kCaption, MB_OKCANCEL) ==
                  IDCANCEL)
    return false;
  return MessageBox(nullptr, run.summary.Text().c_str(), kCaption, MB_OKCANCEL) != IDCANCEL;
}

// A selected document already legacy is passed over unless its twin is not: then an earlier run
// left the drawing half made.
bool BothLegacy(int32_t projectId, int32_t documentId, const std::string& name) {
  const Pair pair = FindPair(projectId, documentId, name);
  const bool selectedIsPublished = pair.pd == documentId && pair.pp == projectId;
  const int32_t tp = selectedIsPublished ? pair.np : pair.pp, td = selectedIsPublished ? pair.nd : pair.pd;
  if (!td) return true;
  return Is(Att(tp, td, GetAttRecordId(tp, td), AttColumnIndex.REVISION_STATUS), kLegacyStatus);
}

// Steps 9 and 10 for one selected document; false when the user stops the run.
bool ProcessDocument(Run& run, int32_t p, int32_t d, int32_t a) {
  const std::string name = Att(p, d, a, AttColumnIndex.DOC_NO_AKA_DRAWING_NO);
  const std::string status = Att(p, d, a, AttColumnIndex.REVISION_STATUS);
  if (Is(status, kLegacyStatus) && BothLegacy(p, d, name)) {
    WriteLog("\twillskip %s\n", name.c_str());
    return true;
  }
  SetProgressText("Creating\n%s\nFile %d of %d\n", name.c_str(), run.i + 1, run.n);
  ProgressPercent = (run.i + 1) * 12 / (run.n + 1) + 5;
  // Only here, between drawings: a Cancel pressed while a drawing is in hand takes effect once
  // both its sides are done.
  if (ConfirmCancel("Legacy")) {
    WriteLog("\n\tINTERRUPTED/CANCELLED BY USER\n");
    CloseSharedProgress();
    return false;
  }
  UpdateSharedProgress();
  // A pause after every 20th document lets the host catch up.
  if (run.i % 20 == 19) {
    WriteLog("\tpause after document %d\n", run.i + 1);
    aaApi_UpdateDocumentWindows();
    win::Sleep(12000);
  }
  Legacy(name);
  const Pair pair = FindPair(p, d, name);
  if (pair.apart) {
    run.Note(name + " Warning, processed native & published documents in different folders\n");
    Legacy(" (published & native in different folders)");
  }
  if (!pair.pd) {
    run.Note(name + " has no published record, skipped\n");
    Legacy(" no published record, skipped");
    return true;
  }
  if (!pair.nd) {
    run.Note(name + " has no native record, skipped\n");
    Legacy(" no native record, skipped");
    return true;
  }
  WriteLog("\tnative %d %d pub %d %d\n", pair.np, pair.nd, pair.pp, pair.pd);
  ProcessPair(run, pair);
  return true;
}

// The run's preconditions after its work folder is held: the stamping worker installed, the
// log opened, the list's path fitting the worker's job; false (with its box) when one fails.
bool ReadyToRun(DocIds projectIds, DocIds documentIds, int count) {
  // The stamping program, its seed files and the design program's applications are checked
  // before anything changes: a piece missing later would leave every drawing half made.
  if (!StampInstallationReady()) return false;
  if (count > 0) LoadAttColumnIndex(projectIds[0], documentIds[0]);
  CreateLogFile("CREATE_LEGACY_VER");
  // The worker's job holds the list's path in 512 bytes: a longer one is refused, never cut.
  if (TempDir.size() + std::strlen("FileList.txt") >= sizeof LegacyJob.ListFile) {
    WriteLog("\twork folder path too long: %s\n", TempDir.c_str());
    MessageBox(nullptr, ("The work folder path is too long:\n" + TempDir).c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

// Steps 9 and 10 over the selection under the progress window; false when the user stopped.
bool ProcessSelection(Run& run, DocIds projectIds, DocIds documentIds, DocIds attRecordIds) {
  run.summary.Clear();
  ProgressPercent = 2;
  ProgressText = "Creating LEGACY Versions\n";
  OpenSharedProgress();
  for (run.i = 0; run.i < run.n; ++run.i)
    if (!ProcessDocument(run, projectIds[run.i], documentIds[run.i], attRecordIds[run.i])) return false;
  return true;
}

// The closing box: the notes and figures, or only "Completed" when they are too long to show.
void CloseRun(Run& run) {
  ProgressPercent = 99;
  ProgressText = "Complete";
  UpdateSharedProgress();
  aaApi_UpdateDocumentWindows();
  run.summary.Close(FormatText("\n%d files processed, %d files skipped", run.processed, run.n - run.processed));
  if (run.summary.Text().size() > 1799) MessageBox(nullptr, "Completed", kCaption, MB_OK);
  else MessageBox(nullptr, run.summary.Text().c_str(), kCaption, MB_OK | MB_ICONEXCLAMATION);
  CloseSharedProgress();
}

}  // namespace

int CreateLegacyVer(DocIds projectIds, DocIds documentIds, DocIds attRecordIds, int count) {
  // The work folder is this run's alone: a second run would empty it under the first.
  WorkFolder work;
  if (!EnterRunFolder(work, RunFolder::CreateLegacy)) return 0;
  if (!ReadyToRun(projectIds, documentIds, count)) return 0;
  Run run;
  run.n = count;
  if (!Survey(run, projectIds, documentIds, attRecordIds, count)) return 0;
  if (!ProcessSelection(run, projectIds, documentIds, attRecordIds)) return 0;
  CloseRun(run);
  return 1;
}
