// "Create Volumes" under a fault sweep: the client's 1st, 2nd, ... write call of a two-volume run
// fails (or the process is killed just before it), each run from the same seeded datasource. After
// each faulted run the datasource passes its integrity check, and the next run, the same command
// with the same picks, leaves everything as a clean run leaves it: each volume's native and
// published documents whole (file, attributes, application, description, state), both "_DOCSET"
// sets holding the volumes in their state, no other document, and the old pair retired.
#include <signal.h>

#include <algorithm>
#include <iostream>

#include "common/fault_sweep.h"
#include "volumes_fixture.h"

namespace volumes_test {
namespace {

const char kSet[] = "660-M-12345/3_DOCSET";

std::string VolumeName(int k) { return "660-M-12345VOL0" + std::to_string(k) + "/3"; }

class VolumesSweep : public VolumesTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    VolumesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Seed(OldPair());
    for (int k = 1; k <= 2; ++k) {
      const std::string file = "up_load/660-M-12345VOL0" + std::to_string(k) + "_3.";
      MakePdf(C(file + "pdf"), "VOLUME " + std::to_string(k));
      WriteText(C(file + "doc"), "native volume " + std::to_string(k));
    }
  }
  // One run on the old native picking both volumes' files, the fault's environment in front;
  // pwexplorer's exit code.
  int RunFaulted(const std::string& env) {
    return RunHost("run 'Create Volumes' " + OnDocs({std::string(kNativeFolder) + "\\660-M-12345/2"}), Script(),
                   Designer(), env);
  }
  // Both volumes' files picked; every box after Generate takes its default answer.
  static std::string Script() {
    // The next run after a killed one may first say what the take-back did.
    std::string script = corvane_test::kMaybeTakeBackBox;
    for (const char* side : {"Native", "Published"}) {
      const char* ext = side[0] == 'N' ? "doc" : "pdf";
      script += std::string("dialog | title~Create-Volumes | press=Select ") + side + " Files\nfile | title=CORVANE Volumes";
      for (int k = 1; k <= 2; ++k) script += " | path=C:\\up_load\\660-M-12345VOL0" + std::to_string(k) + "_3." + ext;
      script += " | press=OK\n";
    }
    return script +
           "dialog | title~Create-Volumes | Rev Date=05/11/2009 | Returned Transmittal No=T-100 | press=Generate\n"
           "defaults\n";
  }
  // Every document of the two folders (a volume's: its file, state, holder, application,
  // description, content and whole record), each set's members and state, and the old pair.
  corvane_test::DocStates States() {
    corvane_test::DocStates states;
    DsReader ds(base / "ds");
    for (const char* folder : {kNativeFolder, kPublishedFolder}) {
      std::vector<std::string> all = ds.Names(folder);
      std::sort(all.begin(), all.end());
      std::string names;
      for (const std::string& n : all) names += n + "; ";
      states[std::string(folder) + " holds"] = names;
      const bool native = std::string(folder) == kNativeFolder;
      for (int k = 0; k <= 2; ++k) {
        const std::string name = k ? VolumeName(k) : "660-M-12345/2";
        const Doc doc = ds.Get(folder, name);
        std::string s = "absent";
        if (doc.id) {
          const auto row = ds.Query("SELECT coalesce(description, ''), application_id FROM documents WHERE id = ?1",
                                    {std::to_string(doc.id)});
          s = doc.fileName + " | " + doc.state + " | held by '" + doc.holder + "' | app " + row[0][1] + " | desc '" +
              row[0][0] + "' | " + std::to_string(doc.content.size()) + " bytes";
          if (k && doc.content == ReadText(C("up_load/660-M-12345VOL0" + std::to_string(k) + "_3." +
                                                 (native ? "doc" : "pdf"))))
            s += " (its own file)";
          for (const auto& [att, value] : doc.atts)
            if (att != "A_ATTRNO") s += " | " + att + "=" + value;
        }
        states[std::string(folder) + "\\" + name] = s;
      }
      // Members in name order: a volume that joins on the next run comes after the others.
      std::vector<std::string> members = ds.SetMembers(folder, kSet);
      std::sort(members.begin(), members.end());
      std::string set;
      for (const std::string& m : members) set += m + "; ";
      states[std::string(folder) + " set"] = set + "state " + ds.Get(folder, kSet).state;
    }
    return states;
  }
};

// A volume left half made (copied, its attributes, file, state or set still to come) is finished by
// the next run from where it stands; a set already there is joined; the old revision is retired once
// every volume stands whole.
TEST_P(VolumesSweep, TheNextRunEndsAsACleanRunEnds) {
  const bool kill = GetParam() == corvane_test::Fault::Kill;
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      GetParam(), base / "fault.note", 120,
      {base / "ds",
       [&](const std::string& env) {
         const int code = RunFaulted(env);
         // A killed run ends by the signal at the injected call; any other run ends normally.
         if (kill && !env.empty() && fs::exists(base / "fault.note")) {
           EXPECT_TRUE(code == 128 + SIGKILL || code == -1) << "exit " << code << "\n" << output;
         } else {
           EXPECT_EQ(code, 0) << output;
         }
       },
       [&] { return States(); }});
  EXPECT_GE(seen.faulted, 10) << "a write call a step at least";
  std::cout << "faulted runs " << seen.faulted << "; documents left as before " << seen.before << ", finished "
            << seen.finished << ", other " << seen.other << "\n";
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, VolumesSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
}  // namespace volumes_test
