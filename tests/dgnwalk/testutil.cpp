/*
 * Gives the tests file access, child runs and small text aids. Run starts a program directly,
 * collects its standard output in a temporary file and reads that back with ReadFile after the
 * wait; Shell passes a whole command line to the bounded runner and decodes the status it returns.
 */
#include "testutil.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/bounded_wait.h"

namespace fs = std::filesystem;

namespace testutil {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed in, a folder that cannot be opened gives an end iterator, so the
  // loop does not run and the list stays empty.
  for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd) {
  RunResult r;
  char outName[] = "/tmp/dgnwalk_out.XXXXXX";
  int fd = mkstemp(outName);
  pid_t pid = fork();
  if (pid == 0) {
    // A file, unlike a pipe, needs no reader while the child writes, so long output cannot block
    // it.
    dup2(fd, 1);
    for (const auto& [k, v] : env) {
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  corvane_test::WaitForEnd(pid, status, argv[0]);   // bounded: common/bounded_wait.h
  close(fd);
  r.out = ReadFile(outName);
  unlink(outName);
  // Status 255 becomes -1; a child ended by a signal keeps -1000.
  if (WIFEXITED(status)) r.exitCode = int(static_cast<signed char>(WEXITSTATUS(status)));
  return r;
}

std::string Shell(const std::string& command, int* rc) {
  std::string out;
  const int status = corvane_test::RunShell(command, &out);   // bounded: common/bounded_wait.h
  if (rc) *rc = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool HaveTool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace testutil
