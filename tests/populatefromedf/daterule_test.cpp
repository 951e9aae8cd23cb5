// The drawing-date rule around the century leap year: 29 February 2000 exists (a year divisible
// by 400 is a leap year although it is divisible by 100), in every spelling the rule accepts.
#include <gtest/gtest.h>

#include <string>

#include "../shell/shell_fixture.h"
#include "attributes/edfreaders.h"

namespace {

using DateRuleTest = ShellTest;

TEST_F(DateRuleTest, TheTwentyNinthOfFebruary2000IsADate) {
  const struct {
    const char* in;
    int result;
    const char* out;
  } cases[] = {
      {"29/02/2000", 1, "2000-02-29"}, {"29.02.2000", 1, "2000-02-29"}, {"29/02/00", 1, "2000-02-29"},
      {"29.2.00", 1, "2000-02-29"},    {"30/02/2000", 0, "30/02/2000"}, {"29/02/2001", 0, "29/02/2001"},
      {"29/02/1996", 1, "1996-02-29"}, {"29/02/97", 0, "29/02/97"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(NormaliseEdfDate(text), c.result) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

}  // namespace
