#include "shell/runner.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "shell/log.h"
#include "mfc/afxmsg.h"
#include "mfc/uidriver.h"
#include "shell/progress.h"
#include "winapi/winapi.h"

namespace {

// Refuses a command line that cannot be split safely; logs and shows why.
bool CommandLineUsable(const std::string& program, const std::string& parameters) {
  std::string fault = win::CommandLineFault(parameters);
  if (fault.empty()) fault = win::CommandLineFault(program);
  if (fault.empty()) return true;
  WriteLog("Command line of %s refused: %s\n", program.c_str(), fault.c_str());
  std::string text = "The command line of " + program + " was not run: " + fault + ".";
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
  return false;
}

// The populate and compliance runs end their parameter text in one line feed; it separates
// nothing, so it is dropped rather than refused.
std::string WithoutFinalLineFeed(const std::string& parameters) {
  if (!parameters.empty() && parameters.back() == '\n') return parameters.substr(0, parameters.size() - 1);
  return parameters;
}

// Hidden: no window, its output to program-output\; AtTerminal: hidden, but it talks to the user
// at the terminal, which it is given while it runs; Visible: shown beside the host.
enum class Shown { Hidden, AtTerminal, Visible };

// Where a hidden program's own output goes: "<log name>.out" in the folder "program-output" beside
// the command's logs folder (so that the logs folder holds logs only), never the terminal of the
// person running the command. Empty (the host's output) when there is no log.
std::string ProgramOutputFile() {
  if (LogFilePath.empty()) return {};
  const size_t slash = LogFilePath.find_last_of("\\/");
  std::string name = slash == std::string::npos ? LogFilePath : LogFilePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string logs = slash == std::string::npos ? std::string() : LogFilePath.substr(0, slash);
  const size_t up = logs.find_last_of("\\/");
  const std::string folder = (up == std::string::npos ? std::string() : logs.substr(0, up + 1)) + "program-output";
  win::CreateFolderTree(folder);
  return win::MapPath(folder + "\\" + name + ".out");
}

// An output file nothing was written to is not kept.
void DropIfEmpty(const std::string& linuxPath) {
  if (!linuxPath.empty() && win::FileSize(linuxPath) == 0) win::DeleteFile(linuxPath);
}

// Starts program with parameters, or hands a document to the desktop's opener (the handle is
// then the opener's). failed: nothing could be started.
win::ProcessHandle Start(const std::string& program, const std::string& parameters, Shown shown,
                         win::ProgramKind& kind, bool& failed) {
  FlushHeldLog();   // the log shows every line before the program starts
  failed = false;
  std::string path;
  kind = win::ResolveProgram(program, path);
  std::string error;
  if (kind == win::ProgramKind::Missing) {
    // The Windows text editor is not here: the file it was to show goes to the desktop's opener.
    std::vector<std::string> args = win::SplitCommandLine(parameters);
    if ((win::EqualNoCase(program, "NOTEPAD.EXE") || win::EqualNoCase(program, "NOTEPAD")) && args.size() == 1 &&
        win::Exists(args[0])) {
      path = win::MapPath(args[0]);
      kind = win::ProgramKind::Document;
    } else {
      failed = true;
      return nullptr;
    }
  }
  if (kind == win::ProgramKind::Document) {
    win::ProcessHandle h = win::ShellOpen(path, &error);
    if (!h) {
      // Without a desktop opener, a person at a terminal is shown the file there.
      if (mfc::ShowFileOnTerminal(path)) return nullptr;
      // As a document without an associated program: the start fails.
      WriteLog("Nothing could open %s: %s\n", program.c_str(), error.c_str());
      failed = true;
    }
    return h;
  }
  const bool hidden = shown != Shown::Visible;
  const std::string output = hidden ? ProgramOutputFile() : std::string();
  win::ProcessHandle h = win::StartProcess(path, win::SplitCommandLine(parameters), hidden, !hidden, &error, output,
                                          shown == Shown::AtTerminal);
  if (!h) {
    WriteLog("%s could not be started: %s\n", program.c_str(), error.c_str());
    failed = true;
    DropIfEmpty(output);
  }
  return h;
}

// The poll interval grows by half every ten polls up to a cap, so that a time-out counted
// in polls can fire; 1500 ms throughout for the checker's job runs.
unsigned NextInterval(unsigned interval, bool repjob) {
  unsigned cap = repjob ? 1500u : 1000u;
  return std::min(cap, interval + interval / 2);
}

int32_t RunAndWaitImpl(const std::string& program, const std::string& given, int32_t* status, uint32_t limit,
                       Shown shown) {
  const std::string parameters = WithoutFinalLineFeed(given);
  if (!CommandLineUsable(program, parameters)) return -1;
  bool repjob = parameters.find("repjob") != std::string::npos;
  unsigned interval = repjob ? 1500 : 150;
  uint64_t polls = 0;

  win::ProgramKind kind;
  bool failed;
  win::ProcessHandle h = Start(program, parameters, shown, kind, failed);
  if (failed) return -1;
  if (kind == win::ProgramKind::Document) {
    // The document went to the opener, which may hand it to a program already running:
    // there is nothing to wait for.
    win::CloseHandle(h);
    if (status) *status = 0;
    return 0;
  }

  int exitCode = 0;
  double scale = win::SleepScale();
  // Each poll waits on the child itself, so its end is seen at once, not at the end of the interval.
  // A poll waits at least 1 ms even when waits are scaled to nothing; the time-out itself still
  // waits the real time its polls stand for (times $CORVANE_TIMEOUT_SCALE), so a child that is
  // merely slow on a busy machine is never ended early.
  auto pollWait = [&] { return std::max(1u, static_cast<unsigned>(interval * scale)); };
  // The real time the polls so far stand for (their unscaled intervals), and when they began.
  double standsForMs = 0;
  const auto began = std::chrono::steady_clock::now();
  while (!win::WaitForProcess(h, pollWait(), exitCode)) {
    standsForMs += interval;
    if (polls % 10 == 0) interval = NextInterval(interval, repjob);
    if (ProgressPercent < 90) {
      ++ProgressPercent;
      if (ProgressPercent == 80) ProgressText = "Writing...\n";
    }
    // The terminal is the child's while it talks to the user there: no bar is drawn over it.
    if (shown != Shown::AtTerminal) UpdateSharedProgress();
    ++polls;
    if (limit != 0 && polls > static_cast<uint64_t>(limit) * 4) {
      // Scaled polls end early: the child still gets the real time the time-out stands for.
      const double elapsedMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
      const double leftMs = standsForMs * win::TimeoutScale() - elapsedMs;
      if (leftMs >= 1 && win::WaitForProcess(h, static_cast<unsigned>(std::min(leftMs, 4e9)), exitCode)) break;
      win::TerminateProcess(h, kRunTimedOut);
      win::CloseHandle(h);
      DropIfEmpty(ProgramOutputFile());
      if (status) *status = kRunTimedOut;
      return 0;
    }
  }
  win::CloseHandle(h);
  DropIfEmpty(ProgramOutputFile());
  if (status) *status = 0;
  return exitCode;
}

int32_t StartProgramImpl(const std::string& program, const std::string& given, win::ProcessHandle* out) {
  const std::string parameters = WithoutFinalLineFeed(given);
  if (out) *out = nullptr;
  if (!CommandLineUsable(program, parameters)) return -1;
  win::ProgramKind kind;
  bool failed;
  win::ProcessHandle h = Start(program, parameters, Shown::Visible, kind, failed);
  if (failed) return -1;
  int code = 0;
  if (h) win::GetExitCodeProcess(h, code);
  if (out) *out = h;
  else win::CloseHandle(h);
  return code;
}

}  // namespace

int32_t RunAndWait(const wchar_t* program, const wchar_t* parameters, int32_t* status, uint32_t limit) {
  return RunAndWaitImpl(win::Narrow(program ? program : L""), win::Narrow(parameters ? parameters : L""), status, limit,
                        Shown::Hidden);
}

int32_t RunAndWaitA(const char* program, const char* parameters, int32_t* status, uint32_t limit) {
  return RunAndWaitImpl(program ? program : "", parameters ? parameters : "", status, limit, Shown::Hidden);
}

int32_t RunAtTerminal(const char* program, const char* parameters, int32_t* status, uint32_t limit) {
  return RunAndWaitImpl(program ? program : "", parameters ? parameters : "", status, limit, Shown::AtTerminal);
}

int StartHiddenProgram(const char* program, const char* parameters, win::ProcessHandle& handle, std::string& error) {
  return StartHiddenProgram(program, win::SplitCommandLine(parameters ? parameters : ""), handle, error);
}

int StartHiddenProgram(const char* program, const std::vector<std::string>& arguments, win::ProcessHandle& handle,
                       std::string& error) {
  FlushHeldLog();
  handle = nullptr;
  std::string path;
  if (win::ResolveProgram(program ? program : "", path) != win::ProgramKind::Program) return -1;
  const std::string output = ProgramOutputFile();
  handle = win::StartProcess(path, arguments, true, false, &error, output);
  if (handle) return 1;
  DropIfEmpty(output);
  return 0;
}

void EndHiddenProgram(win::ProcessHandle handle) {
  win::CloseHandle(handle);
  DropIfEmpty(ProgramOutputFile());
}

int32_t StartProgram(const wchar_t* program, const wchar_t* parameters, win::ProcessHandle* processHandle) {
  return StartProgramImpl(win::Narrow(program ? program : L""), win::Narrow(parameters ? parameters : L""),
                          processHandle);
}

int32_t StartProgram(const char* program, const char* parameters, win::ProcessHandle* processHandle) {
  return StartProgramImpl(program ? program : "", parameters ? parameters : "", processHandle);
}

namespace {

// The log line and the box of a value that cannot go onto a command line; always 0.
int RefuseCommandLineValue(const std::string& value, const std::string& name, const char* holds) {
  WriteLog("%s \"%s\" holds %s and is not passed to the program\n", name.c_str(), value.c_str(), holds);
  const std::string text = "The " + name + " \"" + value + "\" holds " + holds + "; it cannot be passed to a program.";
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
  return 0;
}

bool IsControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}

}  // namespace

int CommandLineValueOk(const char* value, const char* what) {
  const std::string v = value ? value : "";
  for (char c : v)
    if (c == '"' || IsControl(c)) return RefuseCommandLineValue(v, what ? what : "value", "a double quote or a control character");
  return 1;
}

int QuoteCommandLineValue(const char* value, const char* what, std::string& quoted) {
  const std::string v = value ? value : "";
  quoted = "\"";
  for (char c : v) {
    if (IsControl(c)) {
      quoted.clear();
      return RefuseCommandLineValue(v, what ? what : "value", "a control character");
    }
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  quoted += '"';
  return 1;
}
