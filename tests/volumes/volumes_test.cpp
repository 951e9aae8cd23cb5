// The rules of the volume dialog (name check, TITLE4 suffix, revision dates) and the helpers
// that work on the datasource (state setter, preset writer, the diagnostic scan), in process.
#include <gtest/gtest.h>

#include "common/temp_prefix.h"
#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/lookup.h"
#include "production/revisionpair.h"
#include "production/volumes.h"
#include "production/volumesdialog.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "volumes_fixture.h"

namespace volumes_test {
namespace {

// The index k counts from 0 and the name carries k + 1, so 660-M-12345/2 with k = 1 wants VOL02
// followed by a revision that may come after 2, such as _3. Letter case is ignored. A drawing
// number that already carries its volume, as in 660-M-12345VOL01/C, still gives VOL01 and not a
// second VOL part.
TEST(VolumeRules, PickedNamesMustBeTheNextRevisionsOfTheirVolume) {
  const struct {
    const char* drawingNo;
    int k;
    const char* base;
    bool passes;
  } cases[] = {
      {"660-M-12345/2", 0, "660-M-12345VOL01_3", true},
      {"660-M-12345/2", 1, "660-M-12345VOL02_3", true},
      {"660-M-12345/2", 2, "660-m-12345vol03_3", true},
      {"660-M-12345/2", 1, "660-M-12345VOL03_3", false},
      // Revision 3: five numeric steps and four more (4 to 12).
      {"660-M-12345/3", 0, "660-M-12345VOL01_4", true},
      {"660-M-12345/3", 0, "660-M-12345VOL01_12", true},
      {"660-M-12345/3", 0, "660-M-12345VOL01_13", false},
      {"660-M-12345/3", 0, "660-M-12345VOL01_3", false},
      // Revision C: D to H, then 0 to 3.
      {"660-M-12345VOL01/C", 0, "660-M-12345VOL01_D", true},
      {"660-M-12345VOL01/C", 0, "660-M-12345VOL01_H", true},
      {"660-M-12345VOL01/C", 0, "660-M-12345VOL01_0", true},
      {"660-M-12345VOL01/C", 0, "660-M-12345VOL01_3", true},
      {"660-M-12345VOL01/C", 0, "660-M-12345VOL01_I", false},
      {"660-M-12345VOL01/C", 0, "660-M-12345VOL01_4", false},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The path carries an extension and the base does not; the check takes both, because the
    // extension has a say in which revisions are accepted.
    const std::string path = std::string("C:\\UP_LOAD\\") + c.base + ".PDF";
    EXPECT_EQ(VolumeFileNameMatches(c.drawingNo, c.k, path, c.base, shown), c.passes) << c.drawingNo << " " << c.base;
  }
  std::string shown;
  // On a refusal the last argument receives the pattern that was wanted: volume 02, from k = 1,
  // and not the 03 that was picked.
  EXPECT_FALSE(VolumeFileNameMatches("660-M-12345/2", 1, "C:\\X\\660-M-12345VOL03_3.PDF", "660-M-12345VOL03_3", shown));
  EXPECT_EQ(shown, "660-M-12345VOL02_*1");
  // A name with none of the known extensions counts as numeric.
  EXPECT_TRUE(VolumeFileNameMatches("660-M-12345/2", 0, "C:\\X\\660-M-12345VOL01_3", "660-M-12345VOL01_3", shown));
  // An empty drawing number with an empty name is refused rather than counted as a match.
  EXPECT_FALSE(VolumeFileNameMatches("", 0, "", "", shown));
}

// Text without the placeholder gets the whole suffix, and text that already ends in a count has
// only the number replaced, so OF 2 becomes OF 4. A placeholder in either letter case with no
// count after it leaves the text alone. %VOL% itself stays in the result; ApplyUploadPreset puts
// the volume number in later. Empty text still gets the suffix, with its leading space.
TEST(VolumeRules, Title4SuffixFollowsTheVolumeCount) {
  const struct {
    const char* before;
    int n;
    const char* after;
  } cases[] = {
      {"OLD", 4, "OLD VOL %VOL% OF 4"},
      {"[copy from previous revision] VOL %VOL% OF 2", 4, "[copy from previous revision] VOL %VOL% OF 4"},
      {"SHEET %vol% ONLY", 3, "SHEET %vol% ONLY"},
      {"PART %VOL%", 3, "PART %VOL%"},
      {"", 0, " VOL %VOL% OF 0"},
  };
  for (const auto& c : cases) {
    std::string t = c.before;
    ApplyVolumeSuffix(t, c.n);
    EXPECT_EQ(t, c.after) << c.before;
  }
}

// Input is read as day/month/year and rewritten in place as year-month-day, so 05/11/2009 is 5
// November. The day is checked against its month and leap year: 29/02/2012 passes, 31/04/2010 does
// not.
TEST(VolumeRules, RevisionDatesMustExist) {
  const struct {
    const char* text;
    const char* converted;   // null: refused, the text unchanged
  } cases[] = {
      {"05/11/2009", "2009-11-05"}, {"29/02/2012", "2012-02-29"}, {"31/12/2049", "2049-12-31"}, {"", ""},
      {"5/11/09", nullptr},         {"31/02/2010", nullptr},      {"31/04/2010", nullptr},      {"1/1/1920", nullptr},
      {"05-11-2009", nullptr},      {"05/13/2009", nullptr},      {"/11/2009", nullptr},        {"99999999999/1/2000", nullptr},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    // The empty text has an empty string here and not null, so it expects 1: a blank date is
    // accepted and stays blank.
    EXPECT_EQ(ConvertRevisionDateText(t), c.converted ? 1 : 0) << c.text;
    EXPECT_EQ(t, c.converted ? c.converted : c.text);
  }
}

// A number without a VOL part yields 0, which therefore means no volume. The set name swaps the
// revision after the slash for the new one and adds _DOCSET; with no slash there is nothing to
// swap and the name comes back unchanged.
TEST(VolumeRules, VolumeNumbersAndSetNames) {
  EXPECT_EQ(VolumeNumberOf("660-M-12345VOL02/3"), 2);
  EXPECT_EQ(VolumeNumberOf("660-M-12345VOL12/3"), 12);
  EXPECT_EQ(VolumeNumberOf("660-M-12345/3"), 0);
  EXPECT_EQ(VolumeSetName("660-M-12345/2", "3"), "660-M-12345/3_DOCSET");
  EXPECT_EQ(VolumeSetName("660-M-12345", "3"), "660-M-12345");
}

// A datasource in process: a document in a workflow whose "8.Previous Revision (Published)"
// comes before "8.Previous Revision" (state id 38).
class VolumeHelpers : public corvane_test::TempPrefixTest {
 protected:
  // The order matters: the base class comes first because root is used below, the datasource must
  // be open before it is seeded, and the project can be looked up only once the seed has created
  // its folder.
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    std::filesystem::create_directories(root + "/drive_c/Corvane/logs");
    CreateLogFile("TEST");
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(SeedHead() + OldPair() +
                                   "document | Projects\\Plant\\Native\\Drawings | HELD/1 | holder=other\n"
                                   "document | Projects\\Plant\\Native\\Drawings | MINE/1 | holder=designer\n",
                               root, &error))
        << error;
    // The tests run as designer, which makes MINE/1 the user's own check-out and HELD/1 somebody
    // else's.
    ASSERT_TRUE(pwc::SetCurrentUser("designer", false, &error)) << error;
    project = FindProjectByPath("Projects\\Plant\\Native\\Drawings");
  }
  // The column index outlives a single test, so it is reset here; otherwise the next test would
  // work with columns learned from a datasource that is now closed.
  void TearDown() override {
    pwc::CloseDatasource();
    ResetAttColumnIndexForTest();
    TempPrefixTest::TearDown();
  }
  // The id starts at 0, which callers read as "not found".
  int32_t Doc(const char* name) {
    int32_t id = 0;
    Finddocname(name, project, nullptr, nullptr, id);
    return id;
  }
  std::string State(const char* name) {
    std::string state;
    GetDocStateName(project, Doc(name), state);
    return state;
  }
  int32_t project = 0;
};

TEST_F(VolumeHelpers, StateSetterTakesTheExactNameOfTheDocumentsWorkflow) {
  const int32_t old = Doc("660-M-12345/2");
  ASSERT_NE(old, 0);
  // This name is also part of "8.Previous Revision (Published)", which comes earlier in the
  // workflow. Taking the first state that contains the text would land there, so an exact match
  // has to win.
  EXPECT_EQ(SetWorkflowState(project, old, "8.Previous Revision"), 1);
  EXPECT_EQ(State("660-M-12345/2"), "8.Previous Revision");
  // A part of a name finds the first state containing it.
  EXPECT_EQ(SetWorkflowState(project, old, "Distribute"), 1);
  EXPECT_EQ(State("660-M-12345/2"), "2.Distribute");
  // Neither a name that matches no state nor a document id that does not exist changes anything to
  // report: both give 0.
  EXPECT_EQ(SetWorkflowState(project, old, "9.Archived"), 0);
  EXPECT_EQ(SetWorkflowState(project, 99999, "2.Distribute"), 0);
}

TEST_F(VolumeHelpers, StateSetterFreesOnlyTheUsersOwnCheckOut) {
  // A document held by another user is refused as a whole: the check-out stays and so does the
  // state.
  EXPECT_EQ(SetWorkflowState(project, Doc("HELD/1"), "2.Distribute"), 0);
  EXPECT_FALSE(aaApi_IsDocumentCheckedIn(project, Doc("HELD/1")));
  EXPECT_EQ(State("HELD/1"), "1.Create");
  // The user's own check-out does not block the change; the document ends up checked in and in the
  // new state.
  EXPECT_EQ(SetWorkflowState(project, Doc("MINE/1"), "2.Distribute"), 1);
  EXPECT_TRUE(aaApi_IsDocumentCheckedIn(project, Doc("MINE/1")));
  EXPECT_EQ(State("MINE/1"), "2.Distribute");
}

// The copy marker anywhere in the preset keeps the old value, text before the marker is dropped,
// and text after it is appended. Without the marker the preset replaces the value, except that an
// empty preset keeps it. The placeholder is matched in any letter case and filled with the volume
// number, so "NEW %Vol%" with 5 gives "NEW 5"; volume 0 leaves it standing.
TEST_F(VolumeHelpers, PresetsKeepExtendOrReplaceTheCopiedValue) {
  const int32_t old = Doc("660-M-12345/2");
  const int32_t record = GetAttRecordId(project, old);
  const int32_t table = OpenAttRecordForWrite(project, old, record);
  ASSERT_GT(table, 0);
  const struct {
    const char* preset;
    int volume;
    const char* after;
  } cases[] = {
      {"[copy from previous revision]", 2, "OLD"},
      {"IGNORED [copy from previous revision]", 2, "OLD"},
      {"[copy from previous revision] VOL %VOL% OF 3", 2, "OLD VOL 2 OF 3"},
      {"[copy from previous revision] VOL %VOL% OF 3", 0, "OLD VOL %VOL% OF 3"},
      {"NEW %Vol%", 5, "NEW 5"},
      {"", 1, "OLD"},
  };
  for (const auto& c : cases) {
    // Opened anew for each case, since the previous one flushed its values and then put TITLE4
    // back by another route.
    OpenAttRecordForWrite(project, old, record);
    ASSERT_EQ(ApplyUploadPreset(table, AttColumnIndex.TITLE4, c.preset, c.volume), 1) << c.preset;
    ASSERT_EQ(SetAttColValue(table, AttColumnIndex.TITLE3, "T3"), 1);   // something to write either way
    ASSERT_EQ(FlushAttRecord(table, record), 1) << c.preset;
    std::string value;
    // Read back through the datasource after the flush, so the check covers what was stored and
    // not just what was set on the open record.
    GetDocAtt(project, old, record, "TITLE4", value);
    EXPECT_EQ(value, c.after) << c.preset;
    // Every expected value builds on OLD, so it is restored before the next case.
    SetDocAtt(project, old, record, "TITLE4", "OLD");
  }
}

// The scan must report success and still leave the state at 7.Published; an unknown document id
// gives 0.
TEST_F(VolumeHelpers, DiagnosticScanLeavesTheDocumentAsItWas) {
  EXPECT_EQ(TestDistributeState(project, Doc("660-M-12345/2")), 1);
  EXPECT_EQ(State("660-M-12345/2"), "7.Published");
  EXPECT_EQ(TestDistributeState(project, 99999), 0);
}

}  // namespace
}  // namespace volumes_test
