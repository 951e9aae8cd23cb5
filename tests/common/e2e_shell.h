// Small helpers of the end-to-end tests: files written and read whole, a shell word quoted, a
// command run through the shell with its output (standard error included) and exit code, or started
// in the background until a file it writes appears (both bounded: common/bounded_wait.h), and the
// attributes "pwadmin show" prints and the document names "pwadmin ls" lists; the add-in's home laid
// out in a test prefix.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/bounded_wait.h"

namespace corvane_test {

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One shell word, whatever the text holds.
inline std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A command started through the shell in the background, in a process group of its own (no
// standard input, its output to `out`); its process id, -1 when it could not be started. Its end
// is waited for with WaitForEnd (common/bounded_wait.h).
inline pid_t StartShell(const std::string& command, const std::filesystem::path& out) {
  const std::string line = command + " > " + Quote(out.string()) + " 2>&1 </dev/null";
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// Waits until `file` exists (true) or the background command ends first (false; `status` gets its
// end, and `ended` is set), at most kShowSeconds: past that the test fails saying it waited for
// `file` (`what` it shows).
inline bool WaitForFileOrEnd(pid_t pid, const std::filesystem::path& file, bool& ended, int& status,
                             const std::string& what = "a file the background command writes") {
  const auto deadline = DeadlineIn(kShowSeconds);
  while (!ended && !std::filesystem::exists(file)) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    if (MillisLeft(deadline) == 0) {
      ADD_FAILURE() << "waited " << BoundText(kShowSeconds) << " for " << file.string() << " (" << what << ")";
      break;
    }
    usleep(2000);
  }
  return std::filesystem::exists(file);
}

// The wait status of the last command Shell ran that carried a kill fault
// ("CORVANE_DS_FAULT=kill..."), -1 when none has run since it was set so.
inline int& LastKillFaultStatus() {
  static int status = -1;
  return status;
}

// A wait status of a process ended by SIGKILL, or of the shell that ran it and reported so.
inline bool EndedBySigkill(int status) {
  return status != -1 && ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                          (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL));
}

// Runs the command with no standard input; code gets its exit code (-1 when it did not exit). Its
// end is waited for at most kEndSeconds (RunShell): past that the test fails naming the command.
inline std::string Shell(const std::string& command, int& code) {
  std::string out;
  const int status = RunShell(command + " 2>&1 </dev/null", &out);
  if (command.find("CORVANE_DS_FAULT=kill") != std::string::npos) LastKillFaultStatus() = status;
  code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The attribute record in the output of "pwadmin show": column name -> value (A_ATTRNO left out);
// empty when the document has no record.
inline std::map<std::string, std::string> ShownAttributes(const std::string& showOutput) {
  std::map<std::string, std::string> atts;
  const size_t at = showOutput.find("attributes (record");
  if (at == std::string::npos) return atts;
  std::istringstream lines(showOutput.substr(showOutput.find('\n', at) + 1));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 31 || line.compare(0, 2, "  ") != 0) continue;
    std::string key = line.substr(2, line.find(' ', 2) - 2);
    if (key != "A_ATTRNO") atts[key] = line.substr(31);
  }
  return atts;
}

// The names of the documents in the output of "pwadmin ls" (lines "document ID NAME ...").
inline std::set<std::string> ListedDocuments(const std::string& lsOutput) {
  std::set<std::string> names;
  std::istringstream lines(lsOutput);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, id, name;
    if (words >> kind >> id >> name && kind == "document") names.insert(name);
  }
  return names;
}

// The registry entry through which the host finds the add-in in C:\Corvane.
inline const char kModuleRegistry[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"
    "\"library\"=\"C:\\\\Corvane\\\\corvane.dll\"\r\n";

// Lays out C:\Corvane in the prefix root (sys with the command list, logs, the add-in library),
// C:\Temp as TEMP and the registry entry; returns the home folder.
inline std::filesystem::path InstallModuleHome(const std::string& root, const std::string& library,
                                               const std::string& commands) {
  namespace fs = std::filesystem;
  const fs::path home = fs::path(root) / "drive_c" / "Corvane";
  fs::create_directories(home / "logs");
  fs::create_directories(fs::path(root) / "drive_c" / "Temp");
  fs::copy_file(library, home / "corvane.dll");
  WriteText(home / "sys" / "Commands.txt", commands);
  WriteText(fs::path(root) / "system.reg", kModuleRegistry);
  setenv("TEMP", "C:\\Temp", 1);
  return home;
}

}  // namespace corvane_test
