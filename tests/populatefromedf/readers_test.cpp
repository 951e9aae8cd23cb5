// The report readers on prepared report texts (a stand-in sheetprobe copies them to the report
// path it is given), and the value cleaners.
#include "drawings.h"
#include "attributes/edfreaders.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "mfc/uidriver.h"
#include "attributes/populatefromedf.h"
#include "shell/progress.h"

namespace populatefromedf {
namespace {

// Lets a test choose the report text that a reader sees. SetUp installs a script as sheetprobe; a
// test stores text with Prepared or Report and calls a reader, and the script copies that text to
// the report path it was handed. A test that needs sheetprobe to fail swaps the script through
// StandIn or deletes it.
class ReaderTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    // Maps the Windows report path to its place under the prefix: the drive and colon are cut off
    // and backslashes turned to slashes, so C:\Temp\d.output.txt becomes
    // drive_c/Temp/d.output.txt. This must stay in step with ReportPath.
    StandIn("cp \"$CORVANE_PREFIX/prepared.txt\" \"$CORVANE_PREFIX/drive_$drive$(printf %s \"${last#?:}\" | tr '\\\\' /)\"");
    HomeDir = "C:\\Corvane\\";
    TempDir = "C:\\Temp\\";
    CreateLogFile("READERS");
  }
  // Puts a shell script in place of sheetprobe; it finds the report path, the last argument, as
  // $last and its drive letter as $drive.
  void StandIn(const std::string& action) {
    const auto path = home / "sys" / "sheetprobe";
    // Removing the name first makes the script a new file, not a write into whatever the name
    // stood for or linked to.
    std::filesystem::remove(path);
    // A for loop without a list walks the script's own arguments, so $last is left holding the
    // final one. The drive letter is lowered because the drive folders are named in lower case, as
    // in drive_c.
    WriteText(path, "#!/bin/sh\nfor last; do :; done\ndrive=$(printf %s \"$last\" | cut -c1 | tr A-Z a-z)\n" + action + "\n");
    // Without the execute bit the script could not be started as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // The report the stand-in gives for C:\Temp\d.dgn: the text as it stands.
  void Prepared(const std::string& text) { WriteText(Root() / "prepared.txt", text); }
  // The same with two header lines before the body.
  void Report(const std::string& body) { Prepared("model name=Sheet\r\nmodel description=\r\n" + body); }
  // Where the report for the file below lands on the host. Tests use it to plant an old report, or
  // to clear one so that a result can only come from the text prepared last.
  std::filesystem::path ReportPath() const { return Root() / "drive_c" / "Temp" / "d.output.txt"; }
  const std::string file = "C:\\Temp\\d.dgn";
};

// Cell lines as sheetprobe writes them: the name, then one ", string=" line per text.
std::string Cell(const std::string& name, const std::map<int, std::string>& texts, int count) {
  // A slot is the position of a text line after the CELL line, counted from 0. Slots missing from
  // the map still get a line holding one space, or the later texts would move up; slots at or past
  // count are dropped.
  std::string s = "CELL name=" + name + "\r\n";
  for (int n = 0; n < count; ++n) s += ", string=<<" + (texts.count(n) ? texts.at(n) : std::string(" ")) + ">>\r\n";
  return s;
}
const char kTitle[] = "G-A1 TITLE DATA INFILL (5 DIGITS) v4";
// The drawing number is put together from slots 0, 6, 5, 8 and 41: "660", "-", "X", "M", "-",
// "12345", "/B" gives 660-XM-12345/B. Slot 1 is the first title and slot 7 the scale.
const std::map<int, std::string> kTitleTexts = {{0, "660"}, {1, "PUMP HOUSE"}, {5, "M"}, {6, "X"}, {7, "1:50"},
                                                {8, "12345"}, {41, "/B"}};

// A report without a title cell still gives 1; only an outdated cell (-4), a second current cell
// (-5) or a file that is not V8 (0) changes the result. Where no values are taken, the drawing
// number is just its two joining dashes, "--".
TEST_F(ReaderTest, TitleCellResults) {
  const struct {
    const char* what;
    std::string report;
    int result;
    std::string title1, drawingNumber;
  } cases[] = {
      {"no title cell", "CELL name=OTHER\r\n, string=<<X>>\r\n", 1, "", "--"},
      {"one current cell", Cell(kTitle, kTitleTexts, 43), 1, "PUMP HOUSE", "660-XM-12345/B"},
      {"the B1 sheet size, any case", Cell("g-b1 title data infill (5 digits) V5", kTitleTexts, 43), 1, "PUMP HOUSE",
       "660-XM-12345/B"},
      {"an old cell first", Cell("G-A1 TITLE DATA INFILL (5 DIGITS) v3", kTitleTexts, 43) + Cell(kTitle, kTitleTexts, 43), -4,
       "", "--"},
      {"two current cells", Cell(kTitle, kTitleTexts, 43) + Cell(kTitle, kTitleTexts, 43), -5, "", "--"},
      {"not V8", "", 0, "", "Not a v8 DGN - cannot process--"},
  };
  for (const auto& c : cases) {
    // This report has to start with the message itself, so it goes in without the two header
    // lines. The case is picked by its label, so the label here and the one in the table must
    // change together.
    if (std::string(c.what) == "not V8")
      Prepared("Not a V8 dgn file.\r\n");
    else
      Report(c.report);
    EdfTitleCell title;
    EXPECT_EQ(ReadTitleCell(file, title), c.result) << c.what;
    EdfTitleValuesRecord values;
    EdfDrawingExtras extras;
    // The result is 1 even when the title cell was refused, so it does not tell whether values
    // were found; the fields do.
    EXPECT_EQ(ExtractDrawingValues(file, values, extras), 1) << c.what;
    EXPECT_EQ(values.TITLE1, c.title1) << c.what;
    EXPECT_EQ(extras.drawingNumber, c.drawingNumber) << c.what;
  }
}

// The approver is reported only when the approval's revision agrees with the highest one as a
// whole text, letter case aside: "C" approves "c", but "02" does not approve "2". Numbers compare
// by value, so "10" beats "2".
TEST_F(ReaderTest, HighestRevisionAndItsApproval) {
  const struct {
    std::vector<std::string> revisions;   // rows 0..
    std::string approvalRevision;
    int row;
    std::string signatory;
  } cases[] = {
      {{"A", "B", "0"}, "0", 2, "APPROVER"},   // numbers outrank letters
      {{"A", "O", "B"}, "B", 2, "APPROVER"},   // a letter O counts lowest
      {{"C", "B"}, "C", 0, "APPROVER"},        // a later row needs a higher revision
      {{"1", "10", "2"}, "10", 1, "APPROVER"},
      {{"A", "B", "C"}, "A", 2, ""},           // an approval of another letter revision
      {{"1", "2"}, "02", 1, ""},               // the whole text must agree
      {{"A", "c"}, "C", 1, "APPROVER"},
  };
  for (const auto& c : cases) {
    std::map<int, std::string> texts = {{179, c.approvalRevision}, {177, "APPROVER"}};
    for (size_t r = 0; r < c.revisions.size(); ++r) {
      // Rows 0 to 3 start at slots 21, 26, 31 and 36; rows 4 to 7 start at 1, 6, 11 and 16. A
      // ninth revision would land on slot 21 again and overwrite row 0, so a case can have at most
      // eight.
      int s = r < 4 ? 21 + 5 * int(r) : 1 + 5 * (int(r) - 4);
      texts[s] = c.revisions[r];
      texts[s + 2] = "COMMENT " + std::to_string(r);
    }
    Report(Cell("G-B1 SIGNATURE DATA INFILL v5", texts, 193));
    EdfSignatureCell cell;
    // The result is the index of the row with the highest revision, not a success flag.
    EXPECT_EQ(ReadSignatureCell(file, cell), c.row) << c.approvalRevision;
    EdfTitleValuesRecord values;
    EdfDrawingExtras extras;
    ExtractDrawingValues(file, values, extras);
    // The revision is passed on as the drawing spells it: "c" stays in lower case although it
    // compares as "C".
    EXPECT_EQ(values.HighestRev, c.revisions[c.row]);
    EXPECT_EQ(values.RevComment, "COMMENT " + std::to_string(c.row));
    EXPECT_EQ(extras.approvalSignatory, c.signatory) << c.approvalRevision << " vs " << values.HighestRev;
  }
}

// A joined text takes its second and third slots before its first, and blank slots add no extra
// space: slots 3, 4, 5 holding C, A, B give "A B C", and slots 55, 56, 57 holding Z, X and nothing
// give "X Z".
TEST_F(ReaderTest, SignatureRowJoinsItsTexts) {
  // Row 4: revision slot 1, date slot 103 (else slot 2), comment join(3), authoriser join(55).
  Report(Cell("G-A1 SIGNATURE DATA INFILL v4",
              {{1, "7"}, {2, "01/02/2003"}, {3, "C"}, {4, "A"}, {5, "B"}, {55, "Z"}, {56, "X"}, {57, ""}}, 193) +
         Cell("G-A1 SIGNATURE DATA INFILL v4", {}, 193));
  EdfSignatureCell cell;
  // 0 is also the answer when no row holds a revision, so it has to be read together with the
  // rows.
  EXPECT_EQ(ReadSignatureCell(file, cell), 0) << "a second signature cell empties the rows";
  EXPECT_EQ(cell.rows[4].revision, "");
  Report(Cell("G-A1 SIGNATURE DATA INFILL v4",
              {{1, "7"}, {2, "01/02/2003"}, {3, "C"}, {4, "A"}, {5, "B"}, {55, "Z"}, {56, "X"}, {57, ""}}, 193));
  EXPECT_EQ(ReadSignatureCell(file, cell), 4);
  // Slot 103 holds only the filler space here, which counts as no date, so the date comes from
  // slot 2.
  EXPECT_EQ(cell.rows[4].date, "01/02/2003");
  EXPECT_EQ(cell.rows[4].comment, "A B C");
  EXPECT_EQ(cell.rows[4].authoriser, "X Z");
}

// Blocks are told apart by their cell name: the T-KRLMIN cell fills the client's record, also when
// it is the sole block of a report, as in later tests. The third block must not disturb the two
// records already filled.
TEST_F(ReaderTest, WatermarkBlocks) {
  Report(
      "Watermark Start\r\n"
      "Watermark Cell=KRL CELL WMK v2\r\nWatermark Stamped By User=ann\r\n"
      "Watermark Date Stamped=Thu Jan 01 00:00:00 1970\r\nWatermark Excluded Cells=TITLE\r\n"
      "Watermark Status=File Modified\r\nWatermark Created By Sheetmeld Server Version=4.21\r\n"
      "Watermark Was certified Against The Following Dictionaries=\r\n"
      "Mechanical_Cells v1.,\r\nPlant Design: KRL CAD 7.1\\std\\x\r\nWatermark End\r\n"
      "Watermark Start\r\nWatermark Cell=T-KRLMIN WATERMARK\r\n"
      "Watermark Date Stamped=Wed Mar 07 14:05:09 2012\r\nWatermark Status=OK\r\nWatermark End\r\n"
      "Watermark Start\r\nWatermark Cell=LATER CELL\r\nWatermark End\r\n");
  EdfWatermark consultant, client;
  ASSERT_EQ(ReadWatermarks(file, consultant, client), 1);
  EXPECT_EQ(consultant.present, 1);
  EXPECT_EQ(consultant.cell, "v2");
  EXPECT_EQ(consultant.statusOk, 0);
  EXPECT_EQ(consultant.status, "File Modified");
  EXPECT_EQ(consultant.stampedBy, "ann");
  EXPECT_EQ(consultant.excludedCells, "TITLE");
  EXPECT_EQ(consultant.dictionaryCode, "P");
  // The build is the part of the dictionary line between the colon and the first backslash. The
  // line itself stays whole in the list, while the other entry loses its closing ".,".
  EXPECT_EQ(consultant.cadBuild, "KRL CAD 7.1");
  EXPECT_EQ(consultant.dictionaries, (std::vector<std::string>{"Mechanical_Cells v1", "Plant Design: KRL CAD 7.1\\std\\x"}));
  EXPECT_EQ(client.cell, "KRLMIN");
  EXPECT_EQ(client.statusOk, 1);
  EXPECT_EQ(client.dateStamped, "Wed Mar 07 14:05:09 2012");
  // The earlier report is cleared before each further read, so the 0 comes from the new text and,
  // below, from there being no report at all.
  std::filesystem::remove(ReportPath());
  Prepared("Not a V8 dgn file.\r\n");
  EXPECT_EQ(ReadWatermarks(file, consultant, client), 0);
  std::filesystem::remove(ReportPath());
  std::filesystem::remove(home / "sys" / "sheetprobe");
  EXPECT_EQ(ReadWatermarks(file, consultant, client), 0) << "no report and no sheetprobe to make one";
}

// A key counts only at the start of a line of the report: the rest of a text line that the line
// reader cuts at 512 characters is no line start, however it reads. A key line right after a line
// of exactly 512 characters still counts.
TEST_F(ReaderTest, KeysCountOnlyAtTheStartOfALine) {
  // ", string=" is 9 characters, so 503 more make exactly 512, the reader's cut. Whatever follows
  // on the same line then begins a new piece, which is how a key can look like a line start
  // without being one.
  const std::string cut = ", string=" + std::string(503, 'x');
  ASSERT_EQ(cut.size(), 512u);
  const struct {
    const char* name;
    std::string body;
    int present, ok;
  } cases[] = {
      {"keys in a text line", ", string=<<x>>Watermark Cell=T-KRLMIN WATERMARK\r\n, string=Watermark Status=OK\r\n", 0, 0},
      {"keys behind the cut", cut + "Watermark Cell=T-KRLMIN WATERMARK\r\n" + cut + "Watermark Status=OK\r\n", 0, 0},
      {"keys after a whole line of 512", cut + "\r\nWatermark Cell=T-KRLMIN WATERMARK\r\n" + cut +
                                              "\r\nWatermark Status=OK\r\n", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ReportPath());
    Report(c.body);
    EdfWatermark consultant, client;
    // The read succeeds with 1 even when no watermark is found; only the present flags tell.
    ASSERT_EQ(ReadWatermarks(file, consultant, client), 1);
    EXPECT_EQ(client.present, c.present);
    EXPECT_EQ(client.statusOk, c.ok);
    EXPECT_EQ(consultant.present, 0);
  }
}

// A text longer than the line reader's cut fills its own slot with its first part; the texts
// after it keep their slots, and a dictionary line stays one entry.
TEST_F(ReaderTest, LongTextStaysInItsOwnSlot) {
  // The line is over 512 characters, so it arrives in two pieces. Were the second piece counted as
  // a text, "TITLE TWO" would move to slot 3 and every later slot would be off by one. The value
  // kept is cut at 255 characters.
  const std::string longText(600, 'L');
  std::map<int, std::string> title = kTitleTexts;
  title[1] = longText;
  title[2] = "TITLE TWO";
  title[3] = "TITLE THREE";
  title[4] = "TITLE FOUR";
  Report(Cell(kTitle, title, 43));
  EdfTitleCell cell;
  ASSERT_EQ(ReadTitleCell(file, cell), 1);
  EXPECT_EQ(cell.title1, std::string(255, 'L'));
  EXPECT_EQ(cell.title2, "TITLE TWO");
  EXPECT_EQ(cell.title3, "TITLE THREE");
  EXPECT_EQ(cell.title4, "TITLE FOUR");
  EXPECT_EQ(cell.scale, "1:50");
  EXPECT_EQ(cell.revision, "/B");

  // Row 4 of the signature cell: its comment of 1200 characters spans three cut pieces.
  Report(Cell("G-A1 SIGNATURE DATA INFILL v4",
              {{1, "7"}, {2, "01/02/2003"}, {3, std::string(1200, 'C')}, {4, "A"}, {55, "Z"}}, 193));
  EdfSignatureCell signature;
  EXPECT_EQ(ReadSignatureCell(file, signature), 4);
  EXPECT_EQ(signature.rows[4].revision, "7");
  // The 255-character limit applies to the joined comment: "A" and a space take 2, leaving room
  // for 253 of the 1200 characters.
  EXPECT_EQ(signature.rows[4].comment, "A " + std::string(253, 'C'));
  EXPECT_EQ(signature.rows[4].authoriser, "Z");

  std::filesystem::remove(ReportPath());
  Report("Watermark Start\r\nWatermark Cell=T-KRLMIN WATERMARK\r\n"
         "Watermark Was certified Against The Following Dictionaries=\r\n"
         "Concrete " + std::string(600, 'd') + "\r\nPlant Design\r\nWatermark End\r\n");
  EdfWatermark consultant, client;
  ASSERT_EQ(ReadWatermarks(file, consultant, client), 1);
  // The first entry is 609 characters and comes in two pieces; a size of 3 would mean its
  // remainder was taken as another dictionary. The size is asserted first because the next line
  // indexes the list.
  ASSERT_EQ(client.dictionaries.size(), 2u);
  EXPECT_EQ(client.dictionaries[1], "Plant Design");
}

// A report of the same file name from an earlier run or another drawing is not read as the
// drawing's when sheetprobe fails, is missing or is not given the design file.
TEST_F(ReaderTest, StaleReportIsNotReadWhenSheetprobeFails) {
  // Holds a title, a signature row and a watermark, so that a leak from any part of the old report
  // shows in at least one of the checked values.
  const std::string stale = "model name=Sheet\r\nmodel description=\r\n" + Cell(kTitle, kTitleTexts, 43) +
                            Cell("G-B1 SIGNATURE DATA INFILL v5", {{21, "A"}, {24, "OLD"}}, 193) +
                            "Watermark Start\r\nWatermark Cell=T-KRLMIN WATERMARK\r\n"
                            "Watermark Date Stamped=Wed Mar 07 14:05:09 2012\r\nWatermark Status=OK\r\nWatermark End\r\n";
  const struct {
    const char* what;
    const char* standIn;   // nullptr: no sheetprobe
    std::string designFile;
  } cases[] = {
      {"sheetprobe fails", "exit 1", file},
      {"no sheetprobe", nullptr, file},
      {"a design file refused on the command line", "exit 0", "C:\\Temp\\x\"\\d.dgn"},
  };
  for (const auto& c : cases) {
    if (c.standIn) StandIn(c.standIn);
    else std::filesystem::remove(home / "sys" / "sheetprobe");
    WriteText(ReportPath(), stale);
    EdfTitleValuesRecord values;
    EdfDrawingExtras extras;
    EXPECT_EQ(ExtractDrawingValues(c.designFile, values, extras), 1) << c.what;
    EXPECT_EQ(values.TITLE1, "") << c.what;
    EXPECT_EQ(values.HighestRev, "") << c.what;
    EXPECT_EQ(values.RevComment, "") << c.what;
    EXPECT_EQ(values.ClientWatermark, 0) << c.what;
    EXPECT_EQ(values.CertDate, "") << c.what;
    EXPECT_EQ(extras.drawingNumber, "--") << c.what;
    // The old report is planted again before each reader, so that every call meets it whatever the
    // call before did to the file.
    WriteText(ReportPath(), stale);
    EdfTitleCell title;
    // The single readers report the failure as -1, whereas ExtractDrawingValues above still gives
    // 1 and leaves its values empty.
    EXPECT_EQ(ReadTitleCell(c.designFile, title), -1) << c.what;
    WriteText(ReportPath(), stale);
    EdfSignatureCell cell;
    EXPECT_EQ(ReadSignatureCell(c.designFile, cell), -1) << c.what;
    EXPECT_EQ(cell.rows[0].revision, "") << c.what;
  }
}

// A dash parts words as a space does, and the result is in capitals: "SOUTH SITE-north" gives
// NORTH. The word matches although its line in the list goes on with "SITE". A title of one word
// gives no location, even a listed one.
TEST_F(ReaderTest, LocationIsTheLastWordOfTitle1WhenListed) {
  WriteText(home / "sys" / "locations.txt", "SOUTH PIT\nNORTH SITE\n");
  const struct {
    const char* title1;
    const char* location;
  } cases[] = {{"SOUTH SITE-north", "NORTH"}, {"CRUSHER SOUTH", "SOUTH"}, {"CRUSHER EAST", ""}, {"NORTH", ""}};
  for (const auto& c : cases) {
    Report(Cell(kTitle, {{1, c.title1}}, 43));
    EdfTitleValuesRecord values;
    EdfDrawingExtras extras;
    ExtractDrawingValues(file, values, extras);
    EXPECT_EQ(extras.location, c.location) << c.title1;
  }
}

// Dates are read day first, with dots or slashes, and two-digit years get their century: 12 is
// 2012, 67 is 1967. Empty text counts as good. Anything refused, such as an impossible day, dashes
// or the years 1920 and 2050, leaves the text untouched.
TEST_F(ReaderTest, NormaliseEdfDate) {
  const struct {
    const char* in;
    int result;
    const char* out;
  } cases[] = {
      {"5.3.12", 1, "2012-03-05"},     {"05/03/1999", 1, "1999-03-05"}, {"1/2/67", 1, "1967-02-01"},
      {"29/02/2012", 1, "2012-02-29"}, {"", 1, ""},                     {"31/13/2001", 0, "31/13/2001"},
      {"1/1/1920", 0, "1/1/1920"},     {"31/02/2012", 0, "31/02/2012"}, {"29/02/2013", 0, "29/02/2013"},
      {"31/04/2012", 0, "31/04/2012"}, {"0/1/2012", 0, "0/1/2012"},     {"12-03-2012", 0, "12-03-2012"},
      {"12/03", 0, "12/03"},           {"1/1/2050", 0, "1/1/2050"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(NormaliseEdfDate(text), c.result) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// Each replaced quote adds a note showing the value just after that change, so the first note for
// A'B"C still contains the double quote. In the umlaut case the literal is split because a hex
// escape would otherwise take the following D as another digit.
TEST_F(ReaderTest, CleanEdfValue) {
  const struct {
    std::string in, out, notes;
  } cases[] = {
      {"PLAIN", "PLAIN", ""},
      {"A'B\"C", "A B C", "L -> changed quote to space in 'A B\"C'\nL -> changed quote to space in 'A B C'\n"},
      {"X\x06Y\x06", "XIYI", "L -> changed chr(6) to 'I' in 'XIY\x06'\n"},
      {"A\tB\xE9", "A B\xE9", "L -> changed chr(9) to '?' in  'A B\xE9'\n"},
      {"S\xDC" "D 90\xB0", "S\xDC" "D 90\xB0", ""},  // umlauts and the degree sign stay
      {"45%%d", "45DEG", ""},
      {"45^ AND 30^", "45DEG AND 30DEG", ""},
      {"\"", " ", "L -> changed quote to space in ' '\n"},
  };
  for (const auto& c : cases) {
    std::string value = c.in, notes;
    CleanEdfValue(value, notes, "L");
    EXPECT_EQ(value, c.out) << c.in;
    EXPECT_EQ(notes, c.notes) << c.in;
  }
  // A value full of "^" grows only up to 511 characters.
  std::string value(255, '^'), notes;
  // Each "^" becomes three characters, so 255 of them would need 765; the growth has to stop at
  // the limit.
  CleanEdfValue(value, notes, "L");
  EXPECT_EQ(value.size(), 511u);
  EXPECT_EQ(value.substr(0, 6), "DEGDEG");
}

TEST_F(ReaderTest, CleanEdfText) {
  // The text marker here has a space before its equals sign, unlike the lines that Cell writes.
  std::string text = "<<A>>, string =<<B\r\n>>";
  CleanEdfText(text);
  EXPECT_EQ(text, "AB");
}

// The command's confirmation: no datasource is open, so every name falls back to the fixed one.
TEST_F(ReaderTest, EmptySelectionAndConfirmationList) {
  WriteText(Root() / "ui.script",
            "box | caption=Corvane PopulateFromEDF | text=\\n\\nTOTAL 0 DGNS in selection\\n\\nsorry | press=OK\n"
            "dialog | title=Corvane Populate FROM EDF version 3.7.5.8 | press=Cancel\n");
  setenv("CORVANE_UI_SCRIPT", (Root() / "ui.script").c_str(), 1);
  mfc::ResetUi();
  // The scripted dialog title above ends in this version, so the two have to be changed together.
  ModuleVersion = "3.7.5.8";
  const std::vector<uint32_t> ids(45, 9999);
  // The id arrays are filled but the count is 0: the count alone decides that nothing is selected,
  // and the run ends at the message box.
  EXPECT_EQ(PopulateFromEDF(ids.data(), ids.data(), ids.data(), 0), 0);
  EXPECT_NE(Logs().find("\n\nno DGN files selected\nterminated\n"), std::string::npos) << Logs();

  EXPECT_EQ(PopulateFromEDF(ids.data(), ids.data(), ids.data(), 45), 0);
  std::string list;
  // Each entry is 18 characters with its line feed, so 39 of them make 702. The message is cut at
  // 511, which is 28 whole names and 7 characters of the next, so the comparison ends inside the
  // names.
  for (int i = 0; i < 39; ++i) list += "\n660-E-12917_3.DGN";
  list += "\n..and more\n\nTOTAL 45 DGNS\n\nThis will OVERWRITE the PW stored attributes using the text in the drawings";
  EXPECT_EQ(PopFromEdfMessage, list.substr(0, 511));
  EXPECT_EQ(ProgressText, PopFromEdfMessage);
  EXPECT_NE(Logs().find("\n\nUser cancelled\nterminated\n"), std::string::npos) << Logs();
  // The variable belongs to the whole process, so it is taken back to keep this script out of
  // later tests.
  unsetenv("CORVANE_UI_SCRIPT");
  mfc::ResetUi();
}

}  // namespace
}  // namespace populatefromedf
