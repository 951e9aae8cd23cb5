// gridpush <input>: fills the workbook named on the first line of a spreadsheet input (the
// module's SheetWriterInput file) with the input's cells, keeping the template already copied
// there (see gridpush.py beside this program, which reads and writes the workbook). Paths are
// mapped as every Windows path is here; several arguments are joined with blanks (an unquoted path
// with blanks). The workbook is written under a name of its own and renamed over the report only
// when complete, so a failure leaves the template as it was, exit 1.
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

// The first line of the input without its line end; false when it cannot be read.
bool FirstLine(const std::string& path, std::string& line) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n' && line.size() < 4096) line.push_back(char(c));
  std::fclose(file);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gridpush <spreadsheet input>\n");
    return 1;
  }
  std::string input(argv[1]);
  for (int i = 2; i < argc; ++i) input += std::string(" ") + argv[i];
  const std::string mappedInput = win::MapPath(input);
  std::string report;
  if (!win::IsFile(input) || !FirstLine(mappedInput, report)) {
    std::fprintf(stderr, "gridpush: cannot read the input %s\n", input.c_str());
    return 1;
  }
  const std::string output = win::MapPath(report);
  const std::string partial = output + ".part";
  const std::string script = ProgramFolder() + "/gridpush.py";
  std::remove(partial.c_str());

  // Debian's own Python, which has the workbook reader and writer (python3-xlrd, python3-xlwt).
  char* args[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                  const_cast<char*>(mappedInput.c_str()), const_cast<char*>(partial.c_str()),
                  const_cast<char*>(output.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "gridpush: cannot start python3\n");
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
    std::fprintf(stderr, "gridpush: cannot write %s\n", report.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
