// The attribute sheet's form checks and rows, over records written with the record writer and a
// small form set (a self-naming sub-form included).
#include "data/xmlrecord.h"
#include "production/attsheet.h"
#include "shell/helpers.h"
#include "qa_fixture.h"

namespace qasheets_test {
namespace {

class AttSheetTest : public QaTest {
 protected:
  void SetUp() override {
    QaTest::SetUp();
    Put("C:\\Corvane\\sys\\Attributes-selected.txt", "filename\nSheetNumber\nLeadProjectNumber\nPlanStatus\nDrawingType\n"
                                                  "RULEMELD_WATERMARK_STATUS\n");
    Put("C:\\tabulon\\xmlcache\\main.xml",
        "<textbox meta=\"SheetNumber\" />\n<textbox meta=\"LeadProjectNumber\" />\n"
        "<droplist meta=\"PlanStatus\">\n<data>IFC</data>\n<data src=\"loop\">Loop</data>\n</droplist>\n"
        "<combo meta=\"DrawingType\">\n<data>Plan</data>\n</combo>\n");
    // A sub-form naming itself again: read once, never without end.
    Put("C:\\tabulon\\xmlcache\\loop.xml", "<droplist meta=\"PlanStatus\">\n<data src=\"loop\">Loop</data>\n</droplist>\n");
  }
  // The record's own file name line is its base name with ".dgn" (base may name a sub-folder first).
  void Record(const std::string& base, const std::vector<std::pair<std::string, std::string>>& items) {
    const std::string path = TempDir + base + ".XML";
    win::CreateFolderTree(SplitPath(path).drive + SplitPath(path).folder);
    ASSERT_EQ(CreateDocRecord(path, "001Plan.dgn", ""), 1);
    for (const auto& [tag, value] : items) WriteDocRecordItem(tag, value);
    FinishDocRecord();
    files += path + "\n";
  }
  std::vector<std::string> Rows() {
    Put(TempDir + "files.txt", files);
    EXPECT_EQ(WriteAttsXlsInput(TempDir + "xlsinput.txt", "C:\\r.xls", 1, 2, sheets, "Projects/Plant/Area1/Sheets"), 1);
    std::vector<std::string> lines;
    std::istringstream in(Slurp(win::MapPath(TempDir + "xlsinput.txt")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string files;
};

TEST_F(AttSheetTest, FormChecksSheetNumbersAndWatermark) {
  // Row 1: good apart from its short sheet number; row 2: a value not listed, a wrong lead number.
  Record("a\\001Plan", {{"SheetNumber", "1"}, {"LeadProjectNumber", "H12-345-678"},
               {"PlanStatus", "Loop"}, {"DrawingType", "anything"}});
  Record("b\\001Plan", {{"SheetNumber", "0001"}, {"LeadProjectNumber", "123-456"},
               {"PlanStatus", "Draft"}, {"DrawingType", ""}});
  const std::vector<std::string> l = Rows();
  ASSERT_GE(l.size(), 5u + 7 * 5);
  EXPECT_EQ(l[4], "7");
  const size_t r1 = 5 + 7 * 3, r2 = r1 + 7;
  // A short sheet number is flagged and the row is not complete (it was red yet counted good).
  EXPECT_EQ(l[r1], "[r]Incomplete");
  EXPECT_EQ(l[r1 + 1], "[r]001-PLAN-A");   // a red cell in the row (the missing watermark)
  EXPECT_EQ(l[r1 + 2], "[r]1%TIP%3 or 4-digit number required (leading zeros)");
  EXPECT_EQ(l[r1 + 6], "[r]missing");   // no drawing beside the record
  EXPECT_EQ(l[r2], "[r]Incomplete");
  EXPECT_EQ(l[r2 + 1], "[r]001-PLAN-A");
  EXPECT_EQ(l[r2 + 3], "[r]123-456(WRONG FORMAT)");
  EXPECT_EQ(l[r2 + 4], "[r]Draft (not listed)");
  EXPECT_EQ(l[r2 + 5], "[r]BLANK");
  EXPECT_NE(Slurp(LogFilePath).find("\tPercent Good = 0 of 2\n"), std::string::npos);
  EXPECT_NE(Slurp(LogFilePath).find("form loop is open already"), std::string::npos);
  EXPECT_NE(Slurp(win::MapPath(TempDir + "xlsinput.txt")).find("[b]0% of drawings fully completed"), std::string::npos);
}

TEST_F(AttSheetTest, LeadingZerosMatchTheSheetNumber) {
  Record("001Plan", {{"SheetNumber", "001"}, {"LeadProjectNumber", "1.5"},
               {"PlanStatus", "IFC"}, {"DrawingType", "Plan"}});
  const std::vector<std::string> l = Rows();
  const size_t r1 = 5 + 7 * 3;
  EXPECT_EQ(l[r1], "Complete");
  EXPECT_EQ(l[r1 + 1], "[r]001-PLAN-A");   // a red cell in the row (the missing watermark)
  EXPECT_NE(Slurp(LogFilePath).find("\tPercent Good = 1 of 1\n"), std::string::npos);
}

// An attribute column FILENAME follows the record's file name line, empty or holding another
// name: the row keeps the document's name.
TEST_F(AttSheetTest, AttributeNamedFileNameKeepsTheDocumentName) {
  for (const char* attribute : {"", "legacy_name.dwg"}) {
    SCOPED_TRACE(attribute);
    files.clear();
    Record("001Plan", {{"SheetNumber", "001"}, {"LeadProjectNumber", "1.5"}, {"PlanStatus", "IFC"},
                       {"DrawingType", "Plan"}, {"FILENAME", attribute}});
    const std::vector<std::string> l = Rows();
    const size_t r1 = 5 + 7 * 3;
    ASSERT_GT(l.size(), r1 + 1);
    EXPECT_EQ(l[r1 + 1], "[r]001-PLAN-A");
  }
}

TEST_F(AttSheetTest, FormCheckTable) {
  struct Case {
    const char* form;   // the main form
    const char* value;  // the record's value of attribute "A"
    const char* cell;   // the cell of column "A" afterwards ("" unmarked)
  };
  const std::string list = "<droplist meta=\"A\">\n<data>One</data>\n<data PWATT=\"Two\">2</data>\n</droplist>\n";
  const std::string lead = "<textbox meta=\"LeadProjectNumber\" />\n";
  const Case cases[] = {
      {list.c_str(), "One", ""},
      {list.c_str(), "Two", ""},                               // the PWATT alias
      {list.c_str(), "Three", "[r]Three (not listed)"},
      {list.c_str(), "", "[r]BLANK"},
      {"<combo meta=\"A\">\n<data>One</data>\n</combo>\n", "Any", ""},
      {"<combo meta=\"A\">\n</combo>\n", "", "[r]BLANK"},
      {"<textbox meta=\"A\" allowblank=\"true\" />\n", "", ""},
      {"<textbox meta=\"A\" />\n", "", "[r]BLANK"},
      // The sub-form named by the chosen value judges its own fields.
      {"<droplist meta=\"B\">\n<data src=\"sub\">Yes</data>\n</droplist>\n", "", "[r]BLANK"},
  };
  Put("C:\\tabulon\\xmlcache\\sub.xml", "<textbox meta=\"A\" />\n");
  for (const Case& c : cases) {
    Put("C:\\tabulon\\xmlcache\\main.xml", c.form);
    const std::string record = TempDir + "r.XML";
    ASSERT_EQ(CreateDocRecord(record, "r.dgn", ""), 1);
    WriteDocRecordItem("A", c.value);
    WriteDocRecordItem("B", "Yes");
    FinishDocRecord();
    AttCheckColumns = {"Index", "A"};
    AttCheckColumnCount = 2;
    AttCheckRow.assign(300, "");
    AttCheckRow[0] = "Complete";
    CheckRecordAgainstForms(record, "C:\\tabulon\\xmlcache");
    EXPECT_EQ(AttCheckRow[1], c.cell) << c.form << " / " << c.value;
    EXPECT_EQ(AttCheckRow[0], *c.cell ? "[r]Incomplete" : "Complete") << c.form << " / " << c.value;
  }
  // Lead project numbers: 11 or 8 characters of the pattern, or a point in second place.
  const std::pair<const char*, bool> numbers[] = {{"H12-345-678", true}, {"123-45/6", true}, {"1.5", true},
                                                  {"h12.34567", false}, {"123-456", false}, {"X12-345-678", false}};
  Put("C:\\tabulon\\xmlcache\\main.xml", lead);
  for (const auto& [number, ok] : numbers) {
    const std::string record = TempDir + "r.XML";
    ASSERT_EQ(CreateDocRecord(record, "r.dgn", ""), 1);
    WriteDocRecordItem("LeadProjectNumber", number);
    FinishDocRecord();
    AttCheckColumns = {"Index", "LeadProjectNumber"};
    AttCheckColumnCount = 2;
    AttCheckRow.assign(300, "");
    CheckRecordAgainstForms(record, "C:\\tabulon\\xmlcache");
    EXPECT_EQ(AttCheckRow[1], ok ? "" : std::string("[r]") + number + "(WRONG FORMAT)") << number;
  }
  // A field named like one of the record's own lines checks the attribute of that name.
  Put("C:\\tabulon\\xmlcache\\main.xml", "<textbox meta=\"Description\" />\n");
  const std::string record = TempDir + "r.XML";
  ASSERT_EQ(CreateDocRecord(record, "r.dgn", "The document's own", true), 1);
  WriteDocRecordItem("DESCRIPTION", "");
  FinishDocRecord();
  AttCheckColumns = {"Index", "DESCRIPTION"};
  AttCheckColumnCount = 2;
  AttCheckRow.assign(300, "");
  CheckRecordAgainstForms(record, "C:\\tabulon\\xmlcache");
  EXPECT_EQ(AttCheckRow[1], "[r]BLANK");
}

TEST_F(AttSheetTest, ReferenceModeWritesTheKeptColumnsTheOrderFileNames) {
  // LeadProjectNumber, DocumentClass and DrawingCategory are not in the order file: N is 4.
  Put("C:\\Corvane\\sys\\Attributes-selected.txt", "filename\nSheetNumber\nPlanStatus\nDrawingType\nDescription\n");
  Record("a", {{"SheetNumber", "001"}, {"PlanStatus", "Draft"}, {"DrawingType", ""},
               {"Description", "x"}});
  Put(TempDir + "files.txt", files);
  const int32_t reference = FindProjectByPath("Projects\\Plant\\Area1\\Reference Drawings");
  ASSERT_EQ(WriteAttsXlsInput(TempDir + "xlsinput.txt", "C:\\r.xls", 1, 1, reference, "Projects/Plant/Area1/Reference Drawings"), 1);
  std::vector<std::string> l;
  std::istringstream in(Slurp(win::MapPath(TempDir + "xlsinput.txt")));
  for (std::string line; std::getline(in, line);) l.push_back(line);
  ASSERT_GE(l.size(), 5u + 4 * 5);
  EXPECT_EQ(l[4], "4");
  const std::vector<std::string> titles(l.begin() + 13, l.begin() + 17);
  EXPECT_EQ(titles, (std::vector<std::string>{"Document Name", "PlanStatus", "DrawingType", "Description"}));
  // The value not listed shows unmarked with one blank; a blank choice is written empty.
  const std::vector<std::string> row(l.begin() + 17, l.begin() + 21);
  EXPECT_EQ(row[1], "Draft ");
  EXPECT_EQ(row[2], "");
  EXPECT_EQ(row[3], "x");
}

TEST_F(AttSheetTest, EveryRowGetsItsOwnWatermarkStatus) {
  struct Case {
    const char* base;
    int status;   // the stamp's status code; -1 no drawing, -2 a file that is not a V8 drawing
    uint32_t expiry;
    const char* cell;
  };
  const Case cases[] = {
      {"w1", 1, 0, "OK"},
      {"w2", 2, 0, "[r]File Modified"},
      {"w3", 2, 1000, "[r]Stamp Expired"},
      {"w4", 4, 0, "[r]Stamped Invalid"},
      {"w5", 0, 0, "[r]Stamped Invalid"},   // "Invalid" is no valid stamp
      {"w6", 9, 0, "[r]Stamped Invalid"},   // nor is an unknown status
      {"w7", -1, 0, "[r]missing"},
      {"w8", -2, 0, "DGN not v8"},
      {"w9", 1, 0, "OK"},
  };
  for (const Case& c : cases) {
    if (c.status >= 0) Drawing(std::string(c.base) + ".dgn", Model({Watermark(uint16_t(c.status), "d", c.expiry)}));
    if (c.status == -2) Put(TempDir + c.base + ".dgn", "x");
    Record(c.base, {{"SheetNumber", "001"}});
  }
  const std::vector<std::string> l = Rows();
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(l[5 + 7 * (3 + k) + 6], cases[k].cell) << cases[k].base;
}

}  // namespace
}  // namespace qasheets_test
