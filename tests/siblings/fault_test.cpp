// The one parser of CORVANE_FAULT every stand-in reads its test faults with.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "siblings/common/fault.h"

namespace {

using Faults = std::map<std::string, std::string>;

// Checks how a fault list such as "ustation:hang;stampfind:stall=30" becomes the map of faults for
// one program. Two tables call ParseFaults directly, one with accepted lists and one with refused
// lists and their exact reasons. The last two tests go through sibling::Faults, which reads
// CORVANE_FAULT and ends the process on a bad list; they unset the variable afterwards because the
// whole test process shares it.
TEST(FaultList, EachProgramGetsOnlyItsOwnFaults) {
  struct Case {
    const char* list;
    const char* program;
    // Fault names are expected in lower case however the list spells them, and program names match
    // in any case. Values stay text, empty for a fault without one.
    Faults faults;
  } cases[] = {
      {"", "ustation", {}},
      {"ustation:nooutput", "ustation", {{"nooutput", ""}}},
      {"ustation:nooutput", "stampfind", {}},
      {"ustation:keepsentinel;ustation:hang", "ustation", {{"keepsentinel", ""}, {"hang", ""}}},
      {"USTATION:NoOutput;stampfind:stall=30", "ustation", {{"nooutput", ""}}},
      {"ustation:hang;stampfind:stall=30", "stampfind", {{"stall", "30"}}},
      {"Tabulon:exit=-3", "tabulon", {{"exit", "-3"}}},
      {"Tabulon:exit=0", "Tabulon", {{"exit", "0"}}},
      {"velmoraunzip:hang", "VelmoraUnZip", {{"hang", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " for " + c.program);
    Faults faults;
    std::string why;
    EXPECT_TRUE(sibling::ParseFaults(c.list, c.program, faults, why)) << why;
    EXPECT_EQ(faults, c.faults);
  }
}

// A list with any item not of the syntax, or naming no known fault, is refused whole, whichever
// program the item names: a typo would otherwise run as a run without its fault.
TEST(FaultList, AnItemNotOfTheSyntaxOrNamingNoFaultRefusesTheList) {
  // An empty list is accepted, but an empty item beside a semicolon is not, so a trailing
  // separator refuses the list. Limits are inclusive: exit=256 fails against -255 to 255.
  struct Case {
    const char* list;
    const char* why;
  } cases[] = {
      {"hang", "\"hang\" is not <program>:<fault>[=<value>]"},
      {":hang", "\":hang\" is not <program>:<fault>[=<value>]"},
      {"ustation:", "\"ustation:\" is not <program>:<fault>[=<value>]"},
      {"ustation:hang;", "\"\" is not <program>:<fault>[=<value>]"},
      {";ustation:hang", "\"\" is not <program>:<fault>[=<value>]"},
      {"ustation:hang; stampfind:stall=5", "\" stampfind:stall=5\" holds a blank"},
      // The comma of an older list is no separator.
      {"ustation:hang,stampfind:stall=5", "\"ustation:hang,stampfind:stall=5\" names no fault a stand-in knows"},
      {"ustation:hnag", "\"ustation:hnag\" names no fault a stand-in knows"},
      {"ustaton:hang", "\"ustaton:hang\" names no fault a stand-in knows"},
      {"ustation2:hang", "\"ustation2:hang\" names no fault a stand-in knows"},
      {"stampfind:stall", "\"stampfind:stall\" needs a number from 0 to 86400"},
      {"stampfind:stall=+5", "\"stampfind:stall=+5\" needs a number from 0 to 86400"},
      {"stampfind:stall=5s", "\"stampfind:stall=5s\" needs a number from 0 to 86400"},
      {"stampfind:stall=-1", "\"stampfind:stall=-1\" needs a number from 0 to 86400"},
      {"Tabulon:exit=abc", "\"Tabulon:exit=abc\" needs a number from -255 to 255"},
      {"Tabulon:exit=256", "\"Tabulon:exit=256\" needs a number from -255 to 255"},
      {"ustation:hang=1", "\"ustation:hang=1\" takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Faults faults;
    std::string why;
    // The program asked for is ustation in each row, so the stampfind and Tabulon rows prove that
    // a bad item for another program refuses the list too.
    EXPECT_FALSE(sibling::ParseFaults(c.list, "ustation", faults, why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(FaultList, ReadsTheEnvironment) {
  setenv("CORVANE_FAULT", "stampfind:stall=5;ustation:hang", 1);
  EXPECT_EQ(sibling::Faults("ustation"), (Faults{{"hang", ""}}));
  // An unset variable means no faults, not an error.
  unsetenv("CORVANE_FAULT");
  EXPECT_TRUE(sibling::Faults("ustation").empty());
}

TEST(FaultListDeathTest, ARefusedListEndsTheStandInWithItsReason) {
  setenv("CORVANE_FAULT", "ustation:nooutptu", 1);
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test run. The text
  // is a regular expression searched for in the child's stderr.
  EXPECT_EXIT(sibling::Faults("ustation"), ::testing::ExitedWithCode(sibling::kBadFaultList),
              "ustation: bad CORVANE_FAULT \"ustation:nooutptu\": \"ustation:nooutptu\" names no fault a stand-in knows");
  unsetenv("CORVANE_FAULT");
}

}  // namespace
