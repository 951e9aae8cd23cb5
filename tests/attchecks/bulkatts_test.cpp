// "Bulk Attribute Update" in process, where the client's state can be seen and failures put in:
// scrolling 25 rows, documents without an attribute record, and writes that fail part-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "attributes/bulkatts.h"
#include "common/temp_prefix.h"
#include "data/attbyname.h"
#include "data/lookup.h"
#include "editfields.h"
#include "mfc/uidriver.h"
#include "mfc/wndstate.h"
#include "pwclient/datasource.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace attchecks {
namespace {

class BulkInProcess : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = "C:\\Corvane\\";
    SysDir = HomeDir + "sys\\";
    TempDir = HomeDir + "temp\\";
    NoTouchAtts.clear();
    std::filesystem::create_directories(win::MapPath("C:\\Corvane\\logs"));
    CreateLogFile("SETUP");
    explorer::WireEditFields();
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
  }
  void TearDown() override {
    pwc::CloseDatasource();
    unsetenv("CORVANE_UI_SCRIPT");
    unsetenv("CORVANE_UI_TRANSCRIPT");
    mfc::ResetUi();
    TempPrefixTest::TearDown();
  }

  // A folder of n documents in an environment of `columns` text columns C01...; the list file
  // names them all.
  void SeedFolder(int documents, int columns) {
    std::string seed =
        "user | designer | Demo designer\nstate | 1 | 1.Create\nworkflow | 1 | Flow | 1\n"
        "environment | 1 | Drawings | 1 | dms_drawings\n";
    std::string list;
    for (int c = 1; c <= columns; ++c) {
      char name[16];
      std::snprintf(name, sizeof name, "C%02d", c);
      seed += std::string("columns | Drawings | text | ") + name + "\n";
      seed += std::string("attrdef | Drawings | ") + name + " | label=Label " + name + "\n";
      list += std::string(name) + "\n";
    }
    seed += "folder | F | env=Drawings | workflow=Flow\n";
    for (int d = 1; d <= documents; ++d) {
      seed += "document | F | DOC" + std::to_string(d) + " | file=d" + std::to_string(d) + ".dgn\n";
      seed += "attr | C01 | OLD" + std::to_string(d) + "\n";
    }
    std::string error;
    ASSERT_TRUE(pwc::ApplySeed(seed, root + "/seed", &error)) << error;
    Touch("drive_c/Corvane/sys/bulk_attributes.txt", list);
    for (int d = 1; d <= documents; ++d) {
      int32_t project = FindProjectByPath("F"), document = 0;
      ASSERT_TRUE(Finddocname(("DOC" + std::to_string(d)).c_str(), project, nullptr, nullptr, document));
      projects.push_back(uint32_t(project));
      documents_.push_back(uint32_t(document));
      records.push_back(uint32_t(GetAttRecordId(project, document)));
    }
  }
  // SeedFolder in a new, empty datasource.
  void ReseedFolder(int documents, int columns) {
    projects.clear(), documents_.clear(), records.clear();
    pwc::CloseDatasource();
    std::filesystem::remove_all(root + "/ds");
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", true, &error)) << error;
    SeedFolder(documents, columns);
  }
  std::string Value(int d, const char* column) {
    std::string v;
    GetDocAtt(int32_t(projects[d]), int32_t(documents_[d]), int32_t(records[d]), column, v);
    return v;
  }
  void Script(const std::string& text) {
    Touch("ui.script", text);
    setenv("CORVANE_UI_SCRIPT", (root + "/ui.script").c_str(), 1);
    setenv("CORVANE_UI_TRANSCRIPT", (root + "/transcript.txt").c_str(), 1);
    mfc::ResetUi();
  }
  // A later write of another record carries nothing that a stopped update left pending.
  void ExpectNothingPending(int d) {
    LONG environment = 0, table = 0, idColumn = 0;
    ASSERT_EQ(aaApi_GetEnvTableInfoByProject(int32_t(projects[d]), &environment, &table, &idColumn), 1);
    const std::string before = Value(d, "C01");
    aaApi_UpdateEnvAttr(table, int32_t(records[d]));
    EXPECT_EQ(Value(d, "C01"), before);
  }
  std::vector<uint32_t> projects, documents_, records;
};

TEST_F(BulkInProcess, TheLastOf25RowsScrollsFullyIntoView) {
  SeedFolder(1, 25);
  rBulkAttsDialog dialog;
  std::vector<std::string> names;
  ASSERT_TRUE(ReadBulkAttributeNames(win::MapPath("C:\\Corvane\\sys\\bulk_attributes.txt"), names));
  dialog.SetSelection(projects.data(), documents_.data(), records.data(), 1, names);
  ASSERT_TRUE(dialog.Create(IDD_BULK_ATTRIBUTES));
  ASSERT_EQ(dialog.m_Fields.size(), 25u);
  RECT page;
  dialog.m_Panel.GetClientRect(&page);
  mfc::ControlState* last = dialog.FindControl("Label C25");
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->rect.bottom, page.bottom);   // below the page at first
  for (int i = 0; i < 100; ++i) dialog.m_Panel.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(dialog.m_Panel.m_ScrollPos, dialog.m_Panel.Range());
  EXPECT_GE(last->rect.top, 0);
  EXPECT_LE(last->rect.bottom, page.bottom);
  // The wheel moves one line a message; back at the top the first row is where it began.
  mfc::ControlState* first = dialog.FindControl("Label C01");
  for (int i = 0; i < 100; ++i) dialog.m_Panel.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 3), 0);
  EXPECT_EQ(dialog.m_Panel.m_ScrollPos, 0);
  RECT row0(CRect(15, 14, 165, 28));
  dialog.MapDialogRect(&row0);
  EXPECT_EQ(first->rect.top, row0.top);
  // Setting the dialog's text toggles nothing.
  constexpr UINT kSetText = 0x000C;
  dialog.SendMessage(kSetText, IDC_BULKATT_FIRST, 0);
  EXPECT_EQ(dialog.m_Fields[0].tick->GetCheck(), 0);
  dialog.DestroyWindow();
}

TEST_F(BulkInProcess, DocumentsWithoutRecordGetTheirBoxAndStartEmpty) {
  SeedFolder(3, 2);
  // The first document has no record: the fields start empty, the others are updated.
  records[0] = 0;
  Script("dialog | title=Attributes | Label C02 tick=1 | Label C02=SET | press=OK\n"
         "box | caption=Corvane | text=Can't update document that does not already contain attribute data. | press=OK\n");
  EXPECT_EQ(BulkAttrMod(projects.data(), documents_.data(), records.data(), 3), 0);
  std::ifstream in(root + "/transcript.txt");
  std::string transcript((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(transcript.find("Label C01= | "), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("OLD2"), std::string::npos) << transcript;
  EXPECT_EQ(Value(1, "C02"), "SET");
  EXPECT_EQ(Value(2, "C02"), "SET");
  EXPECT_EQ(Value(1, "C01"), "OLD2");
}

TEST_F(BulkInProcess, CountZeroDoesNothingNotEvenALog) {
  SeedFolder(1, 1);
  std::filesystem::remove_all(win::MapPath("C:\\Corvane\\logs"));
  EXPECT_EQ(BulkAttrMod(projects.data(), documents_.data(), records.data(), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(win::MapPath("C:\\Corvane\\logs")));
}

TEST_F(BulkInProcess, AFailedWriteStopsWithTheDialogOpenAndNothingPending) {
  const struct {
    const char* call;
  } cases[] = {{"aaApi_UpdateEnvAttr"}, {"aaApi_UpdateLinkDataColumnValue"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_NO_FATAL_FAILURE(ReseedFolder(4, 2));
    // The second document's write fails: the first keeps its new values, the rest are untouched;
    // the dialog stays open and is cancelled.
    pwc::InjectFailureAt(c.call, {std::string(c.call) == "aaApi_UpdateEnvAttr" ? 2 : 3});
    Script("dialog | title=Attributes | Label C01 tick=1 | Label C01=NEW | Label C02 tick=1 | Label C02=TWO | press=OK\n"
           "box | caption=Corvane | text~ | press=OK\n"
           "dialog | title=Attributes | Label C01~NEW | press=Cancel\n");
    EXPECT_EQ(BulkAttrMod(projects.data(), documents_.data(), records.data(), 4), 0);
    EXPECT_EQ(Value(0, "C01"), "NEW");
    EXPECT_EQ(Value(0, "C02"), "TWO");
    for (int d : {1, 2, 3}) {
      EXPECT_EQ(Value(d, "C01"), "OLD" + std::to_string(d + 1)) << d;
      EXPECT_EQ(Value(d, "C02"), "") << d;
    }
    ExpectNothingPending(3);
    EXPECT_EQ(Value(3, "C02"), "");
  }
}

// The update's log from "UPDATE n DOCUMENTS" on: each document's lines, its fields' lines and, where
// a document stops the run, what was written up to the stop.
TEST_F(BulkInProcess, UpdateLogKeepsItsLinesAndTheirOrderUpToAStop) {
  const struct {
    const char* name;
    const char* failCall;    // injected failure at the call numbered failAt
    int failAt;
    int breakRecord;         // this document's record id is changed: 0 none, -1 no record, -2 unknown
    const char* boxes;       // script steps after the OK
    const char* tail;        // log after the three full documents written before the stop
  } cases[] = {
      {"all written", nullptr, 0, 0, "", nullptr},
      {"column update fails", "aaApi_UpdateLinkDataColumnValue", 7, 0,
       "box | caption=Corvane | text~ | press=OK\ndialog | title=Attributes | press=Cancel\n",
       "  UPDATE Label C01\n  Req Size = 4  buffer = 'NEW'\n  column update failed: Injected failure\n"},
      {"row write fails", "aaApi_UpdateEnvAttr", 4, 0,
       "box | caption=Corvane | text~ | press=OK\ndialog | title=Attributes | press=Cancel\n",
       "  UPDATE Label C01\n  Req Size = 4  buffer = 'NEW'\n  UPDATE Label C02\n  Req Size = 4  buffer = 'TWO'\n"
       "  row write failed: Injected failure\n"},
      {"record not found", nullptr, 0, -2,
       "box | caption=Corvane | text=Nothing selected | press=OK\ndialog | title=Attributes | press=Cancel\n", ""},
      {"no record", nullptr, 0, -1,
       "box | caption=Corvane | text=Can't update document that does not already contain attribute data. | press=OK\n",
       "Unhandled case of document without attributes.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ReseedFolder(5, 2));
    if (c.breakRecord == -1) records[3] = 0;
    if (c.breakRecord == -2) records[3] = 999999;
    if (c.failCall) pwc::InjectFailureAt(c.failCall, {c.failAt});
    Script(std::string("dialog | title=Attributes | Label C01 tick=1 | Label C01=NEW | Label C02 tick=1 | "
                       "Label C02=TWO | press=OK\n") + c.boxes);
    EXPECT_EQ(BulkAttrMod(projects.data(), documents_.data(), records.data(), 5), 0);
    LONG environment = 0, table = 0, idColumn = 0;
    ASSERT_EQ(aaApi_GetEnvTableInfoByProject(int32_t(projects[0]), &environment, &table, &idColumn), 1);
    auto head = [&](int d) {
      return win::FormatText("Doc - ProjID = %d, docID = %d, AttrID = %d \n  envID = %d, tabID = %d \n  colID = %d\n",
                             int32_t(projects[d]), int32_t(documents_[d]), int32_t(records[d]), int(environment),
                             int(table), int(idColumn));
    };
    const std::string fields =
        "  UPDATE Label C01\n  Req Size = 4  buffer = 'NEW'\n  UPDATE Label C02\n  Req Size = 4  buffer = 'TWO'\n";
    std::string expected = "UPDATE 5 DOCUMENTS\n----------------\n";
    for (int d = 0; d < 3; ++d) expected += head(d) + fields;
    if (!c.tail) {
      expected += head(3) + fields + head(4) + fields;
    } else {
      expected += head(3) + c.tail;
      if (c.breakRecord == -1) expected += head(4) + fields;   // the run goes on after the box
    }
    std::ifstream in(win::MapPath(LogFilePath), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    const size_t at = log.find("UPDATE 5 DOCUMENTS\n");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(at), expected);
  }
}

}  // namespace
}  // namespace attchecks
