// Dialogs, controls and modeless windows as the Windows framework offers them, run headless
// through the UI driver (uidriver.h): scripted, at a terminal, or with default answers.
//
// A dialog is a class derived from CDialog that names a template (RegisterDialogTemplate: its
// caption and its controls with ids, kinds, texts and script names) and overrides the handlers
// it needs: OnInitDialog, OnShowWindow, DoDataExchange, OnOK, OnCancel, and button or list
// notifications bound with OnNotify(id, code, handler) in its constructor, the stand-in for a
// message map. Texts are wide (CString); 8-bit texts widen as Windows-1252.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mfc/afxmsg.h"

using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using DWORD = uint32_t;

// Messages
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
// Run-time controls, window geometry and scrolling (childwnd.cpp).
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_APP = 0x8000;
// Notifications of common controls, dialog codes, window lifetime (listctrl.cpp, propsheet.cpp).
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT DLGC_WANTARROWS = 0x1, DLGC_HASSETSEL = 0x8, DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20,
               DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;
// GetWindow
constexpr UINT GW_HWNDNEXT = 2, GW_CHILD = 5;
constexpr int SB_VERT = 1;
constexpr UINT SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
               SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = 0x17;
constexpr uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_VSCROLL = 0x00200000;
constexpr uint32_t SS_LEFT = 0x0, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3;
inline unsigned LOWORD(uintptr_t v) { return (unsigned)(v & 0xFFFF); }
inline unsigned HIWORD(uintptr_t v) { return (unsigned)((v >> 16) & 0xFFFF); }
inline short GET_WHEEL_DELTA_WPARAM(uintptr_t v) { return (short)HIWORD(v); }
struct RECT {
  int left = 0, top = 0, right = 0, bottom = 0;
};
class CRect : public RECT {
 public:
  CRect() = default;
  CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0, nMax = 0;
  UINT nPage = 0;
  int nPos = 0, nTrackPos = 0;
};
// A font a window draws its text in (face and height are kept; nothing is drawn here).
class CFont {
 public:
  BOOL CreatePointFont(int pointSizeTenths, const wchar_t* face);
  std::wstring face;
  int pointSizeTenths = 0;
};
// Notification codes (high word of WM_COMMAND's wParam)
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT EN_KILLFOCUS = 0x0200;   // sent when a script or terminal step leaves an edit
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT TVN_SELCHANGED = 0xFE6A;  // sent through the same path here
// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
// Check states, list results
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;

inline WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return (WPARAM)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }

// Wide text with the few members the module uses. An 8-bit text widens as Windows-1252.
class CString : public std::wstring {
 public:
  CString() = default;
  CString(const wchar_t* s) : std::wstring(s ? s : L"") {}
  CString(const std::wstring& s) : std::wstring(s) {}
  CString(std::wstring&& s) : std::wstring(std::move(s)) {}
  CString(const char* s);
  int GetLength() const { return (int)size(); }
  bool IsEmpty() const { return empty(); }
  void Empty() { clear(); }
  const wchar_t* GetString() const { return c_str(); }
  std::string Narrow() const;  // Windows-1252, '?' where unmappable
};

// ---- colours ----------------------------------------------------------------------------------
using COLORREF = uint32_t;
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
// Kinds of WM_CTLCOLOR: which kind of control asks for its colours.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_STATIC = 6;
// The device context a colour handler paints with: the background colour it sets.
class CDC {
 public:
  COLORREF SetBkColor(COLORREF colour) { COLORREF old = bk_; bk_ = colour; bkSet_ = true; return old; }
  COLORREF GetBkColor() const { return bk_; }
  bool BkColorSet() const { return bkSet_; }
 private:
  COLORREF bk_ = 0xFFFFFF;
  bool bkSet_ = false;
};
// A solid brush; the owner keeps it while it is in use and deletes it at the end.
class CBrush {
 public:
  BOOL CreateSolidBrush(COLORREF colour) { colour_ = colour; created_ = true; return TRUE; }
  BOOL DeleteObject() { bool was = created_; created_ = false; return was; }
  COLORREF Colour() const { return colour_; }
  bool Created() const { return created_; }
 private:
  COLORREF colour_ = 0;
  bool created_ = false;
};
using HBRUSH = CBrush*;

// ---- templates -------------------------------------------------------------------------------
enum class ControlKind { Static, Edit, Button, Check, Radio, Combo, List, Tree, Progress, Frame, Tab };

// Style bits of a control template.
constexpr unsigned kCtlHidden = 0x1;
constexpr unsigned kCtlDisabled = 0x2;
constexpr unsigned kCtlSorted = 0x4;      // list or combo keeps its entries sorted (no regard to case)
constexpr unsigned kCtlEditable = 0x8;    // combo: the user may type a text (drop-down, not a list)
constexpr unsigned kCtlPassword = 0x10;   // edit: masked, never written to the transcript
constexpr unsigned kCtlDefault = 0x20;    // the default button
constexpr unsigned kCtlStatus = 0x40;     // the status line of a progress window
constexpr unsigned kCtlPlainCheck = 0x80; // check box that a click does not tick: its handler does

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::wstring text;   // initial text (label of buttons, check boxes and radios)
  std::string name;    // name in scripts and transcripts; empty: the text without '&', else the id
  unsigned style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;   // position and size in dialog units (0: none given)
};

struct DialogTemplate {
  UINT id = 0;
  std::wstring caption;
  std::vector<ControlTemplate> controls;
  int cx = 0, cy = 0;          // size in dialog units
  std::wstring font = {};      // the template's font; none: the system font
  int fontSize = 0;            // points
};

void RegisterDialogTemplate(DialogTemplate tmpl);
const DialogTemplate* FindDialogTemplate(UINT id);

// ---- windows ---------------------------------------------------------------------------------
namespace mfc {
struct WindowState;
struct ControlState;
}

class CWnd {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd();

  HWND m_hWnd = nullptr;  // null while the window does not exist
  HWND GetSafeHwnd() const { return m_hWnd; }

  BOOL SetWindowText(const CString& text);
  void GetWindowText(CString& text) const;
  CString GetWindowText() const;
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  void RedrawWindow() { Invalidate(); UpdateWindow(); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual BOOL DestroyWindow();
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  // Geometry and scrolling (childwnd.cpp). Rectangles are pixels; a window's rectangle is kept
  // relative to its parent's client area, a top-level window's relative to the screen.
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  void ScreenToClient(RECT* rect) const;
  void ClientToScreen(RECT* rect) const;
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CWnd* GetParent() const;
  // The first child (GW_CHILD: controls in template order, then child windows) or the next
  // sibling (GW_HWNDNEXT); null when there is none.
  CWnd* GetWindow(UINT cmd) const;
  // Keyboard focus: a list view that gains or loses it notifies its dialog (NM_SETFOCUS,
  // NM_KILLFOCUS). Returns the window that had it.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  int SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int GetScrollPos(int bar) const;
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
  // Moves the window's controls and child windows by (dx, dy).
  void ScrollWindow(int dx, int dy);

  // Message entry: WM_SHOWWINDOW, WM_COMMAND, WM_CLOSE and bound messages reach their handlers;
  // everything then goes to DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // For the framework: the control this wrapper is attached to.
  mfc::ControlState* Control() const { return ctl_; }
  void AttachControl(mfc::ControlState* ctl);

 protected:
  virtual void OnShowWindow(BOOL show, UINT status);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual void OnClose();
  virtual mfc::WindowState* Window() const { return nullptr; }

 private:
  mfc::ControlState* ctl_ = nullptr;
};

bool IsWindow(HWND hwnd);
// Sends to one of the framework's windows, or to a window of the host that registered its
// procedure (RegisterHostWindow); 0 for any other handle.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// The host's own windows (its tree, for one): messages sent to hwnd reach proc. A null proc
// removes the window.
void RegisterHostWindow(HWND hwnd, std::function<LRESULT(UINT, WPARAM, LPARAM)> proc);
namespace mfc {
// The host program exports this C entry (LRESULT (HWND, UINT, WPARAM, LPARAM)) so that the copy
// of this framework inside a loaded module reaches the windows the host registered.
constexpr const char* kHostWindowEntry = "corvane_host_window_message";
// The registered procedure of hwnd in this copy of the framework; false when there is none.
bool SendToOwnHostWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
}  // namespace mfc
// The clipboard's text (process-wide here): false when it holds no text.
bool GetClipboardText(std::wstring& text);
void SetClipboardText(const std::wstring& text);
void EmptyClipboard();
// Same thread, so the window procedure runs at once, as SendNotifyMessage does on Windows.
BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);  // runs at once too

// ---- controls --------------------------------------------------------------------------------
// Run-time controls: Create adds the control to the parent dialog (a child dialog too).
class CStatic : public CWnd {
 public:
  BOOL Create(const CString& text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};
class CEdit : public CWnd {};

class CButton : public CWnd {
 public:
  // BS_CHECKBOX: a plain check box (a click notifies, the handler ticks); BS_AUTOCHECKBOX ticks.
  BOOL Create(const CString& text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const;
  void SetCheck(int check);
};

class CComboBox : public CWnd {
 public:
  int AddString(const CString& text);         // sorted combos insert in order
  int InsertString(int index, const CString& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);                   // -1 clears; CB_ERR when out of range
  int GetLBText(int index, CString& text) const;
  int GetLBTextLen(int index) const;
  int FindString(int startAfter, const CString& prefix) const;      // prefix, no regard to case, wraps
  int FindStringExact(int startAfter, const CString& text) const;
  int SelectString(int startAfter, const CString& prefix);
};

class CListBox : public CWnd {
 public:
  int AddString(const CString& text);
  int InsertString(int index, const CString& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetText(int index, CString& text) const;
  int GetTextLen(int index) const;
  int FindString(int startAfter, const CString& prefix) const;
  int FindStringExact(int startAfter, const CString& text) const;
  int SelectString(int startAfter, const CString& prefix);
};

// ---- list views ------------------------------------------------------------------------------
// Notification header of WM_NOTIFY and the list-view notifications.
struct POINT {
  int x = 0, y = 0;
};
struct NMHDR {
  HWND hwndFrom = nullptr;
  uintptr_t idFrom = 0;
  UINT code = 0;
};
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
};
struct NMLVODSTATECHANGE {
  NMHDR hdr;
  int iFrom = 0;
  int iTo = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
};
constexpr UINT NM_FIRST = 0u;
constexpr UINT NM_RDBLCLK = NM_FIRST - 6, NM_SETFOCUS = NM_FIRST - 7, NM_KILLFOCUS = NM_FIRST - 8;
constexpr UINT LVN_FIRST = 0u - 100u;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1, LVN_COLUMNCLICK = LVN_FIRST - 8, LVN_ODCACHEHINT = LVN_FIRST - 13,
               LVN_ITEMACTIVATE = LVN_FIRST - 14, LVN_ODSTATECHANGED = LVN_FIRST - 15,
               LVN_ENDSCROLL = LVN_FIRST - 81;
constexpr UINT TCN_FIRST = 0u - 550u;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1, TCN_SELCHANGING = TCN_FIRST - 2;

constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_TYPEMASK = 0x3;
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20;
constexpr int LVCFMT_LEFT = 0;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8, LVIF_INDENT = 0x10;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000;
inline UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
constexpr int LVNI_ALL = 0x0, LVNI_SELECTED = 0x2;

struct LVCOLUMN {
  UINT mask = 0;
  int fmt = LVCFMT_LEFT;
  int cx = 0;
  wchar_t* pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
};
struct LVITEM {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  const wchar_t* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
  int iIndent = 0;
};

// A list-view control (a List control of the template): items with a text per column, a value,
// a state (selected), and in report view columns with headings and widths. A change of an item's
// state notifies the dialog (LVN_ITEMCHANGED), as does a script's click on a heading
// (LVN_COLUMNCLICK); gaining and losing the focus send NM_SETFOCUS and NM_KILLFOCUS.
class CListCtrl : public CWnd {
 public:
  BOOL ModifyStyle(DWORD remove, DWORD add);
  bool IsReportView() const;
  DWORD SetExtendedStyle(DWORD styles);  // returns the old styles
  DWORD GetExtendedStyle() const;
  BOOL SetTextColor(COLORREF colour);
  COLORREF GetTextColor() const;
  int InsertColumn(int column, const CString& heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  int InsertColumn(int column, const LVCOLUMN* col);
  BOOL DeleteColumn(int column);  // the column's texts go with it
  BOOL GetColumn(int column, LVCOLUMN* col) const;  // FALSE when there is no such column
  int GetColumnCount() const;
  CString GetColumnHeading(int column) const;
  int GetColumnWidth(int column) const;
  BOOL SetColumnWidth(int column, int width);
  int InsertItem(int index, const CString& text);
  int InsertItem(const LVITEM* item);  // text, state, value, indent, image as the mask says
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  CString GetItemText(int index, int subItem) const;
  BOOL SetItemText(int index, int subItem, const CString& text);
  BOOL SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;
  BOOL SetItemState(int index, UINT state, UINT mask);  // index -1: every item
  UINT GetItemState(int index, UINT mask) const;
  int GetNextItem(int start, int flags) const;  // LVNI_SELECTED: the next selected item after start
  BOOL Update(int index);
  BOOL RedrawItems(int first, int last);
};

using HTREEITEM = struct TreeItem*;
extern HTREEITEM const TVI_ROOT;
extern HTREEITEM const TVI_LAST;
constexpr UINT TVE_COLLAPSE = 1;
constexpr UINT TVE_EXPAND = 2;

class CTreeCtrl : public CWnd {
 public:
  HTREEITEM InsertItem(const CString& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  BOOL DeleteAllItems();
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetSelectedItem() const;
  BOOL SelectItem(HTREEITEM item);
  BOOL Expand(HTREEITEM item, UINT code);
  CString GetItemText(HTREEITEM item) const;
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  int SetPos(int pos);  // returns the previous position
  int GetPos() const;
};

// ---- dialogs ---------------------------------------------------------------------------------
class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls -> members
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int firstId, int& index);   // index in the group, -1 for none
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  ~CDialog() override;

  // Modal: builds the window, initialises it, shows it and lets the driver answer it until a
  // handler ends it. Returns the value given to EndDialog (IDOK, IDCANCEL...), -1 when the
  // template is unknown.
  virtual INT_PTR DoModal();
  // Modeless: builds the hidden window and initialises it; ShowWindow shows it.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL DestroyWindow() override;
  // Modal: ends DoModal with result. Modeless: hides the window.
  void EndDialog(int result);
  BOOL UpdateData(BOOL save = TRUE);
  // Dialog units of the template's font to pixels.
  void MapDialogRect(RECT* rect) const;

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx);
  // WM_CTLCOLOR: the brush a control is painted with; null for the dialog's default colours.
  // The transcript shows a control's colour when the handler gives one.
  virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

  // Message-map stand-in: handler for WM_COMMAND with this control id and notification code,
  // or for a message the window receives.
  void OnNotify(int id, UINT code, std::function<void()> handler);
  void OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);
  // WM_NOTIFY from the control with this id and notification code (ON_NOTIFY); the handler
  // may set the result.
  void OnNotifyCode(int id, UINT code, std::function<void(NMHDR*, LRESULT*)> handler);

  UINT TemplateId() const { return templateId_; }
  CWnd* ParentWindow() const { return parent_; }
  bool IsModal() const { return modal_; }
  // For drivers and tests: the control with this script name, text or decimal id; null if none.
  mfc::ControlState* FindControl(const std::string& key) const;
  mfc::WindowState* Window() const override { return window_.get(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override { OnCancel(); }

 private:
  friend struct mfc::WindowState;
  BOOL Build(UINT templateId);
  UINT templateId_;
  CWnd* parent_;
  bool modal_ = false;
  std::unique_ptr<mfc::WindowState> window_;
  std::map<std::pair<int, UINT>, std::function<void()>> commandHandlers_;
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> messageHandlers_;
  std::map<std::pair<int, UINT>, std::function<void(NMHDR*, LRESULT*)>> notifyHandlers_;
};

// ---- pickers ---------------------------------------------------------------------------------
constexpr DWORD OFN_READONLY = 0x1;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_EXPLORER = 0x80000;

struct OPENFILENAME {
  const wchar_t* lpstrTitle = nullptr;
  const wchar_t* lpstrInitialDir = nullptr;
  DWORD Flags = 0;
  DWORD nMaxFile = 260;  // the selection buffer in characters; longer selections are refused
};
using POSITION = intptr_t;

// The open or save-as file dialog. Scripted step: "file | title~... | path=... | path=... |
// press=OK" (one path per chosen file).
class CFileDialog : public CWnd {
 public:
  CFileDialog(BOOL openFileDialog, const wchar_t* defExt = nullptr, const wchar_t* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
              CWnd* parent = nullptr);
  virtual INT_PTR DoModal();
  CString GetPathName() const;  // the first chosen file
  CString GetFileName() const;
  CString GetFileExt() const;
  POSITION GetStartPosition() const;
  CString GetNextPathName(POSITION& pos) const;
  OPENFILENAME m_ofn;

 private:
  bool open_;
  CString defExt_, fileName_, filter_;
  std::vector<CString> chosen_;
};

// The shell's folder picker. Scripted step: "folder | title~... | path=... | press=OK".
// True with the chosen folder's path when one was chosen.
bool PickFolder(const std::string& title, std::string& path);
