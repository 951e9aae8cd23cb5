// The Ghostscript console program as the module names it ("bin\gswin32c.exe"): maps the Windows
// paths among its arguments (the -sOUTPUTFILE= value and the input files) and runs gs with them.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "winapi/winapi.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = {"gs"};
  const std::string out = "-sOUTPUTFILE=";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.compare(0, out.size(), out) == 0) a = out + win::MapPath(a.substr(out.size()));
    else if (!a.empty() && a[0] != '-') a = win::MapPath(a);
    args.push_back(a);
  }
  // gs keeps its own temporary files in $TEMP, which holds a Windows path here.
  if (const char* temp = std::getenv("TEMP")) setenv("TEMP", win::MapPath(temp).c_str(), 1);
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  execv("/usr/bin/gs", raw.data());
  std::perror("gswin32c: /usr/bin/gs");
  return 1;
}
