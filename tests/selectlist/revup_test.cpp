// In process, on a seeded datasource: the rev-up helpers with the host's real rev-up commands,
// the revised-document creation, the list rules and the search-list dialog's paste.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "attributes/revup.h"
#include "attributes/selectlist.h"
#include "common/temp_prefix.h"
#include "data/attbyname.h"
#include "data/docs.h"
#include "data/lookup.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "pwclient/datasource.h"
#include "revup.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;

namespace {

// The revisions cover three cases: "~" steps to "A", "9" grows to "10", and "Z" has nowhere
// further to go. An attr line belongs to the document line above it.
const char kSeed[] = R"SEED(
user | designer | Demo designer
application | 1 | MicroStation
environment | 1 | Drawings | 1 | dms_drawings
columns | Drawings | text | DRAWING_NO, REVISION_NO, TITLE1, ENTERPRISE_STATUS, OWNER_NAME, LOCATION_PREFIX
columns | Drawings | text | PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO
folder | Projects | env=Drawings
document | Projects | 060-M-12000/~ | file=060-M-12000_~.dgn | app=MicroStation | content=drawing A
attr | DRAWING_NO | 060-M-12000/~
attr | REVISION_NO | ~
attr | TITLE1 | PUMP HOUSE
document | Projects | 060-M-12001/9 | file=060-M-12001_9.dgn | app=MicroStation | content=drawing B
attr | DRAWING_NO | 060-M-12001/9
attr | REVISION_NO | 9
document | Projects | 060-M-12002/Z | file=060-M-12002_Z.dgn | app=MicroStation | content=drawing C
attr | DRAWING_NO | 060-M-12002/Z
)SEED";

class RevUp : public corvane_test::TempPrefixTest {
 protected:
  // The order matters. The logs folder is made before the log file, and the seed goes in before
  // SetCurrentUser and FindProjectByPath, because "designer" and "Projects" come from it.
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = root + "/home/";
    fs::create_directories(root + "/home/logs");
    CreateLogFile("REVUP_TEST");
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    ASSERT_TRUE(pwc::ApplySeed(kSeed, root, &error)) << error;
    ASSERT_TRUE(pwc::SetCurrentUser("designer", false, &error)) << error;
    projectId = FindProjectByPath("Projects");
    pwhost::Reset();   // no rev-up commands until a test adds them
  }
  void TearDown() override {
    pwc::CloseDatasource();
    TempPrefixTest::TearDown();
  }
  int32_t Doc(const char* name) {
    int32_t id = 0;
    Finddocname(name, projectId, nullptr, nullptr, id);
    return id;
  }
  std::string Att(int32_t documentId, const char* column) {
    std::string value;
    GetDocAtt(projectId, documentId, 0, column, value);
    return value;
  }
  std::string Log() const {
    std::ifstream in(win::MapPath(LogFilePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string File(int32_t documentId) {
    std::string path;
    fs::create_directories(root + "/out");
    if (!CopyOutDoc(projectId, documentId, root + "/out", path)) return "?";
    std::ifstream in(win::MapPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int32_t projectId = 0;
};

TEST(RevupNames, RevisionRules) {
  // "~" stands before the first revision and becomes "A" or "0", depending on the flag. Numbers
  // are read whole, so "19" gives "20". "Z" has no successor and an empty name has no revision, so
  // both come back unchanged.
  struct {
    const char* drawingNo;
    bool alphabetic;
    const char* next;
  } rows[] = {{"060-M-12000/~", true, "060-M-12000/A"}, {"060-M-12000/B", true, "060-M-12000/C"},
              {"060-M-12000/Z", true, "060-M-12000/Z"}, {"060-M-12000/~", false, "060-M-12000/0"},
              {"060-M-12000/3", false, "060-M-12000/4"}, {"060-M-12000/9", false, "060-M-12000/10"},
              {"060-M-12000/19", false, "060-M-12000/20"}, {"", true, ""}};
  for (auto& r : rows) {
    // RevupRecordandFindnewDoc looks for the new document under the name it works out itself. If
    // the two functions drifted apart, the command would make a document that the helper could not
    // find.
    EXPECT_EQ(NextRevupName(r.drawingNo, r.alphabetic), r.next) << r.drawingNo;
    // The host's rev-up commands follow the same rule.
    EXPECT_EQ(explorer::NextRevisionName(r.drawingNo, r.alphabetic), r.next) << r.drawingNo;
  }
}

TEST_F(RevUp, HostCommandMakesTheNextRevisionAndItIsFound) {
  explorer::RegisterRevUpCommands();
  const int32_t source = Doc("060-M-12000/~");
  int32_t newDoc = 0, newProject = 0;
  // The new document and its project come back through the last two arguments. 1 means found; the
  // tests below get 0 when the command made nothing and -2 when it is absent or fails.
  ASSERT_EQ(RevupRecordandFindnewDoc(projectId, source, 0, true, newDoc, newProject), 1) << Log();
  EXPECT_EQ(newDoc, Doc("060-M-12000/A"));
  EXPECT_EQ(newProject, projectId);
  EXPECT_EQ(File(newDoc), "drawing A");
  EXPECT_EQ(Att(newDoc, "DRAWING_NO"), "060-M-12000/A");
  EXPECT_EQ(Att(newDoc, "REVISION_NO"), "A");
  EXPECT_EQ(Att(newDoc, "TITLE1"), "PUMP HOUSE");
  // The property call reads row 0 of the current selection, so the document has to be selected
  // first.
  ASSERT_TRUE(aaApi_SelectDocument(projectId, newDoc) == 1);
  EXPECT_EQ(win::Narrow(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0)), "060-M-12000_A.dgn");
  EXPECT_EQ(Att(source, "DRAWING_NO"), "060-M-12000/~");   // the source is unchanged
  // From the new revision, the next.
  int32_t third = 0;
  ASSERT_EQ(RevupRecordandFindnewDoc(projectId, newDoc, 0, true, third, newProject), 1) << Log();
  EXPECT_EQ(third, Doc("060-M-12000/B"));
  // Numeric: "9" -> "10".
  ASSERT_EQ(RevupRecordandFindnewDoc(projectId, Doc("060-M-12001/9"), 0, false, newDoc, newProject), 1) << Log();
  EXPECT_EQ(newDoc, Doc("060-M-12001/10"));
  EXPECT_EQ(Att(newDoc, "REVISION_NO"), "10");
  // "Z" stays "Z": the name is taken (the waits are scaled to nothing).
  EXPECT_EQ(RevupRecordandFindnewDoc(projectId, Doc("060-M-12002/Z"), 0, true, newDoc, newProject), -1);
}

TEST_F(RevUp, FailuresOfTheCommand) {
  int32_t newDoc = 0, newProject = 0;
  const int32_t source = Doc("060-M-12000/~");
  // No rev-up item at all.
  EXPECT_EQ(RevupRecordandFindnewDoc(projectId, source, 0, true, newDoc, newProject), -2);
  EXPECT_NE(Log().find("\tREVUP NOTFOUND \n"), std::string::npos);
  // The command fails: nothing is made.
  explorer::RegisterRevUpCommands();
  // The failure sits in the copy call, so this time the command is found but cannot finish. The
  // result is -2, as for a missing command, and the lookup by name shows that no "A" was left
  // behind.
  pwc::InjectFailure("aaApi_CopyDocument");
  EXPECT_EQ(RevupRecordandFindnewDoc(projectId, source, 0, true, newDoc, newProject), -2);
  EXPECT_EQ(Doc("060-M-12000/A"), 0);
}

TEST_F(RevUp, CommandFoundByItsDisplayName) {
  struct Row {
    const wchar_t* label;
    bool alphabetic;
    bool found;
  };
  // Case is ignored, and "Revise Up" counts as well as "Rev-Up". The last two rows show the
  // limits: text after the kind spoils the match, and so does "Down", even with "Alpha" at the
  // end.
  const Row rows[] = {{L"REV-UP ALPHA", true, true},   {L"rev-up numeric", false, true},
                      {L"Revise Up Numeric", false, true}, {L"rev-up alpha x", true, false},
                      {L"Rev Down Alpha", true, false}};
  for (const Row& r : rows) {
    // Without this reset, a matching command left by an earlier row could be found in place of
    // this row's.
    pwhost::Reset();
    uint32_t id = pwhost::AddForeignDocumentCommand(L"Tools", r.label, [](const std::vector<AADOC_ITEM>&) { return 1; });
    EXPECT_EQ(FindRevUpCommandId(r.alphabetic), r.found ? id : 0u) << win::Narrow(r.label);
  }
  // An item past the 50th is not looked at.
  pwhost::Reset();
  // i runs from 0 to 49 and fills the first 50 places, so the matching item added next is the
  // 51st.
  for (int i = 0; i < 50; ++i)
    pwhost::AddForeignDocumentCommand(L"Tools", L"Other " + std::to_wstring(i), [](const std::vector<AADOC_ITEM>&) { return 1; });
  pwhost::AddForeignDocumentCommand(L"Tools", L"Rev-Up Alpha", [](const std::vector<AADOC_ITEM>&) { return 1; });
  EXPECT_EQ(FindRevUpCommandId(true), 0u);
}

TEST_F(RevUp, CommandThatMakesNothingIsNotFound) {
  // The callback reports success without making a document, so the helper gets as far as the
  // lookup and answers 0, not the -2 of a failed command. The log names the revision it expected,
  // "A" after "~".
  pwhost::AddForeignDocumentCommand(L"Tools", L"Rev-Up Alpha", [](const std::vector<AADOC_ITEM>&) { return 1; });
  int32_t newDoc = 0, newProject = 0;
  EXPECT_EQ(RevupRecordandFindnewDoc(projectId, Doc("060-M-12000/~"), 0, true, newDoc, newProject), 0);
  EXPECT_NE(Log().find("didnt find 060-M-12000/A"), std::string::npos);
}

TEST_F(RevUp, CreateRevisedDocFromADrawingFileName) {
  fs::create_directories(root + "/src");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before CreateRevisedDoc reads it.
  std::ofstream(root + "/src/121-P-04567_C.dgn") << "revised drawing";
  int32_t documentId = 0, attRecordId = 0;
  ASSERT_EQ(CreateRevisedDoc(root + "/src/121-P-04567_C.dgn", "Revised", documentId, attRecordId, projectId, 1), 1)
      << Log() << win::Narrow(aaApi_GetLastErrorDetail());
  EXPECT_EQ(documentId, Doc("121-P-04567/C"));
  EXPECT_EQ(File(documentId), "revised drawing");
  // The last four values are the parts of the file name, and SEQNO keeps its leading zero because
  // it is handled as text. The first three do not come from the name.
  const std::pair<const char*, const char*> expected[] = {
      {"ENTERPRISE_STATUS", "BEING REVISED"}, {"OWNER_NAME", "KRLMIN"}, {"LOCATION_PREFIX", ""},
      {"PLANT_AREA_CODE", "121"}, {"DISCIPLINE_CODE", "P"}, {"SEQNO", "04567"}, {"REVISION_NO", "C"}};
  for (const auto& [column, value] : expected) EXPECT_EQ(Att(documentId, column), value) << column;
  ASSERT_TRUE(aaApi_SelectDocument(projectId, documentId) == 1);
  EXPECT_EQ(win::Narrow(aaApi_GetDocumentStringProperty(DOC_PROP_FILENAME, 0)), "121-P-04567_C.dgn");

  // The same again: the creation fails, nothing is written, 0.
  int32_t again = 0, againRecord = 0;
  EXPECT_EQ(CreateRevisedDoc(root + "/src/121-P-04567_C.dgn", "Revised", again, againRecord, projectId, 1), 0);
  EXPECT_EQ(again, 0);
  // A file name without its separators creates nothing.
  std::ofstream(root + "/src/plain.dgn") << "x";
  EXPECT_EQ(CreateRevisedDoc(root + "/src/plain.dgn", "x", again, againRecord, projectId, 1), 0);
  std::string a, d, s, r, e;
  // The split drops the folder, accepts '/' as well as '_' before the revision, and keeps the dot
  // with the extension.
  EXPECT_EQ(SplitDrawingFileName("C:\\x\\060-M-12000/3.dgn", a, d, s, r, e), 1);
  EXPECT_EQ(a + "|" + d + "|" + s + "|" + r + "|" + e, "060|M|12000|3|.dgn");
  EXPECT_EQ(SplitDrawingFileName("060-M12000_3.dgn", a, d, s, r, e), 0);
}

// ---- list rules and the search-list dialog ---------------------------------------------------

TEST(SelectListRules, LineNamesAndCommas) {
  // The name is the first field in upper case and needs a '/' of its own; in "060-M-12000,x/y" the
  // slash is in the second field. "6-M-1/3" has 7 characters and is too short, however long the
  // line. A leading "--" rejects the line even inside quotes.
  struct {
    const char* line;
    const char* name;  // null: no name
  } rows[] = {{"060-m-12000/3,Pump house,42", "060-M-12000/3"}, {"060-M-12000/3", "060-M-12000/3"},
              {"060-M-12000,x/y", nullptr}, {"6-M-1/3", nullptr}, {"\"060-M-1/3, x\",y", "060-M-1/3, X"},
              {",060-M-12000/3", nullptr}, {"6-M-1/3,a title long enough", nullptr},
              {"--060-M-12000/3", nullptr}, {"\"--060-M-1/3\",x", nullptr}};
  for (auto& r : rows) {
    std::string name;
    EXPECT_EQ(ListLineName(r.line, name), r.name != nullptr) << r.line;
    if (r.name) {
      EXPECT_EQ(name, r.name);
    }
  }
  // A comma in first position is not counted, so ",,," gives 2. The count stops at three, so the
  // four commas of "a,b,c,d,e" give 3.
  struct {
    const char* text;
    int commas;
  } counts[] = {{"", 0}, {"a,b", 1}, {",a,b", 1}, {"a,b,c,d,e", 3}, {",,,", 2}};
  for (auto& c : counts) EXPECT_EQ(CountCommas(c.text), c.commas) << c.text;
}

class SearchListDialog : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    TempDir = root + "/work/";
    fs::create_directories(root + "/work");
  }
  // The clipboard outlives the dialog, and the paste test expects to start with no text on it, so
  // it is emptied after each test.
  void TearDown() override {
    EmptyClipboard();
    TempPrefixTest::TearDown();
  }
};

TEST_F(SearchListDialog, PasteWritesTheLongLinesAndMarksTheCommentedOnes) {
  rSearchList dialog;
  ASSERT_TRUE(dialog.Create(IDD_SEARCH_LIST));
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dialog.m_List.IsReportView());
  EXPECT_EQ(dialog.m_List.GetColumnHeading(0), L"Document Numbers");
  // No text on the clipboard: nothing happens.
  dialog.PasteFromClipboard();
  EXPECT_FALSE(fs::exists(root + "/work/DocList.txt"));
  // Lines end at CR, LF, FF or NUL; short ones go; a line is at most 256 characters.
  SetClipboardText(L"060-M-12000/3\r\n--060-M-12001/3\fshort\n\n\n\n060-M-12002/3" + std::wstring(300, L'X'));
  // 0x11 is the key code of Ctrl. Ctrl and V arrive as two separate calls, so the dialog has to
  // remember the first when the second comes.
  dialog.OnListKeyDown(0x11);
  dialog.OnListKeyDown('V');
  std::ifstream in(root + "/work/DocList.txt", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), {});
  // "060-M-12002/3" has 13 characters, so 243 of the 300 X fill its line to 256 and the other 57
  // become a line of their own. The file keeps the leading "--".
  EXPECT_EQ(written, "060-M-12000/3\n--060-M-12001/3\n060-M-12002/3" + std::string(243, 'X') + "\n" +
                         std::string(57, 'X') + "\n");
  ASSERT_EQ(dialog.m_List.GetItemCount(), 4);
  EXPECT_EQ(dialog.m_List.GetItemText(1, 0), L"060-M-12001/3");
  // The list shows the name without its "--", so the item data carries the mark: 1 for a commented
  // line, 0 for a plain one.
  EXPECT_EQ(dialog.m_List.GetItemData(1), 1u);
  EXPECT_EQ(dialog.m_List.GetItemData(0), 0u);
  // V without Ctrl before it does not paste.
  SetClipboardText(L"999-X-00000/1");
  // The Ctrl from the earlier paste must not linger; if it did, this V would paste the new text
  // and the count could change.
  dialog.OnListKeyDown('A');
  dialog.OnListKeyDown('V');
  EXPECT_EQ(dialog.m_List.GetItemCount(), 4);
  dialog.DestroyWindow();
}

}  // namespace
