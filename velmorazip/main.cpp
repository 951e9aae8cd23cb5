// VelmoraZip <zip file path> <path to filelist>
#include <unistd.h>

#include <cstdio>

#include "velmorazip.h"

int main(int argc, char** argv) {
  bool packed = false;
  int code = velmora::Run(argc, argv, stdout, packed);
  std::fflush(stdout);
  // The closing key press is asked for only at a terminal, so scripts never hang here.
  if (packed && isatty(STDIN_FILENO)) {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  return code;
}
