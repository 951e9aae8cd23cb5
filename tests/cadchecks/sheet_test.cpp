// The spreadsheet input of the CAD-standards report, compared whole against golden texts.
#include <cstdio>
#include <memory>

#include "common/bounded_wait.h"
#include "cad_fixture.h"
#include "production/cadchecksheet.h"

namespace cadchecks_test {
namespace {

// Ends every string with a line feed, so one cell of a golden text is one line and a blank cell is
// an empty line: {"a", ""} gives "a\n\n".
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}
// Pads a golden row with blank cells. From the project path on, a row is two cells wide plus one
// for each selected check, so with three checks a row with only its first cell filled needs
// Empty(4).
std::vector<std::string> Empty(int n) { return std::vector<std::string>(n, ""); }
// Joins cell lists so that a golden sheet can be written row by row. The left list is taken by
// value and extended, so the caller's own lists stay as they are.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts four files and their list into TEMP, then lets a test select checks, write the sheet and
// read it back. A test that needs another list overwrites files.txt before it calls Write.
class CadCheckSheet : public CadTest {
 protected:
  void SetUp() override {
    CadTest::SetUp();
    // ASSERT ends SetUp here if the table does not load, and GoogleTest then skips the test body,
    // so the cause is shown instead of a mismatched sheet.
    ASSERT_EQ(LoadCheckTable(), 1);
    // A drawing with a good stamp and no references; a PDF; a border drawing outside the reference
    // folder; a drawing named with a letter whose references are missing.
    Drawing("001Plan.dgn", Model({Watermark(1)}));
    // The signature line is the whole file: the golden row has n/a for all three checks, and the
    // PDF still counts as complete.
    Put(TempDir + "002Plan.pdf", "%PDF-1.4\n");
    Drawing("border_a1.dgn", Model());
    // Neither reference is ever made, which is what the Missing Refs cell is to report. The stamp
    // is good, so the row is not incomplete because of it.
    Drawing("Site.dgn", Model({Watermark(1)}, {Reference("lost1.dgn"), Reference("lost2.dgn")}));
    // The order here is the order of the drawing rows in the golden sheets.
    Put(TempDir + "files.txt", "C:\\Temp\\001Plan.dgn\nC:\\Temp\\002Plan.pdf\nC:\\Temp\\border_a1.dgn\nC:\\Temp\\Site.dgn\n");
  }
  // Starts from a fresh record so that no id of an earlier selection stays. The count is raised
  // before it serves as index, so ids begin at Ids[1]: {1010, 1032, 2100} gives Ids[1] = 1010,
  // Ids[3] = 2100 and Count 3.
  void Select(std::vector<int> ids) {
    SelectedChecks = SelectedChecksRecord();
    for (int id : ids) SelectedChecks.Ids[++SelectedChecks.Count] = id;
  }
  // Returns the sheet as raw bytes. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value; after a failed write the test goes on with whatever the file holds.
  std::string Write(const std::string& projectPath = "Projects/Plant/Area1/Sheets") {
    EXPECT_EQ(WriteCadCheckSheet(TempDir + "xlsinput.txt", "C:\\Reports\\CAD.xls", 1, 4, sheets, projectPath), 1);
    return Slurp(win::MapPath(TempDir + "xlsinput.txt"));
  }
  // The notes expected without a NoteA.txt: two note rows, a blank row and one more empty line, 16
  // lines at a width of five. The two-cell test picks the texts by position, [0] and [5], so a
  // change of the padding here must be carried there.
  static std::vector<std::string> Notes() {
    return std::vector<std::string>{"Note A:\tPlan drawing-names are to start with the sheet number 3 or 4 digits eg "
                                    "001Title.dgn."} +
           Empty(4) +
           std::vector<std::string>{"\tReference drawings and border sheets are to be located in the Reference "
                                    "Drawings folder."} +
           Empty(4) + Empty(1) + Empty(4) + Empty(1);
  }
};

TEST_F(CadCheckSheet, ThreeChecksInEnglish) {
  Select({1010, 1032, 2100});
  const std::string got = Write();
  // The fifth line is the width, 5 for two fixed columns and three checks; the headings follow the
  // order of the selected ids.
  const std::string want = Lines(
      std::vector<std::string>{"C:\\Reports\\CAD.xls", "1", "1", "2", "5", "Projects/Plant/Area1/Sheets"} + Empty(4) +
      std::vector<std::string>{"Project type: Not found"} + Empty(4) +
      std::vector<std::string>{"", "=AV110", "of drawings with certification stamp", "", ""} + Empty(5) +
      std::vector<std::string>{"Status", "Document name", "CAD Stamp", "Missing Refs", "Dim"} +
      std::vector<std::string>{"Complete", "001-PLAN-A ", "OK", "none", "2D"} +
      std::vector<std::string>{"Complete", "002Plan.pdf ", "n/a", "n/a", "n/a"} +
      // Shown incomplete and counted so; the last column names the border.
      std::vector<std::string>{"[r]Incomplete",
                               "[r]BORDER A1 SHEET%TIP%Move Border to Reference Drawings folder - see note A ",
                               "[r]missing", "none", "Borders"} +
      std::vector<std::string>{"[r]Incomplete", "[r]Site.dgn%TIP%bad name or wrong folder - see note A", "OK",
                               "[r]Not Found%TIP%Not found in \"Reference Drawings\" lost1.dgn;lost2.dgn", "2D"} +
      Empty(5) + std::vector<std::string>{"[b]50% of drawings are fully completed to the standard"} + Empty(4) +
      Empty(5) + Notes());
  // The whole text is compared, so a lost or extra blank cell fails as well as a wrong word.
  EXPECT_EQ(got, want);
  // 001Plan.dgn and 002Plan.pdf are the complete ones, and 2 of 4 gives the 50% in the sheet.
  EXPECT_NE(Log().find("\tPercent Good = 2 of 4\n"), std::string::npos);
  EXPECT_NE(Log().find("\tNoteafilefail=C:\\Corvane\\sys\\NoteA.txt (No such file or directory)\n"), std::string::npos);
  // Headers are counted from 1 like Ids, so 2100, the third id selected, is header 3.
  EXPECT_NE(Log().find("\tCheckHeader3=18=2100 'Dim'\n"), std::string::npos);

}

// Drawings and checks are those of the English test; language, note file and project path differ.
// The golden text pins a mix: headings, tips and the border's status stay English.
TEST_F(CadCheckSheet, GermanWithNoteA) {
  setenv("CORVANE_LANG", "de_DE", 1);
  // "Hinweis A: Plan-Namen beginnen mit der Blattnummer (ä ö ü ß °), 100%" in Windows-1252.
  Put(HomeDir + "sys\\NoteA.txt",
      "\r\nHinweis A: Plan-Namen beginnen mit der Blattnummer (\xE4 \xF6 \xFC \xDF \xB0), 100%\r\n\r\nZweite Zeile\r\n");
  Select({1010, 1032, 2100});
  const std::string got = Write("Projects/Road-Site/Sheets");
  // Blank lines of NoteA.txt are dropped and its other lines become note rows. The comma turns
  // into an underscore and the percent sign into pc, so ", 100%" arrives as "_ 100pc".
  const std::string want = Lines(
      std::vector<std::string>{"C:\\Reports\\CAD.xls", "1", "1", "2", "5", "Projects/Road-Site/Sheets"} + Empty(4) +
      std::vector<std::string>{"Project type: Road-Site"} + Empty(4) +
      std::vector<std::string>{"", "=AV110", "Zeichnungen zertifiziert mit Wasserzeichen", "", ""} + Empty(5) +
      std::vector<std::string>{"Status", "Document name", "CAD Stamp", "Missing Refs", "Dim"} +
      std::vector<std::string>{"Vollstaendig", "001-PLAN-A ", "OK", "keine", "2D"} +
      std::vector<std::string>{"Vollstaendig", "002Plan.pdf ", "n/a", "n/a", "n/a"} +
      std::vector<std::string>{"[r]Incomplete",
                               "[r]BORDER A1 SHEET%TIP%Move Border to Reference Drawings folder - see note A ",
                               "[r]fehlt", "keine", "Borders"} +
      std::vector<std::string>{"[r]Unvollstaendig", "[r]Site.dgn%TIP%bad name or wrong folder - see note A", "OK",
                               "[r]Not Found%TIP%Not found in \"Reference Drawings\" lost1.dgn;lost2.dgn", "2D"} +
      Empty(5) + std::vector<std::string>{"50% vollstaendig"} + Empty(4) + Empty(5) +
      std::vector<std::string>{"Hinweis A: Plan-Namen beginnen mit der Blattnummer (\xE4 \xF6 \xFC \xDF \xB0)_ 100pc"} +
      Empty(4) + std::vector<std::string>{"Zweite Zeile"} + Empty(4) + Empty(1) + Empty(4) + Empty(1));
  EXPECT_EQ(got, want);
  // The bytes are Windows-1252, as an outside converter reads them.
  const std::string in = win::MapPath(TempDir + "xlsinput.txt");
  // The text searched for below is UTF-8, where ä takes two bytes, while the sheet holds the
  // single byte E4, so the file is converted first.
  std::string utf8;
  ASSERT_EQ(corvane_test::RunShell("iconv -f CP1252 -t UTF-8 '" + in + "'", &utf8), 0) << utf8;
  EXPECT_NE(utf8.find("(ä ö ü ß °)_ 100pc"), std::string::npos);
}

// With no check the width falls to 2, and the row with =AV110 ends there, without its caption.
TEST_F(CadCheckSheet, NoCheckSelectedKeepsEveryRowAtTwoCells) {
  Select({});
  Put(TempDir + "files.txt", "C:\\Temp\\002Plan.pdf\n");
  // The last three blanks are one blank row of two cells and the closing empty line.
  const std::string want = Lines(
      std::vector<std::string>{"C:\\Reports\\CAD.xls", "1", "1", "2", "2", "Projects/Survey/Sheets", ""} +
      std::vector<std::string>{"Project type: Survey", ""} + std::vector<std::string>{"", "=AV110"} + Empty(2) +
      std::vector<std::string>{"Status", "Document name"} + std::vector<std::string>{"Complete", "002Plan.pdf "} +
      Empty(2) + std::vector<std::string>{"[b]100% of drawings are fully completed to the standard", ""} + Empty(2) +
      std::vector<std::string>{Notes()[0], ""} + std::vector<std::string>{Notes()[5], ""} +
      std::vector<std::string>{"", "", ""});
  EXPECT_EQ(Write("Projects/Survey/Sheets"), want);
}

// The steps build on each other: stampfind stays removed once deleted, and files.txt is gone for
// both of the last calls, so their order matters.
TEST_F(CadCheckSheet, EdgeRowsAndFailures) {
  Select({1010});
  // No file listed: 0%, nothing divided by zero.
  Put(TempDir + "files.txt", "");
  std::string got = Write();
  EXPECT_NE(got.find("\n[b]0% of drawings are fully completed to the standard\n"), std::string::npos);
  EXPECT_NE(Log().find("\tPercent Good = 0 of 0\n"), std::string::npos);

  // A failing check marks its own red text again; a last line without line end is not read.
  std::filesystem::remove(root + "/drive_c/submittal/System/stampfind");
  Put(TempDir + "files.txt", "C:\\Temp\\001Plan.dgn\nC:\\Temp\\Site.dgn");
  got = Write();
  // This drawing has a good stamp and reads OK in the tests above; only the removed program makes
  // it incomplete here.
  EXPECT_NE(got.find("\n[r]Incomplete\n001-PLAN-A \n[r][r]missing\n\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("Site.dgn"), std::string::npos);

  // Inside a reference folder a border drawing gets no move tip; its last cell names the border
  // even over a failed check.
  Put(TempDir + "files.txt", "C:\\Temp\\border_a1.dgn\n");
  got = Write("Projects/Plant/Area1/Reference Drawings");
  // With one check the sheet is three cells wide, so the cell naming the border is the stamp
  // check's own column.
  EXPECT_NE(got.find("\n[r]Incomplete\n[r]BORDER A1 SHEET%TIP%bad name or wrong folder - see note A\nBorders\n"),
            std::string::npos)
      << got;
  // Both border names get the same tip, but border_a1 is to be incomplete with "Borders" and
  // Border_Z complete with "N/A for Ref".
  Drawing("Border_Z.dgn", Model());
  Put(TempDir + "files.txt", "C:\\Temp\\Border_Z.dgn\n");
  got = Write("Projects/Plant/Area1/Reference Drawings");
  EXPECT_NE(got.find("\nComplete\n[r]Border_Z.dgn%TIP%bad name or wrong folder - see note A\nN/A for Ref\n"),
            std::string::npos)
      << got;

  // The two files that end the writer.
  std::filesystem::remove(win::MapPath(TempDir + "files.txt"));
  // Called directly because Write expects 1, while these calls are to return 0.
  EXPECT_EQ(WriteCadCheckSheet(TempDir + "xlsinput.txt", "C:\\Reports\\CAD.xls", 1, 4, sheets, "P"), 0);
  EXPECT_NE(Transcript().find("text=Failed to open fileslist C:\\Temp\\files.txt\\nCannot continue"), std::string::npos);
  // files.txt is still missing, yet the message is to name the output file: its failure is
  // reported even when the list could not be opened either.
  EXPECT_EQ(WriteCadCheckSheet("C:\\Temp\\no such folder\\xlsinput.txt", "C:\\Reports\\CAD.xls", 1, 4, sheets, "P"), 0);
  EXPECT_NE(Transcript().find("text=Failed to open output file C:\\Temp\\no such folder\\xlsinput.txt\\nCannot continue"),
            std::string::npos);
}

}  // namespace
}  // namespace cadchecks_test
