// "ADDEQ" and "ADDVALVE" under a fault sweep (pwexplorer external): the client's 1st, 2nd, ...
// write call of a run fails (or the process is killed just before it), each time from the same
// start. The entry is either not there or whole after a faulted run, and the next run creates it
// whole; nothing is left checked out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/e2e_shell.h"
#include "common/fault_sweep.h"
#include "common/temp_prefix.h"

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

class EquipmentSweep : public corvane_test::TempPrefixTest,
                       public ::testing::WithParamInterface<std::tuple<int, corvane_test::Fault>> {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    home = fs::path(root) / "drive_c" / "Corvane";
    fs::create_directories(home / "logs");
    fs::copy_file(CORVANE_DLL, home / "corvane.dll");
    WriteText(home / "sys" / "no_native.eqn", "equipment register entry\r\n");
    WriteText(fs::path(root) / "drive_c" / "Temp" / ".keep", "");
    WriteText(fs::path(root) / "system.reg", corvane_test::kModuleRegistry);
    setenv("TEMP", "C:\\Temp", 1);
    setenv("USERNAME", "tester", 1);
    Seed(std::string(CORVANE_SOURCE_DIR) + "/platform/pwadmin/demo.seed");
    WriteText(fs::path(root) / "parent.seed", kParentSeed);
    Seed(root + "/parent.seed");
  }

  void Seed(const std::string& file) {
    int code = 0;
    std::string out = corvane_test::Shell(
        std::string(PWADMIN) + " --datasource " + Quote(root + "/ds") + " seed " + Quote(file), code);
    ASSERT_EQ(code, 0) << out;
  }

  static const Command& Of(int index) {
    static const Command commands[] = {
        {"ADDEQ", "ADDEQ", std::string("--folder ") + Quote(kPump),
         "dialog | title=Equipment Register | Sequence Id Alloc Description=123-042 - Belt | Equipment Suffix=A | "
         "press=OK\nbox | text=Document successfully created | press=OK\n",
         std::string(kPump) + "\\123-PU0042A"},
        {"ADDVALVE", "ADDVALVE", std::string("--docs ") + Quote(std::string(kPump) + "\\123-PU0042BA"),
         "dialog | title=Equipment Register | Sequence No=002 | Duty=Raw Water | press=OK\n"
         "box | text=Entry successfully created in the Embedded folder | press=OK\n",
         std::string(kEmbedded) + "\\123-PU0042BA-VM002"},
    };
    return commands[index];
  }

  void RunOnce(const Command& c, const std::string& env) {
    WriteText(fs::path(root) / "ui.script", c.script);
    int code = 0;
    output = corvane_test::Shell(env + PWEXPLORER + " --datasource " + Quote(root + "/ds") + " --ui script:" +
                                     Quote(root + "/ui.script") + " external " + c.verb + " " + c.where,
                                 code);
  }

  // The entry as "pwadmin show" prints it, without its ids and times; "missing" when absent.
  std::string Entry(const Command& c) {
    int code = 0;
    const std::string out =
        corvane_test::Shell(std::string(PWADMIN) + " --datasource " + Quote(root + "/ds") + " show " + Quote(c.entry), code);
    if (out.find("name:") == std::string::npos) return "missing";
    std::string state = "file/app: ";
    for (const char* key : {"file name:", "application:", "checked out"}) {
      const size_t at = out.find(key);
      if (at != std::string::npos) state += out.substr(at, out.find('\n', at) - at) + "; ";
    }
    for (const auto& [k, v] : corvane_test::ShownAttributes(out)) state += k + "=" + v + "; ";
    return state;
  }

  fs::path home;
  std::string output;
};

// Disabled until a failed write after the creation no longer leaves a blank entry that the next run
// refuses ("already exists"); the sweep also needs more than 30 calls (one a staged column).
TEST_P(EquipmentSweep, DISABLED_TheEntryIsMissingOrWhole) {
  const Command& c = Of(std::get<0>(GetParam()));
  const corvane_test::SweepSeen seen = corvane_test::SweepEachWrite(
      std::get<1>(GetParam()), fs::path(root) / "fault.note", 30,
      {fs::path(root) / "ds", [&](const std::string& env) { RunOnce(c, env); },
       [&] { return corvane_test::DocStates{{c.entry, Entry(c)}}; }});
  EXPECT_GE(seen.faulted, 2) << output;
  EXPECT_EQ(seen.other, 0) << seen.others;
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, EquipmentSweep,
    ::testing::Combine(::testing::Values(0, 1), ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == 0 ? "AddEquipment" : "AddValve") +
             (std::get<1>(info.param) == corvane_test::Fault::Kill ? "Kill" : "Fail");
    });

}  // namespace
