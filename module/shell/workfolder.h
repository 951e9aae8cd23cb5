// A command's work folder under TEMP, held for one run, and the record of the documents a run
// has checked out, so that the next run takes back what a run that died left checked out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/folderlock.h"

struct GUID;

// Holds a command's work folder for the length of one run. A second run of the same user that
// wants the same folder (from any datasource: the folder is the user's) would empty it and read
// the first run's files, so it is refused while the first lives. The hold is an exclusive lock on
// the folder that the system drops when its holder ends, however it ends.
class WorkFolder {
 public:
  // Points TempDir at "<TEMP>\<name>\" (at `fallback` when TEMP is unset; an empty fallback
  // leaves TempDir as it is, and does not empty it), creates the folder and takes it. Once taken
  // the folder is emptied when `empty` is set. false: another live run holds it; TempDir points
  // at it and nothing in it was touched.
  bool Enter(std::string_view name, std::string_view fallback = {}, bool empty = true);
  // The same for a fixed folder given whole (Windows path text), whatever TEMP says.
  bool EnterFolder(std::string_view folder, bool empty);
  void Leave() { lock_.Release(); }
  bool Holding() const { return lock_.Holding(); }

 private:
  win::FolderLock lock_;
};

// Starts a log named `logName`, logs that another run works in TempDir and shows a box with
// `caption` saying so; returns 0 for the command to return.
int RefuseSecondRun(const char* logName, const char* commandTitle, const char* caption);

// ---- check-outs of a run -------------------------------------------------------------------
// Every run (process) that checks documents out keeps a journal of them in a folder of its own
// under "<TEMP>\corvane-runs\" and holds that folder locked while it lives. A dead run is told
// from a live one by that lock: the system drops it when the process ends, even by kill -9, so a
// run folder whose lock can be taken belongs to a run that no longer exists.

// Every journal begins with a line naming the datasource and the user it belongs to; a command
// takes back only its own user's journals of the datasource it has open. Each line carries a check
// sum and is read only when whole; a run that ends normally removes its journal (EndRunJournal).

// Notes a check-out about to be made into `folder` (before the call), and once made, with the
// working file the datasource gave it.
void NoteCheckOutInto(int32_t projectId, int32_t documentId, std::string_view folder);
// `since`: when the check-out began, when it was noted before only by this call (a document created
// checked out); 0: now.
void NoteCheckOut(int32_t projectId, int32_t documentId, std::string_view outPath, int64_t since = 0);
// Notes that the run gave the document back (checked in, freed, or the check-out failed).
void NoteCheckOutEnded(int32_t projectId, int32_t documentId);
// Notes a document this run makes but has not finished (its attributes still to come), and that it
// finished it (or took it back itself). Before the creation the note names the document (documentId
// 0); once made, the note gives its id (with the name, which closes the name's note) and its GUID.
void NoteNewDoc(int32_t projectId, int32_t documentId, std::string_view name = {});
void NoteNewDocGuid(int32_t projectId, int32_t documentId, const GUID* guid);
void NoteNewDocDone(int32_t projectId, int32_t documentId, std::string_view name = {});
// Removes this run's journal when nothing in it is still open (every check-out ended, every new
// document finished): a command that ended normally.
void EndRunJournal();
// The journals' clock (ms since 1970), as the notes give it.
int64_t JournalNow();
// After a creation reported failed: the id of the document `name` in the folder when it is provably
// this run's (this user made it at or after `since`, and no one changed it or checked it out since),
// else 0. Another user's document of that name is never taken for this run's.
int32_t MadeDespiteFailure(int32_t projectId, std::string_view name, int64_t since);
// The same test for a document found by id.
bool MadeByThisRunSince(int32_t projectId, int32_t documentId, int64_t since);
// Takes back what dead runs of this user on the open datasource left: frees each check-out that run
// provably made (its working file moved to "<journal folder>kept\" and kept), deletes each document
// it provably made and did not finish, with its attribute record. Anything less certain is left and
// named. Returns the number of documents freed or deleted. Its log lines (TakeBackLog) wait for the
// log of the command it runs for (NextLogLines); what it did waits for the screen (TakenBackSummary).
int TakeBackDeadRunCheckOuts();
void TakeBackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The texts of what the take-back freed, deleted or left, one a line, since last asked.
std::vector<std::string> TakenBackSummary();
// The attribute record linked to the document in the table (the one its creation made), 0 when none.
int32_t LinkedAttRecord(int32_t tableId, int32_t projectId, int32_t documentId);
// Forgets this process's run folder (tests that change the prefix between runs).
void ResetRunJournalForTest();
// The folder that holds the run folders (Windows path text ending in "\"); empty when neither
// TEMP nor the home folder is set, and then no journal is kept.
std::string RunJournalFolder();
