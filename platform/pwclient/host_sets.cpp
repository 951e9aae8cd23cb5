// Flat sets: a set is itself a document in its folder (item type 1) and holds members in the
// order they were added.
#include <sqlite3.h>

#include "aaapi_host.h"
#include "datasource.h"

namespace {

bool DocumentExists(sqlite3* db, LONG projectId, LONG documentId) {
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT 1 FROM documents WHERE id = ? AND project_id = ?", -1, &q, nullptr);
  sqlite3_bind_int64(q, 1, documentId);
  sqlite3_bind_int64(q, 2, projectId);
  bool found = sqlite3_step(q) == SQLITE_ROW;
  sqlite3_finalize(q);
  return found;
}

bool Exec(sqlite3* db, const char* sql, std::initializer_list<long long> ints,
          const std::string* text1 = nullptr, const std::string* text2 = nullptr) {
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) return false;
  int i = 1;
  for (long long v : ints) sqlite3_bind_int64(q, i++, v);
  if (text1) sqlite3_bind_text(q, i++, text1->c_str(), -1, SQLITE_TRANSIENT);
  if (text2) sqlite3_bind_text(q, i++, text2->c_str(), -1, SQLITE_TRANSIENT);
  bool ok = sqlite3_step(q) == SQLITE_DONE;
  sqlite3_finalize(q);
  return ok;
}

bool AddMember(sqlite3* db, LONG setId, LONG projectId, LONG documentId, LONG memberType) {
  if (!DocumentExists(db, projectId, documentId)) {
    pwc::SetLastErrorUtf8(11, "Document not found",
                          "No document " + std::to_string(documentId) + " in folder " +
                              std::to_string(projectId));
    return false;
  }
  return Exec(db,
              "INSERT OR IGNORE INTO set_members(set_id, project_id, document_id, member_type) "
              "VALUES(?,?,?,?)",
              {setId, projectId, documentId, memberType});
}

}  // namespace

namespace pwhost {

bool GetFlatSet(LONG setId, FlatSet& set) {
  sqlite3* db = pwc::Db();
  if (!db) return false;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT project_id, set_document_id, name FROM sets WHERE id = ?", -1, &q, nullptr);
  sqlite3_bind_int64(q, 1, setId);
  bool found = sqlite3_step(q) == SQLITE_ROW;
  if (found) {
    set = FlatSet{};
    set.setId = setId;
    set.projectId = static_cast<LONG>(sqlite3_column_int64(q, 0));
    set.documentId = static_cast<LONG>(sqlite3_column_int64(q, 1));
    const unsigned char* name = sqlite3_column_text(q, 2);
    set.name = pwc::ToWide(name ? reinterpret_cast<const char*>(name) : "");
  }
  sqlite3_finalize(q);
  if (!found) return false;
  sqlite3_prepare_v2(db, "SELECT project_id, document_id FROM set_members WHERE set_id = ? ORDER BY rowid",
                     -1, &q, nullptr);
  sqlite3_bind_int64(q, 1, setId);
  while (sqlite3_step(q) == SQLITE_ROW)
    set.members.push_back({static_cast<LONG>(sqlite3_column_int64(q, 0)),
                           static_cast<LONG>(sqlite3_column_int64(q, 1))});
  sqlite3_finalize(q);
  return true;
}

}  // namespace pwhost

extern "C" {

LONG aaApi_CreateFlatSet(LONG projectId, LONG* setDocumentId, LONG* setId, ULONG /*flags*/,
                         LPCWSTR name, LPCWSTR description, LONG memberProjectId,
                         LONG memberDocumentId, LONG memberType) {
  sqlite3* db = pwc::Db();
  if (!db) {
    pwc::SetLastErrorUtf8(1, "No datasource", "aaApi_CreateFlatSet: no datasource is open");
    return 0;
  }
  if (!name || !*name) {
    pwc::SetLastErrorUtf8(4, "Invalid name", "A flat set needs a name");
    return 0;
  }
  if (!DocumentExists(db, memberProjectId, memberDocumentId)) {
    pwc::SetLastErrorUtf8(11, "Document not found", "The first member of the set does not exist");
    return 0;
  }
  LONG documentId = 0, attRecordId = 0;
  if (!aaApi_CreateDocument(&documentId, projectId, 0, 0, 0, 0, 0, 0, nullptr, nullptr, name,
                            description, nullptr, 0, 0, nullptr, 0, &attRecordId))
    return 0;   // the data side has set the last error
  std::string nameText = pwc::ToUtf8(name), descText = pwc::ToUtf8(description);
  bool ok = Exec(db, "UPDATE documents SET item_type = 1 WHERE id = ?", {documentId}) &&
            Exec(db, "INSERT INTO sets(project_id, set_document_id, name, description) VALUES(?,?,?,?)",
                 {projectId, documentId}, &nameText, &descText);
  if (!ok) {
    pwc::SetLastErrorUtf8(5, "Cannot create set", sqlite3_errmsg(db));
    return 0;
  }
  LONG id = static_cast<LONG>(sqlite3_last_insert_rowid(db));
  AddMember(db, id, memberProjectId, memberDocumentId, memberType);
  if (setDocumentId) *setDocumentId = documentId;
  if (setId) *setId = id;
  return id;
}

BOOL aaApi_AddFlatSetMember(LONG setId, LONG projectId, LONG documentId, LONG memberType) {
  sqlite3* db = pwc::Db();
  if (!db) {
    pwc::SetLastErrorUtf8(1, "No datasource", "aaApi_AddFlatSetMember: no datasource is open");
    return 0;
  }
  pwhost::FlatSet set;
  if (setId <= 0 || !pwhost::GetFlatSet(setId, set)) {
    pwc::SetLastErrorUtf8(12, "Set not found", "No flat set has the id " + std::to_string(setId));
    return 0;
  }
  return AddMember(db, setId, projectId, documentId, memberType) ? 1 : 0;
}

}  // extern "C"
