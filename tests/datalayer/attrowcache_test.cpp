// The attribute row cache: one read serves every value of the row, its own writes follow into
// the copy, and another document (or Forget) reads afresh.
#include "data/attrowcache.h"

#include "data_fixture.h"

class AttRowCacheTest : public DataTest {};

TEST_F(AttRowCacheTest, RowIsReadOnceAndFollowsItsOwnWrites) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0");
  AttRowCache rows;
  EXPECT_EQ(rows.LoadDocument(a.projectId, a.documentId), GetAttRecordId(a.projectId, a.documentId));
  EXPECT_EQ(rows.Get(a.projectId, a.documentId, a.attRecordId, "title2"), "GENERAL ARRANGEMENT");
  EXPECT_EQ(rows.Get(a.projectId, a.documentId, a.attRecordId, "NO_SUCH_COLUMN"), "");

  // A write made past the cache is not seen until the row is read again.
  ASSERT_EQ(SetDocAtt(a.projectId, a.documentId, a.attRecordId, "TITLE2", "ELSEWHERE"), 1);
  EXPECT_EQ(rows.Get(a.projectId, a.documentId, a.attRecordId, "TITLE2"), "GENERAL ARRANGEMENT");
  rows.Forget();
  EXPECT_EQ(rows.Get(a.projectId, a.documentId, a.attRecordId, "TITLE2"), "ELSEWHERE");

  // Its own write reaches the record and the copy.
  ASSERT_EQ(rows.Set(a.projectId, a.documentId, a.attRecordId, "Title2", "THROUGH THE CACHE"), 1);
  EXPECT_EQ(rows.Get(a.projectId, a.documentId, a.attRecordId, "TITLE2"), "THROUGH THE CACHE");
  EXPECT_EQ(Att(a, "TITLE2"), "THROUGH THE CACHE");

  // Another document's row replaces the held one.
  EXPECT_EQ(rows.Get(b.projectId, b.documentId, b.attRecordId, "TITLE1"), "SWITCH ROOM");
  EXPECT_EQ(rows.Get(a.projectId, a.documentId, a.attRecordId, "TITLE2"), "THROUGH THE CACHE");
}

TEST_F(AttRowCacheTest, DocumentWithoutRecordGivesZeroAndNoValues) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  DeleteAttRecord(d.attRecordId, d.projectId);
  AttRowCache rows;
  EXPECT_EQ(rows.LoadDocument(d.projectId, d.documentId), 0);
  EXPECT_EQ(rows.Get(d.projectId, d.documentId, 0, "TITLE1"), "");
}
