// Controls of the host program shown inside the add-in's dialogs (the host's attribute edit
// fields). The host sends kForeignControlMessage to the window that holds one: wParam
// kForeignAdd with a ForeignControl as lParam when it is made, kForeignRemove with the same
// handle when it goes. The window shows it to scripts and transcripts under the text of the
// static left of it on the same row; a script may set it only while it is not read-only. The
// window calls `gone` when it is destroyed first. Plain function pointers: the host and the
// add-in each carry their own copy of this framework and meet only through window messages.
#pragma once

#include <string>

#include "mfc/afxwin.h"

namespace mfc {

constexpr UINT kForeignControlMessage = 0x7F01;
constexpr WPARAM kForeignAdd = 1;
constexpr WPARAM kForeignRemove = 2;

struct ForeignControl {
  void* handle = nullptr;
  int id = 0;
  RECT rect;   // pixels in the window's client area
  std::wstring (*getText)(void* handle) = nullptr;
  bool (*setText)(void* handle, const std::wstring& text) = nullptr;
  bool (*readOnly)(void* handle) = nullptr;
  void (*gone)(void* handle) = nullptr;
};

}  // namespace mfc
