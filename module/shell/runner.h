// The two starters of child programs. RunAndWait starts a program hidden and waits for it,
// moving the progress bar while it waits, with a time-out counted in polls; StartProgram
// starts a program (or opens a document) shown and returns at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winapi/process.h"

// Status set when the time-out ended the child.
constexpr int32_t kRunTimedOut = -102;

// A hidden child's standard output and error go to "program-output\<log name>.out" beside the
// command's logs folder (kept only when something was written).
// The child's exit code (status 0); 0 with status -102 after a time-out; 0 with status 0 when
// a document was handed to the desktop's opener; -1 when nothing could be started or the
// command line was refused (status untouched). status may be null; limit 0: no time-out.
int32_t RunAndWait(const wchar_t* program, const wchar_t* parameters, int32_t* status, uint32_t limit);
int32_t RunAndWaitA(const char* program, const char* parameters, int32_t* status, uint32_t limit);
// As RunAndWaitA, for a program that talks to the user at the terminal (the attribute editor): it
// is given the terminal while it runs (its reads are not stopped, Ctrl-C reaches it) and the
// progress bar is not drawn meanwhile. Without a terminal the host holds, it runs as RunAndWaitA.
int32_t RunAtTerminal(const char* program, const char* parameters, int32_t* status, uint32_t limit);

// Starts a program hidden as RunAndWait does (its output to program-output\) and returns at once,
// for a caller that waits and ends it itself: 1 started (handle set), 0 it could not start (error
// says why), -1 program names no program. The caller ends with EndHiddenProgram.
int StartHiddenProgram(const char* program, const char* parameters, win::ProcessHandle& handle, std::string& error);
// The same with the arguments given one by one: each reaches the program whole, double quotes
// and blanks included (no command line is formed or split).
int StartHiddenProgram(const char* program, const std::vector<std::string>& arguments, win::ProcessHandle& handle,
                       std::string& error);
// Forgets the handle (a child still running is reaped when it ends) and drops an empty output file.
void EndHiddenProgram(win::ProcessHandle handle);

// -1 when the start failed; otherwise the exit code so far (259 while it runs).
// processHandle, when not null, receives the handle (null when there is none); the caller
// then owns it (win::CloseHandle). A file that is not a program is opened with the desktop's
// opener; -1 when there is none. "NOTEPAD.EXE" with one existing file as its parameter opens
// that file with the desktop's opener.
int32_t StartProgram(const wchar_t* program, const wchar_t* parameters, win::ProcessHandle* processHandle);
int32_t StartProgram(const char* program, const char* parameters, win::ProcessHandle* processHandle);

// A value from the datasource or a file that is to go onto a command line: 1 when it may; 0
// when it holds a double quote or a control character, after a log line and a message box
// naming `what`.
int CommandLineValueOk(const char* value, const char* what);
// A value from the datasource or a file as one argument of a command line: quoted holds it in
// double quotes with each double quote inside doubled (which the command line's reader takes
// for one quote). 0, quoted empty, after a log line and a message box naming `what` when it
// holds a control character, which no command line carries.
int QuoteCommandLineValue(const char* value, const char* what, std::string& quoted);
