// The attribute row of one document, read once for a command that reads several of its values
// in a row (the attribute checks): values by column name, writes through SetDocAtt and into the
// copy. A folder's environment table is looked up once while the caller keeps the tables
// (KeepTables); otherwise every look-up is made afresh. A failed look-up is never remembered.
// Ids are signed 32-bit; texts 8-bit.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class AttRowCache {
 public:
  // The first row linked to the document, read and kept; its record id, as GetAttRecordId takes
  // it (with its log lines), 0 when there is none.
  int32_t LoadDocument(int32_t projectId, int32_t documentId);
  // The value of a column (its name in any case), empty when the row has no such column. The row
  // of (projectId, documentId, attRecordId) is read first when another one is held.
  std::string Get(int32_t projectId, int32_t documentId, int32_t attRecordId, const char* name);
  // SetDocAtt (the held log lines go out first); the copy follows a successful write.
  int Set(int32_t projectId, int32_t documentId, int32_t attRecordId, const char* name, const std::string& value);
  // The next read reads the row afresh.
  void Forget() { row_ = Row(); }
  // While kept, a folder's table is looked up once; outside, every look-up forgets the rest.
  void KeepTables(bool keep) { keepTables_ = keep; }
  void ForgetTables() { tables_.clear(); }

 private:
  struct Row {
    int32_t project = 0, document = 0, record = 0;
    bool loaded = false;
    std::map<std::string, std::string> values;   // upper-case column name -> value
  };
  struct FolderTable {
    int32_t environment = 0, table = 0, idColumn = 0;
  };
  bool TableOf(int32_t projectId, FolderTable& t);
  void Load(int32_t projectId, int32_t documentId, int32_t attRecordId);
  bool Holds(int32_t projectId, int32_t documentId, int32_t attRecordId) const {
    return row_.loaded && row_.project == projectId && row_.document == documentId && row_.record == attRecordId;
  }

  Row row_;
  std::map<int32_t, FolderTable> tables_;
  bool keepTables_ = false;
};
