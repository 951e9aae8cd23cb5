// The open datasource, the current user, the last error, buffers, statements and transactions
// (failure injection: faults.cpp).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "schema.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;

namespace pwc {
namespace {

struct FileAction {
  enum Kind { kPublish, kRemoveOnRollback, kRemoveOnCommit } kind;
  std::string path, target;   // target: the storage file a staged content becomes
};

struct SqlHash {
  using is_transparent = void;
  size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

struct State {
  sqlite3* db = nullptr;
  std::string folder;
  LONG userId = 0;
  std::string userName;
  std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> cache;   // found by the text as given
  std::vector<sqlite3_stmt*> busy;   // cached statements in use (a few at a time)
  int txnDepth = 0;
  LONG errorId = 0;
  std::wstring errorMessage, errorDetail;
  std::set<AaDmsBuffer*> buffers;
  Descriptor update, insert;
  uint64_t generation = 0;
  uint64_t folderTableChanges = 0;   // rows of projects and env_tables changed by this connection
  bool readScope = false;   // the open transaction is a ReadScope's
  bool readOnly = false;
  // Files of the open transactions, in the order they were registered.
  std::vector<FileAction> files;
  uint64_t staged = 0;
  std::map<std::string, std::pair<void (*)(void*), void*>> hooks;
};

State& S() {
  static State state;
  return state;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Validates an existing database file before anything is written to it. cannotRead: the
// file could not be read at all (access, not content); the error then says why.
bool CheckExisting(sqlite3* db, const std::string& path, std::string* error,
                   bool* cannotRead = nullptr) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'format'", -1, &st, nullptr);
  std::string format;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && sqlite3_column_text(st, 0))
      format = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  int primary = rc & 0xff;
  std::string why = sqlite3_errmsg(db);   // taken before anything else runs on the connection
  sqlite3_finalize(st);
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM ||
      primary == SQLITE_AUTH || primary == SQLITE_IOERR || primary == SQLITE_BUSY) {
    if (cannotRead) *cannotRead = true;
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  if (format != kFormatName) {
    *error = path + " is not a Corvane datasource";
    return false;
  }
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    version = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  if (version != kSchemaVersion) {
    *error = path + " has datasource schema version " + std::to_string(version) +
             "; this program reads version " + std::to_string(kSchemaVersion);
    return false;
  }
  return true;
}

bool RawExec(sqlite3* db, const std::string& sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    if (error) *error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return false;
  }
  return true;
}

void SweepStaging();

// Counts the rows this connection changes in the tables that say which environment table a
// folder has (committed or not: a rollback only makes a remembered answer be read again).
void NoteRowChange(void*, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "projects") == 0 || std::strcmp(table, "env_tables") == 0) ++S().folderTableChanges;
}

void ClearCache() {
  for (auto& [sql, st] : S().cache) sqlite3_finalize(st);
  S().cache.clear();
  S().busy.clear();
}

}  // namespace

// ---- opening -------------------------------------------------------------------------------
std::string DefaultDatasourceFolder() {
  std::string named = EnvOr("CORVANE_DATASOURCE", "");
  if (!named.empty()) return named;
  return win::Prefix() + "/datasource";
}

bool OpenDatasource(const std::string& where, bool create, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  CloseDatasource();
  if (where.empty()) {
    *error = "no datasource folder given";
    return false;
  }
  // The process's faults, counted afresh from this opening.
  if (!LoadFaultSwitch(error)) return false;
  std::error_code ec;
  std::string folder = where, dbPath;
  if (fs::is_regular_file(where, ec)) {
    dbPath = where;
    folder = fs::absolute(where, ec).parent_path().string();
  } else {
    if (fs::exists(where, ec) && !fs::is_directory(where, ec)) {
      *error = where + " is neither a folder nor a datasource file";
      return false;
    }
    dbPath = (fs::path(where) / kDatabaseFile).string();
  }
  bool exists = fs::exists(dbPath, ec);
  if (!exists && !create) {
    *error = "no datasource in " + where;
    return false;
  }
  // A user who may read but not write the datasource opens it read-only; one who may not
  // read it is told so. Writing needs the folder too (journal files and storage live there).
  std::string dbFolder = fs::path(dbPath).parent_path().string();
  if (dbFolder.empty()) dbFolder = ".";
  if (exists && access(dbPath.c_str(), R_OK) != 0) {
    *error = "no read access to the datasource " + dbPath;
    return false;
  }
  bool readOnly = exists && (access(dbPath.c_str(), W_OK) != 0 || access(dbFolder.c_str(), W_OK) != 0);
  if (readOnly && create) {
    *error = "no write access to the datasource " + folder + " (it can only be read)";
    return false;
  }
  if (!exists) {
    fs::create_directories(folder, ec);
    if (ec) {
      *error = "cannot create the datasource folder " + folder + ": " + ec.message();
      return false;
    }
  }
  sqlite3* db = nullptr;
  auto openDb = [&](const std::string& name, int flags) {
    sqlite3_close(db);
    db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 10000);
      return true;
    }
    *error = "cannot open " + dbPath + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    db = nullptr;
    return false;
  };
  if (!openDb(dbPath, readOnly ? SQLITE_OPEN_READONLY
                                : SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE)))
    return false;
  if (exists) {
    bool cannotRead = false;
    bool ok = CheckExisting(db, dbPath, error, &cannotRead);
    // A read-only reader cannot make the shared-memory index of a datasource in WAL mode in a
    // folder it may not write; when no writer has one open (no -wal file) the file is read as
    // it stands.
    if (!ok && cannotRead && readOnly && !fs::exists(dbPath + "-wal", ec)) {
      std::string uri = "file:" + fs::absolute(dbPath, ec).string() + "?immutable=1";
      std::string escaped;
      for (char c : uri) {
        if (c == '%' || c == '#' || (c == '?' && escaped.find('?') != std::string::npos)) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
          escaped += hex;
        } else {
          escaped += c;
        }
      }
      ok = openDb(escaped, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) && CheckExisting(db, dbPath, error);
    }
    if (!ok) {
      sqlite3_close(db);
      return false;
    }
  } else {
    std::string err;
    bool ok = RawExec(db, "BEGIN IMMEDIATE", &err) && RawExec(db, kSchemaSql, &err) &&
              RawExec(db, "INSERT INTO meta(key, value) VALUES('format', '" +
                              std::string(kFormatName) + "'); PRAGMA user_version = " +
                              std::to_string(kSchemaVersion) + ";", &err) &&
              RawExec(db, "COMMIT", &err);
    if (!ok) {
      *error = "cannot create the datasource " + dbPath + ": " + err;
      sqlite3_close(db);
      std::remove(dbPath.c_str());
      return false;
    }
  }
  std::string err;
  if (!RawExec(db, std::string(readOnly ? "" : "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; ") +
                       "PRAGMA foreign_keys = ON; PRAGMA cache_size = -32768; "
                       "PRAGMA mmap_size = 268435456;", &err)) {
    *error = "cannot open " + dbPath + ": " + err;
    sqlite3_close(db);
    return false;
  }
  if (!readOnly && !(RawExec(db, kDocHistorySql, &err) && RawExec(db, kChangeStampSql, &err) &&
                    RawExec(db, kSetMembershipSql, &err))) {
    *error = "cannot open " + dbPath + ": " + err;
    sqlite3_close(db);
    return false;
  }
  if (!readOnly) fs::create_directories(fs::path(folder) / kStorageFolder, ec);
  sqlite3_update_hook(db, NoteRowChange, nullptr);
  S().db = db;
  S().readOnly = readOnly;
  ++S().generation;
  S().folder = fs::absolute(folder, ec).lexically_normal().string();
  if (!S().folder.empty() && S().folder.back() == '/') S().folder.pop_back();
  std::string user = EnvOr("USER", EnvOr("USERNAME", "user"));
  if (!SetCurrentUser(user, !readOnly, error)) {
    if (!readOnly) {
      CloseDatasource();
      return false;
    }
    // A reader who is no user of the datasource still reads it, as no one in particular.
    S().userId = 0;
    S().userName = user;
  }
  if (!readOnly) SweepStaging();
  ClearLastError();
  return true;
}

bool OpenOrCreateDefault(const std::string& given, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  // A datasource the user names must exist; only the embedded default is made on first use.
  std::string named = given.empty() ? EnvOr("CORVANE_DATASOURCE", "") : given;
  if (!named.empty()) return OpenDatasource(named, false, error);
  std::string folder = win::Prefix() + "/datasource";
  std::error_code ec;
  bool fresh = !fs::exists(fs::path(folder) / kDatabaseFile, ec);
  if (!OpenDatasource(folder, true, error)) return false;
  if (fresh && !ApplySeed(DemoSeed(), folder, error)) {
    *error = "cannot fill the new datasource from the demo seed: " + *error;
    CloseDatasource();
    std::error_code ignored;
    fs::remove(fs::path(folder) / kDatabaseFile, ignored);
    return false;
  }
  return true;
}

namespace {
// The read transactions callers hold through aaClient_BeginReads, innermost last (only the
// outermost one began a transaction).
std::vector<std::unique_ptr<ReadScope>>& HeldReads() {
  static std::vector<std::unique_ptr<ReadScope>> held;
  return held;
}
}  // namespace

void CloseDatasource() {
  while (!HeldReads().empty()) HeldReads().pop_back();
  ClearCache();
  S().files.clear();
  S().readOnly = false;
  if (S().db) sqlite3_close(S().db);
  S().db = nullptr;
  S().folder.clear();
  S().userId = 0;
  S().userName.clear();
  S().txnDepth = 0;
  S().readScope = false;
  S().update.clear();
  S().insert.clear();
}

bool IsOpen() { return S().db != nullptr; }
bool IsReadOnly() { return S().db != nullptr && S().readOnly; }
uint64_t OpenGeneration() { return S().generation; }
uint64_t FolderTableChanges() { return S().folderTableChanges; }
std::string DatasourceFolder() { return S().folder; }
sqlite3* Db() { return S().db; }

// ---- user ----------------------------------------------------------------------------------
LONG UserIdByName(const std::string& name) {
  Stmt s("SELECT id FROM users WHERE name = ?1");
  s.Bind(1, name);
  return s.Step() ? static_cast<LONG>(s.Int(0)) : 0;
}

bool SetCurrentUser(const std::string& userName, bool create, std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  if (!IsOpen()) {
    *error = "no datasource is open";
    return false;
  }
  LONG id = UserIdByName(userName);
  if (id == 0 && create && !userName.empty()) {
    Txn txn;
    Stmt s("INSERT INTO users(name) VALUES(?1)");
    s.Bind(1, userName);
    if (txn.ok() && s.Run()) id = static_cast<LONG>(sqlite3_last_insert_rowid(Db()));
    if (id && !txn.Commit()) id = 0;
  }
  if (id == 0) {
    *error = "the user " + userName + " is not a user of this datasource";
    return false;
  }
  Stmt s("SELECT name FROM users WHERE id = ?1");
  s.Bind(1, id);
  S().userId = id;
  S().userName = s.Step() ? s.Text(0).value_or(userName) : userName;
  return true;
}

LONG CurrentUserId() { return S().userId; }
std::string CurrentUserName() { return S().userName; }

// The working folders of one datasource: its folder's name and a hash of its whole path, so two
// datasources never share copied-out files, even when their folders have the same name.
static std::string DatasourceTag() {
  std::string name = fs::path(S().folder).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  if (name.empty() || name == "." || name == "..") name = "datasource";
  uint32_t hash = 2166136261u;   // FNV-1a
  for (unsigned char c : S().folder) hash = (hash ^ c) * 16777619u;
  char hex[16];
  std::snprintf(hex, sizeof hex, "-%08x", hash);
  return name + hex;
}

std::string WorkingFolder(bool* isFolder) {
  // Per datasource and user. The user name comes from the datasource: one plain folder name or
  // the fallback, never a path.
  std::string folder = win::Prefix() + "/working/" + DatasourceTag() + "/" +
                       (SafeFileName(S().userName) ? S().userName : "user");
  std::error_code ec;
  fs::create_directories(folder, ec);
  // No error: the folder was there or has been made (a file in its place is an error).
  if (isFolder) *isFolder = !ec;
  return folder;
}

// ---- errors --------------------------------------------------------------------------------
void SetLastError(LONG id, const std::wstring& message, const std::wstring& detail) {
  S().errorId = id;
  S().errorMessage = message;
  S().errorDetail = detail.empty() ? message : detail;
}

void SetLastErrorUtf8(LONG id, const std::string& message, const std::string& detail) {
  SetLastError(id, ToWide(message), ToWide(detail));
}

void ClearLastError() {
  S().errorId = 0;
  S().errorMessage.clear();
  S().errorDetail.clear();
}

int Fail(LONG id, const std::string& message, const std::string& detail) {
  SetLastErrorUtf8(id, message, detail);
  return 0;
}

void DbError(const std::string& what) {
  std::string msg = S().db ? sqlite3_errmsg(S().db) : "no datasource";
  Fail(AAERR_DATABASE, "Database error", what + ": " + msg);
}

bool RequireOpen() {
  if (S().db) return true;
  Fail(AAERR_NO_DATASOURCE, "No datasource", "No datasource is open");
  return false;
}

// ---- buffers -------------------------------------------------------------------------------
HAADMSBUFFER NewBuffer(AaDmsBuffer buffer) {
  auto* b = new AaDmsBuffer(std::move(buffer));
  S().buffers.insert(b);
  return b;
}

AaDmsBuffer* GetBuffer(HAADMSBUFFER handle) {
  return S().buffers.count(handle) ? handle : nullptr;
}

bool FreeBuffer(HAADMSBUFFER handle) {
  if (!S().buffers.erase(handle)) return false;
  delete handle;
  return true;
}

Descriptor& UpdateDesc() { return S().update; }
Descriptor& InsertDesc() { return S().insert; }

// ---- texts and paths -----------------------------------------------------------------------
std::string ToUtf8(const wchar_t* wide) { return wide ? win::WideToUtf8(wide) : std::string(); }
std::wstring ToWide(const std::string& utf8) { return win::Utf8ToWide(utf8); }

OptText FromApi(LPCWSTR text) {
  if (!text) return std::nullopt;
  return win::WideToUtf8(text);
}

bool Given(LPCWSTR text) { return text && *text; }

bool CopyOut(const std::string& utf8, LPWSTR buffer, LONG size) {
  std::wstring w = ToWide(utf8);
  if (!buffer || size <= 0 || static_cast<LONG>(w.size()) >= size) return false;
  std::copy(w.begin(), w.end(), buffer);
  buffer[w.size()] = L'\0';
  return true;
}

std::string LocalPath(LPCWSTR path) {
  if (!path || !*path) return {};
  // As every file access of the platform: a Linux path ("/tmp\\FieldFill\\", as a TEMP of "/tmp"
  // gives) has its backslashes taken as separators too.
  return win::MapPath(win::Narrow(path));
}

bool SameName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Folded as the rest of the system folds names: by the code page, accented letters too. A
  // text the code page cannot hold whole compares as it is.
  const std::string a1 = win::Utf8ToCp1252(a), b1 = win::Utf8ToCp1252(b);
  if (win::Cp1252ToUtf8(a1) != a || win::Cp1252ToUtf8(b1) != b) return false;
  return win::EqualNoCase(a1, b1);
}

bool SafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

std::string StoragePath(LONG documentId) {
  return S().folder + "/" + kStorageFolder + "/" + std::to_string(documentId);
}

namespace {

// Copies what is left of one open file into one or more others; false on a read or write
// error (failed: the index of the target that could not be written, else outs.size()).
bool CopyBytes(int in, std::initializer_list<int> outs, size_t* failed = nullptr) {
  constexpr size_t kSize = 1 << 16;
  const std::unique_ptr<char[]> buffer(new char[kSize]);   // not cleared: every byte is read first
  if (failed) *failed = outs.size();
  for (;;) {
    ssize_t got = ::read(in, buffer.get(), kSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    size_t index = 0;
    for (int out : outs) {
      for (ssize_t done = 0; done < got;) {
        ssize_t put = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          if (failed) *failed = index;
          return false;
        }
        done += put;
      }
      ++index;
    }
  }
}

// The regular file a copy reads, open; -1 (the error set) when there is none.
int OpenSource(const std::string& from, struct stat& st) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0 && ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) return in;
  const std::string why = in < 0 ? std::strerror(errno) : "it is not a file";
  if (in >= 0) ::close(in);
  Fail(AAERR_FILE, "File not found", "The file " + from + " cannot be read: " + why);
  return -1;
}

}  // namespace

// A target that does not exist yet is created exclusively and written in place (a failed copy
// removes it); an existing one is replaced only by a whole copy, written beside it and renamed over.
bool CopyLocalFile(const std::string& from, const std::string& to) {
  struct stat st;
  const int in = OpenSource(from, st);
  if (in < 0) return false;
  const mode_t mode = st.st_mode & 0777;
  std::string written = to;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0 && errno == EEXIST) {
    written = to + ".part";
    out = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  }
  bool ok = out >= 0 && CopyBytes(in, {out});
  if (out >= 0) ok = ::close(out) == 0 && ok;
  if (ok && written != to) ok = ::rename(written.c_str(), to.c_str()) == 0;
  const int error = errno;
  if (!ok && out >= 0) ::unlink(written.c_str());
  ::close(in);
  if (!ok) {
    return Fail(AAERR_FILE, "File copy failed", "Cannot copy " + from + " to " + to + ": " + std::strerror(error));
  }
  return true;
}

bool CopyLocalFileTwice(const std::string& from, const std::string& first, const std::string& second) {
  struct stat st;
  const int in = OpenSource(from, st);
  if (in < 0) return false;
  const int a = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  const int b = a < 0 ? -1 : ::open(second.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (b < 0) {
    // A target that exists already (or cannot be made new): the copies one after the other.
    if (a >= 0) {
      ::close(a);
      ::unlink(first.c_str());
    }
    ::close(in);
    return CopyLocalFile(from, first) && CopyLocalFile(first, second);
  }
  size_t failed = 2;
  bool ok = CopyBytes(in, {a, b}, &failed);
  if (::close(a) != 0 && ok) ok = false, failed = 0;
  if (::close(b) != 0 && ok) ok = false, failed = 1;
  ::close(in);
  if (ok) return true;
  ::unlink(first.c_str());
  ::unlink(second.c_str());
  return Fail(AAERR_FILE, "File copy failed", "Cannot copy " + from + " to " + (failed == 1 ? second : first));
}

std::string QuoteId(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// ---- statements ----------------------------------------------------------------------------
Stmt::Stmt(const char* sql) {
  if (!S().db) {
    Fail(AAERR_NO_DATASOURCE, "No datasource", "No datasource is open");
    failed_ = true;
    return;
  }
  auto it = S().cache.find(std::string_view(sql));
  std::vector<sqlite3_stmt*>& busy = S().busy;
  if (it != S().cache.end() && std::find(busy.begin(), busy.end(), it->second) == busy.end()) {
    stmt_ = it->second;
    cached_ = true;
  } else {
    // Texts built per call (flushes of varying column sets) stop being cached past a bound.
    bool cache = it == S().cache.end() && S().cache.size() < 512;
    if (sqlite3_prepare_v3(S().db, sql, -1, cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_,
                           nullptr) != SQLITE_OK) {
      DbError("prepare");
      stmt_ = nullptr;
      failed_ = true;
      return;
    }
    if (cache) {
      S().cache.emplace(sql, stmt_);
      cached_ = true;
    }
  }
  if (cached_) busy.push_back(stmt_);
}

Stmt::~Stmt() {
  if (!stmt_) return;
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    std::vector<sqlite3_stmt*>& busy = S().busy;
    if (auto it = std::find(busy.begin(), busy.end(), stmt_); it != busy.end()) busy.erase(it);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Stmt& Stmt::Bind(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Stmt& Stmt::Bind(int index, const std::string& text) {
  if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::Bind(int index, const OptText& text) {
  return text ? Bind(index, *text) : BindNull(index);
}
Stmt& Stmt::BindNull(int index) {
  if (stmt_) sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Stmt::Step() {
  if (!stmt_ || failed_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    DbError("step");
    failed_ = true;
  }
  return false;
}

bool Stmt::Run() {
  while (Step()) {
  }
  return !failed_;
}

int64_t Stmt::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
bool Stmt::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
OptText Stmt::Text(int column) const {
  if (IsNull(column)) return std::nullopt;
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  return std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, column));
}

bool Exec(const std::string& sql) {
  if (!RequireOpen()) return false;
  std::string err;
  if (!RawExec(S().db, sql, &err)) return Fail(AAERR_DATABASE, "Database error", err);
  return true;
}

Txn::Txn() {
  if (!RequireOpen()) return;
  if (S().readOnly) {
    Fail(AAERR_ACCESS_DENIED, "No write access",
         "The datasource " + S().folder + " is open read-only: " + S().userName +
             " has no write access to it");
    return;
  }
  level_ = S().txnDepth;
  fileMark_ = S().files.size();
  // A read transaction held by a caller ends before the write begins (SQLite cannot start a
  // write inside it, nor upgrade it once another connection has written since its snapshot)
  // and a new one begins when the write ends: the caller's later reads see the write.
  if (level_ == 0 && S().readScope && !sqlite3_get_autocommit(S().db)) resumeReads_ = Stmt("COMMIT").Run();
  // Cached statements at every level: a nested one (a record inside a creation) is common too.
  ok_ = level_ == 0 ? Stmt("BEGIN IMMEDIATE").Run() : Stmt(("SAVEPOINT s" + std::to_string(level_)).c_str()).Run();
  if (ok_) ++S().txnDepth;
  else ResumeReads();
}

void Txn::ResumeReads() {
  if (!resumeReads_) return;
  resumeReads_ = false;
  // Deferred: the snapshot is taken at the next read.
  if (!Stmt("BEGIN").Run()) S().readScope = false;
}

// The rollback keeps the last error of the failure that caused it: RawExec reports only to a
// local text, and the failing call has already taken SQLite's message.
Txn::~Txn() {
  if (!ok_ || done_) return;
  --S().txnDepth;
  std::string err;
  if (level_ == 0)
    RawExec(S().db, "ROLLBACK", &err);
  else
    RawExec(S().db, "ROLLBACK TO s" + std::to_string(level_) + "; RELEASE s" + std::to_string(level_), &err);
  auto& files = S().files;
  std::error_code ec;
  for (size_t i = files.size(); i > fileMark_; --i) {
    const FileAction& f = files[i - 1];
    if (f.kind != FileAction::kRemoveOnCommit) fs::remove(f.path, ec);
  }
  files.resize(std::min(files.size(), fileMark_));
  ResumeReads();
}

bool Txn::Commit() {
  if (!ok_ || done_) return false;
  if (level_ == 0 && StopAtCommit()) return false;
  // The outermost BEGIN and COMMIT are cached statements: one a record write in the hot paths.
  bool ok = level_ == 0 ? Stmt("COMMIT").Run() : Stmt(("RELEASE s" + std::to_string(level_)).c_str()).Run();
  if (!ok) return false;
  done_ = true;
  --S().txnDepth;
  if (level_ == 0) {
    // Committed: staged contents become the documents' storage files.
    std::error_code ec;
    for (const FileAction& f : S().files) {
      if (f.kind == FileAction::kPublish) fs::rename(f.path, f.target, ec);
      else if (f.kind == FileAction::kRemoveOnCommit) fs::remove(f.path, ec);
    }
    S().files.clear();
    ResumeReads();
  }
  return true;
}

bool BeginChecked(std::optional<Txn>& txn) {
  if (S().readOnly) return true;
  txn.emplace();
  return txn->ok();
}

bool BeginWrite(std::optional<Txn>& txn) {
  if (!txn) txn.emplace();
  return txn->ok();
}

ReadScope::ReadScope() {
  if (!S().db || !sqlite3_get_autocommit(S().db)) return;
  if (Stmt("BEGIN").Run()) began_ = S().readScope = true;
}

ReadScope::~ReadScope() {
  if (!began_) return;
  S().readScope = false;
  if (S().db && !sqlite3_get_autocommit(S().db) && !Stmt("COMMIT").Run()) {
    std::string err;
    RawExec(S().db, "ROLLBACK", &err);
  }
}

bool ReadsCommitted() { return S().db && (sqlite3_get_autocommit(S().db) || (S().readScope && S().txnDepth == 0)); }

std::string StagedContent(LONG documentId) {
  if (S().txnDepth == 0) {
    Fail(AAERR_DATABASE, "No transaction", "A document file is written only inside a transaction");
    return {};
  }
  std::string folder = S().folder + "/" + kStagingFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string path = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(++S().staged) +
                     "-" + std::to_string(documentId);
  S().files.push_back({FileAction::kPublish, path, StoragePath(documentId)});
  return path;
}

std::string ContentPath(LONG documentId) {
  std::string stored = StoragePath(documentId);
  for (auto it = S().files.rbegin(); it != S().files.rend(); ++it)
    if (it->kind == FileAction::kPublish && it->target == stored) return it->path;
  return stored;
}

void RemoveOnRollback(const std::string& path) {
  if (S().txnDepth > 0) S().files.push_back({FileAction::kRemoveOnRollback, path, {}});
}

void RemoveOnCommit(const std::string& path) {
  if (S().txnDepth > 0) {
    S().files.push_back({FileAction::kRemoveOnCommit, path, {}});
  } else {
    std::error_code ec;
    fs::remove(path, ec);
  }
}

namespace {

// Clears the staging folder of what processes that ended left there: a content whose
// document was committed without its file (the process ended between the commit and the
// rename) goes into storage; everything else was never committed and is removed.
void SweepStaging() {
  std::string folder = S().folder + "/" + kStagingFolder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  for (const fs::path& p : files) {
    std::string name = p.filename().string();
    long pid = 0, seq = 0, id = 0;
    int used = 0;
    bool parsed = std::sscanf(name.c_str(), "%ld-%ld-%ld%n", &pid, &seq, &id, &used) == 3 && pid > 0;
    if (parsed && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;   // still running
    bool whole = parsed && used == static_cast<int>(name.size());
    if (whole) {
      Stmt s("SELECT has_content FROM documents WHERE id = ?1");
      s.Bind(1, id);
      std::string target = StoragePath(static_cast<LONG>(id));
      if (s.Step() && s.Int(0) && !fs::exists(target, ec)) {
        fs::rename(p, target, ec);
        if (!ec) continue;
      }
    }
    fs::remove(p, ec);
  }
}

}  // namespace

void SetTestHook(const std::string& point, void (*hook)(void*), void* context) {
  if (hook) S().hooks[point] = {hook, context};
  else S().hooks.erase(point);
}

void RunTestHook(const char* point) {
  if (S().hooks.empty()) return;
  auto it = S().hooks.find(point);
  if (it != S().hooks.end()) it->second.first(it->second.second);
}

}  // namespace pwc

using namespace pwc;

extern "C" {

LONG aaApi_GetLastErrorId() { return S().errorId; }
LPCWSTR aaApi_GetLastErrorMessage() { return S().errorMessage.c_str(); }
LPCWSTR aaApi_GetLastErrorDetail() { return S().errorDetail.c_str(); }

BOOL aaClient_BeginReads() {
  if (!S().db) return 0;   // nothing to read: no error is set
  HeldReads().push_back(std::make_unique<ReadScope>());
  return 1;
}

void aaClient_EndReads() {
  if (!HeldReads().empty()) HeldReads().pop_back();
}

LONG aaApi_GetCurrentUserId() {
  if (!RequireOpen()) return 0;
  return S().userId;
}

BOOL aaApi_GetActiveDatasourceName(LPWSTR buffer, LONG bufferSize) {
  if (!RequireOpen()) return 0;
  // The datasource's folder names it: a copy made elsewhere from the same seed is another one.
  const std::wstring name = ToWide(S().folder);
  if (!buffer || bufferSize <= static_cast<LONG>(name.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Buffer too small", "The datasource name does not fit the buffer");
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  return 1;
}

BOOL aaApi_DmsDataBufferFree(HAADMSBUFFER buffer) {
  if (!FreeBuffer(buffer)) return Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer", "Not a live data buffer");
  return 1;
}

LONG aaApi_DmsDataBufferGetCount(HAADMSBUFFER buffer) {
  AaDmsBuffer* b = GetBuffer(buffer);
  if (!b) return Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer", "Not a live data buffer"), -1;
  return static_cast<LONG>(b->kind == kBufferSql ? b->cells.size() : b->items.size());
}

LPCWSTR aaApi_DmsDataBufferGetStringProperty(HAADMSBUFFER buffer, LONG propertyId, LONG index) {
  AaDmsBuffer* b = GetBuffer(buffer);
  if (!b || index < 0 || index >= static_cast<LONG>(b->items.size())) {
    Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer index", "No such item in the data buffer");
    return nullptr;
  }
  auto& texts = b->items[index].texts;
  auto it = texts.find(propertyId);
  return it == texts.end() ? nullptr : it->second.c_str();
}

LONG aaApi_DmsDataBufferGetNumericProperty(HAADMSBUFFER buffer, LONG propertyId, LONG index) {
  AaDmsBuffer* b = GetBuffer(buffer);
  if (!b || index < 0 || index >= static_cast<LONG>(b->items.size()))
    return Fail(AAERR_INVALID_ARGUMENT, "Invalid buffer index", "No such item in the data buffer");
  auto& numbers = b->items[index].numbers;
  auto it = numbers.find(propertyId);
  return it == numbers.end() ? 0 : it->second;
}

}  // extern "C"
