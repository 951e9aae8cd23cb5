// A failed attribute write in the middle of a run, in process, so that what stays behind in the
// client afterwards can be seen: the third of five drawings lies in a folder whose environment
// lacks a column the command writes.
#include "data/attbyname.h"
#include "attributes/commands.h"
#include "drawings.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "data/lookup.h"
#include "mfc/uidriver.h"
#include "pwclient/datasource.h"

// Runs the command in this process against a seeded datasource, with its dialog and message box
// answered from a script, and checks what a failed attribute write leaves in the records, the
// client and the progress window. The fixture sets the module's folders and opens the datasource;
// the test then seeds five drawings, looks up their ids, sets the script and starts the command.
// The datasource must be open before seeding, and the ids exist only after it.
bool ProgressWindowOpen();   // progress_probe.cpp

namespace populatefromedf {
namespace {

// The command runs in the test's own process, so its module settings, the open datasource and the
// scripted answers are shared state that TearDown has to undo.
class FailedWrite : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    // The paths end in a backslash because the sub-folders are appended directly; HomeDir names
    // the folder that ProbeTest laid out on drive C:.
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    TempDir = HomeDir + "temp\\";
    ModuleVersion = "3.7.5.8";
    CreateLogFile("SETUP");
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource((Root() / "ds").string(), true, &error)) << error;
  }
  void TearDown() override {
    // Closed before the base class takes down the prefix, as the datasource's files lie in it.
    pwc::CloseDatasource();
    unsetenv("CORVANE_UI_SCRIPT");
    mfc::ResetUi();
    ProbeTest::TearDown();
  }
  struct Ref {
    int32_t project = 0, document = 0, record = 0;
  };
  Ref Find(const std::string& folder, const std::string& name) {
    Ref r;
    r.project = FindProjectByPath(folder);
    EXPECT_TRUE(Finddocname(name.c_str(), r.project, nullptr, nullptr, r.document)) << name;
    r.record = GetAttRecordId(r.project, r.document);
    return r;
  }
  std::string Att(const Ref& r, const char* name) {
    std::string v;
    GetDocAtt(r.project, r.document, r.record, name, v);
    return v;
  }
};

// The environment "Small" lacks the two watermark columns, CAD_BUILD_REVISION_NO, CERTIFIED_DATE
// and AUTHORISING_PERSON, so the write to the third drawing fails. The fourth drawing lies in a
// good folder and would succeed, so its old title proves that the run stops instead of skipping
// one. The fifth shares the third's table and serves for the check of pending values.
TEST_F(FailedWrite, StopsWithNothingLeftPendingAndTheProgressWindowClosed) {
  std::string seed = SeedHead() +
                     "environment | 2 | Small | 2 | dms_small\n"
                     "columns | Small | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, SCALE\n"
                     "columns | Small | text | REVISION_STATUS, REVISION_COMMENT, REVISION_DATE, DOCUMENT_TYPE_CODE\n"
                     "columns | Small | text | LOCATION_PREFIX, PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO, SHEET_VOLUME_NO\n"
                     "columns | Small | text | REVISION_NO, DOCUMENT_ID, LOCATION, SUBLOCATION\n"
                     "folder | Small | env=Small | workflow=Drawing Lifecycle\n";
  const struct {
    const char* folder;
    const char* seq;
  } docs[] = {{"Projects\\Plant", "12341"}, {"Projects\\Plant", "12342"}, {"Small", "12343"},
              {"Projects\\Plant", "12344"}, {"Small", "12345"}};
  for (const auto& d : docs) {
    Drawing drawing;
    drawing.seq = d.seq;
    drawing.rev = "/A";
    drawing.title1 = "TITLE " + std::string(d.seq);
    drawing.title2 = "NEW TITLE2";
    drawing.rows = {{"A", "01/02/2012", "FIRST ISSUE", ""}};
    std::string name = "660-M-" + std::string(d.seq) + "/A";
    seed += SeedDocument(name, AddDrawing("660-M-" + std::string(d.seq) + "_A.dgn", BuildDrawing(drawing)),
                         {{"DRAWING_NO", name}, {"TITLE2", "OLD"}}, d.folder);
  }
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed(seed, (Root() / "seed").string(), &error)) << error;
  std::vector<Ref> refs;
  // Parallel arrays: the same index in all three means the same drawing, and the count of 5 passed
  // below must match them.
  std::vector<uint32_t> projects, documents, records;
  for (const auto& d : docs) {
    refs.push_back(Find(d.folder, "660-M-" + std::string(d.seq) + "/A"));
    projects.push_back(uint32_t(refs.back().project));
    documents.push_back(uint32_t(refs.back().document));
    records.push_back(uint32_t(refs.back().record));
  }

  WriteText(Root() / "ui.script",
            "dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | press=OK\n"
            "box | caption=Corvane PopFromEDF | text=cant preset watermark cons - FATAL | press=OK\n");
  setenv("CORVANE_UI_SCRIPT", (Root() / "ui.script").c_str(), 1);
  mfc::ResetUi();
  // The command returns 0 even though it stopped at the failure.
  EXPECT_EQ(PopulateFromEDF(projects.data(), documents.data(), records.data(), 5), 0);

  EXPECT_FALSE(ProgressWindowOpen());
  EXPECT_EQ(Att(refs[0], "TITLE2"), "NEW TITLE2");
  EXPECT_EQ(Att(refs[1], "TITLE2"), "NEW TITLE2");
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(Att(refs[i], "TITLE2"), "OLD") << i;
    // TITLE1 was not seeded, so an empty text means that nothing was written.
    EXPECT_EQ(Att(refs[i], "TITLE1"), "") << i;
  }
  // A later write of another record of that table carries nothing of the failed drawing.
  LONG environment = 0, table = 0, idColumn = 0;
  ASSERT_EQ(aaApi_GetEnvTableInfoByProject(refs[4].project, &environment, &table, &idColumn), 1);
  // Writes whatever the client still holds for this table into the fifth record; values left from
  // the third drawing would show up in the three checks below.
  aaApi_UpdateEnvAttr(table, refs[4].record);
  EXPECT_EQ(Att(refs[4], "TITLE2"), "OLD");
  EXPECT_EQ(Att(refs[4], "TITLE1"), "");
  EXPECT_EQ(Att(refs[4], "DOCUMENT_NO"), "");
}

}  // namespace
}  // namespace populatefromedf
