// Environments and attribute records: table info, columns, link data, pending updates and
// staged inserts, definitions, and the read-only SQL buffer.
#include <sqlite3.h>

#include "fixture.h"

namespace {

using Records = DatasourceTest;

TEST_F(Records, TableInfoColumnsAndLinkDataAgree) {
  EXPECT_EQ(1, env_);
  EXPECT_EQ(1, idColumn_);   // the key's column id: A_ATTRNO at position 0
  LONG n = aaApi_SelectColumnsByTable(table_);
  ASSERT_EQ(12, n);
  EXPECT_EQ("A_ATTRNO", U(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, 0)));
  EXPECT_EQ("TITLE1", U(aaApi_GetColumnStringProperty(COLUMN_PROP_NAME, 1)));
  // Ids are positions plus one: TITLE1 sits at row 1 and has id 2. Calls that take a column use
  // the id, calls that read a row use the position.
  EXPECT_EQ(2, aaApi_GetColumnNumericProperty(COLUMN_PROP_ID, 1));
  EXPECT_EQ(COLUMN_TYPE_INTEGER, aaApi_GetColumnNumericProperty(COLUMN_PROP_TYPE, 11));

  LONG doc = Doc("ABC_1/B"), cols = 0;
  // The two numbers after the object type depend on it: folder and document id here, record id and
  // 0 for LINKDATA_OBJECT_RECORD. The column count comes back through cols.
  ASSERT_EQ(1, aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_DOCUMENT, folder_, doc, nullptr, &cols, nullptr, 0));
  EXPECT_EQ(12, cols);
  // Position 0 is the key column, so its value is the record's own id.
  EXPECT_EQ(Record(doc), aaApi_GetLinkDataNumericColumnValue(0, 0));
  EXPECT_EQ("First", U(aaApi_GetLinkDataColumnValue(0, 1)));
  EXPECT_EQ(nullptr, aaApi_GetLinkDataColumnValue(0, 2));   // no value
  EXPECT_EQ(0, aaApi_GetLinkDataNumericColumnValue(0, 1));  // not numeric
  EXPECT_EQ(2, aaApi_GetLinkDataColumnNumericProperty(LINKDATA_COLUMN_PROP_ID, 1));
  EXPECT_EQ("TITLE1", U(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, 1)));

  // No rows: count 0, the column count is still given; an unknown table is -1 with an error.
  cols = 0;
  EXPECT_EQ(0, aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_RECORD, 99999, 0, nullptr, &cols, nullptr, 0));
  EXPECT_EQ(12, cols);
  EXPECT_EQ(-1, aaApi_SelectLinkDataByObject(77, LINKDATA_OBJECT_RECORD, 1, 0, nullptr, &cols, nullptr, 0));
  EXPECT_NE(0, aaApi_GetLastErrorId());
  // Without a condition the selection takes in the whole table, four records in the test seed. The
  // SQL test relies on the same count to show that nothing was deleted.
  EXPECT_EQ(4, aaApi_SelectLinkData(table_, nullptr, nullptr, &cols));
}

// A selection after another connection added a column (the table already read by this one)
// has the new column; a refused selection afterwards holds no columns.
TEST_F(Records, LinkDataFollowsAColumnAddedElsewhere) {
  const LONG doc = Doc("ABC_1/B"), record = Record(doc);
  LONG cols = 0;
  // This first selection matters: it makes the library read the table with 12 columns, so the
  // later one shows whether it notices the change.
  ASSERT_EQ(1, aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_RECORD, record, 0, nullptr, &cols, nullptr, 0));
  ASSERT_EQ(12, cols);

  sqlite3* other = nullptr;
  // The path comes from the library's own connection, so both work on one file. Without
  // SQLITE_OPEN_CREATE a wrong path fails instead of making a new file.
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(sqlite3_db_filename(pwc::Db(), "main"), &other, SQLITE_OPEN_READWRITE, nullptr));
  // Waits up to five seconds for a lock instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(other, 5000);
  // ALTER TABLE needs the table's name, while the test has just its id. No row gives "", which the
  // ASSERT below stops on.
  const std::string name = [&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(other, "SELECT name FROM env_tables WHERE id = ?1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, table_);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into a
    // string first.
    std::string n = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return n;
  }();
  ASSERT_FALSE(name.empty());
  // One transaction, so another connection sees the column's entry, the real column and its value
  // together or not at all. Positions 0 to 11 are taken, so the new column goes to 12.
  const std::string sql = "BEGIN; INSERT INTO env_columns(table_id, position, name, type) VALUES(" +
                          std::to_string(table_) + ", 12, 'EXTRA', " + std::to_string(COLUMN_TYPE_TEXT) +
                          "); ALTER TABLE \"" + name + "\" ADD COLUMN EXTRA TEXT; UPDATE \"" + name +
                          "\" SET EXTRA = 'added' WHERE A_ATTRNO = " + std::to_string(record) + "; COMMIT;";
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(other);
  sqlite3_close(other);

  for (LONG type : {LINKDATA_OBJECT_RECORD, LINKDATA_OBJECT_DOCUMENT}) {
    // Set back in each round, so that 13 has to come from this round's call.
    cols = 0;
    const LONG rows = type == LINKDATA_OBJECT_RECORD
                          ? aaApi_SelectLinkDataByObject(table_, type, record, 0, nullptr, &cols, nullptr, 0)
                          : aaApi_SelectLinkDataByObject(table_, type, folder_, doc, nullptr, &cols, nullptr, 0);
    ASSERT_EQ(1, rows) << type;
    ASSERT_EQ(13, cols) << type;
    EXPECT_EQ("EXTRA", U(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, 12)));
    EXPECT_EQ("added", U(aaApi_GetLinkDataColumnValue(0, 12)));
    // The columns from before keep their positions and values; the new one is added behind them.
    EXPECT_EQ("TITLE1", U(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, 1)));
    EXPECT_EQ("First", U(aaApi_GetLinkDataColumnValue(0, 1)));
    EXPECT_EQ(record, aaApi_GetLinkDataNumericColumnValue(0, 0));
  }

  // This condition is refused with -1. The good selection left by the loop must not stay readable,
  // or a caller that missed the error would take old rows for new ones.
  EXPECT_EQ(-1, aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_RECORD, record, 0, L"x = 1", &cols, nullptr, 0));
  EXPECT_EQ(nullptr, aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, 1));
  EXPECT_EQ(nullptr, aaApi_GetLinkDataColumnValue(0, 1));
}

TEST_F(Records, PendingUpdatesAreBoundToTheRecordTheFlushNames) {
  LONG a = Record(Doc("ABC_1/B")), b = Record(Doc("ABC%1/B"));
  LONG title1 = ColumnId("TITLE1"), title2 = ColumnId("TITLE2");
  // A pending update holds a table, a column and a value, but no record. The record is named by
  // aaApi_UpdateEnvAttr, which is why a and b can be told apart so late.
  ASSERT_TRUE(aaApi_UpdateLinkDataColumnValue(table_, title1, L"Pending"));
  ASSERT_TRUE(aaApi_UpdateLinkDataColumnValue(table_, title2, L"Two"));
  // Nothing reaches the datasource before the flush, and the flush writes where it is told.
  EXPECT_EQ("First", Value(a, "TITLE1"));
  // One flush writes both pending columns to b, though a was looked up first.
  ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, b));
  EXPECT_EQ("Pending", Value(b, "TITLE1"));
  EXPECT_EQ("Two", Value(b, "TITLE2"));
  EXPECT_EQ("First", Value(a, "TITLE1"));
  // Cleared on success: a second flush writes nothing more.
  ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, a));
  EXPECT_EQ("First", Value(a, "TITLE1"));
  // An empty value is stored as no value.
  ASSERT_TRUE(aaApi_UpdateLinkDataColumnValue(table_, title1, L""));
  ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, a));
  EXPECT_EQ("<null>", Value(a, "TITLE1"));
}

TEST_F(Records, PendingUpdatesSurviveAFailedFlushAndDieWithFree) {
  LONG a = Record(Doc("ABC_1/B"));
  LONG title2 = ColumnId("TITLE2");
  // The flushes are kept as functions so that each runs in its turn in the loop and not while the
  // table is built.
  struct Case {
    const char* what;
    std::function<BOOL()> flush;
  } cases[] = {
      {"unknown record", [&] { return aaApi_UpdateEnvAttr(table_, 424242); }},
      {"injected failure", [&] {
         // The failure is set up right before the call it is meant for. It hits one call: the same
         // flush succeeds after the loop.
         pwc::InjectFailure("aaApi_UpdateEnvAttr");
         return aaApi_UpdateEnvAttr(table_, a);
       }},
  };
  // Queued once, before both failures, so the second case also shows that the first kept the
  // value.
  ASSERT_TRUE(aaApi_UpdateLinkDataColumnValue(table_, title2, L"Kept"));
  for (const Case& c : cases) {
    EXPECT_FALSE(c.flush()) << c.what;
    EXPECT_NE(0, aaApi_GetLastErrorId()) << c.what;
    EXPECT_NE(L"", std::wstring(aaApi_GetLastErrorDetail())) << c.what;
  }
  EXPECT_EQ("<null>", Value(a, "TITLE2"));
  ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, a));   // still pending after both failures
  EXPECT_EQ("Kept", Value(a, "TITLE2"));

  ASSERT_TRUE(aaApi_UpdateLinkDataColumnValue(table_, title2, L"Dropped"));
  aaApi_FreeLinkDataUpdateDesc();
  // With nothing pending a flush still succeeds, so the value has to be checked to see that
  // "Dropped" was not written.
  ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, a));
  EXPECT_EQ("Kept", Value(a, "TITLE2"));
}

TEST_F(Records, BadPendingValuesAreRefused) {
  // Column ids run from 1 to 12, so 0 and 13 lie just outside. The key column cannot be written,
  // and 99 is no known table.
  struct Case { LONG table, column; } cases[] = {{table_, 0}, {table_, 13}, {table_, idColumn_}, {99, 2}};
  for (const Case& c : cases) {
    // Pending updates and staged inserts are separate stores filled by separate calls, so both are
    // tried with each bad pair.
    EXPECT_FALSE(aaApi_UpdateLinkDataColumnValue(c.table, c.column, L"x")) << c.table << "/" << c.column;
    EXPECT_FALSE(aaApi_SetLinkDataColumnValue(c.table, c.column, L"x")) << c.table << "/" << c.column;
    EXPECT_NE(0, aaApi_GetLastErrorId());
  }
}

TEST_F(Records, StagedInsertsGoToTheNextRecordCreatedOnly) {
  LONG doc = Doc("abcx1/b");
  // Staged before there is a record: the next record created takes the value and uses it up.
  ASSERT_TRUE(aaApi_SetLinkDataColumnValue(table_, ColumnId("TITLE1"), L"Staged"));
  AALINK link{1, folder_, doc};
  LONG first = 0, second = 0;
  ASSERT_EQ(1, aaApi_CreateEnvAttr(table_, &link, &first));
  ASSERT_EQ(1, aaApi_CreateEnvAttr(table_, &link, &second));   // a second record is allowed
  EXPECT_EQ("Staged", Value(first, "TITLE1"));
  EXPECT_EQ("<null>", Value(second, "TITLE1"));

  // CreateLinkDataAndLink gives the key column and the new record id as text.
  ASSERT_TRUE(aaApi_SetLinkDataColumnValue(table_, ColumnId("TITLE2"), L"Linked"));
  LONG column = 0;
  wchar_t value[255] = L"";
  // The record id is written into value as text, with 255 as the room in the buffer. It is turned
  // back into a number below to read the record.
  ASSERT_EQ(1, aaApi_CreateLinkDataAndLink(table_, 1, folder_, doc, &column, value, 255));
  EXPECT_EQ(idColumn_, column);
  EXPECT_EQ("Linked", Value(std::stol(value), "TITLE2"));

  // A freed insert descriptor stages nothing.
  ASSERT_TRUE(aaApi_SetLinkDataColumnValue(table_, ColumnId("TITLE2"), L"Gone"));
  aaApi_FreeLinkDataInsertDesc();
  LONG third = 0;
  ASSERT_EQ(1, aaApi_CreateEnvAttr(table_, &link, &third));
  EXPECT_EQ("<null>", Value(third, "TITLE2"));
  // A link to a document that is not in that folder is refused.
  AALINK wrong{1, folder_ + 1, doc};
  EXPECT_EQ(0, aaApi_CreateEnvAttr(table_, &wrong, &third));
}

TEST_F(Records, DefinitionsCarryTheirProperties) {
  ASSERT_EQ(2, aaApi_SelectEnvAttrDefs(env_, table_, -1));
  EXPECT_EQ(ColumnId("TITLE1"), aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_COLUMNID, 0));
  EXPECT_EQ("SELECT TITLE1 FROM dms_test WHERE A_ATTRNO = 1", U(aaApi_GetEnvAttrDefStringProperty(ATTRDEF_PROP_DEFAULT, 0)));
  EXPECT_EQ(128, aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_FLAGS, 1));
  EXPECT_EQ(2, aaApi_GetEnvAttrDefNumericProperty(ATTRDEF_PROP_CHANGEABLE, 1));
  // A definition without a default gives null, not an empty string.
  EXPECT_EQ(nullptr, aaApi_GetEnvAttrDefStringProperty(ATTRDEF_PROP_DEFAULT, 1));
  // These definitions are selected for one interface, so the active one is asked for first.
  ASSERT_EQ(1, aaApi_SelectEnvAttrGuiDefs(env_, table_, -1, aaApi_GetActiveInterface(1)));
  EXPECT_EQ("Title", U(aaApi_GetEnvAttrGuiDefStringProperty(GUIDEF_PROP_LABEL, 0)));
  EXPECT_EQ(ColumnId("TITLE1"), aaApi_GetEnvAttrGuiDefNumericProperty(GUIDEF_PROP_COLUMNID, 0));
  // Having no definitions is not an error: the count is 0, not -1.
  EXPECT_EQ(0, aaApi_SelectEnvCodeDefs(env_, table_, -1, -1));
}

TEST_F(Records, SqlRunsOneReadOnlyStatement) {
  // The default query of an attribute definition runs on the real environment table.
  HAADMSBUFFER buf = aaApi_SqlSelectDataBuffer(L"SELECT TITLE1 FROM dms_test WHERE A_ATTRNO = 1", nullptr);
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ("First", U(aaApi_SqlSelectDataBufGetValue(buf, 0, 0)));
  // The query gives one row, so asking for row 1 is out of range and returns null.
  EXPECT_EQ(nullptr, aaApi_SqlSelectDataBufGetValue(buf, 1, 0));
  EXPECT_TRUE(aaApi_DmsDataBufferFree(buf));
  // A second free of the same handle is answered with FALSE.
  EXPECT_FALSE(aaApi_DmsDataBufferFree(buf));

  // Looking at the first word would not be enough here: "SELECT 1; DELETE" and "WITH ... DELETE"
  // both start like reads, and load_extension is called from inside a SELECT.
  const wchar_t* refused[] = {
      L"DELETE FROM dms_test",
      L"UPDATE dms_test SET TITLE1 = 'x'",
      L"INSERT INTO users(name) VALUES('mallory')",
      L"DROP TABLE dms_test",
      L"SELECT 1; DELETE FROM dms_test",
      L"PRAGMA user_version = 7",
      L"ATTACH DATABASE '/tmp/x.db' AS x",
      L"CREATE TABLE t(x)",
      L"WITH d AS (SELECT 1) DELETE FROM dms_test",
      L"SELECT * FROM no_such_table",
      L"SELECT load_extension('/tmp/x.so')",
      L"BEGIN",
  };
  for (const wchar_t* sql : refused) {
    EXPECT_EQ(nullptr, aaApi_SqlSelectDataBuffer(sql, nullptr)) << U(sql);
    EXPECT_NE(0, aaApi_GetLastErrorId()) << U(sql);
  }
  // The cast gives the three list elements one type; a bare nullptr would keep the compiler from
  // working it out.
  for (const wchar_t* sql : {L"", L" ;", static_cast<const wchar_t*>(nullptr)}) {
    EXPECT_EQ(nullptr, aaApi_SqlSelectDataBuffer(sql, nullptr));
    EXPECT_EQ("SQL refused: no statement given", U(aaApi_GetLastErrorDetail()));
  }
  LONG cols = 0;
  // Still four records, so none of the refused deletes, nor the DROP, took effect.
  EXPECT_EQ(4, aaApi_SelectLinkData(table_, nullptr, nullptr, &cols));
  // The same check for the refused INSERT. The count is compared as text because buffer values are
  // read as strings.
  buf = aaApi_SqlSelectDataBuffer(L"SELECT count(*) FROM users WHERE name = 'mallory'", nullptr);
  ASSERT_NE(nullptr, buf);
  EXPECT_EQ("0", U(aaApi_SqlSelectDataBufGetValue(buf, 0, 0)));
  aaApi_DmsDataBufferFree(buf);
}

}  // namespace
