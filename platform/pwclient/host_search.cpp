// Personal saved searches (stored in the datasource with their criteria in order), their
// evaluation, and the Explorer tree window that shows them under "Saved Searches" > "Personal".
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <memory>

#include "aaapi_host.h"
#include "datasource.h"
#include "host_state.h"

namespace pwhost {
namespace {

// Criterion fields inside a criteria buffer item.
enum { kNumOrGroup = 1, kNumFlags = 2, kNumPropertyId = 3, kNumRelation = 4, kNumFieldType = 5 };
enum { kTextPropertySet = 1, kTextPropertyName = 2, kTextValue = 3 };
// Saved-search buffer properties.
enum { kSqId = 1, kSqProject = 2, kSqOwner = 3, kSqName = 6, kSqDescription = 7 };

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

GUID ParseGuid(const std::string& text) {
  GUID g{};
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

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(const char* sql) {
    if (pwc::Db()) sqlite3_prepare_v2(pwc::Db(), sql, -1, &s, nullptr);
  }
  ~Stmt() { sqlite3_finalize(s); }
  explicit operator bool() const { return s != nullptr; }
  void Bind(int i, long long v) { sqlite3_bind_int64(s, i, v); }
  void Bind(int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT); }
  bool Row() { return sqlite3_step(s) == SQLITE_ROW; }
  bool Done() { return sqlite3_step(s) == SQLITE_DONE; }
  long long Int(int c) { return sqlite3_column_int64(s, c); }
  std::string Text(int c) {
    const unsigned char* t = sqlite3_column_text(s, c);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

bool NeedDatasource(const char* call) {
  if (pwc::Db()) return true;
  pwc::SetLastErrorUtf8(1, "No datasource", std::string(call) + ": no datasource is open");
  return false;
}

void LoadCriteria(SavedSearch& search) {
  Stmt q("SELECT or_group, flags, property_set, property_name, property_id, relation, "
         "field_type, value FROM query_criteria WHERE query_id = ? ORDER BY seq");
  if (!q) return;
  q.Bind(1, search.id);
  while (q.Row()) {
    Criterion c;
    c.orGroup = static_cast<int>(q.Int(0));
    c.flags = static_cast<uint32_t>(q.Int(1));
    c.propertySet = ParseGuid(q.Text(2));
    c.propertyName = pwc::ToWide(q.Text(3));
    c.propertyId = static_cast<int>(q.Int(4));
    c.relationId = static_cast<int>(q.Int(5));
    c.fieldType = static_cast<int>(q.Int(6));
    c.value = pwc::ToWide(q.Text(7));
    search.criteria.push_back(c);
  }
}

}  // namespace

std::vector<SavedSearch> SavedSearches(LONG ownerId) {
  std::vector<SavedSearch> out;
  Stmt q("SELECT id, project_id, owner_id, name, description FROM saved_queries "
         "WHERE owner_id = ? ORDER BY id");
  if (!q) return out;
  q.Bind(1, ownerId);
  while (q.Row()) {
    SavedSearch s;
    s.id = static_cast<LONG>(q.Int(0));
    s.projectId = static_cast<LONG>(q.Int(1));
    s.ownerId = static_cast<LONG>(q.Int(2));
    s.name = pwc::ToWide(q.Text(3));
    s.description = pwc::ToWide(q.Text(4));
    out.push_back(s);
  }
  for (auto& s : out) LoadCriteria(s);
  return out;
}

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
    while (start <= value.size()) {
      size_t bar = value.find('|', start);
      if (bar == std::string::npos) bar = value.size();
      if (bar > start) names.push_back(value.substr(start, bar - start));
      start = bar + 1;
    }
  }
  if (names.empty()) return out;
  Stmt q("SELECT project_id, id FROM documents WHERE active_id IS NULL AND name = ? "
         "ORDER BY id");
  if (!q) return out;
  std::vector<std::pair<LONG, LONG>> found;
  for (auto& n : names) {
    sqlite3_reset(q.s);
    q.Bind(1, n);
    while (q.Row())
      found.emplace_back(static_cast<LONG>(q.Int(0)), static_cast<LONG>(q.Int(1)));
  }
  std::sort(found.begin(), found.end(),
            [](auto& a, auto& b) { return a.second < b.second; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (auto& [p, d] : found) out.push_back({p, d});
  return out;
}

// ---- the Explorer tree ----------------------------------------------------------------------
namespace {

struct TreeNode {
  std::wstring text;
  TreeNode* parent = nullptr;
  std::vector<TreeNode*> children;
  bool expanded = false;
};

struct Tree {
  std::deque<TreeNode> nodes;   // never shrinks, so handles stay valid
  std::vector<TreeNode*> roots;
  TreeNode* caret = nullptr;

  TreeNode* Add(TreeNode* parent, const std::wstring& text) {
    nodes.push_back(TreeNode{text, parent, {}, false});
    TreeNode* n = &nodes.back();
    (parent ? parent->children : roots).push_back(n);
    return n;
  }
  TreeNode* Child(TreeNode* parent, const std::wstring& text) {
    for (TreeNode* c : parent ? parent->children : roots)
      if (c->text == text) return c;
    return Add(parent, text);
  }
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
    std::wstring dsName = pwc::ToWide(slash == std::string::npos ? folder : folder.substr(slash + 1));
    if (dsName.empty()) dsName = L"Datasource";
    TreeNode* ds = roots.empty() ? Add(nullptr, dsName) : roots.front();
    TreeNode* personal = Child(Child(ds, L"Saved Searches"), L"Personal");
    std::vector<TreeNode*> kept;
    for (auto& s : SavedSearches(pwc::CurrentUserId())) {
      TreeNode* found = nullptr;
      for (TreeNode* c : personal->children)
        if (c->text == s.name) found = c;
      if (!found) {
        nodes.push_back(TreeNode{s.name, personal, {}, false});
        found = &nodes.back();
      }
      kept.push_back(found);
    }
    personal->children = kept;
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

TreeNode* NextSibling(TreeNode* n) {
  auto& list = n->parent ? n->parent->children : TheTree().roots;
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i] == n) return list[i + 1];
  return nullptr;
}

}  // namespace

std::wstring TreeCaretPath() {
  std::wstring path;
  for (TreeNode* n = TheTree().caret; n; n = n->parent)
    path = n->text + (path.empty() ? L"" : L"\\" + path);
  return path;
}

}  // namespace pwhost

using namespace pwhost;

intptr_t aaHost_TreeMessage(void* tree, unsigned message, uintptr_t wParam, intptr_t lParam) {
  Tree& t = TheTree();
  if (tree != &t) return 0;
  TreeNode* item = t.Owns(reinterpret_cast<void*>(lParam)) ? reinterpret_cast<TreeNode*>(lParam) : nullptr;
  switch (message) {
    case TVM_GETNEXTITEM:
      switch (wParam) {
        case TVGN_ROOT:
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
        size_t len = std::min(n->text.size(), static_cast<size_t>(tv->cchTextMax - 1));
        std::wmemcpy(tv->pszText, n->text.data(), len);
        tv->pszText[len] = L'\0';
      }
      tv->cChildren = static_cast<int>(n->children.size());
      return 1;
    }
    case TVM_SELECTITEM:
      if (wParam != TVGN_CARET) return 0;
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

BOOL aaApi_SQueryDelete(LONG queryId) {
  if (!NeedDatasource("aaApi_SQueryDelete")) return 0;
  if (pwc::TakeInjectedFailure("aaApi_SQueryDelete")) return 0;
  Stmt del("DELETE FROM saved_queries WHERE id = ?");
  Stmt cri("DELETE FROM query_criteria WHERE query_id = ?");
  if (!del || !cri) return 0;
  cri.Bind(1, queryId);
  del.Bind(1, queryId);
  if (!cri.Done() || !del.Done()) return 0;
  if (sqlite3_changes(pwc::Db()) == 0) {
    pwc::SetLastErrorUtf8(2, "Saved search not found",
                          "No saved search has the id " + std::to_string(queryId));
    return 0;
  }
  return 1;
}

HAADMSBUFFER aaApi_SQueryCriDataBufferAddCriterion(HAADMSBUFFER criteria, LONG orGroup,
                                                    ULONG flags, const GUID* propertySet,
                                                    LPCWSTR propertyName, LONG propertyId,
                                                    LONG relationId, LONG fieldType,
                                                    LPCWSTR value) {
  AaDmsBuffer* buffer = nullptr;
  if (criteria) {
    buffer = pwc::GetBuffer(criteria);
    if (!buffer || buffer->kind != pwc::kBufferCriteria) {
      pwc::SetLastErrorUtf8(3, "Invalid buffer", "The criteria buffer is not valid");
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
  if (propertySet) item.texts[kTextPropertySet] = pwc::ToWide(GuidText(*propertySet));
  if (propertyName) item.texts[kTextPropertyName] = propertyName;
  item.texts[kTextValue] = value ? value : L"";
  buffer->items.push_back(item);
  return criteria;
}

LONG aaApi_SQueryCreate(LONG projectId, LONG ownerId, LPCWSTR name, LPCWSTR description,
                        HAADMSBUFFER criteria) {
  if (!NeedDatasource("aaApi_SQueryCreate")) return 0;
  if (!name || !*name) {
    pwc::SetLastErrorUtf8(4, "Invalid name", "A saved search needs a name");
    return 0;
  }
  AaDmsBuffer* buffer = criteria ? pwc::GetBuffer(criteria) : nullptr;
  if (criteria && (!buffer || buffer->kind != pwc::kBufferCriteria)) {
    pwc::SetLastErrorUtf8(3, "Invalid buffer", "The criteria buffer is not valid");
    return 0;
  }
  sqlite3* db = pwc::Db();
  sqlite3_exec(db, "SAVEPOINT squery", nullptr, nullptr, nullptr);
  Stmt ins("INSERT INTO saved_queries(project_id, owner_id, name, description) VALUES(?,?,?,?)");
  bool ok = static_cast<bool>(ins);
  if (ok) {
    ins.Bind(1, projectId);
    ins.Bind(2, ownerId);
    ins.Bind(3, pwc::ToUtf8(name));
    ins.Bind(4, pwc::ToUtf8(description));
    ok = ins.Done();
  }
  LONG id = ok ? static_cast<LONG>(sqlite3_last_insert_rowid(db)) : 0;
  if (ok && buffer) {
    int seq = 0;
    for (auto& item : buffer->items) {
      Stmt c("INSERT INTO query_criteria(query_id, seq, or_group, flags, property_set, "
             "property_name, property_id, relation, field_type, value) VALUES(?,?,?,?,?,?,?,?,?,?)");
      if (!c) { ok = false; break; }
      auto num = [&](int k) { auto it = item.numbers.find(k); return it == item.numbers.end() ? 0 : it->second; };
      auto txt = [&](int k) { auto it = item.texts.find(k); return it == item.texts.end() ? std::string() : pwc::ToUtf8(it->second.c_str()); };
      c.Bind(1, id);
      c.Bind(2, ++seq);
      c.Bind(3, num(kNumOrGroup));
      c.Bind(4, static_cast<uint32_t>(num(kNumFlags)));
      c.Bind(5, txt(kTextPropertySet));
      c.Bind(6, txt(kTextPropertyName));
      c.Bind(7, num(kNumPropertyId));
      c.Bind(8, num(kNumRelation));
      c.Bind(9, num(kNumFieldType));
      c.Bind(10, txt(kTextValue));
      if (!c.Done()) { ok = false; break; }
    }
  }
  if (!ok) {
    sqlite3_exec(db, "ROLLBACK TO squery", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "RELEASE squery", nullptr, nullptr, nullptr);
    pwc::SetLastErrorUtf8(5, "Cannot save search", sqlite3_errmsg(db));
    return 0;
  }
  sqlite3_exec(db, "RELEASE squery", nullptr, nullptr, nullptr);
  return id;
}

}  // extern "C"
