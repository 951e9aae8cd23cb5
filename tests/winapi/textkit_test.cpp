// The text toolkit: Lower in the Windows code page, Trim, StartsWithNoCase, EndsWithNoCase and
// CsvField.
#include <gtest/gtest.h>

#include "winapi/winapi.h"

namespace {

// Checks the text helpers against exact expected bytes, in tests that share no state. Here 0xC4
// becomes 0xE4 and 0x8A becomes 0x9A, while the multiplication sign 0xD7 has no lower case and
// stays.
TEST(TextKit, LowerUsesTheWindowsCodePage) {
  EXPECT_EQ(win::Lower("\xC4RGER-1.DGN \xD7 \x8A"), "\xE4rger-1.dgn \xD7 \x9A");
  EXPECT_EQ(win::Lower(""), "");
}

// With only a blank given, "\t a \t" stays whole: the outer tabs stop the cut before it reaches
// the blanks.
TEST(TextKit, TrimCutsOnlyTheGivenCharactersAtBothEnds) {
  const struct {
    const char* text;
    const char* chars;
    const char* trimmed;
  } cases[] = {
      {"  a b\t", " \t", "a b"}, {"\t a \t", " ", "\t a \t"}, {" a ", " ", "a"},
      {"   ", " ", ""},          {"", " \t", ""},             {"a", " ", "a"},
      {"\r\na\r\n", "\r\n", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(win::Trim(c.text, c.chars), c.trimmed);
  }
  EXPECT_EQ(win::Trim(" \tx y\t "), "x y");   // blanks and tabs by default
}

TEST(TextKit, PrefixAndSuffixWithoutRegardToCase) {
  EXPECT_TRUE(win::StartsWithNoCase("<?XML version", "<?xml"));
  EXPECT_TRUE(win::StartsWithNoCase("\xC4rger", "\xE4R"));
  EXPECT_TRUE(win::StartsWithNoCase("x", ""));
  // A text shorter than the prefix fails, even though it agrees up to its own end.
  EXPECT_FALSE(win::StartsWithNoCase("<?xm", "<?xml"));
  EXPECT_FALSE(win::StartsWithNoCase(" <?xml", "<?xml"));
  EXPECT_TRUE(win::EndsWithNoCase("PLAN.DGN", ".dgn"));
  EXPECT_TRUE(win::EndsWithNoCase(".dgn", ".DGN"));
  EXPECT_TRUE(win::EndsWithNoCase("x", ""));
  EXPECT_FALSE(win::EndsWithNoCase("dgn", ".dgn"));
  EXPECT_FALSE(win::EndsWithNoCase("plan.dgn ", ".dgn"));
}

// A comma, quote, CR or LF brings the enclosing quotes, and inner quotes are doubled, so a lone
// quote becomes four; blanks, tabs and semicolons bring none.
TEST(TextKit, CsvFieldQuotesOnlyWhatNeedsIt) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain text", "plain text"},   {"", ""},
      {"a,b", "\"a,b\""},             {"a\"b", "\"a\"\"b\""},
      {"\"", "\"\"\"\""},              {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},           {"cr\r", "\"cr\r\""},
      {" \t;'\xC4", " \t;'\xC4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(win::CsvField(c.text), c.field);
  }
}

}  // namespace
