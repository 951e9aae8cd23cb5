// The take-back: what runs of this user that ended before they finished left on the open
// datasource, handled by the next command before its own work, only where the run journal proves it
// the ended run's own (data/runjournal.h); and what a command says of documents it cannot prove.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/unfinished.h"   // what the take-back says, and the naming of documents

// Takes back what ended runs of this user on the open datasource left: frees each check-out such a
// run made (its working file moved to "<journal folder>kept\" and kept), deletes each document such
// a run provably made and did not finish, with its attribute record. Anything less certain is left
// and named (folder and name) as "may be unfinished: check it". A journal whose first line is not
// an owner line this program reads is moved aside once and said so. Returns the number of documents
// freed or deleted. Its log lines wait for the log of the command it runs for (NextLogLines); what it
// did waits for the screen (TakenBackSummary).
int TakeBackDeadRunCheckOuts();
void TakeBackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Before a folder is emptied: every working file that the journal of a run that ended names in it is
// moved into kept\ first (the journal notes where it went); a live run's is left where it is. The
// files to leave in the folder. The emptying's guard (shell/helpers.h) once GuardFolderEmptying ran.
std::vector<std::string> KeepWorkingFilesOfEndedRuns(std::string_view folder);
// Installs KeepWorkingFilesOfEndedRuns as the emptying's guard: start-up does, before it empties
// anything.
void GuardFolderEmptying();
