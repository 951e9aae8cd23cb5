// "Populate from EDF to PW" under a fault sweep: the client's 1st, 2nd, ... write call of a run
// fails (or the process is killed just before it), each time from the same start. Each document's
// attributes are all as before or all as the finished run writes them (one write a document); the
// next run writes every document; nothing is left checked out.
#include <gtest/gtest.h>

#include "common/fault_sweep.h"
#include "populate_run.h"

namespace populatefromedf {
namespace {

const char* const kSeqs[] = {"12345", "12346"};

class PopulateFromEdfSweep : public PopulateFromEdfHostTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    PopulateFromEdfHostTest::SetUp();
    std::string seed;
    for (const char* seq : kSeqs) {
      Drawing d;
      d.seq = seq;
      d.rev = "/B";
      d.title1 = "PUMP HOUSE";
      d.title2 = "GENERAL ARRANGEMENT";
      d.scale = "1:50";
      d.rows = {{"B", "05.06.14", "REVISED LAYOUT", "K. JONES"}};
      d.approvalRevision = "B";
      d.approver = "K. JONES";
      const std::string name = std::string("660-M-") + seq + "/B";
      names.push_back(name);
      seed += SeedDocument(name, AddDrawing(std::string("660-M-") + seq + "_B.dgn", BuildDrawing(d)),
                           {{"DRAWING_NO", name}, {"TITLE2", "OLD TITLE"}, {"LOCATION", "NORTH"}});
    }
    Seed(seed);
  }

  void RunOnce(const std::string& env) {
    Populate(names,
             "dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | Update Rev Comment from drawing=1 | "
             "Update Auth Person from drawing=1 | press=OK\n"
             "dialog | title~Corvane FieldFill | text~Complete | press=OK\n",
             env);
  }

  corvane_test::DocStates States() {
    corvane_test::DocStates states;
    for (const auto& n : names) {
      std::string state;
      for (const auto& [k, v] : HostRunTest::Attributes("Projects\\Plant\\" + n)) state += k + "=" + v + "; ";
      states[n] = state;
    }
    return states;
  }

  std::vector<std::string> names;
};

// A faulted run leaves each document as before or populated, never a part of the values: the
// values of a document are staged column by column (each staging a write call of the client, some
// 25 a document) and written by one update. A copy-out checks nothing out.
TEST_P(PopulateFromEdfSweep, EachDocumentIsAsBeforeOrPopulated) {
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      GetParam(), base / "fault.note", 80,
      {base / "ds", [&](const std::string& env) { RunOnce(env); }, [&] { return States(); }});
  EXPECT_GE(seen.faulted, 2) << output;
  EXPECT_EQ(seen.other, 0) << seen.others;
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, PopulateFromEdfSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
}  // namespace populatefromedf
