// RunAndWait against a plain fork/exec/wait loop: the time the runner adds to a child's own
// run, for a child that exits at once and for one that runs a given time. Also shows what a
// sleep-then-poll loop (150 ms first sleep, no wait on the child) costs for the same children.
// Usage: runner_bench [runs=200] [child_ms=50]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/log.h"
#include "shell/runner.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kChild = RUNNER_CHILD;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The child started with plain fork and exec.
pid_t ForkExec(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(kChild.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(kChild.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int ForkExecWait(const std::vector<std::string>& args) {
  pid_t pid = ForkExec(args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WEXITSTATUS(status);
}

// Start, then sleep before every look at the child, as a loop without a wait on the child does.
int SleepThenPoll(const std::vector<std::string>& args) {
  pid_t pid = ForkExec(args);
  int status = 0;
  unsigned interval = 150, polls = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    usleep(interval * 1000);
    if (polls++ % 10 == 0) interval += interval / 2;
  }
  return WEXITSTATUS(status);
}

struct Row {
  const char* child;
  double runner, peer, poll;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  int ms = argc > 2 ? std::atoi(argv[2]) : 50;
  int pollRuns = runs < 10 ? runs : 10;
  setenv("CORVANE_SLEEP_SCALE", "1", 1);
  LogFilePath = "/tmp/runner_bench.log";
  std::string sleepArg = std::to_string(ms);
  struct Work {
    const char* name;
    std::string params;
    std::vector<std::string> args;
  } works[] = {{"exits at once", "exit 0", {"exit", "0"}},
               {"runs", "sleep " + sleepArg, {"sleep", sleepArg}}};
  std::printf("%d runs each; sleep-then-poll measured over %d runs\n", runs, pollRuns);
  std::printf("%-18s %12s %12s %12s %14s\n", "child", "RunAndWait", "fork/exec", "added/run", "sleep-poll/run");
  for (const Work& w : works) {
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {  // best of three, the two loops taking turns
      auto t0 = Clock::now();
      for (int i = 0; i < runs; ++i) RunAndWaitA(kChild.c_str(), w.params.c_str(), nullptr, 0);
      auto t1 = Clock::now();
      for (int i = 0; i < runs; ++i) ForkExecWait(w.args);
      auto t2 = Clock::now();
      best[0] = std::min(best[0], Seconds(t0, t1));
      best[1] = std::min(best[1], Seconds(t1, t2));
    }
    auto p0 = Clock::now();
    for (int i = 0; i < pollRuns; ++i) SleepThenPoll(w.args);
    double poll = Seconds(p0, Clock::now());
    std::string label = std::string(w.name) + (w.args[0] == "sleep" ? " " + sleepArg + " ms" : "");
    std::printf("%-18s %10.3f s %10.3f s %9.3f ms %11.1f ms\n", label.c_str(), best[0], best[1],
                (best[0] - best[1]) * 1000 / runs, poll * 1000 / pollRuns - best[1] * 1000 / runs);
  }
  return 0;
}
