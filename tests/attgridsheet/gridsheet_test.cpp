// The attribute grid's property sheet in process: a small grid (a CODE column, two writable
// columns, one the environment lacks) shown in the sheet, driven by UI scripts, with assertions
// on the grid's halves, the transcript and the sheet's geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bounded_wait.h"
#include "attributes/attgrid.h"
#include "attributes/attgridsheet.h"
#include "common/temp_prefix.h"
#include "mfc/uidriver.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;

namespace {

// Columns: DRAWING_NO (a CODE column), TITLE1 and SCALE (writable), REMARK (not in the
// environment).
const std::vector<std::string> kNames = {"DRAWING_NO", "TITLE1", "SCALE", "REMARK"};
const std::vector<std::vector<std::wstring>> kStored = {
    {L"060-M-12000/A", L"PUMP HOUSE", L"1:50", L"old"},
    {L"060-M-12001/B", L"VALVE PIT", L"1:20", L""},
};
const std::vector<std::vector<std::wstring>> kNew = {
    {L"060-M-12000/A", L"PUMP HOUSE NEW", L"1:50", L"new"},
    {L"060-M-12001/B", L"VALVE PIT NEW", L"1:25", L""},
};

class GridSheet : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = root + "/home/";
    SysDir = root + "/home/sys/";
    TempDir = root + "/temp/";
    fs::create_directories(root + "/home/logs");
    fs::create_directories(SysDir);
    fs::create_directories(TempDir);
    fs::create_directories(root + "/drive_c/work");
    CreateLogFile("GRIDSHEET_TEST");
    ResetGrid();
  }
  // The grid as the tests start from it.
  void ResetGrid() {
    FreeAttList(AttList.ColCount, AttList.RowCount);
    ASSERT_TRUE(AllocAttList((int)kNames.size(), (int)kStored.size()));
    AttList.ColCount = (int)kNames.size();
    AttList.RowCount = (int)kStored.size();
    AttList.ColumnTotal = 10;
    const int offsets[] = {-2, 3, 4, AttList.ColumnTotal};
    for (int j = 0; j < AttList.ColCount; ++j) {
      AttList.ColOffsets[j] = offsets[j];
      AttList.ColIsCode[j] = offsets[j] < 0;
      AttList.ColWidths[j] = 0;
      AttList.StoredRows[0][j] = AttList.NewRows[0][j] = std::wstring(kNames[j].begin(), kNames[j].end());
      for (size_t r = 0; r < kStored.size(); ++r) {
        AttList.StoredRows[r + 1][j] = kStored[r][j];
        AttList.NewRows[r + 1][j] = kNew[r][j];
      }
    }
    AttList.CurrentCol = 0;
  }
  void TearDown() override {
    FreeAttList(AttList.ColCount, AttList.RowCount);
    mfc::ResetUi();
    unsetenv(kSpreadsheetProgramVariable);
    TempPrefixTest::TearDown();
  }

  // gridpush and gridpull where the grid's export and import run them (their scripts are found
  // beside the real programs).
  void InstallSheetTools() {
    for (const char* tool : {GRIDPUSH, GRIDPULL}) fs::create_symlink(tool, SysDir + fs::path(tool).filename().string());
  }

  // Runs the sheet under the script; the transcript's lines come back.
  std::vector<std::string> RunSheet(const std::string& script, INT_PTR expect = IDOK) {
    const std::string scriptPath = root + "/ui.txt", transcriptPath = root + "/transcript.txt";
    std::ofstream(scriptPath) << script;
    fs::remove(transcriptPath);
    setenv("CORVANE_UI_SCRIPT", scriptPath.c_str(), 1);
    setenv("CORVANE_UI_TRANSCRIPT", transcriptPath.c_str(), 1);
    mfc::ResetUi();
    {
      rSheetAtts sheet(L"Attributes");
      EXPECT_EQ(sheet.DoModal(), expect);
    }
    std::vector<std::string> lines;
    std::ifstream in(transcriptPath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string Field(const std::string& line, const std::string& key) {
    const std::string tag = "| " + key + "=";
    size_t at = line.find(tag);
    if (at == std::string::npos) return "<none>";
    at += tag.size();
    size_t end = line.find(" | ", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

TEST_F(GridSheet, HeadingClickSetsOneWritableColumnOfTheNewValuesOnly) {
  struct Case {
    const char* heading;
    const char* steps;          // what follows the click
    std::wstring expectTitle1;  // TITLE1 of every new row afterwards ("" : unchanged)
    const char* expectBox;
  } cases[] = {
      // A CODE column: the protection box, nothing else.
      {"DRAWING_NO", "box | caption=Corvane FieldFill | press=OK\n", L"",
       "box | caption=Corvane FieldFill | text=Protected \"CODE\" attribute, you can't change it"},
      // A writable column: the value goes into every document row of the new half.
      {"TITLE1",
       "dialog | title=Set Value for ALL DOCUMENTS | Attribute=TITLE1 | Value=PUMP STATION, EAST | press=OK\n",
       L"PUMP STATION, EAST", nullptr},
      // Cancelled: nothing changes.
      {"TITLE1", "dialog | title=Set Value for ALL DOCUMENTS | Value=IGNORED | press=Cancel\n", L"", nullptr},
      // A column the environment lacks: the setter refuses it.
      {"REMARK", "dialog | title=Set Value for ALL DOCUMENTS | Attribute=REMARK | Value=X | press=OK\n", L"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    ResetGrid();
    const AttRows storedBefore = AttList.StoredRows, newBefore = AttList.NewRows;
    std::vector<std::string> t = RunSheet(std::string("dialog | title=Attributes | Attributes.heading=") + c.heading +
                                          "\n" + c.steps + "dialog | title=Attributes | press=OK\n");
    EXPECT_EQ(AttList.StoredRows, storedBefore);
    AttRows want = newBefore;
    if (!c.expectTitle1.empty())
      for (size_t r = 1; r <= kNew.size(); ++r) want[r][1] = c.expectTitle1;
    EXPECT_EQ(AttList.NewRows, want);
    ASSERT_FALSE(t.empty());
    // The list shows what the new half holds.
    const std::string& last = t.back();
    for (size_t r = 0; r < kNew.size(); ++r) {
      std::string row;
      for (int j = 0; j < AttList.ColCount; ++j)
        row += (j ? "\\t" : "") + win::Narrow(AttList.NewRows[r + 1][(size_t)j]);
      EXPECT_EQ(Field(last, "Attributes.row" + std::to_string(r)), row);
    }
    bool boxSeen = false;
    for (const std::string& line : t) boxSeen |= line.rfind("box |", 0) == 0;
    EXPECT_EQ(boxSeen, c.expectBox != nullptr);
    if (c.expectBox) {
      EXPECT_NE(t[0].find(c.expectBox), std::string::npos) << t[0];
    }
  }
}

TEST_F(GridSheet, PagesShowTheirHalfAndShareColumnWidths) {
  std::vector<std::string> t = RunSheet(
      "dialog | title=Attributes | Attributes.widths=50,60,70,80\n"
      "dialog | page=Existing Atrributes\n"
      "dialog | Attributes.widths=31,41,51,61 | page=New Attributes\n"
      "dialog | Attributes.item=1 | press=OK\n");
  ASSERT_EQ(t.size(), 4u);
  // The new values' page first, dark blue, with item 0 selected and its first cell shown.
  EXPECT_EQ(Field(t[0], "page"), " New Attributes");
  EXPECT_EQ(Field(t[0], "Attributes.textcolour"), "RGB(0,0,155)");
  EXPECT_EQ(Field(t[0], "Attributes.columns"), "DRAWING_NO\\tTITLE1\\tSCALE\\tREMARK");
  EXPECT_EQ(Field(t[0], "Attributes.row1"), "060-M-12001/B\\tVALVE PIT NEW\\t1:25\\t");
  EXPECT_EQ(Field(t[0], "Cell"), "060-M-12000/A");
  // The stored values' page takes the widths set on the other page, in its own colour.
  EXPECT_EQ(Field(t[1], "page"), "Existing Atrributes");
  EXPECT_EQ(Field(t[1], "Attributes.widths"), "50,60,70,80");
  EXPECT_EQ(Field(t[1], "Attributes.textcolour"), "<none>");
  EXPECT_EQ(Field(t[1], "Attributes.row0"), "060-M-12000/A\\tPUMP HOUSE\\t1:50\\told");
  // And back.
  EXPECT_EQ(Field(t[2], "page"), " New Attributes");
  EXPECT_EQ(Field(t[2], "Attributes.widths"), "31,41,51,61");
  // Selecting an item shows its first cell.
  EXPECT_EQ(Field(t[3], "Cell"), "060-M-12001/B");
  EXPECT_EQ(std::vector<int>(AttList.ColWidths, AttList.ColWidths + 4), (std::vector<int>{31, 41, 51, 61}));
}

TEST_F(GridSheet, WidthsBelowOneShowAsTheDefault) {
  AttList.ColWidths[1] = -5;
  std::vector<std::string> t = RunSheet("dialog | title=Attributes | press=OK\n");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(Field(t[0], "Attributes.widths"), "100,100,100,100");
  EXPECT_EQ(AttList.ColWidths[1], 100);
}

// Records the sheet's geometry whenever it changes size or page.
class ProbeSheet : public rSheetAtts {
 public:
  using rSheetAtts::rSheetAtts;
  struct Shape {
    CRect client, tab;
    std::vector<CRect> buttons;
    std::vector<CRect> pages, lists;  // per created page
  };
  std::vector<Shape> shapes;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = rSheetAtts::WindowProc(message, wParam, lParam);
    if (message == WM_INITDIALOG || message == WM_SIZE || message == WM_NOTIFY) shapes.push_back(Take());
    return result;
  }

 private:
  CRect InClient(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
  }
  Shape Take() {
    Shape s;
    GetClientRect(&s.client);
    s.tab = InClient(GetTabControl());
    for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW}) s.buttons.push_back(InClient(GetDlgItem(id)));
    for (int i = 0; i < GetPageCount(); ++i) {
      CPropertyPage* page = GetPage(i);
      if (!page->GetSafeHwnd()) continue;
      s.pages.push_back(InClient(page));
      CListCtrl* list = dynamic_cast<rPropAtts*>(page) ? &dynamic_cast<rPropAtts*>(page)->m_List
                                                       : &dynamic_cast<rPropIdentify*>(page)->m_List;
      CRect lr;
      list->GetWindowRect(&lr);
      page->ScreenToClient(&lr);
      s.lists.push_back(lr);
    }
    return s;
  }
};

TEST_F(GridSheet, GrowingTheSheetKeepsTheButtonsAtTheCornerAndGrowsPagesAndLists) {
  const std::string scriptPath = root + "/ui.txt";
  std::ofstream(scriptPath) << "dialog | title=Attributes | size=900x700\n"
                               "dialog | page=Existing Atrributes\n"
                               "dialog | size=1000x720 | press=OK\n";
  setenv("CORVANE_UI_SCRIPT", scriptPath.c_str(), 1);
  mfc::ResetUi();
  ProbeSheet sheet(L"Attributes");
  ASSERT_EQ(sheet.DoModal(), IDOK);
  ASSERT_GE(sheet.shapes.size(), 3u);
  const ProbeSheet::Shape& first = sheet.shapes.front();
  const ProbeSheet::Shape& last = sheet.shapes.back();
  ASSERT_EQ(first.pages.size(), 1u);  // only the active page is made at first
  ASSERT_EQ(last.pages.size(), 2u);
  EXPECT_EQ(last.client.Width(), 1000);
  EXPECT_EQ(last.client.Height(), 720);
  const int dx = last.client.Width() - first.client.Width(), dy = last.client.Height() - first.client.Height();
  ASSERT_GT(dx, 0);
  ASSERT_GT(dy, 0);
  for (size_t b = 0; b < first.buttons.size(); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(last.client.right - last.buttons[b].right, first.client.right - first.buttons[b].right);
    EXPECT_EQ(last.client.bottom - last.buttons[b].bottom, first.client.bottom - first.buttons[b].bottom);
    EXPECT_EQ(last.buttons[b].Width(), first.buttons[b].Width());
    EXPECT_EQ(last.buttons[b].Height(), first.buttons[b].Height());
  }
  EXPECT_EQ(last.tab.Width(), first.tab.Width() + dx);
  EXPECT_EQ(last.tab.Height(), first.tab.Height() + dy);
  // Both pages, the one made after the first resize too, fill the grown page area; each list
  // keeps its place and its margins.
  for (size_t p = 0; p < last.pages.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(last.pages[p].left, first.pages[0].left);
    EXPECT_EQ(last.pages[p].top, first.pages[0].top);
    EXPECT_EQ(last.pages[p].Width(), first.pages[0].Width() + dx);
    EXPECT_EQ(last.pages[p].Height(), first.pages[0].Height() + dy);
    EXPECT_EQ(last.lists[p].left, 7);
    EXPECT_EQ(last.lists[p].top, 36);
    EXPECT_EQ(last.lists[p].Width(), last.pages[p].Width() - 25);
    EXPECT_EQ(last.lists[p].Height(), last.pages[p].Height() - 117);
  }
}

TEST_F(GridSheet, ExportEditedByTheSpreadsheetProgramComesBackIntoTheNewValues) {
  InstallSheetTools();
  // A program is a file without a name extension (or ".exe").
  const std::string program = root + "/spreadsheet";
  std::ofstream(program) << "#!/bin/sh\nexec /usr/bin/python3 " << EDIT_SCRIPT
                         << " \"$1\" \"SCALE=1:100\" \"DRAWING_NO=EDITED\"\n";
  fs::permissions(program, fs::perms::owner_all);
  setenv(kSpreadsheetProgramVariable, program.c_str(), 1);
  const AttRows storedBefore = AttList.StoredRows;
  std::vector<std::string> t = RunSheet(
      "dialog | title=Attributes | press=Export XLS\n"
      "file | title=Select Excel File | path=C:\\work\\grid.xls\n"
      "box | caption=Corvane Populate From EDF | text~Export complete - work on this now? | press=OK\n"
      "dialog | title=Attributes | press=OK\n");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(Field(t[2], "buttons"), "OKCancel");
  // The edited column comes back into every row, the CODE column stays, the rest round-trips.
  EXPECT_EQ(Field(t[3], "Attributes.textcolour"), "RGB(0,155,0)");
  EXPECT_EQ(Field(t[3], "Attributes.row0"), "060-M-12000/A\\tPUMP HOUSE NEW\\t1:100\\tnew");
  EXPECT_EQ(Field(t[3], "Attributes.row1"), "060-M-12001/B\\tVALVE PIT NEW\\t1:100\\t");
  EXPECT_EQ(AttList.NewRows[1][2], L"1:100");
  EXPECT_EQ(AttList.NewRows[2][2], L"1:100");
  EXPECT_EQ(AttList.NewRows[1][0], L"060-M-12000/A");
  EXPECT_EQ(AttList.StoredRows, storedBefore);
}

TEST_F(GridSheet, ExportNotWorkedOnChangesNothingAndImportXlsBringsAWorkbookIn) {
  InstallSheetTools();
  // A workbook as gridpush writes one, with other columns' order and new values.
  const std::string input = root + "/edited_input.txt";
  std::ofstream(input) << "C:\\work\\edited.xls\n1\n1\n2\n4\nSCALE\nREMARK\nDRAWING_NO\nTITLE1\n\n\n\n\n"
                          "1:5\nr1\nX-1\nFIRST\n1:6\nr2\nX-2\nSECOND\n";
  ASSERT_EQ(corvane_test::RunShell((std::string(GRIDPUSH) + " " + input).c_str()), 0);
  const AttRows newBefore = AttList.NewRows;
  std::vector<std::string> t = RunSheet(
      "dialog | title=Attributes | press=Export XLS\n"
      "file | title=Select Excel File | path=C:\\work\\grid.xls\n"
      "box | caption=Corvane Populate From EDF | press=Cancel\n"
      "dialog | title=Attributes | Attributes.item=1 | press=Import XLS\n"
      "file | title=Select Excel input File | path=C:\\work\\edited.xls\n"
      "dialog | title=Attributes | press=OK\n");
  ASSERT_EQ(t.size(), 6u);
  // Not worked on: the exported file is there, the list and the new values as they were.
  EXPECT_TRUE(fs::exists(root + "/drive_c/work/grid.xls"));
  EXPECT_EQ(Field(t[3], "Attributes.textcolour"), "RGB(0,0,155)");
  EXPECT_EQ(Field(t[3], "Attributes.row0"), "060-M-12000/A\\tPUMP HOUSE NEW\\t1:50\\tnew");
  // Imported: the writable columns matched by name, the list green with item 0 selected again.
  AttRows want = newBefore;
  want[1][1] = L"FIRST", want[1][2] = L"1:5";
  want[2][1] = L"SECOND", want[2][2] = L"1:6";
  EXPECT_EQ(AttList.NewRows, want);
  EXPECT_EQ(Field(t[5], "Attributes.textcolour"), "RGB(0,155,0)");
  EXPECT_EQ(Field(t[5], "Attributes.row1"), "060-M-12001/B\\tSECOND\\t1:6\\t");
  EXPECT_EQ(Field(t[5], "Attributes"), "060-M-12000/A");
}

TEST(ListRows, AddAndUpdateKeepTheRules) {
  struct Dlg : CDialog {
    Dlg() : CDialog(IDD_PROP_IDENTIFY) {}
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_ATT_LIST, list); }
    CListCtrl list;
  } dlg;
  ASSERT_TRUE(dlg.Create(IDD_PROP_IDENTIFY));
  CListCtrl& list = dlg.list;
  SetupReportColumns(list, 0, 80, 3);
  ASSERT_TRUE(list.IsReportView());
  ASSERT_EQ(list.GetColumnCount(), 3);
  EXPECT_EQ(list.GetColumnHeading(2), L"lab");
  EXPECT_EQ(list.GetColumnWidth(1), 80);
  // A second set-up replaces every column, however many there were.
  SetupReportColumns(list, 0, 60, 25);
  SetupReportColumns(list, 0, 80, 3);
  EXPECT_EQ(list.GetColumnCount(), 3);

  const CString a[] = {L"A", L"x", L"k1"};
  const CString b[] = {L"B", L"y", L"k2"};
  EXPECT_EQ(AddListRow(list, a, 3, -1, 7, 0, 0), 0);
  EXPECT_EQ(AddListRow(list, b, 3, -1, 99999, 0, 0), 1);
  EXPECT_EQ(list.GetItemState(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(list.GetItemData(0), 7u);

  // Found by key and first cell: cells that differ change, "wwwwwwwwww" keeps one.
  const CString a2[] = {L"A", L"wwwwwwwwww", L"k1"};
  EXPECT_EQ(UpdateListRow(list, a2, 3, -1, 8, 0, 0, 2), 0);
  EXPECT_EQ(list.GetItemText(0, 1), L"x");
  EXPECT_EQ(list.GetItemData(0), 8u);
  // An item whose data is 99999 or more is never matched: a new one is added.
  const CString b2[] = {L"B", L"z", L"k2"};
  EXPECT_EQ(UpdateListRow(list, b2, 3, -1, 5, 0, 0, 2), 2);
  EXPECT_EQ(list.GetItemText(2, 1), L"z");
  EXPECT_EQ(list.GetItemText(1, 1), L"y");
  // A key column outside the texts is refused.
  EXPECT_EQ(UpdateListRow(list, b2, 3, -1, 5, 0, 0, 3), -1);
  EXPECT_EQ(list.GetItemCount(), 3);
}

}  // namespace
