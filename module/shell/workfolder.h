// A command's work folder under TEMP, held for one run. (The run journal of what a run checked out
// or made, and its take-back, are the data layer's: data/runjournal.h, data/takeback.h.)
#pragma once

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
