// Projects (folders): the project selection, name paths and creation.
#include <functional>

#include "internal.h"

namespace pwc {
namespace {

// An id of 0 stands for NULL in the table, so a top-level folder has parentId 0. The texts stay
// optional, which keeps a NULL description apart from an empty one.
struct ProjRow {
  LONG id = 0, parentId = 0, envId = 0, workflowId = 0, managerId = 0;
  OptText name, description;
};
// The vectors run in parallel: texts[i] holds, by property id, the wide strings handed out for
// rows[i]. They are kept here because callers receive bare pointers into them.
struct ProjSel {
  std::vector<ProjRow> rows;
  std::vector<std::map<LONG, std::wstring>> texts;
};
ProjSel& Sel() {
  static ProjSel sel;
  return sel;
}

// FromRow reads these columns by position, so a change in their order or number must be made there
// too. The trailing space lets a WHERE clause be appended directly.
constexpr const char* kProjColumns =
    "SELECT id, coalesce(parent_id, 0), coalesce(env_id, 0), coalesce(workflow_id, 0), "
    "coalesce(manager_id, 0), name, description FROM projects ";

ProjRow FromRow(const Stmt& s) {
  ProjRow r;
  r.id = static_cast<LONG>(s.Int(0));
  r.parentId = static_cast<LONG>(s.Int(1));
  r.envId = static_cast<LONG>(s.Int(2));
  r.workflowId = static_cast<LONG>(s.Int(3));
  r.managerId = static_cast<LONG>(s.Int(4));
  r.name = s.Text(5);
  r.description = s.Text(6);
  return r;
}

// Replaces the selection and drops the cached texts, which ends the life of every string pointer
// handed out for the previous one. Returns the row count, 0 for an empty selection.
LONG SetSelection(std::vector<ProjRow> rows) {
  Sel().rows = std::move(rows);
  Sel().texts.assign(Sel().rows.size(), {});
  return static_cast<LONG>(Sel().rows.size());
}

// Runs "<kProjColumns> <tail>" with an optional integer parameter and selects the rows.
LONG Select(const std::string& tail, std::optional<int64_t> param, const OptText& name = {}) {
  // Rows are gathered locally first, so a return of -1 leaves the previous selection in place.
  if (!RequireOpen()) return -1;
  std::string sql = kProjColumns + tail;
  Stmt s(sql.c_str());
  // Parameters are numbered by what is present: with both given, param is ?1 and name is ?2; with
  // param absent, name becomes ?1.
  int i = 1;
  if (param) s.Bind(i++, *param);
  if (name) s.Bind(i++, *name);
  std::vector<ProjRow> rows;
  while (s.Step()) rows.push_back(FromRow(s));
  if (s.Failed()) return -1;
  return SetSelection(std::move(rows));
}

bool IndexOk(LONG index) {
  if (index >= 0 && index < static_cast<LONG>(Sel().rows.size())) return true;
  Fail(AAERR_INVALID_ARGUMENT, "Invalid index",
       "Index " + std::to_string(index) + " is outside the project selection");
  return false;
}

// Fills row only on success. A missing id is reported here as not found, while a failed statement
// returns false without that message.
bool LoadProject(LONG id, ProjRow& row) {
  std::string sql = std::string(kProjColumns) + "WHERE id = ?1";
  Stmt s(sql.c_str());
  s.Bind(1, id);
  if (s.Step()) {
    row = FromRow(s);
    return true;
  }
  if (!s.Failed()) Fail(AAERR_NOT_FOUND, "Folder not found", "Folder " + std::to_string(id) + " does not exist");
  return false;
}

// Accepts both slashes and drops empty levels, so "\A//B/" gives A and B, and a path of separators
// alone gives no levels.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

}  // namespace

std::string ProjectPath(LONG projectId, char separator, bool* ok) {
  *ok = false;
  std::string path;
  // Climbs from the folder to its root, prepending each name: C under B under A grows as "C",
  // "B\C", "A\B\C". The depth limit ends the climb if the parent links form a loop.
  for (int depth = 0; projectId > 0; ++depth) {
    ProjRow r;
    if (depth > 1000 || !LoadProject(projectId, r)) return {};
    path = r.name.value_or("") + (path.empty() ? "" : std::string(1, separator) + path);
    projectId = r.parentId;
  }
  *ok = !path.empty();
  if (!*ok) Fail(AAERR_NOT_FOUND, "Folder not found", "Folder " + std::to_string(projectId) + " does not exist");
  return path;
}

// Descends one level per query, with id 0 meaning the root. Names compare without ASCII case
// through the column's NOCASE collation, and the lowest id wins among equals. An empty path or an
// unmatched level gives 0.
LONG ProjectIdByPath(const std::string& utf8Path) {
  LONG id = 0;
  for (const std::string& level : SplitPath(utf8Path)) {
    // The root needs its own query text because "parent_id = NULL" is never true in SQL.
    Stmt s(id ? "SELECT id FROM projects WHERE parent_id = ?1 AND name = ?2 ORDER BY id"
              : "SELECT id FROM projects WHERE parent_id IS NULL AND name = ?1 ORDER BY id");
    if (id) s.Bind(1, id).Bind(2, level); else s.Bind(1, level);
    if (!s.Step()) return 0;
    id = static_cast<LONG>(s.Int(0));
  }
  return id;
}

LONG CreateProjectInternal(LONG parentId, const std::string& name, const OptText& description,
                           LONG envId, LONG workflowId, LONG managerId) {
  if (!RequireOpen()) return 0;
  if (!SafeFileName(name))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid folder name", "The folder name '" + name + "' is not allowed");
  ProjRow parent;
  // With no parent, the row keeps its zeros, so the inheritance below then yields no environment
  // or workflow.
  if (parentId && !LoadProject(parentId, parent)) return 0;
  {
    // Both texts number the name ?2, so one bind serves either. The enclosing block ends this
    // statement before the transaction starts.
    Stmt s(parentId ? "SELECT 1 FROM projects WHERE parent_id = ?1 AND name = ?2"
                    : "SELECT 1 FROM projects WHERE parent_id IS NULL AND name = ?2");
    if (parentId) s.Bind(1, parentId);
    s.Bind(2, name);
    if (s.Step()) return Fail(AAERR_DUPLICATE, "Duplicate folder", "The folder " + name + " exists already");
  }
  // Inherited values are copied into the new row, so changing the parent later does not alter
  // existing children.
  if (!envId) envId = parent.envId;
  if (!workflowId) workflowId = parent.workflowId;
  Txn txn;
  if (!txn.ok()) return 0;
  Stmt s("INSERT INTO projects(parent_id, name, description, env_id, workflow_id, manager_id) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  // Stores 0 as NULL. Top-level lookups test "parent_id IS NULL" and would miss a stored 0, which
  // would also name no row in the referenced tables.
  auto bindId = [&](int i, LONG v) { if (v) s.Bind(i, v); else s.BindNull(i); };
  bindId(1, parentId);
  s.Bind(2, name).Bind(3, description);
  bindId(4, envId);
  bindId(5, workflowId);
  bindId(6, managerId);
  if (!s.Run()) return 0;
  // Read straight after the insert, since another insert on this connection would change it. The
  // id is returned only once the commit succeeds.
  LONG id = static_cast<LONG>(sqlite3_last_insert_rowid(Db()));
  return txn.Commit() ? id : 0;
}

}  // namespace pwc

using namespace pwc;

extern "C" {

// An unknown id is not an error: it leaves an empty selection and returns 0, whereas -1 means the
// query could not run.
LONG aaApi_SelectProject(LONG projectId) {
  return Select("WHERE id = ?1", projectId);
}

LONG aaApi_SelectTopLevelProjects() {
  return Select("WHERE parent_id IS NULL ORDER BY id", std::nullopt);
}

// Parent 0 does not list the top level, whose parent_id is NULL; aaApi_SelectTopLevelProjects does
// that.
LONG aaApi_SelectChildProjects(LONG parentProjectId) {
  return Select("WHERE parent_id = ?1 ORDER BY id", parentProjectId);
}

// For a top-level folder the subquery gives NULL, which equals no id, so the result is an empty
// selection.
LONG aaApi_SelectParentProject(LONG projectId) {
  return Select("WHERE id = (SELECT parent_id FROM projects WHERE id = ?1)", projectId);
}

LONG aaApi_SelectProjectsByProp(LPCWSTR /*code*/, LPCWSTR name, LPCWSTR description,
                                LPCWSTR /*version*/) {
  if (!RequireOpen()) return -1;
  OptText n = FromApi(name), d = FromApi(description);
  // A parameter bound as NULL switches its condition off, so two NULLs select all folders. Name
  // matching ignores ASCII case by the column's collation; description matching is exact.
  Stmt s("SELECT id FROM projects WHERE (?1 IS NULL OR name = ?1) AND "
         "(?2 IS NULL OR description = ?2) ORDER BY id");
  s.Bind(1, n).Bind(2, d);
  std::vector<ProjRow> rows;
  while (s.Step()) {
    ProjRow r;
    if (LoadProject(static_cast<LONG>(s.Int(0)), r)) rows.push_back(r);
  }
  if (s.Failed()) return -1;
  return SetSelection(std::move(rows));
}

LONG aaApi_SelectProjectsFromBranch(LONG projectId, LPCWSTR /*code*/, LPCWSTR name,
                                    LPCWSTR description, LPCWSTR /*version*/) {
  if (!RequireOpen()) return -1;
  ProjRow top;
  // Unlike the other -1 returns, this one also empties the selection, because the comma expression
  // runs SetSelection first.
  if (!LoadProject(projectId, top)) return SetSelection({}), -1;
  OptText n = Given(name) ? FromApi(name) : std::nullopt;
  OptText d = Given(description) ? FromApi(description) : std::nullopt;
  std::vector<ProjRow> rows;
  // A std::function lets the lambda call itself. Rows come out parent first, then each child's
  // subtree in id order; a folder that does not match is still descended into.
  std::function<void(const ProjRow&)> walk = [&](const ProjRow& r) {
    if ((!n || SameName(*n, r.name.value_or(""))) && (!d || SameName(*d, r.description.value_or(""))))
      rows.push_back(r);
    // The children are read completely and the statement closed before recursing, so open
    // statements do not pile up with the depth of the tree.
    std::vector<ProjRow> kids;
    {
      std::string sql = std::string(kProjColumns) + "WHERE parent_id = ?1 ORDER BY id";
      Stmt s(sql.c_str());
      s.Bind(1, r.id);
      while (s.Step()) kids.push_back(FromRow(s));
    }
    for (const ProjRow& k : kids) walk(k);
  };
  walk(top);
  return SetSelection(std::move(rows));
}

LONG aaApi_GetProjectId(LONG index) {
  return IndexOk(index) ? Sel().rows[index].id : 0;
}

// A result of 0 can mean an unset id as well as a bad index or property; only the latter two
// record an error.
LONG aaApi_GetProjectNumericProperty(LONG propertyId, LONG index) {
  if (!IndexOk(index)) return 0;
  const ProjRow& r = Sel().rows[index];
  switch (propertyId) {
    case PROJ_PROP_ID: return r.id;
    case PROJ_PROP_PARENTID: return r.parentId;
    case PROJ_PROP_ENVIRONMENTID: return r.envId;
    case PROJ_PROP_WORKFLOWID: return r.workflowId;
    case PROJ_PROP_MANAGERID: return r.managerId;
    default:
      return Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No numeric folder property " + std::to_string(propertyId));
  }
}

LPCWSTR aaApi_GetProjectStringProperty(LONG propertyId, LONG index) {
  if (!IndexOk(index)) return nullptr;
  const ProjRow& r = Sel().rows[index];
  // A null t means an unknown property, which is an error; a known property whose column is NULL
  // also returns nullptr, but without recording one.
  const OptText* t = propertyId == PROJ_PROP_NAME ? &r.name
                     : propertyId == PROJ_PROP_DESC ? &r.description : nullptr;
  if (!t) {
    Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No text folder property " + std::to_string(propertyId));
    return nullptr;
  }
  if (!*t) return nullptr;
  // The pointer lasts until the selection is replaced or the same property of the same row is read
  // again. Reading other properties leaves it valid, since map entries do not move.
  return (Sel().texts[index][propertyId] = ToWide(**t)).c_str();
}

BOOL aaApi_GetProjectNamePath(LONG projectId, BOOL /*useDescription*/, wchar_t separator,
                              LPWSTR buffer, LONG bufferSize) {
  if (!RequireOpen()) return 0;
  bool ok = false;
  std::string path = ProjectPath(projectId, static_cast<char>(separator), &ok);
  if (!ok) return 0;
  if (!CopyOut(path, buffer, bufferSize))
    return Fail(AAERR_INVALID_ARGUMENT, "Buffer too small", "The folder path does not fit the buffer");
  return 1;
}

LONG aaApi_GetProjectIdByNamePath(LPCWSTR path) {
  if (!RequireOpen()) return 0;
  LONG id = ProjectIdByPath(ToUtf8(path));
  if (id <= 0) Fail(AAERR_NOT_FOUND, "Folder not found", "No folder " + ToUtf8(path));
  return id;
}

// Returns 1 or 0 rather than the id, which goes through projectId; that pointer may be null and is
// left untouched on failure.
LONG aaApi_CreateProject(LONG* projectId, LONG parentProjectId, LONG /*storageId*/,
                         LONG managerId, LONG /*typeId*/, LONG workflowId, LONG environmentId,
                         LONG /*workspaceId*/, LPCWSTR name, LPCWSTR description) {
  if (TakeInjectedFailure("aaApi_CreateProject")) return 0;
  LONG id = CreateProjectInternal(parentProjectId, ToUtf8(name),
                                  Given(description) ? FromApi(description) : std::nullopt,
                                  environmentId, workflowId, managerId);
  if (!id) return 0;
  if (projectId) *projectId = id;
  return 1;
}

}  // extern "C"
