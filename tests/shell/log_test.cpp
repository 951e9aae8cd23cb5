// The log file: name, header, appending, cutting, failures, and the date helpers.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <utility>
#include <vector>

#include "shell/log.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "shell_fixture.h"

namespace {

// The day keeps the padding blank that ctime gives it, hence "_ 5-Jan", and the colons of the time
// become dashes. The line end of the ctime text may be there or not.
TEST(LogNames, FileNameAndHeader) {
  struct Case {
    const char* user;
    const char* name;
    const char* ctimeText;
    const char* fileName;
  } cases[] = {
      {"anna", "Corvane", "Sat Jan  5 09:03:07 2013\n", "anna_Corvane_ 5-Jan-2013_at_09-03-07.log"},
      {"user", "CHECK-ATTS", "Wed Mar 17 14:05:09 2010", "user_CHECK-ATTS_17-Mar-2010_at_14-05-09.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFileNameFor(c.user, c.name, c.ctimeText), c.fileName);

  // ModuleVersion is a global that goes into the header, so it is cleared again below. The later
  // tests search for "Corvane  Log of" with two blanks, which is how the header looks when the
  // version is empty.
  ModuleVersion = "3.7.5.8";
  setenv("USERNAME", "anna", 1);
  setenv("COMPUTERNAME", "HOST1", 1);
  EXPECT_EQ(LogHeaderFor("Sat Jan  5 09:03:07 2013\n"),
            "\n\tCorvane 3.7.5.8 Log of Sat  5 Jan, 2013 at 09-03-07\n\n"
            "\tUsername:   \tanna\n\tComputername:\tHOST1\n");
  // Without the two variables the header keeps both lines and leaves their values empty.
  unsetenv("USERNAME");
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(LogHeaderFor("Sat Jan  5 09:03:07 2013\n"),
            "\n\tCorvane 3.7.5.8 Log of Sat  5 Jan, 2013 at 09-03-07\n\n"
            "\tUsername:   \t\n\tComputername:\t\n");
  ModuleVersion.clear();

  // Texts that are not ctime texts give odd names but never read outside themselves.
  for (const char* bad : {"", "Sat", "Sat Jan", "Sat Jan 5", "\n\n", "a b c d e f g h"}) {
    // Just the absence of an exception is checked here; what name or header comes out of such a
    // text is left open.
    EXPECT_NO_THROW(LogFileNameFor("u", "n", bad));
    EXPECT_NO_THROW(LogHeaderFor(bad));
  }
}

// Text before the month does not matter, so a label or a missing weekday does no harm. The month
// is matched in either case ("mar" gives 03), and an unknown one is passed through as it stands:
// "Foo 12" gives 12/Foo/2012. Without a month in front of the day the result is 0 and the date
// stays untouched.
TEST(LogDates, DmyFromCtime) {
  struct Case {
    const char* text;
    int result;
    const char* date;
  } cases[] = {
      {"Wed Mar  7 14:05:09 2012", 1, "07/03/2012"},
      {"Wed Mar  7 14:05:09 2012\n", 1, "07/03/2012"},
      {"Fri Dec 31 23:59:59 1999\r\n", 1, "31/12/1999"},
      {"Plot date: Wed mar  7 14:05:09 2012", 1, "07/03/2012"},
      {"Mar  7 14:05:09 2012", 1, "07/03/2012"},
      {"Wed Foo 12 14:05:09 2012", 1, "12/Foo/2012"},
      {"", 0, "stale"},
      {"1", 0, "stale"},
      {"2012", 0, "stale"},
      {" 14:05:09 2012", 0, "stale"},
      {"7 14:05:09 2012", 0, "stale"},
      {"  7 14:05:09 2012", 0, "stale"},
      {"\n\n\n", 0, "stale"},
  };
  for (const Case& c : cases) {
    std::string date = "stale";
    EXPECT_EQ(DmyFromCtime(c.text, date), c.result) << c.text;
    EXPECT_EQ(date, c.date) << c.text;
  }
}

// Gives each test a home folder, a work folder and a known user name, which the expected log names
// and headers are built on.
class LogFileTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HomeDir = "C:\\Corvane\\";
    TempDir = "C:\\work\\";
    // Only the home folder is made here. The logs folder below it is left to CreateLogFile, which
    // makes it when it is absent.
    std::filesystem::create_directories(win::MapPath("C:\\Corvane"));
    setenv("USERNAME", "anna", 1);
    // With no computer name the header ends in "Computername:\t\n", which the CopyFileToLog test
    // relies on.
    unsetenv("COMPUTERNAME");
  }
  void TearDown() override {
    unsetenv("USERNAME");
    ShellTest::TearDown();
  }
  // The iterator throws when the folder does not exist, so call this after a log has been created.
  // The order of the paths is unspecified.
  std::vector<std::filesystem::path> Logs() {
    std::vector<std::filesystem::path> logs;
    for (auto& e : std::filesystem::directory_iterator(win::MapPath("C:\\Corvane\\logs")))
      logs.push_back(e.path());
    return logs;
  }
};

TEST_F(LogFileTest, CreateWriteAppendAndCut) {
  // A populate.log left from an earlier run has to be gone once CreateLogFile returns.
  Put("C:\\work\\populate.log", "old run");
  EXPECT_EQ(CreateLogFile("CHECK-ATTS"), 1);
  EXPECT_EQ(PopulateLogPath, "C:\\work\\populate.log");
  EXPECT_FALSE(win::Exists(PopulateLogPath));
  // rfind from position 0 tests for a prefix. The double backslash comes from HomeDir, which
  // already ends in one.
  EXPECT_EQ(LogFilePath.rfind("C:\\Corvane\\\\logs\\anna_CHECK-ATTS_", 0), 0u) << LogFilePath;

  WriteLog("\tline %d\n", 1);
  // A line is cut at 511 characters including its tab, so 510 of the 600 letters remain and the
  // line end is lost.
  WriteLog("\t%s\n", std::string(600, 'x').c_str());
  EXPECT_EQ(CreateLogFile("CHECK-ATTS"), 1);
  WriteLog("\tsecond run\n");

  std::string all;
  // The files come in no fixed order, so the checks below look for pieces of the joined text and
  // do not depend on which run comes first.
  for (auto& p : Logs()) all += Slurp(p);
  size_t headers = 0;
  for (size_t at = all.find("\tCorvane  Log of "); at != std::string::npos; at = all.find("\tCorvane  Log of ", at + 1))
    ++headers;
  EXPECT_EQ(headers, 2u);
  EXPECT_EQ(Logs().size(), 2u);   // two files, also when both started within one second
  EXPECT_NE(all.find("\tline 1\n\t" + std::string(510, 'x')), std::string::npos);
  EXPECT_EQ(all.find(std::string(511, 'x')), std::string::npos);
  EXPECT_NE(all.find("\tsecond run\n"), std::string::npos);
  EXPECT_EQ(LogWriteFailed, 0);
  // An empty transcript means that no message box was shown.
  EXPECT_EQ(Transcript(), "");
}

// Another run's log of the same second is never written into.
TEST_F(LogFileTest, SameSecondGetsAFileOfItsOwn) {
  std::vector<std::string> others;
  const std::time_t now = std::time(nullptr);
  for (int k = 0; k < 5; ++k) {   // this second and the next few, whenever the run below starts
    std::time_t t = now + k;
    // ctime_r writes up to 26 characters including the NUL, so the buffer must not be smaller than
    // that.
    char text[64];
    ASSERT_NE(ctime_r(&t, text), nullptr);
    others.push_back(win::MapPath("C:\\Corvane\\logs\\" + LogFileNameFor("anna", "TEST", text)));
    Put("C:\\Corvane\\logs\\" + LogFileNameFor("anna", "TEST", text), "other run\n");
  }
  CreateLogFile("TEST");
  WriteLog("\tmine\n");
  // LogFilePath is overwritten by the next CreateLogFile, so the first path is saved before the
  // second run starts.
  const std::string mine = win::MapPath(LogFilePath);
  CreateLogFile("TEST");
  WriteLog("\tmine again\n");
  const std::string again = win::MapPath(LogFilePath);
  EXPECT_NE(mine, again);
  // Five files of the other run plus two of this one make seven; a log written into a taken name
  // would lower the count.
  EXPECT_EQ(Logs().size(), others.size() + 2);
  for (const std::string& other : others) EXPECT_EQ(Slurp(other), "other run\n") << other;
  for (const auto& [file, line] : {std::pair{mine, "\tmine\n"}, std::pair{again, "\tmine again\n"}}) {
    std::string log = Slurp(file);
    // The header stands at the very start, which shows that the file was new and not appended to.
    EXPECT_EQ(log.rfind("\n\tCorvane  Log of ", 0), 0u) << file << "\n" << log;
    EXPECT_EQ(log.find("other run"), std::string::npos) << file;
    EXPECT_NE(log.find(line), std::string::npos) << file << "\n" << log;
  }
  EXPECT_NE(mine.find("_TEST_"), std::string::npos) << mine;
  // The plain name is taken, so the first run here gets the number 2 added before the extension.
  EXPECT_EQ(mine.substr(mine.size() - 6), "_2.log") << mine;
}

// Dots within a longer name are kept, since they are harmless without a separator, but a user name
// that is just ".." becomes a single "_".
TEST_F(LogFileTest, UserNameCannotLeaveTheLogsFolder) {
  // Either separator and every character a Windows file name cannot hold become '_'.
  struct Case {
    const char* user;
    const char* prefix;
  } cases[] = {
      {"..\\..\\x:y", ".._.._x_y_TEST_"},
      {"dom/anna", "dom_anna_TEST_"},
      {"../../etc/x", ".._.._etc_x_TEST_"},
      {"/", "__TEST_"},
      {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g_TEST_"},
      {"tab\there", "tab_here_TEST_"},
      {"..", "__TEST_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Each case starts without a logs folder, so the one file found afterwards is its own.
    std::filesystem::remove_all(win::MapPath("C:\\Corvane\\logs"));
    setenv("USERNAME", c.user, 1);
    CreateLogFile("TEST");
    // Must stop the test on failure, because the lines below index the first entry.
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0].filename().string().rfind(c.prefix, 0), 0u) << Logs()[0];
    EXPECT_EQ(Logs()[0].parent_path(), std::filesystem::path(win::MapPath("C:\\Corvane\\logs")));
  }
  std::filesystem::remove_all(win::MapPath("C:\\Corvane\\logs"));
  // Without a user name the file name falls back to "user", although the header leaves the value
  // empty.
  unsetenv("USERNAME");
  CreateLogFile("TEST");
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_EQ(Logs()[0].filename().string().rfind("user_TEST_", 0), 0u) << Logs()[0];
}

TEST_F(LogFileTest, UnwritableLogShowsBoxes) {
  // The home folder itself is missing here. CreateLogFile still returns 1; the failure shows in
  // LogWriteFailed and in the boxes.
  HomeDir = "C:\\Missing\\";
  EXPECT_EQ(CreateLogFile("TEST"), 1);
  EXPECT_EQ(LogWriteFailed, 1);
  WriteLog("\tlost %d\n", 7);
  WriteLog("\tlost %d\n", 8);
  std::string t = Transcript();
  EXPECT_NE(t.find("caption=Corvane Unable to create LogFile | text=C:\\Missing\\\\logs\\anna_TEST_"),
            std::string::npos) << t;
  // After a failed creation there is no second general box about writing; each lost line still
  // gets a box with its text.
  EXPECT_EQ(t.find("Corvane Unable to write LogFile"), std::string::npos) << t;
  EXPECT_NE(t.find("caption=Corvane Unable to write this | text=\\tlost 7\\n"), std::string::npos) << t;
  EXPECT_NE(t.find("caption=Corvane Unable to write this | text=\\tlost 8\\n"), std::string::npos) << t;
}

// The log file stays open between lines; a log removed, replaced or made read-only while a command
// runs is treated as a fresh open would treat it.
TEST_F(LogFileTest, LogChangedUnderneathIsFollowed) {
  CreateLogFile("TEST");
  const std::string path = win::MapPath(LogFilePath);
  WriteLog("\tone\n");
  // The path is gone but an open descriptor would still accept writes, and the line would be lost
  // with the deleted file. It must land in a new file at the same path, which starts without a
  // header.
  std::filesystem::remove(path);
  WriteLog("\ttwo\n");
  EXPECT_EQ(Slurp(path), "\ttwo\n");

  Put(LogFilePath + ".new", "replaced\n");
  // The rename puts a different file under the same name, so the next line has to go to the end of
  // that one.
  std::filesystem::rename(path + ".new", path);
  WriteLog("\tthree\n");
  EXPECT_EQ(Slurp(path), "replaced\n\tthree\n");
  EXPECT_EQ(LogWriteFailed, 0);

  // Permissions are checked when a file is opened, so a descriptor opened earlier could go on
  // writing. The module has to notice the change and refuse.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  WriteLog("\tfour\n");
  EXPECT_EQ(LogWriteFailed, 1);
  EXPECT_NE(Transcript().find("caption=Corvane Unable to write LogFile"), std::string::npos) << Transcript();
  EXPECT_EQ(Slurp(path), "replaced\n\tthree\n");
}

// The log stays open between lines, but a program the module starts does not get it.
TEST_F(LogFileTest, OpenLogIsNotInheritedByChildPrograms) {
  CreateLogFile("TEST");
  WriteLog("\tone\n");
  // The links under /proc/self/fd show resolved paths, so the log's path is resolved as well
  // before they are compared.
  const std::filesystem::path log = std::filesystem::canonical(win::MapPath(LogFilePath));
  int found = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The overload with an error code returns an empty path for a link that cannot be read, which
    // then simply does not match.
    if (std::filesystem::read_symlink(e.path(), ec) != log) continue;
    ++found;
    const int fd = std::stoi(e.path().filename().string());
    // With this flag the system closes the descriptor when another program is executed.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  // One match also proves that the log really is open between lines; with none, the flag check
  // above would never have run.
  EXPECT_EQ(found, 1);
}

// Texts ready together go out together, each cut as a WriteLog of it would be; when the log
// cannot be written each one is shown in its box.
TEST_F(LogFileTest, TextsWrittenTogetherAreCutOneByOne) {
  CreateLogFile("TEST");
  const std::string path = win::MapPath(LogFilePath);
  // The length 8 takes in the NUL and the word after it, so the test can show that a piece ends at
  // its NUL.
  WriteLogTexts({"\tpiece ", std::string(600, 'x'), std::string_view("b\0hidden", 8), "\n"});
  std::string log = Slurp(path);
  // The limit of 511 holds for each piece on its own, so all 511 letters fit here, and the pieces
  // after the long one are still written.
  EXPECT_NE(log.find("\tpiece " + std::string(511, 'x') + "b\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string(512, 'x')), std::string::npos);
  EXPECT_EQ(log.find("hidden"), std::string::npos);
  // Texts held and written together are cut the same way.
  {
    LogHold hold;
    WriteLogTexts({"\tlist ", std::string(600, 'y'), std::string_view("c\0hidden", 8), "\n"});
  }
  log = Slurp(path);
  EXPECT_NE(log.find("b\n\tlist " + std::string(511, 'y') + "c\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("hidden"), std::string::npos);

  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  WriteLogTexts({"\tone ", "two\n"});
  EXPECT_EQ(LogWriteFailed, 1);
  const std::string t = Transcript();
  // The first and the last position agree when the general box appears no more than once, however
  // many pieces failed.
  EXPECT_EQ(t.find("Corvane Unable to write LogFile"), t.rfind("Corvane Unable to write LogFile")) << t;
  EXPECT_NE(t.find("caption=Corvane Unable to write this | text=\\tone "), std::string::npos) << t;
  EXPECT_EQ(t.find("\\tone two"), std::string::npos) << t;
  EXPECT_NE(t.find("caption=Corvane Unable to write this | text=two\\n"), std::string::npos) << t;
  EXPECT_EQ(Slurp(path), log);
}

// Held texts wait until the outermost hold ends; a release writes them first and lets its own
// lines through at once, and the hold goes on after it.
TEST_F(LogFileTest, HeldTextsWaitForTheOutermostHoldOrARelease) {
  CreateLogFile("TEST");
  const std::string path = win::MapPath(LogFilePath);
  const std::string header = Slurp(path);
  {
    LogHold outer;
    WriteLog("\tread %d\n", 1);
    {
      LogHold inner;
      // The end of the inner hold writes nothing, as the outer one is still active.
      WriteLogTexts({"\tcut ", std::string(600, 'z'), "\n"});
    }
    EXPECT_EQ(Slurp(path), header);
    const std::string held = header + "\tread 1\n\tcut " + std::string(511, 'z') + "\n";
    {
      LogRelease release;
      EXPECT_EQ(Slurp(path), held);
      WriteLog("\twrite\n");
      EXPECT_EQ(Slurp(path), held + "\twrite\n");
    }
    // The release has ended, so this line is held again until the outer hold ends.
    WriteLog("\tread 2\n");
    EXPECT_EQ(Slurp(path), held + "\twrite\n");
  }
  WriteLog("\tplain\n");
  // The 525 characters skipped are the held lines checked above: 8 for "\tread 1\n" and 517 for
  // the cut line (5 + 511 + 1).
  EXPECT_EQ(Slurp(path).substr(header.size() + 525), "\twrite\n\tread 2\n\tplain\n");
}

// Held texts go out by themselves before a box is shown and before a datasource write call
// begins, so the log holds every line up to each of those; the hold goes on after them.
TEST_F(LogFileTest, HeldTextsGoOutBeforeABoxOrADatasourceWrite) {
  CreateLogFile("TEST");
  const std::string path = win::MapPath(LogFilePath);
  const std::string header = Slurp(path);
  {
    LogHold hold;
    WriteLog("\tbefore the box\n");
    EXPECT_EQ(Slurp(path), header);
    // Showing the box is what pushes the held line out; the hold itself has not ended.
    AfxMessageBox("a box");
    EXPECT_EQ(Slurp(path), header + "\tbefore the box\n");
    WriteLog("\tbefore the write\n");
    // No datasource is open: the call fails, but it has begun.
    EXPECT_FALSE(aaApi_ModifyDocument(1, 1, 0, 0, 0, 0, 0, L"f", L"n", L"d"));
    EXPECT_EQ(Slurp(path), header + "\tbefore the box\n\tbefore the write\n");
    WriteLog("\tstill held\n");
    EXPECT_EQ(Slurp(path), header + "\tbefore the box\n\tbefore the write\n");
  }
  EXPECT_EQ(Slurp(path), header + "\tbefore the box\n\tbefore the write\n\tstill held\n");
}

TEST_F(LogFileTest, CopyFileToLogSkipsEmptyLines) {
  CreateLogFile("POPULATE-EDF");
  // The 505 letters are longer than one read takes, so they arrive as two log lines, 501 letters
  // and then 4, each with its own tab.
  Put("C:\\work\\app.log", "first\r\nsecond\r\n\r\n" + std::string(505, 'y') + "\r\nlast");
  CopyFileToLog("C:\\work\\app.log");
  // A file that does not exist must not disturb the log.
  CopyFileToLog("C:\\work\\missing.log");
  std::string log = Slurp(Logs()[0]);
  EXPECT_NE(log.find("Computername:\t\n\tfirst\n\tsecond\n\t" + std::string(501, 'y') + "\n\tyyyy\n\tlast\n"),
            std::string::npos) << log;
}

}  // namespace
