// The rules of the attribute checks: the plant-area test with its single retry, the TITLE1
// corrections file, the confirmation list and the pair report file; and, over a datasource, the
// document code's zero-prefix reversal.
#include <gtest/gtest.h>

#include <filesystem>

#include "attributes/checkatts.h"
#include "common/temp_prefix.h"
#include "data/attbyname.h"
#include "data/lookup.h"
#include "pwclient/datasource.h"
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
    pwc::CloseDatasource();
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

// The zero-prefix reversal of a "~" revision pads only a two-character plant area code whose
// LOCATION_PREFIX is "0"; every other document keeps both values as they are.
TEST_F(Checks, ZeroPrefixReversalPadsOnlyATwoCharacterCode) {
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
  struct Case {
    const char* name;
    const char* code;
    const char* prefix;
    bool reversed;             // result 2, the code padded with a zero
    const char* prefixAfter;   // LOCATION_PREFIX afterwards
  } cases[] = {
      {"60-M-10001/~", "60", "0", true, ""},
      {"F60-M-10002/~", "60", "0", true, "F"},
      {"6-M-10003/~", "6", "0", false, "0"},       // one character: kept as it is
      {"6-M-10004/~", "6", "", false, ""},
      {"660-M-10005/~", "660", "0", false, "0"},   // three characters
      {"60-M-10006/B", "60", "0", false, "0"},     // no "~" in the revision
      {"60-M-10007/~", "60", "X", false, "X"},
  };
  std::string seed =
      "environment | 1 | Drawings | 1 | dms_drawings\n"
      "columns | Drawings | text | PLANT_AREA_CODE, LOCATION_PREFIX, SEQNO, DISCIPLINE_CODE, REVISION_NO, DRAWING_NO\n"
      "folder | D | env=Drawings\n";
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    seed += std::string("document | D | ") + c.name + " | file=d" + std::to_string(k) + ".dgn\nattr | PLANT_AREA_CODE | " + c.code +
            "\n" +
            (*c.prefix ? std::string("attr | LOCATION_PREFIX | ") + c.prefix + "\n" : "") + "attr | SEQNO | 1\nattr | DISCIPLINE_CODE | M\n"
            "attr | REVISION_NO | x\nattr | DRAWING_NO | " + c.name + "\n";
  }
  ASSERT_TRUE(pwc::ApplySeed(seed, root + "/seed", &error)) << error;
  const int32_t folder = FindProjectByPath("D");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t document = 0;
    ASSERT_TRUE(Finddocname(c.name, folder, nullptr, nullptr, document));
    const int32_t record = GetAttRecordId(folder, document);
    const int result = CheckDocCode(folder, document, record, c.name);
    EXPECT_EQ(result == 2, c.reversed) << result;
    std::string code, prefix;
    GetDocAtt(folder, document, record, "PLANT_AREA_CODE", code);
    GetDocAtt(folder, document, record, "LOCATION_PREFIX", prefix);
    EXPECT_EQ(code, c.reversed ? std::string("0") + c.code : c.code);
    EXPECT_EQ(prefix, c.prefixAfter);
  }
}

}  // namespace
}  // namespace attchecks
