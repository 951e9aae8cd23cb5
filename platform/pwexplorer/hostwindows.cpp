#include "hostwindows.h"

#include "mfc/afxwin.h"
#include "mfc/uidriver.h"
#include "pwclient/aaapi_host.h"
#include "winapi/winapi.h"

// The entry through which a loaded module's copy of the UI framework reaches the windows this
// host registered (exported from the program).
extern "C" LRESULT corvane_host_window_message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  mfc::SendToOwnHostWindow(hwnd, message, wParam, lParam, result);
  return result;
}

// The entry through which a loaded module's copy of the UI framework takes a Ctrl-C that this
// host's handler noted (exported from the program): 1 when one was pending.
extern "C" int corvane_host_take_interrupt() { return mfc::TakeOwnInterrupt() ? 1 : 0; }

// The entry through which a loaded module's copy of the UI framework says whether one of its
// prompts or progress bars takes a Ctrl-C now (exported from the program).
extern "C" void corvane_host_offer_interrupt(int taker, int on) {
  if (taker >= 0 && taker <= 2) mfc::OfferOwnInterrupt(static_cast<mfc::InterruptTaker>(taker), on != 0);
}

// The entry through which a loaded module's copy of the UI framework notes each message box it
// showed (exported from the program), so that the shell can repeat a command's closing box.
extern "C" void corvane_host_note_box(const char* caption, const char* text, const char* buttons, const char* pressed) {
  mfc::NoteOwnBox({caption ? caption : "", text ? text : "", buttons ? buttons : "", pressed ? pressed : ""});
}

namespace explorer {

void RegisterTreeWindow() {
  void* tree = aaApi_GetMainDscTree();
  RegisterHostWindow(tree, [tree](UINT message, WPARAM wParam, LPARAM lParam) {
    return static_cast<LRESULT>(aaHost_TreeMessage(tree, message, wParam, lParam));
  });
}

std::string TreeSelectionPath() {
  void* tree = aaApi_GetMainDscTree();
  std::string path;
  intptr_t item = aaHost_TreeMessage(tree, pwhost::TVM_GETNEXTITEM, pwhost::TVGN_CARET, 0);
  for (int depth = 0; item && depth < 64; ++depth) {
    wchar_t text[256] = {};
    pwhost::TVITEMW tv{};
    tv.mask = pwhost::TVIF_TEXT | pwhost::TVIF_HANDLE;
    tv.hItem = reinterpret_cast<void*>(item);
    tv.pszText = text;
    tv.cchTextMax = 256;
    if (!aaHost_TreeMessage(tree, pwhost::TVM_GETITEMW, 0, reinterpret_cast<intptr_t>(&tv))) break;
    path = win::Narrow(text) + (path.empty() ? "" : " > " + path);
    item = aaHost_TreeMessage(tree, pwhost::TVM_GETNEXTITEM, pwhost::TVGN_PARENT, item);
  }
  return path;
}

void TranscribeTreeSelection() {
  std::string path = TreeSelectionPath();
  if (!path.empty()) mfc::WriteTranscript("tree", {{"selected", path}});
}

}  // namespace explorer
