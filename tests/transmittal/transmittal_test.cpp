// "Process Transmittal" in process: the rules for names from the datasource and list lines, the
// dialog over list files it did not write itself, and a folder longer than a listing holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/temp_prefix.h"
#include "data/lookup.h"
#include "production/transmittal.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/process.h"

namespace {

namespace fs = std::filesystem;

TEST(TransmittalNames, OnlyPlainFileNamesBecomePathsInTheWorkFolder) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"660-M-12345_B.pdf", true},
      {"660-M-12347_C_\xdc" "bersicht.pdf", true},
      {"; first_1.pdf", true},
      {"..\\660-M-1_A.pdf", false},
      {"../660-M-1_A.pdf", false},
      {"sub\\660-M-1_A.pdf", false},
      {"sub/660-M-1_A.pdf", false},
      {"..", false},
      {"660-M-1_A..pdf", false},
      {"660-M-1_A\n.pdf", false},
      {"660-M-1_A\x7f.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TransmittalFileNameSafe(c.name), c.safe) << c.name;
}

TEST(TransmittalNames, ListLinesAreCutAt256AndLoseTwoTrailingControlCharacters) {
  EXPECT_EQ(TransmittalListEntry("A_1.pdf\r\x01"), "A_1.pdf");
  EXPECT_EQ(TransmittalListEntry("A_1.pdf\r\x01\x02"), "A_1.pdf\r");
  EXPECT_EQ(TransmittalListEntry("\r"), "");
  EXPECT_EQ(TransmittalListEntry(std::string(300, 'x')), std::string(256, 'x'));
  EXPECT_EQ(TransmittalListEntry("\xe4\xf6\xfc_1.pdf"), "\xe4\xf6\xfc_1.pdf");
}

// A prefix with a home folder, a log and a work folder.
class TransmittalInProcess : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = "C:\\Home\\";
    fs::create_directories(root + "/drive_c/Home/logs");
    fs::create_directories(root + "/drive_c/Work");
    TempDir = "C:\\Work\\";
    CreateLogFile("TRANSMITTAL_TEST");
    WriteFile("viewer.sh", "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nexec tail -f \"$1\"\n");
    fs::permissions(root + "/viewer.sh", fs::perms::owner_all);
    setenv("CORVANE_OPEN", (root + "/viewer.sh").c_str(), 1);
    setenv("CORVANE_UI_SCRIPT", (root + "/ui.script").c_str(), 1);
    setenv("CORVANE_UI_TRANSCRIPT", (root + "/transcript.txt").c_str(), 1);
  }
  void TearDown() override {
    if (ViewerProcess) {
      win::TerminateProcess(ViewerProcess, 9);
      win::CloseHandle(ViewerProcess);
      ViewerProcess = nullptr;
    }
    unsetenv("CORVANE_OPEN");
    unsetenv("TEMP");
    TempPrefixTest::TearDown();
  }
  void WriteFile(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
  }
  std::string Log() {
    std::string rel = LogFilePath.substr(LogFilePath.find("logs"));
    for (char& c : rel)
      if (c == '\\') c = '/';
    return Read("drive_c/Home/" + rel);
  }
};

// List files with CR LF ends, blank lines, an umlaut and a leading ';' are shown whole; the
// viewer of an earlier run that has ended by itself is not ended again, only forgotten.
TEST_F(TransmittalInProcess, TheDialogShowsEveryNameWholeAndLeavesAnEndedViewerAlone) {
  WriteFile("drive_c/Work/NativeFiles.txt", "660-M-1_A.dgn\r\n\r\n; 660-M-2_A.dgn\r\n");
  WriteFile("drive_c/Work/PublishedFiles.txt", "660-M-3_C_\xdc" "bersicht.pdf\n; 660-M-4_A.pdf\n");
  WriteFile("drive_c/Work/660-M-3_C_\xc3\x9c" "bersicht.pdf", "%PDF-1.4\n");
  WriteFile("drive_c/Work/; 660-M-4_A.pdf", "%PDF-1.4\n");
  WriteFile("ui.script",
            "dialog | title=Dialog | Native=; 660-M-2_A.dgn | Published=660-M-3_C_\xc3\x9c" "bersicht.pdf | press=View\n"
            "dialog | title=Dialog | Published=; 660-M-4_A.pdf | press=OK\n");

  std::string error;
  ViewerProcess = win::StartProcess("/bin/true", {"/bin/true"}, true, true, &error);
  ASSERT_NE(ViewerProcess, nullptr) << error;
  int code = 0;
  ASSERT_TRUE(win::WaitForProcess(ViewerProcess, 10000, code));

  RTransmittalDialog dialog;
  dialog.DoModal();

  const std::string log = Log();
  EXPECT_NE(log.find("\t->list Select  C:\\Work\\660-M-3_C_\xdc" "bersicht.pdf\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t->list Select  C:\\Work\\; 660-M-4_A.pdf\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("nothing could open"), std::string::npos) << log;
  int still = 0;
  EXPECT_TRUE(win::GetExitCodeProcess(ViewerProcess, still) && still == win::STILL_ACTIVE);
  EXPECT_NE(log.find("\tthe last viewer has ended already\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tNatList 660-M-1_A.dgn \n\tNatList ; 660-M-2_A.dgn \n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tPub 660-M-3_C_\xdc" "bersicht.pdf \n"), std::string::npos) << log;
  // The first viewer of this dialog ran when the second choice came: it was ended then.
  EXPECT_EQ(log.find("has ended already", log.find("\tlist Select  1\n")), std::string::npos) << log;
}

// Missing list files: the lists stay empty.
TEST_F(TransmittalInProcess, MissingListsLeaveTheDialogEmpty) {
  WriteFile("ui.script", "dialog | title=Dialog | press=Cancel\n");
  RTransmittalDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(Log().find("\tNatList"), std::string::npos);
  EXPECT_EQ(ViewerProcess, nullptr);
}

// A folder of 20,000 documents: the command works through the 19,999 ids a listing stores and
// logs how many it left out.
TEST_F(TransmittalInProcess, AFolderLongerThanAListingIsCutAndTheRestLogged) {
  std::string seed = "environment | 1 | Drawings | 1 | dms_drawings\n"
                     "columns | Drawings | text | DRAWING_NO\n"
                     "folder | Projects\\Contractor Transmittal\\T-9 | env=Drawings\n";
  for (int i = 0; i < 20000; ++i)
    seed += "document | Projects\\Contractor Transmittal\\T-9 | N" + std::to_string(i) + " | file=N" +
            std::to_string(i) + ".txt\n";
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
  ASSERT_TRUE(pwc::ApplySeed(seed, root, &error)) << error;
  setenv("TEMP", "C:\\Temp", 1);
  WriteFile("ui.script", "dialog | title=Dialog | press=OK\n");
  ProcessTransmittal(static_cast<uint32_t>(FindProjectByPath("Projects\\Contractor Transmittal\\T-9")));
  pwc::CloseDatasource();

  const std::string log = Log();
  EXPECT_NE(log.find("\t1 documents left out: only the first 19999 of the folder are processed\n"), std::string::npos)
      << log.substr(0, 2000);
  EXPECT_NE(log.find("\tN19998.txt doc"), std::string::npos);
  EXPECT_EQ(log.find("\tN19999.txt doc"), std::string::npos);
  EXPECT_EQ(Read("drive_c/Temp/processTransmittal/NativeFiles.txt"), "");
}

}  // namespace
