// Property sheets and pages, the tab control they use, and deferred window positioning, as the
// Windows framework offers them, run headless through the UI driver like every dialog.
//
// A sheet is a modal dialog made of a tab control, the buttons OK, Cancel and Apply, and one
// page (a child dialog with its own template) per tab; only the active page is shown and its
// controls follow the sheet's in scripts and transcripts. A script picks a page by setting the
// tab control, named "page", to the page's title. A sheet whose creation callback adds the
// sizing border (WS_THICKFRAME) may be resized by a script ("size=WxH").
#pragma once

#include <vector>

#include "mfc/afxwin.h"

using WORD = uint16_t;

// Window and dialog styles a sheet's creation callback sees and changes.
constexpr DWORD WS_POPUP = 0x80000000u, WS_CAPTION = 0x00C00000u, WS_SYSMENU = 0x00080000u,
                WS_THICKFRAME = 0x00040000u;
constexpr DWORD DS_3DLOOK = 0x4, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CONTEXTHELP = 0x2000;

struct DLGTEMPLATE {
  DWORD style = 0;
  DWORD dwExtendedStyle = 0;
  WORD cdit = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
};
using LPDLGTEMPLATE = DLGTEMPLATE*;

// The sheet's creation callback: PSCB_PRECREATE with the sheet's template (LPDLGTEMPLATE as
// lParam) before the window is made, PSCB_INITIALIZED with the window after.
using PFNPROPSHEETCALLBACK = int (*)(HWND, UINT, LPARAM);
constexpr UINT PSCB_INITIALIZED = 1, PSCB_PRECREATE = 2;
constexpr DWORD PSH_USECALLBACK = 0x100;
struct PROPSHEETHEADER {
  DWORD dwFlags = 0;
  PFNPROPSHEETCALLBACK pfnCallback = nullptr;
};

// Ids of the sheet's own controls.
constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
constexpr int ID_APPLY_NOW = 0x3021;

// A tab control (ControlKind::Tab): one tab per title, one selected.
class CTabCtrl : public CWnd {
 public:
  int InsertItem(int index, const CString& title);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // no notification; returns the previous selection
  CString GetItemText(int index) const;
  // The display area of a window rectangle: the part below the tabs, inside the border.
  void AdjustRect(BOOL larger, RECT* rect) const;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);
  // The page's title on its tab: the template's caption.
  CString Title() const;
  virtual BOOL OnSetActive();   // before the page is shown; FALSE keeps the old page
  virtual BOOL OnKillActive();  // before another page is shown: the page's data from its controls
  virtual BOOL OnApply();       // OK and Apply of the sheet
  void OnOK() override;         // OK of the sheet: nothing beyond OnApply
  void OnCancel() override;     // Cancel of the sheet: nothing
  CPropertySheet* Sheet() const { return sheet_; }

 private:
  friend class CPropertySheet;
  CPropertySheet* sheet_ = nullptr;
};

class CPropertySheet : public CDialog {
 public:
  explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(const wchar_t* caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  void RemovePage(int index);  // a page made for the sheet is destroyed with its removal
  int GetPageCount() const { return (int)pages_.size(); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  int GetPageIndex(const CPropertyPage* page) const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  CTabCtrl* GetTabControl() { return tab_.GetSafeHwnd() ? &tab_ : nullptr; }
  void SetTitle(const CString& title);

  // Runs the creation callback, builds the sheet with its active page and lets the driver answer
  // it; returns IDOK or IDCANCEL.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // The sheet's style after the creation callback.
  DWORD Style() const { return style_; }

  PROPSHEETHEADER m_psh;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Prepare();
  BOOL Activate(int index);
  CRect PageRect() const;
  std::vector<CPropertyPage*> pages_;
  int active_ = 0;
  UINT sheetTemplate_;
  CString caption_;
  DWORD style_ = 0;
  CTabCtrl tab_;
};

// Deferred window positioning: the moves and sizes collected between Begin and End are
// applied together at End (each window that changes size gets WM_SIZE).
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10;
using HDWP = struct DeferredPositions*;
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP hdwp, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP hdwp);
