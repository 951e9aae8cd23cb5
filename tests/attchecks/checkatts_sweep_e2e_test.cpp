// "Check attributes" with its corrections under a fault sweep: the client's 1st, 2nd, ... write
// call of a run fails (or the process is killed just before it), each time from the same start.
// A faulted run leaves every document as before or corrected: a document's corrections that
// belong together (the location prefix with the plant area) are written in one call, and each
// other correction stands alone; the next run makes the rest.
#include <gtest/gtest.h>

#include "common/fault_sweep.h"
#include "e2e_fixture.h"

namespace attchecks {
namespace {

const char kNative[] = "Projects\\Plant\\Drawings";
const char kPublished[] = "Published\\Projects\\Plant\\Drawings";

Atts Drawing(const std::string& name, const char* nature, const Atts& changes) {
  const std::string seq = name.substr(name.find('-', name.find('-') + 1) + 1, 5);
  Atts atts = {{"DOCUMENT_NATURE", nature}, {"DRAWING_NO", name},       {"TITLE1", "PROCESS PLANT PUMPS"},
               {"TITLE2", "GENERAL"},       {"PLANT_AREA_CODE", "660"}, {"SEQNO", seq},
               {"DISCIPLINE_CODE", "M"},    {"DISCIPLINE", "MECHANICAL"}, {"REVISION_NO", name.substr(name.find('/') + 1)},
               {"REVISION_STATUS", "APPROVED"}};
  for (const auto& [k, v] : changes) {
    if (v.empty()) atts.erase(k);
    else atts[k] = v;
  }
  return atts;
}

// One pair per kind of correction: a title typo; the location prefix and plant area; the
// discipline; the revision status of a drawing still in its first state (native and published).
const struct {
  const char* name;
  Atts native;
  const char* state;
} kPairs[] = {
    {"660-M-10001/B", {{"TITLE1", "PROCES PLANT"}}, "2.Distribute"},
    {"660-M-10004/B", {{"LOCATION_PREFIX", "X"}, {"PLANT_AREA_CODE", "66"}}, "2.Distribute"},
    {"660-PF-10006/B", {{"DISCIPLINE_CODE", "PF"}, {"DISCIPLINE", "PROCESS"}}, "2.Distribute"},
    {"660-M-10012/B", {{"REVISION_STATUS", ""}}, "1.Create"},
};

class CheckAttsSweep : public E2eTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    WriteText(home / "sys" / "plantareas.txt", "660 PROCESS PLANT\n");
    WriteText(home / "sys" / "Required_Atts.txt", "TITLE2\n");
    WriteText(home / "sys" / "Title1_Fixes.txt", "typo | | PROCESS PLANT | PROCES PLANT\n");
    std::filesystem::create_directories(C("Reports"));
    std::string seed = "folder | " + std::string(kNative) + "\nfolder | " + kPublished + "\n";
    for (const auto& p : kPairs) {
      seed += SeedDoc(kNative, p.name, Drawing(p.name, "Native", p.native), p.state);
      seed += SeedDoc(kPublished, p.name, Drawing(p.name, "Published", {{"REVISION_STATUS", ""}}), p.state);
    }
    Seed(seed);
  }

  void RunOnce(const std::string& env) {
    std::vector<std::string> docs;
    for (const auto& p : kPairs) docs.push_back(std::string(kNative) + "\\" + p.name);
    RunHost("run 'Check attributes' " + OnDocs(docs),
            "box | caption=Corvane Check Attributes | press=OK\n"
            "file | title=Select Report File | path=C:\\Reports\\atts.txt\n"
            "box | caption=Corvane | text=Report complete. Open in notepad? | press=No\n",
            "", env);
  }

  corvane_test::DocStates States() {
    corvane_test::DocStates states;
    for (const auto& p : kPairs)
      for (const char* folder : {kNative, kPublished}) {
        const std::string doc = std::string(folder) + "\\" + p.name;
        std::string text;
        for (const auto& [k, v] : Attributes(doc)) text += k + "=" + v + "; ";
        states[doc] = text;
      }
    return states;
  }
};

TEST_P(CheckAttsSweep, EachDocumentIsAsBeforeOrCorrected) {
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      GetParam(), base / "fault.note", 40,
      {base / "ds", [&](const std::string& env) { RunOnce(env); }, [&] { return States(); }});
  EXPECT_GE(seen.faulted, 4) << "one write a correction at least";
  EXPECT_EQ(seen.other, 0) << seen.others;
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, CheckAttsSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
}  // namespace attchecks
