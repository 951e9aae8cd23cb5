// "Populate EDF": writes the selected drawings' attribute values into the enter-data fields of
// their title blocks. The drawings are checked out into the work folder with their attributes as
// document records beside them; one batch run of the design program with the FieldFill
// application fills them from a command script; then they are checked in and the run's files
// removed.
#pragma once

#include <cstdint>
#include <string>

#include "attributes/commands.h"   // the command entries


// Drops one trailing backslash from UstnWorkspace (for good) and tells whether the workspace's
// default user file "users\untitled.ucf" exists (1) or not (0).
int CheckUstnDefaultUser();

// How the batch run of the design program went.
struct PopulateBatchRun {
  bool ran = false;        // the program was started
  bool timedOut = false;   // the time-out ended it
  int32_t exitCode = 0;    // its exit code when it ended by itself
};

// Prepares the application, its support library and the macro project, runs the design program
// in batch over the command script in TempDir and removes the copies again. `designFile` is the
// last drawing checked out (handed on as -iD).
PopulateBatchRun RunPopulateMicroStation(const std::string& designFile);
