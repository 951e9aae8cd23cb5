// Environments and attribute records: table info, columns, link data, the pending update and
// insert descriptors, record creation, and the attribute, GUI and code definitions.
#include <cstdlib>

#include "internal.h"
#include "schema.h"

namespace pwc {
namespace {

// The last column selection. names runs parallel to rows and holds the wide copies handed out to
// callers, so a returned pointer lives as long as its slot is not rewritten.
struct ColumnSel {
  std::vector<ColumnRow> rows;
  std::vector<std::wstring> names;
};
// One selection per process, built on first use. aaApi_SelectColumnsByTable replaces it whole,
// which ends the life of every name pointer given out before.
ColumnSel& Columns() {
  static ColumnSel sel;
  return sel;
}

// The last link data selection. The table is a copy, not a pointer into FindTable's cache, so the
// column data still fits the rows after that cache is cleared.
struct LinkSel {
  TableInfo table;
  std::vector<std::vector<OptText>> rows;
  // Wide copies keyed by (row, column). Map nodes do not move, so converting one cell leaves the
  // pointers to other cells valid.
  std::map<std::pair<LONG, LONG>, std::wstring> texts;
  std::vector<std::wstring> names;
};
LinkSel& Links() {
  static LinkSel sel;
  return sel;
}

// A definition selection (attribute, GUI or code definitions): numbers and texts by property.
struct DefSel {
  // numbers and texts grow together in SelectDefs, so one index names the same row in both.
  std::vector<std::map<LONG, LONG>> numbers;
  std::vector<std::map<LONG, OptText>> texts;
  // Wide copies keyed by (property, row index), filled on demand by DefText.
  std::map<std::pair<LONG, LONG>, std::wstring> wide;
};
DefSel& AttrDefs() { static DefSel s; return s; }
DefSel& GuiDefs() { static DefSel s; return s; }
DefSel& CodeDefs() { static DefSel s; return s; }

// Reads one number from a definition selection; kind only words the error. Looking up with find
// keeps an unknown property an error, where operator[] would quietly add a zero for it.
LONG DefNumber(DefSel& sel, const char* kind, LONG prop, LONG index) {
  if (index < 0 || index >= static_cast<LONG>(sel.numbers.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid index", std::string("Index outside the ") + kind + " selection");
  auto it = sel.numbers[index].find(prop);
  if (it == sel.numbers[index].end())
    return Fail(AAERR_INVALID_ARGUMENT, "Unknown property", std::string("No numeric ") + kind + " property " + std::to_string(prop));
  return it->second;
}

// Reads one text from a definition selection as a wide string owned by the selection. The pointer
// holds until the same property and index are read again or the selection is refilled.
LPCWSTR DefText(DefSel& sel, const char* kind, LONG prop, LONG index) {
  if (index < 0 || index >= static_cast<LONG>(sel.texts.size())) {
    Fail(AAERR_INVALID_ARGUMENT, "Invalid index", std::string("Index outside the ") + kind + " selection");
    return nullptr;
  }
  auto it = sel.texts[index].find(prop);
  if (it == sel.texts[index].end()) {
    Fail(AAERR_INVALID_ARGUMENT, "Unknown property", std::string("No text ") + kind + " property " + std::to_string(prop));
    return nullptr;
  }
  // A database NULL gives nullptr without recording an error, whereas an empty text is returned as
  // an empty string.
  if (!it->second) return nullptr;
  return (sel.wide[{prop, index}] = ToWide(*it->second)).c_str();
}

// Fills a definition selection from a query whose columns are given property numbers.
LONG SelectDefs(DefSel& sel, Stmt& s, const std::vector<LONG>& numberProps,
                const std::vector<LONG>& textProps) {
  // Drops the old rows before the first step, so pointers from the previous selection end here
  // even when the query then fails.
  sel = DefSel();
  while (s.Step()) {
    std::map<LONG, LONG> n;
    std::map<LONG, OptText> t;
    int c = 0;
    // Columns are taken by position: the query must list the numeric columns first, then the
    // texts, each in the order of its property list. For SelectGui, columns 0 to 2 go to the three
    // numbers and column 3 to the label.
    for (LONG p : numberProps) n[p] = static_cast<LONG>(s.Int(c++));
    for (LONG p : textProps) t[p] = s.Text(c++);
    sel.numbers.push_back(std::move(n));
    sel.texts.push_back(std::move(t));
  }
  // A failed read gives 0, the same result as a query without rows.
  if (s.Failed()) return 0;
  return static_cast<LONG>(sel.numbers.size());
}

// Tells whether the table has a row with this key. The table name cannot be a bound parameter, so
// it is quoted into the text while the id is bound.
bool RecordExists(const TableInfo& t, LONG recordId) {
  std::string sql = "SELECT 1 FROM " + QuoteId(t.name) + " WHERE A_ATTRNO = ?1";
  Stmt s(sql.c_str());
  s.Bind(1, recordId);
  return s.Step();
}

// Checks a (table, column id) pair for a pending value; the key column cannot be set.
bool CheckColumn(LONG tableId, LONG columnId) {
  // The remembered table answers first. Since columns are only added, just an id outside its range
  // makes a fresh look necessary, and an id that is still outside after that is an error.
  const TableInfo* found = RequireOpen() ? FindTable(tableId, false) : nullptr;
  if (found && (columnId < 1 || columnId > static_cast<LONG>(found->columns.size())))
    found = FindTable(tableId, true);
  if (!found) return false;
  const TableInfo& t = *found;
  if (columnId < 1 || columnId > static_cast<LONG>(t.columns.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Unknown column",
                "Table " + std::to_string(tableId) + " has no column id " + std::to_string(columnId));
  if (columnId == t.idColumn)
    return Fail(AAERR_INVALID_ARGUMENT, "Key column", "The record key A_ATTRNO cannot be set");
  return true;
}

// Turns an empty text into no value, so clearing a field and passing an empty string end up alike
// in the pending descriptors.
OptText PendingValue(LPCWSTR value) {
  OptText v = FromApi(value);
  if (v && v->empty()) v.reset();
  return v;
}

// Replaces the link data selection with the rows of one query. The where part is SQL text that may
// hold ?1 and ?2, and params says how many of a and b to bind. Returns the row count, or -1 on
// failure, since 0 is a valid count.
LONG SelectRows(const TableInfo& t, const std::string& where, LONG a, LONG b, int params) {
  // t.* keeps a join's columns out of the result, so result column c belongs to t.columns[c].
  // Ordering by the key makes row indexes repeatable.
  std::string sql = "SELECT t.* FROM " + QuoteId(t.name) + " t " + where + " ORDER BY t.A_ATTRNO";
  Stmt s(sql.c_str());
  if (params > 0) s.Bind(1, a);
  if (params > 1) s.Bind(2, b);
  // The selection is emptied here and t is read afterwards, so t must not refer to Links().table
  // itself.
  Links() = LinkSel();
  Links().table = t;
  while (s.Step()) {
    std::vector<OptText> row;
    for (size_t c = 0; c < t.columns.size(); ++c) row.push_back(s.Text(static_cast<int>(c)));
    Links().rows.push_back(std::move(row));
  }
  if (s.Failed()) return -1;
  return static_cast<LONG>(Links().rows.size());
}

}  // namespace

// Copies the table for callers that need it to outlast the cache entry. On failure t is left as it
// was.
bool LoadTable(LONG tableId, TableInfo& t) {
  const TableInfo* found = FindTable(tableId, true);
  if (found) t = *found;
  return found != nullptr;
}

// Tables are read once per schema change: env_columns rows come and go only together with an
// ALTER or CREATE of the table itself, which changes the schema version. Columns are only ever
// added, so a cached table stays right for the columns it has; fresh = false skips the check.
const TableInfo* FindTable(LONG tableId, bool fresh) {
  static std::map<LONG, TableInfo> cache;
  static int64_t cachedVersion = -1;
  static uint64_t cachedOpen = 0;
  // A schema version means nothing across datasources, so a new open generation drops the tables
  // together with the version they were read under.
  if (cachedOpen != OpenGeneration()) {
    cache.clear();
    cachedVersion = -1;
    cachedOpen = OpenGeneration();
  }
  if (fresh || !cache.count(tableId)) {
    Stmt v("PRAGMA schema_version");
    if (!v.Step()) return nullptr;
    int64_t version = v.Int(0);
    if (version != cachedVersion) {
      // One schema change drops all tables, not just the one asked for. Pointers returned earlier
      // dangle from here, so don't hold one across a call that may check the version.
      cache.clear();
      cachedVersion = version;
    }
  }
  if (auto it = cache.find(tableId); it != cache.end()) return &it->second;
  TableInfo t;
  {
    // The block ends this statement before the columns are read.
    Stmt s("SELECT id, env_id, id_column, name FROM env_tables WHERE id = ?1");
    s.Bind(1, tableId);
    if (!s.Step()) {
      // Step is false both for no row and for an error. Only the missing row is reported as not
      // found, so a database error is not overwritten.
      if (!s.Failed()) Fail(AAERR_NOT_FOUND, "Table not found", "Environment table " + std::to_string(tableId) + " does not exist");
      return nullptr;
    }
    t.id = static_cast<LONG>(s.Int(0));
    t.envId = static_cast<LONG>(s.Int(1));
    t.idColumn = static_cast<LONG>(s.Int(2));
    t.name = s.Text(3).value_or("");
  }
  // Position order matters: other code finds a column by columns[columnId - 1].
  Stmt s("SELECT position, name, type, length FROM env_columns WHERE table_id = ?1 ORDER BY position");
  s.Bind(1, tableId);
  while (s.Step()) {
    ColumnRow c;
    c.tableId = tableId;
    c.position = static_cast<LONG>(s.Int(0));
    c.name = s.Text(1).value_or("");
    c.type = static_cast<LONG>(s.Int(2));
    c.length = static_cast<LONG>(s.Int(3));
    t.columns.push_back(c);
  }
  // A table whose columns were read only in part must not enter the cache.
  if (s.Failed()) return nullptr;
  // Map nodes keep their address, so this pointer survives later insertions and ends only when the
  // cache is cleared.
  return &(cache[tableId] = std::move(t));
}

namespace {

// A folder's environment and table, walked up from its parents, remembered while what they are
// read from is unchanged: no other connection has committed (data_version) and this one has
// changed no row of projects or env_tables since they were read. Only committed data is
// remembered.
struct ProjectTables {
  // The starting values, -1 for both counters, are there so that the first check finds a
  // difference and fills in the real state.
  uint64_t open = 0;
  int64_t dataVersion = -1, changes = -1;
  std::map<LONG, std::pair<LONG, LONG>> found;   // folder -> (environment, table)
};

ProjectTables& Tables() {
  static ProjectTables tables;
  return tables;
}

// Whether the remembered tables still hold; clears them when they may not.
bool TablesCurrent() {
  // True means the map may be used, not that it holds anything: after a change it is emptied,
  // stamped with the new state and still reported usable. False is returned only when the version
  // cannot be read.
  ProjectTables& c = Tables();
  Stmt v("PRAGMA data_version");
  if (!v.Step()) return false;
  const int64_t version = v.Int(0), changes = static_cast<int64_t>(FolderTableChanges());
  if (c.open != OpenGeneration() || c.dataVersion != version || c.changes != changes) {
    c.found.clear();
    c.open = OpenGeneration(), c.dataVersion = version, c.changes = changes;
  }
  return true;
}

// Climbs from the folder to the nearest one with an environment and returns that environment's
// table with the lowest id. If folder 30 has none and its parent 20 has environment 4, the result
// is the first table of 4, whatever lies above 20.
LONG WalkTableOfProject(LONG projectId, LONG* envId) {
  *envId = 0;
  // The depth limit ends the walk if the parent links form a loop.
  for (int depth = 0; projectId > 0 && depth < 1000; ++depth) {
    Stmt s("SELECT env_id, parent_id FROM projects WHERE id = ?1");
    s.Bind(1, projectId);
    if (!s.Step()) return 0;
    if (!s.IsNull(0)) {
      *envId = static_cast<LONG>(s.Int(0));
      Stmt t("SELECT id FROM env_tables WHERE env_id = ?1 ORDER BY id LIMIT 1");
      t.Bind(1, *envId);
      // The walk stops at the first environment even if it has no table: the result is then 0 with
      // envId set, and higher folders are not tried.
      return t.Step() ? static_cast<LONG>(t.Int(0)) : 0;
    }
    projectId = s.IsNull(1) ? 0 : static_cast<LONG>(s.Int(1));
  }
  return 0;
}

}  // namespace

LONG TableOfProject(LONG projectId, LONG* envId) {
  // The scope opens before the version check and covers the walk too, so the check and the reads
  // it vouches for stay together.
  ReadScope scope;
  // Inside a write transaction the memory is neither used nor filled, because the walk may see
  // rows that are later rolled back.
  const bool remember = ReadsCommitted() && TablesCurrent();
  if (remember) {
    auto it = Tables().found.find(projectId);
    if (it != Tables().found.end()) {
      *envId = it->second.first;
      return it->second.second;
    }
  }
  const LONG table = WalkTableOfProject(projectId, envId);
  // A result of 0 is not remembered, so a folder without a table, or a failed read, is walked
  // again next time.
  if (remember && table) Tables().found[projectId] = {*envId, table};
  return table;
}

// Finds the attribute record linked to a document in its folder's table, or 0. With several links
// the lowest record id wins. A closed datasource gives 0 through IsOpen rather than RequireOpen.
LONG AttRecordOf(LONG projectId, LONG documentId) {
  if (!IsOpen()) return 0;
  LONG env = 0;
  LONG table = TableOfProject(projectId, &env);
  // By the document's index: the key's index (table first) would read every link of the table.
  Stmt s("SELECT record_id FROM links INDEXED BY links_by_document WHERE document_id = ?1 AND table_id = ?2 "
         "ORDER BY record_id LIMIT 1");
  s.Bind(1, documentId).Bind(2, table);
  return s.Step() ? static_cast<LONG>(s.Int(0)) : 0;
}

LONG CreateRecord(LONG tableId, const std::map<LONG, OptText>& values, LONG projectId,
                  LONG documentId) {
  // Columns are only ever added: the remembered table serves unless a value names a column
  // past its end (as in WriteRecord).
  const TableInfo* found = FindTable(tableId, false);
  // The map is sorted by column id, so its last key is the largest and this one comparison covers
  // all values.
  if (found && !values.empty() && values.rbegin()->first > static_cast<LONG>(found->columns.size()))
    found = FindTable(tableId, true);
  if (!found) return 0;
  const TableInfo& t = *found;
  std::string cols, params;
  // Points into the caller's map, which outlives the statement, so no value is copied. The order
  // must match the placeholders added to params.
  std::vector<const OptText*> binds;
  for (const auto& [columnId, value] : values) {
    // Ids out of range and the key column are skipped here, while WriteRecord rejects them. With
    // five columns and key column 1, values for 1, 3 and 9 insert only column 3.
    if (columnId < 1 || columnId > static_cast<LONG>(t.columns.size()) || columnId == t.idColumn) continue;
    cols += ", " + QuoteId(t.columns[columnId - 1].name);
    params += ", ?";
    binds.push_back(&value);
  }
  // Its own transaction only when the caller has none: inside a caller's, a failure here fails
  // the caller, which rolls all of it back (no savepoint needed).
  std::optional<Txn> own;
  if (ReadsCommitted() && !own.emplace().ok()) return 0;
  // The NULL key lets SQLite assign the record number. Two values give two placeholders after it:
  // VALUES(NULL, ?, ?). With no values the row holds just its key and column defaults.
  std::string sql = "INSERT INTO " + QuoteId(t.name) + "(A_ATTRNO" + cols + ") VALUES(NULL" + params + ")";
  Stmt s(sql.c_str());
  for (size_t i = 0; i < binds.size(); ++i) s.Bind(static_cast<int>(i + 1), *binds[i]);
  if (!s.Run()) return 0;
  // Must be read before the link is inserted, since that insert would replace the last row id.
  LONG record = static_cast<LONG>(sqlite3_last_insert_rowid(Db()));
  // A document id of 0 or less creates a record without a link.
  if (documentId > 0) {
    Stmt l("INSERT INTO links(table_id, record_id, item_type, project_id, document_id) VALUES(?1, ?2, 1, ?3, ?4)");
    l.Bind(1, tableId).Bind(2, record).Bind(3, projectId).Bind(4, documentId);
    if (!l.Run()) return 0;
  }
  // Without a transaction of its own the record number is returned uncommitted, and the caller has
  // to commit. With one, a failed commit gives 0.
  return !own || own->Commit() ? record : 0;
}

// One UPDATE statement: its own transaction, or part of the caller's.
bool WriteRecord(LONG tableId, LONG recordId, const std::map<LONG, OptText>& values) {
  const TableInfo* found = FindTable(tableId, false);
  if (found && !values.empty() && values.rbegin()->first > static_cast<LONG>(found->columns.size()))
    found = FindTable(tableId, true);
  if (!found) return false;
  const TableInfo& t = *found;
  auto missing = [&] {
    return Fail(AAERR_NOT_FOUND, "Record not found",
                "Table " + std::to_string(tableId) + " has no attribute record " + std::to_string(recordId));
  };
  // Nothing to set would make an UPDATE with an empty SET list. The call then only confirms that
  // the record exists and leaves change times and stamps alone.
  if (values.empty()) return RecordExists(t, recordId) || missing();
  std::string sets;
  std::vector<const OptText*> binds;
  for (const auto& [columnId, value] : values) {
    // One bad column id fails the whole update before a transaction is begun, so nothing is
    // written in part.
    if (columnId < 1 || columnId > static_cast<LONG>(t.columns.size()) || columnId == t.idColumn)
      return Fail(AAERR_INVALID_ARGUMENT, "Unknown column", "No column id " + std::to_string(columnId));
    sets += (sets.empty() ? "" : ", ") + QuoteId(t.columns[columnId - 1].name) + " = ?";
    binds.push_back(&value);
  }
  Txn txn;
  if (!txn.ok()) return false;
  std::string sql = "UPDATE " + QuoteId(t.name) + " SET " + sets + " WHERE A_ATTRNO = ?";
  Stmt s(sql.c_str());
  int i = 1;
  for (const OptText* v : binds) s.Bind(i++, *v);
  // After the loop i is the place following the values: with two values they take 1 and 2, and the
  // record id takes 3, the WHERE placeholder.
  s.Bind(i, recordId);
  if (!s.Run()) return false;
  // Read straight after the UPDATE, because the statements below change the count. SQLite counts
  // matched rows even when the values stay the same, so any count but 1 means there is no such
  // record.
  if (sqlite3_changes(Db()) != 1) return missing();
  // The documents the record belongs to have changed.
  Stmt changed((std::string("UPDATE doc_history SET changed_at = max(coalesce(created_at, 0) + 1, ") + kNowMs + ")" +
                " WHERE document_id IN (SELECT document_id FROM links WHERE table_id = ?1 AND record_id = ?2)")
                   .c_str());
  // The new time is the larger of now and created_at + 1, which keeps it later than the creation:
  // created at 5000 and changed at 5000 gives 5001. A record without links matches no row here,
  // which is not an error.
  changed.Bind(1, tableId).Bind(2, recordId);
  if (!changed.Run()) return false;
  Stmt raise(kRaiseCounterSql);
  Stmt stamp(kRecordStampSql);
  stamp.Bind(1, tableId).Bind(2, recordId);
  // The order counts: the stamp runs only once the raise has succeeded, and either failure returns
  // before the commit.
  if (!raise.Run() || !stamp.Run()) return false;
  return txn.Commit();
}

}  // namespace pwc

using namespace pwc;

extern "C" {

LONG aaApi_GetEnvTableInfoByProject(LONG projectId, LONG* environmentId, LONG* tableId,
                                    LONG* idColumnId) {
  if (!RequireOpen()) return 0;
  ReadScope scope;
  LONG env = 0;
  LONG table = TableOfProject(projectId, &env);
  // Fresh, because the key column id is handed to the caller. A folder without a table and a table
  // that cannot be read both end in the error below.
  const TableInfo* t = table ? FindTable(table, true) : nullptr;
  if (!t)
    return Fail(AAERR_NOT_FOUND, "No environment",
                "Folder " + std::to_string(projectId) + " has no environment table");
  // The outputs are optional and are written only on success, so after a failure they keep the
  // caller's values.
  if (environmentId) *environmentId = env;
  if (tableId) *tableId = table;
  if (idColumnId) *idColumnId = t->idColumn;
  return 1;
}

// Fills the column selection and returns its size, or -1. The old selection is dropped first, so
// after a failure the getters find no columns.
LONG aaApi_SelectColumnsByTable(LONG tableId) {
  Columns() = ColumnSel();
  const TableInfo* t = RequireOpen() ? FindTable(tableId, true) : nullptr;   // one copy: into the selection
  if (!t) return -1;
  Columns().rows = t->columns;
  // Sized up front so that the vector never grows later; growing could move the strings behind
  // pointers already given out.
  Columns().names.assign(t->columns.size(), {});
  return static_cast<LONG>(t->columns.size());
}

LONG aaApi_GetColumnNumericProperty(LONG propertyId, LONG index) {
  if (index < 0 || index >= static_cast<LONG>(Columns().rows.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid index", "Index outside the column selection");
  const ColumnRow& c = Columns().rows[index];
  switch (propertyId) {
    case COLUMN_PROP_ID: return c.id();
    case COLUMN_PROP_TABLEID: return c.tableId;
    case COLUMN_PROP_POSITION: return c.position;
    case COLUMN_PROP_LENGTH: return c.length;
    case COLUMN_PROP_TYPE: return c.type;
    default: return Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No numeric column property " + std::to_string(propertyId));
  }
}

LPCWSTR aaApi_GetColumnStringProperty(LONG propertyId, LONG index) {
  if (index < 0 || index >= static_cast<LONG>(Columns().rows.size()) || propertyId != COLUMN_PROP_NAME) {
    Fail(AAERR_INVALID_ARGUMENT, "Invalid column property", "No such column or property");
    return nullptr;
  }
  // Asking for the same column again rewrites this slot and may end the earlier pointer.
  return (Columns().names[index] = ToWide(Columns().rows[index].name)).c_str();
}

LONG aaApi_SelectLinkDataByObject(LONG tableId, LONG objectType, LONG id1, LONG id2,
                                  LPCWSTR where, LONG* columnCount, const LONG* columnIds,
                                  ULONG /*flags*/) {
  RunTestHook("aaApi_SelectLinkDataByObject:start");
  Links() = LinkSel();
  ReadScope scope;
  const TableInfo* found = RequireOpen() ? FindTable(tableId, true) : nullptr;
  if (!found) return -1;
  const TableInfo& t = *found;   // the remembered table: SelectRows copies it into the selection
  // Set before the checks below, so the caller learns the column count even when the request is
  // then refused.
  if (columnCount) *columnCount = static_cast<LONG>(t.columns.size());
  // Conditions are refused rather than ignored, so a caller is not given more rows than it asked
  // for. The comma records the error and then returns -1, as 0 would mean no rows.
  if (Given(where) || columnIds)
    return Fail(AAERR_NOT_SUPPORTED, "Not supported", "Conditions and column lists are not supported"), -1;
  // For a document id2 is the document id and id1 is not used; for a record id1 is the record id
  // and id2 is not used.
  if (objectType == LINKDATA_OBJECT_DOCUMENT)
    return SelectRows(t,
                      "JOIN links l INDEXED BY links_by_document ON l.record_id = t.A_ATTRNO AND l.table_id = ?1 "
                      "AND l.document_id = ?2",
                      tableId, id2, 2);
  if (objectType == LINKDATA_OBJECT_RECORD)
    return SelectRows(t, "WHERE t.A_ATTRNO = ?1", id1, 0, 1);
  return Fail(AAERR_INVALID_ARGUMENT, "Unknown object type", "Object type " + std::to_string(objectType)), -1;
}

// Selects every row of the table, in key order. The remaining parameters behave as in
// aaApi_SelectLinkDataByObject.
LONG aaApi_SelectLinkData(LONG tableId, LPCWSTR where, const LONG* columnIds, LONG* columnCount) {
  Links() = LinkSel();
  TableInfo t;
  if (!RequireOpen() || !LoadTable(tableId, t)) return -1;
  if (columnCount) *columnCount = static_cast<LONG>(t.columns.size());
  if (Given(where) || columnIds)
    return Fail(AAERR_NOT_SUPPORTED, "Not supported", "Conditions and column lists are not supported"), -1;
  return SelectRows(t, "", 0, 0, 0);
}

// Returns one cell as text, owned by the selection until the cell is read again or a new selection
// starts.
LPCWSTR aaApi_GetLinkDataColumnValue(LONG row, LONG column) {
  LinkSel& l = Links();
  if (row < 0 || row >= static_cast<LONG>(l.rows.size()) || column < 0 ||
      column >= static_cast<LONG>(l.table.columns.size())) {
    Fail(AAERR_INVALID_ARGUMENT, "Invalid index", "No such row or column in the link data");
    return nullptr;
  }
  const OptText& v = l.rows[row][column];
  // NULL and empty cells both give nullptr without an error; only a bad index records one.
  if (!v || v->empty()) return nullptr;
  return (l.texts[{row, column}] = ToWide(*v)).c_str();
}

LONG aaApi_GetLinkDataNumericColumnValue(LONG row, LONG column) {
  LinkSel& l = Links();
  if (row < 0 || row >= static_cast<LONG>(l.rows.size()) || column < 0 ||
      column >= static_cast<LONG>(l.table.columns.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid index", "No such row or column in the link data");
  const OptText& v = l.rows[row][column];
  // Takes the leading decimal number of the text: "12.7" gives 12, while "abc" and NULL give 0,
  // which cannot be told from a stored 0.
  return v ? static_cast<LONG>(std::strtol(v->c_str(), nullptr, 10)) : 0;
}

LONG aaApi_GetLinkDataColumnNumericProperty(LONG propertyId, LONG column) {
  LinkSel& l = Links();
  // Checked against the table, not the rows, so the columns can be described even when the
  // selection has no rows.
  if (column < 0 || column >= static_cast<LONG>(l.table.columns.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid index", "No such column in the link data");
  if (propertyId == LINKDATA_COLUMN_PROP_ID) return l.table.columns[column].id();
  if (propertyId == LINKDATA_COLUMN_PROP_TYPE) return l.table.columns[column].type;
  return Fail(AAERR_INVALID_ARGUMENT, "Unknown property", "No numeric link-data column property " + std::to_string(propertyId));
}

LPCWSTR aaApi_GetLinkDataColumnStringProperty(LONG propertyId, LONG column) {
  LinkSel& l = Links();
  if (column < 0 || column >= static_cast<LONG>(l.table.columns.size()) ||
      propertyId != LINKDATA_COLUMN_PROP_NAME) {
    Fail(AAERR_INVALID_ARGUMENT, "Invalid column property", "No such link-data column or property");
    return nullptr;
  }
  // Grows the list on the first call after a selection and changes nothing later, so names given
  // out for other columns stay valid.
  l.names.resize(l.table.columns.size());
  return (l.names[column] = ToWide(l.table.columns[column].name)).c_str();
}

// Parks a value for aaApi_UpdateEnvAttr; nothing reaches the database here. Setting the same
// column again replaces the earlier value.
BOOL aaApi_UpdateLinkDataColumnValue(LONG tableId, LONG columnId, LPCWSTR value) {
  if (!CheckColumn(tableId, columnId) || TakeInjectedFailure("aaApi_UpdateLinkDataColumnValue")) return 0;
  UpdateDesc()[tableId][columnId] = PendingValue(value);
  return 1;
}

// Parks a value for the next record made by aaApi_CreateEnvAttr. It is kept apart from the update
// values, so both can be pending for one table.
BOOL aaApi_SetLinkDataColumnValue(LONG tableId, LONG columnId, LPCWSTR value) {
  if (!CheckColumn(tableId, columnId)) return 0;
  InsertDesc()[tableId][columnId] = PendingValue(value);
  return 1;
}

// Writes the values pending for this table to one record. With none pending, WriteRecord only
// checks that the record exists.
BOOL aaApi_UpdateEnvAttr(LONG tableId, LONG attRecordId) {
  if (!RequireOpen() || TakeInjectedFailure("aaApi_UpdateEnvAttr")) return 0;
  auto it = UpdateDesc().find(tableId);
  static const std::map<LONG, OptText> none;
  if (!WriteRecord(tableId, attRecordId, it == UpdateDesc().end() ? none : it->second)) return 0;
  // Erased only after the write succeeded, so after a failure the values are still pending for
  // another try.
  UpdateDesc().erase(tableId);
  return 1;
}

// Drops the pending updates of all tables, not just one.
BOOL aaApi_FreeLinkDataUpdateDesc() {
  UpdateDesc().clear();
  return 1;
}

BOOL aaApi_FreeLinkDataInsertDesc() {
  InsertDesc().clear();
  return 1;
}

// Creates a record from the pending insert values and links it to the document in one transaction,
// so neither is left without the other.
LONG aaApi_CreateEnvAttr(LONG tableId, const AALINK* link, LONG* attRecordId) {
  if (!RequireOpen() || TakeInjectedFailure("aaApi_CreateEnvAttr")) return 0;
  if (!link || link->lItemType != 1)
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid link", "Only document links (item type 1) are supported");
  // The table and the document are read inside the new record's write transaction.
  std::optional<Txn> txn;
  if (!BeginChecked(txn)) return 0;
  {
    ReadScope scope;   // opens only on a read-only datasource, where the checks read first
    // The fresh read also makes sure that the remembered table CreateRecord uses next is current.
    if (!FindTable(tableId, true)) return 0;
    // The document must lie in the very folder named by the link, since both ids are stored in the
    // link row.
    Stmt s("SELECT 1 FROM documents WHERE id = ?1 AND project_id = ?2");
    s.Bind(1, link->lDocumentId).Bind(2, link->lProjectId);
    if (!s.Step())
      return Fail(AAERR_NOT_FOUND, "Document not found",
                  "Document " + std::to_string(link->lDocumentId) + " is not in folder " + std::to_string(link->lProjectId));
  }
  if (!BeginWrite(txn)) return 0;
  // With nothing pending the lookup adds an empty map, and a record without values is created.
  LONG record = CreateRecord(tableId, InsertDesc()[tableId], link->lProjectId, link->lDocumentId);
  if (!record || !txn->Commit()) return 0;
  // The pending values go only after the commit; a failure above keeps them for the next call.
  InsertDesc().erase(tableId);
  if (attRecordId) *attRecordId = record;
  return 1;
}

BOOL aaApi_DeleteEnvAttr(LONG tableId, LONG attRecordId) {
  if (TakeInjectedFailure("aaApi_DeleteEnvAttr")) return 0;
  TableInfo t;
  if (!RequireOpen() || !LoadTable(tableId, t)) return 0;
  // A DELETE that matches nothing still succeeds, so a missing record has to be found out
  // beforehand.
  if (!RecordExists(t, attRecordId))
    return Fail(AAERR_NOT_FOUND, "Record not found", "No attribute record " + std::to_string(attRecordId));
  Txn txn;
  std::string sql = "DELETE FROM " + QuoteId(t.name) + " WHERE A_ATTRNO = ?1";
  Stmt d(sql.c_str());
  d.Bind(1, attRecordId);
  Stmt l("DELETE FROM links WHERE table_id = ?1 AND record_id = ?2");
  l.Bind(1, tableId).Bind(2, attRecordId);
  // The chain stops at the first failure, so the commit is reached only when both the record and
  // its links were deleted.
  return txn.ok() && d.Run() && l.Run() && txn.Commit();
}

// Creates a linked record through aaApi_CreateEnvAttr, so pending insert values go into it and
// item types other than 1 are refused. The new record number is returned as text.
LONG aaApi_CreateLinkDataAndLink(LONG tableId, LONG itemType, LONG projectId, LONG documentId,
                                 LONG* columnId, LPWSTR valueBuffer, LONG bufferSize) {
  // Cleared first, so a failed call leaves 0 here.
  if (columnId) *columnId = 0;
  AALINK link{itemType, projectId, documentId};
  LONG record = 0;
  if (aaApi_CreateEnvAttr(tableId, &link, &record) != 1) return 0;
  // The record was just written through the table read afresh: its key column stands.
  const TableInfo* t = FindTable(tableId, false);
  if (columnId) *columnId = t ? t->idColumn : TableInfo{}.idColumn;
  if (valueBuffer) CopyOut(std::to_string(record), valueBuffer, bufferSize);
  return 1;
}

LONG aaApi_SelectEnvAttrDefs(LONG environmentId, LONG tableId, LONG columnId) {
  if (!RequireOpen()) return 0;
  // An environment or table id of 0 or less matches all of them. For the column only a negative id
  // does, so column 0 is a real filter value.
  Stmt s("SELECT id, table_id, column_id, field_type, flags, changeable, length, default_text, "
         "source_text FROM attr_defs WHERE (?1 <= 0 OR env_id = ?1) AND (?2 <= 0 OR table_id = ?2) "
         "AND (?3 < 0 OR column_id = ?3) ORDER BY column_id, id");
  s.Bind(1, environmentId).Bind(2, tableId).Bind(3, columnId);
  // The seven numbers and two texts are listed in the order of the SELECT above; a change to one
  // needs the same change in the other.
  LONG n = SelectDefs(AttrDefs(), s,
                      {ATTRDEF_PROP_ID, ATTRDEF_PROP_TABLEID, ATTRDEF_PROP_COLUMNID,
                       ATTRDEF_PROP_FIELDTYPE, ATTRDEF_PROP_FLAGS, ATTRDEF_PROP_CHANGEABLE,
                       ATTRDEF_PROP_LENGTH},
                      {ATTRDEF_PROP_DEFAULT, ATTRDEF_PROP_SOURCE});
  if (n == 0) Fail(AAERR_NOT_FOUND, "No attribute definitions", "The environment has no attribute definitions");
  return n;
}

LONG aaApi_GetEnvAttrDefNumericProperty(LONG propertyId, LONG index) {
  return DefNumber(AttrDefs(), "attribute definition", propertyId, index);
}
LPCWSTR aaApi_GetEnvAttrDefStringProperty(LONG propertyId, LONG index) {
  return DefText(AttrDefs(), "attribute definition", propertyId, index);
}

// Shared by both GUI selections. Environment, table and interface are left out of the filter at 0
// or less, the column only when negative.
static LONG SelectGui(LONG environmentId, LONG tableId, LONG columnId, LONG interfaceId) {
  if (!RequireOpen()) return 0;
  Stmt s("SELECT id, column_id, interface_id, label FROM gui_defs WHERE (?1 <= 0 OR env_id = ?1) "
         "AND (?2 <= 0 OR table_id = ?2) AND (?3 < 0 OR column_id = ?3) "
         "AND (?4 <= 0 OR interface_id = ?4) ORDER BY column_id, id");
  s.Bind(1, environmentId).Bind(2, tableId).Bind(3, columnId).Bind(4, interfaceId);
  LONG n = SelectDefs(GuiDefs(), s, {GUIDEF_PROP_ID, GUIDEF_PROP_COLUMNID, GUIDEF_PROP_INTERFACEID},
                      {GUIDEF_PROP_LABEL});
  if (n == 0) Fail(AAERR_NOT_FOUND, "No GUI definitions", "The environment has no GUI definitions");
  return n;
}

LONG aaApi_SelectEnvAttrGuiDefs(LONG environmentId, LONG tableId, LONG columnId, LONG interfaceId) {
  return SelectGui(environmentId, tableId, columnId, interfaceId);
}
// These arguments switch off all four filters, so the GUI definitions of every environment are
// selected.
LONG aaApi_SelectAllEnvAttrGuiDefs() { return SelectGui(0, 0, -1, 0); }
LONG aaApi_GetEnvAttrGuiDefNumericProperty(LONG propertyId, LONG index) {
  return DefNumber(GuiDefs(), "GUI definition", propertyId, index);
}
LPCWSTR aaApi_GetEnvAttrGuiDefStringProperty(LONG propertyId, LONG index) {
  return DefText(GuiDefs(), "GUI definition", propertyId, index);
}
LONG aaApi_GetActiveInterface(LONG /*type*/) { return 1; }

// The code filter compares the definition's id, not its code text, and is off when negative.
// Unlike the attribute and GUI selections, finding nothing returns 0 without recording an error.
LONG aaApi_SelectEnvCodeDefs(LONG environmentId, LONG tableId, LONG columnId, LONG codeId) {
  if (!RequireOpen()) return 0;
  Stmt s("SELECT id, column_id, code, value FROM code_defs WHERE (?1 <= 0 OR env_id = ?1) "
         "AND (?2 <= 0 OR table_id = ?2) AND (?3 < 0 OR column_id = ?3) AND (?4 < 0 OR id = ?4) "
         "ORDER BY column_id, id");
  s.Bind(1, environmentId).Bind(2, tableId).Bind(3, columnId).Bind(4, codeId);
  return SelectDefs(CodeDefs(), s, {CODEDEF_PROP_ID, CODEDEF_PROP_COLUMNID},
                    {CODEDEF_PROP_CODE, CODEDEF_PROP_VALUE});
}
LONG aaApi_GetEnvCodeDefNumericProperty(LONG propertyId, LONG index) {
  return DefNumber(CodeDefs(), "code definition", propertyId, index);
}
LPCWSTR aaApi_GetEnvCodeDefStringProperty(LONG propertyId, LONG index) {
  return DefText(CodeDefs(), "code definition", propertyId, index);
}

}  // extern "C"
