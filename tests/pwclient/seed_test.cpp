// The seed reader's refusals: every keyword's malformed or unresolvable line stops the seed with
// its own message and line number.
#include "fixture.h"

namespace {

using Seeds = DatasourceTest;

// Each case is a small seed applied to the fixture's datasource, which stays the same through the
// loop, so a case must not rely on a clean start. A bad field is reached only when the fields
// before it resolve: 'columns | Drawings | blob | A' gets as far as the type check because
// Drawings is a known environment, while 'columns | Nope | text | A' stops at the name.
TEST_F(Seeds, EachKeywordRefusesABadLineWithItsOwnMessage) {
  const struct {
    const char* seed;
    const char* error;   // the whole message, or its start when it ends in the library's detail
  } cases[] = {
      {"bogus | x", "line 1: unknown entry 'bogus'"},
      {"user", "line 1: 'user' needs 1 fields"},
      {"user | tester", "line 1: cannot add user: "},
      {"application | x | Viewer", "line 1: the id 'x' is not a number"},
      {"state | 3", "line 1: 'state' needs 2 fields"},
      {"state | x | 3.Review", "line 1: the id 'x' is not a number"},
      {"workflow | 3 | Long", "line 1: 'workflow' needs 3 fields"},
      {"workflow | 3 | Long | 1, Nope", "line 1: unknown state 'Nope'"},
      {"environment | 2 | Sheets | 2", "line 1: 'environment' needs 4 fields"},
      {"environment | x | Sheets | 2 | dms_sheets", "line 1: environment and table ids must be numbers"},
      {"environment | 2 | Sheets | 2 | dms-sheets", "line 1: the table name 'dms-sheets' must be letters, digits and '_'"},
      {"columns | Drawings | text", "line 1: 'columns' needs 3 fields"},
      {"columns | Nope | text | A", "line 1: unknown environment 'Nope'"},
      {"columns | Drawings | blob | A", "line 1: unknown column type 'blob'"},
      {"columns | Drawings | text | A, B-C", "line 1: the column name 'B-C' must be letters, digits and '_'"},
      {"attrdef | Drawings", "line 1: 'attrdef' needs 2 fields"},
      {"attrdef | Drawings | NOPE", "line 1: unknown column 'NOPE' of environment 'Drawings'"},
      {"attrdef | Drawings | TITLE1 | label", "line 1: expected key=value, found 'label'"},
      {"code | Drawings | TITLE1 | 1", "line 1: 'code' needs 4 fields"},
      {"code | Nope | TITLE1 | 1 | One", "line 1: unknown column 'TITLE1' of environment 'Nope'"},
      {"folder", "line 1: 'folder' needs 1 fields"},
      {"folder | Projects | env=Nope", "line 1: unknown environment 'Nope'"},
      {"folder | Projects | workflow=Nope", "line 1: unknown workflow 'Nope'"},
      {"folder | Projects | =x", "line 1: expected key=value, found '=x'"},
      {"folder | \\", "line 1: empty folder path"},
      {"document | Projects", "line 1: 'document' needs 2 fields"},
      {"document | Nowhere | D", "line 1: unknown folder 'Nowhere'"},
      {"document | Projects | D | state=Nope", "line 1: unknown state 'Nope'"},
      {"document | Projects | D | holder=nobody", "line 1: unknown user 'nobody'"},
      {"attr | TITLE1 | x", "line 1: 'attr' needs a document with an attribute record before it"},
      {"# a note\n\ndocument | Projects | D\nattr | NOPE | x", "line 4: unknown column 'NOPE'"},
      {"document | Projects | D\nattr | A_ATTRNO | 5", "line 2: unknown column 'A_ATTRNO'"},
      {"document | Projects | D\nattr | TITLE1", "line 2: 'attr' needs 2 fields"},
      {"version | B", "line 1: 'version' needs a document before it"},
      {"document | Projects | D\nversion", "line 2: 'version' needs 1 fields"},
  };
  for (const auto& c : cases) {
    std::string error;
    // A non-fatal check, so one wrong case does not hide those after it; the seed text printed
    // with it tells which case failed.
    EXPECT_FALSE(pwc::ApplySeed(std::string(c.seed) + "\n", root_, &error)) << c.seed;
    const std::string expected = c.error;
    if (expected.back() == ' ')
      EXPECT_EQ(error.substr(0, expected.size()), expected) << c.seed;
    else
      EXPECT_EQ(error, expected) << c.seed;
  }
}

}  // namespace
