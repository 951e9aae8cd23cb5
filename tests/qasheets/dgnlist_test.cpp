// The title-block report run's own lines, in process: the line format read with python3's csv,
// an AutoCAD document, and title values holding double quotes carried to blockpeek.
#include "production/dgnlist.h"
#include "qa_fixture.h"
#include "title_drawing.h"
#include "shell/progress.h"
#include "winapi/strformat.h"

#include <sstream>

namespace qasheets_test {
namespace {

class DgnListTest : public QaTest {
 protected:
  void SetUp() override {
    QaTest::SetUp();
    std::filesystem::copy_file(BLOCKPEEK, win::MapPath("C:\\Corvane\\system.xl_"));
    // D1 is a drawing whose title cell holds TITLE1 "A & B <x>" as text 2.
    std::ofstream(root + "/d1.dgn", std::ios::binary) << TitleDrawing("A & B <x>");
    std::string seed = kTitles;
    seed.replace(seed.find("content=x"), 9, "source=d1.dgn");
    std::string error;
    ASSERT_TRUE(pwc::ApplySeed(seed, root, &error)) << error;
    folder = FindProjectByPath("Projects\\TB");
    ASSERT_GT(folder, 0);
    for (const char* name : {"D1", "D2", "D3", "D4"}) {
      int32_t document = 0;
      ASSERT_TRUE(Finddocname(name, folder, nullptr, nullptr, document)) << name;
      projects.push_back(uint32_t(folder));
      documents.push_back(uint32_t(document));
    }
    records.assign(4, 0);
  }
  std::vector<std::vector<std::string>> Report() {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(Slurp(win::MapPath("c:\\temp\\DGNreport.csv")));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::string field;
      std::istringstream parts(line);
      while (std::getline(parts, field, ',')) fields.push_back(field);
      rows.push_back(fields);
    }
    return rows;
  }
  static constexpr const char* kTitles = R"SEED(
application | 2 | AutoCAD
columns | Drawings | text | PLANT_AREA_CODE, TITLE1, TITLE2, TITLE3, TITLE4, DISCIPLINE_CODE, SCALE, SEQNO, REVISION_NO
attrdef | Drawings | TITLE1 | label=Title 1
attrdef | Drawings | TITLE2 | label=Title 2
folder | Projects\\TB
document | Projects\\TB | D1 | file=d1.dgn | app=MicroStation | content=x
attr | TITLE1 | A & B <x>
document | Projects\\TB | D2 | file=d2.dwg | app=AutoCAD | content=x
document | Projects\\TB | D3 | file=d3.dgn | app=MicroStation | content=x
attr | TITLE1 | say "hi"
document | Projects\\TB | D4 | app=MicroStation
)SEED";
  int32_t folder = 0;
  std::vector<uint32_t> projects, documents, records;
};

TEST_F(DgnListTest, SelectionRunWithRealBlockpeek) {
  // A user's file of the same name in the inherited TempDir is not the run's to delete.
  Put(TempDir + "d1.dgn", "mine");
  Script("box | caption=Corvane LIST DGN Files | text=Scan a total of 4 documents?\\n | press=OK\n");
  EXPECT_EQ(DgnListSelection(projects.data(), documents.data(), records.data(), 4), 0);
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
  EXPECT_EQ(Slurp(win::MapPath(TempDir + "d1.dgn")), "mine");
  const auto rows = Report();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "CORVANE DGN REPORT");
  EXPECT_EQ(rows[1][1], "Reporting on 4 documents");
  std::string text = Slurp(win::MapPath("c:\\temp\\DGNreport.csv"));
  EXPECT_NE(text.find("d2.dwg,error - Autocad file,"), std::string::npos) << text;
  // The title holding double quotes is passed; the file is no V8 drawing.
  EXPECT_NE(text.find("\nd3.dgn,MicroStation,not a v8 DGN,"), std::string::npos) << text;
  EXPECT_NE(text.find("D4,error - no file found,"), std::string::npos) << text;
  // blockpeek's own line: the title it was given (field 24) is the record's value decoded, the
  // same as the drawing's text (field 15), not "A &#38; B &#60;x&#62;".
  EXPECT_NE(text.find("\nd1.dgn,MicroStation,tags OK,edFields empty,,,,,,,,,,,A & B <x>,,,,,,,,,A & B <x>,"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("&#38;"), std::string::npos) << text;
  EXPECT_EQ(SharedProgressDialog.GetSafeHwnd(), nullptr);
}

// A drawing blockpeek cannot read (a damaged graphic cache: it exits -3 and writes no line) is a
// row naming the drawing and the reason, and a line of the run's log: never silently absent.
TEST_F(DgnListTest, ADrawingBlockpeekCannotReadIsANamedRow) {
  ole::CompoundFile cf;
  std::vector<ole::Node> tree;
  ASSERT_TRUE(cf.Open(TitleDrawing("X")) && ole::ReadTree(cf, tree));
  std::vector<ole::Node>* children = &tree;
  ole::Node* cache = nullptr;
  for (std::u16string_view name : {u"Dgn-Md", u"#000000", u"Dgn^G", u"\x05" u"1"}) {
    cache = ole::FindChild(*children, name);
    ASSERT_NE(cache, nullptr);
    children = &cache->children;
  }
  cache->data = cache->data.substr(0, 16) + "\x78\x5E" + "no compressed elements";
  std::ofstream(root + "/d5.dgn", std::ios::binary) << ole::WriteCompoundFile(tree);
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("folder | Projects\\DM\ndocument | Projects\\DM | D5 | file=d5.dgn | app=MicroStation | "
                             "source=d5.dgn\n",
                             root, &error))
      << error;
  uint32_t project = uint32_t(FindProjectByPath("Projects\\DM")), record = 0;
  int32_t document = 0;
  ASSERT_TRUE(Finddocname("D5", int32_t(project), nullptr, nullptr, document));
  uint32_t documentId = uint32_t(document);
  Script("box | caption=Corvane LIST DGN Files | press=OK\n");
  EXPECT_EQ(DgnListSelection(&project, &documentId, &record, 1), 0);
  const std::string text = Slurp(win::MapPath("c:\\temp\\DGNreport.csv"));
  EXPECT_NE(text.find("\nd5.dgn,error - damaged dgn file - not read," + std::string(28, ',') + ".\r\n"), std::string::npos)
      << text;
  EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("\td5.dgn: error - damaged dgn file - not read\n"), std::string::npos);
}

// A title holding double quotes (an inch mark) reaches blockpeek whole: the text read and the
// value given agree. Every line of the report, the run's own and blockpeek's, ends with CR LF.
TEST_F(DgnListTest, InchMarksReachBlockpeekAndLinesEndAlike) {
  const std::string titles[] = {"12\" PIPE", "\"QUOTED\"", "A \"\" B"};
  std::string seed = "folder | Projects\\IN\n";
  for (size_t k = 0; k < std::size(titles); ++k) {
    const std::string file = "in" + std::to_string(k) + ".dgn";
    std::ofstream(root + "/" + file, std::ios::binary) << TitleDrawing(titles[k]);
    seed += "document | Projects\\IN | IN" + std::to_string(k) + " | file=" + file + " | app=MicroStation | source=" +
            file + "\nattr | TITLE1 | " + titles[k] + "\n";
  }
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed(seed, root, &error)) << error;
  const int32_t in = FindProjectByPath("Projects\\IN");
  std::vector<uint32_t> p, d, r(std::size(titles), 0);
  for (size_t k = 0; k < std::size(titles); ++k) {
    int32_t document = 0;
    ASSERT_TRUE(Finddocname(("IN" + std::to_string(k)).c_str(), in, nullptr, nullptr, document));
    p.push_back(uint32_t(in));
    d.push_back(uint32_t(document));
  }
  Script("box | caption=Corvane LIST DGN Files | press=OK\n");
  EXPECT_EQ(DgnListSelection(p.data(), d.data(), r.data(), int(p.size())), 0);
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
  const std::string report = win::MapPath("c:\\temp\\DGNreport.csv");
  // File name, title verdict, TITLE1 read and TITLE1 given, as a CSV reader takes them.
  int code = 0;
  const std::string rows = corvane_test::Shell(
      "/usr/bin/python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1],newline='')):\n"
      " print('|'.join([r[0],r[3],r[14],r[23]]) if len(r)==31 else 'fields %d' % len(r))\" " +
          corvane_test::Quote(report),
      code);
  ASSERT_EQ(code, 0) << rows;
  std::string expected = "CORVANE DGN REPORT|||\n|||\n|||\n";
  for (size_t k = 0; k < std::size(titles); ++k)
    expected += "in" + std::to_string(k) + ".dgn|edFields empty|" + titles[k] + "|" + titles[k] + "\n";
  EXPECT_EQ(rows, expected);
  const std::string text = Slurp(report);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + std::ptrdiff_t(std::size(titles)));
  size_t crlf = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++crlf;
  EXPECT_EQ(crlf, 3 + std::size(titles)) << text;
}

TEST_F(DgnListTest, DeclineClosesTheWindowAndKeepsNoLines) {
  Script("box | caption=Corvane LIST DGN Files | press=Cancel\n");
  EXPECT_EQ(DgnListSelection(projects.data(), documents.data(), records.data(), 4), 2);
  EXPECT_EQ(SharedProgressDialog.GetSafeHwnd(), nullptr);
  EXPECT_EQ(Report().size(), 1u);
}

TEST_F(DgnListTest, LinesHave31Fields) {
  // A text holding commas or double quotes is quoted, so every reader sees 31 fields.
  struct Row {
    const char* first;
    const char* second;
    const char* written;   // the line's first two fields as written
  } rows[] = {{"a.dgn", "error - Autocad file", "a.dgn,error - Autocad file"},
              {"060-M-1, rev 2, final.dgn", "error - no file found", "\"060-M-1, rev 2, final.dgn\",error - no file found"},
              {"say \"hi\".dgn", "x,y", "\"say \"\"hi\"\".dgn\",\"x,y\""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first);
    Put("c:\\temp\\DGNreport.csv", "");
    AppendDgnReportLine(r.first, r.second);
    const std::string text = Slurp(win::MapPath("c:\\temp\\DGNreport.csv"));
    EXPECT_EQ(text, r.written + std::string(28, ',') + ",.\r\n");
    const std::string command = "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1]))); "
                                "sys.exit(0 if len(r)==1 and len(r[0])==31 and r[0][30]=='.' and r[0][0]==sys.argv[2] "
                                "and r[0][1]==sys.argv[3] else 1)\" '" +
                                win::MapPath("c:\\temp\\DGNreport.csv") + "' '" + r.first + "' '" + r.second + "'";
    EXPECT_EQ(corvane_test::RunShell(command, nullptr), 0);
  }
}

TEST_F(DgnListTest, WorkFolderIsItsOwn) {
  EXPECT_EQ(DgnListWorkFolder(), "C:\\Temp\\dgnlist\\");
  unsetenv("TEMP");
  EXPECT_EQ(DgnListWorkFolder(), HomeDir + "temp\\dgnlist\\");
}

TEST_F(DgnListTest, CancelInTheSelectionRunClosesTheWindow) {
  Script("box | caption=Corvane LIST DGN Files | press=OK\n"
         "progress | text~Processing file 1 of 4 | press=Cancel\n"
         "box | text~Do you really want to cancel the Report | press=Yes\n");
  EXPECT_EQ(DgnListSelection(projects.data(), documents.data(), records.data(), 4), 0);
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
  EXPECT_EQ(SharedProgressDialog.GetSafeHwnd(), nullptr);
  EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("\n\tINTERRUPTED/CANCELLED BY USER\n"), std::string::npos);
  EXPECT_EQ(Slurp(win::MapPath("c:\\temp\\DGNreport.csv")).find("d2.dwg"), std::string::npos);
}

TEST_F(DgnListTest, TheFolderListEndsInAndMoreAtEitherLimit) {
  // 50 folders, or about 4,000 characters of names, whichever comes first; "..and more" once.
  struct Case {
    const char* tree;
    int folders;
    int nameLength;   // of each folder's name
    int listed;       // folders the box lists
  } cases[] = {{"Tree", 60, 3, 50}, {"Long", 30, 180, 20}, {"Few", 12, 180, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    std::string seed, list;
    for (int f = 1; f <= c.folders; ++f) {
      const std::string name = win::FormatText("F%02d", f) + std::string(size_t(c.nameLength - 3), 'x');
      seed += win::FormatText("folder | Projects\\%s\\%s\ndocument | Projects\\%s\\%s | T%02d | file=t%02d.dgn | "
                              "app=MicroStation | content=x\n", c.tree, name.c_str(), c.tree, name.c_str(), f, f);
      if (f <= c.listed) list += win::FormatText("Projects/%s/%s (1 dgns)\\n", c.tree, name.c_str());
    }
    std::string error;
    ASSERT_TRUE(pwc::ApplySeed(seed, root, &error)) << error;
    Put("c:\\temp\\DGNreport.csv", "earlier run\n");
    const std::string tail = c.listed < c.folders ? "..and more\\n" : "";
    Script(win::FormatText("box | caption=Corvane LIST DGN Files | text=Scan a total of %d projects\\nof which %d "
                           "projects contain dgns, total %d DGNs\\n\\n",
                           c.folders + 1, c.folders, c.folders) +
           list + tail + " | press=Cancel\n");
    EXPECT_EQ(DgnListFolder(FindProjectByPath(std::string("Projects\\") + c.tree)), 2);
    EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
    EXPECT_EQ(Slurp(win::MapPath("c:\\temp\\DGNreport.csv")), "earlier run\n");
  }
}

}  // namespace
}  // namespace qasheets_test
