// The host's own windows, reached by SendMessage, and the clipboard.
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
