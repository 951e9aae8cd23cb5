// Workflows, states and applications (one selection each), and the read-only SQL buffer.
#include "internal.h"

namespace pwc {
namespace {

// A selection of (id, name) items.
struct NamedSel {
  // Id and UTF-8 name in the order the query returned them; an index given to the getters is a
  // position here.
  std::vector<std::pair<LONG, std::string>> rows;
  // Wide copies of the names, filled on request. They live here so that the pointers handed to
  // callers outlast the call.
  std::vector<std::wstring> names;
};
NamedSel& Workflows() { static NamedSel s; return s; }
NamedSel& States() { static NamedSel s; return s; }
NamedSel& Apps() { static NamedSel s; return s; }

// Replaces the selection even when the query then fails or finds nothing, so rows of an earlier
// selection never show through. Returns the row count, or -1 after a failed step, with the rows
// read so far left in place.
LONG Fill(NamedSel& sel, Stmt& s) {
  sel = NamedSel();
  while (s.Step()) sel.rows.emplace_back(static_cast<LONG>(s.Int(0)), s.Text(1).value_or(""));
  // Sized once here so that converting one name later does not move the others, whose pointers a
  // caller may still hold.
  sel.names.assign(sel.rows.size(), {});
  return s.Failed() ? -1 : static_cast<LONG>(sel.rows.size());
}

// Zero rows set a not-found error but still return 0; -1 means the statement failed and has set
// its own error.
LONG FillOne(NamedSel& sel, Stmt& s, const char* kind, LONG id) {
  LONG n = Fill(sel, s);
  if (n == 0) Fail(AAERR_NOT_FOUND, std::string(kind) + " not found", std::string(kind) + " " + std::to_string(id) + " does not exist");
  return n;
}

bool IndexOk(NamedSel& sel, LONG index, const char* kind) {
  if (index >= 0 && index < static_cast<LONG>(sel.rows.size())) return true;
  Fail(AAERR_INVALID_ARGUMENT, "Invalid index", std::string("Index outside the ") + kind + " selection");
  return false;
}

// The pointer returned belongs to the selection: use it before the same name is asked for again or
// the selection is refilled.
LPCWSTR Name(NamedSel& sel, LONG prop, LONG nameProp, LONG index, const char* kind) {
  if (!IndexOk(sel, index, kind)) return nullptr;
  if (prop != nameProp) {
    Fail(AAERR_INVALID_ARGUMENT, "Unknown property", std::string("No text ") + kind + " property " + std::to_string(prop));
    return nullptr;
  }
  return (sel.names[index] = ToWide(sel.rows[index].second)).c_str();
}

// Returns 0 for a bad index or property as well, so the last error tells that from a stored 0.
LONG Number(NamedSel& sel, LONG prop, LONG index, const char* kind) {
  if (!IndexOk(sel, index, kind)) return 0;
  // The id is the one numeric property. The GetId functions pass their own constant through this
  // test too, so those constants must equal 1.
  if (prop != 1) return Fail(AAERR_INVALID_ARGUMENT, "Unknown property", std::string("No numeric ") + kind + " property " + std::to_string(prop));
  return sel.rows[index].first;
}

// Lets a statement read, and nothing else.
int ReadOnlyAuthorizer(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

}  // namespace
}  // namespace pwc

using namespace pwc;

extern "C" {

LONG aaApi_SelectWorkflow(LONG workflowId) {
  if (!RequireOpen()) return -1;
  Stmt s("SELECT id, name FROM workflows WHERE id = ?1");
  s.Bind(1, workflowId);
  return FillOne(Workflows(), s, "Workflow", workflowId);
}

LONG aaApi_GetWorkflowCount() { return static_cast<LONG>(Workflows().rows.size()); }
LONG aaApi_GetWorkflowId(LONG index) { return Number(Workflows(), WORKFLOW_PROP_ID, index, "workflow"); }
LPCWSTR aaApi_GetWorkflowStringProperty(LONG propertyId, LONG index) {
  return Name(Workflows(), propertyId, WORKFLOW_PROP_NAME, index, "workflow");
}
LONG aaApi_GetWorkflowNumericProperty(LONG propertyId, LONG index) {
  return Number(Workflows(), propertyId, index, "workflow");
}

// Shares one selection with aaApi_SelectState: either call replaces the other's rows. Index 0 is
// the state with the lowest seq. A workflow without states gives the same 0 and error as an
// unknown one.
LONG aaApi_SelectStatesByWorkflow(LONG workflowId) {
  if (!RequireOpen()) return -1;
  Stmt s("SELECT s.id, s.name FROM workflow_states w JOIN states s ON s.id = w.state_id "
         "WHERE w.workflow_id = ?1 ORDER BY w.seq");
  s.Bind(1, workflowId);
  return FillOne(States(), s, "Workflow states of", workflowId);
}

LONG aaApi_SelectState(LONG stateId) {
  if (!RequireOpen()) return -1;
  Stmt s("SELECT id, name FROM states WHERE id = ?1");
  s.Bind(1, stateId);
  return FillOne(States(), s, "State", stateId);
}

LONG aaApi_GetStateId(LONG index) { return Number(States(), STATE_PROP_ID, index, "state"); }
LPCWSTR aaApi_GetStateStringProperty(LONG propertyId, LONG index) {
  return Name(States(), propertyId, STATE_PROP_NAME, index, "state");
}
LONG aaApi_GetStateNumericProperty(LONG propertyId, LONG index) {
  return Number(States(), propertyId, index, "state");
}

// Builds a separate buffer and leaves the selection of aaApi_SelectApplication alone. An empty
// table gives a buffer with no items, not null; the caller releases it with
// aaApi_DmsDataBufferFree.
HAADMSBUFFER aaApi_SelectApplicationDataBuffer() {
  if (!RequireOpen()) return nullptr;
  Stmt s("SELECT id, name FROM applications ORDER BY id");
  AaDmsBuffer buf;
  buf.kind = kBufferApplications;
  while (s.Step()) {
    AaDmsBuffer::Item item;
    item.numbers[APP_PROP_ID] = static_cast<LONG>(s.Int(0));
    item.texts[APP_PROP_NAME] = ToWide(s.Text(1).value_or(""));
    buf.items.push_back(std::move(item));
  }
  if (s.Failed()) return nullptr;
  return NewBuffer(std::move(buf));
}

LONG aaApi_SelectApplication(LONG applicationId) {
  if (!RequireOpen()) return -1;
  Stmt s("SELECT id, name FROM applications WHERE id = ?1");
  s.Bind(1, applicationId);
  return FillOne(Apps(), s, "Application", applicationId);
}

LONG aaApi_GetApplicationId(LONG index) { return Number(Apps(), APP_PROP_ID, index, "application"); }
LPCWSTR aaApi_GetApplicationStringProperty(LONG propertyId, LONG index) {
  return Name(Apps(), propertyId, APP_PROP_NAME, index, "application");
}
LONG aaApi_GetApplicationNumericProperty(LONG propertyId, LONG index) {
  return Number(Apps(), propertyId, index, "application");
}

HAADMSBUFFER aaApi_SqlSelectDataBuffer(LPCWSTR query, const void* /*reserved*/) {
  if (!RequireOpen()) return nullptr;
  std::string sql = ToUtf8(query);
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // SQLite consults the authorizer while it compiles. It applies to the whole connection, so it
  // must come off straight after the prepare, or the library's own writes would be refused as
  // well.
  sqlite3_set_authorizer(Db(), ReadOnlyAuthorizer, nullptr);
  int rc = sqlite3_prepare_v2(Db(), sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
  sqlite3_set_authorizer(Db(), nullptr, nullptr);
  // A null, blank or comment-only query compiles to SQLITE_OK with no statement, hence the second
  // test.
  if (rc != SQLITE_OK || !st) {
    std::string why = rc == SQLITE_AUTH ? "the statement does more than read"
                      : rc == SQLITE_OK ? "no statement given"
                                        : sqlite3_errmsg(Db());
    sqlite3_finalize(st);
    Fail(rc == SQLITE_AUTH ? AAERR_READ_ONLY_SQL : AAERR_DATABASE, "SQL refused", "SQL refused: " + why);
    return nullptr;
  }
  // SQLite compiles the first statement and points tail past it. "SELECT 1; " leaves a blank and
  // passes; "SELECT 1; SELECT 2" stops at the second S and is refused, as is a comment after the
  // semicolon.
  for (; tail && *tail; ++tail) {
    if (*tail != ' ' && *tail != ';' && *tail != '\t' && *tail != '\r' && *tail != '\n') {
      sqlite3_finalize(st);
      Fail(AAERR_READ_ONLY_SQL, "SQL refused", "SQL refused: only one statement may be given");
      return nullptr;
    }
  }
  if (!sqlite3_stmt_readonly(st)) {
    sqlite3_finalize(st);
    Fail(AAERR_READ_ONLY_SQL, "SQL refused", "SQL refused: the statement would write");
    return nullptr;
  }
  AaDmsBuffer buf;
  buf.kind = kBufferSql;
  int columns = sqlite3_column_count(st);
  // Names are stored even when no row follows, so an empty result still reports its columns.
  for (int c = 0; c < columns; ++c) buf.columnNames.push_back(ToWide(sqlite3_column_name(st, c)));
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::optional<std::wstring>> row;
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_NULL) {
        // An empty optional keeps SQL NULL distinct from an empty text.
        row.emplace_back();
      } else {
        // Fetched before the byte count: this call converts a number to text, 42 to "42", and the
        // count then measures that text.
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row.emplace_back(ToWide(std::string(t, sqlite3_column_bytes(st, c))));
      }
    }
    buf.cells.push_back(std::move(row));
  }
  // An error partway discards the rows already read. DbError takes SQLite's message before the
  // finalize.
  if (rc != SQLITE_DONE) {
    DbError("SQL query");
    sqlite3_finalize(st);
    return nullptr;
  }
  sqlite3_finalize(st);
  return NewBuffer(std::move(buf));
}

// Null means either a NULL cell or a bad argument, and only the latter sets the last error. The
// text belongs to the buffer and goes when that is freed.
LPCWSTR aaApi_SqlSelectDataBufGetValue(HAADMSBUFFER buffer, LONG row, LONG column) {
  AaDmsBuffer* b = GetBuffer(buffer);
  if (!b || b->kind != kBufferSql || row < 0 || row >= static_cast<LONG>(b->cells.size()) ||
      column < 0 || column >= static_cast<LONG>(b->columnNames.size())) {
    Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer index", "No such cell in the SQL buffer");
    return nullptr;
  }
  const auto& cell = b->cells[row][column];
  return cell ? cell->c_str() : nullptr;
}

// 0 is a query without rows; -1 is a handle that is not a live SQL buffer, and sets no error.
LONG aaApi_SqlSelectDataBufGetRows(HAADMSBUFFER buffer) {
  AaDmsBuffer* b = GetBuffer(buffer);
  return b && b->kind == kBufferSql ? static_cast<LONG>(b->cells.size()) : -1;
}

LONG aaApi_SqlSelectDataBufGetColumns(HAADMSBUFFER buffer) {
  AaDmsBuffer* b = GetBuffer(buffer);
  return b && b->kind == kBufferSql ? static_cast<LONG>(b->columnNames.size()) : -1;
}

}  // extern "C"
