// Property sheets and pages, the tab control, child window order and deferred positioning.
#include <algorithm>
#include <atomic>

#include "mfc/afxdlgs.h"
#include "mfc/wndstate.h"

using mfc::ControlState;

namespace {

// Pixel layout of a sheet around its pages: margins, the tab row, the button row.
constexpr int kMargin = 7;
// Prepare adds these insets around the largest page and AdjustRect takes them off again, so both
// must use the same values or pages no longer fit their area.
constexpr int kTabInsetX = 4, kTabRowHeight = 26, kTabInsetBottom = 4;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;

// Each sheet builds its window from a template of its own under an id no resource uses.
std::atomic<UINT> g_nextSheetTemplate{0xF000};

}  // namespace

// ---- window order ----------------------------------------------------------------------------
CWnd* CWnd::GetWindow(UINT cmd) const {
  // The sibling order is the dialog's controls first, then its child dialogs, each in stored
  // order. GW_CHILD and GW_HWNDNEXT both walk this list, so a loop over them visits the children
  // in one stable order.
  auto childrenOf = [](const CDialog& d) {
    std::vector<CWnd*> out;
    for (auto& c : d.Window()->controls) out.push_back(mfc::WrapperOf(*c));
    for (CDialog* child : d.Window()->children) out.push_back(child);
    return out;
  };
  if (cmd == GW_CHILD) {
    auto* d = dynamic_cast<const CDialog*>(this);
    if (!d || !d->Window()) return nullptr;
    std::vector<CWnd*> all = childrenOf(*d);
    return all.empty() ? nullptr : all.front();
  }
  if (cmd != GW_HWNDNEXT || !m_hWnd) return nullptr;
  // A control finds its siblings through its owner. A child dialog has no owner of that kind and
  // goes through its parent window instead.
  const CDialog* parent = Control() ? Control()->owner : nullptr;
  if (!parent)
    if (auto* d = dynamic_cast<const CDialog*>(this)) parent = dynamic_cast<const CDialog*>(d->ParentWindow());
  if (!parent || !parent->Window()) return nullptr;
  std::vector<CWnd*> all = childrenOf(*parent);
  // Stops one short of the end, so the last child has no next window and gives null. Writing the
  // test as i + 1 also keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < all.size(); ++i)
    if (all[i]->m_hWnd == m_hWnd) return all[i + 1];
  return nullptr;
}

// ---- deferred positioning --------------------------------------------------------------------
struct DeferredPositions {
  struct Entry {
    HWND hwnd;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<Entry> entries;
};

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) return nullptr;
  auto* d = new DeferredPositions;
  // The count is only a hint for the reservation; more windows than announced can still be added.
  d->entries.reserve((size_t)count);
  return d;
}

// The caller must go on with the returned handle. After a failure the set is already freed and
// null comes back, which later calls and EndDeferWindowPos accept as a failed set. The
// insert-after window is ignored, so the order of windows doesn't change.
HDWP DeferWindowPos(HDWP hdwp, HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!hdwp) return nullptr;
  if (!mfc::WindowFromHandle(hwnd)) {
    // As on Windows: a bad handle ends the whole set, nothing is applied.
    delete hdwp;
    return nullptr;
  }
  hdwp->entries.push_back({hwnd, x, y, cx, cy, flags});
  return hdwp;
}

BOOL EndDeferWindowPos(HDWP hdwp) {
  if (!hdwp) return FALSE;
  // Every new rectangle is taken from the state before the set, then all are applied.
  std::vector<std::pair<CWnd*, CRect>> moves;
  for (const auto& e : hdwp->entries) {
    CWnd* w = mfc::WindowFromHandle(e.hwnd);
    if (!w) continue;
    RECT r;
    w->GetWindowRect(&r);
    // Entries hold coordinates relative to the parent, while GetWindowRect gives screen ones.
    // Without this step an entry with SWP_NOMOVE would shift its window by the parent's position.
    if (CWnd* parent = w->GetParent()) parent->ScreenToClient(&r);
    CRect now(r.left, r.top, r.right, r.bottom);
    // A move keeps the old size and a resize then starts from the new corner, so the order
    // matters. With (10,10,60,30), a move to 20,40 gives (20,40,70,60), and a size of 80 by 25
    // then gives (20,40,100,65).
    if (!(e.flags & SWP_NOMOVE)) now = CRect(e.x, e.y, e.x + (r.right - r.left), e.y + (r.bottom - r.top));
    if (!(e.flags & SWP_NOSIZE)) now.right = now.left + e.cx, now.bottom = now.top + e.cy;
    moves.emplace_back(w, now);
  }
  // The set is used up here, before any window moves; the handle must not be used again by the
  // caller.
  delete hdwp;
  for (auto& [w, rect] : moves)
    if (mfc::WindowFromHandle(w->m_hWnd)) w->MoveWindow(rect);
  return TRUE;
}

// ---- tab control -----------------------------------------------------------------------------
int CTabCtrl::InsertItem(int index, const CString& title) {
  if (!Control() || index < 0) return -1;
  auto& items = Control()->items;
  // An index past the end appends, and the return value tells where the item really went.
  const size_t at = std::min((size_t)index, items.size());
  items.insert(items.begin() + (std::ptrdiff_t)at, title);
  // The first item becomes the selection. Later an insert at or before the selected item moves the
  // index along, so the same item stays selected: with A and B and B selected at 1, inserting at 0
  // makes it 2.
  if (Control()->cursel < 0) Control()->cursel = 0;
  else if (Control()->cursel >= (int)at && items.size() > 1) ++Control()->cursel;
  return (int)at;
}

BOOL CTabCtrl::DeleteAllItems() {
  if (!Control()) return FALSE;
  Control()->items.clear();
  Control()->cursel = -1;
  return TRUE;
}

int CTabCtrl::GetItemCount() const { return Control() ? (int)Control()->items.size() : 0; }
int CTabCtrl::GetCurSel() const { return Control() ? Control()->cursel : -1; }

// Changes the stored selection without notifying the sheet, so it can't set off another page
// change. The result is the previous index; -1 means either a bad index or that nothing was
// selected.
int CTabCtrl::SetCurSel(int index) {
  if (!Control() || index < 0 || index >= (int)Control()->items.size()) return -1;
  int old = Control()->cursel;
  Control()->cursel = index;
  return old;
}

CString CTabCtrl::GetItemText(int index) const {
  if (!Control() || index < 0 || index >= (int)Control()->items.size()) return CString();
  return CString(Control()->items[(size_t)index]);
}

// With larger FALSE this turns the tab control's rectangle into the page area inside it; with TRUE
// the sign flips and it does the reverse.
void CTabCtrl::AdjustRect(BOOL larger, RECT* rect) const {
  if (!rect) return;
  const int s = larger ? -1 : 1;
  rect->left += s * kTabInsetX;
  rect->right -= s * kTabInsetX;
  rect->top += s * kTabRowHeight;
  rect->bottom -= s * kTabInsetBottom;
}

// ---- pages -----------------------------------------------------------------------------------
CPropertyPage::CPropertyPage(UINT templateId, UINT) : CDialog(templateId) {}

// Read from the template, not the window, so a tab can be labelled before its page has been
// created.
CString CPropertyPage::Title() const {
  const DialogTemplate* t = FindDialogTemplate(TemplateId());
  return t ? CString(t->caption) : CString();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// FALSE, when the fields can't be read into the page's data, keeps the page active: both Activate
// and the sheet's OnOK stop on it.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
BOOL CPropertyPage::OnApply() { return TRUE; }
// Closing is left to the sheet, which calls EndDialog itself after it has told its pages.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

// ---- sheets ----------------------------------------------------------------------------------
CPropertySheet::CPropertySheet(UINT, CWnd* parent, UINT selectPage)
    : CDialog(g_nextSheetTemplate++, parent), active_((int)selectPage), sheetTemplate_(TemplateId()) {}

CPropertySheet::CPropertySheet(const wchar_t* caption, CWnd* parent, UINT selectPage)
    : CDialog(g_nextSheetTemplate++, parent), active_((int)selectPage), sheetTemplate_(TemplateId()),
      caption_(caption ? caption : L"") {}

// Done here while tab_ and the other members still exist, since they are destroyed right after
// this body.
CPropertySheet::~CPropertySheet() { CDialog::DestroyWindow(); }

// The sheet keeps the bare pointer and deletes no page, so the caller's page must live as long as
// it is in the sheet. Pages added before the tab control exists get their tabs in Prepare.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  page->sheet_ = this;
  pages_.push_back(page);
  if (tab_.GetSafeHwnd()) tab_.InsertItem(tab_.GetItemCount(), page->Title());
}

void CPropertySheet::RemovePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return;
  // Destroys the page's window only; the page object stays with its owner.
  if (page->GetSafeHwnd()) page->DestroyWindow();
  page->sheet_ = nullptr;
  pages_.erase(pages_.begin() + index);
  if (active_ >= (int)pages_.size()) active_ = pages_.empty() ? 0 : (int)pages_.size() - 1;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < (int)pages_.size() ? pages_[(size_t)index] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == page) return (int)i;
  return -1;
}

// A page that isn't in this sheet gives index -1, which the other overload refuses.
BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= (int)pages_.size()) return FALSE;
  if (!GetSafeHwnd()) {
    active_ = index;  // before the sheet is shown: the page it starts with
    return TRUE;
  }
  return Activate(index);
}

void CPropertySheet::SetTitle(const CString& title) {
  caption_ = title;
  if (GetSafeHwnd()) SetWindowText(title);
}

CRect CPropertySheet::PageRect() const {
  RECT r{};
  if (!tab_.GetSafeHwnd()) return CRect();
  r = tab_.Control()->rect;
  tab_.AdjustRect(FALSE, &r);
  return CRect(r.left, r.top, r.right, r.bottom);
}

// Every step that can refuse comes before active_ changes: the old page's OnKillActive, creation
// of the new page, its OnSetActive. A FALSE return therefore leaves the old page active and not
// hidden. On the first call from Prepare old and next are the same page, so no OnKillActive runs.
BOOL CPropertySheet::Activate(int index) {
  CPropertyPage* next = GetPage(index);
  if (!next) return FALSE;
  CPropertyPage* old = GetActivePage();
  if (old && old != next && old->GetSafeHwnd()) {
    if (!old->OnKillActive()) return FALSE;
  }
  if (!next->GetSafeHwnd()) {
    // A page is made when it is first shown, sized to the sheet's page area as it is now.
    if (!next->Create(next->TemplateId(), this)) return FALSE;
    CRect r = PageRect();
    next->Window()->rect = r;
    // The rectangle was written directly, so the page is told its size by hand. Width goes in the
    // low word and height in the high one: 300 by 200 is sent as 0x00C8012C.
    next->SendMessage(WM_SIZE, 0, (LPARAM)(r.Width() | (r.Height() << 16)));
  }
  if (!next->OnSetActive()) return FALSE;
  if (old && old != next && old->GetSafeHwnd()) old->ShowWindow(SW_HIDE);
  active_ = index;
  tab_.SetCurSel(index);
  next->ShowWindow(SW_SHOW);
  return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
  // The sheet's template: the tab control and the three buttons; their places are set when the
  // pages are known.
  DLGTEMPLATE tmpl;
  tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | DS_CONTEXTHELP;
  // The callback runs before any window exists, hence the null handle, and may change the style.
  // The result is kept in style_, because Prepare reads the resize border from it.
  if ((m_psh.dwFlags & PSH_USECALLBACK) && m_psh.pfnCallback) m_psh.pfnCallback(nullptr, PSCB_PRECREATE, (LPARAM)&tmpl);
  style_ = tmpl.style;
  using K = ControlKind;
  // Registered on each DoModal, so a title set earlier through SetTitle is the one used.
  RegisterDialogTemplate({sheetTemplate_, caption_,
                          {{AFX_IDC_TAB_CONTROL, K::Tab, L"", "page", 0},
                           {IDOK, K::Button, L"OK", "", kCtlDefault},
                           {IDCANCEL, K::Button, L"Cancel", "", 0},
                           {ID_APPLY_NOW, K::Button, L"&Apply", "", kCtlDisabled}}});
  return CDialog::DoModal();
}

void CPropertySheet::Prepare() {
  // Only here is the template's id known to the dialog: DoModal builds from it.
  CDataExchange dx(this, FALSE);
  // Must come first: filling the tabs, placing the control and PageRect all go through tab_.
  DDX_Control(&dx, AFX_IDC_TAB_CONTROL, tab_);
  Window()->sizable = (style_ & WS_THICKFRAME) != 0;
  // The page area fits the largest page.
  int pw = 0, ph = 0;
  for (CPropertyPage* p : pages_) {
    const DialogTemplate* t = FindDialogTemplate(p->TemplateId());
    RECT r;
    r.right = t ? t->cx : 0;
    r.bottom = t ? t->cy : 0;
    // Template sizes are in dialog units; the page converts them to pixels before they are
    // compared.
    p->MapDialogRect(&r);
    pw = std::max(pw, (int)r.right);
    ph = std::max(ph, (int)r.bottom);
  }
  // Built so that PageRect gives back exactly pw by ph. For 300 by 200 the tab control is
  // (7,7,315,237) and the page area (11,33,311,233).
  CRect tab(kMargin, kMargin, kMargin + pw + 2 * kTabInsetX, kMargin + ph + kTabRowHeight + kTabInsetBottom);
  tab_.Control()->rect = tab;
  const int top = tab.bottom + kMargin;
  int right = tab.right;
  // Placed from the right edge leftwards. With tab.right at 315, Apply starts at 240, Cancel at
  // 159 and OK at 78. The step is taken even if a button is absent, so the others keep their
  // places.
  for (int id : {ID_APPLY_NOW, IDCANCEL, IDOK}) {
    if (CWnd* b = GetDlgItem(id)) b->MoveWindow(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
    right -= kButtonWidth + kButtonGap;
  }
  Window()->rect = CRect(0, 0, tab.right + kMargin, top + kButtonHeight + kMargin);
  // Rebuilt in the order of pages_, because Activate and the tab notifications use one index for
  // both tab and page.
  tab_.DeleteAllItems();
  for (CPropertyPage* p : pages_) tab_.InsertItem(tab_.GetItemCount(), p->Title());
  // A start page out of range, including one that turned negative in the cast from UINT, falls
  // back to the first.
  if (active_ < 0 || active_ >= (int)pages_.size()) active_ = 0;
  if (!pages_.empty()) Activate(active_);
  if ((m_psh.dwFlags & PSH_USECALLBACK) && m_psh.pfnCallback) m_psh.pfnCallback(m_hWnd, PSCB_INITIALIZED, 0);
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

void CPropertySheet::OnOK() {
  CPropertyPage* page = GetActivePage();
  // The active page is checked before any page is applied; if it refuses, the sheet stays open.
  // Pages never shown have no window and are passed over below.
  if (page && page->GetSafeHwnd() && !page->OnKillActive()) return;
  for (CPropertyPage* p : pages_)
    if (p->GetSafeHwnd()) {
      p->OnApply();
      p->OnOK();
    }
  EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  for (CPropertyPage* p : pages_)
    if (p->GetSafeHwnd()) p->OnCancel();
  EndDialog(IDCANCEL);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs before CDialog handles the message, so the tabs, the layout and the first page are
  // already in place by then.
  if (message == WM_INITDIALOG) Prepare();
  if (message == WM_NOTIFY && lParam) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // The handle is compared as well as the id, so a notification from another control with the
    // same id isn't taken for the sheet's.
    if ((int)hdr->idFrom == AFX_IDC_TAB_CONTROL && tab_.GetSafeHwnd() && hdr->hwndFrom == tab_.m_hWnd) {
      if (hdr->code == TCN_SELCHANGING) {
        CPropertyPage* page = GetActivePage();
        // Nonzero refuses the change. The tab has not switched yet, so the active page is still
        // the one being left.
        return page && page->GetSafeHwnd() && !page->OnKillActive();
      }
      if (hdr->code == TCN_SELCHANGE) {
        const int want = tab_.GetCurSel();
        // By now the tab control already shows the new selection; if the page change is refused,
        // it is set back to the page still active.
        if (!Activate(want)) tab_.SetCurSel(active_);
        return 0;
      }
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
