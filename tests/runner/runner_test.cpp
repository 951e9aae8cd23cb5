// The runner with real children: exit codes, the poll protocol, the time-out, command-line
// splitting, program resolution, refused values and shell open.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/terminal.h"
#include "fixture.h"
#include "shell/runner.h"
#include "winapi/process.h"

namespace {

const std::string kChild = RUNNER_CHILD;

// Children of this process still listed by the kernel (running or not yet reaped), waiting a
// for watcher threads to reap the ones that just ended (however long a busy machine takes, at
// most kEndSeconds).
int LiveChildren() {
  const auto deadline = corvane_test::DeadlineIn(corvane_test::kEndSeconds);
  for (;;) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "stat");
      std::string stat;
      std::getline(in, stat);
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid == ::getpid()) ++n;
    }
    // Returns once they are gone; the bound only ends a real leak.
    if (n == 0 || corvane_test::MillisLeft(deadline) == 0) return n;
    ::usleep(10000);
  }
}

void ExpectNoChildren() {
  EXPECT_EQ(LiveChildren(), 0) << "waited " << corvane_test::kEndSeconds << " s for the children to be reaped";
}

using Runner = ShellUi;

TEST_F(Runner, ExitCodesArriveSignExtended) {
  struct Case {
    const char* params;
    int32_t code;
  } cases[] = {
      {"exit 0", 0},      {"exit 3", 3},        {"exit 255", -1},  {"exit 254", -2},
      {"exit 154", -102}, {"exit 152", -104},   {"signal 9", -137}, {"sleep 30 7", 7},
  };
  for (const Case& c : cases) {
    int32_t status = 99;
    EXPECT_EQ(RunAndWaitA(kChild.c_str(), c.params, &status, 0), c.code) << c.params;
    EXPECT_EQ(status, 0) << c.params;
  }
  int32_t status = 99;
  EXPECT_EQ(RunAndWait(L"C:\\nowhere\\missing.exe", L"", &status, 0), -1);
  EXPECT_EQ(status, 99);  // untouched when nothing started
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), "exit 5", nullptr, 0), 5);
  ExpectNoChildren();
}

TEST_F(Runner, ChildThatEndsAtOnceCostsNoProgress) {
  ::setenv("CORVANE_SLEEP_SCALE", "20", 1);  // a first poll of 3 s: the child's end must cut it short
  ProgressPercent = 50;
  ProgressText = "Before";
  SharedProgressDialog.Create(IDD_PROGRESS, nullptr);
  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  size_t lines = Transcript().size();
  int32_t status = 99;
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), "exit 0", &status, 0), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ProgressPercent, 50);
  EXPECT_EQ(ProgressText, "Before");
  EXPECT_EQ(Transcript().size(), lines);
}

TEST_F(Runner, LongChildMovesTheBarTo90AndWritesAt80) {
  ProgressPercent = 50;
  ProgressText = "Reading\n";
  SharedProgressDialog.Create(IDD_PROGRESS, nullptr);
  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  int32_t status = 99;
  // The child ends once the bar has reached 90 (the event), however slowly the polls come.
  const std::string reached = (dir_ / "reached90").string();
  std::atomic<bool> ended = false;
  std::thread watcher([&] {
    while (std::atomic_ref<int>(ProgressPercent).load() < 90 && !ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ofstream(reached) << "90";
  });
  // The child gives up after a minute without the file (runner_child), so neither waits for ever.
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), ("wait " + reached + " 4").c_str(), &status, 0), 4);
  ended = true;
  watcher.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ProgressPercent, 90);
  EXPECT_EQ(ProgressText, "Writing...\n");
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 2u);  // the show, then the text change at 80
  EXPECT_EQ(t[1], "progress | title=Corvane Version 3.7.5.8 | percent=80 | text=Writing...\\n | button=Cancel");
}

TEST_F(Runner, LimitEndsTheChildAfterFourPollsPerUnit) {
  for (uint32_t limit : {1u, 3u}) {
    ProgressPercent = 0;
    int32_t status = 99;
    EXPECT_EQ(RunAndWaitA(kChild.c_str(), "sleep 30000", &status, limit), 0);
    EXPECT_EQ(status, kRunTimedOut);
    EXPECT_EQ(ProgressPercent, static_cast<int>(limit * 4 + 1));  // one step a poll: ended after poll 4 x limit + 1
  }
  ExpectNoChildren();
}

TEST_F(Runner, CommandLinesSplitWithoutAShell) {
  struct Case {
    const char* params;
    std::vector<std::string> args;
  } cases[] = {
      {"a b\t c", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.dgn\" -o", {"C:\\Program Files\\x.dgn", "-o"}},
      {"-iC:\\temp\\ C:\\temp\\DGNreport.csv", {"-iC:\\temp\\", "C:\\temp\\DGNreport.csv"}},
      {"-wr\"C:\\a b\\c.txt\"", {"-wrC:\\a b\\c.txt"}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"12\"\" PIPE\" \"\"\"Q\"\"\"", {"12\" PIPE", "\"Q\""}},   // "" inside quotes: one quote
      {"$(touch x) `id` ; | > *", {"$(touch", "x)", "`id`", ";", "|", ">", "*"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::SplitCommandLine(c.params), c.args) << c.params;
    // The child receives exactly these arguments.
    fs::path out = dir_ / "args.txt";
    std::string params = "args " + out.string() + " " + c.params;
    ASSERT_EQ(RunAndWaitA(kChild.c_str(), params.c_str(), nullptr, 0), 0) << c.params;
    std::vector<std::string> want;
    for (const std::string& a : c.args) want.push_back("[" + a + "]");
    EXPECT_EQ(Lines(out), want) << c.params;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(Runner, ProgramsResolveWithoutRegardToCaseAndExe) {
  fs::create_directories(dir_ / "drive_c" / "Tools");
  fs::copy_file(kChild, dir_ / "drive_c" / "Tools" / "runner_child");
  fs::copy_file(kChild, dir_ / "drive_c" / "Tools" / "report.txt");  // executable, but a document by name
  struct Case {
    const char* program;
    win::ProgramKind kind;
  } cases[] = {
      {"C:\\TOOLS\\RUNNER_CHILD.EXE", win::ProgramKind::Program},
      {"c:/tools/runner_child", win::ProgramKind::Program},
      {"C:\\Tools\\report.txt", win::ProgramKind::Document},
      {"C:\\Tools\\nothing.exe", win::ProgramKind::Missing},
      {"", win::ProgramKind::Missing},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(win::ResolveProgram(c.program, path), c.kind) << c.program;
  }
  EXPECT_EQ(RunAndWaitA("C:\\TOOLS\\RUNNER_CHILD.EXE", "exit 2", nullptr, 0), 2);
}

TEST_F(Runner, UnsafeCommandLinesAndValuesAreRefused) {
  Script(
      "box | text~not run: it holds a double quote that is not closed | press=OK\n"
      "box | text~not run: it holds a control character | press=OK\n"
      "box | text=The document name \"A\"B\" holds a double quote or a control character; it cannot be passed to a "
      "program. | press=OK\n"
      "box | text~attribute value | press=OK\n");
  fs::path out = dir_ / "args.txt";
  int32_t status = 99;
  std::string quote = "args " + out.string() + " \"a\"b\" -x";
  std::string control = "args " + out.string() + " a\nb";
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), quote.c_str(), &status, 0), -1);
  EXPECT_EQ(StartProgram(kChild.c_str(), control.c_str(), nullptr), -1);
  EXPECT_EQ(status, 99);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(CommandLineValueOk("A\"B", "document name"), 0);
  EXPECT_EQ(CommandLineValueOk("x\x1by", "attribute value"), 0);
  EXPECT_EQ(CommandLineValueOk("060-M-12000/3 Rev \xC4", "document name"), 1);
  EXPECT_EQ(CommandLineValueOk(nullptr, nullptr), 1);
  EXPECT_EQ(Transcript().size(), 4u);  // the four boxes, nothing for the accepted values
  EXPECT_NE(Log().find("Command line of " + kChild + " refused"), std::string::npos);
}

TEST_F(Runner, StartProgramReturnsAtOnceAndLeavesNoZombie) {
  win::ProcessHandle h = nullptr;
  EXPECT_EQ(StartProgram(kChild.c_str(), "sleep 30000", &h), win::STILL_ACTIVE);
  ASSERT_NE(h, nullptr);
  int code = 0;
  EXPECT_TRUE(win::GetExitCodeProcess(h, code));
  EXPECT_EQ(code, win::STILL_ACTIVE);
  EXPECT_TRUE(win::TerminateProcess(h, 1));
  EXPECT_TRUE(win::GetExitCodeProcess(h, code));
  EXPECT_EQ(code, 1);
  win::CloseHandle(h);
  // Left to itself, a started child is reaped when it ends (on a busy machine it may have ended
  // already when the call looks: then its own code comes back).
  const int32_t started = StartProgram(kChild.c_str(), "exit 0", nullptr);
  EXPECT_TRUE(started == win::STILL_ACTIVE || started == 0) << started;
  EXPECT_EQ(StartProgram(L"C:\\nowhere\\missing.exe", L"", &h), -1);
  EXPECT_EQ(h, nullptr);
  ExpectNoChildren();
}

TEST_F(Runner, DocumentsGoToTheOpener) {
  fs::create_directories(dir_ / "drive_c" / "temp");
  std::ofstream(dir_ / "drive_c" / "temp" / "DGNreport.csv") << "x\n";
  fs::copy_file(kChild, dir_ / "opener");
  fs::path out = dir_ / "opened.txt";
  ::setenv("RUNNER_CHILD_OUT", out.c_str(), 1);
  ::setenv("CORVANE_OPEN", (dir_ / "opener").c_str(), 1);
  win::ProcessHandle h = nullptr;
  int32_t started = StartProgram("C:\\TEMP\\dgnreport.csv", "ignored", &h);
  EXPECT_TRUE(started == win::STILL_ACTIVE || started == 0);
  int code = -5;
  ASSERT_TRUE(win::WaitForProcess(h, 10000, code));
  win::CloseHandle(h);
  EXPECT_EQ(Lines(out), std::vector<std::string>{"[" + (dir_ / "drive_c" / "temp" / "DGNreport.csv").string() + "]"});

  fs::remove(out);
  started = StartProgram("NOTEPAD.EXE", "C:\\temp\\DGNreport.csv", &h);  // the text editor's file
  EXPECT_TRUE(started == win::STILL_ACTIVE || started == 0);
  ASSERT_TRUE(win::WaitForProcess(h, 10000, code));
  win::CloseHandle(h);
  EXPECT_EQ(Lines(out), std::vector<std::string>{"[" + (dir_ / "drive_c" / "temp" / "DGNreport.csv").string() + "]"});

  int32_t status = 99;
  EXPECT_EQ(RunAndWaitA("C:\\temp\\DGNreport.csv", "", &status, 0), 0);  // nothing to wait for
  EXPECT_EQ(status, 0);

  ::setenv("CORVANE_OPEN", "no-such-opener-here", 1);
  EXPECT_EQ(StartProgram("C:\\temp\\DGNreport.csv", "", nullptr), -1);
  EXPECT_NE(Log().find("Nothing could open C:\\temp\\DGNreport.csv"), std::string::npos);
  ::unsetenv("CORVANE_OPEN");
  ExpectNoChildren();
}

// What a hidden program prints goes to a file of the log's name in "program-output" beside the
// logs folder, never to the terminal.
TEST_F(Runner, ProgramOutputGoesBesideTheLog) {
  fs::create_directories(dir_ / "logs");
  LogFilePath = (dir_ / "logs" / "test.log").string();
  int32_t status = 99;
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), "say \"cannot read x.dgn\"", &status, 0), 0);
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), "say second", &status, 0), 0);
  EXPECT_EQ(RunAndWaitA(kChild.c_str(), "exit 0", &status, 0), 0);   // prints nothing: no file of its own
  std::ifstream in(dir_ / "program-output" / "test.out");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "out: cannot read x.dgn\nerr: cannot read x.dgn\nout: second\nerr: second\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "logs"));   // the logs folder holds the commands' logs only
  ExpectNoChildren();
}

// The desktop's opener gets only text; a workbook goes to the program named for its extension
// (else for every file), and with none named the start fails with the reason in the log.
TEST_F(Runner, OnlyTextGoesToTheDesktopOpener) {
  fs::create_directories(dir_ / "drive_c" / "temp");
  fs::create_directories(dir_ / "bin");
  std::ofstream(dir_ / "drive_c" / "temp" / "report.xls", std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(600, '\0');
  std::ofstream(dir_ / "drive_c" / "temp" / "report.txt") << "plain\n";
  fs::copy_file(kChild, dir_ / "bin" / "xdg-open");
  fs::copy_file(kChild, dir_ / "xlsviewer");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  fs::path out = dir_ / "opened.txt";
  ::setenv("RUNNER_CHILD_OUT", out.c_str(), 1);
  const std::string xls = (dir_ / "drive_c" / "temp" / "report.xls").string();
  const std::string txt = (dir_ / "drive_c" / "temp" / "report.txt").string();
  const struct {
    const char* file;
    const char* byKind;   // $CORVANE_OPEN_XLS
    const char* opened;   // the file an opener got, or null: the start failed
  } cases[] = {
      {"C:\\temp\\report.txt", nullptr, "txt"},
      {"C:\\temp\\report.xls", nullptr, nullptr},
      {"C:\\temp\\report.xls", "xlsviewer", "xls"},
  };
  for (const auto& c : cases) {
    fs::remove(out);
    if (c.byKind) ::setenv("CORVANE_OPEN_XLS", (dir_ / c.byKind).c_str(), 1);
    else ::unsetenv("CORVANE_OPEN_XLS");
    win::ProcessHandle h = nullptr;
    int32_t started = StartProgram(c.file, "", &h);
    if (!c.opened) {
      EXPECT_EQ(started, -1) << c.file;
      EXPECT_NE(Log().find("no program is named for a compound document (.xls) ($CORVANE_OPEN_XLS or $CORVANE_OPEN)"),
                std::string::npos) << Log();
      continue;
    }
    int code = -5;
    ASSERT_TRUE(win::WaitForProcess(h, 10000, code)) << c.file;
    win::CloseHandle(h);
    EXPECT_EQ(Lines(out), std::vector<std::string>{"[" + (std::string(c.opened) == "xls" ? xls : txt) + "]"}) << c.file;
  }
  ::unsetenv("CORVANE_OPEN_XLS");
  ::setenv("PATH", oldPath.c_str(), 1);
  ExpectNoChildren();
}

}  // namespace

// A program that talks to the user at the terminal (RunAtTerminal) is given it while it runs: it
// reads what is typed (a child in a group of its own without the terminal is stopped at its first
// read), Ctrl-C ends it and not its caller, and the terminal then comes back to the caller, which
// reads on. The caller runs on a pseudo-terminal of its own, Ctrl-C left to end it.
TEST_F(Runner, ProgramAtTheTerminalGetsItAndCtrlCReachesIt) {
  const std::string answers = (dir_ / "answers.txt").string();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int32_t status = 99;
    const int code = RunAtTerminal(kChild.c_str(), ("ask \"" + answers + "\"").c_str(), &status, 0);
    std::printf("ended %d, type> ", code);
    std::fflush(stdout);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    line[std::strcspn(line, "\r\n")] = '\0';
    std::printf("\ncaller read [%s]\n", line);
    std::fflush(stdout);
    ::_exit(read && code == -(128 + SIGINT) && status == 0 ? 0 : 1);
  }
  std::string out;
  const bool conversed = corvane_test::Converse(master, {{"name? ", "first\n"}, {"name? ", "\x03"}, {"type> ", "back\n"}}, out);
  if (!conversed) ::kill(pid, SIGKILL);
  ::close(master);
  int wstatus = 0;
  corvane_test::WaitForEnd(pid, wstatus, "the caller on the terminal");
  EXPECT_TRUE(conversed) << out;
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the caller ended by a signal, or " << out;
  EXPECT_NE(out.find("caller read [back]"), std::string::npos) << out;
  std::ifstream in(answers);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "[first]\n");
}
