// The bounds of the tests' own waits (common/bounded_wait.h, common/terminal.h): a child that
// hangs, a command that goes on talking, a program on a terminal that never shows what a turn
// waits for or never lets go of the terminal, each fails its test within the bound, saying what
// it waited for, instead of running into CTest's time limit.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common/bounded_wait.h"
#include "common/terminal.h"

namespace {

using corvane_test::WaitClock;

// A program on a pseudo-terminal that writes `text` every 10 ms for ever.
pid_t ChattyOnTerminal(int& master, const char* text) {
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (;;) {
      std::fputs(text, stdout);
      std::fflush(stdout);
      ::usleep(10000);
    }
  }
  return pid;
}

TEST(BoundedWaits, AHangFailsWithinItsBoundSayingWhatItWaitedFor) {
  struct Case {
    const char* name;
    std::function<void()> wait;
    const char* said;
  } cases[] = {
      {"a silent command",
       [] { EXPECT_EQ(corvane_test::RunShell("sleep 60", nullptr, 1), -1); },
       "waited 1 s for the command sleep 60 to end; killed it"},
      {"a command that goes on talking",
       [] {
         std::string out;
         EXPECT_EQ(corvane_test::RunShell("while :; do echo more; sleep 0.01; done", &out, 1), -1);
       },
       "waited 1 s for the command while :; do echo more; sleep 0.01; done to end; killed it"},
      {"a child that never ends",
       [] {
         const pid_t pid = ::fork();
         if (pid == 0) {
           for (;;) ::pause();
         }
         int status = 0;
         EXPECT_FALSE(corvane_test::WaitForEnd(pid, status, "the pausing child", 1));
       },
       "waited 1 s for the pausing child to end; killed it"},
      {"a text that never shows on a terminal that goes on talking",
       [] {
         int master = -1;
         const pid_t pid = ChattyOnTerminal(master, "other text\n");
         std::string out;
         EXPECT_FALSE(corvane_test::Converse(master, {{"name? ", "x\n"}}, out, 1, 1));
         ::close(master);
         ::kill(pid, SIGKILL);
         int status = 0;
         corvane_test::WaitForEnd(pid, status, "the talking child", 1);
       },
       "waited 1 s for \"name? \" on the terminal"},
      {"a terminal never let go",
       [] {
         int master = -1;
         const pid_t pid = ChattyOnTerminal(master, "name? ");
         std::string out;
         EXPECT_FALSE(corvane_test::Converse(master, {{"name? ", "x\n"}}, out, 1, 1));
         ::close(master);
         ::kill(pid, SIGKILL);
         int status = 0;
         corvane_test::WaitForEnd(pid, status, "the talking child", 1);
       },
       "waited 1 s for the program to close the terminal"},
      {"a file never written",
       [] { EXPECT_FALSE(corvane_test::WaitForFile("/nonexistent/never", "the child's mark", 1)); },
       "waited 1 s for /nonexistent/never (the child's mark)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = WaitClock::now();
    EXPECT_NONFATAL_FAILURE(c.wait(), c.said);
    EXPECT_LT(WaitClock::now() - start, std::chrono::seconds(20)) << "the bound did not hold";
  }
}

// The one setting $CORVANE_TEST_WAIT_SCALE moves every bound alike, those given and the default
// ones, and a failure names the bound it held to; a setting that is no factor fails the test
// saying so and leaves the bounds as they are.
TEST(BoundedWaits, OneSettingScalesEveryBound) {
  auto pausing = [] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) ::pause();
    }
    return pid;
  };
  struct Case {
    const char* scale;
    std::function<void()> wait;
    const char* said;
  } cases[] = {
      {"0.5", [] { EXPECT_EQ(corvane_test::RunShell("sleep 60", nullptr, 2), -1); },
       "waited 1 s for the command sleep 60 to end; killed it"},
      {"0.002",
       [&] {
         int status = 0;
         EXPECT_FALSE(corvane_test::WaitForEnd(pausing(), status, "the pausing child"));
       },
       "waited 1.2 s for the pausing child to end; killed it"},
      {"0.004", [] { EXPECT_FALSE(corvane_test::WaitForFile("/nonexistent/never", "the child's mark")); },
       "waited 1.2 s for /nonexistent/never (the child's mark)"},
      {"fast", [] { EXPECT_TRUE(corvane_test::WaitForFile("/", "the root")); },
       "CORVANE_TEST_WAIT_SCALE=\"fast\" is not a positive factor"},
      {"0", [] { EXPECT_TRUE(corvane_test::WaitForFile("/", "the root")); },
       "CORVANE_TEST_WAIT_SCALE=\"0\" is not a positive factor"},
      {"5000", [] { EXPECT_TRUE(corvane_test::WaitForFile("/", "the root")); },
       "CORVANE_TEST_WAIT_SCALE=\"5000\" is not a positive factor up to 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ::setenv("CORVANE_TEST_WAIT_SCALE", c.scale, 1);
    const auto start = WaitClock::now();
    EXPECT_NONFATAL_FAILURE(c.wait(), c.said);
    EXPECT_LT(WaitClock::now() - start, std::chrono::seconds(20)) << "the setting did not reach the bound";
  }
  ::unsetenv("CORVANE_TEST_WAIT_SCALE");
}

}  // namespace
