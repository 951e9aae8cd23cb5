// A command's work folder under TEMP, held for one run, and the record of the documents a run
// has checked out, so that the next run takes back what a run that died left checked out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "winapi/folderlock.h"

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

// Notes a check-out before it is made (outPath empty) and again once made, with the working file
// the datasource gave it.
void NoteCheckOut(int32_t projectId, int32_t documentId, std::string_view outPath = {});
// Notes that the run gave the document back (checked in, freed, or the check-out failed).
void NoteCheckOutEnded(int32_t projectId, int32_t documentId);
// Notes a document this run has made but not finished (its attributes still to come), and that it
// finished it (or took it back itself). A dead run's unfinished documents are deleted by the next
// run, so that a rerun makes them whole instead of finding them half made.
// Before the creation, with the id still unknown (documentId 0), the note names the document: it is
// given only when no document of that name was in the folder, so one found there later is the run's.
void NoteNewDoc(int32_t projectId, int32_t documentId, std::string_view name = {});
void NoteNewDocDone(int32_t projectId, int32_t documentId, std::string_view name = {});
// Frees every document that a dead run of this user left checked out and that is still held by
// this user at the working file the run was given (when the journal has it); each is logged. The
// working file stays on disk; and deletes the documents a dead run made but did not finish. Returns
// the number of documents freed or deleted.
int TakeBackDeadRunCheckOuts();
// Forgets this process's run folder (tests that change the prefix between runs).
void ResetRunJournalForTest();
// The folder that holds the run folders (Windows path text ending in "\"); empty when neither
// TEMP nor the home folder is set, and then no journal is kept.
std::string RunJournalFolder();
