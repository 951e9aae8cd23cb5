// The run journal: what a run has checked out, or made and not yet finished, and the proof that
// decides whether a document is a run's own.
//
// Every run (process) that checks documents out or makes documents keeps a journal of them in a
// folder of its own under "<TEMP>\corvane-runs\" and holds that folder locked while it lives. A dead
// run is told from a live one by that lock: the system drops it when the process ends, even by
// kill -9, so a run folder whose lock can be taken belongs to a run that no longer exists.
//
// Every journal begins with a line naming its format, the user and the datasource it belongs to; a
// command takes back only its own user's journals of the datasource it has open. Each line carries
// a check sum and is read only when whole; a line whose text holds a control character is not whole.
// A run that ends normally removes its journal (EndRunJournal).
//
// The proof: a document is the run's own only when the run noted its id and GUID right after making
// it, its change stamp is still the one the run noted after its own last write to it (nobody changed
// its texts, file, state, folder or attribute record, nobody checked it out and in since), and nobody
// else holds it. A name, a creator, a creation time or a clock is never proof.
//
// A note's life, for a document the run makes:
//   noted    NoteMaking: the name, before the creation (a kill now leaves a name only: named, never
//            deleted, since nothing proves what that creation made);
//   made     NoteMade: id, GUID and change stamp, right after the creation;
//   own      NoteOwnWrite after each of the run's own writes: the stamp those writes gave it;
//   done     KeepNewDoc closes the note once the document is whole; or
//   back     DropNewDoc, or the next command's take-back of a run that ended, deletes it only while
//            ProveMade says it is still the run's own, and otherwise names it and changes nothing.
// A check-out lives the same way: noted before the call, then its working file and stamp, its
// stamp after each own write, and closed by the check-in or free. A journal line that cannot be
// written stops the run from making or changing anything more (RunJournalBroken).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

// The folder that holds the run folders (Windows path text ending in "\"); empty when neither
// TEMP nor the home folder is set, and then no journal is kept.
std::string RunJournalFolder();
// Forgets this process's run folder (tests that change the prefix between runs, or a run that dies).
void ResetRunJournalForTest();

// ---- check-outs ----------------------------------------------------------------------------
// Notes a check-out about to be made into `folder` (before the call), and once made, with the
// working file the datasource gave it and the change stamp the check-out gave the document (the run's
// own writes to it note the stamp again, NoteOwnWrite); then that the run gave it back (checked in,
// freed, or the check-out failed).
void NoteCheckOutInto(int32_t projectId, int32_t documentId, std::string_view folder);
void NoteCheckOut(int32_t projectId, int32_t documentId, std::string_view outPath);
void NoteCheckOutEnded(int32_t projectId, int32_t documentId);

// ---- documents the run makes ----------------------------------------------------------------
// Before a creation: the name about to be made (a run that dies inside the call leaves the name,
// which only ever names a document for the user to check).
void NoteMaking(int32_t projectId, std::string_view name);
// Right after the creation: the made document's id, its GUID and its change stamp as the datasource
// gives them now, with its attribute record (0: none known) so that writes by record note it too.
// false when the document cannot be read back (then nothing is noted and the name's note stays open).
bool NoteMade(int32_t projectId, int32_t documentId, std::string_view name, int32_t attRecordId);
// The creation of `name` made nothing of this run's: its note closes.
void NoteMakingEnded(int32_t projectId, std::string_view name);
// After each of the run's own writes to a document it made and has not finished, or holds checked
// out: the change stamp the datasource now gives it. Any other document is passed over (nothing is
// read).
void NoteOwnWrite(int32_t projectId, int32_t documentId);
// The same after a write of an attribute record, for the unfinished documents linked to it.
void NoteOwnRecordWrite(int32_t tableId, int32_t attRecordId);
// The document is finished (or taken back): its note closes.
void NoteNewDocDone(int32_t projectId, int32_t documentId);

// A note of this run could not be written (a full TEMP, a journal made read-only): said once in the
// log and for the screen; from then on the run makes and changes no further document, and commands
// stop. The journal is written whole again from what the run knows (or removed) so that it never
// names a document the run finished as unfinished.
bool RunJournalBroken();

// Removes this run's journal when nothing the run knows of is still open (every check-out ended,
// every new document finished): a command that ended normally.
void EndRunJournal();

// ---- the proof ---------------------------------------------------------------------------------
// What a run noted of a document it made.
struct MadeNote {
  std::string guid;     // 32 hex digits
  std::string name;     // as made (for the user; it decides nothing)
  int64_t stamp = 0;    // the change stamp after the run's last own write
};
// What the datasource says of a noted document against the note.
enum class Standing {
  Gone,          // no document has the id (in that folder) any more
  Ours,          // provably the run's, and nobody holds it
  OursHeldByMe,  // provably the run's, checked out to this user (by the run, since its last note)
  Another,       // the id names another document now (another GUID)
  Changed,       // changed since the run's last note, or held by someone else: not provably the run's
};
Standing ProveMade(int32_t projectId, int32_t documentId, const MadeNote& note);
// The proof for a document this run made and has not finished (Another when this run noted none).
Standing ProveOwnNewDoc(int32_t projectId, int32_t documentId);

// ---- reading a journal (the take-back's side) ---------------------------------------------------
using DocKey = std::pair<int32_t, int32_t>;   // folder, document
// A check-out noted: the folder asked for, the working file once made, the change stamp after the
// run's last own write to it (0: none noted), and where a take-back moved that file before its
// folder was emptied.
struct OutNote {
  std::string folder, path, kept;
  int64_t stamp = 0;
};
struct JournalRead {
  enum class Head { Missing, Empty, Unreadable, OtherVersion, Owned } head = Head::Missing;
  std::string why;            // Unreadable: what is wrong with the first line
  int32_t user = 0;           // Owned: whose, of which datasource
  std::string datasource;
  std::map<DocKey, OutNote> out;
  std::map<DocKey, MadeNote> made;
  std::map<std::pair<int32_t, std::string>, int> making;   // names noted before a creation, still open
  int skipped = 0;            // lines not whole or not well formed
};
// The journal's first line only (cheap, whatever the file's size), or the whole journal.
JournalRead ReadJournalHead(const std::string& path);
JournalRead ReadJournal(const std::string& path);
// The journal's file name inside a run folder.
const char* JournalFileName();
// Appends a line to an ended run's journal (one the caller holds the folder of): the stamp after the
// take-back's own write to a noted document, or where a kept working file went. A later command
// reads the journal as the run left it plus these.
void NoteInEndedJournal(const std::string& path, int32_t projectId, int32_t documentId, int64_t stamp);
void NoteKeptInEndedJournal(const std::string& path, int32_t projectId, int32_t documentId,
                            std::string_view keptPath);
// The change stamp the datasource gives the document now (0: none known, or no such document).
int64_t ChangeStampOf(int32_t projectId, int32_t documentId);
