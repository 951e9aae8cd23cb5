// Command dispatch: the callback of every popup item and the exported ExternalCommand. The entry
// functions they reach are declared by their areas (attributes/commands.h, production/commands.h).
#pragma once

#include <cstdint>

#include "shell/docids.h"
#include "shell/menus.h"

// Exported: runs a command by name ("Test", "ADDEQ", "ADDVALVE", without regard to case).
// Returns 0.
extern "C" int32_t ExternalCommand(uint32_t* projectIdPtr, uint32_t* documentIdPtr,
                                   uint32_t* thirdIdPtr, int32_t fourthValue,
                                   const char* commandName, int32_t sixthValue);

// Test seam: when set, the dispatcher and ExternalCommand call this with the entry's name and
// arguments in place of the entry ("ShowDisziplinDialog" too, whose answer it returns), so a
// test sees what each item passes whichever entries are built.
using DispatchObserver = int (*)(const char* entry, uint32_t projectId, DocIds projectIds,
                                 DocIds documentIds, DocIds attRecordIds, int count);
extern DispatchObserver DispatchObserverForTest;

// The fixed self-test of the set-up; ends the host process with exit code 0.
[[noreturn]] void ExternalTest();
int ExternalAddEquipment(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                         int32_t fourthValue);
int ExternalAddValve(uint32_t* projectIdPtr, uint32_t* documentIdPtr, uint32_t* thirdIdPtr,
                     int32_t fourthValue);

// Before a command's own work: takes back what ended runs of this user left (data/takeback.h) and
// says what it did on screen at once, in one box naming folder and document; its log lines go into
// the command's log when the command begins it.
void BeforeCommand();
// After a command: writes the take-back's log lines to a log of their own when the command began
// none, says on screen what the command itself left for the user to check, and removes this run's
// journal when nothing in it is still open.
void AfterCommand();
