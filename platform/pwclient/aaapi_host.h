// The host side of the client API: command handles and ids, custom menu items, document-
// command parameters and commands, window refresh, personal saved searches and their data
// buffers, flat sets, attribute holders and edit fields, and the Explorer tree window.
//
// The aaApi_ calls keep the names and argument lists the add-in uses. The records the host
// and the add-in exchange (MenuItemDef, MenuCommandParam) keep the host's field order; on a
// 64-bit build the pointer fields are wider, so fields are addressed by name, not by offset.
// Texts cross as wide (wchar_t) strings; returned texts belong to the library.
//
// The pwhost namespace at the end is what the host program (pwexplorer) and tests use to
// list popups, run items, build selections and inspect what the add-in asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aaapi.h"

// A menu or menu-item handle of the host; 0 is "none".
using HAAMENU = intptr_t;

struct MenuCommandParam;
// The callback of a custom menu item: one parameter record, a signed 32-bit result.
using MenuCommandCallbackFn = int32_t (*)(MenuCommandParam* param);

// The record handed to aaApi_AddCustomMenuItem and filled by aaApi_GetCustomMenuItem.
// Comments give each field's offset in the host's 32-bit layout.
struct MenuItemDef {
  uint32_t mask = 0;                 // 0: 0x25 popup, 0x4567 folder item, 0x47EF document item
  uint32_t commandId = 0;            // 4
  uint32_t state = 0;                // 8: 0x10 for a popup
  uint32_t menuType = 0;             // 12: 2 popup / document item, 1 folder item
  uint32_t itemStyle = 0;            // 16: 4 for items
  uint32_t reserved20 = 0;           // 20
  uint32_t reserved24 = 0;           // 24
  const wchar_t* label = nullptr;    // 28: caption of a popup, label of an item
  const wchar_t* secondText = nullptr;  // 36: the item's second (status) text
  uint32_t reserved44 = 0;           // 44
  uint32_t reserved48 = 0;           // 48
  uint32_t folderStyle = 0;          // 52: 0x1000 for folder items
  uint32_t itemFlags = 0;            // 56: 0x100 for single-document items
  uint32_t documentStyle = 0;        // 60: 0x2000000 for document items
  uint32_t reserved64 = 0;           // 64
  uint32_t reserved68 = 0;           // 68
  uint32_t reserved72 = 0;           // 72
  uint16_t reserved76 = 0;           // 76
  uint16_t context = 0;              // 78: 2 folder item, 1 document item
  MenuCommandCallbackFn callback = nullptr;  // 80
  uint32_t reserved84 = 0;           // 84
};

// What the host passes to an item's callback.
struct MenuCommandParam {
  uint32_t commandId = 0;            // 0: the chosen item's command id
  uint16_t reserved4 = 0;            // 4
  uint16_t reserved6 = 0;            // 6
  uint16_t reserved8 = 0;            // 8
  uint16_t paramSize = 0;            // 10: size of params in bytes, 4 an element
  uint32_t* params = nullptr;        // 12: folder item: [0] = project id; document item:
                                     //     [0] = handle of the document-command parameters
};

// One (project, document) pair of aaApi_ExecuteDocumentCommand.
struct AADOC_ITEM {
  LONG lProjectId;
  LONG lDocumentId;
};

// Command types of aaApi_GetCommandHandle / aaApi_ReserveCommandIdByType.
constexpr uint32_t AACMD_TYPE_PROJECT = 1;
constexpr uint32_t AACMD_TYPE_DOCUMENT = 2;
// The anchors of the folder and document context menus.
constexpr uint32_t AACMD_PROJECT_CONTEXT = 30076;
constexpr uint32_t AACMD_DOCUMENT_CONTEXT = 30509;
// The document command that starts a mail with the documents attached.
constexpr uint32_t AACMD_MAIL_DOCUMENTS = 30530;
// Position that appends an item to a popup.
constexpr intptr_t AAMENU_APPEND = -14;
// Parameter kind of aaApi_GetDocCmdParamCount / aaApi_GetDocCmdParamElements.
constexpr int AADOCCMD_PARAM_DOCUMENTS = 4;

extern "C" {

// ---- commands and custom menu items ---------------------------------------------------------
HAAMENU aaApi_GetCommandHandle(uint32_t type, uint32_t command);
// parent 0: adds a popup at the anchor `position`; else appends an item (position -14) to
// the popup `parent`. Returns the new handle, 0 when refused.
HAAMENU aaApi_AddCustomMenuItem(HAAMENU parent, intptr_t position, const MenuItemDef* record);
uint32_t aaApi_ReserveCommandIdByType(uint32_t type);
// Walks the custom items of the given context menu type (2 documents, 1 folders), every
// module's items in the order they were added; previous 0 gives the first. 0 past the end.
HAAMENU aaApi_GetNextMenuItem(uint32_t type, uint32_t flags, HAAMENU previous);
// Fills record with the item's values; nonzero when the item exists.
int aaApi_GetCustomMenuItem(HAAMENU item, MenuItemDef* record);
// The label of the item with that command id into buffer (at most bufferChars-1 characters
// and a terminating null). Nonzero when the id is known.
int aaApi_GetCommandDisplayName(uint32_t commandId, wchar_t* buffer, int bufferChars);
// Runs a document command on count (project, document) pairs: 1 when it ran.
int aaApi_ExecuteDocumentCommand(uint32_t commandId, int count, const AADOC_ITEM* documents);

// ---- document-command parameters ------------------------------------------------------------
int aaApi_GetDocCmdParamCount(int kind, uint32_t handle);
// [projectIds, documentIds, attRecordIds], each of aaApi_GetDocCmdParamCount elements;
// null for an unknown handle.
uint32_t** aaApi_GetDocCmdParamElements(int kind, uint32_t handle);

// ---- window refresh -------------------------------------------------------------------------
void aaApi_UpdateDocumentWindows();
void aaApi_UpdateProjectWindows();

// ---- personal saved searches ----------------------------------------------------------------
// The user's saved searches as a data buffer (read with aaApi_DmsDataBuffer*: string property
// 6 = name, 7 = description; numeric 1 = id, 2 = project, 3 = owner); 0 on failure.
HAADMSBUFFER aaApi_SQueryDataBufferSelectByUser(LONG userId);
BOOL aaApi_SQueryDelete(LONG queryId);
// Adds one criterion to criteria (a null criteria creates the buffer) and returns the buffer.
HAADMSBUFFER aaApi_SQueryCriDataBufferAddCriterion(HAADMSBUFFER criteria, LONG orGroup,
                                                    ULONG flags, const GUID* propertySet,
                                                    LPCWSTR propertyName, LONG propertyId,
                                                    LONG relationId, LONG fieldType,
                                                    LPCWSTR value);
// Stores a saved search; returns its id, 0 on failure. The criteria buffer stays the caller's.
LONG aaApi_SQueryCreate(LONG projectId, LONG ownerId, LPCWSTR name, LPCWSTR description,
                        HAADMSBUFFER criteria);

// ---- Explorer's tree window -----------------------------------------------------------------
// The datasource tree: "Saved Searches" > "Personal" > the current user's saved searches.
// Messages reach it through aaHost_TreeMessage (TVM_ values below).
void* aaApi_GetMainDscTree();

// ---- flat sets ------------------------------------------------------------------------------
// Creates the set document `name` in projectId holding the first member; returns the set id,
// 0 when nothing was made. setDocumentId / setId receive the set's document and set ids.
LONG aaApi_CreateFlatSet(LONG projectId, LONG* setDocumentId, LONG* setId, ULONG flags,
                         LPCWSTR name, LPCWSTR description, LONG memberProjectId,
                         LONG memberDocumentId, LONG memberType);
BOOL aaApi_AddFlatSetMember(LONG setId, LONG projectId, LONG documentId, LONG memberType);

// ---- attribute holders and edit fields (headless) -------------------------------------------
void* aaApi_EnvAttrHolderCreate();
BOOL aaApi_EnvAttrHolderInitWithNew(void* holder, LONG tableId, LONG projectId,
                                    LONG documentId);
void aaApi_EnvAttrHolderDestroy(void* holder);
// rect: four 32-bit integers left, top, right, bottom (may be null). Returns the field's
// window handle.
void* aaApi_CreateAttributeEditField(void* parent, int envId, int tableId, int definitionIndex,
                                     int fieldType, int flag80, int flag40, int changeable,
                                     int property10, const wchar_t* sourceText, int reserved1,
                                     int reserved2, const void* rect, int controlId);
int aaApi_SetAttributeEditFieldText(void* field, const wchar_t* text);
int aaApi_SetAttributeEditFieldReadOnly(void* field, int readOnly);
// With a null buffer: the size to allocate in characters (text length + 1). Otherwise copies
// at most bufferChars-1 characters and a null, and returns the same size.
int aaApi_GetAttributeEditFieldText(void* field, wchar_t* buffer, int bufferChars);
void aaApi_DestroyAttributeEditField(void* field);

}  // extern "C"

// ---- the Explorer tree window's messages ----------------------------------------------------
// The tree window's message handler (a window-message bridge to the tree of
// aaApi_GetMainDscTree ends here). Message and code values are the tree-view ones, listed in
// pwhost below. Unknown messages return 0.
intptr_t aaHost_TreeMessage(void* tree, unsigned message, uintptr_t wParam, intptr_t lParam);

namespace pwhost {
constexpr unsigned TVM_EXPAND = 0x1102;
constexpr unsigned TVM_GETNEXTITEM = 0x110A;
constexpr unsigned TVM_SELECTITEM = 0x110B;
constexpr unsigned TVM_GETITEMW = 0x113E;
constexpr uintptr_t TVGN_ROOT = 0x0;
constexpr uintptr_t TVGN_NEXT = 0x1;
constexpr uintptr_t TVGN_PARENT = 0x3;
constexpr uintptr_t TVGN_CHILD = 0x4;
constexpr uintptr_t TVGN_CARET = 0x9;
constexpr uintptr_t TVE_COLLAPSE = 0x1;
constexpr uintptr_t TVE_EXPAND = 0x2;
constexpr unsigned TVIF_TEXT = 0x1;
constexpr unsigned TVIF_HANDLE = 0x10;
// The item record of TVM_GETITEMW (the tree-view layout).
struct TVITEMW {
  unsigned mask;
  void* hItem;
  unsigned state;
  unsigned stateMask;
  wchar_t* pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  intptr_t lParam;
};
}  // namespace pwhost

namespace pwhost {

// One custom menu entry as the host recorded it.
struct MenuEntry {
  HAAMENU handle = 0;
  HAAMENU parent = 0;          // 0 for a popup
  intptr_t position = 0;       // the anchor of a popup
  uint32_t type = 0;           // 1 folder, 2 document context
  std::wstring label;
  std::wstring secondText;
  MenuItemDef record;          // as given; label and secondText point at the copies above
  std::wstring module;         // the module that added it ("" for the add-in)
};
// The popups added at the anchor (30076 or 30509), in the order added.
std::vector<MenuEntry> Popups(uint32_t anchorCommand);
// The items of a popup, in the order added.
std::vector<MenuEntry> Items(HAAMENU popup);
// All items of a context menu type, in order (popups excluded).
std::vector<MenuEntry> ItemsOfType(uint32_t type);
// Ids handed out so far by aaApi_ReserveCommandIdByType, in order, with their type.
std::vector<std::pair<uint32_t, uint32_t>> ReservedIds();

// Builds a document-command parameter record for a selection; returns its handle (valid
// until ReleaseDocCmdParams or Reset).
uint32_t MakeDocCmdParams(const std::vector<uint32_t>& projectIds,
                          const std::vector<uint32_t>& documentIds,
                          const std::vector<uint32_t>& attRecordIds);
void ReleaseDocCmdParams(uint32_t handle);

// Calls the item's callback as the client does: a folder item gets [projectId]; a document
// item gets [handle of the selection's parameter record]. Returns the callback's result;
// -1 with a message in error when there is no item of that id or it has no callback.
int RunFolderItem(uint32_t commandId, uint32_t projectId, std::string* error = nullptr);
int RunDocumentItem(uint32_t commandId, const std::vector<uint32_t>& projectIds,
                    const std::vector<uint32_t>& documentIds,
                    const std::vector<uint32_t>& attRecordIds, std::string* error = nullptr);

// A document command of another module: it appears as a custom item of the document context
// menu (after an anchor popup of that module) and aaApi_ExecuteDocumentCommand runs handler.
using DocumentCommandHandler = std::function<int(const std::vector<AADOC_ITEM>&)>;
uint32_t AddForeignDocumentCommand(const std::wstring& module, const std::wstring& label,
                                   DocumentCommandHandler handler);

// What aaApi_ExecuteDocumentCommand was asked, in order.
struct ExecutedCommand {
  uint32_t commandId = 0;
  std::vector<AADOC_ITEM> documents;
  int result = 0;
};
std::vector<ExecutedCommand> ExecutedCommands();

int DocumentWindowRefreshes();
int ProjectWindowRefreshes();

// Saved searches as stored: each criterion keeps what was given; Evaluate lists the
// (project, document) pairs the search finds: a document matches a criterion of property 6
// (name) and relation 11 when its name equals one of the criterion's "|"-separated values
// (no regard to case); the criteria are alternatives.
struct Criterion {
  int orGroup = 0;
  uint32_t flags = 0;
  GUID propertySet{};
  std::wstring propertyName;
  int propertyId = 0;
  int relationId = 0;
  int fieldType = 0;
  std::wstring value;
};
struct SavedSearch {
  LONG id = 0;
  LONG projectId = 0;
  LONG ownerId = 0;
  std::wstring name;
  std::wstring description;
  std::vector<Criterion> criteria;
};
std::vector<SavedSearch> SavedSearches(LONG ownerId);
bool FindSavedSearch(LONG ownerId, const std::wstring& name, SavedSearch& search);
std::vector<AADOC_ITEM> EvaluateSavedSearch(const SavedSearch& search);
// The path of the tree item selected in the Explorer tree ("Saved Searches\Personal\..."
// below the datasource's node); empty when none.
std::wstring TreeCaretPath();

// Flat sets: the set document and its members in order.
struct FlatSet {
  LONG setId = 0;
  LONG projectId = 0;
  LONG documentId = 0;
  std::wstring name;
  std::vector<AADOC_ITEM> members;
};
bool GetFlatSet(LONG setId, FlatSet& set);
// The id of the flat set of that name in the folder (its document id in setDocumentId); 0 when
// there is none.
LONG FindFlatSet(LONG projectId, const std::wstring& name, LONG* setDocumentId = nullptr);
// The name of the user of that id; empty when there is none.
std::wstring UserName(LONG userId);

// Attribute edit fields that are alive, for UI scripts and tests.
struct EditField {
  void* handle = nullptr;
  void* parent = nullptr;
  int controlId = 0;
  int definitionIndex = 0;
  std::wstring sourceText;
  std::wstring text;
  bool readOnly = false;
};
std::vector<EditField> EditFields();
void* FindEditField(void* parent, int controlId);   // parent null: any parent
// The host program shows the fields in its windows: `created` runs after a field is made (with
// its parent window, control id and rectangle left, top, right, bottom), `destroyed` before one
// goes. Null hooks: nothing is called.
using EditFieldCreatedHook = void (*)(void* field, void* parent, int controlId, const int* rect);
using EditFieldDestroyedHook = void (*)(void* field, void* parent);
void SetEditFieldHooks(EditFieldCreatedHook created, EditFieldDestroyedHook destroyed);

// Forgets menus, reserved ids, parameter records, executed commands, counters and fields
// (not the saved searches and sets, which live in the datasource).
void Reset();

}  // namespace pwhost
