// Document-name, revision and drawing-number rules.
#include <functional>
#include <vector>

#include "shell/names.h"
#include "shell_fixture.h"

namespace {

// One row of a rule table. run calls the rule, fills the text it is given and returns the rule's
// result; std::function is needed because many of the lambdas capture their arguments.
struct RuleCase {
  const char* rule;
  std::function<int(std::string&)> run;
  int result;
  const char* out;
};

// Covers stepping a revision back and forth, turning document names into file names and back, and
// the volume tag. Rows with result 0 also state what the output holds then: PrevRevision returns
// the input text, NextRevision gives "<Null>".
TEST(NameRules, RevisionAndNameConversions) {
  auto prev = [](const char* in) { return [in](std::string& out) { return PrevRevision(in, out); }; };
  // The new revision is appended to the output after a blank, so one comparison checks both
  // results. On failure it is left off.
  auto next = [](const char* in, int alpha) {
    return [in, alpha](std::string& out) {
      std::string rev;
      int r = NextRevision(in, alpha, out, rev);
      if (r) out += " " + rev;
      return r;
    };
  };
  // Going back, both "A" and "0" lead to "~", the state before the first revision. Going forward,
  // alpha decides what follows "~" (A or 0), and with alpha 0 a letter restarts at 0, so B gives
  // 0. A number stays a number even with alpha 1. Where a name has a slash, the revision is taken
  // after it, so the underscore of a sheet such as "_001/B" is not touched.
  const std::vector<RuleCase> cases = {
      {"prev B", prev("ABC-1/B"), 1, "ABC-1/A"},
      {"prev A", prev("ABC-1/A"), 1, "ABC-1/~"},
      {"prev 0", prev("ABC-1/0"), 1, "ABC-1/~"},
      {"prev 10", prev("ABC-1/10"), 1, "ABC-1/9"},
      {"prev 1", prev("ABC-1/1"), 1, "ABC-1/0"},
      {"prev ~", prev("ABC-1/~"), 0, "ABC-1/~"},
      {"prev Z", prev("ABC-1/Z"), 0, "ABC-1/Z"},
      {"prev lower a", prev("ABC-1/a"), 0, "ABC-1/a"},
      {"prev file form", prev("C:\\x\\ABC-1_C.pdf"), 1, "C:\\x\\ABC-1_B.pdf"},
      {"prev sheet name takes the first slash", prev("3DM-NB12-M-457_001/B"), 1, "3DM-NB12-M-457_001/A"},
      {"prev no separator", prev("ABC"), 0, "ABC"},
      {"next ~ alpha", next("ABC-1_~.dgn", 1), 1, "ABC-1_A.dgn A"},
      {"next ~ numeric", next("ABC-1_~.dgn", 0), 1, "ABC-1_0.dgn 0"},
      {"next 0", next("ABC-1_0.dgn", 1), 1, "ABC-1_1.dgn 1"},
      {"next 9", next("C:\\d\\ABC-1_9.dgn", 0), 1, "C:\\d\\ABC-1_10.dgn 10"},
      {"next B alpha", next("ABC-1_B.dgn", 1), 1, "ABC-1_C.dgn C"},
      {"next B numeric", next("ABC-1_B.dgn", 0), 1, "ABC-1_0.dgn 0"},
      {"next Z", next("ABC-1_Z.dgn", 1), 0, "<Null>"},
      {"next past the int range", next("ABC-1_2147483647.dgn", 0), 1, "ABC-1_2147483648.dgn 2147483648"},
      {"prev past the int range", prev("ABC-1/99999999999"), 1, "ABC-1/99999999998"},
      {"next of a number too long to count", next("ABC-1_99999999999999999999.dgn", 0), 0, "<Null>"},
      {"next no underscore", next("ABC-1.dgn", 1), 0, "<Null>"},
      {"doc to file", [](std::string& o) { return DocNameToFileName("ABC-1/B", "pdf", o); }, 1, "ABC-1_B.pdf"},
      {"doc to file no ext", [](std::string& o) { return DocNameToFileName("A/B/C", "", o); }, 1, "A/B_C"},
      {"doc to file no slash", [](std::string& o) { return DocNameToFileName("ABC", "pdf", o); }, 0, ""},
      {"file to doc", [](std::string& o) { std::string d; int r = FileNameToDocName("C:\\x\\ABC-1_B.pdf", o, d, "X"); o += "|" + d; return r; }, 0, "ABC-1/B|ABC-1/B"},
      {"file to doc needle", [](std::string& o) { std::string d; int r = FileNameToDocName("ABC_AR_3.PDF", o, d, "_AR"); o += "|" + d; return r; }, 1, "ABC_AR/3|ABC/3"},
      {"file to doc needle after slash", [](std::string& o) { std::string d; int r = FileNameToDocName("ABC_3X.PDF", o, d, "X"); o += "|" + d; return r; }, 0, "ABC/3X|ABC/3X"},
      {"file to doc no underscore", [](std::string& o) { std::string d; return FileNameToDocName("ABC.pdf", o, d, "X"); }, 0, ""},
      {"revision of doc name", [](std::string& o) { return RevisionOf("ABC-1/B.1", o); }, 1, "B"},
      {"revision of file name", [](std::string& o) { return RevisionOf("ABC-1_C.pdf", o); }, 1, "C"},
      {"revision of neither", [](std::string& o) { return RevisionOf("ABC", o); }, 0, ""},
      {"vol tag", [](std::string& o) { o = "Title VOL %VOL% OF 3 %Vol%%vol% %VOl%"; ReplaceVolTag(o, 2); return 1; }, 1, "Title VOL 2 OF 3 22 %VOl%"},
  };
  for (const RuleCase& c : cases) {
    // A fresh text for each row, so nothing from the row before can make a check pass.
    std::string out;
    EXPECT_EQ(c.run(out), c.result) << c.rule;
    EXPECT_EQ(out, c.out) << c.rule;
  }
}

// The revision setter and the two volume rewriters (they log through the shell's log).
class VolumeNameRules : public ShellTest {};

// The rules are tried through small wrappers that all have the shape of RuleCase::run. When a rule
// refuses, the output must still hold the unchanged input.
TEST_F(VolumeNameRules, SetRevisionQPNvolAndPrevVolDigit) {
  // The new revision replaces what follows the last slash, or in a file name the last underscore
  // up to the extension.
  auto setRev = [](const char* in, const char* rev) {
    return [in, rev](std::string& out) { return SetRevision(in, 0, out, rev); };
  };
  // With letters set, volume n becomes the n-th letter of the alphabet, so 3 gives VOLC and 27 is
  // refused. Otherwise it is written with at least two digits: 2 gives VOL02, 12 gives VOL12.
  auto vol = [](const char* in, int letters, int n) {
    return [in, letters, n](std::string& out) { return QPNvol(in, letters, n, out); };
  };
  // Lowers the character right after the first needle by one. 0 wraps to 9, and a letter also
  // turns into 9; a text that ends at the needle is refused.
  auto prevDigit = [](const char* in, const char* needle) {
    return [in, needle](std::string& out) { return PrevVolDigit(in, out, needle); };
  };
  const std::vector<RuleCase> cases = {
      {"set rev doc name", setRev("ABC-1/B", "C"), 1, "ABC-1/C"},
      {"set rev last slash", setRev("A/B/C", "2"), 1, "A/B/2"},
      {"set rev file name keeps the extension", setRev("C:\\x\\ABC-1_B.pdf", "C"), 1, "C:\\x\\ABC-1_C.pdf"},
      {"set rev last underscore", setRev("A_1_B", "C"), 1, "A_1_C"},
      {"set rev dot before the underscore", setRev("A.B_C", "D"), 1, "A.B_D"},
      {"set rev neither", setRev("ABC-1.pdf", "C"), 0, "ABC-1.pdf"},
      {"vol number before the slash", vol("ABC-1/B", 0, 2), 1, "ABC-1VOL02/B"},
      {"vol letter before the underscore", vol("C:\\x\\ABC-1_B.dgn", 1, 3), 1, "C:\\x\\ABC-1VOLC_B.dgn"},
      {"vol two digits", vol("ABC-1_B.dgn", 0, 12), 1, "ABC-1VOL12_B.dgn"},
      {"vol already VOL0", vol("ABC-1VOL01_B.dgn", 0, 2), 0, "ABC-1VOL01_B.dgn"},
      {"vol neither separator", vol("C:\\x\\ABC-1.dgn", 0, 2), 0, "C:\\x\\ABC-1.dgn"},
      {"vol letter out of range", vol("ABC-1_B.dgn", 1, 27), 0, "ABC-1_B.dgn"},
      {"prev digit VOL3", prevDigit("VOL3", "VOL"), 1, "VOL2"},
      {"prev digit inside a name", prevDigit("ABC-1VOL3_B", "VOL"), 1, "ABC-1VOL2_B"},
      {"prev digit VOL0", prevDigit("VOL0", "VOL"), 1, "VOL9"},
      {"prev digit first needle only", prevDigit("VOL1 VOL5", "VOL"), 1, "VOL0 VOL5"},
      {"prev digit letter", prevDigit("VOLC", "VOL"), 1, "VOL9"},
      {"prev digit no needle", prevDigit("ABC-1_B", "VOL"), 0, "ABC-1_B"},
      {"prev digit text ends at the needle", prevDigit("ABC-VOL", "VOL"), 0, "ABC-VOL"},
  };
  for (const RuleCase& c : cases) {
    std::string out;
    EXPECT_EQ(c.run(out), c.result) << c.rule;
    EXPECT_EQ(out, c.out) << c.rule;
  }
  // Read after all rows have run, since the lines looked for below come from three different
  // QPNvol cases.
  std::string log = Slurp(LogFilePath);
  // Success and both kinds of refusal leave a line. The last one shows the name without its drive
  // and extension.
  for (const char* line : {"\tQPNvol returns ABC-1VOL02/B\n", "\tQPNvol returns same, contains VOL0",
                           "\tQPNvol returns same, \\x\\ABC-1 contains no slash"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Sets the home folder under which the rules look for sys\plantareas.txt; each test writes the
// table it needs.
class PlantAreaTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HomeDir = "C:\\Corvane\\";
  }
};

// Expected parts in the same order as the output arguments of SplitDrawingNo, so that they can be
// compared as one list.
struct SplitCase {
  const char* number;
  int result;
  const char* type, *location, *area, *discipline, *sheet, *seq, *rev;
};

// In 3DM-NB12-M-457_001/B the leading "3DM-" is the type, NB the location, 12 the area, M the
// discipline, 457 the sequence, "_001" the sheet and B the revision. A volume such as VOL01 goes
// into the sheet part. A number that breaks off early gives 0, but the parts found up to there are
// still filled in.
TEST_F(PlantAreaTest, SplitDrawingNoWorkedExamples) {
  // 1234 is not in this table, so the code is split into location 12 and area 34.
  Put("C:\\Corvane\\sys\\plantareas.txt", "34 Area thirty-four\r\n77 Old area DO NOT USE\r\n");
  const std::vector<SplitCase> cases = {
      {"3DM-NB12-M-457_001/B", 1, "3DM-", "NB", "12", "M", "_001", "457", "B"},
      {"3DM-NB12-M-457VOL01_001/B", 1, "3DM-", "NB", "12", "M", "VOL01_001", "457", "B"},
      {"NB12-M-457/0", 1, "", "NB", "12", "M", "", "457", "0"},
      {"1234-M-000123/0", 1, "", "12", "34", "M", "", "000123", "0"},
      {"NB12-M", 0, "", "NB", "12", "", "", "", ""},
      {"NB12", 0, "", "NB", "", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    std::string t, l, a, d, s, q, r;
    EXPECT_EQ(SplitDrawingNo(c.number, t, l, a, d, s, q, r), c.result) << c.number;
    // Comparing lists shows all seven parts at once when one of them is wrong.
    EXPECT_EQ(std::vector<std::string>({t, l, a, d, s, q, r}),
              std::vector<std::string>({c.type, c.location, c.area, c.discipline, c.sheet, c.seq, c.rev}))
        << c.number;
  }

  // A four-character code that is in the table stays whole.
  Put("C:\\Corvane\\sys\\plantareas.txt", "1234 Long code area\n");
  // The table is kept in memory after the first look-up, so without this the split would still use
  // the old one and cut 1234 in two.
  PlantAreaCount = 0;
  std::string t, l, a, d, s, q, r;
  EXPECT_EQ(SplitDrawingNo("1234-M-000123/0", t, l, a, d, s, q, r), 1);
  EXPECT_EQ(l, "");
  EXPECT_EQ(a, "1234");
}

// A code is matched without regard to surrounding blanks, a leading zero or letter case, so " 12 "
// and "012" both find 12. An area marked DO NOT USE gives -1 but still returns its description, so
// callers must not treat every result other than 0 as usable.
TEST_F(PlantAreaTest, LookupPlantArea) {
  // The rows try the file's own irregularities: both kinds of line end, an empty line, a trailing
  // blank that must go, a long code and a code without a description.
  Put("C:\\Corvane\\sys\\plantareas.txt",
      "12 Main plant \r\n\r\nab Ab area\n77 Old area DO NOT USE\nLONGCODE Too long but kept\nNODESC\n");
  struct Case {
    const char* code;
    int result;
    const char* description;
  } cases[] = {
      {" 12 ", 1, "Main plant"}, {"012", 1, "Main plant"}, {"AB", 1, "Ab area"},
      {"77", -1, "Old area DO NOT USE"}, {"LONGCODE", 1, "Too long but kept"}, {"NODESC", 1, ""},
      {"99", 0, ""}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    // An unknown code must clear the description, not leave the one from an earlier look-up.
    std::string description = "stale";
    EXPECT_EQ(LookupPlantArea(c.code, description), c.result) << c.code;
    EXPECT_EQ(description, c.description) << c.code;
  }
  // The empty line is not counted: 12, ab, 77, LONGCODE and NODESC make five.
  EXPECT_EQ(PlantAreaCount, 5);

  // Without the file every look-up fails (and logs); setting the count to 0 reloads.
  std::filesystem::remove(win::MapPath("C:\\Corvane\\sys\\plantareas.txt"));
  PlantAreaCount = 0;
  std::string description;
  EXPECT_EQ(LookupPlantArea("12", description), 0);
}

// Short and malformed names: every rule stays inside its text and answers plainly.
TEST_F(PlantAreaTest, MalformedNamesStayInsideTheirText) {
  // Mostly names that stop right after a separator, a prefix or the VOL mark, where a rule that
  // looks one character ahead would leave the text.
  const char* inputs[] = {"", "A", "AB", "3DM-", "3dm-1", "-", "--", "---", "1-", "A-B", "AB-C-",
                          "A-1-", "X-12-M-", "3DM-X-1-2", "12-M-1VOL", "12-M-1VOL.", "12-M-1_",
                          "12-M-1_/", "NB12-M-4X", "_", "/", "_/", ".", "ABC_", "C:", "C:\\",
                          "3DM-NB12-M-457VOL01_001", "\\\\_.", "~", "A/~", "A_~"};
  for (const char* in : inputs) {
    std::string t, l, a, d, s, q, r, o1, o2;
    // The outputs are shared between the calls and overwritten freely, because only the absence of
    // an exception matters here.
    EXPECT_NO_THROW({
      SplitDrawingNo(in, t, l, a, d, s, q, r);
      PrevRevision(in, o1);
      NextRevision(in, 1, o1, o2);
      RevisionOf(in, o1);
      FileNameToDocName(in, o1, o2, "X");
      DocNameToFileName(in, "x", o1);
    }) << in;
  }
  std::string t, l, a, d, s, q, r;
  EXPECT_EQ(SplitDrawingNo("AB", t, l, a, d, s, q, r), 0);
  // An empty sequence is accepted: type, area and discipline are found, and that is enough for a
  // result of 1.
  EXPECT_EQ(SplitDrawingNo("X-12-M-", t, l, a, d, s, q, r), 1);
  EXPECT_EQ(t, "X-");
  EXPECT_EQ(a, "12");
  EXPECT_EQ(d, "M");
}

}  // namespace
