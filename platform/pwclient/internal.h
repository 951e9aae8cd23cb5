// Private helpers of the data side of the client library: prepared statements, transactions,
// the current selections and the pending link-data descriptors.
#pragma once

#ifndef PWCLIENT_INTERNAL
#error "a private header of the pwclient library; include pwclient/aaapi.h or pwclient/datasource.h"
#endif

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "datasource.h"

namespace pwc {

using OptText = std::optional<std::string>;   // UTF-8, nullopt = no value

// A statement from the connection's cache, reset and unbound when it goes out of scope.
class Stmt {
 public:
  explicit Stmt(const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Stmt& Bind(int index, int64_t value);
  Stmt& Bind(int index, const std::string& text);
  Stmt& Bind(int index, const OptText& text);
  Stmt& BindNull(int index);
  // True while a row is available; false at the end or on an error (then Failed() is true and
  // the last error is set).
  bool Step();
  // Runs to the end; false on an error.
  bool Run();
  bool Failed() const { return failed_; }
  int64_t Int(int column) const;
  OptText Text(int column) const;
  bool IsNull(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
  bool failed_ = false;
};

// A write transaction: BEGIN IMMEDIATE at the outermost level, a savepoint inside another.
// At the outermost level it ends a read transaction a caller holds and begins it again after.
// Rolled back unless Commit() succeeds. Files registered while it is open (StagedContent,
// RemoveOnRollback, RemoveOnCommit) follow it: a rollback at any level undoes that level's
// files, and only the outermost commit puts staged contents into storage.
class Txn {
 public:
  Txn();
  ~Txn();
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  bool ok() const { return ok_; }
  bool Commit();

 private:
  void ResumeReads();

  bool ok_ = false;
  bool done_ = false;
  bool resumeReads_ = false;   // an outermost write that ended a held read transaction
  int level_ = 0;
  size_t fileMark_ = 0;
};

// The write transaction of a call whose checks read inside it (one lock for the call; what was
// checked stays so until the write; a failing check rolls it back with nothing changed).
// BeginChecked begins it before the checks, except on a read-only datasource, whose checks
// read first so that their failures still come before its refusal to write; BeginWrite
// begins it there (and fails) after them.
bool BeginChecked(std::optional<Txn>& txn);
bool BeginWrite(std::optional<Txn>& txn);

// One read transaction around the statements of a read-only client call: one snapshot and one
// read lock for the call instead of one a statement. It opens only when no transaction is open
// and commits when it goes out of scope; never put one around a call that writes.
class ReadScope {
 public:
  ReadScope();
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  bool began_ = false;
};

// True when the connection sees committed data only: no transaction is open, or only a
// ReadScope's. Process-local caches of committed data are filled and used only then.
bool ReadsCommitted();

// A path in the staging folder to write a document's new content to, inside an open Txn
// (empty, last error set, when none is open). The outermost commit renames it over the
// document's storage file; a rollback removes it.
std::string StagedContent(LONG documentId);
// A file written inside the open Txn outside storage (a working copy): removed on rollback.
void RemoveOnRollback(const std::string& path);
// A storage file to remove once the outermost Txn commits (a deleted document's content).
void RemoveOnCommit(const std::string& path);

// Runs the test hook set for that point (see SetTestHook), if any.
void RunTestHook(const char* point);
// ---- test faults (faults.cpp) ----
// Reads $CORVANE_DS_FAULT afresh (at each opening, its counts start there): false with the error
// `bad $CORVANE_DS_FAULT "...": <what is wrong>` when it is not of its syntax.
bool LoadFaultSwitch(std::string* error);
// The "commit" point of $CORVANE_DS_FAULT: the process killed before its N-th outermost commit
// (the write is lost), or that commit failing as an injected failure (true; the caller rolls back).
bool StopAtCommit();
// A document was made (inside its transaction): the "document" point of $CORVANE_DS_FAULT.
void CountDocumentMade();

// Runs one SQL text without results; false (last error set) on failure.
bool Exec(const std::string& sql);
// Reports a database failure as the last error.
void DbError(const std::string& what);
// Quotes an identifier for SQL ("name" with doubled quotes).
std::string QuoteId(const std::string& name);

// Counts the datasources opened in this process (caches compare it).
uint64_t OpenGeneration();
// Counts the rows of projects and env_tables this connection has changed (inserted, updated or
// deleted, in any transaction), for what is remembered of the folders' environment tables.
uint64_t FolderTableChanges();
// Fails with AAERR_NO_DATASOURCE when no datasource is open.
bool RequireOpen();
// Sets the last error and returns 0, for the one-line failure paths of the calls.
int Fail(LONG id, const std::string& message, const std::string& detail = {});

// Wide API text -> UTF-8; null stays null.
OptText FromApi(LPCWSTR text);
// "" and null are "not given".
bool Given(LPCWSTR text);
// Copies text into a caller's wide buffer; false when it does not fit.
bool CopyOut(const std::string& utf8, LPWSTR buffer, LONG size);
// Windows path text or Linux path from the API -> Linux path.
std::string LocalPath(LPCWSTR path);
// Equality of names without regard to case, folded by the code page as the system folds names.
bool SameName(const std::string& a, const std::string& b);

// ---- rows the selections hold ---------------------------------------------------------------
struct DocRow {
  LONG id = 0, projectId = 0, applicationId = 0, departmentId = 0, workflowId = 0, stateId = 0;
  LONG itemType = 0, activeId = 0, versionSeq = 0, outUserId = 0, hasContent = 0;
  OptText name, fileName, description, version, outPath;
  GUID guid{};
};
// The columns DocFromRow reads, for "SELECT <kDocColumns> FROM documents d ...".
extern const char* const kDocColumns;
DocRow DocFromRow(const Stmt& s);
bool LoadDoc(LONG documentId, DocRow& doc);   // sets the last error when missing

struct ColumnRow {
  LONG tableId = 0, position = 0, type = COLUMN_TYPE_TEXT, length = 255;
  std::string name;
  LONG id() const { return position + 1; }
};
struct TableInfo {
  LONG id = 0, envId = 0, idColumn = 1;
  std::string name;                      // the SQL table
  std::vector<ColumnRow> columns;        // in position order
};
bool LoadTable(LONG tableId, TableInfo& table);   // sets the last error when missing
// The cached table, valid until the schema changes; null (last error set) when missing.
// fresh: re-read it when the schema changed since (else a cached table is taken as it is).
const TableInfo* FindTable(LONG tableId, bool fresh);
// The environment table of a folder (its own environment or its nearest ancestor's); 0 none.
LONG TableOfProject(LONG projectId, LONG* envId);

// ---- internal operations shared by the calls and the seed reader ----------------------------
struct NewDoc {
  LONG projectId = 0, applicationId = 0, departmentId = 0, itemType = 0;
  std::string sourceFile;                // Linux path, empty = no content
  OptText fileName, name, description, version;
  bool leaveOut = false;
  std::string content;                   // used when contentGiven
  bool contentGiven = false;
  LONG stateId = 0;                      // 0 = the workflow's first state
  // The record's values; null = the staged insert values (which the creation consumes).
  const std::map<LONG, OptText>* values = nullptr;
};
// Creates the document and its attribute record (from the staged inserts); ids out.
bool CreateDocumentInternal(const NewDoc& nd, LONG& documentId, LONG& attRecordId,
                            std::string* workingPath);
// A new record in a table from the given values (column id -> value), linked to a document
// when documentId > 0. Returns the record id, 0 on failure. Inside the caller's write
// transaction it is part of it (the caller rolls back on failure); else it has its own.
LONG CreateRecord(LONG tableId, const std::map<LONG, OptText>& values, LONG projectId,
                  LONG documentId);
// Writes values (column id -> value) into one record in one transaction.
bool WriteRecord(LONG tableId, LONG recordId, const std::map<LONG, OptText>& values);
// Creates a folder (parent 0 = top level); 0 envId/workflowId inherit the parent's.
LONG CreateProjectInternal(LONG parentId, const std::string& name, const OptText& description,
                           LONG envId, LONG workflowId, LONG managerId);
LONG ProjectIdByPath(const std::string& utf8Path);
std::string ProjectPath(LONG projectId, char separator, bool* ok);
// Storage file of a document's content.
std::string StoragePath(LONG documentId);
// The file holding a document's content as this connection sees it: the content staged by
// the open transaction, else the storage file.
std::string ContentPath(LONG documentId);
// Copies a file (Linux paths); false with the last error set on failure.
bool CopyLocalFile(const std::string& from, const std::string& to);
// Copies a file into two places with one read of it (a new document's staged content and its
// working copy), each as CopyLocalFile would: false with the last error set on failure, when
// neither is left behind.
bool CopyLocalFileTwice(const std::string& from, const std::string& first, const std::string& second);
// A file name safe to use inside a folder: no separators, no control characters.
bool SafeFileName(const std::string& name);
// Sets a document's state along its workflow with a history entry.
bool ChangeState(const DocRow& doc, LONG workflowId, LONG stateId, ULONG flags,
                 const OptText& comment);
LONG UserIdByName(const std::string& name);

// Pending link-data descriptors: table id -> column id -> value.
using Descriptor = std::map<LONG, std::map<LONG, OptText>>;
Descriptor& UpdateDesc();
Descriptor& InsertDesc();

}  // namespace pwc
