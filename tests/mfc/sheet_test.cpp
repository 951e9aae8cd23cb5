// Property sheets, list views, focus notifications, window order and deferred positioning of
// the UI stand-in, driven by UI scripts.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_prefix.h"
#include "mfc/afxdlgs.h"
#include "mfc/afxmsg.h"
#include "mfc/uidriver.h"

namespace {

constexpr UINT IDD_PAGE_A = 9101, IDD_PAGE_B = 9102, IDD_PLAIN = 9103;
constexpr int IDC_LIST = 501, IDC_NOTE = 502, IDC_GO = 503, IDC_KEEP = 504;

// The lambda runs during static initialisation, so the templates are registered before a test
// creates a page. The bool exists just to trigger it.
const bool kTemplates = [] {
  using K = ControlKind;
  // Scripts address the list by the name "Rows" given here. The leading space in the title
  // survives into the transcript as "page= First", although a script may write page=First.
  RegisterDialogTemplate({IDD_PAGE_A, L" First", {{IDC_LIST, K::List, L"", "Rows", 0, 5, 5, 100, 60},
                                                  {IDC_NOTE, K::Static, L"", "Note", 0, 5, 70, 100, 10},
                                                  {IDC_GO, K::Button, L"Go", "", 0, 5, 85, 40, 14}},
                          200, 120});
  RegisterDialogTemplate({IDD_PAGE_B, L"Second", {{IDC_KEEP, K::Check, L"Keep me", "", 0}}, 150, 150});
  RegisterDialogTemplate({IDD_PLAIN, L"Plain", {{IDC_LIST, K::List, L"", "Rows", 0}, {IDOK, K::Button, L"OK", "", 0}}});
  return true;
}();

// A page with a report list that records what it is told.
class ListPage : public CPropertyPage {
 public:
  ListPage() : CPropertyPage(IDD_PAGE_A) {
    // One handler per code, with the code captured by value because the loop variable is gone when
    // a notification arrives.
    for (UINT code : {LVN_ITEMCHANGED, LVN_COLUMNCLICK, NM_SETFOCUS, NM_KILLFOCUS})
      OnNotifyCode(IDC_LIST, code, [this, code](NMHDR* hdr, LRESULT*) {
        // The cast is made for all four codes, but item fields are read just for the item and
        // column codes. Focus notifications carry a plain NMHDR without them.
        auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
        // Reads as item:old>new. "changed 1:0>3" means item 1 went from no state to focused (1)
        // plus selected (2).
        std::string e = code == LVN_ITEMCHANGED ? "changed " + std::to_string(nm->iItem) + ":" +
                                                       std::to_string(nm->uOldState) + ">" + std::to_string(nm->uNewState)
                        : code == LVN_COLUMNCLICK ? "column " + std::to_string(nm->iSubItem)
                        : code == NM_SETFOCUS     ? "setfocus"
                                                  : "killfocus";
        events.push_back(e);
      });
    OnNotify(IDC_GO, BN_CLICKED, [this] { events.push_back("go"); });
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_LIST, list); }
  BOOL OnInitDialog() override {
    // The base call runs the data exchange that attaches list to its control, so it must come
    // before any use of list.
    CPropertyPage::OnInitDialog();
    list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 80);
    list.InsertColumn(1, L"Value", LVCFMT_LEFT, 60);
    for (int i = 0; i < 3; ++i) {
      // The item has to exist before its second column can be given text.
      list.InsertItem(i, CString(("row" + std::to_string(i)).c_str()));
      list.SetItemText(i, 1, CString(("v" + std::to_string(i)).c_str()));
    }
    list.SetTextColor(RGB(0, 0, 0x9B));
    return TRUE;
  }
  void OnShowWindow(BOOL show, UINT) override { events.push_back(show ? "show" : "hide"); }
  BOOL OnApply() override {
    events.push_back("apply");
    return TRUE;
  }
  CListCtrl list;
  std::vector<std::string> events;
};

class CheckPage : public CPropertyPage {
 public:
  CheckPage() : CPropertyPage(IDD_PAGE_B) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Check(dx, IDC_KEEP, keep); }
  // The page cannot be left while its box is ticked.
  BOOL OnKillActive() override { return CPropertyPage::OnKillActive() && !keep; }
  int keep = 0;
  // Set when the page's window is initialised, which shows whether the page was ever opened.
  bool made = false;
  BOOL OnInitDialog() override {
    made = true;
    return CPropertyPage::OnInitDialog();
  }
};

class Sheet : public CPropertySheet {
 public:
  explicit Sheet(bool sizable) : CPropertySheet(L"Sheet") {
    if (sizable) {
      // The callback edits the dialog template before the window is created, adding the sizing
      // border. Without that border a script's size= step is a fault. The flag and pointer must be
      // set before DoModal.
      m_psh.dwFlags |= PSH_USECALLBACK;
      m_psh.pfnCallback = [](HWND, UINT message, LPARAM lParam) {
        if (message == PSCB_PRECREATE) reinterpret_cast<LPDLGTEMPLATE>(lParam)->style |= WS_THICKFRAME;
        return 0;
      };
    }
    AddPage(&first);
    AddPage(&second);
  }
  ListPage first;
  CheckPage second;
};

class PropertySheetTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    // Standard input becomes empty, so a read from it gets end of file instead of waiting for a
    // person.
    int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    setenv("CORVANE_UI_TRANSCRIPT", (root + "/transcript.txt").c_str(), 1);
  }
  void TearDown() override {
    mfc::ResetUi();
    TempPrefixTest::TearDown();
  }
  void Script(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before ResetUi.
    std::ofstream(root + "/script.txt") << text;
    setenv("CORVANE_UI_SCRIPT", (root + "/script.txt").c_str(), 1);
    mfc::ResetUi();
  }
  std::vector<std::string> Transcript() {
    std::ifstream in(root + "/transcript.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

TEST_F(PropertySheetTest, ScriptPicksPagesSelectsItemsAndClicksHeadings) {
  Script(
      "dialog | title=Sheet | Rows.item=1 | Rows.heading=Value | Rows=row2\n"
      "dialog | press=Go\n"
      "dialog | page=Second | Keep me=1\n"
      "dialog | page=First\n"  // refused by the page: the sheet stays on Second
      "dialog | Keep me=0 | page=First | Rows.widths=90 | Rows.row1~v1 | press=OK\n");
  Sheet sheet(false);
  ASSERT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(sheet.second.made);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  // Selecting item 1 brings focus and state 3; choosing row2 first clears item 1 and then selects
  // item 2. Pressing Go takes the focus away before the click is handled. The refused page=First
  // leaves no event, so "hide" is followed directly by the "show" from the last script line.
  EXPECT_EQ(sheet.first.events,
            (std::vector<std::string>{"show", "setfocus", "changed 1:0>3", "column 1", "changed 1:3>0",
                                      "changed 2:0>3", "killfocus", "go", "hide", "show", "setfocus", "killfocus",
                                      "apply"}));
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 5u);
  // The transcript shows the state after the script line's steps. Tabs between cells are written
  // as a backslash and a t, and the colour 0x9B appears as 155.
  EXPECT_EQ(t[0],
            "dialog | title=Sheet | page= First | Rows=row2 | Rows.columns=Name\\tValue | Rows.widths=80,60 | "
            "Rows.textcolour=RGB(0,0,155) | Rows.row0=row0\\tv0 | Rows.row1=row1\\tv1 | Rows.row2=row2\\tv2 | "
            "Note=");
  EXPECT_EQ(t[2], "dialog | title=Sheet | page=Second | Keep me=1");
  // The refused page change leaves the state exactly as the line before it.
  EXPECT_EQ(t[3], t[2]);
  // A single width changes the first column, and the second keeps its 60.
  EXPECT_NE(t[4].find("| page= First | Rows=row2 | Rows.columns=Name\\tValue | Rows.widths=90,60 |"), std::string::npos)
      << t[4];
}

TEST_F(PropertySheetTest, ScriptFaultsStopTheRun) {
  struct Case {
    const char* script;
    bool sizable;
    const char* why;
  } cases[] = {
      {"dialog | size=800x600\n", false, "cannot be resized"},
      {"dialog | size=800 | press=OK\n", true, "is not WIDTHxHEIGHT"},
      {"dialog | page=Third\n", false, "has no page \"Third\""},
      {"dialog | Rows.heading=Nope\n", false, "has no column \"Nope\""},
      {"dialog | Rows.item=7\n", false, "has no item 7"},
      {"dialog | Rows.widths=1,2,3\n", false, "fewer columns than widths"},
      {"dialog | Note.heading=x\n", false, "is not a list view"},
      {"dialog | Rows.row0~nothing | press=OK\n", false, "Rows.row0 reads"},
  };
  for (const Case& c : cases) {
    Script(c.script);
    // The sheet runs in a child process, which must end with the UI failure code and print text
    // matching why to standard error.
    EXPECT_EXIT(Sheet(c.sizable).DoModal(), ::testing::ExitedWithCode(mfc::kUiFailExitCode), c.why) << c.script;
  }
}

TEST_F(PropertySheetTest, ResizeReachesTheSheetAndDeferredMovesApplyTogether) {
  struct Probe : Sheet {
    Probe() : Sheet(true) {
      OnMessage(WM_SIZE, [this](WPARAM, LPARAM size) -> LRESULT {
        // The low word is the width and the high word the height, giving "640x480".
        sizes.push_back(std::to_string(LOWORD(size)) + "x" + std::to_string(HIWORD(size)));
        // Every child in order: the sheet's controls, then the pages made so far.
        std::vector<LRESULT> codes;
        for (CWnd* w = GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) codes.push_back(w->SendMessage(WM_GETDLGCODE));
        order = codes;
        // Both buttons swap places at once: each new place is taken from the old state.
        CRect ok, cancel;
        // Window rectangles are in screen coordinates, but the positions of child windows are
        // relative to the sheet, hence the conversion.
        GetDlgItem(IDOK)->GetWindowRect(&ok), ScreenToClient(&ok);
        GetDlgItem(IDCANCEL)->GetWindowRect(&cancel), ScreenToClient(&cancel);
        HDWP h = BeginDeferWindowPos(2);
        // The returned handle replaces h because the call may hand back a different one.
        // SWP_NOSIZE makes the two zero sizes irrelevant.
        h = DeferWindowPos(h, GetDlgItem(IDOK)->m_hWnd, nullptr, cancel.left, cancel.top, 0, 0, SWP_NOSIZE);
        h = DeferWindowPos(h, GetDlgItem(IDCANCEL)->m_hWnd, nullptr, ok.left, ok.top, 0, 0, SWP_NOSIZE);
        // The moves take effect here together, so both buttons can use places measured beforehand.
        EXPECT_TRUE(EndDeferWindowPos(h));
        CRect okAfter, cancelAfter;
        GetDlgItem(IDOK)->GetWindowRect(&okAfter), ScreenToClient(&okAfter);
        GetDlgItem(IDCANCEL)->GetWindowRect(&cancelAfter), ScreenToClient(&cancelAfter);
        EXPECT_EQ(okAfter.left, cancel.left);
        EXPECT_EQ(cancelAfter.left, ok.left);
        // If both buttons started at the same place, the two checks above would pass without any
        // swap.
        EXPECT_NE(ok.left, cancel.left);
        // A handle that is no window drops the whole set.
        int notAWindow = 0;
        // The address is not null but belongs to no window. A null result means the set is gone,
        // so EndDeferWindowPos is not called for it.
        HDWP bad = DeferWindowPos(BeginDeferWindowPos(1), &notAWindow, nullptr, 0, 0, 1, 1, 0);
        EXPECT_EQ(bad, nullptr);
        return 0;
      });
    }
    std::vector<std::string> sizes;
    std::vector<LRESULT> order;
  };
  Script("dialog | size=640x480\ndialog | press=Cancel\n");
  Probe sheet;
  ASSERT_EQ(sheet.DoModal(), IDCANCEL);
  // The exact comparison also shows that the handler ran once, for the scripted resize and not for
  // opening or closing the sheet.
  EXPECT_EQ(sheet.sizes, std::vector<std::string>{"640x480"});
  // Tab control, OK (the default button), Cancel, Apply, the first page.
  EXPECT_EQ(sheet.order, (std::vector<LRESULT>{DLGC_WANTARROWS, DLGC_BUTTON | DLGC_DEFPUSHBUTTON,
                                               DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, 0}));
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NE(t[0].find("| size=640x480 |"), std::string::npos) << t[0];
}

TEST_F(PropertySheetTest, ListViewKeepsCellsThroughColumnAndItemChanges) {
  struct Plain : CDialog {
    Plain() : CDialog(IDD_PLAIN) {}
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_LIST, list); }
    CListCtrl list;
  } dlg;
  // Creating the dialog without a modal loop lets the test call the list directly, with no script
  // steps.
  ASSERT_TRUE(dlg.Create(IDD_PLAIN));
  CListCtrl& list = dlg.list;
  list.ModifyStyle(0, LVS_REPORT);
  // The widths are 10, 20 and 30, so a width identifies its original column after a deletion.
  for (int k = 0; k < 3; ++k) list.InsertColumn(k, CString(("c" + std::to_string(k)).c_str()), LVCFMT_LEFT, 10 * (k + 1));
  list.InsertItem(0, L"a0");
  list.SetItemText(0, 1, L"a1");
  list.SetItemText(0, 2, L"a2");
  // Columns 0 to 2 exist, so text for column 3 is refused.
  EXPECT_FALSE(list.SetItemText(0, 3, L"beyond"));
  list.InsertItem(0, L"b0");  // before the first: the texts move with their item
  EXPECT_EQ(list.GetItemText(1, 2), L"a2");
  ASSERT_TRUE(list.DeleteColumn(0));  // the next column's texts become the items'
  EXPECT_EQ(list.GetItemText(1, 0), L"a1");
  EXPECT_EQ(list.GetItemText(1, 1), L"a2");
  // Width 20 belonged to the former column 1, which shows that widths move down along with the
  // texts.
  EXPECT_EQ(list.GetColumnWidth(0), 20);
  LVCOLUMN col;
  EXPECT_TRUE(list.GetColumn(1, &col));
  EXPECT_FALSE(list.GetColumn(2, &col));
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  ASSERT_TRUE(list.DeleteItem(0));
  // The selection belongs to the item, not the index: item 1 becomes item 0 and stays selected.
  // The search starts at -1 so that index 0 is included.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(list.GetItemText(0, 0), L"a1");
  EXPECT_FALSE(list.DeleteItem(5));
}

}  // namespace
