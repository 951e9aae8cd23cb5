// "Bulk Attribute Update" under a fault sweep: the client's 1st, 2nd, ... write call of a run fails
// (or the process is killed just before it). Whatever the step, the datasource stays sound, nothing
// is left checked out and each document holds either all its old values or all the new ones; the
// run after the last faulted one completes and writes every document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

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

// The sweep itself, over a stand-in command that makes `calls` write calls: with any stride it
// finds the exact number of calls, faults every call when the stride is 1, and ends on the run that
// completes, also when the last call lies just under the limit.
TEST(FaultSweepSteps, StrideFindsTheLastCallAndEndsOnTheCompletedRun) {
  const std::filesystem::path note = std::filesystem::temp_directory_path() /
                                     ("corvane_sweep_note." + std::to_string(getpid()));
  struct Case {
    const char* stride;
    int calls, maxCalls;
  };
  for (const Case& c : {Case{"1", 7, 60}, Case{"4", 7, 60}, Case{"4", 8, 60}, Case{"4", 9, 60}, Case{"3", 1, 60},
                        Case{"4", 0, 60}, Case{"4", 58, 60}, Case{"4", 59, 60}}) {
    SCOPED_TRACE(std::string("stride ") + c.stride + ", " + std::to_string(c.calls) + " calls");
    setenv("CORVANE_SWEEP_STRIDE", c.stride, 1);
    std::vector<int> checked;
    int lastFault = -1;   // the fault of the last run, 0 when it completed
    const int found = corvane_test::FaultSweep(
        corvane_test::Fault::Fail, note, c.maxCalls,
        [&](const std::string& env) {
          const int at = std::atoi(env.substr(env.find("fail:") + 5).c_str());
          lastFault = at <= c.calls ? at : 0;
          if (lastFault) corvane_test::WriteText(note, "fault " + std::to_string(at));
        },
        [&](int call) { checked.push_back(call); });
    EXPECT_EQ(found, c.calls);
    EXPECT_EQ(lastFault, 0) << "the sweep ended on a faulted run";
    if (std::string(c.stride) == "1") {
      EXPECT_EQ(checked.size(), size_t(c.calls));
    }
    if (c.calls > 0) {
      EXPECT_EQ(checked.front(), 1);
      EXPECT_EQ(*std::max_element(checked.begin(), checked.end()), c.calls);
    }
  }
  unsetenv("CORVANE_SWEEP_STRIDE");
  std::filesystem::remove(note);
}
