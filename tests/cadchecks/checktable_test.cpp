// The check table and the selection, read from the two files of the sys folder.
#include "cad_fixture.h"

namespace cadchecks_test {
namespace {

class CheckTableTest : public CadTest {
 protected:
  void Selected(const std::string& text) { Put(SysDir + "Checks-Selected.txt", text); }
  void Custom(const std::string& text) { Put(SysDir + "Checks-Custom.txt", text); }
  // The selection counts from 1, so the copy runs from slot 1 up to and including slot Count.
  std::vector<int> Ids() const {
    return std::vector<int>(SelectedChecks.Ids + 1, SelectedChecks.Ids + 1 + SelectedChecks.Count);
  }
};

// Each row gives the text of the selection file, the expected return, the ids left in
// SelectedChecks and a fragment of the message box. A refused file keeps the ids accepted before
// the bad line, as {1010} in the second row shows, so a caller must go by the return value and not
// by Count.
TEST_F(CheckTableTest, Selection) {
  // One line more than the 50 the selection takes; the same check may be repeated, so 50 equal ids
  // are expected.
  std::string fiftyOne;
  for (int i = 0; i < 51; ++i) fiftyOne += "LIST_IS3D\n";
  const struct {
    const char* what;
    std::string text;
    int result;
    std::vector<int> ids;
    const char* box;   // a fragment of the box shown, or null
  } cases[] = {
      {"shorter names are tested first", "LIST_REFS_AND_RASTERS\nCHECK_WATERMARK_PERCENT_FILES\n", 1, {1030, 1010}, nullptr},
      {"the table's own name is unknown", "CHECK_WATERMARK\nCHECK_MISSING_REF\n", 0, {1010},
       "Unknown check in Checks-selected file CHECK_MISSING_REF\\nCannot continue"},
      {"the plural is known", "CHECK_MISSING_REFS\r\n", 1, {1032}, nullptr},
      {"a name among other words", "CHECK_LEVEL_DESCS  # levels need a description\n", 1, {1065}, nullptr},
      {"comments, short lines, a last line without line end",
       "# report columns\nLIST_IS3D\r\nabc\n\n#CHECK_WATERMARK\nLIST_WORKING_UNITS", 1, {2100}, nullptr},
      {"a custom name cannot be selected", "MY_OWN_CHECK\n", 0, {}, "Unknown check in Checks-selected file MY_OWN_CHECK"},
      {"the line is shown as it is, never read as a format", "100%s%n\n", 0, {},
       "Unknown check in Checks-selected file 100%s%n\\nCannot continue"},
      {"a 51st line is refused", fiftyOne, 0, std::vector<int>(50, 2100), "Checks-selected file C:\\Corvane\\sys\\Checks-Selected.txt"},
  };
  // The rows share one fixture and SelectedChecks is not cleared between them, so the id
  // comparison also shows that each load starts from an empty selection.
  for (const auto& c : cases) {
    Selected(c.text);
    // The transcript gathers the boxes shown. Without this a box from an earlier row could satisfy
    // the search below or spoil the rows that expect none.
    std::filesystem::remove(root + "/transcript.txt");
    EXPECT_EQ(LoadSelectedChecks(), c.result) << c.what;
    EXPECT_EQ(Ids(), c.ids) << c.what;
    if (c.box) {
      EXPECT_NE(Transcript().find(c.box), std::string::npos) << c.what << "\n" << Transcript();
    } else {
      EXPECT_EQ(Transcript(), "") << c.what;
    }
  }
  // Unlike the custom file, the selection file is required: without it the load fails with a box.
  std::filesystem::remove(win::MapPath(SysDir + "Checks-Selected.txt"));
  EXPECT_EQ(LoadSelectedChecks(), 0);
  EXPECT_NE(Transcript().find("caption=Corvane | text=Failed to open selected checks file C:\\Corvane\\sys\\Checks-Selected.txt"),
            std::string::npos);
}

TEST_F(CheckTableTest, CustomRecords) {
  // A record is four lines: name, input type, input and header. The 18 built-in rows plus 33
  // records make 51, one too many, so C0 to C31 fill rows 19 to 50 and C32 is refused.
  std::string thirtyThree;
  for (int i = 0; i < 33; ++i) thirtyThree += "C" + std::to_string(i) + "\nINPUT_TYPE_NONE\n\nH\n";
  const struct {
    const char* what;
    std::string text;
    int result;
    int rows;
    int inputType;           // of the last row
    std::string lastName;
    const char* box;
  } cases[] = {
      {"comments before each field; an empty input for NONE",
       "# custom\nMY_CHECK\n# type\nINPUT_TYPE_NONE\n\n# header\nMy Header\n", 1, 19, INPUT_TYPE_NONE, "MY_CHECK", nullptr},
      {"the last keyword found wins", "XW\r\nINPUT_TYPE_XML INPUT_TYPE_WATERMARKS\r\nC:\\in.xml\r\nXW head\r\n", 1, 19,
       INPUT_TYPE_WATERMARKS, "XW", nullptr},
      {"a record cut by the end of the file", "A1\nINPUT_TYPE_TEXTS\nC:\\t.txt\nHead", 1, 18, 0, "LIST_IS3D", nullptr},
      {"a one-character name starts the next record", "X\nAB\nINPUT_TYPE_GRAPHICS\nC:\\g\nG\n", 1, 19,
       INPUT_TYPE_GRAPHICS, "AB", nullptr},
      {"bad input type", "BAD\nINPUT_WHATEVER\nC:\\x\nH\n", 0, 18, 0, "LIST_IS3D",
       "Check-Custom file check BAD has bad input-type\\nCannot continue"},
      {"bad input file", "DG\nINPUT_TYPE_DGNFILE\n\nH\n", 0, 18, 0, "LIST_IS3D",
       "Check-Custom file check DG has bad input-file\\nCannot continue"},
      {"a 51st row is refused", thirtyThree, 0, 50, INPUT_TYPE_NONE, "C31", "Checks-Custom.txt holds more checks"},
  };
  for (const auto& c : cases) {
    Custom(c.text);
    std::filesystem::remove(root + "/transcript.txt");
    EXPECT_EQ(LoadCheckTable(), c.result) << c.what;
    // Count is also the index of the last row. Where no record was taken it stays 18, and the last
    // row is the built-in LIST_IS3D with input type 0.
    EXPECT_EQ(CheckTable.Count, c.rows) << c.what;
    EXPECT_EQ(CheckTable.InputType[CheckTable.Count], c.inputType) << c.what;
    EXPECT_EQ(CheckTable.Name[CheckTable.Count], c.lastName) << c.what;
    if (c.box) {
      EXPECT_NE(Transcript().find(c.box), std::string::npos) << c.what << "\n" << Transcript();
    }
  }
  // The custom row itself is valid here, so the failure of PrepareChecks comes from the selection,
  // which takes built-in names only.
  Custom("MY_XML\r\nINPUT_TYPE_XML\r\nC:\\in.xml\r\nXW head\r\n");
  Selected("MY_XML\n");
  EXPECT_EQ(PrepareChecks(), 0) << "custom rows cannot be selected";
  Selected("CHECK_WATERMARK\nLIST_IS3D\n");
  EXPECT_EQ(PrepareChecks(), 1);
  // Row 19 is the first after the built-in ones. A custom row gets Id 0, for which RunCheck has no
  // evaluator.
  EXPECT_EQ(CheckTable.Input[19], "C:\\in.xml");
  EXPECT_EQ(CheckTable.Id[19], 0);
  EXPECT_EQ(CheckTable.Input[5], "C:\\Corvane\\sys\\BorderSheets.txt");
  // The lookup ignores case and returns a row number counted from 1, which leaves 0 free to mean
  // that the name is not there.
  EXPECT_EQ(CheckIndexByName("my_xml"), 19);
  EXPECT_EQ(CheckIndexByName("list_refs"), 3);
  EXPECT_EQ(CheckIndexByName("NOPE"), 0);

  // A missing custom file is no error: the load succeeds with the built-in rows and only leaves a
  // note in the log.
  std::filesystem::remove(win::MapPath(SysDir + "Checks-Custom.txt"));
  EXPECT_EQ(LoadCheckTable(), 1);
  EXPECT_EQ(CheckTable.Count, 18);
  EXPECT_NE(Log().find("\tNO custom checks defined\n"), std::string::npos);
}

TEST_F(CheckTableTest, TheDefaultFilesLoad) {
  // The files come from the source tree, so an edit there that the loaders refuse fails here. The
  // count of 18 below also means that the default custom file adds no row.
  for (const char* name : {"Checks-Custom.txt", "Checks-Selected.txt"})
    Put(SysDir + name, Slurp(std::string(CORVANE_SOURCE_DIR) + "/module/res/" + name));
  EXPECT_EQ(PrepareChecks(), 1);
  EXPECT_EQ(CheckTable.Count, 18);
  ASSERT_GT(SelectedChecks.Count, 2);
  EXPECT_EQ(SelectedChecks.Ids[1], 1010);
}

// Just one trailing dot is dropped: "001Plan.." still ends in a dot afterwards and so differs from
// "001plan". The sign of the result orders the names.
TEST(CompareFileNames, CaseAndOneTrailingDot) {
  EXPECT_EQ(CompareFileNames("001Plan.dgn", "001PLAN.DGN"), 0);
  EXPECT_EQ(CompareFileNames("001Plan.", "001plan"), 0);
  EXPECT_NE(CompareFileNames("001Plan..", "001plan"), 0);
  EXPECT_LT(CompareFileNames("a", "b"), 0);
}

}  // namespace
}  // namespace cadchecks_test
