// The XML document record: escaping round trip, well-formedness, the file name line, readers
// of records from other writers, and the content-line reader's byte rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/bounded_wait.h"
#include "../shell/shell_fixture.h"
#include "data/xmlrecord.h"

namespace {

class DocRecordTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    win::CreateFolderTree("C:\\dl");
  }
  void TearDown() override {
    FinishDocRecord();
    CloseDocRecord();
    ShellTest::TearDown();
  }
  static bool XmllintAccepts(const std::string& linuxPath) {
    const std::string cmd = "xmllint --noout '" + linuxPath + "' 2>/dev/null";
    return corvane_test::RunShell(cmd.c_str()) == 0;
  }
};

bool HaveXmllint() { return corvane_test::RunShell("command -v xmllint >/dev/null 2>&1") == 0; }

TEST_F(DocRecordTest, ValuesSurviveTheRoundTripAndTheFileIsWellFormed) {
  struct Case { const char* tag; std::string value; std::string readBack; };
  const std::vector<Case> cases = {
      {"TITLE1", "A & B <Pump> > 3", "A & B <Pump> > 3"},
      {"TITLE2", "Gr\xF6\xDF" "e \xC4\xD6\xDC caf\xE9 90\xB0", "Gr\xF6\xDF" "e \xC4\xD6\xDC caf\xE9 90\xB0"},
      {"TITLE3", "x, y; z,,", "x, y; z,,"},        // a comma and a typed ';' each come back as they were
      {"TITLE4", "NEW, \"QUOTED\" 'T'", "NEW, \"QUOTED\" 'T'"},
      {"COMMENTS", "line one\r\nline two\tend", "line one\r\nline two\tend"},
      {"VENDOR_NAME", "\x80uro \x81 &#38; &amp;", "\x80uro \x81 &#38; &amp;"},
      {"SUBJECT", "", ""},
  };
  const std::string path = "C:\\dl\\DRAWING_A.xml";
  ASSERT_EQ(CreateDocRecord(path, "Plan <A> & B.dgn", "Pump & <valve>, \xE4\nrev 2"), 1);
  for (const Case& c : cases) ASSERT_EQ(WriteDocRecordItem(c.tag, c.value), 1) << c.tag;
  ASSERT_EQ(FinishDocRecord(), 1);

  ASSERT_EQ(OpenDocRecord(path), 1);
  std::string tag, value;
  ASSERT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(tag, "filename");
  EXPECT_EQ(value, "DRAWING_A.dgn");
  ASSERT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(tag, "exportFilename");
  EXPECT_EQ(value, "Plan <A> & B.dgn");
  ASSERT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(tag, "description");
  EXPECT_EQ(value, "Pump & <valve>, \xE4\nrev 2");
  for (const Case& c : cases) {
    ASSERT_EQ(ReadDocRecordItem(tag, value), 1) << c.tag;
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(value, c.readBack) << c.tag;
  }
  EXPECT_EQ(ReadDocRecordItem(tag, value), 0);   // the end tag
  EXPECT_EQ(CloseDocRecord(), 1);

  // No bare comma reaches the file's element lines: it is carried as a character reference.
  const std::string bytes = Slurp(win::MapPath(path));
  EXPECT_NE(bytes.find("<TITLE3>x&#44; y; z&#44;&#44;</TITLE3>"), std::string::npos) << bytes;

  if (!HaveXmllint()) GTEST_SKIP() << "xmllint not installed";
  EXPECT_TRUE(XmllintAccepts(win::MapPath(path)));
}

TEST_F(DocRecordTest, WriterRefusesWhatWouldBreakTheFile) {
  EXPECT_EQ(WriteDocRecordItem("TITLE1", "x"), 0);   // no writer open
  EXPECT_EQ(FinishDocRecord(), 0);
  ASSERT_EQ(CreateDocRecord("C:\\dl\\r.xml", "", ""), 1);
  EXPECT_EQ(CreateDocRecord("C:\\dl\\s.xml", "", ""), 0);   // one writer at a time
  for (const char* tag : {"A<B", "A>B", "TWO WORDS", "1ST", "", "A&B"})
    EXPECT_EQ(WriteDocRecordItem(tag, "v"), 0) << tag;
  EXPECT_EQ(WriteDocRecordItem("OK_TAG-2.x", "v"), 1);     // the writer stays open
  ASSERT_EQ(FinishDocRecord(), 1);
  if (HaveXmllint()) {
    EXPECT_TRUE(XmllintAccepts(win::MapPath("C:\\dl\\r.xml")));
  }
}

TEST_F(DocRecordTest, FileNameLineTakesTheRecordsBaseNameAndTheExportExtension) {
  struct Case { const char* record; const char* exportName; const char* expected; };
  for (const Case& c : {Case{"C:\\dl\\DRAWING_A.xml", "DRAWING_A.DGN", "DRAWING_A.DGN"},
                        Case{"C:\\dl\\temp.xml", "DRAWING_A.DGN", "temp.DGN"}}) {
    ASSERT_EQ(CreateDocRecord(c.record, c.exportName, ""), 1);
    ASSERT_EQ(FinishDocRecord(), 1);
    std::string value;
    EXPECT_EQ(gettok(c.record, "FileName", value), 1);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(DocRecordTest, ReadsRecordsOfOtherWriters) {
  Put("C:\\in\\other.xml",
      "<?xml version=\"1.0\"?>\n; a comment line\n\n<dmsDocRecord>\n"
      "  <TITLE1>A &amp; B &#x00b0; &#8364; &quot;q&quot; &unknown; &</TITLE1>\n"
      "  <EMPTY/>\n"
      "\t<a>x</b>\n"
      "</dmsDocRecord>\n");
  ASSERT_EQ(OpenDocRecord("C:\\in\\other.xml"), 1);
  EXPECT_EQ(OpenDocRecord("C:\\in\\other.xml"), 0);   // one reader at a time
  std::string tag, value;
  ASSERT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(value, "A & B \xB0 \x80 \"q\" &unknown; &");
  ASSERT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(tag, "EMPTY");
  EXPECT_EQ(value, "");
  ASSERT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(tag, "a");
  EXPECT_EQ(value, "x");
  EXPECT_EQ(ReadDocRecordItem(tag, value), 0);
  EXPECT_EQ(CloseDocRecord(), 1);
  EXPECT_EQ(CloseDocRecord(), 0);

  // A UTF-8 record's values come back as 8-bit text, character references included.
  Put("C:\\in\\utf8.xml",
      "<?xml version='1.0' encoding='utf-8'?>\n<dmsDocRecord>\n<T>\xC3\xA4\xC3\x9F &#233;&#xB0; &amp;</T>\n</dmsDocRecord>\n");
  EXPECT_EQ(GetDocRecordValue("t", value, "C:\\in\\utf8.xml"), 1);
  EXPECT_EQ(value, "\xE4\xDF \xE9\xB0 &");

  // The encoding's name is matched without regard to case, however the declaration quotes it.
  const struct {
    const char* declaration;
    const char* value;
  } encodings[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "\xE4\xDF"},
      {"<?XML VERSION='1.0' ENCODING='UTF-8'?>", "\xE4\xDF"},
      {"<?xml version=\"1.0\" encoding=\"Utf-8\" standalone=\"yes\"?>", "\xE4\xDF"},
      {"<?xml version=\"1.0\" encoding=\"WINDOWS-1252\"?>", "\xC3\xA4\xC3\x9F"},
  };
  for (const auto& e : encodings) {
    Put("C:\\in\\declared.xml", std::string(e.declaration) + "\r\n<dmsDocRecord>\r\n<T>\xC3\xA4\xC3\x9F</T>\r\n</dmsDocRecord>\r\n");
    EXPECT_EQ(GetDocRecordValue("T", value, "C:\\in\\declared.xml"), 1) << e.declaration;
    EXPECT_EQ(value, e.value) << e.declaration;
  }

  // Blank lines of a CR LF record do not end it early.
  Put("C:\\in\\crlf.xml", "<dmsDocRecord>\r\n\r\n\t<A>x</A>\r\n\r\n\t<B>y</B>\r\n</dmsDocRecord>\r\n");
  EXPECT_EQ(GetDocRecordValue("B", value, "C:\\in\\crlf.xml"), 1);
  EXPECT_EQ(value, "y");

  // Without the root line the open fails and leaves no reader behind; gettok of a
  // missing file does not close someone else's reader.
  Put("C:\\in\\noroot.xml", "<?xml version=\"1.0\"?>\n<other>\n<T>x</T>\n");
  EXPECT_EQ(OpenDocRecord("C:\\in\\noroot.xml"), 0);
  ASSERT_EQ(OpenDocRecord("C:\\in\\other.xml"), 1);
  EXPECT_EQ(gettok("C:\\in\\missing.xml", "T", value), 0);
  EXPECT_EQ(ReadDocRecordItem(tag, value), 1);
  EXPECT_EQ(tag, "TITLE1");
}

// A malformed reference in another writer's record stays as literal text, in both readers.
TEST_F(DocRecordTest, MalformedReferencesStayText) {
  const char* const kept[] = {"&#44x;", "&#x;", "&#;", "&#0;", "&#x110000;", "&#-44;", "&# 44;", "&#+44;", "&#x 2C;",
                              "&#x2Cg;"};
  for (const char* text : kept) {
    Put("C:\\in\\bad.xml", std::string("<dmsDocRecord>\n\t<T>a") + text + "b</T>\n</dmsDocRecord>\n");
    std::string value;
    EXPECT_EQ(GetDocRecordValue("T", value, "C:\\in\\bad.xml"), 1) << text;
    EXPECT_EQ(value, std::string("a") + text + "b");
    DocRecordElements read;
    ASSERT_EQ(ReadDocRecordElements("C:\\in\\bad.xml", read), 1) << text;
    EXPECT_TRUE(read.items.at(0).value == win::Widen(std::string("a") + text + "b")) << text;
  }
}

// The record's own lines (filename, exportFilename, description) stand first: an element of
// their names after an attribute, or a second one, is the attribute of that name.
TEST_F(DocRecordTest, OwnLinesStandBeforeTheAttributes) {
  const struct {
    const char* body;
    const char* tag;
    const char* own;         // gettok's value; nullptr: the record has no such own line
    const char* attribute;   // the attribute's value; nullptr: none
  } cases[] = {
      {"<filename>a.dgn</filename><TITLE1>t</TITLE1><FILENAME>b.dwg</FILENAME>", "Filename", "a.dgn", "b.dwg"},
      {"<filename>a.dgn</filename><FILENAME>b.dwg</FILENAME>", "filename", "a.dgn", "b.dwg"},
      {"<DocumentName>D</DocumentName><PWProject>P</PWProject><Filename>a.dgn</Filename><T>t</T>"
       "<Filename>b.dwg</Filename>", "FILENAME", "a.dgn", "b.dwg"},
      {"<T>t</T><Filename>b.dwg</Filename>", "Filename", nullptr, "b.dwg"},
      {"<filename>a</filename><exportFilename>e</exportFilename><description>d</description>"
       "<DESCRIPTION>x</DESCRIPTION>", "Description", "d", "x"},
      {"<Description>d</Description><TITLE1>t</TITLE1>", "description", "d", nullptr},
      {"<TITLE1>t</TITLE1><description>x</description>", "description", nullptr, "x"},
      {"<TITLE1>t</TITLE1><EXPORTFILENAME>x</EXPORTFILENAME>", "exportFilename", nullptr, "x"},
  };
  for (const auto& c : cases) {
    std::string body = c.body;
    for (size_t at = 0; (at = body.find("><", at)) != std::string::npos;)
      if (body[at + 2] != '/') body.insert(at + 1, "\n");
      else at += 2;
    Put("C:\\in\\own.xml", "<dmsDocRecord>\n" + body + "\n</dmsDocRecord>\n");
    std::string value;
    EXPECT_EQ(gettok("C:\\in\\own.xml", c.tag, value), c.own ? 1 : 0) << c.body;
    EXPECT_EQ(value, c.own ? c.own : "") << c.body;
    EXPECT_EQ(GetDocRecordAttValue(c.tag, value, "C:\\in\\own.xml"), c.attribute ? 1 : 0) << c.body;
    EXPECT_EQ(value, c.attribute ? c.attribute : "") << c.body;
  }
}

// Values go into the record whole and come back whole through the wide reader: letters outside
// the code page as character references, 300 characters, commas, quotes, inch marks, an empty
// value. The 8-bit reader gives the same text with '?' for what the code page lacks.
TEST_F(DocRecordTest, WideValuesGoInWholeAndComeBackWhole) {
  const std::wstring tick = L"\u0141\u00F3d\u017A \u2013 \u201CNord\u201D";   // Łódź – “Nord”
  std::wstring notes;
  for (int i = 0; i < 30; ++i) notes += L"0123456789";
  const struct {
    const char* tag;
    std::wstring value;
  } cases[] = {
      {"TITLE3", tick},
      {"NOTES", notes},
      {"TITLE1", L"A, B; C \"Q\" 12\" PIPE & <x>"},
      {"EMPTY", L""},
      {"CHINESE", L"\u4E2D\u6587"},
  };
  ASSERT_EQ(CreateDocRecord("C:\\dl\\w.xml", "w.dgn", "", true), 1);
  for (const auto& c : cases) ASSERT_EQ(WriteDocRecordItemW(c.tag, c.value), 1) << c.tag;
  // What XML cannot carry, or a line too long to read back, is refused, not cut or replaced.
  EXPECT_EQ(WriteDocRecordItemW("CONTROL", L"a\x01" L"b"), 0);
  EXPECT_EQ(WriteDocRecordItemW("HUGE", std::wstring(3000, L'\u0141')), 0);
  ASSERT_EQ(FinishDocRecord(), 1);
  const std::string bytes = Slurp(win::MapPath("C:\\dl\\w.xml"));
  EXPECT_NE(bytes.find("\t<description></description>\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<TITLE3>&#321;\xF3" "d&#378; \x96 \x93Nord\x94</TITLE3>"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("CONTROL"), std::string::npos);

  DocRecordElements read;
  ASSERT_EQ(ReadDocRecordElements("C:\\dl\\w.xml", read), 1);
  ASSERT_EQ(read.items.size(), 3 + std::size(cases));   // filename, exportFilename, description first
  EXPECT_EQ(read.items[2].tag, "description");
  EXPECT_TRUE(read.items[2].value.empty());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(read.items[i + 3].tag, cases[i].tag);
    EXPECT_TRUE(read.items[i + 3].value == cases[i].value) << cases[i].tag;
  }
  std::string value;
  EXPECT_EQ(GetDocRecordValue("TITLE3", value, "C:\\dl\\w.xml"), 1);
  EXPECT_EQ(value, "?\xF3" "d? \x96 \x93Nord\x94");
  if (HaveXmllint()) {
    EXPECT_TRUE(XmllintAccepts(win::MapPath("C:\\dl\\w.xml"))) << bytes;
  }
}

// An overlong UTF-8 form in a UTF-8 record is refused by the decoder: it never reads as '/' or
// NUL, by either reader.
TEST_F(DocRecordTest, OverlongUtf8InARecordIsNoCharacter) {
  Put("C:\\in\\overlong.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dmsDocRecord>\n"
      "\t<A>..\xC0\xAF..\xC0\xAF" "x</A>\n\t<B>a\xC0\x80" "b</B>\n\t<C>a\xE0\x80\xAF" "b</C>\n</dmsDocRecord>\n");
  const struct {
    const char* tag;
    const char* narrow;
    std::wstring wide;
  } cases[] = {
      {"A", "..??..??x", L"..\uFFFD\uFFFD..\uFFFD\uFFFDx"},
      {"B", "a??b", L"a\uFFFD\uFFFDb"},
      {"C", "a???b", L"a\uFFFD\uFFFD\uFFFDb"},
  };
  DocRecordElements read;
  ASSERT_EQ(ReadDocRecordElements("C:\\in\\overlong.xml", read), 1);
  ASSERT_EQ(read.items.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string value;
    EXPECT_EQ(GetDocRecordValue(cases[i].tag, value, "C:\\in\\overlong.xml"), 1);
    EXPECT_EQ(value, cases[i].narrow) << cases[i].tag;
    EXPECT_TRUE(read.items[i].value == cases[i].wide) << cases[i].tag;
  }
}

TEST_F(DocRecordTest, ContentLinesFollowTheByteRules) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<bool, std::string>> lines;   // (result, text) of each call
  };
  const std::string longLine(600, 'x');
  const std::vector<Case> cases = {
      {"ab", {{false, "ab"}}},
      {"last line", {{true, "last line"}}},
      {"one\r\ntwo\r\n", {{true, "one\r"}, {true, "two\r"}}},
      {"one\r\n\r\n\r\ntwo\r\n", {{true, "one\r"}, {true, "two\r"}}},   // blank CR LF lines
      {"\xC4pfel und B\xE4ume \xFF ok\n", {{true, "\xC4pfel und B\xE4ume \xFF ok"}}},
      {"\tTAB first\n; comment\n\n\nnext\n", {{true, "TAB first"}, {true, "next"}}},
      {"a\x01" "bcd\n", {{false, "a\x01"}, {true, "bcd"}}},
      {longLine + "\n", {{true, longLine.substr(0, 512)}, {true, longLine.substr(512)}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = root + "/lines" + std::to_string(n++) + ".txt";
    Put(path, c.bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (const auto& [result, text] : c.lines) {
      std::string line = "unchanged";
      EXPECT_EQ(ReadContentLine(f, line), result) << text;
      EXPECT_EQ(line, text);
    }
    std::string line = "unchanged";
    EXPECT_FALSE(ReadContentLine(f, line));
    EXPECT_EQ(line, "unchanged");   // at the end the caller's text stays
    std::fclose(f);
  }
}

}  // namespace
