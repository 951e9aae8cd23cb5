#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/bounded_wait.h"
#include "common/temp_prefix.h"
#include "winapi/winapi.h"

namespace {

using Paths = corvane_test::TempPrefixTest;

TEST_F(Paths, MapsWindowsPathsOntoExistingEntries) {
  Touch("drive_c/Temp/Sub/File.TXT");
  Touch("drive_c/Temp/\xC3\x84rger/a.txt");  // "Ärger" in UTF-8 on disk
  struct Case {
    const char* win;
    const char* onDisk;  // below the prefix
  };
  const Case cases[] = {
      {"C:\\temp\\sub\\file.txt", "drive_c/Temp/Sub/File.TXT"},
      {"c:/TEMP/SUB/FILE.TXT", "drive_c/Temp/Sub/File.TXT"},
      {"C:\\temp/Sub\\\\file.txt", "drive_c/Temp/Sub/File.TXT"},
      {"C:\\temp\\.\\x\\..\\sub\\file.txt", "drive_c/Temp/Sub/File.TXT"},
      {"C:\\..\\..\\temp", "drive_c/Temp"},
      {"C:\\temp\\New\\Name.Txt", "drive_c/Temp/New/Name.Txt"},
      {"C:\\temp\\", "drive_c/Temp"},
      {"C:", "drive_c"},
      {"\\temp\\sub", "drive_c/Temp/Sub"},
      {"D:\\Data\\x.dgn", "drive_d/Data/x.dgn"},
      {"\\\\server\\share\\x", "unc/server/share/x"},
      {"C:\\temp\\\xE4rger\\A.TXT", "drive_c/Temp/\xC3\x84rger/a.txt"},          // 1252 umlaut, other case
      {"C:\\temp\\M\xFCller.dgn", "drive_c/Temp/M\xC3\xBCller.dgn"},             // new name -> UTF-8
      {"C:\\temp\\\xC3\xA4rger\\a.txt", "drive_c/Temp/\xC3\x84rger/a.txt"},      // UTF-8 text kept
      {"C:\\temp\\50\xB0.txt", "drive_c/Temp/50\xC2\xB0.txt"},                   // degree sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win);
    EXPECT_EQ(win::MapPath(c.win), root + "/" + c.onDisk);
  }
  EXPECT_EQ(win::MapPath(""), "");
}

// The file calls look a path up as spelled first and otherwise through the mapping: each answer
// is the one the mapping gives, whatever changed on disk between two calls.
TEST_F(Paths, FileCallsSeeTheEntryTheMappingFindsAtEachCall) {
  Touch("drive_c/Temp/Sub/File.TXT");
  const std::string asSpelled = "C:\\Temp\\Sub\\File.TXT", otherCase = "c:\\temp\\SUB\\file.txt";
  for (const std::string& path : {asSpelled, otherCase}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(win::IsFile(path));
    EXPECT_EQ(win::FileSize(path), 1);
    std::FILE* f = win::OpenFile(path, "rb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    EXPECT_TRUE(win::SetReadOnly(path, true));
    EXPECT_TRUE(win::IsReadOnly(path));
    EXPECT_FALSE(win::DeleteFile(path));   // read-only
    EXPECT_TRUE(win::SetReadOnly(path, false));
    EXPECT_TRUE(win::DeleteFile(path));
    EXPECT_FALSE(win::IsFile(path));       // gone at once, in either spelling
    EXPECT_FALSE(win::IsFile(asSpelled));
    EXPECT_EQ(win::OpenFile(path, "rb"), nullptr);
    Touch("drive_c/Temp/Sub/File.TXT");   // back again: seen at once
    EXPECT_TRUE(win::IsFile(otherCase));
  }
  // A dangling link is there for DeleteFile, not for IsFile.
  ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/drive_c/Temp/Sub/link.dgn").c_str()), 0);
  EXPECT_FALSE(win::IsFile("C:\\Temp\\Sub\\link.dgn"));
  EXPECT_TRUE(win::DeleteFile("C:\\Temp\\Sub\\LINK.dgn"));
  // A drive's folder removed meanwhile is made again by the next call that maps a path on it.
  std::filesystem::remove_all(root + "/drive_c");
  EXPECT_FALSE(win::IsFile(asSpelled));
  struct stat st;
  EXPECT_EQ(stat((root + "/drive_c").c_str(), &st), 0);
}

TEST_F(Paths, LinuxAndRelativePaths) {
  Touch("drive_c/Temp/Sub/File.TXT");
  EXPECT_EQ(win::MapPath(root + "/drive_c/Temp/Sub"), root + "/drive_c/Temp/Sub");
  EXPECT_EQ(win::MapPath(root + "/drive_c\\temp\\x.txt"), root + "/drive_c/Temp/x.txt");

  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((root + "/drive_c").c_str()), 0);
  EXPECT_EQ(win::MapPath("temp\\sub\\file.txt"), "Temp/Sub/File.TXT");
  EXPECT_EQ(win::MapPath(".\\TEMP"), "Temp");
  EXPECT_EQ(win::MapPath("..\\drive_c\\temp"), "../drive_c/Temp");
  EXPECT_EQ(win::MapPath("temp\\.."), ".");
  EXPECT_TRUE(win::IsFile("temp/sub/FILE.txt"));
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(Paths, ExactNameWinsOverOtherCase) {
  // Several spellings of one name, beside names that differ only in length or one letter.
  for (const char* n : {"ab", "aB", "AB", "abc", "ac", "\xC3\xA4x", "\xC3\x84x", "\xC3\x84X", "Ax", "cd", "cD", "Cd",
                        "eF", "Ef", "EF"})
    Touch(std::string("drive_c/d/") + n + "/f.txt");
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\d\\ab", "ab"},
      {"C:\\d\\AB", "AB"},
      {"C:\\d\\Ab", "AB"},                    // first in sorted order: "AB" < "aB" < "ab"
      {"C:\\d\\Ab\\F.TXT", "AB/f.txt"},       // and below it
      {"C:\\d\\ab\\F.TXT", "ab/f.txt"},
      {"C:\\d\\\xE4X", "\xC3\x84X"},             // 1252 text: "\xC4X" < "\xC4x" < "\xE4x"
      {"C:\\d\\\xC3\xA4X", "\xC3\x84X"},        // UTF-8 text
      {"C:\\d\\aX", "Ax"},
      {"C:\\d\\CD", "Cd"},
      {"C:\\d\\ef", "EF"},
      {"C:\\d\\Abd", "Abd"},                  // a miss keeps its spelling
  };
  for (const auto& [text, onDisk] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(win::MapPath(text), root + "/drive_c/d/" + onDisk);
  }

  // The same in a folder large enough that a short name's spellings are looked up one by one.
  for (int k = 0; k < 300; ++k) Touch("drive_c/big/filler" + std::to_string(k));
  for (const char* n : {"aB1", "Ab1", "AB1", "x-y", "X-Y2"}) Touch(std::string("drive_c/big/") + n);
  EXPECT_EQ(win::MapPath("C:\\big\\ab1"), root + "/drive_c/big/AB1");
  EXPECT_EQ(win::MapPath("C:\\big\\X-y"), root + "/drive_c/big/x-y");
  EXPECT_EQ(win::MapPath("C:\\big\\x-y2"), root + "/drive_c/big/X-Y2");
  EXPECT_EQ(win::MapPath("C:\\big\\FILLER7"), root + "/drive_c/big/filler7");
  EXPECT_EQ(win::MapPath("C:\\big\\Ab2"), root + "/drive_c/big/Ab2");
}

// A large folder keeps an index of its names between look-ups; what is made, removed or renamed
// in it afterwards, here or by another process, and a folder put in its place, are all seen.
TEST_F(Paths, LargeFolderSeesEveryChangeAfterItsFirstLookUp) {
  const std::string dir = root + "/drive_c/many/";
  auto fill = [&](const std::string& stem) {
    for (int k = 0; k < 4000; ++k) Touch("drive_c/many/" + stem + std::to_string(k) + ".dgn");
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    ASSERT_GE(st.st_size, 32768) << "the folder is not large enough to be indexed";
  };
  fill("Sheet");
  EXPECT_EQ(win::MapPath("C:\\many\\SHEET7.DGN"), dir + "Sheet7.dgn");
  EXPECT_EQ(win::MapPath("C:\\many\\new.xml"), dir + "new.xml");   // a miss keeps its spelling

  Touch("drive_c/many/NEW.xml");
  EXPECT_EQ(win::MapPath("C:\\many\\new.XML"), dir + "NEW.xml");
  Touch("drive_c/many/New.xml", "second");
  EXPECT_EQ(win::MapPath("C:\\many\\new.XML"), dir + "NEW.xml");   // first in Windows order
  EXPECT_EQ(win::MapPath("C:\\many\\New.xml"), dir + "New.xml");   // but a name there as spelled wins
  std::FILE* spelled = win::OpenFile("C:\\many\\New.xml", "rb");
  ASSERT_NE(spelled, nullptr);
  char got[16] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, spelled), 6u);
  std::fclose(spelled);
  EXPECT_STREQ(got, "second");
  ASSERT_EQ(unlink((dir + "NEW.xml").c_str()), 0);
  EXPECT_EQ(win::MapPath("C:\\many\\new.XML"), dir + "New.xml");
  ASSERT_EQ(unlink((dir + "New.xml").c_str()), 0);
  EXPECT_EQ(win::MapPath("C:\\many\\new.XML"), dir + "new.XML");
  ASSERT_EQ(rename((dir + "Sheet8.dgn").c_str(), (dir + "Moved.dgn").c_str()), 0);
  EXPECT_EQ(win::MapPath("C:\\many\\sheet8.dgn"), dir + "sheet8.dgn");
  EXPECT_EQ(win::MapPath("C:\\many\\MOVED.DGN"), dir + "Moved.dgn");
  Touch("drive_c/many/\xC3\x84nderung.txt");                                 // "Änderung" in UTF-8
  EXPECT_EQ(win::MapPath("C:\\many\\\xE4NDERUNG.TXT"), dir + "\xC3\x84nderung.txt");
  EXPECT_TRUE(win::CopyFile("C:\\many\\Sheet9.dgn", "C:\\many\\Copy.DGN", true));
  EXPECT_FALSE(win::CopyFile("C:\\many\\Sheet9.dgn", "C:\\many\\copy.dgn", true));   // it is there
  // Opening or copying onto a name the folder holds in another case reaches that entry, with its
  // checks (read-only, a folder); a name it lacks is made as spelled.
  Touch("drive_c/many/Kept.xml");
  ASSERT_EQ(chmod((dir + "Kept.xml").c_str(), 0444), 0);
  EXPECT_EQ(win::OpenFile("C:\\many\\KEPT.XML", "wb"), nullptr);
  EXPECT_FALSE(win::CopyFile("C:\\many\\Sheet9.dgn", "C:\\many\\kept.XML", false));
  ASSERT_EQ(mkdir((dir + "Sub").c_str(), 0755), 0);
  EXPECT_EQ(win::OpenFile("C:\\many\\SUB", "rb"), nullptr);
  Touch("drive_c/many/Open.txt");
  std::FILE* f = win::OpenFile("C:\\many\\OPEN.TXT", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("more", f);
  std::fclose(f);
  EXPECT_EQ(Read("drive_c/many/Open.txt"), "xmore");
  f = win::OpenFile("C:\\many\\Fresh.TXT", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(dir + "Fresh.TXT"));
  EXPECT_EQ(win::OpenFile("C:\\many\\none\\x.txt", "wb"), nullptr);
  EXPECT_FALSE(win::CopyFile("C:\\many\\Sheet9.dgn", "C:\\many\\none\\x.dgn", false));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(creat((dir + "Other.TXT").c_str(), 0644) >= 0 ? 0 : 1);
  int status = 0;
  ASSERT_TRUE(corvane_test::WaitForEnd(child, status, "the child making Other.TXT"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(win::MapPath("C:\\many\\other.txt"), dir + "Other.TXT");

  // Another folder under the same name.
  ASSERT_EQ(rename((root + "/drive_c/many").c_str(), (root + "/drive_c/old").c_str()), 0);
  fill("Plan");
  EXPECT_EQ(win::MapPath("C:\\many\\sheet7.dgn"), dir + "sheet7.dgn");
  EXPECT_EQ(win::MapPath("C:\\many\\PLAN7.DGN"), dir + "Plan7.dgn");
}

// The index of a large folder stays true after a burst of changes larger than the kernel's event
// queue: another process makes more files between two look-ups than the queue holds (it
// overflows, and what came after is in no event), and removes one the index had seen.
TEST_F(Paths, LargeFolderStaysTrueAfterMoreChangesThanTheEventQueueHolds) {
  long queue = 0;
  if (std::FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%ld", &queue) != 1) queue = 0;
    std::fclose(f);
  }
  if (queue <= 0 || queue > 200000) GTEST_SKIP() << "the kernel's inotify queue length is unknown or very large";
  const std::string dir = root + "/drive_c/big/";
  for (int k = 0; k < 2000; ++k) Touch("drive_c/big/Sheet" + std::to_string(k) + ".dgn");
  Touch("drive_c/big/Gone.txt");
  EXPECT_EQ(win::MapPath("C:\\big\\GONE.TXT"), dir + "Gone.txt");   // the index is made and holds it
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (long k = 0; k <= queue; ++k) {
      const int fd = creat((dir + "Burst" + std::to_string(k) + ".dgn").c_str(), 0644);
      if (fd < 0) _exit(1);
      close(fd);
    }
    // After the overflow: in no event the index could read.
    const int last = creat((dir + "Burst-Last.TXT").c_str(), 0644);
    _exit(last >= 0 && close(last) == 0 && unlink((dir + "Gone.txt").c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_TRUE(corvane_test::WaitForEnd(child, status, "the child making the burst of files"));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(win::MapPath("C:\\big\\burst-last.txt"), dir + "Burst-Last.TXT");
  EXPECT_EQ(win::MapPath("C:\\big\\gone.TXT"), dir + "gone.TXT");   // gone: a miss keeps its spelling
  EXPECT_EQ(win::MapPath("C:\\big\\BURST7.DGN"), dir + "Burst7.dgn");
  EXPECT_EQ(win::MapPath("C:\\big\\sheet7.DGN"), dir + "Sheet7.dgn");
}

TEST_F(Paths, FoldersAndFiles) {
  EXPECT_TRUE(win::IsFolder("E:\\"));          // a drive's root always exists
  EXPECT_TRUE(win::CreateFolder("D:\\Fresh"));  // in a prefix that had no drive folders
  EXPECT_TRUE(std::filesystem::is_directory(root + "/drive_d/Fresh"));
  EXPECT_FALSE(win::CreateFolder("C:\\Work\\Sub"));  // one level only
  EXPECT_TRUE(win::CreateFolderTree("C:\\Work\\Sub"));
  EXPECT_TRUE(win::CreateFolder("c:\\work\\SUB"));  // already there
  EXPECT_TRUE(win::IsFolder("C:\\WORK\\sub"));

  std::FILE* f = win::OpenFile("c:\\work\\sub\\Report.CSV", "wt");
  ASSERT_NE(f, nullptr);
  std::fputs("a;b\n", f);
  std::fclose(f);
  EXPECT_EQ(Read("drive_c/Work/Sub/Report.CSV"), "a;b\n");
  EXPECT_TRUE(win::IsFile("C:\\Work\\Sub\\report.csv"));
  EXPECT_FALSE(win::IsFolder("C:\\Work\\Sub\\report.csv"));
  EXPECT_EQ(win::FileSize("C:\\Work\\Sub\\report.csv"), 4);
  EXPECT_EQ(win::FileSize("C:\\Work\\Sub\\none.csv"), -1);
  EXPECT_EQ(win::FileTime("C:\\Work\\Sub\\none.csv"), 0);
  EXPECT_GT(win::FileTime("C:\\Work\\Sub\\report.csv"), 0);
  EXPECT_EQ(win::OpenFile("C:\\Work\\Sub", "rb"), nullptr);  // a folder is not a file

  EXPECT_FALSE(win::RemoveFolder("C:\\Work\\Sub"));  // not empty
  EXPECT_FALSE(win::DeleteFile("C:\\Work\\Sub"));    // a folder
  EXPECT_TRUE(win::DeleteFile("C:\\WORK\\SUB\\REPORT.CSV"));
  EXPECT_FALSE(win::Exists("C:\\Work\\Sub\\Report.CSV"));
  EXPECT_FALSE(win::DeleteFile("C:\\Work\\Sub\\Report.CSV"));
  EXPECT_TRUE(win::RemoveFolder("c:\\work\\sub"));
  EXPECT_FALSE(win::Exists("C:\\Work\\Sub"));
}

TEST_F(Paths, ReadOnlyFilesCanBeNeitherWrittenNorDeleted) {
  Touch("drive_c/t/ro.txt", "keep");
  EXPECT_FALSE(win::IsReadOnly("C:\\t\\RO.txt"));
  ASSERT_TRUE(win::SetReadOnly("C:\\t\\RO.txt", true));
  EXPECT_TRUE(win::IsReadOnly("C:\\t\\RO.txt"));
  EXPECT_EQ(win::OpenFile("C:\\t\\ro.txt", "w"), nullptr);
  EXPECT_EQ(win::OpenFile("C:\\t\\ro.txt", "a+"), nullptr);
  EXPECT_FALSE(win::DeleteFile("C:\\t\\ro.txt"));
  std::FILE* f = win::OpenFile("C:\\t\\ro.txt", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(Read("drive_c/t/ro.txt"), "keep");
  ASSERT_TRUE(win::SetReadOnly("C:\\t\\RO.txt", false));
  EXPECT_TRUE(win::DeleteFile("C:\\t\\ro.txt"));
}

// A mapped path is opened without a second mapping, refused as OpenFile refuses, and with "e"
// kept from programs started later.
TEST_F(Paths, MappedPathOpensLikeOpenFile) {
  Touch("drive_c/t/ro.txt", "keep");
  ASSERT_TRUE(win::SetReadOnly("C:\\t\\ro.txt", true));
  EXPECT_EQ(win::OpenMappedFile(win::MapPath("C:\\t\\RO.TXT"), "ae"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(win::OpenMappedFile(win::MapPath("C:\\T"), "rb"), nullptr);   // a folder is not a file
  EXPECT_EQ(win::OpenMappedFile("", "rb"), nullptr);

  struct Case {
    const char* mode;
    bool closeOnExec;
  };
  for (const Case& c : {Case{"a", false}, Case{"ae", true}, Case{"wbe", true}}) {
    std::FILE* f = win::OpenMappedFile(win::MapPath("C:\\t\\New.log"), c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_EQ((fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) != 0, c.closeOnExec) << c.mode;
    std::fputs("x", f);
    std::fclose(f);
  }
  EXPECT_EQ(Read("drive_c/t/New.log"), "x");   // "w" emptied what the two appends left
}

TEST_F(Paths, CopyKeepsContentAttributesAndNeverClobbersWhenAsked) {
  Touch("drive_c/a/src.dgn", "design");
  Touch("drive_c/b/Old.dgn", "old");
  EXPECT_FALSE(win::CopyFile("C:\\a\\src.dgn", "C:\\b\\old.DGN", true));
  EXPECT_EQ(Read("drive_c/b/Old.dgn"), "old");
  EXPECT_TRUE(win::CopyFile("C:\\a\\src.dgn", "C:\\b\\old.DGN", false));
  EXPECT_EQ(Read("drive_c/b/Old.dgn"), "design");  // the existing name is reused
  EXPECT_TRUE(win::CopyFile("C:\\A\\SRC.dgn", "C:\\b\\New.dgn", true));
  EXPECT_EQ(Read("drive_c/b/New.dgn"), "design");
  EXPECT_EQ(win::FileTime("C:\\b\\New.dgn"), win::FileTime("C:\\a\\src.dgn"));

  // A read-only source gives a read-only copy; a read-only target is not replaced.
  ASSERT_TRUE(win::SetReadOnly("C:\\a\\src.dgn", true));
  EXPECT_TRUE(win::CopyFile("C:\\a\\src.dgn", "C:\\b\\ro.dgn", true));
  EXPECT_TRUE(win::IsReadOnly("C:\\b\\ro.dgn"));
  EXPECT_FALSE(win::CopyFile("C:\\b\\New.dgn", "C:\\b\\ro.dgn", false));

  EXPECT_FALSE(win::CopyFile("C:\\b\\New.dgn", "C:\\b\\new.dgn", false));  // onto itself
  EXPECT_EQ(Read("drive_c/b/New.dgn"), "design");
  EXPECT_FALSE(win::CopyFile("C:\\a\\none.dgn", "C:\\b\\x.dgn", false));
  EXPECT_FALSE(win::CopyFile("C:\\a", "C:\\b\\x.dgn", false));
  ASSERT_EQ(mkfifo((root + "/drive_c/a/pipe.dgn").c_str(), 0644), 0);   // not waited on: no writer comes
  EXPECT_FALSE(win::CopyFile("C:\\a\\PIPE.dgn", "C:\\b\\x.dgn", false));
  EXPECT_FALSE(win::CopyFile("C:\\a\\pipe.dgn", "C:\\b\\x.dgn", false));
  EXPECT_FALSE(win::CopyFile("C:\\a\\src.dgn", "C:\\missing\\x.dgn", false));
  EXPECT_FALSE(win::Exists("C:\\b\\x.dgn"));
}

// A copy has the source's bytes and mode, whether the target is new or replaced, at any size.
TEST_F(Paths, CopyHasTheSourcesBytesAndMode) {
  std::string big(300000, 'a');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
  Touch("drive_c/a/big.dgn", big);
  Touch("drive_c/a/empty.dgn", "");
  Touch("drive_c/b/Old.dgn", "old");
  const std::string src = root + "/drive_c/a/big.dgn";
  // 0666 is cut by the usual creation mask, 0640 is not.
  for (const mode_t mode : {mode_t(0640), mode_t(0666)}) {
    ASSERT_EQ(chmod(src.c_str(), mode), 0);
    const std::string name = "n" + std::to_string(mode) + ".dgn";
    EXPECT_TRUE(win::CopyFile("C:\\a\\big.dgn", "C:\\b\\" + name, true));
    EXPECT_TRUE(win::CopyFile("C:\\a\\big.dgn", "C:\\b\\OLD.dgn", false));
    for (const std::string& made : {name, std::string("Old.dgn")}) {
      EXPECT_EQ(Read("drive_c/b/" + made), big) << made;
      struct stat st;
      ASSERT_EQ(stat((root + "/drive_c/b/" + made).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << made;
    }
  }
  EXPECT_TRUE(win::CopyFile("C:\\a\\empty.dgn", "C:\\b\\empty.dgn", true));
  EXPECT_EQ(Read("drive_c/b/empty.dgn"), "");
}

// A copy that fails part way (here: the file size limit stops its writes) leaves no part of
// itself: no new file, no temporary file, and an old target as it was.
TEST_F(Paths, FailedCopyLeavesNothingBehind) {
  Touch("drive_c/a/big.dgn", std::string(1 << 16, 'x'));
  Touch("drive_c/b/Old.dgn", "old");
  const std::pair<const char*, bool> copies[] = {
      {"C:\\b\\new.dgn", false}, {"C:\\b\\kept.dgn", true}, {"C:\\b\\OLD.dgn", false}};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small = {4096, 4096};
    int copied = 0;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(100);
    for (const auto& [to, failIfExists] : copies) copied += win::CopyFile("C:\\a\\big.dgn", to, failIfExists);
    _exit(copied);
  }
  int status = 0;
  ASSERT_TRUE(corvane_test::WaitForEnd(child, status, "the child copying under a file size limit"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "copies reported as made";
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(root + "/drive_c/b")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"Old.dgn"});
  EXPECT_EQ(Read("drive_c/b/Old.dgn"), "old");
}

TEST_F(Paths, MoveNeverReplacesAndMayChangeCase) {
  Touch("drive_c/a/one.txt", "1");
  Touch("drive_c/a/two.txt", "2");
  EXPECT_FALSE(win::MoveFile("C:\\a\\one.txt", "C:\\a\\TWO.txt"));
  EXPECT_EQ(Read("drive_c/a/two.txt"), "2");
  EXPECT_TRUE(win::MoveFile("C:\\a\\one.txt", "C:\\a\\One.TXT"));
  EXPECT_EQ(Read("drive_c/a/One.TXT"), "1");
  EXPECT_FALSE(std::filesystem::exists(root + "/drive_c/a/one.txt"));
  EXPECT_TRUE(win::CreateFolder("C:\\b"));
  EXPECT_TRUE(win::MoveFile("C:\\A\\ONE.txt", "C:\\B\\Moved.txt"));
  EXPECT_EQ(Read("drive_c/b/Moved.txt"), "1");
  EXPECT_TRUE(win::MoveFile("C:\\a", "C:\\b\\Folder"));  // folders move too
  EXPECT_EQ(Read("drive_c/b/Folder/two.txt"), "2");
  EXPECT_FALSE(win::MoveFile("C:\\a\\gone.txt", "C:\\b\\x.txt"));
}

TEST_F(Paths, MoveAcrossFileSystems) {
  struct stat here, shm;
  if (stat("/dev/shm", &shm) != 0 || stat(root.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string other = "/dev/shm/winapi_move_" + std::to_string(getpid());
  Touch("drive_c/m/f.txt", "payload");
  Touch("drive_c/d/in/g.txt", "inner");
  EXPECT_TRUE(win::MoveFile("C:\\m\\f.txt", other + ".txt"));
  EXPECT_TRUE(win::MoveFile("C:\\d", other));
  EXPECT_FALSE(win::Exists("C:\\m\\f.txt"));
  EXPECT_FALSE(win::Exists("C:\\d"));
  EXPECT_EQ(win::FileSize(other + ".txt"), 7);
  EXPECT_EQ(win::FileSize(other + "/in/g.txt"), 5);
  std::filesystem::remove_all(other);
  std::filesystem::remove(other + ".txt");
}

TEST(Wildcards, WindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},      {"*.*", "a.b.c", true},      {"*", "x", true},
      {"*.dgn", "A.DGN", true},     {"*.dgn", "a.dgnx", false},  {"*.dgn", "a.dgn.bak", false},
      {"*.DGN", "b.dgn", true},     {"?.txt", "a.txt", true},    {"?.txt", "ab.txt", false},
      {"a?c", "ABC", true},         {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbY", false},
      {"*.", "noext", true},        {"*.", "a.b", false},        {"a.*", "a", true},
      {"a.*", "ab", false},         {"*\xE4*", "X\xC4Y", true},  {"report", "REPORT", true},
      {"report", "report2", false}, {"", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(win::WildcardMatch(c.pattern, c.name), c.match);
  }
}

TEST_F(Paths, FindFilesListsSortedWithoutRegardToCase) {
  for (const char* n : {"b.dgn", "A.DGN", "c.txt", "README", "\xC3\x84nderung.dgn"}) Touch(std::string("drive_c/Work/") + n, "12");
  std::filesystem::create_directories(root + "/drive_c/Work/Sub.dgn");

  auto names = [](const std::vector<win::FindEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(win::FindFiles("c:\\WORK\\*.dgn")), (V{"A.DGN", "b.dgn", "Sub.dgn", "\xC4nderung.dgn"}));
  EXPECT_EQ(names(win::FindFiles("C:\\Work\\*.*")), (V{"A.DGN", "b.dgn", "c.txt", "README", "Sub.dgn", "\xC4nderung.dgn"}));
  EXPECT_EQ(names(win::FindFiles("C:\\Work\\\xE4*")), (V{"\xC4nderung.dgn"}));
  EXPECT_EQ(names(win::FindFiles("C:\\Work\\readme")), (V{"README"}));
  EXPECT_TRUE(win::FindFiles("C:\\Work\\").empty());
  EXPECT_TRUE(win::FindFiles("C:\\Nowhere\\*.*").empty());

  auto all = win::FindFiles(root + "/drive_c/Work/*");
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].size, 2);
  EXPECT_FALSE(all[0].isFolder);
  EXPECT_TRUE(all[4].isFolder);
  EXPECT_EQ(all[4].size, 0);

  // The names alone: files only, a link by what it points to, a dangling link left out.
  std::filesystem::create_symlink("c.txt", root + "/drive_c/Work/link.dgn");
  std::filesystem::create_symlink("Sub.dgn", root + "/drive_c/Work/linkdir.dgn");
  std::filesystem::create_symlink("gone", root + "/drive_c/Work/dangling.dgn");
  EXPECT_EQ(win::FindFileNames("c:\\WORK\\*.dgn"), (V{"A.DGN", "b.dgn", "link.dgn", "\xC4nderung.dgn"}));
  EXPECT_EQ(win::FindFileNames("C:\\Work\\readme"), (V{"README"}));
  EXPECT_TRUE(win::FindFileNames("C:\\Work\\").empty());
  EXPECT_TRUE(win::FindFileNames("C:\\Nowhere\\*.*").empty());
}

}  // namespace
