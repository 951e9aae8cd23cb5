#include <gtest/gtest.h>

#include "dispatch.h"
#include "menus_fixture.h"

namespace {

class DispatchTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    WriteCommands(kAllKeywords);
    Build();
  }
  // Dispatches a folder item with the given parameter array.
  int Folder(int item, std::vector<uint32_t> params) {
    MenuCommandParam p;
    p.commandId = MenuCommandIds.folder[item];
    p.paramSize = static_cast<uint16_t>(params.size() * 4);
    p.params = params.empty() ? nullptr : params.data();
    return theApp.DispatchCommand(&p);
  }
  // Dispatches a document item on documents (5, 100 + i) of folder 5.
  int Document(int item, int count) {
    std::vector<uint32_t> p(count, 5), d, a;
    for (int i = 0; i < count; ++i) {
      d.push_back(100 + i);
      a.push_back(900 + i);
    }
    uint32_t handle = pwhost::MakeDocCmdParams(p, d, a);
    MenuCommandParam param;
    param.commandId = MenuCommandIds.document[item];
    param.paramSize = 4;
    param.params = &handle;
    int result = theApp.DispatchCommand(&param);
    pwhost::ReleaseDocCmdParams(handle);
    return result;
  }
  int StubCalls() {
    std::string log = Log();
    int n = 0;
    for (size_t at = 0; (at = log.find("\tstub ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

struct Row {
  char popup;         // 'F' or 'D'
  int number;         // item number as in the popup tables (F1 = 1)
  int count;          // documents selected (document items)
  int result;
  const char* log;    // the entry's log line, or what must be logged instead; null: nothing
  int certifyMode;    // -1: not checked
};

const Row kRows[] = {
    {'F', 1, 0, 0, "\tstub PopulateDrawingEDFsForFolder(7)\n", -1},
    {'F', 2, 0, 0, "\tstub PopulateFromEDFForFolder(7)\n", -1},
    {'F', 3, 0, 0, "\tstub ProcessTransmittal(7)\n", -1},
    {'F', 4, 0, 0, "\tstub SelectFromList(0:)\n", -1},
    {'F', 5, 0, 0, "\tstub BulkCheckAtts(7)\n", -1},
    {'F', 6, 0, 0, "\tstub LoadMarkupForFolder(7)\n", -1},
    {'F', 7, 0, 0, "\tstub ShowDisziplinDialog()\n\tstub UpdateCompliance(7)\n", 0},
    {'F', 8, 0, 0, "\tstub ShowDisziplinDialog()\n\tstub UpdateCompliance(7)\n", 1},
    {'F', 9, 0, 0, "\tstub UploadZp(7)\n", -1},
    {'F', 10, 0, 0, "\tstub UploadSubmittalZp(7)\n", -1},
    {'F', 11, 0, 0, "\tstub UpdateCompliance(7)\n", 0},
    {'F', 12, 0, 0, "\tstub UploadVm(7)\n", -1},
    {'F', 13, 0, 0, "\tstub UploadSubmittalVm(7)\n", -1},
    {'F', 14, 0, 0, "\tstub VerifySubmittalForFolder(7)\n", -1},
    {'F', 15, 0, 0, "\tstub CheckAttsXlsForFolder(7)\n", -1},
    {'F', 16, 0, 0, "\tstub CheckCadForFolder(7)\n", -1},
    {'F', 17, 0, 0, "\tstub CheckAndEmailResults(7)\n", -1},
    {'F', 18, 0, 0, "\tstub CheckAndStartEmailResults(7)\n", -1},
    {'F', 19, 0, 0, "\tstub HelpAboutReports()\n", -1},
    {'D', 1, 2, 0, "\tstub PopulateDrawingEDFs(2: 5/100 5/101)\n", -1},
    {'D', 2, 1, 0, "\tstub PopulateFromEDFNew(1: 5/100)\n", -1},
    {'D', 3, 1, 0, "\tstub PopulateFromEDF(1: 5/100)\n", -1},
    {'D', 4, 1, 0, "\tcalling Volumes for 1 doc\n\tstub LoadVolumes(1: 5/100)\n", -1},
    {'D', 4, 2, -1, "\tcalling Volumes for 2 doc\n", -1},
    {'D', 5, 1, 0, "\tstub SelectFromList(1: 5/100)\n", -1},
    {'D', 6, 3, 0, "\tstub CheckAtts(3: 5/100 5/101 5/102)\n", -1},
    {'D', 7, 2, 0, "\tcalling Legacy for 2 doc\n\tstub CreateLegacyVer(2: 5/100 5/101)\n", -1},
    {'D', 8, 1, 0, "\tstub LoadMarkup(1: 5/100)\n", -1},
    {'D', 9, 2, 0, "\tstub BulkAttrMod(2: 5/100 5/101)\n", -1},
    {'D', 10, 1, 0, "\tstub ShowDisziplinDialog()\n\tstub ConformCompliance(1: 5/100)\n", 0},
    {'D', 11, 1, 0, "\tstub ShowDisziplinDialog()\n\tstub ConformCompliance(1: 5/100)\n", 1},
    {'D', 12, 1, 0, "\tstub UploadDocsZp(1: 5/100)\n", -1},
    {'D', 13, 1, 0, "\tstub UploadSubmittalDocsZp(1: 5/100)\n", -1},
    {'D', 14, 1, 0, "\tstub EditZp(1: 5/100)\n", -1},
    {'D', 14, 2, -1, nullptr, -1},
    {'D', 15, 1, 0, "\tstub DownloadZp(1: 5/100)\n", -1},
    {'D', 16, 1, 0, "\tstub ConformCompliance(1: 5/100)\n", 0},
    {'D', 17, 1, 0, "\tstub UploadDocsVm(1: 5/100)\n", -1},
    {'D', 18, 1, 0, "\tstub UploadSubmittalDocsVm(1: 5/100)\n", -1},
    {'D', 19, 1, 0, "\tstub EditVm(1: 5/100)\n", -1},
    {'D', 19, 0, -1, nullptr, -1},
    {'D', 20, 1, 0, "\tstub DownloadVm(1: 5/100)\n", -1},
    {'D', 21, 1, 0, "\tstub VerifySubmittalForDocs(1: 5/100)\n", -1},
    {'D', 22, 1, 0, "\tstub CheckAttsXlsForDocs(1: 5/100)\n", -1},
    {'D', 23, 1, 0, "\tstub CheckCadForDocs(1: 5/100)\n", -1},
    {'D', 24, 2, 0, "\tstub EmailReport(2: 5/100 5/101)\n", -1},
    {'D', 25, 1, 0, "\tstub EmailReportInteractive(1: 5/100)\n", -1},
    {'D', 26, 0, 0, "\tstub HelpAboutReports()\n", -1},
    // No selection reaching an entry that reads the first document: -1, nothing runs.
    {'D', 6, 0, -1, "no documents in the selection", -1},
    {'D', 7, 0, -1, "\tcalling Legacy for 0 doc\n", -1},
    {'D', 5, 0, 0, "\tstub SelectFromList(0:)\n", -1},
};

TEST_F(DispatchTest, EveryItemReachesItsEntry) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(1, row.popup) + std::to_string(row.number) + " with " +
                 std::to_string(row.count));
    std::filesystem::remove(LogFilePath);
    ReportJobName = "left over";
    CertifyMode = 7;
    // A folder item uses only element 0 of its array.
    int result = row.popup == 'F' ? Folder(row.number - 1, {7, 8, 9})
                                  : Document(row.number - 1, row.count);
    EXPECT_EQ(result, row.result);
    std::string log = Log();
    if (row.log) EXPECT_NE(log.find(row.log), std::string::npos) << log;
    if (row.result != 0) EXPECT_EQ(StubCalls(), 0) << log;
    EXPECT_EQ(ReportJobName, "");
    if (row.certifyMode >= 0) EXPECT_EQ(CertifyMode, row.certifyMode);
  }
}

TEST_F(DispatchTest, FaultyRecordsAreRefusedWithoutRunningAnything) {
  EXPECT_EQ(theApp.DispatchCommand(nullptr), 50002);

  MenuCommandParam unknown;
  unknown.commandId = 99999;
  EXPECT_EQ(theApp.DispatchCommand(&unknown), -1);

  // A folder item whose array is missing or too short for element 0.
  MenuCommandParam shortArray;
  uint32_t one = 7;
  shortArray.commandId = MenuCommandIds.folder[2];
  shortArray.params = &one;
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
  badHandle.params = nullptr;
  EXPECT_EQ(theApp.DispatchCommand(&badHandle), -1);

  // Id 0 (an item whose popup was never built) matches nothing.
  MenuCommandParam zero;
  zero.params = &one;
  zero.paramSize = 4;
  EXPECT_EQ(theApp.DispatchCommand(&zero), -1);
  EXPECT_EQ(StubCalls(), 0) << Log();
}

TEST_F(DispatchTest, HostCallbackGivesTheModuleTheSelection) {
  auto items = PopupItems(AACMD_DOCUMENT_CONTEXT);
  std::string error;
  int result = pwhost::RunDocumentItem(MenuCommandIds.document[5], {3, 4}, {31, 41}, {1, 2}, &error);
  EXPECT_EQ(result, 0) << error;
  EXPECT_NE(Log().find("\tstub CheckAtts(2: 3/31 4/41)\n"), std::string::npos) << Log();
  EXPECT_EQ(pwhost::RunFolderItem(MenuCommandIds.folder[0], 12, &error), 0) << error;
  EXPECT_NE(Log().find("\tstub PopulateDrawingEDFsForFolder(12)\n"), std::string::npos);
}

struct ExternalRow {
  const char* name;
  bool withIds;
  const char* log;    // null: no stub is called
};

TEST_F(DispatchTest, ExternalCommandByNameWithoutRegardToCase) {
  const ExternalRow rows[] = {
      {"ADDEQ", true, "\tstub AddEquipment(3, 4)\n"},
      {"addeq", true, "\tstub AddEquipment(3, 4)\n"},
      {"AddValve", true, "\tstub AddValve(3, 4)\n"},
      {"ADDEQ", false, nullptr},
      {"ADDEQX", true, nullptr},
      {nullptr, true, nullptr},
  };
  setenv("TEMP", (root + "/temp").c_str(), 1);
  for (const ExternalRow& row : rows) {
    SCOPED_TRACE(row.name ? row.name : "(null)");
    std::filesystem::remove(LogFilePath);
    TempDir = "unchanged";
    uint32_t project = 3, document = 4;
    EXPECT_EQ(ExternalCommand(row.withIds ? &project : nullptr, row.withIds ? &document : nullptr,
                              nullptr, 0, row.name, 0),
              0);
    EXPECT_EQ(TempDir, root + "/temp\\testing\\");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/temp/testing"));
    if (row.log) EXPECT_NE(Log().find(row.log), std::string::npos) << Log();
    else EXPECT_EQ(StubCalls(), 0) << Log();
  }
  unsetenv("TEMP");
}

TEST_F(DispatchTest, ExternalTestEndsTheHostWithZero) {
  EXPECT_EXIT(ExternalCommand(nullptr, nullptr, nullptr, 0, "test", 0),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
