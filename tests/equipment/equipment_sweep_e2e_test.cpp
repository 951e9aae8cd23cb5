// "ADDEQ" and "ADDVALVE" under a fault sweep (pwexplorer external): the client's 1st, 2nd, ...
// write call of a run fails (or the process is killed just before it), each time from the same
// start. The entry is either not there or whole after a failed call, or half made by a killed run
// that the next run takes back and makes whole; nothing is left checked out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/fault_sweep.h"
#include "equipment_run.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::Quote;
using corvane_test::WriteText;

const char kPump[] = "Projects\\Equipment\\PU - Pump";
const char kEmbedded[] = "Projects\\Equipment\\PU - Pump\\Embedded";

// The parent of the valves, with its Embedded folder.
const char kParentSeed[] =
    "document | Projects\\Equipment\\PU - Pump | 123-PU0042BA | file=123-PU0042BA.eqn | app=Equipment (Active)\n"
    "attr | TYPE | PU\nattr | TYPE_MOD | B\nattr | SEQID | 0042\nattr | SUFFIX | A\nattr | SITE | 123\n"
    "attr | TAGNO | 123-PU0042BA\nattr | EQUIPNO | PUB0042A\nattr | DESCR | Pump Booster\nattr | TYPE_COMBINED | PUB\n"
    "document | Projects\\Equipment\\PU - Pump\\Embedded | 123-PU0042BA-VM001 | file=123-PU0042BA-VM001.eqn\n";

struct Command {
  const char* label;
  const char* verb;      // the external command
  std::string where;     // its --folder or --docs argument
  std::string script;
  std::string entry;     // the document the run creates
};

class EquipmentSweep : public corvane_test::HostRunTest,
                       public ::testing::WithParamInterface<std::tuple<int, corvane_test::Fault>> {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = InstallEquipmentHome(base);
    SeedFile(std::string(CORVANE_SOURCE_DIR) + "/platform/pwadmin/demo.seed");
    SeedText(kParentSeed, "parent.seed");
  }

  static const Command& Of(int index) {
    static const Command commands[] = {
        {"ADDEQ", "ADDEQ", std::string("--folder ") + Quote(kPump),
         "dialog | title=Equipment Register | Sequence Id Alloc Description=123-042 - Belt | Equipment Suffix=A | "
         "press=OK\n",
         std::string(kPump) + "\\123-PU0042A"},
        {"ADDVALVE", "ADDVALVE", std::string("--docs ") + Quote(std::string(kPump) + "\\123-PU0042BA"),
         "dialog | title=Equipment Register | Sequence No=002 | Duty=Raw Water | press=OK\n",
         std::string(kEmbedded) + "\\123-PU0042BA-VM002"},
    };
    return commands[index];
  }

  void RunOnce(const Command& c, const std::string& env) {
    // After the dialog every box takes its default answer (OK): a faulted run shows boxes the run
    // without a fault does not.
    RunHost(std::string("external ") + c.verb + " " + c.where,
            corvane_test::kMaybeTakeBackBox + c.script + "defaults\n", "", env);
  }

  // The entry as "pwadmin show" prints it, without its ids and times; "missing" when absent.
  std::string Entry(const Command& c) {
    const std::string out = Show(c.entry);
    if (out.find("name:") == std::string::npos) return "missing";
    std::string state = "file/app: ";
    for (const char* key : {"file name:", "application:", "checked out"}) {
      const size_t at = out.find(key);
      if (at != std::string::npos) state += out.substr(at, out.find('\n', at) - at) + "; ";
    }
    for (const auto& [k, v] : corvane_test::ShownAttributes(out))
      if (k != "CREATED") state += k + "=" + v + "; ";   // a time: set when a creation is taken as made
    return state;
  }
};

// What a faulted run leaves:
// - a failed call: the entry missing (the run takes back an entry it could not free or write whole)
//   or whole (a failed named update is made again by name); a creation reported failed that made the
//   entry all the same leaves it as made, named for the user to check (a name proves nothing);
// - a killed run: besides those, for ADDEQ an entry holding only its creation's values, noted by
//   the run as unfinished: the next run deletes it and makes it whole (a valve's creation writes
//   all its values at once, so no such state).
// The sweep checks that the next run leaves it whole and nothing checked out.
TEST_P(EquipmentSweep, TheEntryIsMissingOrWhole) {
  const Command& c = Of(std::get<0>(GetParam()));
  const corvane_test::Fault fault = std::get<1>(GetParam());
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      fault, base / "fault.note", 80,
      {base / "ds", [&](const std::string& env) { RunOnce(c, env); },
       [&] { return corvane_test::DocStates{{c.entry, Entry(c)}}; }});
  EXPECT_GE(seen.faulted, 2) << output;
  if (fault == corvane_test::Fault::Fail) {
    EXPECT_EQ(seen.other, 0) << seen.others;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, EquipmentSweep,
    ::testing::Combine(::testing::Values(0, 1), ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == 0 ? "AddEquipment" : "AddValve") +
             (std::get<1>(info.param) == corvane_test::Fault::Kill ? "Kill" : "Fail");
    });

}  // namespace
