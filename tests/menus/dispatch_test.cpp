/*
 * Checks that a menu command id or an external command name leads to the expected entry. SetUp
 * builds the popups from all keywords, which gives the items their ids, and then installs Observe
 * as the dispatcher's hook. Observe turns a call into text and appends it to g_calls, so comparing
 * that string checks which entries ran, with what arguments and in what order. Folder and Document
 * build parameter records for theApp.DispatchCommand, while later tests enter through the host or
 * through ExternalCommand. Since g_calls accumulates, the table-driven tests clear it before each
 * row.
 */
#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "production/compliance.h"   // ReportJobName, CertifyMode
#include "mfc/afxmsg.h"
#include "menus_fixture.h"

namespace {

// What the dispatcher called, in order: "Name(projectId)" for folder entries and
// "Name(count: project/document/record ...)" for document entries.
std::string g_calls;
// Observe returns this for ShowDisziplinDialog. With IDCANCEL the compliance entry that normally
// follows does not run, as the cancelled F8 and D10 rows show.
int g_dialogAnswer = IDOK;

// Formats a call by entry name first and by the shape of its arguments after that. The named cases
// come first because their text does not follow from the general folder and document forms.
int Observe(const char* entry, uint32_t projectId, DocIds p, DocIds d, DocIds a, int count) {
  std::string call = entry;
  if (std::string(entry) == "ShowDisziplinDialog") {
    g_calls += call + "();";
    return g_dialogAnswer;
  }
  if (std::string(entry) == "HelpAboutReports") {
    g_calls += call + "();";
    return 0;
  }
  // These two get one document through d, so d must point to at least one id. Project 3 with
  // document 4 becomes "AddEquipment(3, 4);".
  if (std::string(entry) == "AddEquipment" || std::string(entry) == "AddValve") {
    g_calls += call + "(" + std::to_string(projectId) + ", " + std::to_string(*d) + ");";
    return 0;
  }
  // A folder entry is recognised by null arrays, a zero count and a nonzero project.
  // SelectFromList from item F4 does not meet this test and is written in the document form as
  // "SelectFromList(0:);".
  if (!p && !d && !a && count == 0 && projectId != 0) {
    g_calls += call + "(" + std::to_string(projectId) + ");";
    return 0;
  }
  call += "(" + std::to_string(count) + ":";
  // A null array suppresses the triples but the count stays in the text. Two documents from
  // Document() give "(2: 5/100/900 5/101/901);".
  for (int i = 0; p && d && a && i < count; ++i)
    call += " " + std::to_string(p[i]) + "/" + std::to_string(d[i]) + "/" + std::to_string(a[i]);
  g_calls += call + ");";
  return 0;
}

class DispatchTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    // The keywords must be on disk before Build reads them, and Build must run before a test looks
    // up MenuCommandIds, which the base SetUp has zeroed.
    WriteCommands(kAllKeywords);
    Build();
    g_calls.clear();
    g_dialogAnswer = IDOK;
    DispatchObserverForTest = Observe;
  }
  void TearDown() override {
    // The hook is a global that outlives the fixture, so it is cleared here to keep Observe out of
    // later tests.
    DispatchObserverForTest = nullptr;
    MenusTest::TearDown();
  }
  // Dispatches a folder item with the given parameter array.
  int Folder(int item, std::vector<uint32_t> params) {
    MenuCommandParam p;
    // The index is zero-based, so F1 is item 0.
    p.commandId = MenuCommandIds.folder[item];
    // The size is in bytes, four per element: {7, 8, 9} gives 12.
    p.paramSize = static_cast<uint16_t>(params.size() * 4);
    // An empty vector becomes a null pointer, which lets Folder(2, {}) stand for a missing array.
    p.params = params.empty() ? nullptr : params.data();
    return theApp.DispatchCommand(&p);
  }
  // Dispatches a document item on documents (5, 100 + i) with records 900 + i.
  int Document(int item, int count) {
    // Three parallel arrays describe the selection. A count of 2 gives projects {5, 5}, documents
    // {100, 101} and records {900, 901}.
    std::vector<uint32_t> p(count, 5), d, a;
    for (int i = 0; i < count; ++i) {
      d.push_back(100 + i);
      a.push_back(900 + i);
    }
    // A document item receives a four-byte handle to the selection instead of the ids themselves.
    // The handle has to stay registered until DispatchCommand returns, so it is released
    // afterwards.
    uint32_t handle = pwhost::MakeDocCmdParams(p, d, a);
    MenuCommandParam param;
    param.commandId = MenuCommandIds.document[item];
    param.paramSize = 4;
    param.params = &handle;
    int result = theApp.DispatchCommand(&param);
    pwhost::ReleaseDocCmdParams(handle);
    return result;
  }
};

struct Row {
  char popup;         // 'F' or 'D'
  int number;         // item number as in the popup tables (F1 = 1)
  int count;          // documents selected (document items)
  int dialogAnswer;   // what the discipline dialog answers
  int result;
  const char* calls;  // what the dispatcher called, in order
  const char* log;    // a line the dispatcher logs, or null
  int certifyMode;    // -1: not checked
};

// Besides one row per item, extra rows fix the refusals. D4 and D14 return -1 for two documents
// and D19 for none, and D4 logs its line even when it refuses. D10 without a selection is refused
// before the dialog appears, whereas D5 runs with an empty one. The cancelled F8 and D10 rows
// expect CertifyMode 0, so the mode is set even if no compliance entry follows.
const Row kRows[] = {
    {'F', 1, 0, IDOK, 0, "PopulateDrawingEDFsForFolder(7);", nullptr, -1},
    {'F', 2, 0, IDOK, 0, "PopulateFromEDFForFolder(7);", nullptr, -1},
    {'F', 3, 0, IDOK, 0, "ProcessTransmittal(7);", nullptr, -1},
    {'F', 4, 0, IDOK, 0, "SelectFromList(0:);", nullptr, -1},
    {'F', 5, 0, IDOK, 0, "BulkCheckAtts(7);", nullptr, -1},
    {'F', 6, 0, IDOK, 0, "LoadMarkupForFolder(7);", nullptr, -1},
    {'F', 7, 0, IDOK, 0, "ShowDisziplinDialog();UpdateCompliance(7);", nullptr, 0},
    {'F', 8, 0, IDOK, 0, "ShowDisziplinDialog();UpdateCompliance(7);", nullptr, 1},
    {'F', 8, 0, IDCANCEL, 0, "ShowDisziplinDialog();", nullptr, 0},
    {'F', 9, 0, IDOK, 0, "UploadZp(7);", nullptr, -1},
    {'F', 10, 0, IDOK, 0, "UploadSubmittalZp(7);", nullptr, -1},
    {'F', 11, 0, IDOK, 0, "UpdateCompliance(7);", nullptr, 0},
    {'F', 12, 0, IDOK, 0, "UploadVm(7);", nullptr, -1},
    {'F', 13, 0, IDOK, 0, "UploadSubmittalVm(7);", nullptr, -1},
    {'F', 14, 0, IDOK, 0, "VerifySubmittalForFolder(7);", nullptr, -1},
    {'F', 15, 0, IDOK, 0, "CheckAttsXlsForFolder(7);", nullptr, -1},
    {'F', 16, 0, IDOK, 0, "CheckCadForFolder(7);", nullptr, -1},
    {'F', 17, 0, IDOK, 0, "CheckAndEmailResults(7);", nullptr, -1},
    {'F', 18, 0, IDOK, 0, "CheckAndStartEmailResults(7);", nullptr, -1},
    {'F', 19, 0, IDOK, 0, "HelpAboutReports();", nullptr, -1},
    {'D', 1, 2, IDOK, 0, "PopulateDrawingEDFs(2: 5/100/900 5/101/901);", nullptr, -1},
    {'D', 2, 1, IDOK, 0, "PopulateFromEDFNew(1: 5/100/900);", nullptr, -1},
    {'D', 3, 1, IDOK, 0, "PopulateFromEDF(1: 5/100/900);", nullptr, -1},
    {'D', 4, 1, IDOK, 0, "LoadVolumes(1: 5/100/900);", "\tcalling Volumes for 1 doc\n", -1},
    {'D', 4, 2, IDOK, -1, "", "\tcalling Volumes for 2 doc\n", -1},
    {'D', 5, 1, IDOK, 0, "SelectFromList(1: 5/100/900);", nullptr, -1},
    {'D', 6, 3, IDOK, 0, "CheckAtts(3: 5/100/900 5/101/901 5/102/902);", nullptr, -1},
    {'D', 7, 2, IDOK, 0, "CreateLegacyVer(2: 5/100/900 5/101/901);", "\tcalling Legacy for 2 doc\n", -1},
    {'D', 8, 1, IDOK, 0, "LoadMarkup(1: 5/100/900);", nullptr, -1},
    {'D', 9, 2, IDOK, 0, "BulkAttrMod(2: 5/100/900 5/101/901);", nullptr, -1},
    {'D', 10, 1, IDOK, 0, "ShowDisziplinDialog();ConformCompliance(1: 5/100/900);", nullptr, 0},
    {'D', 10, 1, IDCANCEL, 0, "ShowDisziplinDialog();", nullptr, 0},
    {'D', 11, 1, IDOK, 0, "ShowDisziplinDialog();ConformCompliance(1: 5/100/900);", nullptr, 1},
    {'D', 12, 1, IDOK, 0, "UploadDocsZp(1: 5/100/900);", nullptr, -1},
    {'D', 13, 1, IDOK, 0, "UploadSubmittalDocsZp(1: 5/100/900);", nullptr, -1},
    {'D', 14, 1, IDOK, 0, "EditZp(1: 5/100/900);", nullptr, -1},
    {'D', 14, 2, IDOK, -1, "", nullptr, -1},
    {'D', 15, 1, IDOK, 0, "DownloadZp(1: 5/100/900);", nullptr, -1},
    {'D', 16, 1, IDOK, 0, "ConformCompliance(1: 5/100/900);", nullptr, 0},
    {'D', 17, 1, IDOK, 0, "UploadDocsVm(1: 5/100/900);", nullptr, -1},
    {'D', 18, 1, IDOK, 0, "UploadSubmittalDocsVm(1: 5/100/900);", nullptr, -1},
    {'D', 19, 1, IDOK, 0, "EditVm(1: 5/100/900);", nullptr, -1},
    {'D', 19, 0, IDOK, -1, "", nullptr, -1},
    {'D', 20, 1, IDOK, 0, "DownloadVm(1: 5/100/900);", nullptr, -1},
    {'D', 21, 1, IDOK, 0, "VerifySubmittalForDocs(1: 5/100/900);", nullptr, -1},
    {'D', 22, 1, IDOK, 0, "CheckAttsXlsForDocs(1: 5/100/900);", nullptr, -1},
    {'D', 23, 1, IDOK, 0, "CheckCadForDocs(1: 5/100/900);", nullptr, -1},
    {'D', 24, 2, IDOK, 0, "EmailReport(2: 5/100/900 5/101/901);", nullptr, -1},
    {'D', 25, 1, IDOK, 0, "EmailReportInteractive(1: 5/100/900);", nullptr, -1},
    {'D', 26, 0, IDOK, 0, "HelpAboutReports();", nullptr, -1},
    // No selection reaching an entry that reads the first document: -1, nothing runs.
    {'D', 6, 0, IDOK, -1, "", "no documents in the selection", -1},
    {'D', 7, 0, IDOK, -1, "", "\tcalling Legacy for 0 doc\n", -1},
    {'D', 10, 0, IDOK, -1, "", nullptr, -1},
    {'D', 5, 0, IDOK, 0, "SelectFromList(0:);", nullptr, -1},
};

TEST_F(DispatchTest, EveryItemReachesItsEntry) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(1, row.popup) + std::to_string(row.number) + " with " +
                 std::to_string(row.count));
    // Without this, a line logged by an earlier row could satisfy the search for row.log.
    std::filesystem::remove(LogFilePath);
    g_calls.clear();
    g_dialogAnswer = row.dialogAnswer;
    // Neither value is an expected result, so a dispatch that leaves them untouched fails.
    // ReportJobName must end up empty for refused items too, while CertifyMode is compared just
    // where the row gives a mode.
    ReportJobName = "left over";
    CertifyMode = 7;
    // A folder item uses only element 0 of its array.
    int result = row.popup == 'F' ? Folder(row.number - 1, {7, 8, 9})
                                  : Document(row.number - 1, row.count);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(g_calls, row.calls);
    if (row.log) {
      EXPECT_NE(Log().find(row.log), std::string::npos) << Log();
    }
    EXPECT_EQ(ReportJobName, "");
    if (row.certifyMode >= 0) {
      EXPECT_EQ(CertifyMode, row.certifyMode);
    }
  }
}

TEST_F(DispatchTest, FaultyRecordsAreRefusedWithoutRunningAnything) {
  // A null record has its own result, 50002; the other refusals in this test return -1.
  EXPECT_EQ(theApp.DispatchCommand(nullptr), 50002);

  MenuCommandParam unknown;
  unknown.commandId = 99999;
  EXPECT_EQ(theApp.DispatchCommand(&unknown), -1);

  // A folder item whose array is missing or too short for element 0.
  MenuCommandParam shortArray;
  uint32_t one = 7;
  shortArray.commandId = MenuCommandIds.folder[2];
  shortArray.params = &one;
  // The pointer is valid but two bytes cannot hold the four-byte element 0, so the size alone must
  // cause the refusal.
  shortArray.paramSize = 2;
  EXPECT_EQ(theApp.DispatchCommand(&shortArray), -1);
  EXPECT_EQ(Folder(2, {}), -1);

  // A document item with an unknown selection handle or no array at all.
  MenuCommandParam badHandle;
  uint32_t handle = 12345;
  badHandle.commandId = MenuCommandIds.document[5];
  badHandle.params = &handle;
  badHandle.paramSize = 4;
  EXPECT_EQ(theApp.DispatchCommand(&badHandle), -1);
  // The size stays at 4, so this call shows that the pointer is checked as well as the size.
  badHandle.params = nullptr;
  EXPECT_EQ(theApp.DispatchCommand(&badHandle), -1);

  // Id 0 (an item whose popup was never built) matches nothing.
  MenuCommandParam zero;
  zero.params = &one;
  zero.paramSize = 4;
  EXPECT_EQ(theApp.DispatchCommand(&zero), -1);
  // Nothing clears g_calls within this test, so one comparison covers all the calls above.
  EXPECT_EQ(g_calls, "");
}

// Enters through the host's item records, and so through the callback that Build registered,
// instead of calling DispatchCommand directly. Indexes 5 and 0 are D6 and F1, and both calls
// collect in one string.
TEST_F(DispatchTest, HostCallbackGivesTheModuleTheSelection) {
  std::string error;
  int result = pwhost::RunDocumentItem(MenuCommandIds.document[5], {3, 4}, {31, 41}, {1, 2}, &error);
  EXPECT_EQ(result, 0) << error;
  EXPECT_EQ(pwhost::RunFolderItem(MenuCommandIds.folder[0], 12, &error), 0) << error;
  EXPECT_EQ(g_calls, "CheckAtts(2: 3/31/1 4/41/2);PopulateDrawingEDFsForFolder(12);");
}

struct ExternalRow {
  const char* name;
  bool withIds;
  const char* calls;
};

TEST_F(DispatchTest, ExternalCommandByNameWithoutRegardToCase) {
  // The name must match as a whole, ignoring case, and both ids must be present. A longer name,
  // missing ids or a null name run no entry, yet the result is still 0.
  const ExternalRow rows[] = {
      {"ADDEQ", true, "AddEquipment(3, 4);"},
      {"addeq", true, "AddEquipment(3, 4);"},
      {"AddValve", true, "AddValve(3, 4);"},
      {"ADDEQ", false, ""},
      {"ADDEQX", true, ""},
      {nullptr, true, ""},
  };
  setenv("TEMP", (root + "/temp").c_str(), 1);
  for (const ExternalRow& row : rows) {
    SCOPED_TRACE(row.name ? row.name : "(null)");
    g_calls.clear();
    // A marker that shows TempDir is set for every row, including those that run no entry.
    TempDir = "unchanged";
    uint32_t project = 3, document = 4;
    EXPECT_EQ(ExternalCommand(row.withIds ? &project : nullptr, row.withIds ? &document : nullptr,
                              nullptr, 0, row.name, 0),
              0);
    // TempDir keeps backslashes in its text although the directory is created as "/temp/testing"
    // on disk.
    EXPECT_EQ(TempDir, root + "/temp\\testing\\");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/temp/testing"));
    EXPECT_EQ(g_calls, row.calls);
  }
  unsetenv("TEMP");
}

TEST_F(DispatchTest, ExternalTestEndsTheHostWithZero) {
  DispatchObserverForTest = nullptr;
  // EXPECT_EXIT runs the call in a child process, so ending the host does not end the test
  // program.
  EXPECT_EXIT(ExternalCommand(nullptr, nullptr, nullptr, 0, "test", 0),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
