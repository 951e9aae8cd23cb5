// Every way a document is created leaves it linked to one attribute record, and every value the
// creation or the code after it sets is read back from that record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>

#include "attributes/revup.h"
#include "common/bounded_wait.h"
#include "data/docs.h"
#include "data/runjournal.h"
#include "data/takeback.h"
#include "shell/log.h"
#include "../datalayer/data_fixture.h"
#include "production/qareports.h"
#include "production/revisionpair.h"
#include "pwclient/aaapi.h"

namespace {

// Fixture on top of DataTest's datasource: it adds the files the creations take in and a reader
// that fetches a document's linked rows straight from the environment table, so the tests check
// what was stored and not what a creation routine reported.
class OneRecord : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    std::string error;
    // The German report case expects its number in ZEICHNUNGSNUMMER, so that column is seeded
    // before any document is made.
    ASSERT_TRUE(pwc::ApplySeed("columns | Drawings | text | ZEICHNUNGSNUMMER\n", root, &error)) << error;
    drawings = FindProjectByPath("Projects\\Plant\\Drawings");
    ASSERT_GT(drawings, 0);
    // The two reports differ only in their day, which gives the English and the German case a
    // document name each.
    Put("C:\\dl\\QA_CHECK_Drawings__ 5-Mar-2026_at_09-07-03.xls", "report");
    Put("C:\\dl\\QA_CHECK_Drawings__ 6-Mar-2026_at_09-07-03.xls", "Bericht");
    Put("C:\\dl\\NB12-M-458_B.dgn", "drawing");
    Put("C:\\dl\\NB12-M-459_0.dgn", "uploaded drawing");
    Put("C:\\dl\\NB12-M-459_0.xml",
        "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<filename>NB12-M-459_0.dgn</filename>\n"
        "\t<TITLE1>UPLOADED TITLE</TITLE1>\n\t<SEQNO>459</SEQNO>\n</dmsDocRecord>\n");
  }
  void TearDown() override {
    // The cases change the language of the whole process; clearing it keeps the last case's choice
    // out of the next test.
    unsetenv("CORVANE_LANG");
    DataTest::TearDown();
  }

  // The document's records: each linked row's values by column name.
  std::vector<std::map<std::string, std::string>> Records(int32_t projectId, int32_t documentId) {
    // Finds the environment table of the project, then selects the rows linked to the document.
    // When the project yields no table the result is empty, which a caller's check for one record
    // reports as a failure.
    LONG environmentId = 0, tableId = 0, idColumnId = 0, columns = 0;
    std::vector<std::map<std::string, std::string>> records;
    if (aaApi_GetEnvTableInfoByProject(projectId, &environmentId, &tableId, &idColumnId) != 1) return records;
    const LONG rows = aaApi_SelectLinkDataByObject(tableId, LINKDATA_OBJECT_DOCUMENT, projectId, documentId,
                                                   nullptr, &columns, nullptr, 0);
    for (LONG r = 0; r < rows; ++r) {
      std::map<std::string, std::string> values;
      for (LONG c = 0; c < columns; ++c) {
        const wchar_t* v = aaApi_GetLinkDataColumnValue(r, c);
        // A null value leaves its column out of the map, so a missing key can mean either no such
        // column or no value.
        if (v) values[win::Narrow(aaApi_GetLinkDataColumnStringProperty(LINKDATA_COLUMN_PROP_NAME, c))] = win::Narrow(v);
      }
      records.push_back(values);
    }
    return records;
  }
  int32_t drawings = 0;
};

// Runs each creation under its language, then puts the result through the same checks: exactly one
// linked record, the expected values in it, a later write landing in it, and a repeated request
// for a record adding none.
TEST_F(OneRecord, EveryCreationLeavesOneRecordHoldingItsValues) {
  struct Made {
    int32_t projectId = 0, documentId = 0;
  };
  const struct Case {
    const char* what;
    const char* language;
    std::function<Made()> create;
    // Left empty, as for the English report, the case still checks the record count and the later
    // write.
    std::map<std::string, std::string> values;   // read back from the one record
  } cases[] = {
      {"QA report filed", "en_GB",
       [this] {
         Made m;
         m.documentId = FileQaReport(drawings, "C:\\dl\\QA_CHECK_Drawings__ 5-Mar-2026_at_09-07-03.xls");
         // FileQaReport is given the drawings folder but the report is looked for in the folder
         // below it, so the project id to read back with has to be found by path.
         m.projectId = FindProjectByPath("Projects\\Plant\\Drawings\\Corvane Reports");
         return m;
       },
       {}},
      {"QA report filed in German", "de_DE",
       [this] {
         Made m;
         // The expected number is the file name without its folder and .xls ending.
         m.documentId = FileQaReport(drawings, "C:\\dl\\QA_CHECK_Drawings__ 6-Mar-2026_at_09-07-03.xls");
         m.projectId = FindProjectByPath("Projects\\Plant\\Drawings\\Corvane Reports");
         return m;
       },
       {{"ZEICHNUNGSNUMMER", "QA_CHECK_Drawings__ 6-Mar-2026_at_09-07-03"}}},
      {"rev-up copy", "en_GB",
       [this] {
         Made m{drawings, 0};
         int32_t record = 0;
         // The expected values mirror the file name: NB12-M-458_B gives area NB12, sequence 458
         // and revision B.
         CreateRevisedDoc("C:\\dl\\NB12-M-458_B.dgn", "revised", m.documentId, record, drawings, 1);
         return m;
       },
       {{"ENTERPRISE_STATUS", "BEING REVISED"}, {"PLANT_AREA_CODE", "NB12"}, {"SEQNO", "458"}, {"REVISION_NO", "B"}}},
      {"upload with its record file", "en_GB",
       [this] {
         Made m{drawings, 0};
         int32_t record = 0;
         // The upload runs in steps that share one record id: CreateNewDoc hands it out,
         // CreateAttRecord receives it and the import writes through it. The single-record check
         // proves that the second step does not link another row.
         CreateNewDoc(drawings, 1, 1, "C:\\dl\\NB12-M-459_0.dgn", "NB12-M-459_0.dgn", "NB12-M-459/0", "",
                      m.documentId, record);
         CreateAttRecord(record, drawings, m.documentId);
         ImportAttsFromXml(drawings, m.documentId, record, "C:\\dl\\NB12-M-459_0.xml");
         KeepNewDoc(drawings, m.documentId);
         return m;
       },
       {{"TITLE1", "UPLOADED TITLE"}, {"SEQNO", "459"}}},
      {"copy for a volume", "en_GB",
       [this] {
         const Doc source = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
         Made m{drawings, 0};
         // No attribute is passed here, so the expected PUMP HOUSE can only arrive with the copy.
         CopyDocAs(source.projectId, source.documentId, drawings, m.documentId, "NB12-M-457VOL01/B",
                   "NB12-M-457VOL01_B.dgn");
         return m;
       },
       {{"TITLE1", "PUMP HOUSE"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("CORVANE_LANG", c.language, 1);
    const Made m = c.create();
    ASSERT_GT(m.documentId, 0);
    const auto records = Records(m.projectId, m.documentId);
    // Must stop the test on failure, because the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    // A column that is absent reads as an empty string, so it shows up as a mismatch under its
    // name instead of an exception from at().
    for (const auto& [name, value] : c.values) EXPECT_EQ(records[0].count(name) ? records[0].at(name) : "", value) << name;
    // A later write reaches that record.
    ASSERT_EQ(SetDocAtt(m.projectId, m.documentId, 0, "COMMENTS", "later"), 1);
    EXPECT_EQ(Records(m.projectId, m.documentId).at(0).at("COMMENTS"), "later");
    // Asked again, the record is the one the document has.
    int32_t again = 0;
    // Starting from 0, the id must come back as that of the record already linked, and the count
    // below must stay at 1.
    ASSERT_EQ(CreateAttRecord(again, m.projectId, m.documentId), 1);
    EXPECT_EQ(again, pwc::AttRecordOf(m.projectId, m.documentId));
    EXPECT_EQ(Records(m.projectId, m.documentId).size(), 1u);
  }
}

// Each of these routines makes its document through the one new-document operation: a run killed at
// its first write after the creation leaves the document to the next command, which takes it back
// (nothing else touched it since), instead of leaving a half-made document nobody names.
TEST_F(OneRecord, ARunKilledRightAfterTheCreationLeavesTheDocumentToTheNextCommand) {
  // Each case names the call to die at, and the folder and name under which the parent can find
  // the document, since the ids the child received are lost with it.
  const struct Case {
    const char* what;
    const char* language;
    const char* kill;   // the first write after the creation
    const char* folder;
    const char* name;
    std::function<void()> create;
  } cases[] = {
      {"QA report filed in German", "de_DE", "kill@aaApi_UpdateEnvAttr:1", "Projects\\Plant\\Drawings\\Corvane Reports",
       "QA_CHECK_Drawings__ 6-Mar-2026_at_09-07-03",
       [this] { FileQaReport(drawings, "C:\\dl\\QA_CHECK_Drawings__ 6-Mar-2026_at_09-07-03.xls"); }},
      {"rev-up copy", "en_GB", "kill@aaApi_UpdateEnvAttr:1", "Projects\\Plant\\Drawings", "NB12-M-458/B",
       [this] {
         int32_t doc = 0, record = 0;
         CreateRevisedDoc("C:\\dl\\NB12-M-458_B.dgn", "revised", doc, record, drawings, 1);
       }},
      {"copy for a volume", "en_GB", "kill@aaApi_ModifyDocument:1", "Projects\\Plant\\Drawings", "NB12-M-457VOL01/B",
       [this] {
         const Doc source = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
         int32_t doc = 0;
         CopyDocAs(source.projectId, source.documentId, drawings, doc, "NB12-M-457VOL01/B", "NB12-M-457VOL01_B.dgn");
       }},
  };
  setenv("TEMP", "C:\\Users\\t\\Temp", 1);   // where the run journals are
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("CORVANE_LANG", c.language, 1);
    // The kill ends the whole process, so the creation runs in a child and the test survives to
    // play the next command.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {   // the run, on the datasource opened again with its fault
      // Set in the child only, so the parent's own reopening below runs without the fault.
      setenv("CORVANE_DS_FAULT", c.kill, 1);
      pwc::CloseDatasource();
      // _exit leaves without running the test framework's cleanup in the child. Exit codes 2 (not
      // opened) and 0 (creation finished, kill never reached) both fail the parent's check for
      // SIGKILL.
      if (!pwc::OpenDatasource(root + "/ds", false, nullptr)) _exit(2);
      c.create();
      _exit(0);
    }
    int status = 0;
    ASSERT_TRUE(corvane_test::WaitForEnd(child, status, c.what));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed: " << status;
    // The parent's datasource was opened before the child wrote, so it is opened afresh before
    // looking for the child's document.
    pwc::CloseDatasource();
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", false, &error)) << error;
    const int32_t folder = FindProjectByPath(c.folder);
    int32_t made = 0;
    // Proves the document exists before the take-back; without this the final check would also
    // pass for a run that died before creating anything.
    ASSERT_EQ(Finddocname(c.name, folder, nullptr, nullptr, made), 1);   // the killed run made it
    TakeBackDeadRunCheckOuts();
    // A result of 1 would mean the document is still there; the log lines are printed to show what
    // the take-back did.
    EXPECT_NE(aaApi_SelectDocument(folder, made), 1) << NextLogLines();
  }
  unsetenv("TEMP");
}

}  // namespace
