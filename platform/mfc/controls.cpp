/*
 * Implements the button, combo box, list box, tree and progress wrappers on in-memory state
 * reached through Control(); a wrapper without a control gives an error value, null, zero or an
 * empty result. Combo and list boxes share the search, insert and delete helpers, which keep
 * cursel on the same entry while the list changes. Tree items are owned by one flat list and
 * linked by raw pointers below a hidden root. Setting a value here sends no notification to the
 * dialog.
 */
#include <algorithm>

#include "mfc/wndstate.h"

using mfc::ControlState;

namespace {

// InsertItem compares these markers with its arguments instead of following them, so they must not
// equal the address of a real item.
HTREEITEM Sentinel(intptr_t v) { return reinterpret_cast<HTREEITEM>(v); }

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && mfc::CompareNoCaseW(text.substr(0, prefix.size()), prefix) == 0;
}

// Windows' list search: starts after startAfter (-1: at the top), wraps, visits each entry once.
int FindIn(const ControlState* c, int startAfter, const std::wstring& text, bool exact) {
  if (!c) return -1;
  int n = (int)c->items.size();
  if (n == 0) return -1;
  // With three entries and startAfter 1, first is 2 and the order is 2, 0, 1, so the starting
  // entry itself is tried last. If startAfter is the last index, first equals n and the modulo
  // wraps it to 0.
  int first = startAfter < 0 || startAfter >= n ? 0 : startAfter + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    if (exact ? mfc::CompareNoCaseW(c->items[i], text) == 0 : StartsWithNoCase(c->items[i], text)) return i;
  }
  return -1;
}

// Returns the index used, or -1 without a control or for an index past the end. A negative index
// appends.
int Insert(ControlState* c, int index, const std::wstring& text, bool sortedAdd) {
  if (!c) return -1;
  int n = (int)c->items.size();
  if (sortedAdd && (c->t.style & kCtlSorted)) {
    // Sorting applies to AddString alone. The new text goes after the entries equal to it, and the
    // walk expects the list to be in order already, which InsertString does not ensure.
    index = 0;
    while (index < n && mfc::CompareNoCaseW(c->items[index], text) <= 0) ++index;
  } else if (index < 0 || index > n) {
    if (index > n) return -1;
    index = n;
  }
  c->items.insert(c->items.begin() + index, text);
  // An entry put at or before the selection pushes it down by one. With no selection cursel is -1,
  // which is below every index, so it stays.
  if (c->cursel >= index) ++c->cursel;
  return index;
}

// Returns the number of entries left, or -1 for a bad index. Deleting the selected entry clears
// the selection; deleting one above it moves cursel up with its entry.
int Delete(ControlState* c, int index) {
  if (!c || index < 0 || index >= (int)c->items.size()) return -1;
  c->items.erase(c->items.begin() + index);
  if (c->cursel == index) c->cursel = -1;
  else if (c->cursel > index) --c->cursel;
  return (int)c->items.size();
}

}  // namespace

HTREEITEM const TVI_ROOT = Sentinel(-0x10000);
HTREEITEM const TVI_LAST = Sentinel(-0x0FFFE);

// ---- CButton ---------------------------------------------------------------------------------
int CButton::GetCheck() const { return Control() ? Control()->check : 0; }
void CButton::SetCheck(int check) {
  if (Control()) Control()->check = check;
}

// ---- CComboBox -------------------------------------------------------------------------------
int CComboBox::AddString(const CString& text) { return Insert(Control(), -1, text, true); }
int CComboBox::InsertString(int index, const CString& text) { return Insert(Control(), index, text, false); }
int CComboBox::DeleteString(int index) { return Delete(Control(), index); }
void CComboBox::ResetContent() {
  if (!Control()) return;
  Control()->items.clear();
  Control()->cursel = -1;
  Control()->text.clear();
}
int CComboBox::GetCount() const { return Control() ? (int)Control()->items.size() : CB_ERR; }
int CComboBox::GetCurSel() const { return Control() ? Control()->cursel : CB_ERR; }
int CComboBox::SetCurSel(int index) {
  ControlState* c = Control();
  if (!c) return CB_ERR;
  // A bad index, -1 included, clears selection and text and returns CB_ERR, unlike CListBox, where
  // -1 is a valid way to clear.
  if (index < 0 || index >= (int)c->items.size()) {
    c->cursel = -1;
    c->text.clear();
    return CB_ERR;
  }
  c->cursel = index;
  c->text = c->items[index];
  return index;
}
int CComboBox::GetLBText(int index, CString& text) const {
  ControlState* c = Control();
  if (!c || index < 0 || index >= (int)c->items.size()) return CB_ERR;
  text = CString(c->items[index]);
  return text.GetLength();
}
int CComboBox::GetLBTextLen(int index) const {
  ControlState* c = Control();
  if (!c || index < 0 || index >= (int)c->items.size()) return CB_ERR;
  return (int)c->items[index].size();
}
int CComboBox::FindString(int startAfter, const CString& prefix) const { return FindIn(Control(), startAfter, prefix, false); }
int CComboBox::FindStringExact(int startAfter, const CString& text) const { return FindIn(Control(), startAfter, text, true); }
int CComboBox::SelectString(int startAfter, const CString& prefix) {
  // Without a match the current selection is left alone.
  int i = FindString(startAfter, prefix);
  return i < 0 ? CB_ERR : SetCurSel(i);
}

// ---- CListBox --------------------------------------------------------------------------------
int CListBox::AddString(const CString& text) { return Insert(Control(), -1, text, true); }
int CListBox::InsertString(int index, const CString& text) { return Insert(Control(), index, text, false); }
int CListBox::DeleteString(int index) { return Delete(Control(), index); }
void CListBox::ResetContent() {
  if (!Control()) return;
  Control()->items.clear();
  Control()->cursel = -1;
}
int CListBox::GetCount() const { return Control() ? (int)Control()->items.size() : LB_ERR; }
int CListBox::GetCurSel() const { return Control() ? Control()->cursel : LB_ERR; }
int CListBox::SetCurSel(int index) {
  ControlState* c = Control();
  if (!c) return LB_ERR;
  if (index < 0 || index >= (int)c->items.size()) {
    c->cursel = -1;
    return index == -1 ? 0 : LB_ERR;
  }
  c->cursel = index;
  return index;
}
int CListBox::GetText(int index, CString& text) const {
  ControlState* c = Control();
  if (!c || index < 0 || index >= (int)c->items.size()) return LB_ERR;
  text = CString(c->items[index]);
  return text.GetLength();
}
int CListBox::GetTextLen(int index) const {
  ControlState* c = Control();
  if (!c || index < 0 || index >= (int)c->items.size()) return LB_ERR;
  return (int)c->items[index].size();
}
int CListBox::FindString(int startAfter, const CString& prefix) const { return FindIn(Control(), startAfter, prefix, false); }
int CListBox::FindStringExact(int startAfter, const CString& text) const { return FindIn(Control(), startAfter, text, true); }
int CListBox::SelectString(int startAfter, const CString& prefix) {
  int i = FindString(startAfter, prefix);
  return i < 0 ? LB_ERR : SetCurSel(i);
}

// ---- CTreeCtrl -------------------------------------------------------------------------------
HTREEITEM CTreeCtrl::InsertItem(const CString& text, HTREEITEM parent, HTREEITEM after) {
  ControlState* c = Control();
  if (!c) return nullptr;
  TreeItem* p = parent == TVI_ROOT || !parent ? c->treeRoot : parent;
  auto item = std::make_unique<TreeItem>();
  item->text = text;
  item->parent = p;
  auto pos = p->children.end();
  if (after != TVI_LAST) {
    auto it = std::find(p->children.begin(), p->children.end(), after);
    if (it != p->children.end()) pos = it + 1;
  }
  // The parent's list holds a raw pointer while treeItems owns the item. Moving the unique_ptr
  // leaves the item's address as it is, so the returned handle stays good.
  p->children.insert(pos, item.get());
  c->treeItems.push_back(std::move(item));
  return c->treeItems.back().get();
}
BOOL CTreeCtrl::DeleteAllItems() {
  ControlState* c = Control();
  if (!c) return FALSE;
  // Element 0 is the hidden root that Build put there, so it must survive. Its child list and the
  // selection are cleared next because they may point at items just freed.
  c->treeItems.resize(1);
  c->treeRoot->children.clear();
  c->treeSelected = nullptr;
  return TRUE;
}
HTREEITEM CTreeCtrl::GetRootItem() const {
  ControlState* c = Control();
  return c && !c->treeRoot->children.empty() ? c->treeRoot->children.front() : nullptr;
}
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  if (!Control() || !item) return nullptr;
  return item->children.empty() ? nullptr : item->children.front();
}
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  if (!Control() || !item || !item->parent) return nullptr;
  auto& s = item->parent->children;
  auto it = std::find(s.begin(), s.end(), item);
  return it == s.end() || it + 1 == s.end() ? nullptr : *(it + 1);
}
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
  // Top-level items report no parent, so callers do not get the hidden root from here.
  if (!Control() || !item || item->parent == Control()->treeRoot) return nullptr;
  return item->parent;
}
HTREEITEM CTreeCtrl::GetSelectedItem() const { return Control() ? Control()->treeSelected : nullptr; }
BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  if (!Control()) return FALSE;
  Control()->treeSelected = item;
  return TRUE;
}
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (!Control() || !item) return FALSE;
  item->expanded = code == TVE_EXPAND;
  return TRUE;
}
CString CTreeCtrl::GetItemText(HTREEITEM item) const { return item && Control() ? CString(item->text) : CString(); }

// ---- CProgressCtrl ---------------------------------------------------------------------------
void CProgressCtrl::SetRange(short lower, short upper) { SetRange32(lower, upper); }
void CProgressCtrl::SetRange32(int lower, int upper) {
  if (!Control()) return;
  Control()->lo = lower;
  Control()->hi = upper;
}
int CProgressCtrl::SetPos(int pos) {
  ControlState* c = Control();
  if (!c) return 0;
  int old = c->pos;
  // The range may be given upside down, and std::clamp needs its lower bound first: with lo 100
  // and hi 0, a pos of 130 is stored as 100.
  c->pos = std::clamp(pos, std::min(c->lo, c->hi), std::max(c->lo, c->hi));
  return old;
}
int CProgressCtrl::GetPos() const { return Control() ? Control()->pos : 0; }
