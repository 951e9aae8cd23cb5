// Failure injection: the in-process calls of the tests and the process-wide switch
// $CORVANE_DS_FAULT (its syntax: README.md), read each time a datasource is opened.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "winapi/faultlist.h"

namespace pwc {
namespace {

// Every name a write call passes its fault point with (TakeInjectedFailure): the points a fault
// may name besides "commit" and "document". A name not here would never strike.
const std::set<std::string> kWriteCalls = {
    "aaApi_AddFlatSetMember", "aaApi_ChangeDocumentFile", "aaApi_ChangeDocumentToNextState",
    "aaApi_ChangeDocumentToPrevState", "aaApi_CheckInDocument", "aaApi_CheckOutDocument",
    "aaApi_CopyDocument", "aaApi_CopyOutDocument", "aaApi_CreateDocument", "aaApi_CreateDocument+created",
    "aaApi_CreateEnvAttr", "aaApi_CreateFlatSet", "aaApi_CreateProject", "aaApi_DeleteDocument",
    "aaApi_DeleteEnvAttr", "aaApi_FreeDocument", "aaApi_ModifyDocument", "aaApi_MoveDocument",
    "aaApi_NewDocumentVersion", "aaApi_SetDocumentState", "aaApi_SQueryCreate", "aaApi_SQueryDelete",
    "aaApi_UpdateEnvAttr", "aaApi_UpdateLinkDataColumnValue",
};

// The faults $CORVANE_DS_FAULT sets for the process. Each names a point the library passes: every
// write call whatever its name (""), the calls of one name, the outermost write commits ("commit")
// or the documents made ("document"), counted from 1 since the datasource was opened.
struct EnvFault {
  enum Kind { kFail, kKill, kFailFrom } kind = kFail;
  std::string point;
  std::set<long> at;   // the passes it strikes; kFailFrom: the first of all that follow
};

struct EnvFaults {
  std::vector<EnvFault> faults;
  std::string note;                      // the file that gets "fault N <point>" at each strike
  std::map<std::string, long> passes;    // per point named by a fault, its passes so far
};

struct Injected {
  std::multiset<std::string> next;   // InjectFailure: the next call of each name
  // InjectFailureAt: per call name, the calls made so far and the numbers that fail.
  std::map<std::string, std::pair<int, std::set<int>>> at;
  EnvFaults env;
};

Injected& I() {
  static Injected injected;
  return injected;
}

// The note file can take lines: it is writable, or its folder is where it would be made.
bool NoteWritable(const std::string& note, std::string& why) {
  std::error_code ec;
  const std::filesystem::path path(note);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const bool ok = std::filesystem::exists(path, ec) ? ::access(note.c_str(), W_OK) == 0
                                                    : ::access(folder.c_str(), W_OK | X_OK) == 0;
  if (!ok) why = "the note file " + note + " cannot be written: " + std::strerror(errno);
  return ok;
}

// The faults of `spec`; false with the reason in `why` when it is not of the syntax.
bool ParseFaults(const std::string& spec, EnvFaults& out, std::string& why) {
  out = {};
  // note=FILE comes last and takes the rest of the value, whatever it holds: a file name.
  const size_t noteAt = spec.rfind("note=", 0) == 0 ? 0 : spec.find(";note=");
  const std::string list = noteAt == std::string::npos ? spec : spec.substr(0, noteAt);
  if (noteAt != std::string::npos) {
    out.note = spec.substr(noteAt + (noteAt == 0 ? 5 : 6));
    if (out.note.empty()) return why = "note= needs a file", false;
  }
  if (list.empty()) return why = "no fault given", false;
  std::vector<win::FaultItem> items;
  if (!win::SplitFaultList(list, "KIND[@POINT]:N[,M...]", items, why)) return false;
  for (const win::FaultItem& item : items) {
    const size_t at = item.head.find('@');
    EnvFault f;
    const std::string kind = item.head.substr(0, at);
    if (kind == "fail") f.kind = EnvFault::kFail;
    else if (kind == "kill") f.kind = EnvFault::kKill;
    else if (kind == "failfrom") f.kind = EnvFault::kFailFrom;
    else return why = "unknown kind \"" + kind + "\" (fail, kill or failfrom)", false;
    if (at != std::string::npos) {
      f.point = item.head.substr(at + 1);
      if (f.point != "commit" && f.point != "document" && !kWriteCalls.count(f.point))
        return why = "unknown point \"" + f.point + "\" (commit, document or the aaApi_ name of a write call)", false;
    }
    for (size_t from = 0; from <= item.body.size();) {
      const size_t comma = std::min(item.body.find(',', from), item.body.size());
      const std::string one = item.body.substr(from, comma - from);
      long n = 0;
      if (!win::FaultNumber(one, 1, 1000000, n)) return why = "bad call number \"" + one + "\"", false;
      f.at.insert(n);
      from = comma + 1;
    }
    if (f.kind == EnvFault::kFailFrom && f.at.size() != 1) return why = "failfrom takes one call number", false;
    // A document is made inside its call's transaction: only a kill stops there.
    if (f.point == "document" && f.kind != EnvFault::kKill) return why = "the document point takes kill only", false;
    out.faults.push_back(std::move(f));
  }
  return out.note.empty() || NoteWritable(out.note, why);
}

// A strike's line in the note. A note that cannot take it is said on standard error: a sweep that
// reads the note would otherwise take the fault for one never reached.
void NoteFault(const std::string& note, long pass, const std::string& what) {
  if (note.empty()) return;
  FILE* f = std::fopen(note.c_str(), "a");
  bool written = f && std::fprintf(f, "fault %ld %s\n", pass, what.c_str()) > 0;
  if (f && std::fclose(f) != 0) written = false;
  if (!written)
    std::fprintf(stderr, "CORVANE_DS_FAULT: cannot write the note file %s: %s\n", note.c_str(), std::strerror(errno));
}

// Passes `point` ("" for every write call, then its name) for the faults of $CORVANE_DS_FAULT:
// counts the pass when a fault names the point, and where one strikes notes it, then kills the
// process (SIGKILL) or sets the injected failure and returns true. `what` names the call.
bool PassFaultPoint(const std::string& point, const std::string& what) {
  EnvFaults& e = I().env;
  long pass = 0;
  for (const EnvFault& f : e.faults) {
    if (f.point != point) continue;
    if (!pass) pass = ++e.passes[point];
    if (f.kind == EnvFault::kFailFrom ? pass < *f.at.begin() : !f.at.count(pass)) continue;
    NoteFault(e.note, pass, what);
    if (f.kind == EnvFault::kKill) raise(SIGKILL);
    const std::string n = std::to_string(pass);
    Fail(AAERR_INJECTED, "Injected failure",
         (point.empty() ? what + " (write call " + n + ")" : point == "commit" ? "commit " + n : what + " call " + n) +
             " failed (injected)");
    return true;
  }
  return false;
}

}  // namespace

bool LoadFaultSwitch(std::string* error) {
  I().env = {};
  const char* spec = std::getenv("CORVANE_DS_FAULT");
  if (!spec || !*spec) return true;
  std::string why;
  if (ParseFaults(spec, I().env, why)) return true;
  I().env = {};
  *error = std::string("bad $CORVANE_DS_FAULT \"") + spec + "\": " + why;
  return false;
}

namespace {
void (*g_beforeWrite)(void) = nullptr;
}  // namespace

void InjectFailure(const std::string& callName) { I().next.insert(callName); }

void InjectFailureAt(const std::string& callName, const std::set<int>& callNumbers) {
  I().at[callName] = {0, callNumbers};
}

bool TakeInjectedFailure(const std::string& callName) {
  // Every write call passes here first; a sub-point ("...+created") is inside a call already begun.
  if (g_beforeWrite && callName.find('+') == std::string::npos) g_beforeWrite();
  // Both points are passed, so that each count holds whichever strikes.
  const bool anyCall = PassFaultPoint("", callName);
  if (PassFaultPoint(callName, callName) || anyCall) return true;
  auto at = I().at.find(callName);
  if (at != I().at.end() && at->second.second.count(++at->second.first)) {
    Fail(AAERR_INJECTED, "Injected failure",
         callName + " call " + std::to_string(at->second.first) + " failed (injected)");
    return true;
  }
  auto it = I().next.find(callName);
  if (it == I().next.end()) return false;
  I().next.erase(it);
  Fail(AAERR_INJECTED, "Injected failure", callName + " failed (injected)");
  return true;
}

bool StopAtCommit() { return PassFaultPoint("commit", "commit"); }

void CountDocumentMade() { PassFaultPoint("document", "document"); }

}  // namespace pwc

void aaClient_SetBeforeWrite(void (*hook)(void)) { pwc::g_beforeWrite = hook; }
