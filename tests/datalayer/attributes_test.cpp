// Both attribute paths against a seeded datasource: positions per environment table, missing
// columns, protected names, the record a setter writes to, treatdocdirect's discard, the record
// id look-up and the code attributes of a document number.
#include <gtest/gtest.h>

#include "data_fixture.h"
#include "pwclient/aaapi.h"

namespace {

using AttributesTest = DataTest;

TEST_F(AttributesTest, IndexIsKeptPerEnvironmentTable) {
  const Doc drawing = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc other = Find("Other", "OT-1/A");

  LoadAttColumnIndex(drawing.projectId, drawing.documentId);
  const AttColumnIndexFields first = AttColumnIndex;
  EXPECT_EQ(first.TITLE1, 2);   // A_ATTRNO, DOCUMENT_TYPE, TITLE1
  EXPECT_EQ(first.A_ATTRNO, 0);
  LoadAttColumnIndex(drawing.projectId, drawing.documentId);   // a second load changes nothing
  EXPECT_EQ(AttColumnIndex.TITLE1, first.TITLE1);
  EXPECT_EQ(AttColumnIndex.COMMENTS, first.COMMENTS);

  // A record of the other environment is written at that table's own positions.
  const int32_t table = OpenAttRecordForWrite(other.projectId, other.documentId, other.attRecordId);
  ASSERT_NE(table, 0);
  EXPECT_EQ(AttColumnIndex.TITLE1, 5);
  EXPECT_EQ(AttColumnIndex.TITLE3, AttColumnMissing);
  ASSERT_EQ(SetAttColValue(table, AttColumnIndex.TITLE1, "NEW TITLE"), 1);
  EXPECT_EQ(SetAttColValue(table, AttColumnIndex.TITLE3, "nowhere"), 0);   // missing: no write
  ASSERT_EQ(FlushAttRecord(table, other.attRecordId), 1);
  EXPECT_EQ(Att(other, "TITLE1"), "NEW TITLE");
  EXPECT_EQ(Att(other, "TITLE2"), "OTHER SUB");
  EXPECT_EQ(Att(other, "COMMENTS"), "keep me");
  EXPECT_EQ(GetAttRecordId(other.projectId, other.documentId), other.attRecordId);

  // Reading a missing column fails instead of landing on the key column.
  ASSERT_EQ(OpenAttRecord(other.projectId, other.documentId, other.attRecordId), 1);
  std::string value = "x";
  EXPECT_EQ(GetAttColValue(AttColumnIndex.TITLE3, value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(GetAttColValue(AttColumnIndex.TITLE2, value), 1);
  EXPECT_EQ(value, "OTHER SUB");

  // Back in the first environment its own positions are current again.
  ASSERT_EQ(OpenAttRecord(drawing.projectId, drawing.documentId, drawing.attRecordId), 1);
  EXPECT_EQ(AttColumnIndex.TITLE1, first.TITLE1);
  EXPECT_EQ(GetAttColValue(AttColumnIndex.TITLE1, value), 1);
  EXPECT_EQ(value, "PUMP HOUSE");
  EXPECT_EQ(GetAttColValue(AttColumnIndex.REVISION_COMMENT, value), 0);   // no value
  EXPECT_EQ(value, "");
}

// The positions run from 0 to the column count less one: the count itself is no column, and the
// module refuses it with its own log line before the client is asked.
TEST_F(AttributesTest, AColumnIndexAtTheColumnCountIsRefused) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  LoadAttColumnIndex(d.projectId, d.documentId);
  const int32_t table = OpenAttRecordForWrite(d.projectId, d.documentId, d.attRecordId);
  ASSERT_NE(table, 0);
  const LONG count = aaApi_SelectColumnsByTable(table);
  ASSERT_GT(count, 1);
  ASSERT_EQ(OpenAttRecord(d.projectId, d.documentId, d.attRecordId), 1);
  std::string value = "x";
  EXPECT_EQ(GetAttColValue(count, value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(SetAttColValue(table, count, "PAST THE END"), 0);
  const std::string log = Slurp(LogFilePath);
  EXPECT_NE(log.find("Setdocat fails: column " + std::to_string(count) + " is not in the environment of the open record"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Setdocat fails on SetLinkDataColVal"), std::string::npos) << log;
  // The last column is one.
  EXPECT_EQ(SetAttColValue(table, count - 1, "LAST"), 1);
}

TEST_F(AttributesTest, ProtectedNamesStopTheNamePathOnly) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  NoTouchAtts = {L"TITLE1"};

  // A pending value set before the refused call stays pending.
  ASSERT_EQ(PresetDocAtt(d.projectId, d.documentId, 0, "TITLE2", "PENDING"), 1);
  EXPECT_EQ(SetDocAtt(d.projectId, d.documentId, d.attRecordId, "TITLE1", "BY NAME"), 0);
  EXPECT_EQ(PresetDocAtt(d.projectId, d.documentId, 0, "TITLE1", "BY NAME"), 0);
  ASSERT_EQ(FlushDocAtts(d.projectId, d.documentId, d.attRecordId), 1);
  EXPECT_EQ(Att(d, "TITLE1"), "PUMP HOUSE");
  EXPECT_EQ(Att(d, "TITLE2"), "PENDING");
  EXPECT_NE(Slurp(LogFilePath).find("SKIPPED setting Attname TITLE1 - is in no touch lst"),
            std::string::npos);

  // The list compares with case; the column match does not.
  EXPECT_EQ(SetDocAtt(d.projectId, d.documentId, d.attRecordId, "Title1", "OTHER CASE"), 1);
  EXPECT_EQ(Att(d, "TITLE1"), "OTHER CASE");

  // The position path does not consult the list, and neither does treatdocdirect.
  LoadAttColumnIndex(d.projectId, d.documentId);
  const int32_t table = OpenAttRecordForWrite(d.projectId, d.documentId, d.attRecordId);
  ASSERT_EQ(SetAttColValue(table, AttColumnIndex.TITLE1, "BY INDEX"), 1);
  ASSERT_EQ(FlushAttRecord(table, d.attRecordId), 1);
  EXPECT_EQ(Att(d, "TITLE1"), "BY INDEX");
  std::string direct = "DIRECT";
  treatdocdirect(d.projectId, d.documentId, "TITLE1", direct, 1);
  EXPECT_EQ(Att(d, "TITLE1"), "DIRECT");
}

TEST_F(AttributesTest, SettersWriteToTheRecordOfTheirOwnRow) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0");
  // A caller that passes another document's record id.
  ASSERT_EQ(SetDocAtt(a.projectId, a.documentId, b.attRecordId, "TITLE2", "FOR A"), 1);
  EXPECT_EQ(Att(a, "TITLE2"), "FOR A");
  EXPECT_EQ(Att(b, "TITLE2"), "SINGLE LINE DIAGRAM");
  EXPECT_EQ(Att(b, "TITLE1"), "SWITCH ROOM");

  // The data layer never gives a document a second record: it names the one there is.
  int32_t again = 0;
  ASSERT_EQ(CreateAttRecord(again, a.projectId, a.documentId), 1);
  EXPECT_EQ(again, a.attRecordId);
  // A second record of the same document (made elsewhere) is written when it is the one named.
  LONG environmentId = 0, tableId = 0, idColumnId = 0, made = 0;
  ASSERT_EQ(aaApi_GetEnvTableInfoByProject(a.projectId, &environmentId, &tableId, &idColumnId), 1);
  const AALINK link{1, a.projectId, a.documentId};
  ASSERT_EQ(aaApi_CreateEnvAttr(tableId, &link, &made), 1);
  const int32_t second = made;
  ASSERT_NE(second, a.attRecordId);
  ASSERT_EQ(SetDocAtt(a.projectId, a.documentId, second, "TITLE2", "FOR THE SECOND"), 1);
  std::string value;
  EXPECT_EQ(GetDocAtt(a.projectId, a.documentId, second, "TITLE2", value), 1);
  EXPECT_EQ(value, "FOR THE SECOND");
  EXPECT_EQ(GetDocAtt(a.projectId, a.documentId, a.attRecordId, "TITLE2", value), 1);
  EXPECT_EQ(value, "FOR A");
}

TEST_F(AttributesTest, TreatdocdirectWritesOnlyItsOwnValue) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0");
  ASSERT_EQ(PresetDocAtt(b.projectId, b.documentId, 0, "TITLE2", "LEFTOVER"), 1);
  std::string value = "NEW";
  treatdocdirect(a.projectId, a.documentId, "TITLE1", value, 1);
  EXPECT_EQ(Att(a, "TITLE1"), "NEW");
  EXPECT_EQ(Att(a, "TITLE2"), "GENERAL ARRANGEMENT");

  value = "unchanged";
  treatdocdirect(a.projectId, a.documentId, "NO_SUCH_COLUMN", value, 0);
  EXPECT_EQ(value, "unchanged");
  treatdocdirect(a.projectId, a.documentId, "title2", value, 0);
  EXPECT_EQ(value, "GENERAL ARRANGEMENT");
}

TEST_F(AttributesTest, RecordIdIsTheKeyColumnOrZero) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc other = Find("Other", "OT-1/A");
  EXPECT_EQ(GetAttRecordId(d.projectId, d.documentId), d.attRecordId);
  EXPECT_EQ(GetAttRecordId(other.projectId, other.documentId), other.attRecordId);
  DeleteAttRecord(d.attRecordId, d.projectId);
  EXPECT_EQ(GetAttRecordId(d.projectId, d.documentId), 0);
  std::string value = "x";
  EXPECT_EQ(GetDocAtt(d.projectId, d.documentId, 0, "TITLE1", value), 0);
  EXPECT_EQ(value, "");
}

TEST_F(AttributesTest, DefaultsComeFromTheEnvironment) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  struct Case { const char* name; int result; const char* value; };
  for (const Case& c : {Case{"COUNTY_NAME_TB", 1, "Demo County"},      // a query
                        Case{"DOCUMENT_NATURE", 1, "Native"},          // a plain text
                        Case{"TITLE1", 0, ""}}) {                      // no default
    std::string value;
    EXPECT_EQ(preSetdefaultdocat(d.projectId, d.documentId, 0, c.name, value), c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(FlushDocAtts(d.projectId, d.documentId, d.attRecordId), 1);
  }
  EXPECT_EQ(Att(d, "COUNTY_NAME_TB"), "Demo County");
}

TEST_F(AttributesTest, DocumentNumberSetsTheCodeAttributes) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  LoadAttColumnIndex(d.projectId, d.documentId);
  struct Case { const char* number; const char* drawingNo; };
  for (const Case& c : {Case{"ABC-123/B", "ABC-123"}, Case{"ABC_1/B", "ABC_1"},
                        Case{"ABC_1", "ABC"}, Case{"PLAIN", "PLAIN"}}) {
    const int32_t table = OpenAttRecordForWrite(d.projectId, d.documentId, d.attRecordId);
    ASSERT_EQ(SetCodeAttsFromDocNo(table, c.number), 1) << c.number;
    ASSERT_EQ(FlushAttRecord(table, d.attRecordId), 1);
    EXPECT_EQ(Att(d, "DOCUMENT_NO"), c.drawingNo) << c.number;
    EXPECT_EQ(Att(d, "DOCUMENT_ID"), c.number);
  }
  // A value of 300 characters is set as its first 255.
  const int32_t table = OpenAttRecordForWrite(d.projectId, d.documentId, d.attRecordId);
  ASSERT_EQ(SetAttColValue(table, AttColumnIndex.COMMENTS, std::string(300, 'c')), 1);
  ASSERT_EQ(FlushAttRecord(table, d.attRecordId), 1);
  EXPECT_EQ(Att(d, "COMMENTS"), std::string(255, 'c'));
}

}  // namespace
