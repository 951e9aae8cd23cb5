#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bounded_wait.h"
#include "blockpeek.h"
#include "common/temp_prefix.h"
#include "dgnbuild.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;
using blockpeek::SameText;

TEST(TitleText, SameTextAndTrim) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"66", "660", true},   {"660", "66", false}, {"abc", "ABC", true}, {"", "x", true},
      {"x", "", false},      {"0", "P", true},     {"   ", " ", true},    {"@", " ", true},
      {"A1", "A2", false},   {"\xE4", "\xC4", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;

  const std::pair<std::string, std::string> trims[] = {
      {"  a b  ", "a b"}, {"   ", ""}, {"\ta ", "\ta"}, {"", ""}, {"x", "x"}};
  for (const auto& [in, out] : trims) EXPECT_EQ(win::Trim(in, " "), out) << in;   // only ' ' counts
}

TEST(TitleText, FieldTableMapsTextsToColumns) {
  // text number -> (column read, column expected, mismatch number, argument)
  const std::map<int, std::vector<int>> expected = {
      {1, {14, 23, 1, 3}}, {2, {15, 24, 2, 4}},  {3, {16, 25, 3, 5}},  {4, {18, 27, 4, 6}},  {5, {19, 28, 5, 7}},
      {6, {20, 29, 6, 8}}, {8, {21, 30, 7, 9}}, {9, {22, 31, 8, 10}}, {42, {17, 26, 9, 11}}};
  for (int n = 0; n < 50; ++n) {
    const blockpeek::TitleCellField* f = blockpeek::FieldOfText(n);
    auto it = expected.find(n);
    ASSERT_EQ(f != nullptr, it != expected.end()) << n;
    if (f) {
      EXPECT_EQ(std::vector<int>({f->readColumn, f->expectedColumn, f->mismatch, f->argument}), it->second) << n;
    }
  }
}

// A linkage without the 0x1000 bit advances 4 words, so the string linkage right after it is found.
TEST(TitleText, LinkageWalkAdvancesByEachLinkagesLength) {
  std::string plain(8, '\0');
  plain[2] = '\x34';  // identifier 0x1234, header word 0
  plain[3] = '\x12';
  dgnbuild::ElementSpec spec;
  spec.type = 2;
  spec.linkages = plain + dgnbuild::StringLinkage(1, "TITLE CELL") + dgnbuild::StringLinkage(1, "second");
  const std::string bytes = dgnbuild::Element(spec);
  dgnwalk::Element e = dgnwalk::DecodeElement({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(blockpeek::StringLinkage(e, 1), "TITLE CELL");
  EXPECT_EQ(blockpeek::StringLinkage(e, 2), "");

  spec.linkages = dgnbuild::StringLinkage(2, "Stra\xDF" "e", true);  // stored as FF FD + UTF-16LE
  const std::string wide = dgnbuild::Element(spec);
  e = dgnwalk::DecodeElement({reinterpret_cast<const uint8_t*>(wide.data()), wide.size()});
  EXPECT_EQ(blockpeek::StringLinkage(e, 2), "Stra\xDF" "e");

  // The last linkage's text (no terminating zero) ends exactly at the end of the attribute area:
  // read; one byte more claimed: not read.
  for (const uint32_t length : {6u, 7u}) {
    spec.linkages = dgnbuild::StringLinkage(2, "x") +
                    dgnbuild::RawLinkage(0x56D2, std::string("\x01\x00\x00\x00", 4) +
                                                     std::string(reinterpret_cast<const char*>(&length), 4) + "ABCDEF");
    const std::string last = dgnbuild::Element(spec);
    e = dgnwalk::DecodeElement({reinterpret_cast<const uint8_t*>(last.data()), last.size()});
    EXPECT_EQ(e.AreaStart() + 2 * e.AreaWords(), last.size());
    EXPECT_EQ(blockpeek::StringLinkage(e, 1), length == 6 ? "ABCDEF" : "") << length;
  }
}

// ---- whole runs ----------------------------------------------------------------------------

const char* kV4 = "G-A1 TITLE DATA INFILL (5 DIGITS) v4";

struct Drawing {
  std::string cell = kV4;         // empty: no title cell
  bool tag = true;
  std::map<int, std::string> texts;  // text number -> value (an enter-data field)
};

std::string Build(const Drawing& d) {
  dgnbuild::ModelSpec model;
  if (d.tag) {
    dgnbuild::ElementSpec tag;
    tag.type = 37;
    tag.linkages = dgnbuild::StringLinkage(1, "DWGNO");
    model.graphics.push_back(dgnbuild::Element(tag));
  }
  model.graphics.push_back(dgnbuild::Simple(3));
  if (!d.cell.empty()) {
    model.graphics.push_back(dgnbuild::CellHeader(d.cell));
    for (int n = 1; n <= 42; ++n) {
      dgnbuild::TextSpec t;
      t.component = true;
      auto it = d.texts.find(n);
      t.text = it == d.texts.end() ? "  " : it->second;  // a blank text is passed over
      if (it != d.texts.end() && t.text.size() < 256) t.fields = {{1, int(t.text.size())}};
      model.graphics.push_back(dgnbuild::Text(t));
    }
  }
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  return dgnbuild::BuildDesignFile(spec);
}

const std::map<int, std::string> kValues = {{1, "660"}, {2, "PUMP HOUSE"}, {3, "GENERAL ARRANGEMENT"},
                                            {4, "SECTION A-A"}, {5, "SHEET 1"}, {6, "E"}, {8, "1:50"},
                                            {9, "12345"}, {42, "B"}};
// The application and the expected values in command-line order.
std::vector<std::string> ExpectedArgs(std::map<int, std::string> v = kValues) {
  return {"MicroStation", v[1], v[2], v[3], v[4], v[5], v[6], v[8], v[9], v[42]};
}

// The fields of one CSV line as RFC 4180 reads them (quoted fields, doubled quotes).
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') f.back() += line[++i];
    else if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) f.emplace_back();
    else f.back() += c;
  }
  return f;
}

class BlockpeekRun : public testing::Test {
 protected:
  std::unique_ptr<corvane_test::ScopedPrefix> scoped;
  fs::path prefix, temp, work, oldCwd;
  void SetUp() override {
    scoped = std::make_unique<corvane_test::ScopedPrefix>("blockpeek_test");
    prefix = scoped->root();
    temp = prefix / "drive_c" / "temp";
    work = prefix / "work";
    fs::create_directories(temp);
    fs::create_directories(work);
    oldCwd = fs::current_path();
    fs::current_path(work);
  }
  void TearDown() override {
    fs::current_path(oldCwd);
    scoped.reset();
  }
  int Peek(const std::string& file, std::vector<std::string> args) {
    std::vector<const char*> argv = {"blockpeek", file.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    return blockpeek::Run(int(argv.size()), argv.data());
  }
  std::string Report() {
    std::ifstream f(temp / "DGNreport.csv", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The last line of the report, split into its fields (the CR LF checked and dropped).
  std::vector<std::string> LastLine() {
    std::string r = Report();
    EXPECT_GE(r.size(), 2u);
    EXPECT_EQ(r.substr(r.size() - 2), "\r\n");
    r.resize(r.size() - 2);
    return Split(r.substr(r.rfind('\n') == std::string::npos ? 0 : r.rfind('\n') + 1));
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(work / name, std::ios::binary) << bytes;
    return name;
  }
};

TEST_F(BlockpeekRun, ReportLineForBuiltTitleCells) {
  const std::string longText(300, 'L');
  struct Case {
    std::string name;
    Drawing drawing;
    std::map<int, std::string> expected;  // changes to the expected values
    std::string tags, verdict;
  } cases[] = {
      {"match", {kV4, true, kValues}, {}, "tags OK", "edFields OK"},
      {"b1 cell", {"G-B1 TITLE DATA INFILL (5 DIGITS) v4", true, kValues}, {}, "tags OK", "edFields OK"},
      {"no tag", {kV4, false, kValues}, {}, "error - tags missing", "edFields OK"},
      {"title1 differs", {kV4, true, kValues}, {{2, "PUMP STATION"}}, "tags OK",
       "error - edFields mismatch (2) 'PUMP HOUSE' v 'PUMP STATION'"},
      {"title1 longer", {kV4, true, kValues}, {{2, "PUMP HOUSE 2"}}, "tags OK", "edFields OK"},  // a prefix is the same
      {"rev differs", {kV4, true, kValues}, {{42, "C"}}, "tags OK", "error - edFields mismatch (9) 'B' v 'C'"},
      {"plant area prefix", {kV4, true, {{1, "66"}}}, {{1, "660"}}, "tags OK", "edFields OK"},
      {"plant area longer", {kV4, true, {{1, "660"}}}, {{1, "66"}}, "tags OK",
       "error - edFields mismatch (1) '660' v '66'"},
      {"old cell", {"G-A1 TITLE DATA INFILL (5 DIGITS) v5", true, kValues}, {}, "tags OK",
       "old TitleCell, use CELLTIDY"},
      {"no title cell", {"", true, {}}, {}, "tags OK", "error - title Cell missing"},
      {"long texts", {kV4, true, {{3, longText}}}, {{3, std::string(300, 'M')}}, "tags OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::string> want = kValues;
    for (const auto& [n, v] : c.expected) want[n] = v;
    const std::string file = Write("Drawing_" + std::to_string(&c - cases) + ".dgn", Build(c.drawing));
    ASSERT_EQ(Peek(file, ExpectedArgs(want)), 0);
    std::vector<std::string> f = LastLine();
    ASSERT_EQ(f.size(), 31u);
    EXPECT_EQ(f[0], file);
    EXPECT_EQ(f[1], "MicroStation") << "(application argument is the second field)";
    EXPECT_EQ(f[2], c.tags);
    if (c.name == "long texts") {
      // The mismatch text is held to the field's 255 characters.
      EXPECT_EQ(f[3], ("error - edFields mismatch (3) '" + longText).substr(0, 255));
      EXPECT_EQ(f[15], longText.substr(0, 255));
      EXPECT_EQ(f[24], std::string(255, 'M'));
      continue;
    }
    EXPECT_EQ(f[3], c.verdict);
    for (int col = 5; col <= 13; ++col) EXPECT_EQ(f[col - 1], "") << col;
    for (const auto& field : blockpeek::TitleCellFields) {
      // Only the texts of a current (v4) title cell are read.
      const auto read = c.drawing.texts.find(field.text);
      const bool v4 = c.drawing.cell.find(" v4") != std::string::npos;
      EXPECT_EQ(f[field.readColumn - 1], !v4 || read == c.drawing.texts.end() ? "" : read->second) << field.value;
      EXPECT_EQ(f[field.expectedColumn - 1], want[field.text]) << field.value;
    }
  }
}

TEST_F(BlockpeekRun, FieldOrderOfTheLine) {
  const std::string file = Write("A.dgn", Build({kV4, true, kValues}));
  // Trimmed first, then held to 255 characters: long leading blanks do not cost the value.
  ASSERT_EQ(Peek("A.dgn", {"MicroStation", std::string(260, ' ') + "660 ", "PUMP HOUSE", "GENERAL ARRANGEMENT", "SECTION A-A", "SHEET 1",
                           "E", "1:50", "12345", "B"}),
            0);
  ASSERT_EQ(Peek("A.dgn", {"MicroStation"}), 0);  // no expected values: every title text differs
  const std::string v = "660,PUMP HOUSE,GENERAL ARRANGEMENT,B,SECTION A-A,SHEET 1,E,1:50,12345";
  EXPECT_EQ(Report(),
            "A.dgn,MicroStation,tags OK,edFields OK,,,,,,,,,," + v + "," + v + "\r\n" +
            "A.dgn,MicroStation,tags OK,error - edFields mismatch (9) 'B' v '',,,,,,,,,," + v + ",,,,,,,,,\r\n");
}

TEST_F(BlockpeekRun, NotV8FilesAndExitCodes) {
  // A compound file without the design-file storage, and bytes that are no compound file.
  dgnbuild::Node doc;
  doc.name = dgnbuild::U16("WordDocument");
  doc.data = std::string(600, 'w');
  Write("letter.dgn", dgnbuild::WriteCompoundFile({doc}));
  Write("v7.dgn", std::string("\x08\x09\xFE\x02", 4) + std::string(2000, '\0'));
  // Each says on standard error why it was refused.
  const std::pair<std::string, std::string> refused[] = {
      {"letter.dgn", "a compound file without the Dgn-Md storage"},
      {"v7.dgn", "not a compound file: no compound-file signature"},
      {"none.dgn", "cannot be opened for reading: No such file or directory"},
  };
  for (const auto& [name, why] : refused) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Peek(name, ExpectedArgs()), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "blockpeek: " + name + ": " + why + "\n");
    std::vector<std::string> f = LastLine();
    std::vector<std::string> want(31);
    want[0] = name;
    want[1] = "MicroStation";
    want[2] = "not a v8 DGN";
    want[3] = "error - title Cell missing";
    EXPECT_EQ(f, want);
    std::ifstream t(temp / "$001", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(t), {}), "Not a V8 dgn file.\r\n");
  }
  fs::remove(temp / "DGNreport.csv");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Peek("A.dgn", {}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Usage is dgnlens v8dgnfilename levelname color weight style outfile [bitmapfile]. Exit...\n");

  // A report file that cannot be opened: no line, exit 0.
  Write("A.dgn", Build({kV4, true, kValues}));
  fs::create_directories(temp / "DGNreport.csv");
  EXPECT_EQ(Peek("A.dgn", ExpectedArgs()), 0);
  fs::remove(temp / "DGNreport.csv");

  // No c:\temp folder: the first trace cannot be created.
  fs::remove_all(temp);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Peek("A.dgn", ExpectedArgs()), -2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not create c:\\temp\\$001. Exit...\n");
  EXPECT_FALSE(fs::exists(temp));
}

// The short report lists every design-file attachment, the ones sheetprobe leaves out included.
TEST_F(BlockpeekRun, ShortReportListsAllAttachments) {
  dgnbuild::ReferenceSpec shown, detached;
  shown.fileName = "site.dgn";
  detached.fileName = "old.dgn";
  detached.skipped = true;
  detached.on = false;
  dgnbuild::ModelSpec model;
  model.controls = {dgnbuild::Reference(shown), dgnbuild::RasterReference(shown), dgnbuild::Reference(detached)};
  dgnbuild::DesignSpec spec;
  spec.models = {model};
  ASSERT_EQ(Peek(Write("R.dgn", dgnbuild::BuildDesignFile(spec)), ExpectedArgs()), 0);
  std::ifstream t(temp / "$001", std::ios::binary);
  const std::string report(std::istreambuf_iterator<char>(t), {});
  for (const char* key : {" reference 1\r\n  reference description=\r\n  reference filename=site.dgn\r\n",
                          " raster reference 1\r\n", " reference 2\r\n  reference description=\r\noff  reference filename=old.dgn\r\n"})
    EXPECT_NE(report.find(key), std::string::npos) << key << "\n" << report;
}

TEST_F(BlockpeekRun, TracesAndTheStartFolder) {
  Write("$keep.txt", "not ours");
  Write("dgn-notes.txt", "not ours either");
  const std::string file = Write("A.dgn", Build({kV4, true, kValues}));
  ASSERT_EQ(Peek(file, ExpectedArgs()), 0);

  std::ifstream t1(temp / "$001", std::ios::binary), t2(temp / "$002", std::ios::binary);
  const std::string report(std::istreambuf_iterator<char>(t1), {});
  const std::string listing(std::istreambuf_iterator<char>(t2), {});
  for (const char* key : {"model name=Default\r\n", "model id=0\r\n", "model type=normal\r\n", " extent=",
                          "ATTRIB name=DWGNO", "CELL name=G-A1 TITLE DATA INFILL (5 DIGITS) v4\r\n",
                          ", string=<<PUMP HOUSE>>\r\n", ", string=  \r\n"})
    EXPECT_NE(report.find(key), std::string::npos) << key << "\n" << report;
  EXPECT_EQ(report.find("level name="), std::string::npos);
  EXPECT_NE(listing.find("Dgn-Md, type=STGTY_STORAGE, size=0\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" #000000, type=STGTY_STORAGE"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  Dgn~Mh, type=STGTY_STREAM, size="), std::string::npos) << listing;

  // The start folder keeps exactly what it held: the loose files lived in a folder of their own.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>({"$keep.txt", "A.dgn", "dgn-notes.txt"}));

  // A start folder that cannot be written to still gives the drawing's real verdict.
  chmod(work.c_str(), 0555);
  if (access(work.c_str(), W_OK) != 0) {
    ASSERT_EQ(Peek(file, ExpectedArgs()), 0);
    EXPECT_EQ(LastLine()[3], "edFields OK");
  }
  chmod(work.c_str(), 0755);
}

// A file name or value holding a comma, a double quote or a line break is quoted (RFC 4180), so
// python3's csv module reads 31 fields on every line. The drawing is named by a path relative to
// the start folder, with TEMP elsewhere.
TEST_F(BlockpeekRun, FieldsWithCommasQuotesAndLineBreaksAreQuoted) {
  std::map<int, std::string> texts = kValues;
  texts[2] = "PUMP \"A\", HOUSE";
  fs::create_directories(work / "sub");
  Write("sub/A, B.dgn", Build({kV4, true, texts}));
  std::map<int, std::string> expected = kValues;
  expected[3] = "GENERAL\r\nARRANGEMENT";
  expected[9] = "1,2";
  setenv("TEMP", (prefix / "elsewhere").c_str(), 1);
  const int code = Peek("sub\\A, B.dgn", ExpectedArgs(expected));
  unsetenv("TEMP");
  ASSERT_EQ(code, 0);
  ASSERT_EQ(Peek("sub\\A, B.dgn", ExpectedArgs()), 0);
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='latin-1')))\n"
      "print(' '.join(str(len(r)) for r in rows))\n"
      "for r in rows: print('|'.join([r[0],r[3],r[14],r[24],r[30]]).replace('\\r\\n','<CRLF>'))\n";
  Write("read.py", script);
  const std::string command = "/usr/bin/python3 read.py '" + (temp / "DGNreport.csv").string() + "' 2>&1";
  std::string out;
  ASSERT_EQ(corvane_test::RunShell(command, &out), 0) << out;
  EXPECT_EQ(out,
            "31 31\n"
            "A, B.dgn|error - edFields mismatch (8) '12345' v '1,2'|PUMP \"A\", HOUSE|GENERAL<CRLF>ARRANGEMENT|1,2\n"
            "A, B.dgn|error - edFields mismatch (2) 'PUMP \"A\", HOUSE' v 'PUMP HOUSE'|PUMP \"A\", HOUSE|"
            "GENERAL ARRANGEMENT|12345\n");
}

// A damaged file (a stream or table of its container cut short) is an error of its own: exit -3,
// the reason on standard error and in the trace, and no verdict line.
TEST_F(BlockpeekRun, DamagedFilesSayWhy) {
  std::string bytes = Build({kV4, true, kValues});
  bytes.resize(bytes.size() - 700);
  Write("cut.dgn", bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Peek("cut.dgn", ExpectedArgs()), -3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("blockpeek: cut.dgn: ", 0), 0u) << err;
  // The cut falls in the mini stream (a table of the container) or in a stream's own sectors.
  EXPECT_TRUE(err.find(": damaged compound file: ") != std::string::npos ||
              err.find(" cannot be read whole: ") != std::string::npos) << err;
  EXPECT_FALSE(fs::exists(temp / "DGNreport.csv"));
  std::ifstream t(temp / "$001", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(t), {}), err.substr(11, err.size() - 12) + "\r\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>({"cut.dgn"}));
}

// A drawing without title cell or tag whose texts read as the trace's key lines, alone and behind
// a CR, an LF or both: the verdicts stay "tags missing" and "title Cell missing", the report
// line is one line, and the trace has one ", string=" line per text and no line of its own for any.
TEST_F(BlockpeekRun, TextsThatReadAsKeyLinesMakeNoLineOfTheirOwn) {
  const std::vector<std::string> keys = {"CELL name=G-A1 TITLE DATA INFILL (5 DIGITS) v4", "ATTRIB name=DWGNO",
                                         ", string=<<660>>", "model name=Forged"};
  dgnbuild::ModelSpec model;
  model.graphics.push_back(dgnbuild::CellHeader("NOTES"));
  size_t texts = 0;
  for (const std::string& key : keys)
    for (const char* before : {"", "\r", "\n", "\r\n"}) {
      dgnbuild::TextSpec t;
      t.component = true;
      t.text = "x" + std::string(before) + key;
      t.fields = {{1, 1}};
      model.graphics.push_back(dgnbuild::Text(t));
      ++texts;
    }
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  const std::string file = Write("Forged.dgn", dgnbuild::BuildDesignFile(spec));
  ASSERT_EQ(Peek(file, ExpectedArgs()), 0);
  const std::string csv = Report();
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1) << csv;
  const std::vector<std::string> f = LastLine();
  ASSERT_EQ(f.size(), 31u);
  EXPECT_EQ(f[2], "error - tags missing");
  EXPECT_EQ(f[3], "error - title Cell missing");

  std::ifstream t1(temp / "$001", std::ios::binary);
  const std::string trace(std::istreambuf_iterator<char>(t1), {});
  size_t stringLines = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    stringLines += line.rfind(", string=", 0) == 0;
    for (const std::string& key : keys) {
      if (key.rfind(", string=", 0) != 0) {
        EXPECT_NE(line.rfind(key, 0), 0u) << line;
      }
    }
  }
  EXPECT_EQ(stringLines, texts);
  EXPECT_NE(trace.find(", string=<<x>>  CELL name=G-A1 TITLE DATA INFILL (5 DIGITS) v4\r\n"), std::string::npos)
      << trace;
}
