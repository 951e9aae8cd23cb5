// A folder's environment table as the client reports it follows every change to the folders'
// environments: made by another connection, by this one, or undone by a rollback. Client reads
// leave no transaction open behind them.
#include <sqlite3.h>

#include "fixture.h"

namespace {

// Holds a second SQLite connection to the client's own database file, so a test can change folders
// behind the client's back and then ask the client for the table. The tests compare against a
// second environment, Sheets, that SetUp adds.
class FolderTables : public DatasourceTest {
 protected:
  // The base class goes first, because the seed and the file name below need its open datasource.
  void SetUp() override {
    DatasourceTest::SetUp();
    std::string error;
    ASSERT_TRUE(pwc::ApplySeed("environment | 2 | Sheets | 2 | dms_sheets\ncolumns | Sheets | text | SHEET_NO\n",
                               root_, &error))
        << error;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(sqlite3_db_filename(pwc::Db(), "main"), &other_));
    // Wait up to five seconds for a lock held by the client's connection instead of failing at
    // once with a busy error.
    sqlite3_busy_timeout(other_, 5000);
  }
  void TearDown() override {
    sqlite3_close(other_);
    DatasourceTest::TearDown();
  }
  // Returns void because ASSERT macros need it; a failure leaves only this helper, and the calling
  // test goes on.
  static void Exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err)) << (err ? err : "") << sql;
  }
  // Gives -1 unless the call returns exactly 1, so a failed lookup cannot pass for one of the
  // expected table ids.
  LONG TableOf(LONG folder) {
    LONG env = 0, table = 0, idColumn = 0;
    if (aaApi_GetEnvTableInfoByProject(folder, &env, &table, &idColumn) != 1) return -1;
    return table;
  }
  sqlite3* other_ = nullptr;
};

// The steps build on each other, so their order matters. Once the lower folders hold NULL, the top
// folder decides for both; later folder_ gets environment 2 and sub inherits it from there.
// Renumbering that environment's table then turns 2 into 7, and the rolled back change must leave
// 7.
TEST_F(FolderTables, FollowEveryChangeOfTheFoldersEnvironments) {
  const LONG top = aaApi_GetProjectIdByNamePath(L"Projects");
  const LONG sub = aaApi_GetProjectIdByNamePath(L"Projects\\Area\\Drawings\\Sub");
  ASSERT_GT(top, 0);
  ASSERT_GT(sub, 0);
  const std::string topId = std::to_string(top), folderId = std::to_string(folder_);
  // Reading before any change gives the client the chance to keep an answer, which the steps would
  // then show as outdated.
  ASSERT_EQ(TableOf(sub), table_);
  ASSERT_EQ(TableOf(folder_), table_);
  const LONG sheets = 2;
  const struct {
    const char* what;
    sqlite3* db;   // nullptr: this client's own connection
    std::string sql;
    LONG subTable, folderTable;
  } steps[] = {
      {"the folders below the top left to inherit by another connection", other_,
       "UPDATE projects SET env_id = NULL WHERE id <> " + topId, table_, table_},
      {"the top folder's environment changed by another connection", other_,
       "UPDATE projects SET env_id = 2 WHERE id = " + topId, sheets, sheets},
      {"the top folder's environment changed back on this connection", nullptr,
       "UPDATE projects SET env_id = 1 WHERE id = " + topId, table_, table_},
      {"a folder between given its own environment by another connection", other_,
       "UPDATE projects SET env_id = 2 WHERE id = " + folderId, sheets, sheets},
      {"that environment's table renumbered by another connection", other_,
       "UPDATE env_tables SET id = 7 WHERE env_id = 2", 7, 7},
      {"a change rolled back on this connection", nullptr,
       "BEGIN; UPDATE projects SET env_id = 1 WHERE id = " + folderId + "; ROLLBACK", 7, 7},
  };
  for (const auto& s : steps) {
    Exec(s.db ? s.db : pwc::Db(), s.sql);
    EXPECT_EQ(TableOf(sub), s.subTable) << s.what;
    EXPECT_EQ(TableOf(folder_), s.folderTable) << s.what;
    // Autocommit is off between BEGIN and its COMMIT or ROLLBACK, so a nonzero result shows that
    // the two reads above ended whatever transaction they began.
    EXPECT_TRUE(sqlite3_get_autocommit(pwc::Db())) << s.what << ": a read left a transaction open";
  }
  // Read inside this connection's own open transaction: its uncommitted change is seen, and
  // forgotten with the rollback.
  Exec(pwc::Db(), "BEGIN; UPDATE projects SET env_id = 1 WHERE id = " + folderId);
  EXPECT_EQ(TableOf(sub), table_);
  Exec(pwc::Db(), "ROLLBACK");
  // Back to the last committed state: folder_ has environment 2, whose table is now 7.
  EXPECT_EQ(TableOf(sub), 7);
}

}  // namespace
