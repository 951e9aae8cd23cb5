// Bare SQL of the benchmark programs: statements run straight on the client's open connection,
// the floor the module's own paths are measured against. Any failure ends the program with its
// name and SQLite's message, since a benchmark on a half-built datasource measures nothing.
#pragma once

#include <errno.h>  // program_invocation_short_name
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pwclient/datasource.h"

namespace baresql {

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

inline void Exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(pwc::Db(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) Die(err ? err : sql);
}

struct Stmt {
  sqlite3_stmt* s = nullptr;
  explicit Stmt(const std::string& sql) {
    if (sqlite3_prepare_v2(pwc::Db(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(pwc::Db()));
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& Int(int i, long long v) {
    sqlite3_bind_int64(s, i, v);
    return *this;
  }
  Stmt& Text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT);
    return *this;
  }
  bool Row() { return sqlite3_step(s) == SQLITE_ROW; }
  // Runs the statement; the bindings stay for another run.
  void RunKeep() {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Die(sqlite3_errmsg(pwc::Db()));
    sqlite3_reset(s);
  }
  void Run() {
    RunKeep();
    sqlite3_clear_bindings(s);
  }
  std::string Col(int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  long long ColInt(int i) { return sqlite3_column_int64(s, i); }
  void Reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

}  // namespace baresql
