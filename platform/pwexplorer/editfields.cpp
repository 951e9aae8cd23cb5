/*
 * Two hooks handed to pwhost tie each edit field to the window it was made on. The created hook
 * stores the pair in a shared map and sends the window the field's place and callbacks; the
 * destroyed hook finds the window through the map and sends the removal. Once the gone callback
 * has dropped a pair, the destroyed hook sends nothing for that field.
 */
#include "editfields.h"

#include <map>
#include <string>

#include "mfc/foreignctl.h"
#include "pwclient/aaapi.h"

namespace explorer {
namespace {

// Fields shown in a window that still exists, with that window.
std::map<void*, void*>& Shown() {
  static std::map<void*, void*> shown;
  return shown;
}

std::wstring GetText(void* field) {
  // The size includes the closing zero: three characters give 4. So 1 or less means empty, and the
  // last place is cut off after the copy.
  const int size = aaApi_GetAttributeEditFieldText(field, nullptr, 0);
  if (size <= 1) return {};
  std::wstring text(static_cast<size_t>(size), L'\0');
  aaApi_GetAttributeEditFieldText(field, text.data(), size);
  text.resize(static_cast<size_t>(size - 1));
  return text;
}

bool SetText(void* field, const std::wstring& text) { return aaApi_SetAttributeEditFieldText(field, text.c_str()) != 0; }

bool ReadOnly(void* field) {
  for (const pwhost::EditField& f : pwhost::EditFields())
    if (f.handle == field) return f.readOnly;
  // A field that is not listed counts as read-only.
  return true;
}

void Gone(void* field) { Shown().erase(field); }

// The windows are the add-in's: they are reached only through their window procedure.
void Send(void* window, WPARAM what, mfc::ForeignControl& control) {
  static_cast<CWnd*>(window)->SendMessage(mfc::kForeignControlMessage, what, reinterpret_cast<LPARAM>(&control));
}

void Created(void* field, void* parent, int controlId, const int* rect) {
  if (!parent) return;
  mfc::ForeignControl control;
  control.handle = field;
  control.id = controlId;
  control.rect.left = rect[0];
  control.rect.top = rect[1];
  control.rect.right = rect[2];
  control.rect.bottom = rect[3];
  control.getText = GetText;
  control.setText = SetText;
  control.readOnly = ReadOnly;
  control.gone = Gone;
  Shown()[field] = parent;
  Send(parent, mfc::kForeignAdd, control);
}

void Destroyed(void* field, void*) {
  auto it = Shown().find(field);
  if (it == Shown().end()) return;
  void* window = it->second;
  Shown().erase(it);
  mfc::ForeignControl control;
  control.handle = field;
  Send(window, mfc::kForeignRemove, control);
}

}  // namespace

void WireEditFields() { pwhost::SetEditFieldHooks(Created, Destroyed); }

}  // namespace explorer
