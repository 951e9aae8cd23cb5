/*
 * Builds dialogs as in-memory state from registered templates and runs them. SendMessage is a
 * direct call to WindowProc, which picks a registered handler, a virtual method or the default.
 * DoModal builds the window, sends WM_INITDIALOG, then takes turns from a script, the terminal or
 * the default Cancel until the dialog has ended or its window is gone. Script and terminal turns
 * look controls up with FindControl, set them through SetControlValue and press buttons through
 * PressButton. Live maps handles to wrappers, and a window's entries must leave it before the
 * state is freed.
 */
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "mfc/foreignctl.h"
#include "mfc/uidriver.h"
#include "mfc/wndstate.h"
#include "winapi/winapi.h"

// ---- texts -----------------------------------------------------------------------------------
CString::CString(const char* s) : std::wstring(win::Widen(s ? s : "")) {}
std::string CString::Narrow() const { return win::Narrow(*this); }

namespace mfc {

std::string NarrowText(const std::wstring& w) { return win::Narrow(w); }
std::wstring WidenText(const std::string& s) { return win::Widen(s); }
// The 1252 rules a character at a time, copying neither text: a sorted list compares on every
// insert.
int CompareNoCaseW(const std::wstring& a, const std::wstring& b) {
  // Characters below 0x80 and from 0xA0 to 0xFF have the same value in Unicode and in 1252, so a
  // cast is enough for them; the others go through win::Narrow.
  auto lowered = [](wchar_t w) {
    const char c = (w >= 0 && w < 0x80) || (w >= 0xA0 && w <= 0xFF) ? static_cast<char>(w)
                                                                    : win::Narrow(std::wstring_view(&w, 1))[0];
    return static_cast<unsigned char>(win::ToLower1252(c));
  };
  // The first pair that still differs after lowering decides. If the shorter text runs out first
  // it sorts first, so "ab" comes before "ABC".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const int x = lowered(a[i]), y = lowered(b[i]);
    if (x != y) return x - y;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

// The templates and the live windows are never destroyed: a window object with static storage
// (the shared progress window) is destroyed at exit in any order relative to them, and its
// DestroyWindow must still find the map it erases itself from.
std::map<UINT, DialogTemplate>& Templates() {
  static auto* templates = new std::map<UINT, DialogTemplate>;
  return *templates;
}
std::mutex g_templatesMutex;

// Live windows: dialogs map to themselves, controls to their first wrapper.
std::map<HWND, CWnd*>& Live() {
  static auto* live = new std::map<HWND, CWnd*>;
  return *live;
}

std::string StripAmp(const std::wstring& text) {
  std::string out;
  for (char c : NarrowText(text))
    if (c != '&') out += c;
  return out;
}

// Joins the texts from the top level down to the item, as in "Root > Child", the form
// SetControlValue takes apart again. The hidden root has no parent and is left out; a null item
// gives an empty path.
std::string TreePath(const TreeItem* item) {
  std::string path;
  for (; item && item->parent; item = item->parent) path = NarrowText(item->text) + (path.empty() ? "" : " > " + path);
  return path;
}

// The id goes in the low word and the code in the high word, as OnCommand takes them apart. The
// handler has run by the time this returns.
void Notify(ControlState& c, UINT code) {
  if (c.owner) c.owner->SendMessage(WM_COMMAND, MAKEWPARAM(c.t.id, code), 0);
}

bool IsButtonKind(ControlKind k) { return k == ControlKind::Button; }

std::string TrimBlanks(const std::string& s) { return win::Trim(s, " "); }

}  // namespace

// Writes the control's value as text and returns true, or returns false for buttons and frames,
// which have none. Transcripts, script checks and the terminal read controls through this.
bool ControlValue(const ControlState& c, std::string& value) {
  if (c.foreignGet) {
    value = NarrowText(c.foreignGet());
    return true;
  }
  switch (c.t.kind) {
    case ControlKind::Button:
    case ControlKind::Frame: return false;
    case ControlKind::Edit:
      // A password shows as eight asterisks whatever its length. An empty one stays empty, so a
      // check can tell whether something was entered.
      value = (c.t.style & kCtlPassword) ? std::string(c.text.empty() ? "" : "********") : NarrowText(c.text);
      return true;
    case ControlKind::Static:
    case ControlKind::Combo: value = NarrowText(c.text); return true;
    case ControlKind::Check:
    case ControlKind::Radio: value = std::to_string(c.check); return true;
    case ControlKind::List:
      value = c.cursel >= 0 && c.cursel < (int)c.items.size() ? NarrowText(c.items[c.cursel]) : "";
      return true;
    case ControlKind::Tree: value = TreePath(c.treeSelected); return true;
    case ControlKind::Progress: value = std::to_string(c.pos); return true;
    case ControlKind::Tab:
      value = c.cursel >= 0 && c.cursel < (int)c.items.size() ? NarrowText(c.items[c.cursel]) : "";
      return true;
  }
  return false;
}

// Sets a control as a user's action would and sends the notifications that go with it. Returns an
// empty text when it worked, else the reason, which a script turn passes to UiFail and the
// terminal prints.
std::string SetControlValue(ControlState& c, const std::string& value) {
  if (!c.enabled || !c.visible) return "control \"" + c.name + "\" is " + (c.enabled ? "hidden" : "disabled");
  std::wstring w = WidenText(value);
  auto findExact = [&](const std::wstring& text) {
    for (size_t i = 0; i < c.items.size(); ++i)
      if (CompareNoCaseW(c.items[i], text) == 0) return (int)i;
    return -1;
  };
  if (c.foreignSet) {
    if (c.foreignReadOnly && c.foreignReadOnly()) return "control \"" + c.name + "\" is read-only";
    if (!c.foreignSet(w)) return "control \"" + c.name + "\" did not take \"" + value + "\"";
    return {};
  }
  switch (c.t.kind) {
    case ControlKind::Edit:
      c.text = w;
      Notify(c, EN_CHANGE);
      // The step moves on: the edit loses the focus.
      Notify(c, EN_KILLFOCUS);
      return {};
    case ControlKind::Check:
    case ControlKind::Radio: {
      if (value != "0" && value != "1") return "control \"" + c.name + "\" takes 0 or 1";
      int want = value == "1";
      if (c.t.kind == ControlKind::Radio && want && c.owner) {
        // Clear the other radios of the group: the run of radio controls around this one.
        auto& all = c.owner->Window()->controls;
        size_t at = 0;
        while (all[at].get() != &c) ++at;
        // Both loops stop at the first control that is not a radio. With radios at 2 to 4 and this
        // one at 3, the first loop clears 2 and stops at 1, the second clears 4 and stops at 5.
        for (size_t i = at; i-- > 0 && all[i]->t.kind == ControlKind::Radio;) all[i]->check = 0;
        for (size_t i = at + 1; i < all.size() && all[i]->t.kind == ControlKind::Radio; ++i) all[i]->check = 0;
      }
      bool changed = c.check != want;
      if (c.t.style & kCtlPlainCheck) {
        // A plain box: the click goes to the handler, which ticks it or not.
        if (changed) Notify(c, BN_CLICKED);
        if (c.check != want) return "check box \"" + c.name + "\" did not change";
        return {};
      }
      c.check = want;
      // A click on a radio button is reported even when it was ticked already; a check box reports
      // only a change.
      if (changed || c.t.kind == ControlKind::Radio) Notify(c, BN_CLICKED);
      return {};
    }
    case ControlKind::Combo: {
      int i = findExact(w);
      if (i >= 0) {
        c.cursel = i;
        // The stored entry is taken rather than the given value, so the text has the list's own
        // letter case.
        c.text = c.items[i];
        Notify(c, CBN_SELCHANGE);
      } else if (c.t.style & kCtlEditable) {
        c.cursel = -1;
        c.text = w;
        Notify(c, CBN_EDITCHANGE);
      } else {
        return "combo \"" + c.name + "\" has no entry \"" + value + "\"";
      }
      return {};
    }
    case ControlKind::List: {
      int i = findExact(w);
      if (i < 0) return "list \"" + c.name + "\" has no entry \"" + value + "\"";
      if (IsListView(c)) {
        // A click on the item: the list takes the focus and the item the selection.
        MoveFocus(&c);
        SelectListItem(c, i);
        return {};
      }
      c.cursel = i;
      Notify(c, LBN_SELCHANGE);
      return {};
    }
    case ControlKind::Tab: {
      // Page titles may carry blanks around them, which a script line cannot.
      const std::string want = TrimBlanks(value);
      int i = -1;
      for (size_t k = 0; k < c.items.size() && i < 0; ++k)
        if (win::EqualNoCase(TrimBlanks(NarrowText(c.items[k])), want)) i = (int)k;
      if (i < 0) return "tab control \"" + c.name + "\" has no page \"" + value + "\"";
      MoveFocus(&c);
      if (i == c.cursel) return {};
      // The owner is asked with TCN_SELCHANGING while cursel is still the old page, and told with
      // TCN_SELCHANGE once it is the new one. A refusal still counts as success for the caller.
      NMHDR hdr;
      hdr.code = TCN_SELCHANGING;
      if (NotifyOwner(c, hdr)) return {};  // the page refuses to be left: the tab stays, as for a user
      c.cursel = i;
      hdr.code = TCN_SELCHANGE;
      NotifyOwner(c, hdr);
      return {};
    }
    case ControlKind::Tree: {
      TreeItem* at = c.treeRoot;
      size_t start = 0;
      // Goes down one level for each part of the path. For "Root > Child" sep is 4, the first part
      // is "Root" and start becomes 4 + 3 = 7, past the three characters of the separator. Parts
      // must match exactly, letter case included.
      while (at) {
        size_t sep = value.find(" > ", start);
        std::wstring part = WidenText(value.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        TreeItem* next = nullptr;
        for (TreeItem* ch : at->children)
          if (ch->text == part) { next = ch; break; }
        if (!next) return "tree \"" + c.name + "\" has no item \"" + value + "\"";
        at = next;
        if (sep == std::string::npos) break;
        start = sep + 3;
      }
      c.treeSelected = at;
      Notify(c, TVN_SELCHANGED);
      return {};
    }
    default: {
      // The kinds left over, such as statics and progress bars, cannot be set, so the value is
      // taken as a check of what they read.
      std::string now;
      ControlValue(c, now);
      if (now != value) return "control \"" + c.name + "\" reads \"" + EscapeUiText(now) + "\"";
      return {};
    }
  }
}

// Clicks the button that FindControl gives for the key and returns an empty text, or the reason it
// could not. If the key finds no button, the words OK, Cancel and Close still work, so a dialog
// without such buttons can be answered.
std::string PressButton(CDialog& dlg, const std::string& key) {
  ControlState* c = dlg.FindControl(key);
  int id = 0;
  CDialog* target = &dlg;
  if (c && IsButtonKind(c->t.kind)) {
    if (!c->enabled || !c->visible) return "button \"" + key + "\" is disabled or hidden";
    id = c->t.id;
    // The click goes to the window that holds the button (a page of a sheet, say).
    if (c->owner) target = c->owner;
    MoveFocus(c);
  } else if (win::EqualNoCase(key, "OK")) {
    id = IDOK;
  } else if (win::EqualNoCase(key, "Cancel")) {
    id = IDCANCEL;
  } else if (win::EqualNoCase(key, "Close")) {
    dlg.SendMessage(WM_CLOSE);
    return {};
  } else {
    return "the dialog has no button \"" + key + "\"";
  }
  target->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return {};
}

}  // namespace mfc

using mfc::ControlState;
using mfc::WindowState;

void RegisterDialogTemplate(DialogTemplate tmpl) {
  std::lock_guard<std::mutex> lock(mfc::g_templatesMutex);
  UINT id = tmpl.id;
  mfc::Templates()[id] = std::move(tmpl);
}

// Returns the address of the stored template, or null. Map entries do not move when others are
// added, so the pointer stays good after the lock is released, but registering the same id again
// overwrites the template in place.
const DialogTemplate* FindDialogTemplate(UINT id) {
  std::lock_guard<std::mutex> lock(mfc::g_templatesMutex);
  auto it = mfc::Templates().find(id);
  return it == mfc::Templates().end() ? nullptr : &it->second;
}

// ---- CWnd ------------------------------------------------------------------------------------
CWnd::~CWnd() { AttachControl(nullptr); }

// Moves the wrapper from its current control to ctl; null just detaches it. The handle of a
// control is the address of its state. The Live entry of the new control is not set here;
// DDX_Control sets it after attaching.
void CWnd::AttachControl(ControlState* ctl) {
  if (ctl_) {
    auto& v = ctl_->attached;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (*it == this) { v.erase(it); break; }
    // If Live names this wrapper for the control, the next one attached or the generic one takes
    // over; otherwise the map would keep the address of an object that may be about to die.
    if (mfc::Live().count(ctl_) && mfc::Live()[ctl_] == this)
      mfc::Live()[ctl_] = v.empty() ? ctl_->generic.get() : v.front();
  }
  ctl_ = ctl;
  m_hWnd = ctl;
  if (ctl) ctl->attached.push_back(this);
}

BOOL CWnd::SetWindowText(const CString& text) {
  if (ctl_) {
    ctl_->text = text;
  } else if (WindowState* w = Window()) {
    w->caption = text;
    // Remembers a title set while the window is hidden, since a WM_SHOWWINDOW handler may replace
    // it; ShowWindow puts it back for progress windows.
    if (!w->visible) w->captionGivenHidden = !w->caption.empty();
  } else {
    return FALSE;
  }
  return TRUE;
}

void CWnd::GetWindowText(CString& text) const { text = GetWindowText(); }

CString CWnd::GetWindowText() const {
  if (ctl_) return CString(ctl_->text);
  if (WindowState* w = Window()) return CString(w->caption);
  return CString();
}

// Returns whether the window was visible before. A control just changes its flag; a window also
// gets WM_SHOWWINDOW, and only when the state really changes.
BOOL CWnd::ShowWindow(int cmd) {
  bool show = cmd != SW_HIDE;
  if (ctl_) {
    bool was = ctl_->visible;
    ctl_->visible = show;
    return was;
  }
  WindowState* w = Window();
  if (!w) return FALSE;
  bool was = w->visible;
  if (was != show) {
    w->visible = show;
    // Both are read before the message goes out, because a handler may set another caption.
    const std::wstring given = w->caption;
    const bool keep = show && w->captionGivenHidden;
    SendMessage(WM_SHOWWINDOW, show, 0);
    if (auto* dlg = dynamic_cast<CDialog*>(this)) {
      // A progress window shows the title its command gave it before showing it.
      if (keep && mfc::IsProgressWindow(*dlg)) w->caption = given;
      w->captionGivenHidden = false;
      if (show) mfc::RenderProgress(*dlg);
      else mfc::EndProgressLine(*dlg);
    }
  }
  return was;
}

BOOL CWnd::IsWindowVisible() const {
  if (ctl_) return ctl_->visible;
  WindowState* w = Window();
  return w && w->visible;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  bool was = IsWindowEnabled();
  if (ctl_) ctl_->enabled = enable;
  else if (WindowState* w = Window()) w->enabled = enable;
  return !was;
}

BOOL CWnd::IsWindowEnabled() const {
  if (ctl_) return ctl_->enabled;
  WindowState* w = Window();
  return w && w->enabled;
}

void CWnd::Invalidate(BOOL) {}

void CWnd::UpdateWindow() {
  if (auto* dlg = dynamic_cast<CDialog*>(this))
    if (dlg->Window() && dlg->Window()->visible) mfc::RenderProgress(*dlg);
}

// Delivers by a plain call, with no queue. Without a handle, as before Build or after
// DestroyWindow, the message is dropped and the result is 0.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd) return 0;
  return WindowProc(message, wParam, lParam);
}

BOOL CWnd::DestroyWindow() { return mfc::DestroyRuntimeControl(*this) ? TRUE : FALSE; }

CWnd* mfc::WrapperOf(ControlState& c) {
  // A wrapper the program attached comes first; the generic one is made on demand and owned by the
  // control's state.
  if (!c.attached.empty()) return c.attached.front();
  if (!c.generic) {
    c.generic = std::make_unique<CWnd>();
    c.generic->AttachControl(&c);
    // The generic wrapper is not a user's attachment: keep it out of the list.
    c.attached.pop_back();
  }
  return c.generic.get();
}

// Looks at this window's own controls, not at those of child dialogs, and the first one with the
// id wins.
CWnd* CWnd::GetDlgItem(int id) const {
  WindowState* w = Window();
  if (!w) return nullptr;
  for (auto& c : w->controls)
    if (c->t.id == id) return mfc::WrapperOf(*c);
  return nullptr;
}

int CWnd::GetDlgCtrlID() const { return ctl_ ? ctl_->t.id : 0; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW: OnShowWindow((BOOL)wParam, (UINT)lParam); return DefWindowProc(message, wParam, lParam);
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      return DefWindowProc(message, wParam, lParam);
    case WM_CLOSE: OnClose(); return 0;
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
  // What a control answers when its dialog asks which keys it wants and what it is.
  if (message == WM_GETDLGCODE && ctl_) {
    switch (ctl_->t.kind) {
      case ControlKind::Button:
        return DLGC_BUTTON | ((ctl_->t.style & kCtlDefault) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      case ControlKind::Check:
      case ControlKind::Radio: return DLGC_BUTTON;
      case ControlKind::Edit: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      case ControlKind::Static:
      case ControlKind::Frame: return DLGC_STATIC;
      default: return DLGC_WANTARROWS;
    }
  }
  return 0;
}
void CWnd::OnShowWindow(BOOL, UINT) {}
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
void CWnd::OnClose() { DestroyWindow(); }

// Looks the handle up as a key without following it, so the handle of a destroyed window can be
// asked about.
bool IsWindow(HWND hwnd) { return hwnd && mfc::Live().count(hwnd); }

CWnd* mfc::WindowFromHandle(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  return mfc::Live()[hwnd];
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A handle that is not in Live may belong to the host, so the message is passed on to it.
  if (!IsWindow(hwnd)) return mfc::SendToHostWindow(hwnd, message, wParam, lParam);
  CWnd* w = mfc::Live()[hwnd];
  return w ? w->SendMessage(message, wParam, lParam) : 0;
}

// Unlike SendMessage, it does not pass unknown handles on to the host. PostMessage comes here too,
// so a posted message has been handled by the time the call returns.
BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd)) return FALSE;
  SendMessage(hwnd, message, wParam, lParam);
  return TRUE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendNotifyMessage(hwnd, message, wParam, lParam);
}

// ---- data exchange ---------------------------------------------------------------------------
namespace {

// The control with this id (by id only: a control whose text reads like the id is not it).
ControlState* Ctl(CDataExchange* dx, int id) {
  if (!dx || !dx->m_pDlgWnd || !dx->m_pDlgWnd->Window()) return nullptr;
  for (auto& c : dx->m_pDlgWnd->Window()->controls)
    if (c->t.id == id) return c.get();
  return nullptr;
}

}  // namespace

// Binds the wrapper in either direction of the exchange. The test makes later exchanges leave an
// existing binding alone; the Live entry then sends the control's messages to this wrapper.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  ControlState* c = Ctl(dx, id);
  if (c && control.Control() != c) {
    control.AttachControl(c);
    mfc::Live()[c] = &control;
  }
}

// With m_bSaveAndValidate set the data goes from the control to the variable, otherwise the other
// way, and the value exchanges below follow the same rule. An id the dialog does not have leaves
// both untouched.
void DDX_Text(CDataExchange* dx, int id, CString& value) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) value = CString(c->text);
  else c->text = value;
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    // std::stoi throws when there is no number or when it does not fit an int, and both give 0.
    // Text after a number is ignored: "12 mm" gives 12.
    try {
      value = std::stoi(c->text);
    } catch (...) {
      value = 0;
    }
  } else {
    c->text = std::to_wstring(value);
  }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) value = c->check;
  else c->check = value;
}

// Exchanges a run of radio controls as one index counted from firstId, with -1 for none. For
// radios at positions 5, 6 and 7 with the one at 6 ticked, index becomes 1. The run ends at the
// first control of another kind.
void DDX_Radio(CDataExchange* dx, int firstId, int& index) {
  if (!Ctl(dx, firstId)) return;
  auto& all = dx->m_pDlgWnd->Window()->controls;
  size_t at = 0;
  while (all[at]->t.id != firstId) ++at;
  if (dx->m_bSaveAndValidate) index = -1;
  for (size_t i = at, n = 0; i < all.size() && all[i]->t.kind == ControlKind::Radio; ++i, ++n) {
    if (dx->m_bSaveAndValidate) {
      if (all[i]->check) index = (int)n;
    } else {
      all[i]->check = (int)n == index;
    }
  }
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    value = CString(c->text);
    return;
  }
  // Towards the control: select the first entry starting with the value, else set the text.
  c->text = value;
  c->cursel = -1;
  for (size_t i = 0; i < c->items.size(); ++i) {
    if (c->items[i].size() >= value.size() && mfc::CompareNoCaseW(c->items[i].substr(0, value.size()), value) == 0) {
      c->cursel = (int)i;
      c->text = c->items[i];
      break;
    }
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    index = c->cursel;
  } else {
    // An index outside the list means no selection, and the shown text is emptied to match.
    c->cursel = index >= 0 && index < (int)c->items.size() ? index : -1;
    c->text = c->cursel >= 0 ? c->items[c->cursel] : std::wstring();
  }
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    value = c->cursel >= 0 ? CString(c->items[c->cursel]) : CString();
  } else {
    c->cursel = -1;
    for (size_t i = 0; i < c->items.size(); ++i)
      if (c->items[i].size() >= value.size() &&
          mfc::CompareNoCaseW(c->items[i].substr(0, value.size()), value) == 0) {
        c->cursel = (int)i;
        break;
      }
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  ControlState* c = Ctl(dx, id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) index = c->cursel;
  else c->cursel = index >= 0 && index < (int)c->items.size() ? index : -1;
}

// ---- CDialog ---------------------------------------------------------------------------------
CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

// The call is qualified because the derived parts are gone by now. It does nothing when the window
// was destroyed earlier.
CDialog::~CDialog() { CDialog::DestroyWindow(); }

// Makes the window state and one control state per template entry, in template order, which
// LayoutTemplate and the radio runs depend on. Fails without changes when a window exists already
// or the template is unknown.
BOOL CDialog::Build(UINT templateId) {
  if (window_) return FALSE;
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return FALSE;
  templateId_ = templateId;
  window_ = std::make_unique<WindowState>();
  window_->caption = t->caption;
  for (const ControlTemplate& ct : t->controls) {
    auto c = std::make_unique<ControlState>();
    c->t = ct;
    c->owner = this;
    c->text = ct.text;
    c->visible = !(ct.style & kCtlHidden);
    c->enabled = !(ct.style & kCtlDisabled);
    // Scripts and the terminal find a control by this name: the template's own, else the text of a
    // button, check box or radio without its ampersand, else the id.
    if (!ct.name.empty()) c->name = ct.name;
    else if ((ct.kind == ControlKind::Button || ct.kind == ControlKind::Check || ct.kind == ControlKind::Radio) &&
             !ct.text.empty())
      c->name = mfc::StripAmp(ct.text);
    else c->name = std::to_string(ct.id);
    // For these kinds the text is what the user enters or picks, so they start empty whatever the
    // template says.
    if (ct.kind == ControlKind::Combo || ct.kind == ControlKind::List || ct.kind == ControlKind::Edit ||
        ct.kind == ControlKind::Tab)
      c->text.clear();
    if (ct.kind == ControlKind::Tree) {
      // The hidden root must be element 0, because DeleteAllItems keeps just that one.
      c->treeItems.push_back(std::make_unique<TreeItem>());
      c->treeRoot = c->treeItems.back().get();
    }
    mfc::Live()[c.get()] = nullptr;
    window_->controls.push_back(std::move(c));
  }
  m_hWnd = this;
  mfc::Live()[m_hWnd] = this;
  // GetDlgItem needs window_ with the controls in it, so the wrappers come in a second pass that
  // fills the null entries made above.
  for (auto& c : window_->controls) mfc::Live()[c.get()] = GetDlgItem(c->t.id);
  mfc::LayoutTemplate(*this);
  return TRUE;
}

// Opens a modeless dialog. It is linked to its parent before WM_INITDIALOG runs, and showing it is
// left to the caller. A null parent keeps the one given to the constructor.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (parent) parent_ = parent;
  modal_ = false;
  if (!Build(templateId)) return FALSE;
  mfc::AdoptChild(parent_, this);
  SendMessage(WM_INITDIALOG);
  return TRUE;
}

// Takes the window apart while its state still exists: children first, then the Live entries and
// the wrappers, and window_ last. A second call returns FALSE at once.
BOOL CDialog::DestroyWindow() {
  if (!window_) return FALSE;
  mfc::ReleaseChildren(*this);
  mfc::EndProgressLine(*this);
  mfc::Live().erase(m_hWnd);
  for (auto& c : window_->controls) {
    mfc::ForgetFocus(c.get());
    // With the entry gone from Live first, AttachControl finds nothing to hand over while the
    // wrappers are detached one by one.
    mfc::Live().erase(c.get());
    while (!c->attached.empty()) c->attached.front()->AttachControl(nullptr);
    // WrapperOf keeps the generic wrapper out of attached, so the loop above misses it and it is
    // detached here.
    if (c->generic) c->generic->AttachControl(nullptr), c->attached.clear();
  }
  window_.reset();
  m_hWnd = nullptr;
  return TRUE;
}

// Marks the window as ended and keeps the result; it destroys nothing. For a modal dialog DoModal
// sees the mark and cleans up, while a modeless one is hidden and lives on until DestroyWindow.
void CDialog::EndDialog(int result) {
  if (!window_) return;
  window_->result = result;
  window_->ended = true;
  if (!modal_) ShowWindow(SW_HIDE);
}

// Runs the DDX calls of DoDataExchange, where TRUE means from the controls into the variables.
// FALSE comes back only when there is no window.
BOOL CDialog::UpdateData(BOOL save) {
  if (!window_) return FALSE;
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
void CDialog::DoDataExchange(CDataExchange*) {}
HBRUSH CDialog::OnCtlColor(CDC*, CWnd*, UINT) { return nullptr; }

// Registers the handler for one id and code; a second call for the same pair replaces the first. A
// BN_CLICKED handler for IDOK or IDCANCEL takes the place of OnOK or OnCancel.
void CDialog::OnNotify(int id, UINT code, std::function<void()> handler) {
  commandHandlers_[{id, code}] = std::move(handler);
}

// WindowProc asks a handler set here before anything else and its result is final, so one for
// WM_INITDIALOG takes the place of OnInitDialog.
void CDialog::OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  messageHandlers_[message] = std::move(handler);
}

void CDialog::OnNotifyCode(int id, UINT code, std::function<void(NMHDR*, LRESULT*)> handler) {
  notifyHandlers_[{id, code}] = std::move(handler);
}

// Finds a control by name first, over the dialog and its visible children, and by id or text only
// when no name fits, so another control's text cannot hide a name. Letter case is ignored and the
// first match wins.
ControlState* CDialog::FindControl(const std::string& key) const {
  if (!window_) return nullptr;
  const std::vector<ControlState*> all = mfc::AllControls(*this);
  for (ControlState* c : all)
    if (win::EqualNoCase(c->name, key)) return c;
  for (ControlState* c : all)
    if (std::to_string(c->t.id) == key || (!c->text.empty() && win::EqualNoCase(mfc::StripAmp(c->text), key)))
      return c;
  return nullptr;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = messageHandlers_.find(message);
  if (it != messageHandlers_.end()) return it->second(wParam, lParam);
  if (message == WM_INITDIALOG) return OnInitDialog();
  if (message == WM_NOTIFY && lParam) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    auto n = notifyHandlers_.find({(int)hdr->idFrom, hdr->code});
    if (n != notifyHandlers_.end()) {
      LRESULT result = 0;
      n->second(hdr, &result);
      return result;
    }
  }
  if (message == mfc::kForeignControlMessage) return mfc::ForeignControlMessage(*this, wParam, lParam);
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  int id = (int)(wParam & 0xFFFF);
  UINT code = (UINT)((wParam >> 16) & 0xFFFF);
  auto it = commandHandlers_.find({id, code});
  if (it != commandHandlers_.end()) {
    it->second();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

namespace {

std::string Describe(CDialog& dlg) {
  std::string what = "dialog \"" + mfc::NarrowText(dlg.Window()->caption) + "\"";
  return what;
}

// The colour the dialog gives a control (WM_CTLCOLOR) as "RGB(r,g,b)"; empty for the default.
std::string ControlColour(CDialog& dlg, ControlState& c) {
  UINT kind = CTLCOLOR_BTN;
  switch (c.t.kind) {
    case ControlKind::Edit:
    case ControlKind::Combo: kind = CTLCOLOR_EDIT; break;
    case ControlKind::Static: kind = CTLCOLOR_STATIC; break;
    case ControlKind::List: kind = CTLCOLOR_LISTBOX; break;
    default: break;
  }
  // The device context is a throwaway: only the returned brush is read, and a null brush means the
  // default colour.
  CDC dc;
  HBRUSH brush = dlg.OnCtlColor(&dc, dlg.GetDlgItem(c.t.id), kind);
  if (!brush) return {};
  // A COLORREF has red in its low byte, so 0x7B7BFF becomes RGB(255,123,123).
  COLORREF v = brush->Colour();
  return "RGB(" + std::to_string(v & 0xFF) + "," + std::to_string((v >> 8) & 0xFF) + "," +
         std::to_string((v >> 16) & 0xFF) + ")";
}

constexpr char kColourSuffix[] = ".colour";
constexpr char kHeadingSuffix[] = ".heading";
constexpr char kItemSuffix[] = ".item";
constexpr char kWidthsSuffix[] = ".widths";

// Collects the window as transcript fields in a fixed order: title, size if the window is sizable,
// then control by control the value, the list view fields and the colour.
mfc::UiFields DialogFields(CDialog& dlg) {
  mfc::UiFields fields{{"title", mfc::NarrowText(dlg.Window()->caption)}};
  if (dlg.Window()->sizable) {
    RECT r;
    dlg.GetWindowRect(&r);
    fields.emplace_back("size", std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
  }
  for (auto& c : mfc::AllControls(dlg)) {
    std::string v;
    if (mfc::ControlValue(*c, v)) fields.emplace_back(c->name, v);
    if (mfc::IsListView(*c)) mfc::ListFields(*c, fields);
    std::string colour = ControlColour(dlg, *c);
    if (!colour.empty()) fields.emplace_back(c->name + kColourSuffix, colour);
  }
  return fields;
}

// Called before the press is carried out, because the handler may change the values or destroy the
// window.
void TranscriptPress(CDialog& dlg, const std::string& button) {
  mfc::UiFields fields = DialogFields(dlg);
  fields.emplace_back("press", button);
  mfc::WriteTranscript("dialog", fields);
}

// The suffix of a list view's action field ("Values.heading"), or empty.
std::string ActionSuffix(const std::string& key) {
  for (const char* suffix : {kHeadingSuffix, kItemSuffix, kWidthsSuffix}) {
    // The key must be longer than the suffix, so ".item" without a control name is no action.
    const size_t n = std::char_traits<char>::length(suffix);
    if (key.size() > n && win::EqualNoCase(key.substr(key.size() - n), suffix)) return suffix;
  }
  return {};
}

// Steps that act on the window without a button: resizing it, picking a page, clicking a
// heading, selecting an item or dragging column widths of a list view.
bool IsAction(CDialog& dlg, const mfc::UiField& f) {
  if (f.op != '=') return false;
  if (win::EqualNoCase(f.key, "size") || !ActionSuffix(f.key).empty()) return true;
  ControlState* c = dlg.FindControl(f.key);
  return c && (c->t.kind == ControlKind::Tab || mfc::IsListView(*c));
}

// A list view's action: a heading click ("Values.heading=NAME" or "#column"), an item
// selected by its index ("Values.item=3") or column widths set as a drag would
// ("Values.widths=80,120"). An error text when it cannot be done.
std::string ListAction(ControlState& c, const std::string& suffix, const std::string& value) {
  if (!mfc::IsListView(c)) return "control \"" + c.name + "\" is not a list view";
  if (!c.enabled || !c.visible) return "list \"" + c.name + "\" is disabled or hidden";
  mfc::MoveFocus(&c);
  auto number = [](const std::string& text, int& out) {
    // Nine digits at most keep std::stoi within an int, the largest being 999999999. Signs and
    // blanks are refused as well.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(text);
    return true;
  };
  if (suffix == kHeadingSuffix) {
    int column = -1;
    // A # gives the column by its index from 0, so "#2" is the third. Other values are compared
    // with the headings, ignoring outer blanks and letter case.
    if (!value.empty() && value[0] == '#') {
      if (!number(value.substr(1), column) || column >= (int)c.columns.size()) column = -1;
    } else {
      for (size_t k = 0; k < c.columns.size() && column < 0; ++k)
        if (win::EqualNoCase(mfc::TrimBlanks(mfc::NarrowText(c.columns[k])), mfc::TrimBlanks(value))) column = (int)k;
    }
    if (column < 0) return "list \"" + c.name + "\" has no column \"" + value + "\"";
    mfc::ClickListHeading(c, column);
    return {};
  }
  if (suffix == kItemSuffix) {
    int item = -1;
    if (!number(value, item) || item >= (int)c.items.size())
      return "list \"" + c.name + "\" has no item " + value;
    mfc::SelectListItem(c, item);
    return {};
  }
  std::vector<int> widths;
  size_t start = 0;
  // The test is <= so that an empty last piece is seen too: "80," leaves start at 3, which is the
  // size, and the empty rest is refused as no number.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    int w = 0;
    if (!number(mfc::TrimBlanks(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)), w))
      return "list \"" + c.name + "\" widths \"" + value + "\" are not numbers";
    widths.push_back(w);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Nothing is stored until the widths have been read and their count fits. Fewer widths than
  // columns change the first ones; the rest keep theirs, or get 0 if they had none.
  if (widths.size() > c.columns.size()) return "list \"" + c.name + "\" has fewer columns than widths";
  c.columnWidths.resize(c.columns.size(), 0);
  for (size_t k = 0; k < widths.size(); ++k) c.columnWidths[k] = widths[k];
  return {};
}

// The value of a report view's transcript field ("Values.row2"); false when there is none.
bool ListFieldValue(CDialog& dlg, const std::string& key, std::string& value) {
  for (ControlState* c : mfc::AllControls(dlg)) {
    if (!mfc::IsListView(*c)) continue;
    mfc::UiFields fields;
    mfc::ListFields(*c, fields);
    for (auto& [k, v] : fields)
      if (win::EqualNoCase(k, key)) {
        value = v;
        return true;
      }
  }
  return false;
}

// "size=WxH": the window's new outer size, as a drag of its sizing border leaves it.
std::string Resize(CDialog& dlg, const std::string& value) {
  if (!dlg.Window()->sizable) return "the window cannot be resized";
  int w = 0, h = 0;
  char tail = 0;
  // The %c catches anything after the height: "640x480" reads 2 values, while "640x480px" reads 3
  // and is refused.
  if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 30000 || h > 30000)
    return "size \"" + value + "\" is not WIDTHxHEIGHT";
  RECT r = dlg.Window()->rect;
  dlg.MoveWindow(r.left, r.top, w, h);
  return {};
}

// Plays one script step: takes a step that fits this dialog, sets or checks its fields in order,
// then presses the button it names. Failures go to UiFail.
void ScriptedTurn(CDialog& dlg) {
  std::string what = Describe(dlg);
  std::string press;
  // The function judges whether a step fits: an empty answer accepts it, another answer is the
  // reason against it. A title must match if given, and the step must name a button or hold at
  // least one action.
  const mfc::UiStep& step = mfc::TakeScriptStep("dialog", what, [&](const mfc::UiStep& s) -> std::string {
    const mfc::UiField* title = s.Find("title");
    if (title && !mfc::FieldMatches(*title, mfc::NarrowText(dlg.Window()->caption))) return "title";
    const mfc::UiField* p = s.Find("press");
    if (p) {
      press = p->value;
      return {};
    }
    for (const mfc::UiField& f : s.fields)
      if (IsAction(dlg, f)) return {};
    return "the step names no button to press";
  });
  for (const mfc::UiField& f : step.fields) {
    if (win::EqualNoCase(f.key, "title") || win::EqualNoCase(f.key, "press")) continue;
    if (!dlg.Window()) return;  // a handler ended the dialog while values were set
    if (f.op == '=' && win::EqualNoCase(f.key, "size")) {
      std::string err = Resize(dlg, f.value);
      if (!err.empty()) mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + ": " + err);
      continue;
    }
    const std::string action = f.op == '=' ? ActionSuffix(f.key) : std::string();
    if (!action.empty()) {
      ControlState* c = dlg.FindControl(f.key.substr(0, f.key.size() - action.size()));
      // The code below uses c at once, so it relies on UiFail not returning.
      if (!c) mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + " has no control \"" + f.key + "\"");
      std::string err = ListAction(*c, action, f.value);
      if (!err.empty()) mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + ": " + err);
      continue;
    }
    const size_t suffix = sizeof kColourSuffix - 1;
    const bool colour = f.key.size() > suffix && f.key.compare(f.key.size() - suffix, suffix, kColourSuffix) == 0;
    ControlState* c = dlg.FindControl(colour ? f.key.substr(0, f.key.size() - suffix) : f.key);
    std::string listValue;
    // A control found under the key wins; only without one is the key tried as a list view field.
    if (!c && ListFieldValue(dlg, f.key, listValue)) {
      // A report view's transcript field (columns, rows, text colour): checked, never set.
      if (!mfc::FieldMatches(f, listValue))
        mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + ": " + f.key + " reads \"" +
                    mfc::EscapeUiText(listValue) + "\"");
      continue;
    }
    if (!c) mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + " has no control \"" + f.key + "\"");
    std::string err;
    if (colour) {
      // A colour field checks the colour the dialog gives the control (empty: the default).
      std::string v = ControlColour(dlg, *c);
      if (!mfc::FieldMatches(f, v)) err = "control \"" + c->name + "\" is coloured \"" + v + "\"";
    } else if (f.op == '~') {
      std::string v;
      mfc::ControlValue(*c, v);
      if (!mfc::FieldMatches(f, v)) err = "control \"" + c->name + "\" reads \"" + mfc::EscapeUiText(v) + "\"";
    } else {
      err = mfc::SetControlValue(*c, f.value);
    }
    if (!err.empty()) mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + ": " + err);
  }
  // The last field's handler may have destroyed the window, which leaves nothing to press or
  // write.
  if (!dlg.Window()) return;
  if (press.empty()) {
    // An action step: the window as the user leaves it, then the next step.
    mfc::WriteTranscript("dialog", DialogFields(dlg));
    return;
  }
  TranscriptPress(dlg, press);
  std::string err = mfc::PressButton(dlg, press);
  if (!err.empty()) mfc::UiFail(mfc::ScriptPosition(&step) + ": " + what + ": " + err);
}

// A colour the dialog gives a control that marks it invalid: a red, pure or light (the red
// channel strong and well above the other two, as RGB(255,0,0) and RGB(255,123,123)).
bool MarkedInvalid(const std::string& colour) {
  int r = 0, g = 0, b = 0;
  // RGB(255,123,123) passes with a difference of 132, while a pale RGB(255,200,200) has 55 and
  // does not. An empty colour does not yield three numbers and so is not marked.
  return std::sscanf(colour.c_str(), "RGB(%d,%d,%d)", &r, &g, &b) == 3 && r >= 128 && r - g >= 64 && r - b >= 64;
}

// The word a button is offered by at the terminal: the text it shows, or its name when another
// shown button has the same text (two "Select Files" are offered by their names), or when it
// shows none.
std::string OfferedName(CDialog& dlg, const ControlState& button) {
  const std::string text = mfc::StripAmp(button.text);
  if (text.empty()) return button.name;
  for (auto& c : mfc::AllControls(dlg))
    if (c != &button && c->t.kind == ControlKind::Button && c->visible && win::EqualNoCase(mfc::StripAmp(c->text), text))
      return button.name;
  return text;
}

// Reads a line at the terminal without showing what is typed (a password). False at the end of
// input or on Ctrl-C.
bool PromptUnseen(const std::string& prompt, std::string& answer) {
  struct termios before {};
  // Input that is no terminal, such as a pipe, makes tcgetattr fail, and the line is then read
  // plainly.
  const bool tty = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (tty) {
    struct termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still shows the Enter, so the next output starts on a new line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = mfc::PromptLine(prompt, answer);
  // Restored on both outcomes, or the terminal would stay without echo.
  if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  return read;
}

// One control as the terminal shows it: "name: value", a static label without a name of its own
// (the template gives it no name, and its id is none: 65535, or -1) by its text alone; a control the
// dialog marks (OnCtlColor) says so. Empty for a control not shown.
std::string TerminalControl(CDialog& dlg, ControlState& c) {
  std::string v;
  if (!c.visible || c.t.kind == ControlKind::Button || !mfc::ControlValue(c, v)) return {};
  const bool unnamedLabel =
      c.t.kind == ControlKind::Static && c.t.name.empty() && (c.t.id == 0xFFFF || c.t.id == -1);
  std::string line = unnamedLabel ? "  " + mfc::TerminalText(v, 2)
                                  : "  " + c.name + ": " + mfc::TerminalText(v, c.name.size() + 4);
  if (!c.enabled) line += " (disabled)";
  if ((c.t.style & kCtlPassword) && c.enabled) line += "   (type " + c.name + " alone to enter it unseen)";
  const std::string colour = ControlColour(dlg, c);
  if (MarkedInvalid(colour)) line += "   <- marked invalid";
  else if (!colour.empty()) line += "   (" + colour + ")";
  mfc::UiFields report;
  if (mfc::IsListView(c)) mfc::ListFields(c, report);
  if (!report.empty()) {
    // A report view: its headings, widths, colour and rows, one a line (at most 20 rows).
    size_t rows = 0;
    for (auto& [k, text] : report) {
      if (k.find(".row") != std::string::npos && ++rows > 20) {
        line += "\n    ...";
        break;
      }
      // Drops the control's name and the dot from the key, so "Values.row2" is shown as "row2".
      line += "\n    " + k.substr(c.name.size() + 1) + ": " + mfc::TerminalText(text, 6);
    }
  } else if (!c.items.empty()) {
    line += "   [";
    for (size_t i = 0; i < c.items.size() && i < 20; ++i) line += (i ? " | " : "") + mfc::NarrowText(c.items[i]);
    line += c.items.size() > 20 ? " ...]" : "]";
  }
  return line + "\n";
}

// What the terminal last showed of each open dialog, control by control, so that after a
// `name=value` only what changed is shown again (an empty line or "?" shows it all).
std::map<const CDialog*, std::vector<std::pair<const ControlState*, std::string>>> g_terminalShown;

// Shows the dialog, or just what changed since the last turn, then reads one line and carries it
// out. It may return with the dialog still open, and DoModal then calls it again.
void TerminalTurn(CDialog& dlg) {
  std::vector<std::pair<const ControlState*, std::string>> now;
  std::string buttons;
  for (auto& c : mfc::AllControls(dlg)) {
    if (c->t.kind == ControlKind::Button) {
      // A button by the text it shows (pressing takes the text, the name or the id).
      if (c->visible && c->enabled) buttons += (buttons.empty() ? "" : ", ") + OfferedName(dlg, *c);
      continue;
    }
    now.emplace_back(c, TerminalControl(dlg, *c));
  }
  auto shown = g_terminalShown.find(&dlg);
  std::string screen;
  if (shown == g_terminalShown.end()) {
    screen = "\n[" + mfc::NarrowText(dlg.Window()->caption) + "]\n";
    for (auto& [c, text] : now) screen += text;
  } else {
    for (auto& [c, text] : now) {
      // Controls are matched by address. One that was not there before, as on a page that has just
      // appeared, is printed as new.
      auto before = std::find_if(shown->second.begin(), shown->second.end(),
                                 [c = c](const auto& e) { return e.first == c; });
      if (before == shown->second.end() || before->second != text) screen += text.empty() ? "  (" + c->name + " hidden)\n" : text;
    }
  }
  // Kept before the prompt, so what the next command changes shows up at the next turn.
  g_terminalShown[&dlg] = now;
  screen += "Set with name=value, or press a button (" + (buttons.empty() ? std::string("OK, Cancel") : buttons) +
            "; ? shows it all): ";
  std::string line;
  // When no line can be read, the transcript gets a Cancel and the dialog a WM_CLOSE, because
  // prompting again would bring nothing.
  if (!mfc::PromptLine(screen, line)) {
    TranscriptPress(dlg, "Cancel");
    dlg.SendMessage(WM_CLOSE);
    return;
  }
  // The split is at the first equals sign, so a value may hold more of them.
  size_t eq = line.find('=');
  std::string err;
  if (eq != std::string::npos) {
    // The same actions as in scripts: resizing, and a list view's heading, item and widths.
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1), action = ActionSuffix(key);
    ControlState* c = dlg.FindControl(action.empty() ? key : key.substr(0, key.size() - action.size()));
    if (win::EqualNoCase(key, "size")) err = Resize(dlg, value);
    else if (!c) err = "no control \"" + key + "\"";
    else err = action.empty() ? mfc::SetControlValue(*c, value) : ListAction(*c, action, value);
  } else if (line.empty() || line == "?") {
    g_terminalShown.erase(&dlg);   // the whole dialog again
  } else if (ControlState* c = dlg.FindControl(line); c && (c->t.style & kCtlPassword) && c->t.kind != ControlKind::Button) {
    // A password field named alone: its value is read without being shown.
    std::string value;
    if (PromptUnseen(c->name + " (not shown as typed): ", value)) err = mfc::SetControlValue(*c, value);
  } else if (ControlState* b = dlg.FindControl(line);
             b && b->t.kind == ControlKind::Button && OfferedName(dlg, *b) != mfc::StripAmp(b->text) &&
             win::EqualNoCase(line, mfc::StripAmp(b->text))) {
    // A text two buttons show names neither: the prompt offers each by its name.
    err = "two buttons show \"" + line + "\": type the name the prompt offers";
  } else {
    TranscriptPress(dlg, line);
    err = mfc::PressButton(dlg, line);
  }
  // An error is printed and the dialog goes on, where a script turn would call UiFail.
  if (!err.empty()) std::fprintf(stderr, "%s\n", win::Cp1252ToUtf8(err).c_str());
}

}  // namespace

// Runs the dialog until it ends and returns its result, or -1 when Build fails. The window is
// destroyed before this returns, so values must have reached the variables by then, as OnOK sees
// to with UpdateData.
INT_PTR CDialog::DoModal() {
  mfc::BeforeShow();
  modal_ = true;
  if (!Build(templateId_)) return -1;
  // The map is keyed by address, so an entry left by another dialog at the same address would
  // suppress the first full display.
  g_terminalShown.erase(this);
  SendMessage(WM_INITDIALOG);
  // A WM_INITDIALOG handler may end or destroy the dialog, which is then not shown.
  if (window_ && !window_->ended) ShowWindow(SW_SHOWNORMAL);
  // window_ is tested each time because a handler run during a turn may destroy it.
  while (window_ && !window_->ended) {
    switch (mfc::CurrentUiMode()) {
      case mfc::UiMode::Scripted: ScriptedTurn(*this); break;
      case mfc::UiMode::Terminal: TerminalTurn(*this); break;
      case mfc::UiMode::Default:
        mfc::NoteDefault(Describe(*this) + " -> Cancel");
        TranscriptPress(*this, "Cancel");
        SendMessage(WM_CLOSE);
        // A WM_CLOSE handler may keep the dialog open; with nobody to answer, it is ended here so
        // that the loop stops.
        if (window_ && !window_->ended) EndDialog(IDCANCEL);
        break;
    }
  }
  // A window destroyed from inside leaves no result, which counts as Cancel.
  int result = window_ ? window_->result : IDCANCEL;
  g_terminalShown.erase(this);
  DestroyWindow();
  modal_ = false;
  return result;
}
