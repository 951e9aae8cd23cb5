// "Upload File(s)" under a fault sweep: the client's 1st, 2nd, ... write call of a run fails (or the
// process is killed just before it). Whatever the step, the datasource stays sound, nothing is left
// checked out once the next run has started, and each record's document is either absent or whole
// (its file, description and attributes as the record gives them). A partly made document would not
// be completed by the next run: its check pass refuses the whole choice once one name exists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <map>
#include <set>

#include "common/fault_sweep.h"
#include "common/host_run.h"

namespace {

namespace fs = std::filesystem;

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

struct Upload {
  const char* record;    // the record file under C:\Up
  const char* document;  // the document it makes in Projects\Vault
  const char* fields;    // the record's fields besides its file name
  std::map<std::string, std::string> atts;  // the attributes the document gets
};

const Upload kUploads[] = {
    {"r1.xml", "ONE", "\t<DocumentName>ONE</DocumentName>\n\t<Description>First</Description>\n\t<TITLE1>T ONE</TITLE1>\n",
     {{"TITLE1", "T ONE"}}},
    {"r2.xml", "two.dgn", "\t<TITLE1>T TWO</TITLE1>\n\t<TITLE2>SECOND</TITLE2>\n", {{"TITLE1", "T TWO"}, {"TITLE2", "SECOND"}}},
    {"r3.xml", "three.dgn", "\t<TITLE1>T THREE</TITLE1>\n", {{"TITLE1", "T THREE"}}},
};

class UploadSweep : public corvane_test::HostRunTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "projZpUploadFile\n");
    setenv("USERNAME", "tester", 1);
    unsetenv("VELMORA_TABULON_DATA");
    SeedText("user | designer | Demo designer\n"
             "application | 1 | MicroStation\n"
             "environment | 1 | Drawings | 1 | dms_drawings\n"
             "columns | Drawings | text | TITLE1, TITLE2\n"
             "folder | Projects | env=Drawings\n"
             "folder | Projects\\Vault\n");
    for (const char* file : {"one.dgn", "two.dgn", "three.dgn"}) WriteText(C(std::string("Up/") + file), file);
    const char* files[] = {"one.dgn", "two.dgn", "three.dgn"};
    for (int i = 0; i < 3; ++i)
      WriteText(C(std::string("Up/") + kUploads[i].record),
                "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<Filename>" + std::string(files[i]) + "</Filename>\n" +
                    kUploads[i].fields + "</dmsDocRecord>\n");
  }
  void Run(const std::string& env) {
    // Boxes after a fault take their default answer, as a user pressing Enter would.
    std::string script = "file | title=Upload - Select Files";
    for (const Upload& u : kUploads) script += std::string(" | path=C:\\Up\\") + u.record;
    RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'", script + " | press=OK\ndefaults\n", "", env);
  }
  std::set<std::string> Documents() { return HostRunTest::Documents("Projects\\Vault"); }
  std::string Show(const std::string& doc) { return HostRunTest::Show("Projects\\Vault\\" + doc); }

  // Each made document holds every attribute its record gives; ONE its description too.
  void ExpectEachAbsentOrWhole() {
    const std::set<std::string> made = Documents();
    for (const Upload& u : kUploads) {
      if (!made.count(u.document)) continue;
      const std::string shown = Show(u.document);
      auto atts = corvane_test::ShownAttributes(shown);
      for (const auto& [name, value] : u.atts) EXPECT_EQ(atts[name], value) << u.document << "\n" << shown << output;
      if (std::string(u.document) == "ONE") {
        EXPECT_NE(shown.find("description:  First"), std::string::npos) << shown;
      }
    }
    EXPECT_LE(made.size(), std::size(kUploads));
  }
};

// A failed call takes the run's half-made document back at once; a killed run's is deleted by the
// next run (the run journal), so after it each document is absent or whole; integrity and
// check-outs hold at every step.
TEST_P(UploadSweep, EachDocumentIsAbsentOrWholeAfterAFaultAtAnyStep) {
  const fs::path db = fs::path(root) / "ds" / "datasource.db";
  const fs::path start = fs::path(root) / "ds.start";
  fs::copy(fs::path(root) / "ds", start, fs::copy_options::recursive);
  const int faulted = corvane_test::FaultSweep(
      GetParam(), fs::path(root) / "fault.note", 60,
      [&](const std::string& env) {
        fs::remove_all(fs::path(root) / "ds");   // each run starts from the empty folder
        fs::copy(start, fs::path(root) / "ds", fs::copy_options::recursive);
        Run(env);
      },
      [&](int) {
        EXPECT_EQ(corvane_test::IntegrityCheck(db), "ok");
        if (GetParam() == corvane_test::Fault::Fail) {
          EXPECT_EQ(corvane_test::CheckedOutDocuments(db), "");
          ExpectEachAbsentOrWhole();   // a failure takes its half-made document back at once
        }
        // The next run takes back what a killed run left checked out or half made; with a whole
        // document already there its check pass refuses the choice, so it makes nothing more.
        Run("");
        EXPECT_EQ(corvane_test::IntegrityCheck(db), "ok");
        EXPECT_EQ(corvane_test::CheckedOutDocuments(db), "") << "after the next run";
        ExpectEachAbsentOrWhole();
      });
  EXPECT_GE(faulted, int(std::size(kUploads))) << "a write call a document at least";
  std::set<std::string> all;
  for (const Upload& u : kUploads) all.insert(u.document);
  EXPECT_EQ(Documents(), all) << output;
  ExpectEachAbsentOrWhole();
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, UploadSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
