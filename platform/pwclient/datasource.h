// Internal interface of the datasource library for its own host-side files, pwadmin, the host
// program and tests: opening a datasource, the current user, the SQLite connection, the last
// error, data buffers and the current document selection. Not part of the aaApi_ surface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aaapi.h"

struct sqlite3;

// A data buffer as the aaApi_ buffer calls see it: items with numeric and text properties
// (aaApi_DmsDataBuffer*), or a grid of cells (aaApi_SqlSelectDataBuf*).
struct AaDmsBuffer {
  struct Item {
    std::map<LONG, LONG> numbers;
    std::map<LONG, std::wstring> texts;
  };
  int kind = 0;                       // one of pwc::BufferKind
  std::vector<Item> items;
  std::vector<std::wstring> columnNames;
  std::vector<std::vector<std::optional<std::wstring>>> cells;   // rows x columns
};

namespace pwc {

enum BufferKind { kBufferSql = 1, kBufferDocuments = 2, kBufferApplications = 3,
                  kBufferSavedSearches = 4, kBufferCriteria = 5, kBufferOther = 9 };

// The schema version a datasource file carries (PRAGMA user_version).
constexpr int kSchemaVersion = 1;
// File of the SQLite database inside a datasource folder, and the folder of document files.
constexpr const char* kDatabaseFile = "datasource.db";
constexpr const char* kStorageFolder = "storage";
// Contents written inside a transaction wait here ("<pid>-<n>-<document id>") until the
// outermost commit moves them into storage. Opening a datasource for writing clears what
// processes that ended left here.
constexpr const char* kStagingFolder = "staging";

// ---- opening -------------------------------------------------------------------------------
// Opens the datasource in `folder` (a Linux path). create: make an empty datasource (schema
// only) when the folder holds none. A file that is not a datasource, or one of another schema
// version, is refused with a clear error and left untouched. The current user becomes the
// datasource's user named by $USER (created when missing); change it with SetCurrentUser.
bool OpenDatasource(const std::string& folder, bool create, std::string* error);
// The datasource the host and pwadmin use when none is named: $CORVANE_DATASOURCE, else
// $CORVANE_PREFIX/datasource (prefix default $HOME/.corvane).
std::string DefaultDatasourceFolder();
// Opens the datasource `folder` names, else the one $CORVANE_DATASOURCE names (both must
// exist), else the embedded default $CORVANE_PREFIX/datasource, which is created and filled
// from the built-in demo seed on first use.
bool OpenOrCreateDefault(const std::string& folder, std::string* error);
void CloseDatasource();
bool IsOpen();
// The datasource is open for reading only: the user has no write access to its file or folder.
// Every write then fails with AAERR_ACCESS_DENIED ("No write access").
bool IsReadOnly();
std::string DatasourceFolder();          // empty when none is open
sqlite3* Db();                           // the open connection, null when none

// ---- the current user ----------------------------------------------------------------------
// The user must exist in the datasource (create: add it when missing).
bool SetCurrentUser(const std::string& userName, bool create, std::string* error);
LONG CurrentUserId();
std::string CurrentUserName();
// The user's working folder for copy-outs and check-outs, one per datasource and user (created
// on demand; isFolder, when given: whether a folder is there now).
std::string WorkingFolder(bool* isFolder = nullptr);

// ---- seeds ---------------------------------------------------------------------------------
// Applies a seed text (see platform/pwadmin/README.md) to the open datasource in one
// transaction; baseDir resolves relative "source=" files. On failure nothing is kept.
bool ApplySeed(const std::string& seedText, const std::string& baseDir, std::string* error);
// The demo seed built into the library, and the demo's files (real drawings and prints), by name,
// that its documents take with "bundled=NAME".
const std::string& DemoSeed();
const std::map<std::string, std::string>& DemoFiles();

// ---- last error ----------------------------------------------------------------------------
void SetLastError(LONG id, const std::wstring& message, const std::wstring& detail);
void SetLastErrorUtf8(LONG id, const std::string& message, const std::string& detail);
void ClearLastError();

// ---- failure injection for tests -----------------------------------------------------------
// Every write call passes a failure-injection point at its start. In-process tests use these;
// a whole process takes its faults from $CORVANE_DS_FAULT, read when the datasource is opened
// (its syntax: platform/pwclient/README.md).
// The next call of that aaApi_ name (e.g. "aaApi_UpdateEnvAttr") fails with AAERR_INJECTED.
// "aaApi_CreateDocument+created": the document is made, then the call reports that failure.
void InjectFailure(const std::string& callName);
// The calls of that name with these numbers (counted from 1 from now on) fail with
// AAERR_INJECTED.
void InjectFailureAt(const std::string& callName, const std::set<int>& callNumbers);
// True (and consumes it) when a failure was injected for callName; sets the last error.
bool TakeInjectedFailure(const std::string& callName);
// A function the library runs each time it passes a named point, with its context; null
// removes it. Points: "aaApi_CheckOutDocument:read" (the document was read as not checked out,
// nothing written yet: a second connection may act there); "aaApi_CreateDocument:start" (nothing
// read or written yet: another user may make a document of the same name there);
// "aaApi_SelectLinkDataByObject:start" and "aaApi_DeleteDocument:start" (nothing read yet: another
// user may change or take the document there).
void SetTestHook(const std::string& point, void (*hook)(void* context), void* context);

// ---- buffers -------------------------------------------------------------------------------
// Hands a buffer to the caller as a handle; aaApi_DmsDataBufferFree releases it.
HAADMSBUFFER NewBuffer(AaDmsBuffer buffer);
// The buffer behind a handle, null when the handle is not a live buffer.
AaDmsBuffer* GetBuffer(HAADMSBUFFER handle);

// ---- the document selection ----------------------------------------------------------------
struct DocumentRef {
  LONG projectId = 0;
  LONG documentId = 0;
};
// The current document selection (what the last aaApi_SelectDocument* call chose).
std::vector<DocumentRef> DocumentSelection();
// The attribute record linked to a document in its folder's environment table, 0 when none.
LONG AttRecordOf(LONG projectId, LONG documentId);

// ---- texts ---------------------------------------------------------------------------------
std::string ToUtf8(const wchar_t* wide);            // null -> ""
std::wstring ToWide(const std::string& utf8);

}  // namespace pwc
