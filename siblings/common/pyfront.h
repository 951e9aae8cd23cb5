// The C++ fronts of the spreadsheet stand-ins: run a Python script that lies beside the program
// with Debian's own Python (which has python3-xlrd and python3-xlwt), writing into a file of its
// own that is renamed over the output only when the script succeeded.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace sibling {

inline std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string self(buf, static_cast<size_t>(n));
  return self.substr(0, self.find_last_of('/'));
}

// Runs `<program folder>/<script> args... <output>.part [after...]` and renames the part over
// output on success. Returns 0, or 1 after a message on stderr (the script writes its own).
inline int RunScriptInto(const char* tool, const std::string& script, const std::vector<std::string>& args,
                         const std::string& output, const std::vector<std::string>& after = {}) {
  const std::string partial = output + ".part";
  const std::string path = ProgramFolder() + "/" + script;
  std::remove(partial.c_str());
  std::vector<std::string> all = {"/usr/bin/python3", path};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(partial);
  all.insert(all.end(), after.begin(), after.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "%s: cannot start python3\n", tool);
    return 1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::remove(partial.c_str());
    return 1;
  }
  if (std::rename(partial.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", tool, output.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}

}  // namespace sibling
