// "Bulk Attribute Update" under a fault sweep: the client's 1st, 2nd, ... write call of a run fails
// (or the process is killed just before it). Whatever the step, the datasource stays sound, nothing
// is left checked out and each document holds either all its old values or all the new ones; the
// run after the last faulted one completes and writes every document.
#include <gtest/gtest.h>

#include "common/fault_sweep.h"
#include "e2e_fixture.h"

namespace attchecks {
namespace {

const char kFolder[] = "Projects\\Plant\\Drawings";
const char* const kNames[] = {"660-M-30001/A", "660-M-30002/A", "660-M-30003/A"};

class BulkSweep : public E2eTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    WriteText(home / "sys" / "bulk_attributes.txt", "TITLE1\nDESCRIPTION\n");
    std::string seed = "folder | " + std::string(kFolder) + "\n";
    for (const char* name : kNames)
      seed += SeedDoc(kFolder, name, {{"DRAWING_NO", name}, {"TITLE1", "OLD TITLE"}, {"DESCRIPTION", "OLD"}});
    Seed(seed);
  }
  void RunFaulted(const std::string& env) {
    std::vector<std::string> docs;
    for (const char* name : kNames) docs.push_back(std::string(kFolder) + "\\" + name);
    RunHost("run 'Bulk Attribute Update' " + OnDocs(docs),
            "dialog | title=Attributes | Title 1 tick=1 | Title 1=NEW TITLE | Description tick=1 | "
            "Description=NEW | press=OK\n",
            "", env);
  }
};

TEST_P(BulkSweep, EveryDocumentIsWholeAfterAFaultAtAnyStep) {
  const std::filesystem::path db = base / "ds" / "datasource.db";
  const int faulted = corvane_test::FaultSweep(
      GetParam(), base / "fault.note", 60, [&](const std::string& env) { RunFaulted(env); },
      [&](int) {
        EXPECT_EQ(corvane_test::IntegrityCheck(db), "ok");
        EXPECT_EQ(corvane_test::CheckedOutDocuments(db), "");
        for (const char* name : kNames) {
          Atts atts = Attributes(std::string(kFolder) + "\\" + name);
          const bool old = atts["TITLE1"] == "OLD TITLE" && atts["DESCRIPTION"] == "OLD";
          const bool done = atts["TITLE1"] == "NEW TITLE" && atts["DESCRIPTION"] == "NEW";
          EXPECT_TRUE(old || done) << name << ": " << atts["TITLE1"] << " / " << atts["DESCRIPTION"] << "\n" << output;
        }
      });
  EXPECT_GE(faulted, 3) << "one write call a document at least";
  for (const char* name : kNames) {
    Atts atts = Attributes(std::string(kFolder) + "\\" + name);
    EXPECT_EQ(atts["TITLE1"], "NEW TITLE") << name;
    EXPECT_EQ(atts["DESCRIPTION"], "NEW") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, BulkSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
}  // namespace attchecks
