// Personal saved searches (stored in the datasource with their criteria in order), their
// evaluation, and the Explorer tree window that shows them under "Saved Searches" > "Personal".
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <memory>

#include "aaapi_host.h"
#include "host_state.h"
#include "internal.h"

namespace pwhost {
namespace {

// Criterion fields inside a criteria buffer item.
enum { kNumOrGroup = 1, kNumFlags = 2, kNumPropertyId = 3, kNumRelation = 4, kNumFieldType = 5 };
// These keys may repeat the numbers above because a buffer item holds numbers and texts in
// separate maps.
enum { kTextPropertySet = 1, kTextPropertyName = 2, kTextValue = 3 };
// Saved-search buffer properties.
enum { kSqId = 1, kSqProject = 2, kSqOwner = 3, kSqName = 6, kSqDescription = 7 };

// Writes the form that ParseGuid reads back. It is 38 characters long, so it fits the buffer with
// its terminator.
std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Gives the zero GUID unless all 11 fields are read, which is also the result for a criterion
// stored without a property set. Hex digits of either case are accepted.
GUID ParseGuid(const std::string& text) {
  GUID g{};
  // %x writes an unsigned int, so the fields are read at full width first and narrowed into the
  // smaller GUID members afterwards.
  unsigned d[11] = {};
  if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2],
                  &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10]) == 11) {
    g.Data1 = d[0];
    g.Data2 = static_cast<uint16_t>(d[1]);
    g.Data3 = static_cast<uint16_t>(d[2]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(d[3 + i]);
  }
  return g;
}

using pwc::Fail;
using pwc::Stmt;

// Fail sets the last error and returns 0, which becomes false here.
bool NeedDatasource(const char* call) {
  if (pwc::IsOpen()) return true;
  return Fail(AAERR_NO_DATASOURCE, "No datasource", std::string(call) + ": no datasource is open");
}

// Appends to the criteria already in search, so pass one that has none. Sorting by seq restores
// the order in which aaApi_SQueryCreate stored them.
void LoadCriteria(SavedSearch& search) {
  Stmt q("SELECT or_group, flags, property_set, property_name, property_id, relation, "
         "field_type, coalesce(value, '') FROM query_criteria WHERE query_id = ?1 ORDER BY seq");
  q.Bind(1, search.id);
  while (q.Step()) {
    Criterion c;
    c.orGroup = static_cast<int>(q.Int(0));
    c.flags = static_cast<uint32_t>(q.Int(1));
    c.propertySet = ParseGuid(q.Text(2).value_or(""));
    c.propertyName = pwc::ToWide(q.Text(3).value_or(""));
    c.propertyId = static_cast<int>(q.Int(4));
    c.relationId = static_cast<int>(q.Int(5));
    c.fieldType = static_cast<int>(q.Int(6));
    c.value = pwc::ToWide(q.Text(7).value_or(""));
    search.criteria.push_back(c);
  }
}

}  // namespace

// Returns the owner's searches by ascending id, with their criteria. A failed query isn't told
// apart from an owner without searches.
std::vector<SavedSearch> SavedSearches(LONG ownerId) {
  std::vector<SavedSearch> out;
  {
    Stmt q("SELECT id, project_id, owner_id, name, description FROM saved_queries "
           "WHERE owner_id = ?1 ORDER BY id");
    q.Bind(1, ownerId);
    while (q.Step()) {
      SavedSearch s;
      s.id = static_cast<LONG>(q.Int(0));
      s.projectId = static_cast<LONG>(q.Int(1));
      s.ownerId = static_cast<LONG>(q.Int(2));
      s.name = pwc::ToWide(q.Text(3).value_or(""));
      s.description = pwc::ToWide(q.Text(4).value_or(""));
      out.push_back(s);
    }
  }
  // Done after the block above has closed its statement, so the list query isn't still open while
  // the criteria queries run.
  for (auto& s : out) LoadCriteria(s);
  return out;
}

// The name must match exactly, including case. Among searches of the same name the lowest id wins,
// and search is left unchanged when none matches.
bool FindSavedSearch(LONG ownerId, const std::wstring& name, SavedSearch& search) {
  for (auto& s : SavedSearches(ownerId))
    if (s.name == name) {
      search = s;
      return true;
    }
  return false;
}

std::vector<AADOC_ITEM> EvaluateSavedSearch(const SavedSearch& search) {
  std::vector<AADOC_ITEM> out;
  // The names wanted: every '|'-separated value of the name criteria (property 6,
  // relation 11 "is one of"); criteria are alternatives.
  std::vector<std::string> names;
  for (auto& c : search.criteria) {
    if (c.propertyId != 6 || c.relationId != 11) continue;
    std::string value = pwc::ToUtf8(c.value.c_str());
    size_t start = 0;
    // Empty parts are skipped: "A||B" yields "A" at 0, nothing at 2 and "B" at 3. The start then
    // becomes 5, past the size of 4, and the loop ends.
    while (start <= value.size()) {
      size_t bar = value.find('|', start);
      if (bar == std::string::npos) bar = value.size();
      if (bar > start) names.push_back(value.substr(start, bar - start));
      start = bar + 1;
    }
  }
  // A search without a usable name criterion finds nothing, rather than every document.
  if (names.empty()) return out;
  std::vector<std::pair<LONG, LONG>> found;
  for (auto& n : names) {
    // The name is compared whole, without wildcards, and rows with an active_id are left out.
    Stmt q("SELECT project_id, id FROM documents WHERE active_id IS NULL AND name = ?1 ORDER BY id");
    q.Bind(1, n);
    while (q.Step())
      found.emplace_back(static_cast<LONG>(q.Int(0)), static_cast<LONG>(q.Int(1)));
  }
  // A document is found twice when its name is listed twice. Sorting by document id brings such
  // pairs together, which std::unique needs, and makes the result independent of the order of the
  // names.
  std::sort(found.begin(), found.end(),
            [](auto& a, auto& b) { return a.second < b.second; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (auto& [p, d] : found) out.push_back({p, d});
  return out;
}

// ---- the Explorer tree ----------------------------------------------------------------------
namespace {

// The pointers don't own anything; nodes live in the deque of the Tree.
struct TreeNode {
  std::wstring text;
  TreeNode* parent = nullptr;
  std::vector<TreeNode*> children;
  bool expanded = false;
};

// The address of a node serves as its item handle in tree messages, so a node must not move or be
// freed while the tree exists.
struct Tree {
  std::deque<TreeNode> nodes;   // never shrinks, so handles stay valid
  std::vector<TreeNode*> roots;
  TreeNode* caret = nullptr;

  // A null parent adds a root. push_back on a deque leaves the addresses of existing elements
  // unchanged, which a vector would not.
  TreeNode* Add(TreeNode* parent, const std::wstring& text) {
    nodes.push_back(TreeNode{text, parent, {}, false});
    TreeNode* n = &nodes.back();
    (parent ? parent->children : roots).push_back(n);
    return n;
  }
  // Finds before it adds, so repeated refreshes reuse the fixed folders instead of doubling them.
  TreeNode* Child(TreeNode* parent, const std::wstring& text) {
    for (TreeNode* c : parent ? parent->children : roots)
      if (c->text == text) return c;
    return Add(parent, text);
  }
  // Compares addresses without following the pointer, so an arbitrary message value can be tested.
  // Nodes dropped from the tree still count as owned.
  bool Owns(const void* item) const {
    for (auto& n : nodes)
      if (&n == item) return true;
    return false;
  }
  // The datasource node with "Saved Searches" > "Personal" > the current user's searches;
  // nodes of searches that no longer exist are dropped from the tree.
  void Refresh() {
    std::string folder = pwc::DatasourceFolder();
    size_t slash = folder.find_last_of('/');
    // The last part of the path names the root: "/data/plant" gives "plant". A path without a
    // slash is used whole, and one that ends in a slash falls back to "Datasource".
    std::wstring dsName = pwc::ToWide(slash == std::string::npos ? folder : folder.substr(slash + 1));
    if (dsName.empty()) dsName = L"Datasource";
    TreeNode* ds = roots.empty() ? Add(nullptr, dsName) : roots.front();
    TreeNode* personal = Child(Child(ds, L"Saved Searches"), L"Personal");
    std::vector<TreeNode*> kept;
    // A search whose name already has a node keeps that node, so its handle and expanded state
    // survive the refresh.
    for (auto& s : SavedSearches(pwc::CurrentUserId())) {
      TreeNode* found = nullptr;
      for (TreeNode* c : personal->children)
        if (c->text == s.name) found = c;
      if (!found) {
        // Put into nodes directly, not through Add, because the list of children is replaced as a
        // whole below.
        nodes.push_back(TreeNode{s.name, personal, {}, false});
        found = &nodes.back();
      }
      kept.push_back(found);
    }
    // The children now follow the id order of the searches. A dropped node remains in nodes and
    // keeps its parent, but is no longer reached from above.
    personal->children = kept;
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// Gives null for the last sibling and for a node no longer in its parent's list. Comparing i + 1
// with the size avoids the wrap-around that size() - 1 would have on an empty list.
TreeNode* NextSibling(TreeNode* n) {
  auto& list = n->parent ? n->parent->children : TheTree().roots;
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i] == n) return list[i + 1];
  return nullptr;
}

}  // namespace

// Climbs from the selected node to the root and puts each text in front, giving for example
// "plant\Saved Searches\Personal\Valves". Without a selection it is empty.
std::wstring TreeCaretPath() {
  std::wstring path;
  for (TreeNode* n = TheTree().caret; n; n = n->parent)
    path = n->text + (path.empty() ? L"" : L"\\" + path);
  return path;
}

}  // namespace pwhost

using namespace pwhost;

// Answers the tree-view messages for the handle from aaApi_GetMainDscTree; another handle or an
// unhandled message gives 0.
intptr_t aaHost_TreeMessage(void* tree, unsigned message, uintptr_t wParam, intptr_t lParam) {
  Tree& t = TheTree();
  if (tree != &t) return 0;
  // lParam is turned into a node only if the tree owns that address. For TVM_GETITEMW it points to
  // a structure instead, and that case checks the item inside it.
  TreeNode* item = t.Owns(reinterpret_cast<void*>(lParam)) ? reinterpret_cast<TreeNode*>(lParam) : nullptr;
  switch (message) {
    case TVM_GETNEXTITEM:
      switch (wParam) {
        case TVGN_ROOT:
          // Asking for the root rebuilds the list of searches, so a walk that starts there sees
          // the current ones. The other steps use the tree as it stands.
          t.Refresh();
          return t.roots.empty() ? 0 : reinterpret_cast<intptr_t>(t.roots.front());
        case TVGN_CARET:
          return reinterpret_cast<intptr_t>(t.caret);
        case TVGN_NEXT:
          return item ? reinterpret_cast<intptr_t>(NextSibling(item)) : 0;
        case TVGN_CHILD:
          return item && !item->children.empty() ? reinterpret_cast<intptr_t>(item->children.front()) : 0;
        case TVGN_PARENT:
          return item ? reinterpret_cast<intptr_t>(item->parent) : 0;
      }
      return 0;
    case TVM_GETITEMW: {
      auto* tv = reinterpret_cast<TVITEMW*>(lParam);
      if (!tv || !t.Owns(tv->hItem)) return 0;
      auto* n = static_cast<TreeNode*>(tv->hItem);
      if ((tv->mask & TVIF_TEXT) && tv->pszText && tv->cchTextMax > 0) {
        // cchTextMax counts the terminator: with 8, at most seven characters are copied.
        size_t len = std::min(n->text.size(), static_cast<size_t>(tv->cchTextMax - 1));
        std::wmemcpy(tv->pszText, n->text.data(), len);
        tv->pszText[len] = L'\0';
      }
      tv->cChildren = static_cast<int>(n->children.size());
      return 1;
    }
    case TVM_SELECTITEM:
      if (wParam != TVGN_CARET) return 0;
      // A null or unowned item clears the selection, and the call still reports success.
      t.caret = item;
      return 1;
    case TVM_EXPAND:
      if (!item) return 0;
      if (wParam & TVE_EXPAND) item->expanded = true;
      else if (wParam & TVE_COLLAPSE) item->expanded = false;
      return 1;
  }
  return 0;
}

extern "C" {

void* aaApi_GetMainDscTree() {
  TheTree().Refresh();
  return &TheTree();
}

// The criteria are loaded with the searches but not put into the buffer, whose items describe the
// searches alone.
HAADMSBUFFER aaApi_SQueryDataBufferSelectByUser(LONG userId) {
  if (!NeedDatasource("aaApi_SQueryDataBufferSelectByUser")) return nullptr;
  AaDmsBuffer buffer;
  buffer.kind = pwc::kBufferSavedSearches;
  for (auto& s : SavedSearches(userId)) {
    AaDmsBuffer::Item item;
    item.numbers[kSqId] = s.id;
    item.numbers[kSqProject] = s.projectId;
    item.numbers[kSqOwner] = s.ownerId;
    item.texts[kSqName] = s.name;
    item.texts[kSqDescription] = s.description;
    buffer.items.push_back(item);
  }
  return pwc::NewBuffer(std::move(buffer));
}

// Both deletions share one transaction, and an early return before Commit rolls them back, so a
// search can't lose its criteria and remain.
BOOL aaApi_SQueryDelete(LONG queryId) {
  if (!NeedDatasource("aaApi_SQueryDelete")) return 0;
  if (pwc::TakeInjectedFailure("aaApi_SQueryDelete")) return 0;
  pwc::Txn txn;
  if (!txn.ok()) return 0;
  Stmt cri("DELETE FROM query_criteria WHERE query_id = ?1");
  cri.Bind(1, queryId);
  if (!cri.Run()) return 0;
  Stmt del("DELETE FROM saved_queries WHERE id = ?1");
  del.Bind(1, queryId);
  if (!del.Run()) return 0;
  // sqlite3_changes tells of the latest statement, so this must directly follow the deletion from
  // saved_queries; otherwise an unknown id would go unnoticed.
  if (sqlite3_changes(pwc::Db()) == 0)
    return Fail(AAERR_NOT_FOUND, "Saved search not found", "No saved search has the id " + std::to_string(queryId));
  return txn.Commit() ? 1 : 0;
}

// Pass null to start a buffer, then pass the returned handle for further criteria. Their order
// here becomes the seq order in the datasource. An invalid handle gives null and sets the last
// error.
HAADMSBUFFER aaApi_SQueryCriDataBufferAddCriterion(HAADMSBUFFER criteria, LONG orGroup,
                                                    ULONG flags, const GUID* propertySet,
                                                    LPCWSTR propertyName, LONG propertyId,
                                                    LONG relationId, LONG fieldType,
                                                    LPCWSTR value) {
  AaDmsBuffer* buffer = nullptr;
  if (criteria) {
    buffer = pwc::GetBuffer(criteria);
    if (!buffer || buffer->kind != pwc::kBufferCriteria) {
      Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer", "The criteria buffer is not valid");
      return nullptr;
    }
  } else {
    AaDmsBuffer fresh;
    fresh.kind = pwc::kBufferCriteria;
    criteria = pwc::NewBuffer(std::move(fresh));
    buffer = pwc::GetBuffer(criteria);
    if (!buffer) return nullptr;
  }
  AaDmsBuffer::Item item;
  item.numbers[kNumOrGroup] = orGroup;
  item.numbers[kNumFlags] = static_cast<LONG>(flags);
  item.numbers[kNumPropertyId] = propertyId;
  item.numbers[kNumRelation] = relationId;
  item.numbers[kNumFieldType] = fieldType;
  // A missing property set or name leaves its key out, and aaApi_SQueryCreate then stores an empty
  // text.
  if (propertySet) item.texts[kTextPropertySet] = pwc::ToWide(GuidText(*propertySet));
  if (propertyName) item.texts[kTextPropertyName] = propertyName;
  item.texts[kTextValue] = value ? value : L"";
  buffer->items.push_back(item);
  return criteria;
}

// Returns the new id, or 0 on failure. Null criteria are allowed and make a search without any,
// while a handle of another buffer kind is refused before anything is written.
LONG aaApi_SQueryCreate(LONG projectId, LONG ownerId, LPCWSTR name, LPCWSTR description,
                        HAADMSBUFFER criteria) {
  if (!NeedDatasource("aaApi_SQueryCreate")) return 0;
  if (pwc::TakeInjectedFailure("aaApi_SQueryCreate")) return 0;
  if (!name || !*name) return Fail(AAERR_INVALID_ARGUMENT, "Invalid name", "A saved search needs a name");
  AaDmsBuffer* buffer = criteria ? pwc::GetBuffer(criteria) : nullptr;
  if (criteria && (!buffer || buffer->kind != pwc::kBufferCriteria))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer", "The criteria buffer is not valid");
  // The search and its criteria are saved together or not at all; a failure keeps SQLite's
  // message of the failing statement as the last error.
  pwc::Txn txn;
  if (!txn.ok()) return 0;
  Stmt ins("INSERT INTO saved_queries(project_id, owner_id, name, description) VALUES(?1, ?2, ?3, ?4)");
  ins.Bind(1, projectId).Bind(2, ownerId).Bind(3, pwc::ToUtf8(name)).Bind(4, pwc::ToUtf8(description));
  if (!ins.Run()) return 0;
  // Taken before the criteria are inserted, since those inserts may change the last row id.
  LONG id = static_cast<LONG>(sqlite3_last_insert_rowid(pwc::Db()));
  int seq = 0;
  for (auto& item : buffer ? buffer->items : std::vector<AaDmsBuffer::Item>{}) {
    // A key that the item lacks reads as 0 here and as empty text in txt, so partly filled items
    // can be stored.
    auto num = [&](LONG k) { auto it = item.numbers.find(k); return it == item.numbers.end() ? 0 : it->second; };
    auto txt = [&](LONG k) { auto it = item.texts.find(k); return it == item.texts.end() ? std::string() : pwc::ToUtf8(it->second.c_str()); };
    Stmt c("INSERT INTO query_criteria(query_id, seq, or_group, flags, property_set, "
           "property_name, property_id, relation, field_type, value) "
           "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    c.Bind(1, id).Bind(2, ++seq).Bind(3, num(kNumOrGroup));
    // Passing through uint32_t undoes the signed storage in the buffer: flags of 0x80000000 are
    // saved as 2147483648, not as a negative number.
    c.Bind(4, static_cast<int64_t>(static_cast<uint32_t>(num(kNumFlags))));
    c.Bind(5, txt(kTextPropertySet)).Bind(6, txt(kTextPropertyName)).Bind(7, num(kNumPropertyId));
    c.Bind(8, num(kNumRelation)).Bind(9, num(kNumFieldType)).Bind(10, txt(kTextValue));
    if (!c.Run()) return 0;
  }
  return txn.Commit() ? id : 0;
}

}  // extern "C"
