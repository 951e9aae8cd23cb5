// Export of a document's record to an XML document record and its import.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/bounded_wait.h"
#include "data_fixture.h"
#include "data/xmlrecord.h"
#include "shell/log.h"

namespace {

using ExchangeTest = DataTest;

std::string DocFileName(int32_t p, int32_t d) {
  std::string name;
  GetDocFileName(p, d, name);
  return name;
}

TEST_F(ExchangeTest, ExportThenImportGivesBackTheSameValues) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const std::string title = "Gr\xF6\xDF" "e & <Pumpe> \xC4\xD6\xDC";
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "TITLE1", title), 1);
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "TITLE2", "a > b & c"), 1);
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "DRAWN_BY", "cad"), 1);   // left out
  const std::string path = "C:\\dl\\NB12-M-457_B.xml";
  ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, path), 1);
  if (corvane_test::RunShell("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(corvane_test::RunShell(("xmllint --noout '" + win::MapPath(path) + "'").c_str()), 0);
  }
  std::string value;
  EXPECT_EQ(gettok(path, "A_ATTRNO", value), 0);
  EXPECT_EQ(gettok(path, "DRAWN_BY", value), 0);
  EXPECT_EQ(gettok(path, "description", value), 1);
  EXPECT_EQ(value, "Pump house layout");

  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "TITLE1", "CHANGED"), 1);
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "TITLE2", ""), 1);
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, path), 1);
  EXPECT_EQ(Att(d, "TITLE1"), title);
  EXPECT_EQ(Att(d, "TITLE2"), "a > b & c");
  EXPECT_EQ(GetAttRecordId(d.projectId, d.documentId), d.attRecordId);
}

// A folder whose environment has an attribute column named DESCRIPTION: the record's first
// description element is the document's description, the attribute follows it, and the import
// sets the attribute and leaves the document's description alone.
TEST_F(ExchangeTest, DocumentDescriptionAndTheAttributeOfThatNameStayApart) {
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("environment | 8 | Described | 8 | dms_described\n"
                             "columns | Described | text | TITLE1, DESCRIPTION, COMMENTS\n"
                             "attrdef | Described | TITLE1 | label=Title 1\n"
                             "folder | Described | env=Described\n"
                             "document | Described | D-1 | file=D-1.dgn | description=Doc text\n"
                             "attr | DESCRIPTION | Attr text\nattr | TITLE1 | T\n"
                             "document | Described | D-2 | file=D-2.dgn\nattr | DESCRIPTION | Only the attribute\n",
                             root, &error))
      << error;
  const struct {
    const char* name;
    const char* description;   // the document's
    const char* attribute;
  } docs[] = {{"D-1", "Doc text", "Attr text"}, {"D-2", "", "Only the attribute"}};
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc.name);
    const Doc d = Find("Described", doc.name);
    const std::string path = std::string("C:\\dl\\") + doc.name + ".xml";   // the record names the document's own file
    ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, path), 1);
    std::string value;
    EXPECT_EQ(gettok(path, "Description", value), 1);
    EXPECT_EQ(value, doc.description);
    // A record that leaves out what is empty tells them apart too.
    ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, "C:\\dl\\short.xml", true), 1);
    EXPECT_EQ(gettok("C:\\dl\\short.xml", "Description", value), 1);
    EXPECT_EQ(value, doc.description);
    EXPECT_EQ(GetDocRecordAttValue("Description", value, "C:\\dl\\short.xml"), 1);
    EXPECT_EQ(value, doc.attribute);
    DocRecordElements handedOut;
    ASSERT_EQ(ReadDocRecordElements(path, handedOut), 1);
    std::string bytes = Slurp(win::MapPath(path));
    const std::string was = std::string("<DESCRIPTION>") + doc.attribute + "</DESCRIPTION>";
    ASSERT_NE(bytes.find(was), std::string::npos) << bytes;
    bytes.replace(bytes.find(was), was.size(), "<DESCRIPTION>Edited</DESCRIPTION>");
    Put(path, bytes);
    EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, path, &handedOut), 1);
    EXPECT_EQ(Att(d, "DESCRIPTION"), "Edited");
    std::string description;
    GetDocDescription(d.projectId, d.documentId, description);
    EXPECT_EQ(description, doc.description);
  }
}

// A folder whose environment has attribute columns named FILENAME and DESCRIPTION. The record's
// own lines come first; the elements of those names among the attributes are the attributes. An
// edit that changed one attribute changes only that one, also on a document another user holds;
// an import of the whole record (an upload) takes the file name from the record's own line.
TEST_F(ExchangeTest, AttributesNamedLikeTheDocumentsPropertiesAreAttributes) {
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("user | other\nenvironment | 8 | Named | 8 | dms_named\n"
                             "columns | Named | text | TITLE3, FILENAME, DESCRIPTION\n"
                             "attrdef | Named | TITLE3 | label=Title 3\n"
                             "folder | Named | env=Named\n"
                             "document | Named | DOC-A/1 | file=DOC-A_1.DGN | description=Doc text\n"
                             "attr | FILENAME | legacy_name.dwg\nattr | DESCRIPTION | Attr text\nattr | TITLE3 | T\n"
                             "document | Named | HELD-1/A | file=HELD-1_A.DGN | description=Doc text | holder=other\n"
                             "attr | FILENAME | legacy_name.dwg\nattr | DESCRIPTION | Attr text\nattr | TITLE3 | T\n",
                             root, &error))
      << error;
  for (const char* name : {"DOC-A/1", "HELD-1/A"}) {
    SCOPED_TRACE(name);
    const Doc d = Find("Named", name);
    const std::string fileName = DocFileName(d.projectId, d.documentId);
    const std::string path = "C:\\dl\\" + fileName.substr(0, fileName.size() - 4) + ".xml";
    ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, path), 1);
    std::string value;
    EXPECT_EQ(gettok(path, "Filename", value), 1);
    EXPECT_EQ(value, fileName);
    EXPECT_EQ(GetDocRecordAttValue("Filename", value, path), 1);
    EXPECT_EQ(value, "legacy_name.dwg");
    DocRecordElements handedOut;
    ASSERT_EQ(ReadDocRecordElements(path, handedOut), 1);
    std::string bytes = Slurp(win::MapPath(path));
    bytes.replace(bytes.find("<TITLE3>T<"), 9, "<TITLE3>EDITED<");
    Put(path, bytes);
    EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, path, &handedOut), 1);
    EXPECT_TRUE(ImportUnsetAtts.empty());
    EXPECT_EQ(Att(d, "TITLE3"), "EDITED");
    EXPECT_EQ(DocFileName(d.projectId, d.documentId), fileName);   // not renamed, not even lower-cased
    EXPECT_EQ(Att(d, "FILENAME"), "legacy_name.dwg");
    EXPECT_EQ(Att(d, "DESCRIPTION"), "Attr text");
  }
  // The whole record: the file name from the own line, the attribute from its element.
  const Doc d = Find("Named", "DOC-A/1");
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "FILENAME", ""), 1);
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\DOC-A_1.xml"), 1);
  EXPECT_EQ(DocFileName(d.projectId, d.documentId), "doc-a_1.dgn");
  EXPECT_EQ(Att(d, "FILENAME"), "legacy_name.dwg");
  // Another writer's record whose only file name element stands among the attributes names no file.
  Put("C:\\dl\\late.xml", "<dmsDocRecord>\n\t<TITLE3>X</TITLE3>\n\t<Filename>other.dgn</Filename>\n</dmsDocRecord>\n");
  std::string value;
  EXPECT_EQ(gettok("C:\\dl\\late.xml", "Filename", value), 0);
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\late.xml"), 1);
  EXPECT_EQ(DocFileName(d.projectId, d.documentId), "doc-a_1.dgn");
  EXPECT_EQ(Att(d, "FILENAME"), "other.dgn");
}

// What an edit asked for and the datasource refused is named: a file name changed in the record
// of a document another user holds, every value of a flush that failed.
TEST_F(ExchangeTest, ImportNamesWhatWasNotStored) {
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("user | other\ndocument | Projects\\Plant\\Drawings | HELD-1/A | file=HELD-1_A.dgn | holder=other\n",
                             root, &error))
      << error;
  const Doc d = Find("Projects\\Plant\\Drawings", "HELD-1/A");
  const std::string path = "C:\\dl\\HELD-1_A.xml";
  ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, path), 1);
  DocRecordElements handedOut;
  ASSERT_EQ(ReadDocRecordElements(path, handedOut), 1);
  std::string bytes = Slurp(win::MapPath(path));
  const std::string own = "<filename>HELD-1_A.dgn<";
  ASSERT_NE(bytes.find(own), std::string::npos) << bytes;
  bytes.replace(bytes.find(own), own.size(), "<filename>renamed.dgn<");
  Put(path, bytes);
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, path, &handedOut), -1);
  EXPECT_EQ(ImportUnsetAtts, std::vector<std::string>{"the file name renamed.dgn"});
  EXPECT_EQ(DocFileName(d.projectId, d.documentId), "HELD-1_A.dgn");

  const Doc mine = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  Put("C:\\dl\\two.xml", "<dmsDocRecord>\n\t<TITLE1>ONE</TITLE1>\n\t<TITLE2>TWO</TITLE2>\n</dmsDocRecord>\n");
  pwc::InjectFailure("aaApi_UpdateEnvAttr");
  EXPECT_EQ(ImportAttsFromXml(mine.projectId, mine.documentId, mine.attRecordId, "C:\\dl\\two.xml"), -1);
  FreeLinkDataDescs();
  EXPECT_EQ(ImportUnsetAtts, (std::vector<std::string>{"TITLE1", "TITLE2"}));
}

// The document's description goes into the record whole and comes back whole: a document made
// from the record with its 8-bit form gets it whole from the import, from the add-in's record and
// from a UTF-8 record of another program alike.
TEST_F(ExchangeTest, DescriptionTravelsWhole) {
  const std::wstring whole = L"\u0141\u00F3d\u017A \u201CNord\u201D plant, 2";   // Łódź “Nord” plant, 2
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  ASSERT_EQ(SetDocDescriptionW(d.projectId, d.documentId, whole), 1);
  ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, "C:\\dl\\whole.xml"), 1);
  EXPECT_NE(Slurp(win::MapPath("C:\\dl\\whole.xml")).find("<description>&#321;\xF3" "d&#378; \x93Nord\x94 plant, 2<"),
            std::string::npos);
  Put("C:\\dl\\utf8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dmsDocRecord>\n\t<filename>u.dgn</filename>\n"
                          "\t<description>\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x9CNord\xE2\x80\x9D plant, 2</description>\n"
                          "</dmsDocRecord>\n");
  const Doc target = Find("Other", "OT-1/A");
  for (const char* record : {"C:\\dl\\whole.xml", "C:\\dl\\utf8.xml"}) {
    SCOPED_TRACE(record);
    std::wstring read;
    EXPECT_EQ(GetDocRecordDescription(record, read), 1);
    EXPECT_TRUE(read == whole);
    std::string narrow;
    ASSERT_EQ(gettok(record, "description", narrow), 1);
    ASSERT_EQ(SetDocNameFileDesc(target.projectId, target.documentId, "", "", narrow), 1);
    ASSERT_GE(ImportAttsFromXml(target.projectId, target.documentId, target.attRecordId, record), 0);
    std::wstring now;
    ASSERT_EQ(GetDocDescriptionW(target.projectId, target.documentId, now), 1);
    EXPECT_TRUE(now == whole) << win::Narrow(now);
  }
}

// Given the record as it was handed out, the import sets only what differs from it: a value the
// record gives back unchanged is not written over what the document holds now.
TEST_F(ExchangeTest, ImportWithTheHandedOutRecordSetsOnlyChangedValues) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "COMMENTS", "as handed out"), 1);
  const std::string path = "C:\\dl\\handed.xml";
  ASSERT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, path), 1);
  DocRecordElements handedOut;
  ASSERT_EQ(ReadDocRecordElements(path, handedOut), 1);
  std::string bytes = Slurp(win::MapPath(path));
  const size_t at = bytes.find("<TITLE2>");
  ASSERT_NE(at, std::string::npos) << bytes;
  bytes.replace(at, bytes.find("</TITLE2>") - at, "<TITLE2>EDITED");
  Put(path, bytes);
  // Meanwhile the document's COMMENTS changed: the record's unchanged copy does not undo that.
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "COMMENTS", "changed meanwhile"), 1);
  // A reset the client refuses changes nothing here: the edit's resets are dropped anyway.
  pwc::InjectFailure("aaApi_UpdateLinkDataColumnValue");
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, path, &handedOut), 1);
  EXPECT_EQ(Att(d, "TITLE2"), "EDITED");
  EXPECT_EQ(Att(d, "COMMENTS"), "changed meanwhile");
  // Without it every value of the record is set.
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, path), 1);
  EXPECT_EQ(Att(d, "COMMENTS"), "as handed out");
}

// A value the record cannot carry whole fails the export and is named; nothing is cut or replaced.
TEST_F(ExchangeTest, ExportRefusesAValueItCannotCarryWhole) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "COMMENTS", "bell \x07 inside"), 1);
  EXPECT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, "C:\\dl\\bell.xml"), 0);
  EXPECT_EQ(ExportRefusedAtt, "COMMENTS");
  EXPECT_FALSE(win::Exists("C:\\dl\\bell.xml"));   // no record that lacks the values after it
  EXPECT_NE(Slurp(root + "/test.log").find("ATTRIBUTE COMMENTS NOT WRITTEN TO THE RECORD"), std::string::npos);
  ASSERT_EQ(SetDocAtt(d.projectId, d.documentId, 0, "COMMENTS", "plain"), 1);
  EXPECT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, "C:\\dl\\bell.xml"), 1);
  EXPECT_EQ(ExportRefusedAtt, "");
  // The description alike.
  ASSERT_EQ(SetDocDescriptionW(d.projectId, d.documentId, L"bell \x07 inside"), 1);
  EXPECT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, "C:\\dl\\bell2.xml"), 0);
  EXPECT_EQ(ExportRefusedAtt, "the document's description");
  EXPECT_FALSE(win::Exists("C:\\dl\\bell2.xml"));
}

TEST_F(ExchangeTest, ARunsRememberedReadsGiveTheSameRecordsAndEndWithTheRun) {
  // Two folders whose environments order their columns differently: each keeps its own.
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Other", "OT-1/A");
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("attrdef | Reordered | TITLE1 | label=Title 1\n", root, &error)) << error;
  const auto record = [&](const Doc& d, const std::string& path) {
    EXPECT_EQ(ExportAttsToXml(d.projectId, d.documentId, 0, path), 1) << path;
    return Slurp(win::MapPath(path));
  };
  const std::string aFresh = record(a, "C:\\dl\\a.xml"), bFresh = record(b, "C:\\dl\\b.xml");
  std::string guid, name;
  ASSERT_EQ(GetDocGuidText(a.projectId, a.documentId, guid), 1);
  {
    DocTextScope texts;
    AttExportScope envs;
    EXPECT_EQ(GetDocName(a.projectId, 999999, name), 0);   // a failed read is not remembered
    EXPECT_EQ(name, "");
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(record(a, "C:\\dl\\a.xml"), aFresh) << round;
      EXPECT_EQ(record(b, "C:\\dl\\b.xml"), bFresh) << round;
      std::string again;
      EXPECT_EQ(GetDocGuidText(a.projectId, a.documentId, again), 1);
      EXPECT_EQ(again, guid);
    }
    EXPECT_NE(aFresh.find("TITLE1"), std::string::npos);
    EXPECT_EQ(GetDocName(b.projectId, b.documentId, name), 1);
    EXPECT_EQ(name, "OT-1/A");
  }
  // The run is over: a changed document is read afresh.
  ASSERT_EQ(ChangeDocFileName(a.projectId, a.documentId, "RENAMED.dgn"), 1);
  EXPECT_EQ(DocFileName(a.projectId, a.documentId), "RENAMED.dgn");
  EXPECT_NE(record(a, "C:\\dl\\a.xml").find("RENAMED.dgn"), std::string::npos);
  {
    // A later run in the same session (a second Download in one host) reads the renamed
    // document, not what the first run remembered.
    DocTextScope texts;
    EXPECT_EQ(DocFileName(a.projectId, a.documentId), "RENAMED.dgn");
    EXPECT_NE(record(a, "C:\\dl\\a.xml").find("RENAMED.dgn"), std::string::npos);
  }
}

TEST_F(ExchangeTest, ResetPassLeavesTheRecordKeyAlone) {
  // With the default's discard switched off the resets reach the record: every column the
  // file does not name is emptied, but the key stays.
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  NoTouchAtts = {L"COUNTY_NAME_TB"};
  Put("C:\\dl\\in.xml",
      "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<filename>x_1.DGN.DGN</filename>\n"
      "\t<TITLE1>ONLY THIS</TITLE1>\n</dmsDocRecord>\n");
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\in.xml"), 1);
  EXPECT_EQ(Att(d, "TITLE1"), "ONLY THIS");
  EXPECT_EQ(Att(d, "TITLE2"), "");
  EXPECT_EQ(GetAttRecordId(d.projectId, d.documentId), d.attRecordId);
  EXPECT_EQ(pwc::AttRecordOf(d.projectId, d.documentId), d.attRecordId);
  EXPECT_EQ(DocFileName(d.projectId, d.documentId), "x_1.dgn");
}

TEST_F(ExchangeTest, ImportLogsEachNameInOrderAndWritesItAllBeforeItChangesTheDocument) {
  // A caller holding its log: the import's lines, and the caller's before them, are in the file
  // before the import sets the file name and writes the record, in the order a name-by-name
  // look-up gives them.
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  Put("C:\\dl\\order.xml",
      "<dmsDocRecord>\n\t<Filename>x_1.DGN</Filename>\n\t<TITLE1>NEW ONE</TITLE1>\n"
      "\t<NO_SUCH>x</NO_SUCH>\n</dmsDocRecord>\n");
  std::string written;
  {
    LogHold caller;
    WriteLog("caller before\n");
    EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\order.xml"), 0);
    written = Slurp(root + "/test.log");
    WriteLog("caller after\n");
  }
  size_t at = 0;
  for (const char* piece :
       {"caller before\n", "\tRESET STARTS ON ", "\tAttr name NOT FOUND\n\t\tCONSULTANT:\t\tCAN'T RESET\n",
        "\tAttr name NOT FOUND\n\t\tBridge_Consultant:\t\tCAN'T RESET\n",
        "\n\tpreSetdefaultdocat seeks Attname COUNTY_NAME_TB\n", "\t\tFilename:\t\tx_1.DGN\n",
        "\t\tTITLE1:\t\tNEW ONE\n", "\tAttr name NOT FOUND\n\t\tNO_SUCH: UNABLE TO PRESET IN PW to x\n",
        "\tFname x_1.DGN", "\t\tflushing "}) {
    const size_t found = written.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " after offset " << at << " in\n" << written;
    at = found + 1;
  }
  EXPECT_EQ(written.find("REVISION_COMMENT:"), std::string::npos);   // a column: reset quietly
  EXPECT_EQ(written.find("caller after"), std::string::npos);
  EXPECT_NE(Slurp(root + "/test.log").find("caller after"), std::string::npos);
  EXPECT_EQ(Att(d, "TITLE1"), "NEW ONE");
  EXPECT_EQ(DocFileName(d.projectId, d.documentId), "x_1.dgn");
}

TEST_F(ExchangeTest, ImportRefusesBadInputAndLosesNothing) {
  const Doc d = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  // A file name with a path (either separator, a drive) is refused: the import fails, the
  // document keeps its name, the other values are applied.
  for (const char* name : {"..\\..\\evil.dgn", "sub/evil.dgn", "../evil.dgn", "/tmp/evil.dgn", "evil.dgn/",
                           "c:evil.dgn", ".."}) {
    Put("C:\\dl\\path.xml", std::string("<dmsDocRecord>\n\t<Filename>") + name +
                                  "</Filename>\n\t<TITLE1>SET</TITLE1>\n</dmsDocRecord>\n");
    SetDocAtt(d.projectId, d.documentId, 0, "TITLE1", "BEFORE");
    EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\path.xml"), 0) << name;
    EXPECT_EQ(Att(d, "TITLE1"), "SET") << name;
    EXPECT_EQ(DocFileName(d.projectId, d.documentId), "NB12-M-457_B.dgn") << name;
  }

  // An unknown element fails the result but not the others.
  Put("C:\\dl\\unknown.xml", "<dmsDocRecord>\n\t<NO_SUCH>x</NO_SUCH>\n\t<TITLE2>T2</TITLE2>\n</dmsDocRecord>\n");
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\unknown.xml"), 0);
  EXPECT_EQ(Att(d, "TITLE2"), "T2");

  // A record that cannot be read to its end tag (a value broken over two lines, a cut file)
  // applies what it could but says that it did not get everything.
  for (const char* body : {"<dmsDocRecord>\n\t<TITLE1>FIRST</TITLE1>\n\t<COMMENTS>two\nlines</COMMENTS>\n"
                           "\t<TITLE2>AFTER</TITLE2>\n</dmsDocRecord>\n",
                           "<dmsDocRecord>\n\t<TITLE1>FIRST</TITLE1>\n"}) {
    Put("C:\\dl\\broken.xml", body);
    EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\broken.xml"), 0) << body;
    EXPECT_EQ(ImportUnsetAtts, std::vector<std::string>{"the record's elements after a line that is no element"});
    EXPECT_EQ(Att(d, "TITLE1"), "FIRST");
    SetDocAtt(d.projectId, d.documentId, 0, "TITLE1", "SET");
  }

  // A write the client refuses (a value staged, the flush) is told apart from a value the
  // environment lacks: -1, so that a caller that made the document takes it back.
  Put("C:\\dl\\refused.xml", "<dmsDocRecord>\n\t<TITLE2>REFUSED</TITLE2>\n</dmsDocRecord>\n");
  for (const char* call : {"aaApi_UpdateLinkDataColumnValue", "aaApi_UpdateEnvAttr"}) {
    pwc::InjectFailure(call);
    EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\refused.xml"), -1) << call;
    EXPECT_FALSE(ImportUnsetAtts.empty()) << call;   // what was refused is named
    FreeLinkDataDescs();
  }

  // An unreadable record leaves no resets pending for a later flush.
  NoTouchAtts = {L"COUNTY_NAME_TB"};
  EXPECT_EQ(ImportAttsFromXml(d.projectId, d.documentId, d.attRecordId, "C:\\dl\\missing.xml"), 0);
  EXPECT_EQ(ImportUnsetAtts, std::vector<std::string>{"the record (it cannot be read)"});
  ASSERT_EQ(PresetDocAtt(d.projectId, d.documentId, 0, "COMMENTS", "later"), 1);
  ASSERT_EQ(FlushDocAtts(d.projectId, d.documentId, d.attRecordId), 1);
  EXPECT_EQ(Att(d, "COMMENTS"), "later");
  EXPECT_EQ(Att(d, "TITLE1"), "SET");
}

}  // namespace
