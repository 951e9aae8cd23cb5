// "Check Attributes" in process: the records exported, the sheet filled by gridpush and read back
// with xlrd (German status texts included), the report filed with its ZEICHNUNGSNUMMER, and the
// report opened on Yes.
#include <unistd.h>

#include <sstream>

#include "data/attbyname.h"
#include "data/docs.h"
#include "production/commands.h"
#include "qa_fixture.h"

namespace qasheets_test {
namespace {

class CheckAttsTest : public QaTest {
 protected:
  void SetUp() override {
    QaTest::SetUp();
    std::string error;
    ASSERT_TRUE(pwc::ApplySeed(kAtts, root, &error)) << error;
    folder = FindProjectByPath("Projects\\Atts");
    ASSERT_GT(folder, 0);
    for (const char* name : {"001-GOOD", "002-BAD"}) {
      int32_t document = 0;
      ASSERT_TRUE(Finddocname(name, folder, nullptr, nullptr, document)) << name;
      projects.push_back(uint32_t(folder));
      documents.push_back(uint32_t(document));
    }
    records.assign(2, 0);
    Put("C:\\Corvane\\sys\\Attributes-selected.txt", "filename\nSheetNumber\nERSTELLT_VON\n");
    Put("C:\\tabulon\\xmlcache\\main.xml", "<textbox meta=\"SheetNumber\" />\n");
    // The desktop opener records what it was asked to open.
    Put("C:\\opener.sh", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    const std::string opener = win::MapPath("C:\\opener.sh");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    setenv("CORVANE_OPEN", opener.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_OPEN");
    QaTest::TearDown();
  }
  static constexpr const char* kAtts = R"SEED(
columns | Drawings | text | SheetNumber, ERSTELLT_VON, ZEICHNUNGSNUMMER
attrdef | Drawings | SheetNumber | label=Sheet
attrdef | Drawings | ERSTELLT_VON | label=Erstellt von
attrdef | Drawings | ZEICHNUNGSNUMMER | label=Zeichnungsnummer
folder | Projects\Atts
document | Projects\Atts | 001-GOOD | file=001Good.dgn | app=MicroStation | content=x
attr | SheetNumber | 001
attr | ERSTELLT_VON | mk
document | Projects\Atts | 002-BAD | file=002Bad.dgn | app=MicroStation | content=x
attr | SheetNumber | 002
)SEED";
  int32_t folder = 0;
  std::vector<uint32_t> projects, documents, records;
};

TEST_F(CheckAttsTest, GermanReportFiledReadBackAndOpened) {
  setenv("CORVANE_LANG", "de_DE", 1);
  Script("box | caption=Corvane | text=Report fertig. In Excel oeffnen? | press=Yes\n");
  EXPECT_EQ(CheckAttsXlsForDocs(projects.data(), documents.data(), records.data(), 2), 0);
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();

  const int32_t reports = FindProjectByPath("Projects\\Atts\\Corvane Reports");
  ASSERT_GT(reports, 0);
  std::vector<int32_t> ids, flags;
  ASSERT_EQ(ListProjectDocs(reports, ids, flags), 1);
  std::string name, number;
  GetDocName(reports, ids[0], name);
  EXPECT_EQ(name.rfind("ATTRIBUTES_CHECK_", 0), 0u) << name;
  // The number goes into the record made for the report after its creation (the second one).
  const std::string log = Slurp(win::MapPath(LogFilePath));
  const size_t at = log.find("\tcomment created docno att \t");
  ASSERT_NE(at, std::string::npos);
  const int32_t record = std::atoi(log.c_str() + log.find('\t', at + 29) + 1);
  GetDocAtt(reports, ids[0], record, "ZEICHNUNGSNUMMER", number);
  EXPECT_EQ(number, name);

  std::string report;
  for (const auto& e : std::filesystem::directory_iterator(win::MapPath("C:\\Temp\\checkatts\\")))
    if (e.path().extension() == ".xls") report = e.path().string();
  ASSERT_FALSE(report.empty());
  const std::string cells = ReadBack(report);
  EXPECT_NE(cells.find("2|1||Zeichnungsnr\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("3|0||Vollst\xc3\xa4ndig\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("3|1|r|001-GOOD\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("4|0|r|Unvollst\xc3\xa4ndig\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("4|3|r|<LEER>\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("|50% vollst\xc3\xa4ndig\n"), std::string::npos) << cells;

  // The opener is started and not waited for: wait for its note.
  const std::string opened = win::MapPath("C:\\opened.txt");
  corvane_test::WaitUntil([&] { return !Slurp(opened).empty(); }, "the opener's note " + opened);
  EXPECT_EQ(Slurp(opened), report + "\n");
}

// Every row names its document: file names with a letter outside plain ASCII or a comma are
// looked up as they are, and a document outside the first selected document's folder in its
// own folder.
TEST_F(CheckAttsTest, EveryRowNamesItsDocument) {
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed("folder | Projects\\Atts2\n"
                             "document | Projects\\Atts | 0102-\xc3\x9c" "bersicht.dgn | file=0102-\xc3\x9c" "bersicht.dgn | "
                             "app=MicroStation | content=x\nattr | SheetNumber | 0102\n"
                             "document | Projects\\Atts | 0105-Plan, Rev A.dgn | file=0105-Plan, Rev A.dgn | "
                             "app=MicroStation | content=x\nattr | SheetNumber | 0105\n"
                             "document | Projects\\Atts2 | 0103-Other.dgn | file=0103-Other.dgn | app=MicroStation | "
                             "content=x\nattr | SheetNumber | 0103\n",
                             root, &error))
      << error;
  // The names as the module's 8-bit texts hold them.
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"Projects\\Atts", "0102-\xdc" "bersicht.dgn"},
      {"Projects\\Atts", "0105-Plan, Rev A.dgn"},
      {"Projects\\Atts2", "0103-Other.dgn"}};
  std::vector<uint32_t> p, d, r(expected.size(), 0);
  for (const auto& [folderPath, name] : expected) {
    const int32_t project = FindProjectByPath(folderPath);
    int32_t document = 0;
    ASSERT_TRUE(Finddocname(name.c_str(), project, nullptr, nullptr, document)) << name;
    p.push_back(uint32_t(project));
    d.push_back(uint32_t(document));
  }
  Script("box | caption=Corvane | text=Report complete. Open in Excel? | press=No\n");
  EXPECT_EQ(CheckAttsXlsForDocs(p.data(), d.data(), r.data(), int(p.size())), 0);
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();

  // Five header lines, three title rows, then a row of four cells per record: status, name, ...
  std::vector<std::string> lines;
  std::istringstream in(Slurp(win::MapPath("C:\\Temp\\checkatts\\xlsinput.txt")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 5 + 4 * (3 + expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    const size_t row = 5 + 4 * (3 + k);
    EXPECT_EQ(lines[row], "Complete") << expected[k].second;
    EXPECT_EQ(lines[row + 1], expected[k].second);
  }
}

}  // namespace
}  // namespace qasheets_test
