// Attribute holders and headless attribute edit fields: each field keeps its text and its
// read-only flag so that dialogs, UI scripts and tests can read and set them.
#include <algorithm>
#include <cwchar>
#include <list>
#include <memory>

#include "aaapi_host.h"
#include "host_state.h"

namespace pwhost {
namespace {

// The values a holder was last initialised with. Callers know a holder only by this object's
// address.
struct Holder {
  LONG tableId = 0;
  LONG projectId = 0;
  LONG documentId = 0;
  bool initialised = false;
};

// The list owns the fields in creation order. Each sits in its own heap allocation, so its address
// stays fixed and can serve as the handle until the field is removed.
std::list<std::unique_ptr<EditField>>& Fields() {
  static std::list<std::unique_ptr<EditField>> fields;
  return fields;
}
std::list<std::unique_ptr<Holder>>& Holders() {
  static std::list<std::unique_ptr<Holder>> holders;
  return holders;
}

// Compares addresses and never dereferences the handle, so null or an unknown pointer yields
// nullptr instead of being read.
EditField* FindField(void* handle) {
  for (auto& f : Fields())
    if (f.get() == handle) return f.get();
  return nullptr;
}
Holder* FindHolder(void* handle) {
  for (auto& h : Holders())
    if (h.get() == handle) return h.get();
  return nullptr;
}

}  // namespace

// Returns copies: changing one leaves the live field alone, but its handle member still points to
// the live field.
std::vector<EditField> EditFields() {
  std::vector<EditField> out;
  for (auto& f : Fields()) out.push_back(*f);
  return out;
}

// A null parent matches any parent. When several fields share a control id, the one created first
// wins.
void* FindEditField(void* parent, int controlId) {
  for (auto& f : Fields())
    if (f->controlId == controlId && (!parent || f->parent == parent)) return f.get();
  return nullptr;
}

namespace {
EditFieldCreatedHook g_created = nullptr;
EditFieldDestroyedHook g_destroyed = nullptr;
}  // namespace

void SetEditFieldHooks(EditFieldCreatedHook created, EditFieldDestroyedHook destroyed) {
  g_created = created;
  g_destroyed = destroyed;
}

// Frees everything without calling the destroyed hook, and leaves both hooks set.
void ResetFields() {
  Fields().clear();
  Holders().clear();
}

}  // namespace pwhost

using namespace pwhost;

extern "C" {

void* aaApi_EnvAttrHolderCreate() {
  Holders().push_back(std::make_unique<Holder>());
  return Holders().back().get();
}

BOOL aaApi_EnvAttrHolderInitWithNew(void* holder, LONG tableId, LONG projectId,
                                    LONG documentId) {
  Holder* h = FindHolder(holder);
  // A refused call leaves the holder's earlier values untouched.
  if (!h || tableId <= 0) return 0;
  h->tableId = tableId;
  h->projectId = projectId;
  h->documentId = documentId;
  h->initialised = true;
  return 1;
}

void aaApi_EnvAttrHolderDestroy(void* holder) {
  Holders().remove_if([&](const std::unique_ptr<Holder>& h) { return h.get() == holder; });
}

void* aaApi_CreateAttributeEditField(void* parent, int /*envId*/, int /*tableId*/,
                                     int definitionIndex, int /*fieldType*/, int /*flag80*/,
                                     int /*flag40*/, int /*changeable*/, int /*property10*/,
                                     const wchar_t* sourceText, int /*reserved1*/,
                                     int /*reserved2*/, const void* rect, int controlId) {
  auto f = std::make_unique<EditField>();
  f->handle = f.get();
  f->parent = parent;
  f->controlId = controlId;
  f->definitionIndex = definitionIndex;
  f->sourceText = sourceText ? sourceText : L"";
  Fields().push_back(std::move(f));
  // The move emptied f, so the pointer is taken from the list. The field is already registered
  // when the hook runs, so the hook can pass the handle to the calls below.
  EditField* made = Fields().back().get();
  static const int kNoRect[4] = {0, 0, 0, 0};
  if (g_created) g_created(made, parent, controlId, rect ? static_cast<const int*>(rect) : kNoRect);
  return made;
}

int aaApi_SetAttributeEditFieldText(void* field, const wchar_t* text) {
  EditField* f = FindField(field);
  if (!f) return 0;
  f->text = text ? text : L"";
  return 1;
}

int aaApi_SetAttributeEditFieldReadOnly(void* field, int readOnly) {
  EditField* f = FindField(field);
  if (!f) return 0;
  f->readOnly = readOnly != 0;
  return 1;
}

// Returns the size the whole text needs, terminator included, even when it truncates. With text
// "abc" and bufferChars 3 it writes "ab" and returns 4; a null buffer just asks for the size. 0
// means an unknown field, since empty text gives 1.
int aaApi_GetAttributeEditFieldText(void* field, wchar_t* buffer, int bufferChars) {
  EditField* f = FindField(field);
  if (!f) return 0;
  int size = static_cast<int>(f->text.size()) + 1;
  if (buffer && bufferChars > 0) {
    size_t n = std::min(f->text.size(), static_cast<size_t>(bufferChars - 1));
    std::wmemcpy(buffer, f->text.data(), n);
    buffer[n] = L'\0';
  }
  return size;
}

void aaApi_DestroyAttributeEditField(void* field) {
  // The hook runs before the removal, while the field's text and parent can still be read.
  if (EditField* f = FindField(field))
    if (g_destroyed) g_destroyed(f, f->parent);
  Fields().remove_if([&](const std::unique_ptr<EditField>& f) { return f.get() == field; });
}

}  // extern "C"
