// The UI driver seen from the module's side: scripted answers, default answers, the stop on an
// unexpected window and the transcript lines end-to-end tests read.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_prefix.h"
#include "common/terminal.h"
#include "mfc/afxmsg.h"
#include "mfc/afxwin.h"
#include "mfc/uidriver.h"
#include "mfc/wndstate.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;

namespace {

class Ui : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default driver must not mistake the test runner's terminal for a user.
    int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    folder_ = std::make_unique<corvane_test::TempFolder>("corvane_ui");
    dir_ = folder_->root();
    ::setenv("CORVANE_PREFIX", dir_.c_str(), 1);
    ::setenv("CORVANE_UI_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
    ::unsetenv("CORVANE_UI_SCRIPT");
    mfc::ResetUi();
  }
  void TearDown() override { folder_.reset(); }

  void Script(const std::string& text) {
    std::ofstream(dir_ / "script.txt") << text;
    ::setenv("CORVANE_UI_SCRIPT", (dir_ / "script.txt").c_str(), 1);
    mfc::ResetUi();
  }
  std::vector<std::string> Transcript() {
    std::ifstream in(dir_ / "transcript.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::unique_ptr<corvane_test::TempFolder> folder_;
  fs::path dir_;
};

TEST_F(Ui, ScriptedBoxesAnswerAndAreTranscribed) {
  struct Case {
    const char* step;
    UINT type;
    int answer;
  } cases[] = {
      {"box | caption=Corvane FieldFill | text~really | press=No", MB_YESNO, IDNO},
      {"box | text=Line one\\nLine two || more | press=y", MB_YESNO, IDYES},
      {"box | press=Retry", MB_RETRYCANCEL, IDRETRY},
      {"box | caption~Field", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},  // no press: the default button
  };
  std::string script = "# comment lines and blank lines are skipped\n\n";
  for (const Case& c : cases) script += std::string(c.step) + "\n";
  Script(script);
  EXPECT_EQ(MessageBox(nullptr, "Do you really want to cancel the Report", "Corvane FieldFill", cases[0].type), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "Line one\nLine two | more", "X", cases[1].type), IDYES);
  EXPECT_EQ(AfxMessageBox("Try again?", cases[2].type), IDRETRY);
  EXPECT_EQ(MessageBox(nullptr, "Go on?", "Corvane FieldFill", cases[3].type), cases[3].answer);
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "box | caption=Corvane FieldFill | text=Do you really want to cancel the Report | buttons=YesNo | press=No");
  EXPECT_EQ(t[1], "box | caption=X | text=Line one\\nLine two || more | buttons=YesNo | press=Yes");
  EXPECT_EQ(t[2], "box | caption=Corvane | text=Try again? | buttons=RetryCancel | press=Retry");
  EXPECT_EQ(t[3], "box | caption=Corvane FieldFill | text=Go on? | buttons=OKCancel | press=Cancel");
}

TEST_F(Ui, WithoutScriptOrTerminalTheDefaultButtonAnswers) {
  EXPECT_EQ(AfxMessageBox("Overwrite?", MB_YESNO), IDYES);
  EXPECT_EQ(AfxMessageBox("Overwrite?", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "\xC4 umlaut", nullptr, MB_OK), IDOK);
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2], "box | caption=Error | text=\xC3\x84 umlaut | buttons=OK | press=OK");  // Windows-1252 in, UTF-8 out
}

TEST_F(Ui, UnexpectedWindowStopsTheRun) {
  struct Case {
    const char* script;
    const char* why;
  } cases[] = {
      {"box | caption=Other | press=OK\n", "does not fit \\(caption\\)"},
      {"box | press=Yes\n", "no button \"Yes\""},
      {"box | buttons=YesNo\n", "does not fit \\(buttons\\)"},
      {"dialog | press=OK\n", "expects a dialog"},
      {"", "no step left"},
      {"box | colour=red\n", "unknown field"},
  };
  for (const Case& c : cases) {
    Script(c.script);
    EXPECT_EXIT(AfxMessageBox("Hello", MB_OK), ::testing::ExitedWithCode(mfc::kUiFailExitCode), c.why) << c.script;
  }
}

// A dialog as the module writes them: a template, members exchanged with controls, a button
// handler that changes other controls, and an OK handler that refuses an empty name.
enum { IDD_TEST = 900, IDC_NAME = 1001, IDC_LOCK = 1002, IDC_OWNER = 1003, IDC_FILES = 1004, IDC_FILL = 1005,
       IDC_MSG = 1006, IDC_RADIO_A = 1007, IDC_RADIO_B = 1008 };

class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(IDD_TEST) {
    static bool registered = [] {
      RegisterDialogTemplate({IDD_TEST, L"Test Dialog",
                              {{IDC_MSG, ControlKind::Static, L"Static", "Message", 0},
                               {IDC_NAME, ControlKind::Edit, L"", "Name", 0},
                               {IDC_LOCK, ControlKind::Check, L"&Lock owner", "", 0},
                               {IDC_OWNER, ControlKind::Combo, L"", "Owner", kCtlSorted},
                               {IDC_FILES, ControlKind::List, L"", "Files", 0},
                               {IDC_RADIO_A, ControlKind::Radio, L"Native", "", 0},
                               {IDC_RADIO_B, ControlKind::Radio, L"Published", "", 0},
                               {IDC_FILL, ControlKind::Button, L"&Fill", "", 0},
                               {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                               {IDCANCEL, ControlKind::Button, L"Cancel", "", 0}}});
      return true;
    }();
    (void)registered;
    OnNotify(IDC_LOCK, BN_CLICKED, [this] {
      m_owner.SelectString(-1, L"krl");
      m_owner.EnableWindow(m_lock.GetCheck() ? FALSE : TRUE);
    });
    OnNotify(IDC_FILL, BN_CLICKED, [this] { m_files.AddString(L"b.dgn"); m_files.AddString(L"a.dgn"); });
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_owner.AddString(L"Zeta");
    m_owner.AddString(L"KRLMIN");
    m_owner.AddString(L"Alpha");
    m_msg.SetWindowText("Files:\nx.dgn");
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_LOCK, m_lock);
    DDX_Control(dx, IDC_OWNER, m_owner);
    DDX_Control(dx, IDC_FILES, m_files);
    DDX_Control(dx, IDC_MSG, m_msg);
    DDX_Text(dx, IDC_NAME, name);
    DDX_Check(dx, IDC_LOCK, lock);
    DDX_CBString(dx, IDC_OWNER, owner);
    DDX_LBString(dx, IDC_FILES, file);
    DDX_Radio(dx, IDC_RADIO_A, layout);
  }
  void OnOK() override {
    UpdateData(TRUE);
    if (name.empty()) {
      AfxMessageBox("Enter a name");
      return;
    }
    CDialog::OnOK();
  }
  CButton m_lock;
  CComboBox m_owner;
  CListBox m_files;
  CStatic m_msg;
  CString name, owner, file;
  int lock = 0, layout = 0;
};

// Sorted lists and combo boxes order their entries as the 1252 texts compare without regard to
// case; the wide compare must agree with that on every pair.
TEST(ListOrder, WideCompareAgreesWithThe1252Compare) {
  const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
      {L"a.dgn", L"B.dgn"}, {L"ABC", L"abc"}, {L"abc", L"abcd"}, {L"abd", L"ABC"}, {L"", L"a"}, {L"Z", L"_"},
      {L"\u00C4rger", L"\u00E4rger"}, {L"\u00C4", L"b"}, {L"x\u0160", L"x\u0161"}, {L"\u0178", L"\u00FF"},
      {L"\u00D7", L"\u00F7"}, {L"\u20AC1", L"\u20AC2"}, {L"\u4E00", L"?"}, {L"\u4E00", L"\u4E01"},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(win::WideToUtf8(a) + " ~ " + win::WideToUtf8(b));
    EXPECT_EQ(sign(mfc::CompareNoCaseW(a, b)), sign(win::CompareNoCase(win::Narrow(a), win::Narrow(b))));
    EXPECT_EQ(sign(mfc::CompareNoCaseW(b, a)), sign(win::CompareNoCase(win::Narrow(b), win::Narrow(a))));
  }
}

TEST_F(Ui, ScriptedDialogSetsControlsRunsHandlersAndEnds) {
  Script(
      "dialog | title=Test Dialog | Message~x.dgn | press=Fill\n"
      "dialog | Lock owner=1 | Files=a.dgn | Published=1 | press=OK\n"  // OK refused: no name yet
      "box | text=Enter a name | press=OK\n"
      "dialog | Name=V-100 | press=OK\n");
  TestDialog dlg;
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.name, L"V-100");
  EXPECT_EQ(dlg.lock, 1);
  EXPECT_EQ(dlg.owner, L"KRLMIN");  // set by the check box's handler
  EXPECT_EQ(dlg.file, L"a.dgn");    // the list keeps its entries in the order added
  EXPECT_EQ(dlg.layout, 1);
  EXPECT_FALSE(IsWindow(dlg.m_hWnd));
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0],
            "dialog | title=Test Dialog | Message=Files:\\nx.dgn | Name= | Lock owner=0 | Owner= | Files= | "
            "Native=1 | Published=0 | press=Fill");
  EXPECT_EQ(t[2], "box | caption=Corvane | text=Enter a name | buttons=OK | press=OK");
  EXPECT_EQ(t[3],
            "dialog | title=Test Dialog | Message=Files:\\nx.dgn | Name=V-100 | Lock owner=1 | Owner=KRLMIN | "
            "Files=a.dgn | Native=0 | Published=1 | press=OK");
}

TEST_F(Ui, DialogScriptFaultsStopTheRun) {
  struct Case {
    const char* script;
    const char* why;
  } cases[] = {
      {"dialog | title=Other | press=OK\n", "does not fit \\(title\\)"},
      {"dialog | Colour=red | press=OK\n", "has no control \"Colour\""},
      {"dialog | Owner=Nobody | press=Cancel\n", "has no entry \"Nobody\""},
      {"dialog | Lock owner=1 | Owner=Alpha | press=Cancel\n", "is disabled"},
      {"dialog | Name=x\n", "names no button"},
      {"dialog | press=Apply\n", "no button \"Apply\""},
  };
  for (const Case& c : cases) {
    Script(c.script);
    EXPECT_EXIT(TestDialog().DoModal(), ::testing::ExitedWithCode(mfc::kUiFailExitCode), c.why) << c.script;
  }
}

TEST_F(Ui, WithoutScriptOrTerminalADialogIsCancelled) {
  TestDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_NE(t[0].find("| press=Cancel"), std::string::npos);
}

TEST_F(Ui, PickersTakeScriptedPaths) {
  Script(
      "file | title~Select Files | path=C:\\UPLOAD\\v01.dgn | path=C:\\UPLOAD\\v02.dgn\n"
      "file | title=Select Report File | path=C:\\temp\\report\n"
      "file | press=Cancel\n"
      "folder | title~Download | path=C:\\temp\\out\\ | press=OK\n"
      "folder | press=Cancel\n");
  CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY, L"Files | *.DGN");
  open.m_ofn.lpstrTitle = L"Upload - Select Files";
  open.m_ofn.nMaxFile = 8192;
  ASSERT_EQ(open.DoModal(), IDOK);
  POSITION pos = open.GetStartPosition();
  std::vector<std::wstring> got;
  while (pos) got.push_back(open.GetNextPathName(pos));
  EXPECT_EQ(got, (std::vector<std::wstring>{L"C:\\UPLOAD\\v01.dgn", L"C:\\UPLOAD\\v02.dgn"}));

  CFileDialog save(FALSE, L"TXT", nullptr, OFN_OVERWRITEPROMPT, L"TXT files | *.TXT");
  save.m_ofn.lpstrTitle = L"Select Report File";
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), L"C:\\temp\\report.TXT");  // the default extension is added
  EXPECT_EQ(save.GetFileName(), L"report.TXT");
  EXPECT_EQ(CFileDialog(TRUE).DoModal(), IDCANCEL);

  std::string folder;
  EXPECT_TRUE(PickFolder("2 Items Selected for Download\n", folder));
  EXPECT_EQ(folder, "C:\\temp\\out\\");
  EXPECT_FALSE(PickFolder("Choose", folder));
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], "file | title=Upload - Select Files | path=C:\\UPLOAD\\v01.dgn | path=C:\\UPLOAD\\v02.dgn | press=OK");
  EXPECT_EQ(t[3], "folder | title=2 Items Selected for Download\\n | path=C:\\temp\\out\\ | press=OK");
  EXPECT_EQ(t[4], "folder | title=Choose | press=Cancel");
}

TEST_F(Ui, SelectionLongerThanTheBufferIsRefused) {
  Script("file | path=C:\\a\\very-long-name.dgn\n");
  CFileDialog open(TRUE);
  open.m_ofn.nMaxFile = 10;
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  EXPECT_EQ(open.GetPathName(), L"");
}

// How a conversation's terminal is made and read: its width (0: the pty's default) and whether
// carriage returns stay in the output (a bar redrawn in place shows as lines joined by "\r").
struct TerminalShape {
  unsigned short columns = 0;
  bool keepCarriageReturns = false;
};

// Runs body in a child on a terminal (a pty) as a person would use it: for each turn, waits until
// its text has shown (after what the earlier turns waited for), then types its keys. Each wait,
// and the wait for the child's end, is bounded: a text that does not show within 30 s fails the
// test naming it and ends the child. Returns the child's exit code (-1 when a signal ended it),
// with everything shown in output.
int ConverseOnTerminal(const std::function<int()>& body, const std::vector<std::pair<std::string, std::string>>& turns,
                       std::string& output, TerminalShape shape = {}) {
  int master = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = shape.columns;
  pid_t pid = forkpty(&master, nullptr, nullptr, shape.columns ? &size : nullptr);
  if (pid == 0) {
    ::unsetenv("CORVANE_UI_SCRIPT");
    ::unsetenv("COLUMNS");
    mfc::ResetUi();
    std::fflush(stdout);
    ::_exit(body());
  }
  if (pid < 0) return -1;
  output.clear();
  size_t from = 0;
  char buf[4096];
  bool open = true;
  constexpr int kWaitMs = 30000;
  // Reads what the child shows until `done` or the bound; false when the bound passed.
  auto readUntil = [&](const std::function<bool()>& done) {
    while (!done() && open) {
      struct pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) return false;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) output.append(buf, size_t(n));
      else open = false;
    }
    return true;
  };
  bool waited = true;
  for (const auto& [waitFor, keys] : turns) {
    size_t at = std::string::npos;
    const std::string& text = waitFor;
    waited = readUntil([&] { return (at = output.find(text, from)) != std::string::npos; });
    if (at == std::string::npos) {
      ADD_FAILURE() << (waited ? "the child ended before it showed: " : "waited 30 s and it never showed: ") << text
                    << "\n" << output;
      break;
    }
    from = at + waitFor.size();
    ssize_t ignored = ::write(master, keys.data(), keys.size());
    (void)ignored;
  }
  if (waited && !readUntil([] { return false; }))
    ADD_FAILURE() << "waited 30 s for the child to end after the last turn\n" << output;
  if (open) ::kill(pid, SIGKILL);
  ::close(master);
  int status = 0;
  if (!corvane_test::WaitForEnd(pid, status, "the program on the terminal")) return -1;
  if (!shape.keepCarriageReturns) output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child whose standard streams are a terminal (a pty), typing `input` at it at once;
// returns its exit code, with everything it showed (line ends as "\n") in output. The wait for its
// end is bounded as a conversation's is.
int RunOnTerminal(const std::function<int()>& body, const std::string& input, std::string& output) {
  return ConverseOnTerminal(body, {{"", input}}, output);
}

// In a child on a terminal: says `what` and is busy until a Ctrl-C comes (the handler cuts the
// wait). The signal is held back until the wait starts, so one typed as soon as `what` shows is
// not lost before it.
void BusyUntilCtrlC(const char* what) {
  sigset_t interrupt, before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(SIG_BLOCK, &interrupt, &before);
  std::fprintf(stderr, "\n%s\n", what);
  ::ppoll(nullptr, 0, nullptr, &before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// A modeless progress window: a status text, the bar and a Cancel button whose press is counted.
enum { IDD_BAR = 950, IDC_BAR_TEXT = 951, IDC_BAR = 952 };
class BarWindow : public CDialog {
 public:
  BarWindow() : CDialog(IDD_BAR) {
    static bool registered = [] {
      RegisterDialogTemplate({IDD_BAR, L"Template Title",
                              {{IDC_BAR_TEXT, ControlKind::Static, L"Working", "status", kCtlStatus},
                               {IDC_BAR, ControlKind::Progress, L"", "progress", 0},
                               {IDCANCEL, ControlKind::Button, L"Cancel", "Cancel", kCtlDefault}}});
      return true;
    }();
    (void)registered;
  }
  void OnShowWindow(BOOL show, UINT status) override {
    CDialog::OnShowWindow(show, status);
    if (show) SetWindowText(CString("Corvane Version 3.7.5.8"));   // as the module's window does
  }
  void OnCancel() override { ++cancels; }
  // Moves the bar to `percent` (0 to 100) with `status` as its text, and redraws it.
  void Step(int percent, const char* status) {
    UpdateData(FALSE);
    progress.SetRange(0, 100);
    progress.SetPos(percent);
    GetDlgItem(IDC_BAR_TEXT)->SetWindowText(status);
    UpdateWindow();
  }
  int cancels = 0;
  CProgressCtrl progress;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_BAR, progress);
  }
};

// Ctrl-C at a terminal answers the window at hand and never ends the process: a dialog is
// cancelled, a box takes Cancel (else its default), the prompts after it read on, and a progress
// window presses its button each time (a second press while stopping is one more press).
TEST_F(Ui, CtrlCAnswersTheWindowAtHandAndTheProcessGoesOn) {
  std::string out;
  auto body = [] {
    mfc::InstallTerminalInterrupt();
    int fails = 0;
    if (TestDialog().DoModal() != IDCANCEL) fails |= 1;
    if (AfxMessageBox("Go on?", MB_YESNOCANCEL) != IDCANCEL) fails |= 2;
    if (AfxMessageBox("Saved.", MB_OK) != IDOK) fails |= 4;
    if (AfxMessageBox("Sure?", MB_YESNO) != IDNO) fails |= 8;   // typed after the interrupts
    BarWindow bar;
    bar.Create(IDD_BAR, nullptr);
    bar.ShowWindow(SW_SHOWNORMAL);
    std::fprintf(stderr, "\nbar is up\n");
    for (int i = 0; i < 20000 && bar.cancels < 2; ++i) {
      bar.UpdateWindow();
      if (bar.cancels == 1 && i % 50 == 0) std::fprintf(stderr, "\nstopping %d\n", i);
      ::usleep(1000);
    }
    if (bar.cancels != 2) fails |= 16;
    bar.DestroyWindow();
    return fails;
  };
  EXPECT_EQ(ConverseOnTerminal(body,
                               {{"press a button", "\x03"},
                                {"(C)ancel", "\x03"},
                                {"(O)K", "\x03"},
                                {"(N)o", "n\n"},
                                {"bar is up", "\x03"},
                                {"stopping", "\x03"}},
                               out),
            0)
      << out;
  std::vector<std::string> t = Transcript();
  ASSERT_GE(t.size(), 4u);
  EXPECT_NE(t[0].find("press=Cancel"), std::string::npos) << t[0];
  EXPECT_NE(t[1].find("press=Cancel"), std::string::npos) << t[1];
  EXPECT_NE(t[2].find("press=OK"), std::string::npos) << t[2];
  EXPECT_NE(t[3].find("press=No"), std::string::npos) << t[3];
}

// Ctrl-C never answers for the user: pressed while nothing can take it (no window, a bar whose
// button is disabled) it is dropped at once with a line saying so, and the box that comes next
// waits for its answer; pressed at a box without Cancel it takes No, never the default Yes; one
// pressed for a bar's button before a box came does not answer the box.
TEST_F(Ui, CtrlCWithNothingToPressIsDroppedAndNeverAnswersYes) {
  std::string out;
  auto body = [] {
    mfc::InstallTerminalInterrupt();
    auto busyUntilCtrlC = BusyUntilCtrlC;
    int fails = 0;
    busyUntilCtrlC("busy without a window");
    if (AfxMessageBox("Open in Excel?", MB_YESNO) != IDNO) fails |= 1;
    BarWindow bar;
    bar.Create(IDD_BAR, nullptr);
    bar.ShowWindow(SW_SHOWNORMAL);
    bar.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    bar.UpdateWindow();
    busyUntilCtrlC("busy behind a bar without its button");
    bar.UpdateWindow();
    if (bar.cancels != 0) fails |= 2;
    if (AfxMessageBox("Open in Excel?", MB_YESNO) != IDNO) fails |= 4;
    // A Ctrl-C meant for the bar's button that a box came before: the box is the user's to answer.
    bar.GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    bar.UpdateWindow();
    busyUntilCtrlC("busy behind a bar with its button");
    if (AfxMessageBox("Really cancel?", MB_YESNO) != IDYES) fails |= 8;
    bar.DestroyWindow();
    return fails;
  };
  EXPECT_EQ(ConverseOnTerminal(body,
                               {{"busy without a window", "\x03"},
                                {"it is dropped", ""},
                                {"(N)o", "\x03"},
                                {"busy behind a bar without", "\x03"},
                                {"it is dropped", ""},
                                {"(N)o", "n\n"},
                                {"busy behind a bar with its", "\x03"},
                                {"before this prompt came is dropped", ""},
                                {"Really cancel?", ""},
                                {"(N)o", "y\n"}},
                               out),
            0)
      << out;
  std::vector<std::string> t = Transcript();
  ASSERT_GE(t.size(), 2u);
  EXPECT_NE(t[0].find("press=No"), std::string::npos) << t[0];
}

// After a bar with a button has gone, a Ctrl-C is dropped at once with its line: nothing waits for
// it, so the next bar's button is not pressed by it.
TEST_F(Ui, CtrlCAfterABarHasGoneIsDroppedAndSparesTheNextBar) {
  std::string out;
  auto body = [] {
    mfc::InstallTerminalInterrupt();
    {
      BarWindow first;
      first.Create(IDD_BAR, nullptr);
      first.ShowWindow(SW_SHOWNORMAL);
      first.UpdateWindow();
      first.DestroyWindow();
    }
    BusyUntilCtrlC("busy after the bar has gone");
    BarWindow next;
    next.Create(IDD_BAR, nullptr);
    next.ShowWindow(SW_SHOWNORMAL);
    for (int i = 0; i < 5; ++i) next.UpdateWindow();
    const int cancels = next.cancels;
    next.DestroyWindow();
    return cancels;
  };
  EXPECT_EQ(ConverseOnTerminal(body, {{"busy after the bar has gone", "\x03"}, {"it is dropped", ""}}, out), 0)
      << "the next bar's button was pressed by a Ctrl-C from before it\n" << out;
}

// Keys typed while a command runs are dropped when a box comes: an early "n" does not answer
// "Open in Excel?"; the box waits for the answer typed once it shows.
TEST_F(Ui, KeysTypedBeforeABoxShowsDoNotAnswerIt) {
  std::string out;
  auto body = [] {
    std::fprintf(stderr, "\nbusy\n");
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, int(corvane_test::BoundMillis(corvane_test::kShowSeconds))) <= 0) return 2;   // the keys never came
    return AfxMessageBox("Open in Excel?", MB_YESNO) == IDYES ? 0 : 1;
  };
  EXPECT_EQ(ConverseOnTerminal(body, {{"busy", "n\n"}, {"keys typed before this prompt came are dropped", ""},
                                      {"(N)o [Yes]: ", "y\n"}},
                               out),
            0)
      << out;
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 1u) << out;
  EXPECT_NE(t[0].find("press=Yes"), std::string::npos) << t[0];
}

// An answer that is neither a button's name nor one letter of one presses nothing: the box asks
// again, and the answer typed then is the one taken.
TEST_F(Ui, AnAnswerThatNamesNoButtonAsksAgain) {
  std::string out;
  auto body = [] { return AfxMessageBox("Delete the copies?", MB_OKCANCEL | MB_DEFBUTTON2) == IDOK ? 0 : 1; };
  EXPECT_EQ(ConverseOnTerminal(body, {{"(C)ancel [Cancel]: ", "oops\n"}, {"(C)ancel [Cancel]: ", "o\n"}}, out), 0)
      << out;
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 1u) << out;
  EXPECT_NE(t[0].find("press=OK"), std::string::npos) << t[0];
}

// At a terminal the bar fits the terminal's width, so each redraw (a carriage return, then the
// line) draws over the last one and no redraw leaves a line of its own; the button's hint stays
// whole and the status text is cut. A bar whose work is done (its button reads "Done") is left
// full.
TEST_F(Ui, ProgressBarFitsTheTerminalAndRedrawsInPlace) {
  for (unsigned short columns : {80, 50}) {
    SCOPED_TRACE(columns);
    std::string out;
    auto body = [] {
      BarWindow bar;
      bar.Create(IDD_BAR, nullptr);
      bar.ShowWindow(SW_SHOWNORMAL);
      const std::string status = "Checking " + std::string(90, 'x') + ".dgn";
      for (int percent = 0; percent <= 99; percent += 9) bar.Step(percent, status.c_str());
      bar.GetDlgItem(IDCANCEL)->SetWindowText("Done");
      bar.Step(99, "All checked");
      bar.DestroyWindow();
      std::fprintf(stderr, "<gone>\n");
      return 0;
    };
    ASSERT_EQ(ConverseOnTerminal(body, {{"<gone>", ""}}, out, {columns, true}), 0) << out;
    // The terminal ends its lines with "\r\n": a line end is "\n" here, and a lone "\r" a redraw.
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    const std::string bars = out.substr(0, out.find("<gone>"));
    // One line: every redraw starts with a carriage return; the line ends once, when the bar goes.
    EXPECT_EQ(std::count(bars.begin(), bars.end(), '\n'), 1) << bars;
    size_t redraws = 0;
    for (size_t at = bars.find('\r'); at != std::string::npos; at = bars.find('\r', at + 1)) {
      const size_t end = bars.find_first_of("\r\n", at + 1);
      std::string drawn = bars.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      const size_t erase = drawn.find("\x1b[K");
      ASSERT_NE(erase, std::string::npos) << drawn;
      drawn.resize(erase);
      EXPECT_LT(drawn.size(), columns) << drawn;
      if (redraws++ == 0) {
        EXPECT_NE(drawn.find("(Cancel: c + Enter)"), std::string::npos) << drawn;
      }
    }
    EXPECT_GE(redraws, 12u) << bars;
    const std::string left = bars.substr(bars.rfind('\r'));
    EXPECT_NE(left.find("100% All checked"), std::string::npos) << left;
  }
}

// At a terminal the bar offers its button ("c + Enter") only while pressing it can stop
// something: not once it reads "Done", not when it is disabled, and not in the line left when the
// window goes.
TEST_F(Ui, ProgressBarOffersItsButtonOnlyWhileItCanStopSomething) {
  std::string out;
  auto body = [] {
    BarWindow bar;
    bar.Create(IDD_BAR, nullptr);
    bar.ShowWindow(SW_SHOWNORMAL);
    bar.UpdateWindow();
    std::fprintf(stderr, "\n<running>\n");
    bar.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    bar.UpdateWindow();
    std::fprintf(stderr, "\n<disabled>\n");
    bar.GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    bar.GetDlgItem(IDCANCEL)->SetWindowText("Done");
    bar.UpdateWindow();
    std::fprintf(stderr, "\n<done>\n");
    bar.DestroyWindow();
    std::fprintf(stderr, "<gone>\n");
    return 0;
  };
  ASSERT_EQ(ConverseOnTerminal(body, {{"<gone>", ""}}, out), 0) << out;
  auto part = [&](const char* from, const char* to) {
    size_t a = from ? out.find(from) : 0, b = out.find(to);
    return a == std::string::npos || b == std::string::npos ? std::string("?") : out.substr(a, b - a);
  };
  EXPECT_NE(part(nullptr, "<running>").find("(Cancel: c + Enter)"), std::string::npos) << out;
  EXPECT_EQ(part("<running>", "<disabled>").find("c + Enter"), std::string::npos) << out;
  EXPECT_EQ(part("<disabled>", "<gone>").find("c + Enter"), std::string::npos) << out;
}

// A progress window shows the title its command gave it before showing it, though its show
// handler sets a caption of its own; without a title given, the handler's caption shows.
TEST_F(Ui, ProgressWindowKeepsTheTitleGivenBeforeItShows) {
  for (const char* given : {"Corvane Attribute Report", ""}) {
    BarWindow bar;
    bar.Create(IDD_BAR, nullptr);
    if (*given) bar.SetWindowText(CString(given));
    bar.ShowWindow(SW_SHOWNORMAL);
    const std::string want = *given ? given : "Corvane Version 3.7.5.8";
    EXPECT_EQ(mfc::NarrowText(std::wstring(bar.GetWindowText())), want);
    std::vector<std::string> t = Transcript();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().rfind("progress | title=" + want + " | ", 0), 0u) << t.back();
    bar.SetWindowText(CString("Later"));   // a title set while shown is shown as it is
    EXPECT_EQ(mfc::NarrowText(std::wstring(bar.GetWindowText())), "Later");
    bar.DestroyWindow();
  }
}

// At a terminal a text with line breaks shows its lines as lines, under the first; the transcript
// keeps its one-line form.
TEST_F(Ui, TerminalShowsLineBreaksAsLines) {
  std::string out;
  ASSERT_EQ(ConverseOnTerminal([] { return TestDialog().DoModal() == IDCANCEL ? 0 : 1; }, {{"press a button", "Cancel\n"}},
                               out),
            0)
      << out;
  EXPECT_NE(out.find("\n  Message: Files:\n           x.dgn\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Files:\\n"), std::string::npos) << out;
  std::vector<std::string> t = Transcript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_NE(t[0].find("Message=Files:\\nx.dgn"), std::string::npos) << t[0];
  EXPECT_EQ(mfc::TerminalText("a\r\nb\rc\nd\te\x1b[1m", 2), "a\n  b\n  c\n  d\te\\x1B[1m");
}

// A dialog that marks a field invalid by its colour, with a label that has no id and a button
// whose text is not its name.
enum { IDD_CHECKED = 960, IDC_NUMBER = 961, IDC_TITLE = 962, IDC_RECHECK = 963 };
class CheckedDialog : public CDialog {
 public:
  CheckedDialog() : CDialog(IDD_CHECKED) {
    static bool registered = [] {
      RegisterDialogTemplate({IDD_CHECKED, L"Number Check",
                              {{0xFFFF, ControlKind::Static, L"Drawing number as on the sheet", "", 0},
                               {IDC_NUMBER, ControlKind::Edit, L"", "Number", 0},
                               {IDC_TITLE, ControlKind::Edit, L"", "Title", 0},
                               {IDC_RECHECK, ControlKind::Button, L"&Check now", "recheck", 0},
                               {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                               {IDCANCEL, ControlKind::Button, L"Cancel", "", 0}}});
      return true;
    }();
    (void)registered;
    red_.CreateSolidBrush(RGB(255, 0, 0));
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
    if (wnd && wnd->GetDlgCtrlID() == IDC_NUMBER) {
      CString text = wnd->GetWindowText();
      if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text[0]))) return &red_;
    }
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
  }
  CBrush red_;
};

// At a terminal a field the dialog colours red is marked invalid, a label without an id shows its
// text alone, a button shows its text; after name=value only the changed control is shown again,
// and "?" shows the whole dialog.
TEST_F(Ui, TerminalDialogShowsMarksLabelsAndOnlyWhatChanged) {
  std::string out;
  ASSERT_EQ(ConverseOnTerminal([] { return CheckedDialog().DoModal() == IDCANCEL ? 0 : 1; },
                               {{"press a button", "Number=X-12\n"},
                                {"press a button", "?\n"},
                                {"press a button", "Cancel\n"}},
                               out),
            0)
      << out;
  const std::string first = "\n[Number Check]\n  Drawing number as on the sheet\n  Number: \n  Title: \n";
  EXPECT_EQ(out.find(first), out.find("[Number Check]") - 1) << out;
  EXPECT_EQ(out.find("65535"), std::string::npos) << out;
  EXPECT_NE(out.find("press a button (Check now, OK, Cancel; ? shows it all): "), std::string::npos) << out;
  // After the change: only the changed field, marked, and then the prompt.
  const size_t change = out.find("Number=X-12");
  ASSERT_NE(change, std::string::npos) << out;
  EXPECT_EQ(out.find("  Number: X-12   <- marked invalid\nSet with", change), out.find("\n", change) + 1) << out;
  // "?": the whole dialog again, the mark kept.
  const size_t again = out.find("\n[Number Check]\n", change);
  ASSERT_NE(again, std::string::npos) << out;
  EXPECT_NE(out.find("  Number: X-12   <- marked invalid\n  Title: \n", again), std::string::npos) << out;
}

// A dialog with two buttons that show one text (told apart by their names), a password and a
// field coloured in a light red.
enum { IDD_PICKS = 970, IDC_PICK_NATIVE = 971, IDC_PICK_PUBLISHED = 972, IDC_PICK_PASSWORD = 973, IDC_PICK_DATE = 974 };
class PicksDialog : public CDialog {
 public:
  PicksDialog() : CDialog(IDD_PICKS) {
    static bool registered = [] {
      RegisterDialogTemplate({IDD_PICKS, L"Picks",
                              {{IDC_PICK_NATIVE, ControlKind::Button, L"Select Files", "Select Native Files", 0},
                               {IDC_PICK_PUBLISHED, ControlKind::Button, L"Select Files", "Select Published Files", 0},
                               {IDC_PICK_PASSWORD, ControlKind::Edit, L"", "Password", kCtlPassword},
                               {IDC_PICK_DATE, ControlKind::Edit, L"", "Date", 0},
                               {IDOK, ControlKind::Button, L"OK", "", kCtlDefault},
                               {IDCANCEL, ControlKind::Button, L"Cancel", "", 0}}});
      return true;
    }();
    (void)registered;
    OnNotify(IDC_PICK_NATIVE, BN_CLICKED, [this] { picked += "native "; });
    OnNotify(IDC_PICK_PUBLISHED, BN_CLICKED, [this] { picked += "published "; });
    missing_.CreateSolidBrush(RGB(255, 123, 123));
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
    if (wnd && wnd->GetDlgCtrlID() == IDC_PICK_DATE) return &missing_;
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
  }
  void OnOK() override {
    password = GetDlgItem(IDC_PICK_PASSWORD)->GetWindowText();
    CDialog::OnOK();
  }
  std::string picked;
  CString password;
  CBrush missing_;
};

// At a terminal every button is reachable by what the prompt offers: two that show one text are
// offered by their names, and the shared text alone presses neither; a password named alone is
// read without being shown; a field in a light red is marked invalid too.
TEST_F(Ui, TerminalOffersEveryButtonReadsPasswordsUnseenAndMarksLightRed) {
  std::string out;
  auto body = [] {
    PicksDialog dlg;
    if (dlg.DoModal() != IDOK) return 1;
    if (dlg.picked != "published native ") return 2;
    return CString("s3cret word") == dlg.password ? 0 : 3;
  };
  ASSERT_EQ(ConverseOnTerminal(body,
                               {{"press a button", "Select Files\n"},
                                {"press a button", "Select Published Files\n"},
                                {"press a button", "select native files\n"},
                                {"press a button", "Password\n"},
                                {"(not shown as typed): ", "s3cret word\n"},
                                {"press a button", "OK\n"}},
                               out),
            0)
      << out;
  EXPECT_NE(out.find("press a button (Select Native Files, Select Published Files, OK, Cancel;"), std::string::npos)
      << out;
  EXPECT_NE(out.find("two buttons show \"Select Files\""), std::string::npos) << out;
  EXPECT_NE(out.find("  Date:    <- marked invalid\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_NE(out.find("  Password: ********"), std::string::npos) << out;
}

// A file handed to the terminal goes through $PAGER when one is set, else it is printed; without a
// terminal nothing is shown.
TEST_F(Ui, TerminalShowsAFileThroughThePagerElsePrintsIt) {
  const std::string file = (dir_ / "run.log").string();
  std::ofstream(file, std::ios::binary) << "\tfirst line\r\n\tsecond \xC4 line\n";
  const struct {
    const char* pager;
    std::string shown;
  } cases[] = {
      {nullptr, "--- " + file + "\n\tfirst line\n\tsecond \xC3\x84 line\n---\n"},
      {"sed s/^/paged:/", "paged:\tfirst line\r"},   // the pager gets the file as it is
      {"no-such-pager-here", "--- " + file + "\n\tfirst line\n"},
  };
  for (const auto& c : cases) {
    if (c.pager) ::setenv("PAGER", c.pager, 1);
    else ::unsetenv("PAGER");
    std::string out;
    EXPECT_EQ(RunOnTerminal([&] { return mfc::ShowFileOnTerminal(file) ? 0 : 1; }, "", out), 0) << out;
    std::string want = c.shown;
    want.erase(std::remove(want.begin(), want.end(), '\r'), want.end());
    EXPECT_NE(out.find(want), std::string::npos) << (c.pager ? c.pager : "no pager") << "\n" << out;
  }
  ::unsetenv("PAGER");
  EXPECT_FALSE(mfc::ShowFileOnTerminal(file));   // standard input is no terminal here
}

// A file that is not text (a workbook, a PDF) is never printed or paged: at a terminal and without
// one, one line gives its path, kind and size and the variables that name a program for it.
TEST_F(Ui, AFileThatIsNotTextIsDescribedInOneLine) {
  const struct {
    const char* name;
    std::string bytes;
    const char* kind;
  } files[] = {
      {"report.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(5624, '\0'), "compound document (.xls)"},
      {"sheet.pdf", "%PDF-1.4\n\x1b\x1b\x1b\x01\x02\x03\x04" + std::string(100, '\x05'), "PDF document (.pdf)"},
  };
  for (const auto& f : files) {
    const std::string file = (dir_ / f.name).string();
    std::ofstream(file, std::ios::binary) << f.bytes;
    const std::string line = "corvane: " + file + ": " + f.kind + ", " + std::to_string(f.bytes.size()) + " bytes;";
    ::setenv("PAGER", "sed s/^/paged:/", 1);
    std::string out;
    EXPECT_EQ(RunOnTerminal([&] { return mfc::ShowFileOnTerminal(file) ? 0 : 1; }, "", out), 0) << out;
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("$CORVANE_OPEN_"), std::string::npos) << out;
    EXPECT_EQ(out.find("paged:"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    ::unsetenv("PAGER");
    // Without a terminal the same line is all that shows (the start counts as failed).
    EXPECT_EQ(RunOnTerminal([&] {
                int fd = ::open("/dev/null", O_RDONLY);
                ::dup2(fd, STDIN_FILENO);
                return mfc::ShowFileOnTerminal(file) ? 1 : 0;
              }, "", out), 0) << out;
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
}

}  // namespace
