// "Process Transmittal" end to end: pwexplorer runs the folder command on a seeded transmittal
// folder with a UI script; $CORVANE_OPEN names a small viewer that records the file it was given
// and stays open, so the test sees which files were opened and which viewers were ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>

#include <unistd.h>

#include <algorithm>

#include "volumes/volumes_fixture.h"

namespace volumes_test {
namespace {

constexpr const char* kTransmittals = "Projects\\Plant\\Contractor Transmittal";
const std::string kFolder = std::string(kTransmittals) + "\\T-001";

// Processes of this test whose command line names the given folder: the viewers still open
// (a shell starting one, or the viewer it became), each as the file it was given.
// A /proc file of a process that may end while it is read ("" then: the read fails with ESRCH).
inline std::string ReadProcFile(const fs::path& path) {
  try {
    return ReadText(path);
  } catch (const std::exception&) {
    return {};
  }
}

inline std::vector<std::pair<pid_t, std::string>> ViewersOf(const std::string& folder) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadProcFile(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    std::string cmdline = ReadProcFile(e.path() / "cmdline");
    if (cmdline.find(folder) == std::string::npos) continue;
    if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    found.emplace_back(std::stoi(name), cmdline.substr(cmdline.rfind('\0') + 1));
  }
  return found;
}

class ProcessTransmittalTest : public VolumesTest {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteText(home / "sys" / "Commands.txt", "projKRLProcessTransmittal\n");
    // The viewer: stays open on the file it is given, which its command line names.
    WriteText(base / "viewer.sh", "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nexec tail -f \"$1\"\n");
    fs::permissions(base / "viewer.sh", fs::perms::owner_all);
    setenv("CORVANE_OPEN", (base / "viewer.sh").c_str(), 1);
  }
  void TearDown() override {
    // The viewers this test started that still run (the last one stays open by design).
    if (!root.empty())
      for (const auto& [pid, file] : ViewersOf(Work().string())) kill(pid, SIGKILL);
    unsetenv("CORVANE_OPEN");
    VolumesTest::TearDown();
  }

  int RunFolder(const std::string& folder, const std::string& script, const std::string& extra = "") {
    return RunHost("run 'Process Transmittal' " + OnFolder(folder), script, Designer(extra));
  }

  // The files of the viewers open once the viewer started last has become the only one (a few
  // seconds at most, waited for at most kShowSeconds; a started viewer runs until it is ended).
  std::vector<std::string> OpenViewers(const std::string& last) {
    std::vector<std::string> files;
    corvane_test::WaitUntil(
        [&] {
          files.clear();
          for (const auto& [pid, file] : ViewersOf(Work().string())) files.push_back(file);
          return std::find(files.begin(), files.end(), last) != files.end() && files.size() == 1;
        },
        "the viewer of " + last + " to be the only one open");
    return files;
  }

  // Gives a document a file name the client would not accept, as another client may have stored it.
  void SetFileName(const std::string& name, const std::string& fileName) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((base / "ds" / "datasource.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "UPDATE documents SET file_name = ?1 WHERE name = ?2", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, fileName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
  }

  fs::path Work() const { return C("Temp/processTransmittal"); }

  static std::string Doc(const std::string& folder, const std::string& name, const std::string& file,
                         const std::string& app = "MicroStation") {
    return "document | " + folder + " | " + name + " | file=" + file + " | app=" + app + " | content=" + file + "\n";
  }
};

// The transmittal's drawings: a native design file, a PDF in lower and one in upper case, a name
// with an umlaut, a name without revision and one that climbs out of the work folder.
TEST_F(ProcessTransmittalTest, ListsCopiesAndOpensThePublishedFiles) {
  Seed("folder | " + kFolder + "\n" + Doc(kFolder, "660-M-12345/B", "660-M-12345_B.dgn") +
       Doc(kFolder, "660-M-12345/B P", "660-M-12345_B.pdf", "Acrobat PDF") +
       Doc(kFolder, "660-M-12346/C", "660-M-12346_C.PDF", "Acrobat PDF") +
       Doc(kFolder, "660-M-12347/C", "660-M-12347_C_\xc3\x9c" "bersicht.pdf", "Acrobat PDF") +
       Doc(kFolder, "README", "README.txt", "Microsoft Word") +
       Doc(kFolder, "660-M-12348/D", "660-M-12348_D.pdf", "Acrobat PDF"));
  SetFileName("660-M-12348/D", "..\\660-M-12348_D.pdf");
  ASSERT_EQ(RunFolder(kFolder,
                      "dialog | title=Dialog | Native=660-M-12345_B.dgn | press=View\n"
                      "dialog | title=Dialog | Published=660-M-12345_B.pdf | press=View\n"
                      "dialog | title=Dialog | Published=660-M-12347_C_\xc3\x9c" "bersicht.pdf | press=View\n"
                      "dialog | title=Dialog | press=OK\n"),
            0)
      << output << Transcript();

  // The lists in the folder's order, names whole (8-bit text); the files beside them.
  EXPECT_EQ(ReadText(Work() / "NativeFiles.txt"), "660-M-12345_B.dgn\n");
  EXPECT_EQ(ReadText(Work() / "PublishedFiles.txt"),
            "660-M-12345_B.pdf\n660-M-12346_C.PDF\n660-M-12347_C_\xdc" "bersicht.pdf\n");
  for (const char* file : {"660-M-12345_B.dgn", "660-M-12345_B.pdf", "660-M-12346_C.PDF",
                           "660-M-12347_C_\xc3\x9c" "bersicht.pdf"})
    EXPECT_EQ(ReadText(Work() / file), file) << file;
  EXPECT_FALSE(fs::exists(Work() / "README.txt"));
  EXPECT_FALSE(fs::exists(C("Temp/660-M-12348_D.pdf")));
  EXPECT_FALSE(fs::exists(Work() / "660-M-12348_D.pdf"));
  const std::string log = Logs();
  EXPECT_NE(log.find("..\\660-M-12348_D.pdf\" holds a folder separator"), std::string::npos) << log;
  EXPECT_NE(log.find("\t T-001 has 6 docs\n"), std::string::npos) << log;

  // Choosing in the native list opened nothing; the second published choice ended the first
  // viewer before the second opened.
  EXPECT_NE(log.find("\t->list Select  C:\\Temp\\processTransmittal\\660-M-12345_B.pdf\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("nothing could open"), std::string::npos) << log;
  const std::string second = (Work() / "660-M-12347_C_\xc3\x9c" "bersicht.pdf").string();
  EXPECT_EQ(OpenViewers(second), std::vector<std::string>{second});
  EXPECT_NE(Transcript().find("progress | title="), std::string::npos) << Transcript();
}

// Cancel confirmed during the copy-out: no dialog; the files copied so far stay.
TEST_F(ProcessTransmittalTest, CancelDuringTheCopyOutEndsWithoutTheDialog) {
  Seed("folder | " + kFolder + "\n" + Doc(kFolder, "660-M-1/A", "660-M-1_A.dgn") +
       Doc(kFolder, "660-M-2/A", "660-M-2_A.dgn") + Doc(kFolder, "660-M-3/A", "660-M-3_A.pdf", "Acrobat PDF"));
  ASSERT_EQ(RunFolder(kFolder,
                      "progress | text~Downloading 660-M-1_A.dgn | press=Cancel\n"
                      "box | caption=Corvane FieldFill | text~cancel the Download | press=Yes\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Transcript().find("dialog |"), std::string::npos) << Transcript();
  EXPECT_TRUE(fs::exists(Work() / "660-M-1_A.dgn"));
  EXPECT_FALSE(fs::exists(Work() / "660-M-3_A.pdf"));
  EXPECT_NE(Logs().find("\n\tINTERRUPTED/CANCELLED BY USER\n"), std::string::npos) << Logs();
}

// A folder whose own name ends in "Transmittal" is refused; its sub-folder is taken, and an empty
// one shows empty lists without a progress window.
TEST_F(ProcessTransmittalTest, OnlyFoldersBelowATransmittalLevelAreTaken) {
  Seed("folder | " + kFolder + "\n" + Doc(kTransmittals, "660-M-9/A", "660-M-9_A.pdf", "Acrobat PDF"));
  ASSERT_EQ(RunFolder(kTransmittals,
                      "box | caption=Process Transmittal | text=Not a Transmittal Folder | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_FALSE(fs::exists(Work() / "PublishedFiles.txt"));
  EXPECT_FALSE(fs::exists(Work() / "660-M-9_A.pdf"));

  ASSERT_EQ(RunFolder(kFolder, "dialog | title=Dialog | press=OK\n"), 0)
      << output << Transcript();
  EXPECT_EQ(ReadText(Work() / "NativeFiles.txt"), "");
  EXPECT_EQ(ReadText(Work() / "PublishedFiles.txt"), "");
  EXPECT_EQ(Transcript().find("progress"), std::string::npos) << Transcript();
  EXPECT_TRUE(ViewersOf(Work().string()).empty());
  const std::string log = Logs();
  EXPECT_NE(log.find("\t T-001 has 0 docs\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\tNatList"), std::string::npos) << log;
  EXPECT_EQ(log.find("\tPub"), std::string::npos) << log;
}

// A copy-out lies under its listed name only once whole: it is written beside the work folder's
// files and moved in, so a run that dies during a copy leaves no cut file under a listed name.
// The work folder's events show it. A copy-out that fails is logged by its file name.
TEST_F(ProcessTransmittalTest, CopiesComeUnderTheirNamesWholeAndAFailedOneIsLogged) {
  Seed("folder | " + kFolder + "\n" + Doc(kFolder, "660-M-1/A", "660-M-1_A.dgn") +
       Doc(kFolder, "660-M-2/A", "660-M-2_A.pdf", "Acrobat PDF") + Doc(kFolder, "660-M-3/A", "660-M-3_A.dgn"));
  fs::create_directories(Work());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, Work().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE_SELF), 0);
  ASSERT_EQ(RunFolder(kFolder, "dialog | title=Dialog | press=OK\n", "--fault fail@aaApi_CopyOutDocument:2"), 0)
      << output << Transcript();

  std::map<std::string, std::set<std::string>> events;  // file name -> what happened to it
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      const std::string name = e->len ? e->name : "";
      if (e->mask & IN_CREATE) events[name].insert("created");
      if (e->mask & IN_MODIFY) events[name].insert("written");
      if (e->mask & IN_MOVED_TO) events[name].insert("moved in");
      if (e->mask & IN_DELETE_SELF) events[name].insert("folder deleted");
      p += sizeof(inotify_event) + e->len;
    }
  close(watch);
  for (const char* file : {"660-M-1_A.dgn", "660-M-3_A.dgn"}) {
    EXPECT_EQ(events[file], std::set<std::string>{"moved in"}) << file;
    EXPECT_EQ(ReadText(Work() / file), file);
  }
  EXPECT_FALSE(fs::exists(Work() / "660-M-2_A.pdf"));
  EXPECT_FALSE(fs::exists(Work() / "~copying"));
  EXPECT_EQ(events.count(""), 0u);
  EXPECT_EQ(ReadText(Work() / "PublishedFiles.txt"), "660-M-2_A.pdf\n");
  EXPECT_NE(Logs().find("\t660-M-2_A.pdf could not be copied out"), std::string::npos) << Logs();
}

// While another run holds the work folder, a run is refused and leaves the folder's files alone.
TEST_F(ProcessTransmittalTest, SecondRunIsRefusedWhileAnotherHoldsTheWorkFolder) {
  Seed("folder | " + kFolder + "\n" + Doc(kFolder, "660-M-1/A", "660-M-1_A.dgn"));
  WriteText(Work() / "NativeFiles.txt", "the other run's list\n");
  const int held = open(Work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RunFolder(kFolder, "box | caption=Process Transmittal | text=Another Process Transmittal run is working in "
                               "C:\\Temp\\processTransmittal\\\\nTry again when it has finished. | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(ReadText(Work() / "NativeFiles.txt"), "the other run's list\n");
  EXPECT_FALSE(fs::exists(Work() / "660-M-1_A.dgn"));
  EXPECT_NE(Logs().find("ANOTHER PROCESS TRANSMITTAL RUN IS USING C:\\Temp\\processTransmittal\\"), std::string::npos)
      << Logs();
  close(held);
  EXPECT_EQ(RunFolder(kFolder, "dialog | title=Dialog | press=OK\n"), 0) << output << Transcript();
  EXPECT_EQ(ReadText(Work() / "NativeFiles.txt"), "660-M-1_A.dgn\n");
}

}  // namespace
}  // namespace volumes_test
