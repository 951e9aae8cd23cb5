// Datasource benchmark. Builds datasources of 1,000, 10,000 and 100,000 documents (each with an
// attribute record of 20 text columns) under a temporary folder, then measures
//  1. attribute writes through the pending-update path on the largest one: select the record,
//     set 10 columns, flush (one transaction each), against the same statements run on bare
//     SQLite (one prepared UPDATE per record, one transaction each, same journal settings);
//  2. selecting a document by folder and name at each size, against the bare indexed query.
// Each figure is the best of three runs (the machine may be shared).
// usage: pwclient_bench [WRITES] [LOOKUPS]
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "common/temp_prefix.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The environment has A_ATTRNO as column 1 and C01 to C20 after it. Only the parent folder is
// seeded here; Build adds the ten folders that hold the documents.
const char* kSeed = R"(
state | 1 | 1.Create
workflow | 1 | Lifecycle | 1
environment | 1 | Drawings | 1 | dms_bench
columns | Drawings | text | C01, C02, C03, C04, C05, C06, C07, C08, C09, C10
columns | Drawings | text | C11, C12, C13, C14, C15, C16, C17, C18, C19, C20
folder | Projects | env=Drawings | workflow=Lifecycle
)";

void Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(pwc::Db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "pwclient_bench: %s\n", err);
    std::exit(1);
  }
}

// A datasource of `docs` documents spread over 10 folders, built with bulk SQL (set-up only).
std::string Build(const std::string& root, int docs) {
  // The size is part of the folder name, as in ds1000, so the datasources of one program run do
  // not share files.
  std::string dir = root + "/ds" + std::to_string(docs), error;
  if (!pwc::OpenDatasource(dir, true, &error) || !pwc::ApplySeed(kSeed, dir, &error)) {
    std::fprintf(stderr, "pwclient_bench: %s\n", error.c_str());
    std::exit(1);
  }
  Exec("BEGIN");
  // The recursive query counts from 0 to 9 and makes the folders 100 to 109, named F0 to F9. These
  // ids are fixed because the documents below and Lookups work them out from the document number.
  Exec("WITH RECURSIVE n(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM n WHERE v < 9) "
       "INSERT INTO projects(id, parent_id, name) SELECT 100 + v, 1, 'F' || v FROM n");
  sqlite3_stmt* d = nullptr;
  sqlite3_prepare_v2(pwc::Db(),
                     "INSERT INTO documents(id, project_id, name, file_name, workflow_id, state_id, guid) "
                     "VALUES(?1, ?2, ?3, ?4, 1, 1, randomblob(16))", -1, &d, nullptr);
  for (int i = 1; i <= docs; ++i) {
    std::string name = "DOC-" + std::to_string(i) + "/A", file = "DOC-" + std::to_string(i) + "_A.dgn";
    sqlite3_bind_int(d, 1, i);
    // Document 37 goes to folder 107, since 37 % 10 is 7. Lookups repeats this formula and would
    // miss its documents if only one side changed.
    sqlite3_bind_int(d, 2, 100 + i % 10);
    sqlite3_bind_text(d, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(d, 4, file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(d);
    // The bindings survive a reset, but all four are set again on the next pass, so they need no
    // clearing.
    sqlite3_reset(d);
  }
  sqlite3_finalize(d);
  // The record number equals the document id, which lets the write loops pick a record by drawing
  // a document number. C11 is filled but lies outside the ten columns they write.
  Exec("INSERT INTO dms_bench(A_ATTRNO, C01, C11) SELECT id, 'old', 'untouched' FROM documents");
  Exec("INSERT INTO links(table_id, record_id, item_type, project_id, document_id) "
       "SELECT 1, id, 1, project_id, id FROM documents");
  Exec("COMMIT");
  return dir;
}

// Returns records per second, so larger is better. The fixed seed makes each round visit the same
// records in the same order.
double ApiWrites(int docs, int writes) {
  std::mt19937 rng(1);
  wchar_t value[32];
  auto t = Clock::now();
  for (int i = 0; i < writes; ++i) {
    // The remainder runs from 0 to docs - 1, so adding 1 gives a number from 1 to docs, which are
    // exactly the records Build made.
    LONG rec = 1 + static_cast<LONG>(rng() % docs), cols = 0;
    // Any result other than one record ends the program, as a rate that includes failed selections
    // would mean nothing.
    if (aaApi_SelectLinkDataByObject(1, LINKDATA_OBJECT_RECORD, rec, 0, nullptr, &cols, nullptr, 0) != 1) std::exit(1);
    std::swprintf(value, 32, L"value %d", i);
    // Columns 2 to 11 are C01 to C10. The values are only collected here; the call after the loop
    // writes all ten at once.
    for (LONG c = 2; c <= 11; ++c)
      if (!aaApi_UpdateLinkDataColumnValue(1, c, value)) std::exit(1);
    if (!aaApi_UpdateEnvAttr(1, rec)) std::exit(1);
  }
  return writes / Since(t);
}

double BareWrites(int docs, int writes) {
  sqlite3_stmt *sel = nullptr, *up = nullptr;
  sqlite3_prepare_v2(pwc::Db(), "SELECT * FROM dms_bench WHERE A_ATTRNO = ?1", -1, &sel, nullptr);
  // Parameter ?1 stands for all ten columns, so one binding sets them to the same text, as the API
  // loop does with its single value.
  sqlite3_prepare_v2(pwc::Db(),
                     "UPDATE dms_bench SET C01=?1, C02=?1, C03=?1, C04=?1, C05=?1, C06=?1, C07=?1, "
                     "C08=?1, C09=?1, C10=?1 WHERE A_ATTRNO = ?2", -1, &up, nullptr);
  std::mt19937 rng(2);
  auto t = Clock::now();
  for (int i = 0; i < writes; ++i) {
    int rec = 1 + static_cast<int>(rng() % docs);
    sqlite3_bind_int(sel, 1, rec);
    // The empty loop steps the query to its end, so the row is read as in the API path although
    // its values are not used.
    while (sqlite3_step(sel) == SQLITE_ROW) {
    }
    sqlite3_reset(sel);
    std::string v = "value " + std::to_string(i);
    // The write lock is taken at once, and each record has its own transaction, which matches the
    // one flush for each record in ApiWrites.
    Exec("BEGIN IMMEDIATE");
    sqlite3_bind_text(up, 1, v.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(up, 2, rec);
    sqlite3_step(up);
    sqlite3_reset(up);
    Exec("COMMIT");
  }
  // The rate is fixed before the statements are finalized, so their clean-up is not timed.
  double rate = writes / Since(t);
  sqlite3_finalize(sel);
  sqlite3_finalize(up);
  return rate;
}

// Lookups per second of a document by folder and name: through the API and bare.
std::pair<double, double> Lookups(int docs, int lookups) {
  std::mt19937 rng(3);
  auto t = Clock::now();
  for (int i = 0; i < lookups; ++i) {
    int doc = 1 + static_cast<int>(rng() % docs);
    // The names are asked for in lower case while Build stored them in upper case, so the lookup
    // succeeds only if names compare without regard to case: "doc-37/a" in folder 107 has to find
    // document 37, stored as "DOC-37/A".
    std::wstring name = L"doc-" + std::to_wstring(doc) + L"/a";
    if (aaApi_SelectDocumentsByNameProp(100 + doc % 10, nullptr, name.c_str(), nullptr, nullptr) != 1 ||
        aaApi_GetDocumentId(0) != doc)
      std::exit(1);
  }
  double api = lookups / Since(t);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(pwc::Db(), "SELECT * FROM documents WHERE project_id = ?1 AND name = ?2 AND active_id IS NULL",
                     -1, &s, nullptr);
  // The clock restarts after the statement is prepared. The generator is not seeded again, so this
  // loop draws the numbers that follow the API loop's and looks up other documents on the whole.
  t = Clock::now();
  for (int i = 0; i < lookups; ++i) {
    int doc = 1 + static_cast<int>(rng() % docs);
    std::string name = "doc-" + std::to_string(doc) + "/a";
    sqlite3_bind_int(s, 1, 100 + doc % 10);
    sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  return {api, lookups / Since(t)};
}

}  // namespace

int main(int argc, char** argv) {
  int writes = argc > 1 ? std::atoi(argv[1]) : 10000;
  int lookups = argc > 2 ? std::atoi(argv[2]) : 20000;
  corvane_test::ScopedPrefix prefix("pwclient_bench");
  const std::string& root = prefix.root();
  std::printf("document lookups by folder and name (%d each):\n", lookups);
  // Build leaves the new datasource open as the current connection, which the measurements then
  // use until CloseDatasource at the end of the pass.
  for (int docs : {1000, 10000, 100000}) {
    Build(root, docs);
    double api = 0, bare = 0;
    for (int round = 0; round < 3; ++round) {
      auto [a, b] = Lookups(docs, lookups);
      // These are rates and not times, so the best of three is the maximum, and starting from 0
      // lets the first round set it.
      api = std::max(api, a);
      bare = std::max(bare, b);
    }
    std::printf("  %7d documents: pwclient %9.0f /s   bare SQLite %9.0f /s   ratio %.2f\n", docs, api, bare, api / bare);
    // The writes run after the lookups, and only on the largest datasource. They change attribute
    // rows and not names or folders, so no lookup depends on them.
    if (docs == 100000) {
      double a = 0, b = 0;
      for (int round = 0; round < 3; ++round) {
        a = std::max(a, ApiWrites(docs, writes));
        b = std::max(b, BareWrites(docs, writes));
      }
      std::printf("attribute records written (select, 10 columns, flush) on %d documents, %d writes:\n", docs, writes);
      std::printf("  pwclient %9.0f records/s   bare SQLite %9.0f records/s   ratio %.2f\n", a, b, a / b);
    }
    pwc::CloseDatasource();
  }
  return 0;
}
