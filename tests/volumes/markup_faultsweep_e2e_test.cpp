// "Upload AsBuilt Redlines" under a fault sweep: the client's 1st, 2nd, ... write call of a run of
// two markups fails (or the process is killed just before it), each run from the same seeded
// datasource. After each faulted run the datasource passes its integrity check, a failed call
// leaves nothing checked out, and the next run frees what a killed run left checked out and
// finishes every markup. Between the two, a markup's documents are absent or whole (file and
// attributes as the finished run makes them), or in a state the next run completes; the sweep
// lists the latter.
#include <iostream>

#include "common/fault_sweep.h"
#include "volumes_fixture.h"

namespace volumes_test {
namespace {

const char* const kDrawings[] = {"660-M-12345", "660-M-12346"};

class MarkupSweep : public VolumesTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    if (IsSkipped()) return;
    std::string second = OldPair();
    for (size_t at; (at = second.find("12345")) != std::string::npos;) second.replace(at, 5, "12346");
    Seed(OldPair() + second);
    for (const char* d : kDrawings) MakePdf(C(std::string("Markups/") + d + "_AR_3.pdf"), std::string("AS BUILT ") + d);
  }
  // One run on the first drawing's old native; every box after the dialog takes its default answer.
  void RunOnce(const std::string& env) {
    std::string pick = "file | title=CORVANE Load Asbuilt Redline Markups";
    for (const char* d : kDrawings) pick += std::string(" | path=C:\\Markups\\") + d + "_AR_3.pdf";
    RunHost("run 'Upload AsBuilt Redlines' " + OnDocs({std::string(kNativeFolder) + "\\660-M-12345/2"}),
            std::string(corvane_test::kMaybeTakeBackBox) + "dialog | title~PopFromEDF | press=Select Published Files\n" +
                pick + " | press=OK\n" +
                "dialog | title~PopFromEDF | Rev Date=01/12/2011 | Returned Transmittal No=T-7 | press=Upload\n"
                "defaults\n",
            Designer(), env);
  }
  // Each markup document and old revision: absent, or its file, state, holder and the attributes
  // the upload sets.
  corvane_test::DocStates States() {
    corvane_test::DocStates states;
    DsReader ds(base / "ds");
    for (const char* folder : {kNativeFolder, kPublishedFolder})
      for (const char* d : kDrawings)
        for (const std::string& name : {std::string(d) + "_AR/3", std::string(d) + "/2"}) {
          const Doc doc = ds.Get(folder, name);
          std::string s = "absent";
          if (doc.id) {
            s = doc.fileName + " | " + doc.state + " | held by '" + doc.holder + "' | " +
                std::to_string(doc.content.size()) + " bytes";
            for (const char* att : {"DRAWING_NO", "DOCUMENT_NATURE", "REVISION_STATUS", "ENTERPRISE_STATUS", "TITLE1",
                                    "TITLE4"})
              s += std::string(" | ") + att + "=" + (doc.atts.count(att) ? doc.atts.at(att) : "");
          }
          states[std::string(folder) + "\\" + name] = s;
        }
    return states;
  }
};

// The native markup is made as a copy of the old native (state "1.Create", the old file) before its
// file, attributes and state are set; a failed write call after that takes the markup's new
// documents back, and a killed run leaves them to the next run, which deletes them first: no later
// run finds a half-made markup by name and passes it over.
TEST_P(MarkupSweep, EveryMarkupIsAbsentOrWholeAndTheNextRunCompletes) {
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      GetParam(), base / "fault.note", 80,
      {base / "ds", [&](const std::string& env) { RunOnce(env); }, [&] { return States(); }});
  EXPECT_GE(seen.faulted, 4) << "a write call a document at least";
  // A document in neither state (e.g. a markup made but its file not yet in) passes only if the next
  // run completes it; the helper checks that. The count and list show what the faults left.
  std::cout << "faulted runs " << seen.faulted << "; documents left as before " << seen.before << ", finished "
            << seen.finished << ", other " << seen.other << "\n" << seen.others;
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, MarkupSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
}  // namespace volumes_test
