// gridflat "<spreadsheet>": writes the first sheet of a BIFF spreadsheet as comma-separated text
// to "Select.CSV" in the spreadsheet's folder (see gridflat.py beside this program, which reads
// the workbook). The path is mapped as every Windows path is here; the text is written under a
// name of its own and renamed only when complete, so a failure leaves no Select.CSV.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "winapi/winapi.h"

extern char** environ;

namespace {

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string self(buf, static_cast<size_t>(n));
  return self.substr(0, self.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gridflat \"<spreadsheet>\"\n");
    return 1;
  }
  const std::string input(argv[1]);
  if (!win::IsFile(input)) {
    std::fprintf(stderr, "gridflat: no such file: %s\n", input.c_str());
    return 1;
  }
  size_t cut = input.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : input.substr(0, cut + 1);
  const std::string output = win::MapPath(folder + "Select.CSV");
  const std::string partial = output + ".part";
  const std::string script = ProgramFolder() + "/gridflat.py";
  const std::string mapped = win::MapPath(input);
  std::remove(partial.c_str());

  // Debian's own Python, which has the workbook reader (python3-xlrd).
  char* args[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()), const_cast<char*>(mapped.c_str()),
                  const_cast<char*>(partial.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "gridflat: cannot start python3\n");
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
    std::fprintf(stderr, "gridflat: cannot write %sSelect.CSV\n", folder.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
