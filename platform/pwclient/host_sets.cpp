// Flat sets: a set is itself a document in its folder (item type 1) and holds members in the
// order they were added.
#include "aaapi_host.h"
#include "internal.h"
#include "schema.h"

namespace {

using pwc::Fail;
using pwc::Stmt;

// Stores flat sets in the datasource and reads them back. Creating a set makes its document, its
// row in sets and its first member in one transaction; later members go through the same AddMember
// helper, which uses this check to refuse a document that isn't in the given folder. Reading a set
// returns its members by rowid. The calls need an open datasource.
bool DocumentExists(LONG projectId, LONG documentId) {
  Stmt q("SELECT 1 FROM documents WHERE id = ?1 AND project_id = ?2");
  q.Bind(1, documentId).Bind(2, projectId);
  return q.Step();
}

// Its transaction is a savepoint when aaApi_CreateFlatSet calls it and a full one when
// aaApi_AddFlatSetMember does. A row that would break a uniqueness rule is ignored and still
// counts as success.
bool AddMember(LONG setId, LONG projectId, LONG documentId, LONG memberType) {
  if (!DocumentExists(projectId, documentId))
    return Fail(AAERR_NOT_FOUND, "Document not found",
                "No document " + std::to_string(documentId) + " in folder " + std::to_string(projectId));
  pwc::Txn txn;
  Stmt q("INSERT OR IGNORE INTO set_members(set_id, project_id, document_id, member_type) "
         "VALUES(?1, ?2, ?3, ?4)");
  q.Bind(1, setId).Bind(2, projectId).Bind(3, documentId).Bind(4, memberType);
  return txn.ok() && q.Run() && txn.Commit();
}

}  // namespace

namespace pwhost {

// Returns false and leaves set unchanged if the id is unknown or no datasource is open. A set
// without members is still found.
bool GetFlatSet(LONG setId, FlatSet& set) {
  if (!pwc::IsOpen()) return false;
  {
    Stmt q("SELECT project_id, set_document_id, name FROM sets WHERE id = ?1");
    q.Bind(1, setId);
    if (!q.Step()) return false;
    // Clears members left from an earlier use, since the loop below appends.
    set = FlatSet{};
    set.setId = setId;
    set.projectId = static_cast<LONG>(q.Int(0));
    set.documentId = static_cast<LONG>(q.Int(1));
    set.name = pwc::ToWide(q.Text(2).value_or(""));
  }
  Stmt q("SELECT project_id, document_id FROM set_members WHERE set_id = ?1 ORDER BY rowid");
  q.Bind(1, setId);
  while (q.Step())
    set.members.push_back({static_cast<LONG>(q.Int(0)), static_cast<LONG>(q.Int(1))});
  return true;
}

// NOCASE folds ASCII letters only, so "VALVES" finds "Valves" but accented letters must match in
// case. Among several matches the lowest id wins.
LONG FindFlatSet(LONG projectId, const std::wstring& name, LONG* setDocumentId) {
  // Cleared first, so the caller reads 0 on the paths that find nothing.
  if (setDocumentId) *setDocumentId = 0;
  if (!pwc::IsOpen()) return 0;
  Stmt q("SELECT id, set_document_id FROM sets WHERE project_id = ?1 AND name = ?2 COLLATE NOCASE ORDER BY id");
  q.Bind(1, projectId).Bind(2, pwc::FromApi(name.c_str()));
  if (!q.Step()) return 0;
  if (setDocumentId) *setDocumentId = static_cast<LONG>(q.Int(1));
  return static_cast<LONG>(q.Int(0));
}

std::wstring UserName(LONG userId) {
  if (!pwc::IsOpen()) return {};
  Stmt q("SELECT name FROM users WHERE id = ?1");
  q.Bind(1, userId);
  return q.Step() ? pwc::ToWide(q.Text(0).value_or("")) : std::wstring();
}

}  // namespace pwhost

extern "C" {

LONG aaApi_CreateFlatSet(LONG projectId, LONG* setDocumentId, LONG* setId, ULONG /*flags*/,
                         LPCWSTR name, LPCWSTR description, LONG memberProjectId,
                         LONG memberDocumentId, LONG memberType) {
  if (pwc::TakeInjectedFailure("aaApi_CreateFlatSet")) return 0;
  if (!pwc::RequireOpen()) return 0;
  if (!name || !*name) return Fail(AAERR_INVALID_ARGUMENT, "Invalid name", "A flat set needs a name");
  // Checked before the transaction begins, so a wrong first member is refused without creating a
  // document.
  if (!DocumentExists(memberProjectId, memberDocumentId))
    return Fail(AAERR_NOT_FOUND, "Document not found", "The first member of the set does not exist");
  // The set document, the set and its first member are made together or not at all.
  pwc::Txn txn;
  if (!txn.ok()) return 0;
  LONG documentId = 0, attRecordId = 0;
  if (!aaApi_CreateDocument(&documentId, projectId, 0, 0, 0, 0, 0, 0, nullptr, nullptr, name,
                            description, nullptr, 0, 0, nullptr, 0, &attRecordId))
    return 0;   // the data side has set the last error
  // The document is created like any other and becomes a set through its item type.
  Stmt item("UPDATE documents SET item_type = 1 WHERE id = ?1");
  item.Bind(1, documentId);
  static const std::string insert =
      "INSERT INTO sets(project_id, set_document_id, name, description, id) VALUES(?1, ?2, ?3, ?4, (" +
      std::string(pwc::kNextSetIdSql) + "))";
  Stmt ins(insert.c_str());
  ins.Bind(1, projectId).Bind(2, documentId).Bind(3, pwc::FromApi(name)).Bind(4, pwc::FromApi(description));
  if (!item.Run() || !ins.Run()) return 0;
  // Read before AddMember, whose insert may change the last row id.
  LONG id = static_cast<LONG>(sqlite3_last_insert_rowid(pwc::Db()));
  // AddMember's commit ends just its savepoint; the outer Commit makes the work permanent. If
  // either fails, the set and its document are rolled back too.
  if (!AddMember(id, memberProjectId, memberDocumentId, memberType) || !txn.Commit()) return 0;
  // The outputs are written after the commit, so a failed call never hands out ids of rolled-back
  // rows.
  if (setDocumentId) *setDocumentId = documentId;
  if (setId) *setId = id;
  return id;
}

// The set is loaded just to prove that it exists; AddMember then checks the document.
BOOL aaApi_AddFlatSetMember(LONG setId, LONG projectId, LONG documentId, LONG memberType) {
  if (pwc::TakeInjectedFailure("aaApi_AddFlatSetMember")) return 0;
  if (!pwc::RequireOpen()) return 0;
  pwhost::FlatSet set;
  if (setId <= 0 || !pwhost::GetFlatSet(setId, set))
    return Fail(AAERR_NOT_FOUND, "Set not found", "No flat set has the id " + std::to_string(setId));
  return AddMember(setId, projectId, documentId, memberType) ? 1 : 0;
}

}  // extern "C"
