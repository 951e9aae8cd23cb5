// Child processes and "shell open" for the module's two starters.
//
// A Windows command line is split into arguments here (SplitCommandLine) and the program is
// started directly, never through a shell. Exit codes come back sign-extended from 8 bits, so
// a child's exit(-2) reads -2; a child ended by signal n reads -(128 + n). Every child is
// reaped: waited-for children by the wait that sees them end, started-and-left children by a
// watcher thread of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

constexpr int STILL_ACTIVE = 259;

// Windows command-line parameters -> arguments: blanks and tabs separate, double quotes group
// and are dropped (a lone "" is an empty argument), "" inside quotes is one double quote of the
// argument, backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view parameters);

// Why a command-line text may not be used: a control character (other than tab) or a double
// quote that is not closed. Empty when it may.
std::string CommandLineFault(std::string_view text);

// What a program text names. Program: an existing executable file whose name ends in ".exe"
// (looked for as given, then without ".exe") or has no extension. Document: any other
// existing file. A name without a folder is looked for on $PATH, without regard to case.
enum class ProgramKind { Missing, Program, Document };
ProgramKind ResolveProgram(std::string_view program, std::string& linuxPath);

struct ProcessRecord;
using ProcessHandle = ProcessRecord*;

// Starts exe (a Linux path) with the given arguments (argv[0] is exe). Hidden children read
// standard input from /dev/null; shown ones share the caller's terminal. `watched`: a thread
// reaps the child as soon as it ends (for children nobody waits for). Null on failure, with
// the reason in error.
// outputFile (a Linux path), when given: the child's standard output and error are appended to
// it (created when missing) instead of going to the caller's.
// giveTerminal (hidden children): a child that talks to the user at the terminal (it opens
// /dev/tty) gets it while it runs: its group becomes the terminal's foreground, so its reads are
// not stopped and Ctrl-C reaches it (not the caller); the terminal and its modes come back to the
// caller's group when its end is seen. Only when the caller's group holds the terminal.
ProcessHandle StartProcess(const std::string& exe, const std::vector<std::string>& args, bool hidden,
                           bool watched, std::string* error = nullptr, const std::string& outputFile = {},
                           bool giveTerminal = false);
// Waits at most ms milliseconds (0: only looks) for the child's end; returns at once when it
// ends. True when it has ended, with its exit code.
bool WaitForProcess(ProcessHandle h, unsigned ms, int& exitCode);
// The exit code so far: STILL_ACTIVE while the child runs. False for a null handle.
bool GetExitCodeProcess(ProcessHandle h, int& exitCode);
// Ends the child (SIGKILL) and reaps it; its exit code is then exitCode.
bool TerminateProcess(ProcessHandle h, int exitCode);
// Forgets the handle. A child still running is left to a watcher thread that reaps it.
void CloseHandle(ProcessHandle h);
int ProcessId(ProcessHandle h);

// What a file is, as a person is told: whether it is text (no NUL byte and almost no other
// control bytes in its first 8 KB; an empty file is text), a short kind ("text", "PDF document",
// "compound document (.xls)", ...) and its size. False when it cannot be read.
struct FileLook {
  bool text = false;
  std::string kind;
  unsigned long long size = 0;
};
bool LookAtFile(const std::string& linuxPath, FileLook& look);
// The variable that names the program for a file of that name's extension: "CORVANE_OPEN_XLS"
// for "a.xls"; empty for a name without (or with an odd) extension.
std::string OpenerVariableFor(std::string_view name);

// Opens a document (a Linux path): with the program the user named for its extension
// ($CORVANE_OPEN_<EXT>, e.g. CORVANE_OPEN_PDF), else with $CORVANE_OPEN, else, only when the
// file is text, with xdg-open when it is on $PATH. Null with the reason in error when there is
// none or it cannot start (a file that is not text is never handed to the desktop's opener
// unasked: on a terminal it would print its bytes).
ProcessHandle ShellOpen(const std::string& linuxPath, std::string* error = nullptr);

}  // namespace win
