#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/host_run.h"
#include "common/terminal.h"
#include "ds_fixture.h"
#include "logending.h"
#include "revup.h"

namespace {

class ExplorerTest : public HostDatasourceTest {
 protected:
  void SetUp() override {
    HostDatasourceTest::SetUp();
    pwc::CloseDatasource();   // the host program opens it itself
    std::filesystem::create_directories(root + "/drive_c/Corvane/sys");
    std::filesystem::copy_file(CORVANE_DLL, root + "/drive_c/Corvane/corvane.dll");
    Write(root + "/drive_c/Corvane/sys/Commands.txt", "docKRLCheckAtts docKRLCreateVols projVmHelp docVmHelp\n");
    Registry("C:\\\\Corvane\\\\corvane.dll");
    setenv("TEMP", "C:\\Temp", 1);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  void Registry(const std::string& library) {
    Write(root + "/system.reg",
          "Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"
          "\"library\"=\"" + library + "\"\r\n");
  }
  // Runs pwexplorer with the arguments; returns its exit code, output in out.
  int Run(const std::string& args, std::string& out) {
    return Shell(corvane_test::ExplorerOn(root + "/ds", args), out);
  }
  // Runs a shell command line; returns its exit code, output in out (common/e2e_shell.h: bounded).
  static int Shell(const std::string& command, std::string& out) {
    int code = -1;
    out = corvane_test::Shell(command, code);
    return code;
  }
  int ShellOnTerminal(const std::vector<std::pair<std::string, std::string>>& turns, std::string& out);
  // Everything the module logged in its logs folder.
  std::string ModuleLog() {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(root + "/drive_c/Corvane/logs", ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
};

// "pwexplorer shell" on a terminal (a pty), used as a person would: for each turn, waits until
// its text has shown (after what the earlier turns waited for), then types its keys. Returns the
// exit code (-1 when a signal ended it), with everything shown in out.
int ExplorerTest::ShellOnTerminal(const std::vector<std::pair<std::string, std::string>>& turns, std::string& out) {
  const std::string line = "exec " + corvane_test::ExplorerOn(root + "/ds", "shell");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (const char* name : {"CORVANE_UI_SCRIPT", "CORVANE_OPEN", "PAGER"}) unsetenv(name);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  out.clear();
  // Each turn's text waited for at most kShowSeconds, the end at most kEndSeconds (common/terminal.h).
  if (!corvane_test::Converse(master, turns, out)) kill(pid, SIGKILL);
  close(master);
  int status = 0;
  if (!corvane_test::WaitForEnd(pid, status, "pwexplorer shell on the terminal")) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ctrl-C in the shell cancels what is at hand, never the session: at the prompt it drops the line,
// at a box it takes the box's way out; the folder and the selection stay.
TEST_F(ExplorerTest, CtrlCInTheShellCancelsButKeepsTheSession) {
  std::string out;
  const int code = ShellOnTerminal({{"pw:\\> ", "cd Proj\n"},
                                    {"pw:\\Proj> ", "select 060-M-12000/3\n"},
                                    {"1 document(s) selected\npw:\\Proj> ", "ls no-such-fol\x03"},
                                    {"pw:\\Proj> ", "run \"Create Volumes\"\n"},
                                    {"[OK]: ", "\x03"},
                                    {"pw:\\Proj> ", "select\n"},
                                    {"pw:\\Proj> ", "run \"Create Volumes\"\n"},
                                    {"pw:\\Proj> ", "quit\n"}},
                                   out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("no folder"), std::string::npos) << out;   // the interrupted line did not run
  EXPECT_NE(out.find("[OK]: ^C"), std::string::npos) << out;
  // The command's ending: the box it showed, and the log's path.
  const size_t ending = out.find("^C\nended; its last box [");
  ASSERT_NE(ending, std::string::npos) << out;
  EXPECT_NE(out.find("\nlog: " + root + "/drive_c/Corvane/logs/", ending), std::string::npos) << out;
  EXPECT_NE(out.find("error: \"Create Volumes\" is a document item and no documents are selected"), std::string::npos)
      << out;
  EXPECT_NE(ModuleLog().find("for 1 doc"), std::string::npos) << ModuleLog();
}

// A command's ending line claims nothing the command did not say: after a box it repeats that box,
// without one it says only that the command ended; the log's path follows.
TEST_F(ExplorerTest, ACommandsEndingLineRepeatsItsLastBox) {
  std::string out;
  const int code = ShellOnTerminal({{"pw:\\> ", "cd Proj\n"},
                                    {"pw:\\Proj> ", "select 060-M-12000/3 OTHER/1\n"},
                                    {"pw:\\Proj> ", "run \"Create Volumes\"\n"},
                                    {"pw:\\Proj> ", "select 060-M-12000/3\n"},
                                    {"pw:\\Proj> ", "run \"Create Volumes\"\n"},
                                    {"[OK]: ", "\n"},
                                    {"pw:\\Proj> ", "quit\n"}},
                                   out);
  EXPECT_EQ(code, 0) << out;
  const std::string logs = root + "/drive_c/Corvane/logs/";
  // Two documents: refused without a box. Nothing of the log (its ERROR lines, its tracing) is shown
  // as a verdict.
  EXPECT_NE(out.find("\nended\nlog: " + logs + "user_Corvane_"), std::string::npos) << out;
  // One document: the box it closed with, not the failure its log traced on the way.
  EXPECT_NE(out.find("\nended; its last box [CORVANE UPLOAD VOLUMES]: cant open attributes for write\nlog: " + logs +
                     "user_LOAD_VOLUMES_"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("failed: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// The lines shown after a command: its last box as it said it (never a verdict read from its log),
// else only that it ended; then where its log is.
TEST(CommandEnding, RepeatsTheLastBoxElseSaysOnlyThatItEnded) {
  const mfc::ShownBox said{"Corvane", "Download Complete", "OK", "OK"};
  const mfc::ShownBox summary{"Corvane", "GOOD \t240 passed, 3 errors\nB\xe4R \x01x\n", "OK", "OK"};
  const mfc::ShownBox asked{"Corvane", "Cancel the run?", "YesNo", "Yes"};
  struct {
    const mfc::ShownBox* box;
    const char* log;
    const char* shown;
  } rows[] = {
      {&said, "log: L\n", "ended; its last box [Corvane]: Download Complete\nlog: L\n"},
      {&summary, "log: L\n", "ended; its last box [Corvane]: GOOD \t240 passed, 3 errors\n  B\xc3\xa4R \\x01x\nlog: L\n"},
      {&asked, "log: L\n", "ended; its last box [Corvane]: Cancel the run?\n  answered: Yes\nlog: L\n"},
      {nullptr, "log: L\n", "ended\nlog: L\n"},
      {nullptr, "", "ended\nit wrote no log (result 1)\n"},
  };
  for (auto& r : rows) EXPECT_EQ(explorer::CommandEnding(r.box, r.log, 1), r.shown) << r.shown;
}

// The log named after a command is the one it made; one that only added to an earlier command's
// log (it has none of its own) is told so; a new log is the command's own even when an earlier one
// grew too; a command that wrote no log names none.
TEST(CommandEnding, NamesTheLogTheCommandWrote) {
  corvane_test::TempFolder dir;
  const std::filesystem::path folder = dir.root();
  const std::filesystem::path log = folder / "user_CMD.log";
  auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::app) << text;
  };
  write(log, "\tstart\r\n");
  EXPECT_EQ(explorer::CommandLog(folder, explorer::LogSizesIn(folder)), "");
  explorer::LogSizes before = explorer::LogSizesIn(folder);
  write(log, "\tEmail failed\r\n");
  EXPECT_EQ(explorer::CommandLog(folder, before),
            "log: " + log.string() + " (an earlier command's log: this command has none of its own and wrote into it)\n");
  before = explorer::LogSizesIn(folder);
  write(folder / "user_NEW.log", "\tmine\r\n");
  write(log, "\tlater\r\n");
  EXPECT_EQ(explorer::CommandLog(folder, before), "log: " + (folder / "user_NEW.log").string() + "\n");
}

// A folder or document name with blanks typed without quotes to cd or select gets the quoted form
// to type (as run does), and nothing changes; the quoted form works.
TEST_F(ExplorerTest, ShellNamesTheQuotedFormOfNamesWithBlanks) {
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
  LONG area = 0;
  ASSERT_EQ(aaApi_CreateProject(&area, project, 0, 0, 0, 0, 0, 0, L"Area Two", L""), 1);
  NewDocument(area, L"A B/1");
  pwc::CloseDatasource();
  std::string out;
  const int code = ShellOnTerminal({{"pw:\\> ", "cd Proj\n"},
                                    {"pw:\\Proj> ", "cd Area Two\n"},
                                    {"pw:\\Proj> ", "cd \"Area Two\"\n"},
                                    {"pw:\\Proj\\Area Two> ", "select A B/1\n"},
                                    {"pw:\\Proj\\Area Two> ", "select \"A B/1\"\n"},
                                    {"pw:\\Proj\\Area Two> ", "quit\n"}},
                                   out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("error: a name with blanks goes in quotes; did you mean: cd \"Area Two\"\npw:\\Proj> "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("error: a name with blanks goes in quotes; did you mean: select \"A B/1\"\npw:"), std::string::npos)
      << out;
  EXPECT_NE(out.find("select \"A B/1\"\n1 document(s) selected"), std::string::npos) << out;
}

// The shell's lines are edited as a line editor edits them: the up arrow recalls the line before,
// which runs again, and a left arrow moves within the line instead of being typed into it.
TEST_F(ExplorerTest, ShellRecallsAndEditsLines) {
  std::string out;
  const int code = ShellOnTerminal({{"pw:\\> ", "cd Proj\n"},
                                    {"pw:\\Proj> ", "select 060-M-12000/3\n"},
                                    {"1 document(s) selected\npw:\\Proj> ", "select\n"},
                                    {"0 document(s) selected\npw:\\Proj> ", "\x1b[A\x1b[A\n"},
                                    {"1 document(s) selected\npw:\\Proj> ", "select OTHER1\x1b[D/\n"},
                                    {"1 document(s) selected\npw:\\Proj> ", "quit\n"}},
                                   out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("unknown command"), std::string::npos) << out;
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
}

// Selection and naming in the shell: select takes * and ?, a label with blanks typed without quotes
// gets the quoted form to use, and of two items with one label the second is "LABEL#2".
TEST_F(ExplorerTest, ShellSelectsByPatternAndNamesItemsPlainly) {
  Write(root + "/drive_c/Corvane/sys/Commands.txt", "docKRLCreateVols docZpDownloadFile docVmDownloadFile\n");
  std::string out;
  const int code = ShellOnTerminal({{"pw:\\> ", "cd Proj\n"},
                                    {"pw:\\Proj> ", "select 060-m-*\n"},
                                    {"pw:\\Proj> ", "select *\n"},
                                    {"pw:\\Proj> ", "select 060-?-500/A 060-M-1200?/3\n"},
                                    {"pw:\\Proj> ", "select ZZ*\n"},
                                    {"pw:\\Proj> ", "run Create Volumes\n"},
                                    {"pw:\\Proj> ", "run No Such Thing\n"},
                                    {"pw:\\Proj> ", "help\n"},
                                    {"pw:\\Proj> ", "quit\n"}},
                                   out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("select 060-m-*\n2 document(s) selected\n"), std::string::npos) << out;
  EXPECT_NE(out.find("select *\n4 document(s) selected\n"), std::string::npos) << out;
  EXPECT_NE(out.find("select 060-?-500/A 060-M-1200?/3\n2 document(s) selected\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error: no document in \"Proj\" matches \"ZZ*\"\n0 document(s) selected"), std::string::npos)
      << out;
  EXPECT_NE(out.find("did you mean: run \"Create Volumes\"\n"), std::string::npos) << out;
  EXPECT_EQ(ModuleLog().find("calling Volumes"), std::string::npos) << ModuleLog();   // nothing ran
  EXPECT_NE(out.find("no item is labelled \"No Such Thing\""), std::string::npos) << out;
  EXPECT_NE(out.find("LABEL#2 runs the second"), std::string::npos) << out;

  // Two "Download" items: the plain label runs the first and names the form of the second;
  // "Download#2" is the second, "Download#3" none.
  ASSERT_EQ(Run("menus", out), 0) << out;
  std::vector<std::string> ids;
  for (size_t at = 0; (at = out.find("\t\"Download\"", at)) != std::string::npos; ++at) {
    size_t start = out.rfind('\t', at - 1);
    ids.push_back(out.substr(start + 1, at - start - 1));
  }
  ASSERT_EQ(ids.size(), 2u) << out;
  Run("run Download --docs 'Proj\\OTHER/1'", out);
  EXPECT_NE(out.find("2 items are labelled \"Download\"; running the first (id " + ids[0] +
                     "); the others: \"Download#2\" (id " + ids[1] + ")"),
            std::string::npos)
      << out;
  Run("run Download#2 --docs 'Proj\\OTHER/1'", out);
  EXPECT_EQ(out.find("items are labelled"), std::string::npos) << out;
  EXPECT_EQ(out.find("no document menu item"), std::string::npos) << out;
  EXPECT_NE(Run("run Download#3 --docs 'Proj\\OTHER/1'", out), 0);
  EXPECT_NE(out.find("no document menu item \"Download#3\""), std::string::npos) << out;
}

TEST_F(ExplorerTest, MenusShowWhatTheModuleAdded) {
  std::string out;
  ASSERT_EQ(Run("menus", out), 0) << out;
  EXPECT_NE(out.find("Folder popup \"Corvane\"\n  1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Help about Reports\"\t\"Help\""), std::string::npos) << out;
  size_t docPopup = out.find("Document popup \"Corvane\"");
  ASSERT_NE(docPopup, std::string::npos) << out;
  size_t check = out.find("\"Check attributes\"", docPopup);
  size_t help = out.find("\"Help about Reports\"", docPopup);
  EXPECT_LT(check, help) << out;
}

TEST_F(ExplorerTest, ModuleGetsTheSelectionTheClientBuilds) {
  // "Create Volumes" takes one document: with two it logs the count it was given and refuses.
  std::string out;
  EXPECT_EQ(Run("run \"Create Volumes\" --docs 'Proj\\060-M-12000/3' 'Proj/060-E-500/A'", out), 255) << out;
  EXPECT_NE(ModuleLog().find("\tcalling Volumes for 2 doc\n"), std::string::npos) << ModuleLog();
  // An unknown label or document is a clear error.
  EXPECT_NE(Run("run \"No such item\" --folder Proj", out), 0);
  EXPECT_NE(out.find("no folder menu item \"No such item\""), std::string::npos) << out;
  EXPECT_NE(Run("run \"Check attributes\" --docs 'Proj\\MISSING/1'", out), 0);
  EXPECT_NE(out.find("no document \"Proj\\MISSING/1\""), std::string::npos) << out;
  EXPECT_EQ(Run("run \"Check attributes\"", out), 2);
  EXPECT_NE(out.find("run needs --folder PATH or --docs PATH..."), std::string::npos) << out;
}

TEST_F(ExplorerTest, ExternalCommandReachesTheModule) {
  // Any name points the work folder at "testing" under TEMP and creates it.
  std::string out;
  EXPECT_EQ(Run("external nothing", out), 0) << out;
  EXPECT_TRUE(std::filesystem::is_directory(root + "/drive_c/Temp/testing"));
  EXPECT_EQ(Run("external Test", out), 0) << out;

  // Without TEMP the host gives the module the Windows session's folder of the user.
  unsetenv("TEMP");
  unsetenv("USERNAME");
  std::string user = getenv("USER") ? getenv("USER") : "";
  setenv("USER", "tester", 1);
  EXPECT_EQ(Run("external nothing", out), 0) << out;
  setenv("USER", user.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/drive_c/Users/tester/AppData/Local/Temp/testing"));
}

TEST_F(ExplorerTest, SearchListsWhatTheSavedSearchFinds) {
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", false, &error)) << error;
  HAADMSBUFFER criteria = aaApi_SQueryCriDataBufferAddCriterion(nullptr, 1, 0x10, nullptr, nullptr,
                                                                6, 11, 0, L"OTHER/1|060-M-12001/0");
  ASSERT_GT(aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), L"From Corvane", L"", criteria), 0);
  aaApi_DmsDataBufferFree(criteria);
  pwc::CloseDatasource();
  std::string out;
  ASSERT_EQ(Run("search \"From Corvane\"", out), 0) << out;
  EXPECT_EQ(out, "Proj\\060-M-12001/0\nProj\\OTHER/1\n");
  EXPECT_EQ(Run("search Nothing", out), 1);
}

TEST_F(ExplorerTest, MissingRegistryValueOrModuleIsAClearError) {
  std::string out;
  Write(root + "/system.reg", "Windows Registry Editor Version 5.00\r\n");
  EXPECT_EQ(Run("menus", out), 2);
  EXPECT_NE(out.find("no module registered: the registry value \"library\""), std::string::npos) << out;
  Registry("C:\\\\Elsewhere\\\\corvane.dll");
  EXPECT_EQ(Run("menus", out), 2);
  EXPECT_NE(out.find("the module \"C:\\Elsewhere\\corvane.dll\""), std::string::npos) << out;
  EXPECT_NE(out.find("does not exist"), std::string::npos) << out;
}

// A fresh prefix: pwexplorer says to install and leaves nothing behind; after scripts/install the
// add-in starts with its protected-names list and C:\temp is there.
TEST_F(ExplorerTest, FreshPrefixAsksForInstallThenMenusWork) {
  const std::string fresh = root + "/fresh";
  std::filesystem::create_directories(fresh);
  setenv("CORVANE_PREFIX", fresh.c_str(), 1);
  setenv("CORVANE_REGISTRY", (fresh + "/system.reg").c_str(), 1);
  auto run = [](const std::string& cmd, std::string& out) { return Shell(cmd, out); };
  std::string out;
  for (const char* args : {"menus", "--transcript TRANSCRIPT run \"Populate from EDF to PW\" --docs X"}) {
    std::string cmd = corvane_test::ExplorerCommand(args);
    size_t t = cmd.find("TRANSCRIPT");
    if (t != std::string::npos) cmd.replace(t, 10, fresh + "/transcript.txt");
    EXPECT_EQ(run(cmd, out), 2) << out;
    EXPECT_NE(out.find("no module registered"), std::string::npos) << out;
    EXPECT_NE(out.find("run scripts/install (or scripts/demo)"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_empty(fresh)) << "left behind by: " << args;
  }

  ASSERT_EQ(run("BUILD_DIR='" + std::string(BUILD_DIR) + "' '" + INSTALL_SCRIPT + "'", out), 0) << out;
  EXPECT_TRUE(std::filesystem::is_directory(fresh + "/drive_c/temp"));
  ASSERT_EQ(run(corvane_test::ExplorerCommand("menus"), out), 0) << out;
  EXPECT_NE(out.find("Document popup \"Corvane\""), std::string::npos) << out;
  std::string log;
  for (auto& e : std::filesystem::directory_iterator(fresh + "/drive_c/Program Files/Corvane/logs")) {
    std::ifstream in(e.path(), std::ios::binary);
    log += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(log.find("\tLoaded no touch atts list 1 items\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR Failed to load no touch atts"), std::string::npos) << log;
}

// A transcript that cannot be written stops pwexplorer before anything runs.
TEST_F(ExplorerTest, TranscriptIntoAMissingFolderIsAnError) {
  std::string out;
  EXPECT_EQ(Run("--transcript " + root + "/missing/transcript.txt external nothing", out), 2) << out;
  EXPECT_NE(out.find("cannot write the transcript " + root + "/missing/transcript.txt: No such file or directory"),
            std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(root + "/drive_c/Temp/testing"));   // the command did not run
  EXPECT_EQ(ModuleLog(), "");
  EXPECT_EQ(Run("--transcript " + root + "/transcript.txt external nothing", out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(root + "/transcript.txt"));
}

// Every stand-in and admin tool answers --help with its usage on standard output and exit 0.
TEST_F(ExplorerTest, ToolsAnswerHelpOnStandardOutput) {
  for (const char* tool : {"gridpush", "gridpull", "gridflat", "bulkpost", "VelmoraUnZip", "stampfind", "inkwarden",
                           "pwadmin", "pwexplorer"}) {
    const std::string exe = std::string(BUILD_DIR) + "/bin/" + tool;
    for (const char* flag : {"--help", "-h"}) {
      std::string out;
      int code = Shell("( " + exe + " " + flag + " 2>/dev/null )", out);   // standard output only
      EXPECT_EQ(code, 0) << tool << " " << flag << "\n" << out;
      EXPECT_EQ(out.rfind(std::string("usage: ") + tool + " ", 0), 0u) << tool << " " << flag << "\n" << out;
    }
  }
}

TEST(RevUpNames, RevisionAdvances) {
  struct {
    const char* drawingNo;
    bool alphabetic;
    const char* next;
  } rows[] = {
      {"060-M-12000/~", true, "060-M-12000/A"}, {"060-M-12000/B", true, "060-M-12000/C"},
      {"060-M-12000/Z", true, "060-M-12000/Z"}, {"060-M-12000/~", false, "060-M-12000/0"},
      {"060-M-12000/3", false, "060-M-12000/4"}, {"060-M-12000/9", false, "060-M-12000/10"},
      {"060-M-12000/19", false, "060-M-12000/20"}, {"060-M-12000/099", false, "060-M-12000/100"},
  };
  for (auto& r : rows) EXPECT_EQ(explorer::NextRevisionName(r.drawingNo, r.alphabetic), r.next) << r.drawingNo;
}

}  // namespace
