// Child dialogs inside dialogs, controls made at run time, window rectangles, dialog units,
// scroll information and scrolling, and the host's controls shown in a dialog (foreignctl.h).
#include <algorithm>

#include "mfc/foreignctl.h"
#include "mfc/wndstate.h"
#include "winapi/winapi.h"

using mfc::ControlState;
using mfc::WindowState;

namespace {

// Computes a * b / c rounded to the nearest whole number, halves away from zero, with the product
// held in 64 bits so that it cannot overflow. MulDiv(14, 13, 8) is (182 + 4) / 8 = 23, and
// MulDiv(-7, 1, 2) is (-7 - 1) / 2 = -4. The rounding expects a positive c.
int MulDiv(int a, int b, int c) {
  long long v = (long long)a * b;
  return (int)(v >= 0 ? (v + c / 2) / c : (v - c / 2) / c);
}

// The base units of a template's font: average character width and height in pixels.
void BaseUnits(const DialogTemplate* t, int& x, int& y) {
  if (!t || t->fontSize <= 0) {
    x = 8;
    y = 16;
    return;
  }
  // An 8 point font gives MulDiv(8, 96, 72) = 11, so y is 13 and x is MulDiv(13, 6, 13) = 6.
  y = MulDiv(t->fontSize, 96, 72) + 2;
  x = MulDiv(y, 6, 13);
}

// Converts dialog units to pixels in place. Each edge is converted by itself, so two controls that
// share an edge in the template still share it in pixels. With base units of 6 by 13, a right edge
// of 50 becomes 75 and a bottom edge of 14 becomes 23.
void MapRect(const DialogTemplate* t, RECT& r) {
  int bx = 0, by = 0;
  BaseUnits(t, bx, by);
  r.left = MulDiv(r.left, bx, 4);
  r.right = MulDiv(r.right, bx, 4);
  r.top = MulDiv(r.top, by, 8);
  r.bottom = MulDiv(r.bottom, by, 8);
}

CDialog* OwnerDialog(const CWnd& wnd) {
  if (ControlState* c = wnd.Control()) return c->owner;
  return nullptr;
}

// The window's origin on the screen.
void Origin(const CWnd& wnd, int& x, int& y) {
  x = y = 0;
  const CWnd* w = &wnd;
  if (ControlState* c = wnd.Control()) {
    x = c->rect.left;
    y = c->rect.top;
    w = c->owner;
  }
  // Rectangles are kept relative to the parent, so the origin is the sum of the offsets up the
  // chain. The walk ends at a parent that is null, is not a dialog or has no window.
  while (auto* d = dynamic_cast<const CDialog*>(w)) {
    if (!d->Window()) break;
    x += d->Window()->rect.left;
    y += d->Window()->rect.top;
    w = d->ParentWindow();
  }
}

// The static whose row holds the control (vertically around its middle) and that ends left of
// it; its text names a control that has none of its own.
std::string RowLabel(CDialog& dlg, const RECT& r) {
  const int middle = (r.top + r.bottom) / 2;
  ControlState* best = nullptr;
  for (auto& c : dlg.Window()->controls) {
    if (c->t.kind != ControlKind::Static || c->text.empty()) continue;
    if (c->rect.top > middle || c->rect.bottom <= middle || c->rect.right > r.left) continue;
    if (!best || c->rect.right > best->rect.right) best = c.get();
  }
  return best ? mfc::NarrowText(best->text) : std::string();
}

// Appends a control to a live dialog and returns its address. The dialog owns the state through a
// unique_ptr, so the address holds while the list grows, until the control is removed or the
// window is destroyed.
ControlState* AddControl(CDialog& dlg, int id, ControlKind kind, const std::wstring& text, unsigned style,
                         const RECT& rect) {
  auto c = std::make_unique<ControlState>();
  c->t.id = id;
  c->t.kind = kind;
  c->t.text = text;
  c->t.style = style;
  c->owner = &dlg;
  c->text = text;
  c->rect = rect;
  c->runtime = true;
  // Named as template controls are: a button by its text, others by their id; a control
  // without text on a labelled row by the label.
  std::string label = text.empty() && kind != ControlKind::Static ? RowLabel(dlg, rect) : std::string();
  if (!text.empty() && kind != ControlKind::Static) {
    for (char ch : mfc::NarrowText(text))
      if (ch != '&') c->name += ch;
  } else if (!label.empty()) {
    c->name = kind == ControlKind::Check ? label + " tick" : label;
  } else {
    c->name = std::to_string(id);
  }
  dlg.Window()->controls.push_back(std::move(c));
  return dlg.Window()->controls.back().get();
}

BOOL CreateControl(CWnd& wnd, ControlKind kind, const CString& text, DWORD style, const RECT& rect, CWnd* parent,
                   UINT id, unsigned ctlStyle) {
  auto* dlg = dynamic_cast<CDialog*>(parent);
  // Fails without changes when the parent is not a dialog with a live window, or when the wrapper
  // already holds a control.
  if (!dlg || !dlg->Window() || wnd.Control()) return FALSE;
  ControlState* c = AddControl(*dlg, (int)id, kind, text, ctlStyle | ((style & WS_VISIBLE) ? 0 : kCtlHidden), rect);
  c->visible = (style & WS_VISIBLE) != 0;
  wnd.AttachControl(c);
  return TRUE;
}

}  // namespace

namespace mfc {

// Gives the window its size and each control its rectangle from the template. The two lists are
// paired by position, so this must run after Build has made the controls in template order and
// before one is added or removed.
void LayoutTemplate(CDialog& dlg) {
  WindowState* w = dlg.Window();
  const DialogTemplate* t = FindDialogTemplate(dlg.TemplateId());
  if (!w || !t) return;
  RECT size;
  size.right = t->cx;
  size.bottom = t->cy;
  MapRect(t, size);
  w->rect = size;
  size_t i = 0;
  for (const ControlTemplate& ct : t->controls) {
    if (i >= w->controls.size()) break;
    RECT r;
    r.left = ct.x;
    r.top = ct.y;
    r.right = ct.x + ct.cx;
    r.bottom = ct.y + ct.cy;
    MapRect(t, r);
    w->controls[i++]->rect = r;
  }
}

// Links a modeless child to its parent so that ReleaseChildren, AllControls and ScrollWindow reach
// it. Nothing is linked when the parent is null, not a dialog or not live.
void AdoptChild(CWnd* parent, CDialog* child) {
  auto* p = dynamic_cast<CDialog*>(parent);
  if (!p || !p->Window()) return;
  p->Window()->children.push_back(child);
}

void ReleaseChildren(CDialog& dlg) {
  WindowState* w = dlg.Window();
  // Child windows go with their parent.
  std::vector<CDialog*> children = w->children;
  // The loop runs over a copy because a child's own DestroyWindow comes back to this function and
  // erases the child from its parent's list.
  for (CDialog* child : children) child->DestroyWindow();
  // The host's controls learn that their window is gone.
  for (auto& c : w->controls)
    if (c->foreignGone) c->foreignGone();
  if (auto* p = dynamic_cast<CDialog*>(dlg.ParentWindow()))
    if (p->Window()) {
      auto& list = p->Window()->children;
      list.erase(std::remove(list.begin(), list.end(), &dlg), list.end());
    }
}

// Removes a control that was made at run time. Template controls give false and stay until their
// dialog goes.
bool DestroyRuntimeControl(CWnd& wnd) {
  ControlState* c = wnd.Control();
  if (!c || !c->runtime || !c->owner || !c->owner->Window()) return false;
  auto& controls = c->owner->Window()->controls;
  for (auto it = controls.begin(); it != controls.end(); ++it) {
    if (it->get() != c) continue;
    // Ownership moves out before the erase, so the state is still alive while the focus and the
    // wrappers let go of it. Each AttachControl(nullptr) takes one wrapper out of attached, which
    // ends the loop.
    std::unique_ptr<ControlState> gone = std::move(*it);
    controls.erase(it);
    ForgetFocus(gone.get());
    while (!gone->attached.empty()) gone->attached.front()->AttachControl(nullptr);
    return true;
  }
  return false;
}

// Lists the dialog's own controls first, then those of its visible child dialogs, recursively. The
// pointers are borrowed and go stale when a control or its window is destroyed.
std::vector<ControlState*> AllControls(const CDialog& dlg) {
  std::vector<ControlState*> out;
  if (!dlg.Window()) return out;
  for (auto& c : dlg.Window()->controls) out.push_back(c.get());
  for (CDialog* child : dlg.Window()->children) {
    if (!child->Window() || !child->Window()->visible) continue;
    for (ControlState* c : AllControls(*child)) out.push_back(c);
  }
  return out;
}

// Adds or removes a control that belongs to the host; lParam carries the address of a
// ForeignControl. Returns 1 when done and 0 when nothing was added or removed.
LRESULT ForeignControlMessage(CDialog& dlg, WPARAM wParam, LPARAM lParam) {
  const auto* f = reinterpret_cast<const ForeignControl*>(lParam);
  if (!f || !dlg.Window()) return 0;
  auto& controls = dlg.Window()->controls;
  if (wParam == kForeignRemove) {
    for (auto it = controls.begin(); it != controls.end(); ++it)
      if ((*it)->foreignHandle && (*it)->foreignHandle == f->handle) {
        ForgetFocus(it->get());
        controls.erase(it);
        return 1;
      }
    return 0;
  }
  if (wParam != kForeignAdd || !f->getText || !f->setText) return 0;
  ControlState* c = AddControl(dlg, f->id, ControlKind::Edit, L"", 0, f->rect);
  void* handle = f->handle;
  c->foreignHandle = handle;
  auto get = f->getText;
  auto set = f->setText;
  auto readOnly = f->readOnly;
  auto gone = f->gone;
  // The lambdas capture the handle and the functions by value, so they do not need the
  // ForeignControl after this message returns. readOnly and gone may be null, while getText and
  // setText were checked above.
  c->foreignGet = [get, handle] { return get(handle); };
  c->foreignSet = [set, handle](const std::wstring& text) { return set(handle, text); };
  c->foreignReadOnly = [readOnly, handle] { return readOnly && readOnly(handle); };
  c->foreignGone = [gone, handle] {
    if (gone) gone(handle);
  };
  return 1;
}

}  // namespace mfc

// ---- fonts and run-time controls -------------------------------------------------------------
BOOL CFont::CreatePointFont(int tenths, const wchar_t* faceName) {
  pointSizeTenths = tenths;
  face = faceName ? faceName : L"";
  return TRUE;
}

BOOL CStatic::Create(const CString& text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(*this, ControlKind::Static, text, style, rect, parent, id, 0);
}

BOOL CButton::Create(const CString& text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The button type sits in the low four bits. BS_CHECKBOX gets kCtlPlainCheck, which makes
  // SetControlValue leave the ticking to the click handler; a BS_AUTOCHECKBOX is ticked by
  // SetControlValue itself.
  unsigned ctl = (style & 0xF) == BS_CHECKBOX ? kCtlPlainCheck : 0;
  ControlKind kind = ((style & 0xF) == BS_CHECKBOX || (style & 0xF) == BS_AUTOCHECKBOX) ? ControlKind::Check
                                                                                        : ControlKind::Button;
  return CreateControl(*this, kind, text, style, rect, parent, id, ctl);
}

// ---- geometry --------------------------------------------------------------------------------
void CDialog::MapDialogRect(RECT* rect) const {
  if (rect) MapRect(FindDialogTemplate(TemplateId()), *rect);
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  int x = 0, y = 0;
  Origin(*this, x, y);
  RECT client;
  GetClientRect(&client);
  rect->left = x;
  rect->top = y;
  rect->right = x + client.right;
  rect->bottom = y + client.bottom;
}

void CWnd::GetClientRect(RECT* rect) const {
  if (!rect) return;
  *rect = RECT();
  if (ControlState* c = Control()) {
    rect->right = c->rect.right - c->rect.left;
    rect->bottom = c->rect.bottom - c->rect.top;
  } else if (WindowState* w = Window()) {
    rect->right = w->rect.right - w->rect.left;
    rect->bottom = w->rect.bottom - w->rect.top;
  }
}

void CWnd::ScreenToClient(RECT* rect) const {
  if (!rect) return;
  int x = 0, y = 0;
  Origin(*this, x, y);
  rect->left -= x, rect->right -= x, rect->top -= y, rect->bottom -= y;
}

void CWnd::ClientToScreen(RECT* rect) const {
  if (!rect) return;
  int x = 0, y = 0;
  Origin(*this, x, y);
  rect->left += x, rect->right += x, rect->top += y, rect->bottom += y;
}

void CWnd::MoveWindow(const RECT& rect, BOOL) {
  if (ControlState* c = Control()) c->rect = rect;
  else if (WindowState* w = Window()) {
    // WM_SIZE goes out only when the size changes, and after the new rectangle is stored, so a
    // handler that asks for the size gets the new one. A size of 300 by 200 is sent as 300 | (200
    // << 16).
    const bool resized = rect.right - rect.left != w->rect.right - w->rect.left ||
                         rect.bottom - rect.top != w->rect.bottom - w->rect.top;
    w->rect = rect;
    if (resized)
      const_cast<CWnd*>(this)->SendMessage(WM_SIZE, 0,
                                           (LPARAM)((rect.right - rect.left) | ((rect.bottom - rect.top) << 16)));
  }
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  MoveWindow(CRect(x, y, x + width, y + height), repaint);
}

void CWnd::SetFont(CFont*, BOOL) {}

CWnd* CWnd::GetParent() const {
  if (CDialog* owner = OwnerDialog(*this)) return owner;
  if (auto* d = dynamic_cast<const CDialog*>(this)) return d->ParentWindow();
  return nullptr;
}

int CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL) {
  WindowState* w = Window();
  if (!w || bar != SB_VERT || !info) return 0;
  SCROLLINFO& s = w->vscroll;
  if (info->fMask & SIF_RANGE) s.nMin = info->nMin, s.nMax = info->nMax;
  if (info->fMask & SIF_PAGE) s.nPage = info->nPage;
  if (info->fMask & SIF_POS) s.nPos = info->nPos;
  // As Windows keeps it: the position stays within min .. max - page + 1.
  int top = std::max(s.nMin, s.nMax - std::max(0, (int)s.nPage - 1));
  // With a range of 0 to 99 and a page of 10, top is 99 - 9 = 90, so a request for 95 is kept as
  // 90. When the page exceeds the range, top is nMin, which keeps the bounds in the order
  // std::clamp needs.
  s.nPos = std::clamp(s.nPos, s.nMin, top);
  return s.nPos;
}

BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
  WindowState* w = Window();
  if (!w || bar != SB_VERT || !info) return FALSE;
  *info = w->vscroll;
  info->fMask = mask;
  return TRUE;
}

int CWnd::GetScrollPos(int bar) const {
  WindowState* w = Window();
  return w && bar == SB_VERT ? w->vscroll.nPos : 0;
}

int CWnd::SetScrollPos(int bar, int pos, BOOL redraw) {
  int old = GetScrollPos(bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(bar, &si, redraw);
  return old;
}

// Shifts the stored rectangles of controls and child dialogs. Controls inside a child need no
// change, because theirs are relative to the child.
void CWnd::ScrollWindow(int dx, int dy) {
  WindowState* w = Window();
  if (!w) return;
  for (auto& c : w->controls) {
    c->rect.left += dx, c->rect.right += dx;
    c->rect.top += dy, c->rect.bottom += dy;
  }
  for (CDialog* child : w->children) {
    if (!child->Window()) continue;
    RECT& r = child->Window()->rect;
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  }
}
