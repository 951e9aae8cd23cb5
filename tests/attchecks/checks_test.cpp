// The rules of the attribute checks that need no datasource: the plant-area test with its
// single retry, the TITLE1 corrections file, the confirmation list and the pair report file.
#include <gtest/gtest.h>

#include <filesystem>

#include "attributes/checkatts.h"
#include "common/temp_prefix.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "shell/names.h"
#include "winapi/winapi.h"

namespace attchecks {
namespace {

class Checks : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = "C:\\Corvane\\";
    Touch("drive_c/Corvane/logs/.keep");
    CreateLogFile("CHECKS");
    PlantAreaCount = 0;
  }
  void TearDown() override {
    PlantAreaCount = 0;
    TempPrefixTest::TearDown();
  }
};

TEST_F(Checks, PlantAreaAgainstTitleWithOneRetry) {
  Touch("drive_c/Corvane/sys/plantareas.txt",
        "660 PROCESS PLANT  \r\n60 SIXTY AREA\n77 OLD AREA DO NOT USE\n");
  const struct {
    const char *prefix, *code, *title;
    int result;
    const char *prefixAfter, *codeAfter, *description;
  } cases[] = {
      {"", "660", "Process Plant North", 1, "", "660", "PROCESS PLANT"},
      {"", "0660 ", "PROCESS PLANT", 1, "", "0660 ", "PROCESS PLANT"},      // one leading zero, trailing blank
      {"", "660", "CONVEYOR", -2, "", "660", "PROCESS PLANT"},              // the split retry fails too
      {"", "660", "sixty area", 1, "6", "60", "PROCESS PLANT"},             // split: "6" + "60"
      {"6", "60", "PROCESS PLANT", 1, "", "660", "SIXTY AREA"},             // glued: "660"
      {"", "77", "ANY", -1, "", "77", "OLD AREA DO NOT USE"},
      {"", "660", "PUMPS CANCELLED", 2, "", "660", "PROCESS PLANT"},
      {"", "99", "ANY", 0, "", "99", ""},
      {"", "", "ANY", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    std::string prefix = c.prefix, code = c.code, description = "stale", title = c.title;
    EXPECT_EQ(CheckPlantArea(prefix, code, description, title), c.result) << c.code << " " << c.title;
    EXPECT_EQ(prefix, c.prefixAfter) << c.code << " " << c.title;
    EXPECT_EQ(code, c.codeAfter) << c.code << " " << c.title;
    EXPECT_EQ(description, c.description) << c.code << " " << c.title;
  }
}

TEST_F(Checks, Title1FixesKeepTheirOrderKindAndPrefix) {
  Touch("drive_c/Corvane/sys/Title1_Fixes.txt",
        "; comment\r\ntypo | | A PLANT | A PLNT | A PLAN\r\nbroken row without bars\n"
        "title|121|STACKER RECLAIMER|STACKER\n| | no kind | x\ntypo | | | no replacement\n");
  std::vector<Title1Fix> rows;
  ASSERT_EQ(LoadTitle1Fixes(win::MapPath("C:\\Corvane\\sys\\Title1_Fixes.txt"), rows), 3);
  EXPECT_TRUE(rows[0].typo);
  EXPECT_EQ(rows[0].spellings, (std::vector<std::string>{"A PLNT", "A PLAN"}));
  EXPECT_FALSE(rows[1].typo);
  EXPECT_EQ(rows[1].namePrefix, "121");
  EXPECT_EQ(rows[1].replacement, "STACKER RECLAIMER");
  EXPECT_EQ(rows[2].replacement, "no kind");
  EXPECT_EQ(LoadTitle1Fixes(win::MapPath("C:\\Corvane\\sys\\missing.txt"), rows), 0);
}

TEST_F(Checks, ConfirmationListsAtMost39Names) {
  std::vector<std::string> names;
  for (int i = 1; i <= 41; ++i) names.push_back("D" + std::to_string(i));
  const std::string text = CheckAttsConfirmText(names);
  EXPECT_NE(text.find("\nD39\n..and more\n\nTOTAL 41 Documents\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("D40"), std::string::npos);
}

// Every pair rewrites the work folder's pair report through a path mapped once a run; whatever
// happens to the file or its folder between two pairs, the second pair's report ends up where a
// fresh look-up of the path puts it, and a read-only file is left alone.
TEST_F(Checks, PairReportFollowsItsFileChangedBetweenPairs) {
  namespace fs = std::filesystem;
  const struct {
    const char* change;
    const char* reportAt;   // where the report is looked for afterwards
    bool written;
  } cases[] = {
      {"removed", "drive_c/Temp/checkatts/docreport.txt", true},
      {"replaced by a longer file", "drive_c/Temp/checkatts/docreport.txt", true},
      {"folder renamed in upper case", "drive_c/Temp/CHECKATTS/docreport.txt", true},
      {"made read-only", "drive_c/Temp/checkatts/docreport.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    fs::remove_all(root + "/drive_c/Temp");
    Touch("drive_c/Temp/checkatts/.keep");
    TempDir = "C:\\Temp\\checkatts\\";
    DocReportPath = TempDir + "docreport.txt";
    const std::string file = root + "/drive_c/Temp/checkatts/docreport.txt";
    ReportFilesScope reports;
    CheckDocPair(1, 1, 0, 0);   // no published twin: a one-line report
    const std::string pair = Read("drive_c/Temp/checkatts/docreport.txt");
    ASSERT_NE(pair.find("CORRESPONDING PUBLISHED DOCUMENT NOT FOUND"), std::string::npos) << pair;
    const std::string change = c.change;
    if (change == "removed") fs::remove(file);
    if (change == "replaced by a longer file") {
      Touch("drive_c/Temp/checkatts/other.txt", std::string(300, 'o'));
      fs::rename(root + "/drive_c/Temp/checkatts/other.txt", file);
    }
    if (change == "folder renamed in upper case")
      fs::rename(root + "/drive_c/Temp/checkatts", root + "/drive_c/Temp/CHECKATTS");
    if (change == "made read-only") {
      Touch("drive_c/Temp/checkatts/docreport.txt", "kept");
      fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    CheckDocPair(1, 1, 0, 0);
    EXPECT_EQ(Read(c.reportAt), c.written ? pair : "kept");
    if (change == "folder renamed in upper case") {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

}  // namespace
}  // namespace attchecks
