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

// The commands that work in a folder of their own, one row each in the table of workfolder.cpp
// (its folder, whether a run empties it, and the log, title and caption of a second run's
// refusal). Commands whose rows name the same folder refuse each other.
enum class RunFolder {
  CheckCad, CheckAttsReport, CheckAtts, BulkCheckAtts, UpdateCompliance, ConformCompliance,
  CreateLegacy, PopulateEdf, PopulateFromEdfEdf, PopulateFromEdf, LoadMarkup, CreateVolumes,
  UploadSubmittal, VerifySubmittal, ProcessTransmittal, DgnList, EmailReport, Download, Upload,
  Edit, SelectFromList,
};

// Takes the command's work folder for this run as its row says (`own`: the folder of a command
// that names its own, Windows path text). When another live run holds it, the refusal is logged
// and shown (RefuseSecondRun) and the result is false: the command returns 0.
bool EnterRunFolder(WorkFolder& work, RunFolder command, std::string_view own = {});
