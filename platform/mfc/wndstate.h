// Internal state of the headless windows behind afxwin.h; shared by the dialog, control,
// picker and progress sources of this folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mfc/afxwin.h"

struct TreeItem {
  std::wstring text;
  TreeItem* parent = nullptr;
  std::vector<TreeItem*> children;
  bool expanded = false;
};

namespace mfc {

struct ControlState {
  ControlTemplate t;
  std::string name;
  CDialog* owner = nullptr;
  std::wstring text;
  bool visible = true;
  bool enabled = true;
  int check = 0;
  std::vector<std::wstring> items;
  std::vector<uintptr_t> itemData;        // list views: the value of each item
  std::vector<std::wstring> columns;      // list views: the column headings
  bool reportView = false;
  // List views: each item's sub-item texts (index 1 and up; index 0 is items[]), state, indent
  // and image; each column's width; the extended styles and the text colour.
  std::vector<std::vector<std::wstring>> cells;
  std::vector<UINT> itemStates;
  std::vector<int> itemIndents, itemImages;
  std::vector<int> columnWidths;
  DWORD exStyle = 0;
  COLORREF textColour = 0;
  bool textColourSet = false;
  int cursel = -1;
  int lo = 0, hi = 100, pos = 0;
  std::vector<std::unique_ptr<TreeItem>> treeItems;
  TreeItem* treeRoot = nullptr;  // invisible root; its children are the top items
  TreeItem* treeSelected = nullptr;
  std::vector<CWnd*> attached;
  std::unique_ptr<CWnd> generic;  // what GetDlgItem returns when nothing is attached
  RECT rect;                      // pixels, in the owner's client area
  bool runtime = false;           // made by Create at run time (removed by DestroyWindow)
  // A control of the host shown in this window (foreignctl.h): its text is read and set
  // through these; a read-only one refuses to be set.
  std::function<std::wstring()> foreignGet;
  std::function<bool(const std::wstring&)> foreignSet;
  std::function<bool()> foreignReadOnly;
  std::function<void()> foreignGone;   // the window holding it is destroyed
  void* foreignHandle = nullptr;
};

struct WindowState {
  std::wstring caption;
  bool visible = false;
  bool enabled = true;
  std::vector<std::unique_ptr<ControlState>> controls;  // template order
  RECT rect;                       // pixels, in the parent's client area (top level: the screen)
  SCROLLINFO vscroll;
  std::vector<CDialog*> children;  // child dialogs created inside this one
  bool ended = false;
  bool sizable = false;            // has a sizing border: a script may resize it
  int result = 0;
  // Progress rendering: the last transcript line and whether a terminal bar is on screen.
  std::string lastProgress;
  bool barShown = false;
  // The caption a command gave the window while it was hidden: a progress window keeps it when
  // it is shown, even if its show handler sets a caption of its own.
  bool captionGivenHidden = false;
};

// A message to a window the host registered (RegisterHostWindow); 0 when there is none.
LRESULT SendToHostWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
std::string NarrowText(const std::wstring& w);
std::wstring WidenText(const std::string& s);
// The value of a control as the transcript shows it; false for controls that have none.
bool ControlValue(const ControlState& c, std::string& value);
// Sets a control as a user would and sends the notification; an error text when it cannot.
std::string SetControlValue(ControlState& c, const std::string& value);
// Presses the button named key (name, text, id, or OK/Cancel); an error text when it cannot.
std::string PressButton(CDialog& dlg, const std::string& key);
// Draws a visible progress window (terminal bar, transcript line, scripted Cancel).
void RenderProgress(CDialog& dlg);
// Whether the dialog is drawn as a progress window (it has a progress control).
bool IsProgressWindow(CDialog& dlg);
void EndProgressLine(CDialog& dlg);
int CompareNoCaseW(const std::wstring& a, const std::wstring& b);
// Child dialogs and run-time controls (childwnd.cpp).
void AdoptChild(CWnd* parent, CDialog* child);
void ReleaseChildren(CDialog& dlg);
bool DestroyRuntimeControl(CWnd& wnd);
void LayoutTemplate(CDialog& dlg);
// The child dialogs' controls after the window's own, for scripts and transcripts.
std::vector<ControlState*> AllControls(const CDialog& dlg);
LRESULT ForeignControlMessage(CDialog& dlg, WPARAM wParam, LPARAM lParam);
// The framework's window behind a handle (a dialog or a control's wrapper); null if none.
CWnd* WindowFromHandle(HWND hwnd);
// The wrapper GetDlgItem gives for a control (its first attachment, else a plain CWnd).
CWnd* WrapperOf(ControlState& c);
// List views (listctrl.cpp): whether a CListCtrl is attached; the control's WM_NOTIFY to its
// dialog; a user's selection of one item (the others cleared, LVN_ITEMCHANGED for each change);
// a click on a heading; the transcript fields of a report view.
bool IsListView(const ControlState& c);
LRESULT NotifyOwner(ControlState& c, NMHDR& hdr);
void SelectListItem(ControlState& c, int index);
void ClickListHeading(ControlState& c, int column);
void ListFields(const ControlState& c, std::vector<std::pair<std::string, std::string>>& fields);
// The control that has the keyboard focus moves to c (null: none); list views are notified.
void MoveFocus(ControlState* c);
// A control or window is going away: it must no longer hold the focus.
void ForgetFocus(const ControlState* c);

}  // namespace mfc
