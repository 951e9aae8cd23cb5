// The host's own windows, reached by SendMessage, the clipboard, and the list-view control.
#include <dlfcn.h>

#include <map>

#include "mfc/afxwin.h"
#include "mfc/wndstate.h"

namespace {

std::map<HWND, std::function<LRESULT(UINT, WPARAM, LPARAM)>>& HostWindows() {
  static std::map<HWND, std::function<LRESULT(UINT, WPARAM, LPARAM)>> windows;
  return windows;
}

struct Clipboard {
  bool hasText = false;
  std::wstring text;
};

Clipboard& TheClipboard() {
  static Clipboard clipboard;
  return clipboard;
}

}  // namespace

namespace mfc {

bool SendToOwnHostWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  auto it = HostWindows().find(hwnd);
  if (!hwnd || it == HostWindows().end()) return false;
  result = it->second(message, wParam, lParam);
  return true;
}

LRESULT SendToHostWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (SendToOwnHostWindow(hwnd, message, wParam, lParam, result)) return result;
  // A module loaded by the host carries its own copy of this framework: the windows the host
  // registered are reached through the entry the host program exports.
  using Entry = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
  static const Entry hostEntry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, kHostWindowEntry));
  return hostEntry ? hostEntry(hwnd, message, wParam, lParam) : 0;
}

}  // namespace mfc

void RegisterHostWindow(HWND hwnd, std::function<LRESULT(UINT, WPARAM, LPARAM)> proc) {
  if (proc) HostWindows()[hwnd] = std::move(proc);
  else HostWindows().erase(hwnd);
}

bool GetClipboardText(std::wstring& text) {
  if (!TheClipboard().hasText) return false;
  text = TheClipboard().text;
  return true;
}

void SetClipboardText(const std::wstring& text) {
  TheClipboard().hasText = true;
  TheClipboard().text = text;
}

void EmptyClipboard() { TheClipboard() = Clipboard(); }

// ---- CListCtrl -------------------------------------------------------------------------------

BOOL CListCtrl::ModifyStyle(DWORD remove, DWORD add) {
  if (!Control()) return FALSE;
  if (remove & LVS_REPORT) Control()->reportView = false;
  if (add & LVS_REPORT) Control()->reportView = true;
  return TRUE;
}

bool CListCtrl::IsReportView() const { return Control() && Control()->reportView; }

int CListCtrl::InsertColumn(int column, const CString& heading, int /*format*/, int /*width*/) {
  if (!Control() || column < 0) return -1;
  auto& columns = Control()->columns;
  size_t at = std::min(static_cast<size_t>(column), columns.size());
  columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), heading);
  return static_cast<int>(at);
}

CString CListCtrl::GetColumnHeading(int column) const {
  if (!Control() || column < 0 || static_cast<size_t>(column) >= Control()->columns.size()) return CString();
  return CString(Control()->columns[static_cast<size_t>(column)]);
}

int CListCtrl::InsertItem(int index, const CString& text) {
  if (!Control() || index < 0) return -1;
  auto& c = *Control();
  c.itemData.resize(c.items.size(), 0);
  size_t at = std::min(static_cast<size_t>(index), c.items.size());
  c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), text);
  c.itemData.insert(c.itemData.begin() + static_cast<std::ptrdiff_t>(at), 0);
  return static_cast<int>(at);
}

BOOL CListCtrl::DeleteAllItems() {
  if (!Control()) return FALSE;
  Control()->items.clear();
  Control()->itemData.clear();
  Control()->cursel = -1;
  return TRUE;
}

int CListCtrl::GetItemCount() const { return Control() ? static_cast<int>(Control()->items.size()) : 0; }

CString CListCtrl::GetItemText(int index, int subItem) const {
  if (!Control() || subItem != 0 || index < 0 || static_cast<size_t>(index) >= Control()->items.size())
    return CString();
  return CString(Control()->items[static_cast<size_t>(index)]);
}

BOOL CListCtrl::SetItemData(int index, uintptr_t data) {
  if (!Control() || index < 0 || static_cast<size_t>(index) >= Control()->items.size()) return FALSE;
  Control()->itemData.resize(Control()->items.size(), 0);
  Control()->itemData[static_cast<size_t>(index)] = data;
  return TRUE;
}

uintptr_t CListCtrl::GetItemData(int index) const {
  if (!Control() || index < 0 || static_cast<size_t>(index) >= Control()->itemData.size()) return 0;
  return Control()->itemData[static_cast<size_t>(index)];
}
