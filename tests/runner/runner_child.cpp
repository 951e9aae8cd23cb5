// A child for the runner tests. Modes:
//   exit N            exit with code N
//   sleep MS [N]      sleep MS milliseconds, then exit with N (default 0)
//   wait FILE [N]     wait until FILE exists, then exit with N (default 0); after a minute
//                     without it, says so on standard error and exits with 125
//   signal N          raise signal N
//   args FILE A...    write each further argument as one line "[A]" to FILE
//   say TEXT          write "out: TEXT" to standard output and "err: TEXT" to standard error
//   ask FILE          at the terminal (/dev/tty), asks "name? " and appends each answer as "[A]"
//                     to FILE until the end of input
// Called under any other name (as an opener), it writes its arguments to $RUNNER_CHILD_OUT.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

static int WriteArgs(const char* file, int argc, char** argv, int from) {
  std::FILE* f = std::fopen(file, "w");
  if (!f) return 1;
  for (int i = from; i < argc; ++i) std::fprintf(f, "[%s]\n", argv[i]);
  std::fclose(f);
  return 0;
}

int main(int argc, char** argv) {
  std::string self = argv[0];
  if (self.find("runner_child") == std::string::npos) {
    const char* out = std::getenv("RUNNER_CHILD_OUT");
    return out ? WriteArgs(out, argc, argv, 1) : 1;
  }
  if (argc < 2) return 1;
  std::string mode = argv[1];
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "sleep" && argc > 2) {
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return argc > 3 ? std::atoi(argv[3]) : 0;
  }
  if (mode == "wait" && argc > 2) {
    const time_t deadline = std::time(nullptr) + 60;
    while (access(argv[2], F_OK) != 0) {
      if (std::time(nullptr) > deadline) {
        std::fprintf(stderr, "runner_child: waited 60 s for %s\n", argv[2]);
        return 125;
      }
      usleep(1000);
    }
    return argc > 3 ? std::atoi(argv[3]) : 0;
  }
  if (mode == "signal" && argc > 2) {
    signal(std::atoi(argv[2]), SIG_DFL);
    raise(std::atoi(argv[2]));
    return 1;
  }
  if (mode == "args" && argc > 2) return WriteArgs(argv[2], argc, argv, 3);
  if (mode == "say" && argc > 2) {
    std::printf("out: %s\n", argv[2]);
    std::fflush(stdout);
    std::fprintf(stderr, "err: %s\n", argv[2]);
    return 0;
  }
  if (mode == "ask" && argc > 2) {
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return 2;
    char line[256];
    for (;;) {
      std::fputs("name? ", tty);
      std::fflush(tty);
      if (!std::fgets(line, sizeof line, tty)) return 0;
      line[std::strcspn(line, "\r\n")] = '\0';
      std::FILE* f = std::fopen(argv[2], "a");
      if (!f) return 1;
      std::fprintf(f, "[%s]\n", line);
      std::fclose(f);
    }
  }
  return 1;
}
