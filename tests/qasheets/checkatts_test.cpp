// "Check Attributes" in process: the records exported, the sheet filled by gridpush and read back
// with xlrd (German status texts included), the report filed with its ZEICHNUNGSNUMMER, and the
// report opened on Yes.
#include <unistd.h>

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

}  // namespace
}  // namespace qasheets_test
