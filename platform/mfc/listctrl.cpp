// The list-view control: items with a text per column, values and states, report-view columns
// with headings and widths, and the notifications it sends its dialog (WM_NOTIFY).
#include <algorithm>
#include <cstdio>

#include "mfc/wndstate.h"

using mfc::ControlState;

namespace {

// Keeps the per-item vectors as long as items[].
void Align(ControlState& c) {
  // The length of items decides: new slots are zero or empty, and surplus ones are cut from the
  // tail. Resizing cannot tell which item went, so code that removes an item from the middle must
  // erase the same index in the parallel vectors itself.
  const size_t n = c.items.size();
  c.itemData.resize(n, 0);
  c.cells.resize(n);
  c.itemStates.resize(n, 0);
  c.itemIndents.resize(n, 0);
  c.itemImages.resize(n, 0);
}

// A null control counts as having no items, so callers can pass Control() unchecked and
// dereference it once this returns true.
bool ValidItem(const ControlState* c, int index) { return c && index >= 0 && (size_t)index < c->items.size(); }

// An index past the end is ignored, because a row of cells may be shorter than the column count.
template <class V>
void EraseAt(V& v, size_t at) {
  if (at < v.size()) v.erase(v.begin() + (std::ptrdiff_t)at);
}

// Sets an item's state and tells the dialog when it changed.
void ChangeState(ControlState& c, int index, UINT state, UINT mask) {
  // The caller must have run Align and checked the index. Bits outside mask are kept: a selected
  // and focused item given state 0 with mask LVIS_SELECTED stays focused.
  UINT old = c.itemStates[(size_t)index];
  UINT now = (old & ~mask) | (state & mask);
  // Without this return, a handler that sets the same state again would be notified again and
  // recurse without end.
  if (now == old) return;
  c.itemStates[(size_t)index] = now;
  // The list's value is its first selected item.
  c.cursel = -1;
  // The -1 set above is both the result for no selection and the loop's condition. With items 1
  // and 3 selected cursel is 1; deselecting 1 makes it 3.
  for (size_t i = 0; i < c.items.size() && c.cursel < 0; ++i)
    if (c.itemStates[i] & LVIS_SELECTED) c.cursel = (int)i;
  NMLISTVIEW nm;
  nm.hdr.code = LVN_ITEMCHANGED;
  nm.iItem = index;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = (LPARAM)c.itemData[(size_t)index];
  mfc::NotifyOwner(c, nm.hdr);
}

// Column 0 comes from items and column k from cells[item][k], so slot 0 of a cells row is not
// shown. A missing cell still gets its tab: three columns, item "a" and cell 1 "b" give "a", tab,
// "b", tab.
std::string JoinCells(const ControlState& c, size_t item) {
  std::wstring row = c.items[item];
  const size_t columns = std::max<size_t>(c.columns.size(), 1);
  for (size_t k = 1; k < columns; ++k) {
    row += L'\t';
    if (item < c.cells.size() && k < c.cells[item].size()) row += c.cells[item][k];
  }
  return mfc::NarrowText(row);
}

}  // namespace

namespace mfc {

// The answer comes from the attached wrappers: without a CListCtrl among them, MoveFocus sends the
// control's owner no focus notifications.
bool IsListView(const ControlState& c) {
  for (CWnd* w : c.attached)
    if (dynamic_cast<CListCtrl*>(w)) return true;
  return false;
}

// The sender fills in the code and this adds the origin. The header usually sits inside a larger
// structure on the sender's stack, so a handler must not keep its address after returning.
LRESULT NotifyOwner(ControlState& c, NMHDR& hdr) {
  if (!c.owner) return 0;
  hdr.hwndFrom = &c;
  hdr.idFrom = (uintptr_t)c.t.id;
  return c.owner->SendMessage(WM_NOTIFY, (WPARAM)c.t.id, (LPARAM)&hdr);
}

// The old items lose their state before the new one gains it: going from item 0 to item 2 notifies
// for 0, then for 2. An index of -1 just clears the selection.
void SelectListItem(ControlState& c, int index) {
  Align(c);
  // The size is read again on each pass because ChangeState calls the dialog, which may add or
  // remove items.
  for (size_t i = 0; i < c.items.size(); ++i)
    if ((int)i != index && (c.itemStates[i] & (LVIS_SELECTED | LVIS_FOCUSED)))
      ChangeState(c, (int)i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (index >= 0 && (size_t)index < c.items.size())
    ChangeState(c, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // ChangeState leaves cursel alone when the item already had both bits, so it is set here as
  // well.
  c.cursel = index;
}

// The click is only reported; the items keep their order unless the dialog changes it. A heading
// belongs to no item, hence iItem -1.
void ClickListHeading(ControlState& c, int column) {
  NMLISTVIEW nm;
  nm.hdr.code = LVN_COLUMNCLICK;
  nm.iItem = -1;
  nm.iSubItem = column;
  NotifyOwner(c, nm.hdr);
}

// Nothing is added outside report view or without columns. Two columns of widths 120 and 60 give
// the widths field "120,60", and item 0 goes under the control's name plus ".row0".
void ListFields(const ControlState& c, std::vector<std::pair<std::string, std::string>>& fields) {
  if (!c.reportView || c.columns.empty()) return;
  std::wstring headings, widths;
  for (size_t k = 0; k < c.columns.size(); ++k) {
    headings += (k ? L"\t" : L"") + c.columns[k];
    widths += (k ? L"," : L"") + std::to_wstring(k < c.columnWidths.size() ? c.columnWidths[k] : 0);
  }
  fields.emplace_back(c.name + ".columns", NarrowText(headings));
  fields.emplace_back(c.name + ".widths", NarrowText(widths));
  if (c.textColourSet) {
    char rgb[40];
    // A COLORREF keeps red in its lowest byte, so 0x00FF8000 is written as RGB(0,128,255).
    std::snprintf(rgb, sizeof rgb, "RGB(%u,%u,%u)", c.textColour & 0xFF, (c.textColour >> 8) & 0xFF,
                  (c.textColour >> 16) & 0xFF);
    fields.emplace_back(c.name + ".textcolour", rgb);
  }
  for (size_t i = 0; i < c.items.size(); ++i) fields.emplace_back(c.name + ".row" + std::to_string(i), JoinCells(c, i));
}

}  // namespace mfc

// ---- CListCtrl -------------------------------------------------------------------------------

BOOL CListCtrl::ModifyStyle(DWORD remove, DWORD add) {
  if (!Control()) return FALSE;
  // Removal comes before addition, so a call that removes the type bits and adds LVS_REPORT ends
  // in report view.
  if (remove & LVS_TYPEMASK) Control()->reportView = false;
  if ((add & LVS_TYPEMASK) == LVS_REPORT) Control()->reportView = true;
  return TRUE;
}

bool CListCtrl::IsReportView() const { return Control() && Control()->reportView; }

DWORD CListCtrl::SetExtendedStyle(DWORD styles) {
  if (!Control()) return 0;
  DWORD old = Control()->exStyle;
  // The whole set is replaced; to add one style, a caller must combine it with GetExtendedStyle
  // first.
  Control()->exStyle = styles;
  return old;
}

DWORD CListCtrl::GetExtendedStyle() const { return Control() ? Control()->exStyle : 0; }

BOOL CListCtrl::SetTextColor(COLORREF colour) {
  if (!Control()) return FALSE;
  Control()->textColour = colour;
  // Black is 0, so the colour value alone cannot show that one was set; ListFields relies on this
  // flag.
  Control()->textColourSet = true;
  return TRUE;
}

COLORREF CListCtrl::GetTextColor() const { return Control() ? Control()->textColour : 0; }

int CListCtrl::InsertColumn(int column, const CString& heading, int /*format*/, int width, int /*subItem*/) {
  if (!Control() || column < 0) return -1;
  ControlState& c = *Control();
  // Widths are first brought to the column count so that both inserts land at the same place. A
  // position past the end appends: column 9 in a list of two becomes 2.
  c.columnWidths.resize(c.columns.size(), 0);
  const size_t at = std::min((size_t)column, c.columns.size());
  c.columns.insert(c.columns.begin() + (std::ptrdiff_t)at, heading);
  c.columnWidths.insert(c.columnWidths.begin() + (std::ptrdiff_t)at, width < 0 ? 0 : width);
  // A column inserted before others moves their sub-item texts one to the right.
  Align(c);
  if (at >= 1)
    for (auto& row : c.cells)
      if (row.size() > at) row.insert(row.begin() + (std::ptrdiff_t)at, std::wstring());
  return (int)at;
}

// Members whose mask bit is clear are not used: without LVCF_TEXT the heading is empty, and
// without LVCF_WIDTH the -1 passed on is stored as 0.
int CListCtrl::InsertColumn(int column, const LVCOLUMN* col) {
  if (!col) return -1;
  CString heading = (col->mask & LVCF_TEXT) && col->pszText ? CString(col->pszText) : CString();
  return InsertColumn(column, heading, col->fmt, (col->mask & LVCF_WIDTH) ? col->cx : -1,
                      (col->mask & LVCF_SUBITEM) ? col->iSubItem : -1);
}

BOOL CListCtrl::DeleteColumn(int column) {
  if (!Control() || column < 0 || (size_t)column >= Control()->columns.size()) return FALSE;
  ControlState& c = *Control();
  Align(c);
  c.columnWidths.resize(c.columns.size(), 0);
  EraseAt(c.columns, (size_t)column);
  EraseAt(c.columnWidths, (size_t)column);
  for (size_t i = 0; i < c.items.size(); ++i) {
    auto& row = c.cells[i];
    // Item "a" with cells 1 "b" and 2 "c" becomes item "b" with cell 1 "c". Slot 0 stays as a
    // placeholder, so the erase is at 1.
    if (column == 0) {
      // The first sub-item's text becomes the item's.
      c.items[i] = row.size() > 1 ? row[1] : std::wstring();
      if (row.size() > 1) row.erase(row.begin() + 1);
    } else {
      EraseAt(row, (size_t)column);
    }
  }
  return TRUE;
}

BOOL CListCtrl::GetColumn(int column, LVCOLUMN* col) const {
  if (!Control() || column < 0 || (size_t)column >= Control()->columns.size()) return FALSE;
  // A null col turns the call into a test of whether the column exists.
  if (!col) return TRUE;
  const ControlState& c = *Control();
  if (col->mask & LVCF_WIDTH) col->cx = (size_t)column < c.columnWidths.size() ? c.columnWidths[(size_t)column] : 0;
  if (col->mask & LVCF_SUBITEM) col->iSubItem = column;
  if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) {
    const std::wstring& h = c.columns[(size_t)column];
    // One place is kept for the terminator, which copy does not write: cchTextMax 5 takes at most
    // four characters.
    const size_t n = std::min(h.size(), (size_t)col->cchTextMax - 1);
    h.copy(col->pszText, n);
    col->pszText[n] = L'\0';
  }
  return TRUE;
}

int CListCtrl::GetColumnCount() const { return Control() ? (int)Control()->columns.size() : 0; }

CString CListCtrl::GetColumnHeading(int column) const {
  if (!Control() || column < 0 || (size_t)column >= Control()->columns.size()) return CString();
  return CString(Control()->columns[(size_t)column]);
}

int CListCtrl::GetColumnWidth(int column) const {
  if (!Control() || column < 0 || (size_t)column >= Control()->columnWidths.size()) return 0;
  return Control()->columnWidths[(size_t)column];
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
  if (!Control() || column < 0 || (size_t)column >= Control()->columns.size()) return FALSE;
  Control()->columnWidths.resize(Control()->columns.size(), 0);
  Control()->columnWidths[(size_t)column] = std::max(0, width);
  return TRUE;
}

int CListCtrl::InsertItem(int index, const CString& text) {
  LVITEM item;
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = text.c_str();
  return InsertItem(&item);
}

int CListCtrl::InsertItem(const LVITEM* item) {
  if (!Control() || !item || item->iItem < 0) return -1;
  ControlState& c = *Control();
  // One offset is applied to six vectors below, so they must have equal lengths first; in a
  // shorter one the iterator could lie past its end.
  Align(c);
  // An index past the end appends: 99 in a list of three becomes 3. Callers should go on with the
  // returned index, not the one they asked for.
  const size_t at = std::min((size_t)item->iItem, c.items.size());
  const auto pos = [at](auto& v) { return v.begin() + (std::ptrdiff_t)at; };
  c.items.insert(pos(c.items), (item->mask & LVIF_TEXT) && item->pszText ? item->pszText : L"");
  c.itemData.insert(pos(c.itemData), (item->mask & LVIF_PARAM) ? (uintptr_t)item->lParam : 0);
  c.cells.insert(pos(c.cells), std::vector<std::wstring>());
  c.itemStates.insert(pos(c.itemStates), (item->mask & LVIF_STATE) ? (item->state & item->stateMask) : 0);
  c.itemIndents.insert(pos(c.itemIndents), (item->mask & LVIF_INDENT) ? item->iIndent : 0);
  c.itemImages.insert(pos(c.itemImages), (item->mask & LVIF_IMAGE) ? item->iImage : 0);
  // This keeps cursel on the same item: 2 becomes 3 after an insertion at 0, while -1 stays.
  if (c.cursel >= (int)at) ++c.cursel;
  return (int)at;
}

BOOL CListCtrl::DeleteItem(int index) {
  if (!ValidItem(Control(), index)) return FALSE;
  ControlState& c = *Control();
  Align(c);
  const size_t at = (size_t)index;
  EraseAt(c.items, at), EraseAt(c.itemData, at), EraseAt(c.cells, at);
  EraseAt(c.itemStates, at), EraseAt(c.itemIndents, at), EraseAt(c.itemImages, at);
  // Later items move down one, so cursel 3 becomes 2 when item 1 goes. No notification is sent.
  if (c.cursel == index) c.cursel = -1;
  else if (c.cursel > index) --c.cursel;
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  if (!Control()) return FALSE;
  ControlState& c = *Control();
  c.items.clear();
  Align(c);
  c.cursel = -1;
  return TRUE;
}

int CListCtrl::GetItemCount() const { return Control() ? (int)Control()->items.size() : 0; }

CString CListCtrl::GetItemText(int index, int subItem) const {
  if (!ValidItem(Control(), index) || subItem < 0) return CString();
  const ControlState& c = *Control();
  if (subItem == 0) return CString(c.items[(size_t)index]);
  // A row is only as long as its highest cell written, so a cell beyond it reads as empty.
  if ((size_t)index >= c.cells.size() || (size_t)subItem >= c.cells[(size_t)index].size()) return CString();
  return CString(c.cells[(size_t)index][(size_t)subItem]);
}

BOOL CListCtrl::SetItemText(int index, int subItem, const CString& text) {
  if (!ValidItem(Control(), index) || subItem < 0) return FALSE;
  ControlState& c = *Control();
  Align(c);
  if (subItem == 0) {
    c.items[(size_t)index] = text;
    return TRUE;
  }
  // Report view holds a text per column; a sub-item beyond the columns is refused.
  if ((size_t)subItem >= std::max<size_t>(c.columns.size(), 1)) return FALSE;
  auto& row = c.cells[(size_t)index];
  // Writing sub-item 3 into an empty row makes four slots, the first three empty.
  if (row.size() <= (size_t)subItem) row.resize((size_t)subItem + 1);
  row[(size_t)subItem] = text;
  return TRUE;
}

BOOL CListCtrl::SetItemData(int index, uintptr_t data) {
  if (!ValidItem(Control(), index)) return FALSE;
  Align(*Control());
  Control()->itemData[(size_t)index] = data;
  return TRUE;
}

uintptr_t CListCtrl::GetItemData(int index) const {
  if (!ValidItem(Control(), index) || (size_t)index >= Control()->itemData.size()) return 0;
  return Control()->itemData[(size_t)index];
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  if (!Control()) return FALSE;
  ControlState& c = *Control();
  Align(c);
  // Index -1 addresses the whole list; each item that really changes sends its own notification.
  if (index == -1) {
    for (size_t i = 0; i < c.items.size(); ++i) ChangeState(c, (int)i, state, mask);
    return TRUE;
  }
  if (!ValidItem(&c, index)) return FALSE;
  ChangeState(c, index, state, mask);
  return TRUE;
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
  if (!ValidItem(Control(), index) || (size_t)index >= Control()->itemStates.size()) return 0;
  return Control()->itemStates[(size_t)index] & mask;
}

int CListCtrl::GetNextItem(int start, int flags) const {
  if (!Control()) return -1;
  const ControlState& c = *Control();
  // The search starts after start, so results can be fed back in: with 1 and 3 selected,
  // LVNI_SELECTED from -1, 1 and 3 gives 1, 3 and -1.
  for (size_t i = start < 0 ? 0 : (size_t)start + 1; i < c.items.size(); ++i) {
    if (!(flags & LVNI_SELECTED)) return (int)i;
    if (i < c.itemStates.size() && (c.itemStates[i] & LVIS_SELECTED)) return (int)i;
  }
  return -1;
}

// Nothing is drawn here; the result only tells whether the index is valid.
BOOL CListCtrl::Update(int index) { return ValidItem(Control(), index); }
BOOL CListCtrl::RedrawItems(int first, int last) { return Control() && first <= last; }

// ---- focus -----------------------------------------------------------------------------------
namespace {
// Not owned: ForgetFocus must run before the focused control is destroyed, or this pointer
// dangles.
ControlState* g_focus = nullptr;
}

void mfc::MoveFocus(ControlState* c) {
  if (c == g_focus) return;
  ControlState* old = g_focus;
  // The focus changes before the notifications go out, so a handler that calls GetFocus already
  // sees the new control.
  g_focus = c;
  NMHDR hdr;
  if (old && IsListView(*old)) {
    hdr.code = NM_KILLFOCUS;
    NotifyOwner(*old, hdr);
  }
  // The NM_KILLFOCUS handler may itself move the focus; c must then not be told that it has it.
  if (c && g_focus == c && IsListView(*c)) {
    hdr.code = NM_SETFOCUS;
    NotifyOwner(*c, hdr);
  }
}

void mfc::ForgetFocus(const ControlState* c) {
  if (g_focus == c) g_focus = nullptr;
}

CWnd* CWnd::SetFocus() {
  // Read before the move, since the caller gets the previous focus, which may be null.
  CWnd* old = GetFocus();
  if (Control()) mfc::MoveFocus(Control());
  return old;
}

CWnd* CWnd::GetFocus() { return g_focus ? mfc::WrapperOf(*g_focus) : nullptr; }
