// "Populate EDF" under a fault sweep: the client's 1st, 2nd, ... write call of a run fails (or the
// process is killed just before it), each time from the same start. Each drawing's stored file is
// either the one before or the filled one, never a part of either; a failed call leaves nothing
// checked out, a killed run's check-outs are freed by the next run, which fills every drawing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>

#include "common/fault_sweep.h"
#include "populate_edf_drawings.h"
#include "populate_edf_run.h"

namespace populateedf {
namespace {

namespace fs = std::filesystem;

const char kSeedHead[] =
    "user | designer | Demo designer\napplication | 1 | MicroStation\nenvironment | 1 | Drawings | 1 | dms_drawings\n"
    "columns | Drawings | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, SCALE, REVISION_STATUS\n"
    "columns | Drawings | text | DISCIPLINE_CODE, PLANT_AREA_CODE, SEQNO, REVISION_NO, LOCATION, SUBLOCATION\n"
    "attrdef | Drawings | TITLE1 | label=Title 1\n"
    "folder | Projects | env=Drawings\nfolder | Projects\\Plant\n";

const char* const kSeqs[] = {"12345", "12346"};

class PopulateEdfSweep : public PopulateEdfHostTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  PopulateEdfSweep() : PopulateEdfHostTest("docKRLFieldFill projKRLFieldFill\n") {}
  void SetUp() override {
    PopulateEdfHostTest::SetUp();
    std::string seed = kSeedHead;
    for (const char* seq : kSeqs) {
      const std::string name = std::string("660-M-") + seq + "/B";
      WriteText(root + "/seed/" + seq + ".src", BuildTitleDrawing(OldDrawing()));
      seed += "document | Projects\\Plant | " + name + " | file=660-M-" + seq + "_B.dgn | app=MicroStation | source=" +
              seq + ".src\n";
      for (const auto& [k, v] : std::map<std::string, std::string>{
               {"DRAWING_NO", name}, {"PLANT_AREA_CODE", "660"}, {"TITLE1", std::string("PUMP HOUSE ") + seq},
               {"TITLE2", "GENERAL"}, {"DISCIPLINE_CODE", "M"}, {"SCALE", "1:50"}, {"SEQNO", seq}, {"REVISION_NO", "B"}})
        seed += "attr | " + k + " | " + v + "\n";
    }
    SeedText(seed);
  }

  void RunOnce(const std::string& env) {
    std::vector<std::string> docs;
    for (const char* seq : kSeqs) docs.push_back(std::string("Projects\\Plant\\660-M-") + seq + "/B");
    RunHost("run 'Populate EDF' " + OnDocs(docs),
            std::string(corvane_test::kMaybeTakeBackBox) +
                "box | caption~Corvane Populate EDF version | text~TOTAL 2 DGNS | press=OK\n",
            "", env);
  }

  // Each drawing's stored file (a digest of its bytes) and attributes.
  corvane_test::DocStates States() {
    corvane_test::DocStates states;
    for (const char* seq : kSeqs) {
      const std::string doc = std::string("Projects\\Plant\\660-M-") + seq + "/B";
      const std::string shown = Show(doc);
      std::string state = "file missing";
      const size_t at = shown.find("document:");
      if (at != std::string::npos) {
        const std::string stored = root + "/ds/storage/" + std::to_string(std::atoi(shown.c_str() + at + 9));
        if (fs::exists(stored)) state = "file " + std::to_string(std::hash<std::string>()(ReadText(stored)));
      }
      for (const auto& [k, v] : corvane_test::ShownAttributes(shown)) state += "; " + k + "=" + v;
      states[doc] = state;
    }
    return states;
  }
};

// A faulted run leaves each drawing as before (its check-out failed, or the run ended before its
// check-in) or filled (checked in); the design program works on the checked-out copies, so nothing
// is stored until a check-in. A killed run's check-outs stay until the next run frees them.
TEST_P(PopulateEdfSweep, EachDrawingIsAsBeforeOrFilled) {
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      GetParam(), root + "/fault.note", 40,
      {root + "/ds", [&](const std::string& env) { RunOnce(env); }, [&] { return States(); }});
  EXPECT_GE(seen.faulted, 4) << "a check-out and a check-in a drawing at least\n" << output;
  EXPECT_EQ(seen.other, 0) << seen.others;
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, PopulateEdfSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
}  // namespace populateedf
