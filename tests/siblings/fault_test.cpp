// The one parser of CORVANE_FAULT every stand-in reads its test faults with.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "siblings/common/fault.h"

namespace {

using Faults = std::map<std::string, std::string>;

TEST(FaultList, EachProgramGetsOnlyItsOwnFaults) {
  struct Case {
    const char* list;
    const char* program;
    Faults faults;
  } cases[] = {
      {"", "ustation", {}},
      {"ustation:nooutput", "ustation", {{"nooutput", ""}}},
      {"ustation:nooutput", "stampfind", {}},
      {"ustation:keepsentinel,ustation:hang", "ustation", {{"keepsentinel", ""}, {"hang", ""}}},
      {"USTATION:NoOutput,stampfind:stall=30", "ustation", {{"nooutput", ""}}},
      {"ustation:hang,stampfind:stall=30", "stampfind", {{"stall", "30"}}},
      {"Tabulon:exit=-3", "tabulon", {{"exit", "-3"}}},
      {"velmoraunzip:hang", "VelmoraUnZip", {{"hang", ""}}},
      {",,ustation:hang,", "ustation", {{"hang", ""}}},
      // Not of the form: ignored, the good items still count.
      {"hang,:hang,ustation:,ustation:diewriting", "ustation", {{"diewriting", ""}}},
      // A value keeps its case and anything after the first '='.
      {"stampfind:stall=a=B", "stampfind", {{"stall", "a=B"}}},
      // A name that merely starts like the program is another program.
      {"ustation2:hang,ustatio:hang", "ustation", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " for " + c.program);
    EXPECT_EQ(sibling::ParseFaults(c.list, c.program), c.faults);
  }
}

TEST(FaultList, ReadsTheEnvironment) {
  setenv("CORVANE_FAULT", "stampfind:stall=5,ustation:hang", 1);
  EXPECT_EQ(sibling::Faults("ustation"), (Faults{{"hang", ""}}));
  unsetenv("CORVANE_FAULT");
  EXPECT_TRUE(sibling::Faults("ustation").empty());
}

}  // namespace
