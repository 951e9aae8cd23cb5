// The attribute editor stand-in: its job and record readers and the in-place edit in process, and
// the program itself on a record in a temporary prefix (edits from the environment, exit codes,
// the prompts on a terminal).
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/bounded_wait.h"
#include "common/terminal.h"
#include "common/temp_prefix.h"
#include "record.h"

namespace {

namespace fs = std::filesystem;

// A record as the add-in writes it: Windows-1252, CR LF, one element a line, a tab before each.
const std::string kRecord =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<dmsDocRecord>\r\n"
    "\t<filename>A.dgn</filename>\r\n"
    "\t<TITLE1>PUMP HOUSE &#38; YARD</TITLE1>\r\n"
    "\t<TITLE2/>\r\n"
    "\t<REV>A</REV>\r\n"
    "\t<title1>OLD COPY</title1>\r\n"
    "</dmsDocRecord>\r\n";

TEST(TabulonJob, ReadsTheRecordPathAndOptions) {
  struct {
    const char* bytes;
    bool ok;
    const char* path;
    bool errors, quiet;
  } rows[] = {
      {"tpl:C:\\Temp\\corvanne\\A.xml\r\nERR:1SUP:1", true, "C:\\Temp\\corvanne\\A.xml", true, true},
      {"tpl:C:\\T\\a b.xml\nERR:0\nSUP:0\n", true, "C:\\T\\a b.xml", false, false},
      {"TPL:x.xml\r\nNEW:7ERR:1", true, "x.xml", true, false},   // an unknown option is passed over
      {"tpl:x.xml", true, "x.xml", true, false},
      {"tpl:\r\nERR:1SUP:1", false, "", true, false},
      {"ERR:1SUP:1\r\ntpl:x.xml", false, "", true, false},
      {"tpl:x.xml\r\nERR1", false, "", true, false},
      {"tpl:x.xml\r\nERR:", false, "", true, false},
      {"", false, "", true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    tabulon::Job job;
    std::string error;
    ASSERT_EQ(tabulon::ParseJob(r.bytes, job, error), r.ok) << error;
    if (!r.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(job.recordPath, r.path);
    EXPECT_EQ(job.reportErrors, r.errors);
    EXPECT_EQ(job.quiet, r.quiet);
  }
  tabulon::Job job;
  std::string error;
  EXPECT_FALSE(tabulon::ParseJob("tpl:" + std::string(tabulon::kMaxPath + 1, 'x'), job, error));
}

// Only the named elements change, every other byte of the record stays; a repeated tag changes
// everywhere, since the add-in applies the last one it reads.
TEST(TabulonRecord, EditKeepsEveryOtherByte) {
  tabulon::Record record;
  std::string error;
  ASSERT_TRUE(tabulon::ParseRecord(kRecord, record, error)) << error;
  ASSERT_EQ(record.elements.size(), 5u);
  EXPECT_FALSE(record.utf8);
  EXPECT_EQ(record.elements[1].value, "PUMP HOUSE & YARD");
  std::string bytes = kRecord;
  ASSERT_TRUE(tabulon::ApplyEdits(bytes, record,
                                  {{"Title1", "first"}, {"title2", "\xDC" "BER <1> & 2\nzwei"}, {"TITLE1", "A, B"}},
                                  error));
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<dmsDocRecord>\r\n"
            "\t<filename>A.dgn</filename>\r\n"
            "\t<TITLE1>A&#44; B</TITLE1>\r\n"
            "\t<TITLE2>\xDC" "BER &lt;1&gt; &#38; 2&#10;zwei</TITLE2>\r\n"
            "\t<REV>A</REV>\r\n"
            "\t<title1>A&#44; B</title1>\r\n"
            "</dmsDocRecord>\r\n");
  tabulon::Record again;
  ASSERT_TRUE(tabulon::ParseRecord(bytes, again, error));
  EXPECT_EQ(again.elements[2].value, "\xDC" "BER <1> & 2\nzwei");

  // An unknown name anywhere in the list: nothing changes.
  bytes = kRecord;
  EXPECT_FALSE(tabulon::ApplyEdits(bytes, record, {{"REV", "B"}, {"NOSUCH", "x"}}, error));
  EXPECT_EQ(error, "NOSUCH");
  EXPECT_EQ(bytes, kRecord);
}

TEST(TabulonRecord, RefusesWhatIsNoWholeRecord) {
  tabulon::Record record;
  std::string error;
  for (const std::string& bytes :
       {kRecord.substr(0, kRecord.find("</dmsDocRecord>")), std::string("<?xml version=\"1.0\"?>\r\n<other/>\r\n"),
        std::string(), "<dmsDocRecord>\r\n" + std::string(tabulon::kMaxRecordBytes, 'x') + "\r\n</dmsDocRecord>\r\n"}) {
    EXPECT_FALSE(tabulon::ParseRecord(bytes, record, error)) << bytes.substr(0, 60);
    EXPECT_TRUE(record.elements.empty());
  }
  // Lines inside that are no simple element stay but cannot be edited.
  ASSERT_TRUE(tabulon::ParseRecord("<dmsDocRecord>\n<A>1</B>\n<C x=\"1\">2</C>\n<D>3</D>\n</dmsDocRecord>\n", record, error));
  ASSERT_EQ(record.elements.size(), 1u);
  EXPECT_EQ(record.elements[0].tag, "D");
}

// Only a line that is an element is one: text before its '<' (or no '<' at all, "xTAG>") makes it
// text, which the edit leaves alone and cannot name.
TEST(TabulonRecord, TakesOnlyAWholeLineAsAnElement) {
  const std::string bytes =
      "<dmsDocRecord>\r\n"
      "\txTITLE1>NOT ONE</TITLE1>\r\n"
      "\tx<TITLE2>NOT ONE</TITLE2>\r\n"
      "TITLE3>NOT ONE</TITLE3>\r\n"
      "\t<TITLE4>ONE</TITLE4>\r\n"
      "</dmsDocRecord>\r\n";
  tabulon::Record record;
  std::string error;
  ASSERT_TRUE(tabulon::ParseRecord(bytes, record, error)) << error;
  ASSERT_EQ(record.elements.size(), 1u);
  EXPECT_EQ(record.elements[0].tag, "TITLE4");
  for (const char* name : {"TITLE1", "TITLE2", "TITLE3"}) {
    std::string edited = bytes;
    EXPECT_FALSE(tabulon::ApplyEdits(edited, record, {{name, "CHANGED"}}, error)) << name;
    EXPECT_EQ(edited, bytes) << name;
  }
}

// The record's own lines (file name, description) come first; an attribute column of such a name
// follows them. An edit of that name changes the attribute alone, and a record with no such
// attribute holds no attribute of that name.
TEST(TabulonRecord, RecordsOwnLinesAreNoAttributes) {
  const struct {
    const char* own;         // the own line as written
    const char* attribute;   // the attribute's tag
  } cases[] = {{"description>Pump house", "DESCRIPTION"}, {"filename>A.dgn", "FILENAME"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string ownTag = std::string(c.own).substr(0, std::string(c.own).find('>'));
    const std::string ownLine = "\t<" + std::string(c.own) + "</" + ownTag + ">\r\n";
    const std::string bytes = "<dmsDocRecord>\r\n\t<exportFilename>A.dgn</exportFilename>\r\n" + ownLine +
                              "\t<TITLE1>T</TITLE1>\r\n\t<" + c.attribute + ">attribute</" + c.attribute +
                              ">\r\n</dmsDocRecord>\r\n";
    tabulon::Record record;
    std::string error;
    ASSERT_TRUE(tabulon::ParseRecord(bytes, record, error)) << error;
    EXPECT_EQ(tabulon::FindElement(record, ownTag), 3);
    std::string edited = bytes;
    ASSERT_TRUE(tabulon::ApplyEdits(edited, record, {{c.attribute, "NEW"}}, error)) << error;
    EXPECT_NE(edited.find(ownLine), std::string::npos) << edited;
    EXPECT_NE(edited.find("\t<" + std::string(c.attribute) + ">NEW</"), std::string::npos) << edited;

    const std::string only = "<dmsDocRecord>\r\n" + ownLine + "</dmsDocRecord>\r\n";
    ASSERT_TRUE(tabulon::ParseRecord(only, record, error)) << error;
    edited = only;
    EXPECT_FALSE(tabulon::ApplyEdits(edited, record, {{c.attribute, "NEW"}}, error));
    EXPECT_EQ(edited, only);
  }
}

// Values are written by the record's own rules (a comma as "&#44;") and read back as the add-in reads
// them, in 8-bit text whatever the record's encoding.
TEST(TabulonRecord, ValuesAreCutAndEncodedForTheRecord) {
  EXPECT_EQ(tabulon::EscapeValue(std::string(300, 'x'), false), std::string(tabulon::kMaxValue, 'x'));
  std::string umlauts;
  for (size_t i = 0; i < tabulon::kMaxValue; ++i) umlauts += "\xC3\xBC";
  EXPECT_EQ(tabulon::EscapeValue(std::string(300, '\xFC'), true), umlauts);
  EXPECT_EQ(tabulon::EscapeValue("a,\tb\x01" "c\r\n\x81", false), "a&#44;\tb c&#13;&#10;&#129;");
  struct {
    const char* text;
    bool utf8;
    const char* decoded;
  } rows[] = {
      {"a&#38;b&amp;c&lt;&gt;&quot;&apos;", false, "a&b&c<>\"'"},
      {"&#xDC;&#220;\xDC", false, "\xDC\xDC\xDC"},
      {"&#xDC;\xC3\x9C", true, "\xDC\xDC"},
      {"&#8364;", false, "\x80"},
      {"a&#44; b; c", false, "a, b; c"},
      {"& &bogus; &#; &#99999999999;", false, "& &bogus; &#; &#99999999999;"},
  };
  for (const auto& r : rows) EXPECT_EQ(tabulon::DecodeValue(r.text, r.utf8), r.decoded) << r.text;
}

TEST(TabulonEdits, NameValueLines) {
  std::vector<tabulon::Edit> edits;
  std::string error;
  ASSERT_TRUE(tabulon::ParseEdits("TITLE1=A=B\r\n\n REV =\n", edits, error)) << error;
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].name, "TITLE1");
  EXPECT_EQ(edits[0].value, "A=B");
  EXPECT_EQ(edits[1].name, "REV");
  EXPECT_EQ(edits[1].value, "");
  for (const char* bad : {"TITLE1", "=x", "A=1\nB"}) EXPECT_FALSE(tabulon::ParseEdits(bad, edits, error)) << bad;
}

// The program on a real record in a prefix.
class TabulonProgram : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    Touch("drive_c/Temp/A.xml", kRecord);
    Touch("drive_c/Temp/job.job", "tpl:C:\\Temp\\A.xml\r\nERR:1SUP:1");
    for (const char* v : {"TABULON_EDITS", "CORVANE_FAULT"}) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : {"TABULON_EDITS", "CORVANE_FAULT"}) unsetenv(v);
    TempPrefixTest::TearDown();
  }
  int Run(const std::string& args) {
    const std::string quoted = args.empty() ? args : "'" + args + "'";
    // In a session of its own: no terminal to ask on, whatever terminal runs the tests.
    const std::string cmd = "setsid -w " + std::string(TABULON) + " " + quoted + " < /dev/null > " + root + "/out.txt 2>&1";
    const int status = corvane_test::RunShell(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string RecordNow() { return Read("drive_c/Temp/A.xml"); }
};

TEST_F(TabulonProgram, EditsAndExitCodes) {
  struct {
    const char* edits;   // null: unset
    const char* exit;
    const char* args;
    int code;
    bool changed;
  } rows[] = {
      {"TITLE1=NEW", nullptr, "-job:C:\\Temp\\job.job", 1, true},
      {"REV=B", "0", "-JOB:c:\\temp\\JOB.JOB", 0, true},
      {"NOSUCH=1", nullptr, "-job:C:\\Temp\\job.job", 2, false},
      {"REV", nullptr, "-job:C:\\Temp\\job.job", 2, false},
      {nullptr, "7", "-job:C:\\Temp\\job.job", 7, false},   // no edits, no terminal: as it was
      {"REV=B", nullptr, "-job:C:\\Temp\\missing.job", 3, false},
      {"REV=B", nullptr, "--other", 3, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.args) + " " + (r.edits ? r.edits : "(none)"));
    Touch("drive_c/Temp/A.xml", kRecord);
    if (r.edits) setenv("TABULON_EDITS", r.edits, 1);
    else unsetenv("TABULON_EDITS");
    if (r.exit) setenv("CORVANE_FAULT", (std::string("Tabulon:exit=") + r.exit).c_str(), 1);
    else unsetenv("CORVANE_FAULT");
    EXPECT_EQ(Run(r.args), r.code) << Read("out.txt");
    EXPECT_EQ(RecordNow() != kRecord, r.changed) << RecordNow();
  }
  // The edited file keeps its rights and nothing is left beside it.
  fs::permissions(root + "/drive_c/Temp/A.xml", fs::perms::owner_read | fs::perms::owner_write);
  setenv("TABULON_EDITS", "REV=C\nTITLE2=X", 1);
  unsetenv("CORVANE_FAULT");
  ASSERT_EQ(Run("-job:C:\\Temp\\job.job"), 1) << Read("out.txt");
  EXPECT_NE(RecordNow().find("\t<REV>C</REV>\r\n\t<title1>"), std::string::npos) << RecordNow();
  EXPECT_NE(RecordNow().find("\t<TITLE2>X</TITLE2>\r\n"), std::string::npos);
  EXPECT_EQ(fs::status(root + "/drive_c/Temp/A.xml").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/drive_c/Temp"), fs::directory_iterator()), 2);
}

// Without -job: the default job under TEMP; a cut-off record is refused and left alone.
TEST_F(TabulonProgram, DefaultJobAndCutOffRecord) {
  Touch("drive_c/Temp/tabulon_default_tester.job", "tpl:C:\\Temp\\A.xml\r\nERR:1SUP:1");
  setenv("TEMP", "C:\\Temp", 1);
  setenv("USERNAME", "tester", 1);
  setenv("TABULON_EDITS", "REV=D", 1);
  EXPECT_EQ(Run(""), 1) << Read("out.txt");
  EXPECT_NE(RecordNow().find("<REV>D</REV>"), std::string::npos);
  const std::string cut = kRecord.substr(0, kRecord.find("</dmsDocRecord>"));
  Touch("drive_c/Temp/A.xml", cut);
  EXPECT_EQ(Run("-job:C:\\Temp\\job.job"), 3);
  EXPECT_NE(Read("out.txt").find("no end tag"), std::string::npos) << Read("out.txt");
  EXPECT_EQ(RecordNow(), cut);
  unsetenv("TEMP");
  unsetenv("USERNAME");
}

// On a terminal without edits it lists the attributes and asks for names and values; an unknown
// name is asked again; end of input leaves without saving. Started as the add-in starts it, with
// its input from nowhere, it asks on its controlling terminal.
TEST_F(TabulonProgram, AsksOnATerminal) {
  auto session = [&](const std::string& typed, int& code, bool inputFromNowhere = false) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (inputFromNowhere && !freopen("/dev/null", "r", stdin)) _exit(126);
      execl(TABULON, TABULON, "-job:C:\\Temp\\job.job", static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    // All of it typed at once, then everything shown until the terminal closes (bounded waits).
    std::string out;
    if (!corvane_test::Converse(master, {{"", typed}}, out)) kill(pid, SIGKILL);
    int status = 0;
    const bool ended = corvane_test::WaitForEnd(pid, status, "Tabulon on the terminal");
    close(master);
    code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  };
  int code = 0;
  std::string out = session("NOSUCH\nrev\nQ \xC3\xBC\n\n", code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("TITLE1 = PUMP HOUSE & YARD"), std::string::npos) << out;
  EXPECT_NE(out.find("The record holds no attribute NOSUCH"), std::string::npos) << out;
  EXPECT_NE(out.find("New value of rev: "), std::string::npos) << out;
  EXPECT_NE(RecordNow().find("\t<REV>Q \xFC</REV>\r\n"), std::string::npos) << RecordNow();

  Touch("drive_c/Temp/A.xml", kRecord);
  out = session("REV\nZ\n\x04", code);   // the input ends before an empty name
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(RecordNow(), kRecord);

  out = session("TITLE2\nFROM THE TERMINAL\n\n", code, true);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("New value of TITLE2: "), std::string::npos) << out;
  EXPECT_NE(RecordNow().find("\t<TITLE2>FROM THE TERMINAL</TITLE2>\r\n"), std::string::npos) << RecordNow();
}

}  // namespace
