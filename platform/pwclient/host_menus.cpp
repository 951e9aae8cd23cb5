// Custom menus, command ids, document-command parameters and commands, window refresh.
#include <cwchar>
#include <map>
#include <memory>
#include <utility>

#include "aaapi_host.h"
#include "datasource.h"
#include "host_state.h"

namespace pwhost {

// Keeps custom menus in memory and runs their commands without a client window. The aaApi_ calls
// add popups and items to the one HostState returned here, and the pwhost functions list those
// entries or run an item. A popup hangs on an encoded anchor; an item hangs on a popup and needs a
// command id reserved beforehand for the same type. Folder items receive the folder id directly,
// while document items receive a handle to a parameter record that lives for the duration of the
// callback. Commands run by id go through a separate handler table and leave a record of each
// execution.
HostState& State() {
  static HostState state;
  return state;
}

namespace {

// Anchors are encoded so the host can tell a popup's context from its anchor handle.
constexpr intptr_t kAnchorBase = 0x70000000;

// Reverses aaApi_GetCommandHandle: the quotient by 100000 is the type and the remainder is the
// command. The outputs are written even when the type turns out unknown, so use them only after a
// true result.
bool DecodeAnchor(intptr_t handle, uint32_t& type, uint32_t& command) {
  if (handle <= kAnchorBase) return false;
  intptr_t v = handle - kAnchorBase;
  type = static_cast<uint32_t>(v / 100000);
  command = static_cast<uint32_t>(v % 100000);
  return type == AACMD_TYPE_PROJECT || type == AACMD_TYPE_DOCUMENT;
}

// Handles are 1-based, so handle 3 reads entries[2]. Anchor handles lie far above the entry count
// and come back as null, which keeps the two kinds of handle apart.
HostMenuEntry* FindEntry(HAAMENU handle) {
  auto& s = State();
  if (handle <= 0 || handle > static_cast<HAAMENU>(s.entries.size())) return nullptr;
  return s.entries[handle - 1].get();
}

// Popups are skipped because their records may carry a command id as well. Id 0 means no command
// and matches nothing.
HostMenuEntry* FindItemById(uint32_t commandId) {
  if (commandId == 0) return nullptr;
  for (auto& e : State().entries)
    if (e->entry.parent != 0 && e->entry.record.commandId == commandId) return e.get();
  return nullptr;
}

// The text pointers in the result stay good while the entry exists. Entries are allocated singly
// on the heap, so growth of the vector doesn't move their strings; Reset frees them.
MenuEntry Snapshot(const HostMenuEntry& e) {
  MenuEntry copy = e.entry;
  // The record keeps pointing at the host's own (stable) copies of the texts.
  copy.record.label = e.entry.label.c_str();
  copy.record.secondText = e.entry.secondText.c_str();
  return copy;
}

// Does no checking of parent, position or command id; the callers do that before they get here.
HAAMENU AddEntry(HAAMENU parent, intptr_t position, uint32_t type, const MenuItemDef& record,
                 const std::wstring& module) {
  auto& s = State();
  auto e = std::make_unique<HostMenuEntry>();
  e->entry.handle = static_cast<HAAMENU>(s.entries.size() + 1);
  e->entry.parent = parent;
  e->entry.position = position;
  e->entry.type = type;
  e->entry.label = record.label ? record.label : L"";
  e->entry.secondText = record.secondText ? record.secondText : L"";
  e->entry.record = record;
  // The copied record still points at the caller's texts, which may be gone after the call, so
  // both pointers are moved to the entry's own strings. These must be filled first, since
  // assigning them later could reallocate.
  e->entry.record.label = e->entry.label.c_str();
  e->entry.record.secondText = e->entry.secondText.c_str();
  e->entry.module = module;
  // Read before the move below, which leaves e null.
  HAAMENU h = e->entry.handle;
  s.entries.push_back(std::move(e));
  return h;
}

// Returns the callback's own result, or -1 with an error text when nothing could be run. params is
// taken by value so that the array stays alive and private to this call during the callback.
int RunItem(uint32_t commandId, uint32_t expectedType, std::vector<uint32_t> params,
            std::string* error) {
  HostMenuEntry* item = FindItemById(commandId);
  if (!item || item->entry.type != expectedType) {
    if (error) *error = "no " + std::string(expectedType == 1 ? "folder" : "document") +
                        " menu item has the command id " + std::to_string(commandId);
    return -1;
  }
  // AddForeignDocumentCommand sets no callback on its items; their handlers are reached through
  // aaApi_ExecuteDocumentCommand.
  if (!item->entry.record.callback) {
    if (error) *error = "the menu item has no callback";
    return -1;
  }
  MenuCommandParam param;
  param.commandId = commandId;
  // The size is in bytes, not in elements: one parameter gives 4.
  param.paramSize = static_cast<uint16_t>(params.size() * 4);
  param.params = params.data();
  return item->entry.record.callback(&param);
}

}  // namespace

// The decoded type doesn't narrow the result, so folder and document popups on the same command
// number are returned together, in the order they were added.
std::vector<MenuEntry> Popups(uint32_t anchorCommand) {
  std::vector<MenuEntry> out;
  for (auto& e : State().entries) {
    uint32_t type = 0, command = 0;
    if (e->entry.parent == 0 && DecodeAnchor(e->entry.position, type, command) &&
        command == anchorCommand)
      out.push_back(Snapshot(*e));
  }
  return out;
}

// Popups have parent 0 themselves, so without the test for 0 a call with no popup would list them
// as items.
std::vector<MenuEntry> Items(HAAMENU popup) {
  std::vector<MenuEntry> out;
  for (auto& e : State().entries)
    if (popup != 0 && e->entry.parent == popup) out.push_back(Snapshot(*e));
  return out;
}

std::vector<MenuEntry> ItemsOfType(uint32_t type) {
  std::vector<MenuEntry> out;
  for (auto& e : State().entries)
    if (e->entry.parent != 0 && e->entry.type == type) out.push_back(Snapshot(*e));
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> ReservedIds() { return State().reserved; }

uint32_t MakeDocCmdParams(const std::vector<uint32_t>& projectIds,
                          const std::vector<uint32_t>& documentIds,
                          const std::vector<uint32_t>& attRecordIds) {
  auto& s = State();
  auto rec = std::make_unique<DocCmdParams>();
  // The three lists are read in parallel, so they are cut to the shortest: 3 folders, 3 documents
  // and 2 attribute records give 2 entries.
  size_t n = std::min(projectIds.size(), std::min(documentIds.size(), attRecordIds.size()));
  rec->projectIds.assign(projectIds.begin(), projectIds.begin() + n);
  rec->documentIds.assign(documentIds.begin(), documentIds.begin() + n);
  rec->attRecordIds.assign(attRecordIds.begin(), attRecordIds.begin() + n);
  // The pointers lead into the vectors' buffers, so the vectors must not be resized from here on.
  // Moving the unique_ptr into the map leaves the record where it is.
  rec->arrays[0] = rec->projectIds.data();
  rec->arrays[1] = rec->documentIds.data();
  rec->arrays[2] = rec->attRecordIds.data();
  uint32_t handle = s.nextParamHandle++;
  s.params[handle] = std::move(rec);
  return handle;
}

// Frees the arrays that aaApi_GetDocCmdParamElements handed out for this handle. An unknown handle
// is ignored.
void ReleaseDocCmdParams(uint32_t handle) { State().params.erase(handle); }

int RunFolderItem(uint32_t commandId, uint32_t projectId, std::string* error) {
  return RunItem(commandId, AACMD_TYPE_PROJECT, {projectId}, error);
}

// The callback gets one parameter, a record handle, and reads the ids through
// aaApi_GetDocCmdParamCount and aaApi_GetDocCmdParamElements. It must copy what it wants to keep,
// because the record is released as soon as it returns.
int RunDocumentItem(uint32_t commandId, const std::vector<uint32_t>& projectIds,
                    const std::vector<uint32_t>& documentIds,
                    const std::vector<uint32_t>& attRecordIds, std::string* error) {
  uint32_t handle = MakeDocCmdParams(projectIds, documentIds, attRecordIds);
  int result = RunItem(commandId, AACMD_TYPE_DOCUMENT, {handle}, error);
  ReleaseDocCmdParams(handle);
  return result;
}

// The module name is both the key and the label of the popup, so a second command of the same
// module joins the popup made for the first.
uint32_t AddForeignDocumentCommand(const std::wstring& module, const std::wstring& label,
                                   DocumentCommandHandler handler) {
  auto& s = State();
  HAAMENU popup = 0;
  for (auto& e : s.entries)
    if (e->entry.parent == 0 && e->entry.module == module &&
        e->entry.type == AACMD_TYPE_DOCUMENT)
      popup = e->entry.handle;
  if (!popup) {
    MenuItemDef def;
    def.mask = 0x25;
    def.state = 0x10;
    def.menuType = 2;
    def.label = module.c_str();
    popup = AddEntry(0, aaApi_GetCommandHandle(AACMD_TYPE_DOCUMENT, AACMD_DOCUMENT_CONTEXT),
                     AACMD_TYPE_DOCUMENT, def, module);
  }
  // AddEntry bypasses the checks of aaApi_AddCustomMenuItem; a freshly reserved id keeps the rule
  // that an item's id is reserved and not yet taken.
  uint32_t id = aaApi_ReserveCommandIdByType(AACMD_TYPE_DOCUMENT);
  MenuItemDef def;
  def.mask = 0x47EF;
  def.commandId = id;
  def.menuType = 2;
  def.itemStyle = 4;
  def.label = label.c_str();
  def.secondText = label.c_str();
  def.documentStyle = 0x2000000;
  def.context = 1;
  AddEntry(popup, AAMENU_APPEND, AACMD_TYPE_DOCUMENT, def, module);
  s.foreignHandlers[id] = std::move(handler);
  return id;
}

std::vector<ExecutedCommand> ExecutedCommands() { return State().executed; }
int DocumentWindowRefreshes() { return State().documentRefreshes; }
int ProjectWindowRefreshes() { return State().projectRefreshes; }

// Menu handles start at 1 again and command ids at 40001, so values kept from before may later
// name different entries.
void Reset() {
  auto& s = State();
  s.entries.clear();
  s.reserved.clear();
  s.nextCommandId = 40001;
  s.params.clear();
  s.foreignHandlers.clear();
  s.executed.clear();
  s.documentRefreshes = 0;
  s.projectRefreshes = 0;
  ResetFields();
}

}  // namespace pwhost

using namespace pwhost;

extern "C" {

HAAMENU aaApi_GetCommandHandle(uint32_t type, uint32_t command) {
  // A command of 100000 or more would spill into the type: type 1 with command 100005 gives the
  // offset 200005, which decodes as type 2, command 5.
  if ((type != AACMD_TYPE_PROJECT && type != AACMD_TYPE_DOCUMENT) || command == 0 ||
      command >= 100000)
    return 0;
  return kAnchorBase + static_cast<intptr_t>(type) * 100000 + command;
}

// With parent 0, position is an anchor and a popup is made. Otherwise parent must be a popup, not
// an item, so menus are one level deep, and position must be AAMENU_APPEND. Returns 0 when
// refused.
HAAMENU aaApi_AddCustomMenuItem(HAAMENU parent, intptr_t position, const MenuItemDef* record) {
  if (!record) return 0;
  if (parent == 0) {
    uint32_t type = 0, command = 0;
    if (!DecodeAnchor(position, type, command)) return 0;
    return AddEntry(0, position, type, *record, L"");
  }
  HostMenuEntry* popup = FindEntry(parent);
  if (!popup || popup->entry.parent != 0 || position != AAMENU_APPEND) return 0;
  // An item needs a command id of its popup's type that was reserved and is not yet taken.
  bool reserved = false;
  for (auto& [id, type] : State().reserved)
    if (id == record->commandId && type == popup->entry.type) reserved = true;
  if (!reserved || FindItemById(record->commandId)) return 0;
  return AddEntry(parent, position, popup->entry.type, *record, popup->entry.module);
}

// Both types draw on one counter: a folder id of 40001 is followed by a document id of 40002.
uint32_t aaApi_ReserveCommandIdByType(uint32_t type) {
  if (type != AACMD_TYPE_PROJECT && type != AACMD_TYPE_DOCUMENT) return 0;
  auto& s = State();
  uint32_t id = s.nextCommandId++;
  s.reserved.emplace_back(id, type);
  return id;
}

// Walks the items of one type: start with 0 and pass back the last handle until 0 returns. With
// items 2, 3 and 5, previous 3 gives 5. A previous handle that is not an item of this type ends
// the walk.
HAAMENU aaApi_GetNextMenuItem(uint32_t type, uint32_t /*flags*/, HAAMENU previous) {
  bool passed = previous == 0;
  for (auto& e : State().entries) {
    if (e->entry.parent == 0 || e->entry.type != type) continue;
    if (passed) return e->entry.handle;
    if (e->entry.handle == previous) passed = true;
  }
  return 0;
}

int aaApi_GetCustomMenuItem(HAAMENU item, MenuItemDef* record) {
  HostMenuEntry* e = FindEntry(item);
  if (!e || !record) return 0;
  *record = Snapshot(*e).record;
  return 1;
}

int aaApi_GetCommandDisplayName(uint32_t commandId, wchar_t* buffer, int bufferChars) {
  HostMenuEntry* e = FindItemById(commandId);
  if (!e || !buffer || bufferChars <= 0) return 0;
  // One place is kept for the terminator and a longer label is cut without an error: a buffer of 5
  // turns "Reports" into "Repo".
  size_t n = std::min(e->entry.label.size(), static_cast<size_t>(bufferChars - 1));
  std::wmemcpy(buffer, e->entry.label.data(), n);
  buffer[n] = L'\0';
  return 1;
}

// The execution is recorded even when the arguments are invalid or the id has no handler; the
// result is then 0.
int aaApi_ExecuteDocumentCommand(uint32_t commandId, int count, const AADOC_ITEM* documents) {
  auto& s = State();
  ExecutedCommand rec;
  rec.commandId = commandId;
  bool valid = count > 0 && documents != nullptr;
  if (valid) rec.documents.assign(documents, documents + count);
  int result = 0;
  if (valid) {
    if (commandId == AACMD_MAIL_DOCUMENTS) {
      // The client would open the user's mail program with the documents attached; this host has
      // none, so nothing is mailed and the command says it failed.
      pwc::SetLastErrorUtf8(AAERR_NOT_SUPPORTED, "No mail program",
                       "this host has no mail program: the documents were not mailed (\"E Mail Selected Reports "
                       "(auto)\" mails them through bulkpost)");
    } else if (auto it = s.foreignHandlers.find(commandId); it != s.foreignHandlers.end()) {
      result = it->second(rec.documents);
    }
  }
  rec.result = result;
  // Added after the handler has returned, so a command that the handler itself executes comes
  // earlier in the list.
  s.executed.push_back(rec);
  return result;
}

int aaApi_GetDocCmdParamCount(int kind, uint32_t handle) {
  if (kind != AADOCCMD_PARAM_DOCUMENTS) return 0;
  auto& s = State();
  auto it = s.params.find(handle);
  return it == s.params.end() ? 0 : static_cast<int>(it->second->projectIds.size());
}

// The arrays are, in order, folder ids, document ids and attribute record ids, each as long as
// aaApi_GetDocCmdParamCount says. The record owns them.
uint32_t** aaApi_GetDocCmdParamElements(int kind, uint32_t handle) {
  if (kind != AADOCCMD_PARAM_DOCUMENTS) return nullptr;
  auto& s = State();
  auto it = s.params.find(handle);
  return it == s.params.end() ? nullptr : it->second->arrays;
}

void aaApi_UpdateDocumentWindows() { ++State().documentRefreshes; }
void aaApi_UpdateProjectWindows() { ++State().projectRefreshes; }

}  // extern "C"
