// "Check CAD Standards" and "Check Attributes" in process: the confirmation, the report filed in
// "Corvane Reports" and read back with xlrd, the offer to open it, and the report name.
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "data/docs.h"
#include "production/commands.h"
#include "production/qareports.h"
#include "qa_fixture.h"
#include "winapi/strformat.h"

namespace qasheets_test {
namespace {

// The three vectors are parallel arrays: entry i of projects, documents and records describes one
// selected document, and the commands get their raw pointers with a separate count. Filed looks at
// the datasource and Report at the work folder, so a test can check both copies of a report.
class CheckCadTest : public QaTest {
 protected:
  // Entries are appended in the order of the names, and the report rows follow it: the first name
  // lands in row 5, the second in row 6. A failed ASSERT leaves only this helper, so the test body
  // still runs on with a shorter selection.
  void Selection(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      int32_t document = 0;
      ASSERT_TRUE(Finddocname(name.c_str(), sheets, nullptr, nullptr, document)) << name;
      projects.push_back(uint32_t(sheets));
      documents.push_back(uint32_t(document));
    }
    // Sized after the loop so that records is as long as the other two arrays.
    records.assign(projects.size(), 0);
  }
  // The documents of the folder's "Corvane Reports".
  std::vector<std::string> Filed() {
    std::vector<std::string> names;
    const int32_t reports = FindProjectByPath("Projects\\Plant\\Area1\\Sheets\\Corvane Reports");
    // A missing report folder and an empty one both give an empty list, which is what the tests
    // for declined or failed runs rely on.
    if (reports <= 0) return names;
    std::vector<int32_t> ids, flags;
    ListProjectDocs(reports, ids, flags);
    for (int32_t id : ids) {
      std::string name, app;
      GetDocName(reports, id, name);
      names.push_back(name);
    }
    return names;
  }
  // Returns the first .xls in directory order, which is unspecified, so the result is definite
  // only while the folder holds a single report. The iterator throws if the folder does not exist.
  std::string Report() {
    for (const auto& e : std::filesystem::directory_iterator(win::MapPath("C:\\Temp\\checkCAD\\")))
      if (e.path().extension() == ".xls") return e.path().string();
    return {};
  }
  std::vector<uint32_t> projects, documents, records;
};

TEST_F(CheckCadTest, SelectionIsCheckedFiledAndReadBack) {
  Selection({"001-PLAN-A", "BORDER A1 SHEET"});
  // The doubled backslash leaves a literal \n in the script for a line break in the box. With
  // "text~" a part of the text is enough, so the list of names before the total is left out here.
  Script("box | caption=Corvane  CAD Check | text~TOTAL 2 DGNS\\n\\nCheck these? | press=OK\n"
         "box | caption=Corvane | text=Report complete. Open in Excel? | press=No\n");
  EXPECT_EQ(CheckCadForDocs(projects.data(), documents.data(), records.data(), 2), 0);
  const std::vector<std::string> filed = Filed();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].rfind("CAD STANDARDS_CHECK_", 0), 0u) << filed[0];
  EXPECT_NE(filed[0].find("Sheets__"), std::string::npos) << filed[0];   // no plan status
  const std::string path = Report();
  ASSERT_FALSE(path.empty());
  const std::string cells = ReadBack(path);
  // Rows and columns count from zero: "5|1||" is the sixth row, second column, without marks.
  EXPECT_NE(cells.find("0|0||Projects/Plant/Area1/Sheets\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("4|0||Status\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("5|1||001-PLAN-A \n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("6|0|r|Incomplete\n"), std::string::npos) << cells;
  EXPECT_NE(cells.find("6|1|ri|BORDER A1 SHEET\\nMove Border to Reference Drawings folder - see note A \n"),
            std::string::npos) << cells;
  // The match starts at the marks, so the row and column of this line stay unchecked. One complete
  // drawing of the two would read 50%.
  EXPECT_NE(cells.find("|b|0% of drawings are fully completed to the standard\n"), std::string::npos) << cells;
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
}

TEST_F(CheckCadTest, FolderEntryFilesAndOpensOnYes) {
  // The opener writes its first argument to opened.txt beside itself. The echo adds the line feed
  // that the comparison below expects after the path.
  Put("C:\\opener.sh", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
  const std::string opener = win::MapPath("C:\\opener.sh");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("CORVANE_OPEN", opener.c_str(), 1);
  Script("box | caption=Corvane  CAD Check | text~TOTAL 3 DGNS\\n\\nCheck these? | press=OK\n"
         "box | caption=Corvane | text=Report complete. Open in Excel? | press=Yes\n");
  EXPECT_EQ(CheckCadForFolder(uint32_t(sheets)), 1);
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
  EXPECT_EQ(Filed().size(), 1u);
  const std::string opened = win::MapPath("C:\\opened.txt");
  // The shell creates opened.txt empty before echo fills it, so the wait is for content and not
  // for the file's existence.
  corvane_test::WaitUntil([&] { return !Slurp(opened).empty(); }, "the opener's note " + opened);
  EXPECT_EQ(Slurp(opened), Report() + "\n");
  unsetenv("CORVANE_OPEN");
}

TEST_F(CheckCadTest, ConfirmationFormsAndDecline) {
  Selection({"001-PLAN-A"});
  // The list shows the document name in lower case. "text=" compares the whole text, singular
  // wording included.
  Script("box | caption=Corvane  CAD Check | text=\\n001-plan-a\\n\\nTOTAL 1 DGN\\n\\nCheck this? | press=Cancel\n");
  EXPECT_EQ(CheckCad(projects.data(), documents.data(), records.data(), 1), 0);
  EXPECT_TRUE(Filed().empty());
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
}

TEST_F(CheckCadTest, MissingTemplateEndsTheCommand) {
  Selection({"001-PLAN-A"});
  // SetUp has put the template in place, so it must be removed after that and before the command
  // runs. The script holds no confirmation box, as the command ends earlier.
  std::filesystem::remove(win::MapPath("C:\\Corvane\\sys\\cadcheck_template.xl_"));
  Script("box | caption=Corvane | text~Failed to open template file C:\\Corvane\\sys\\cadcheck_template.xl_ | press=OK\n");
  EXPECT_EQ(CheckCadForDocs(projects.data(), documents.data(), records.data(), 1), 0);
  EXPECT_TRUE(Filed().empty());
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
}

TEST_F(CheckCadTest, ConfirmationFor1_4_7And45Documents) {
  std::string seed = "application | 3 | Acrobat PDF\nfolder | Projects\\Many\n";
  // The two-digit padding must match in the seed, the lookups and the expected list: document 7 is
  // D07 and is listed as d07.
  for (int d = 1; d <= 45; ++d)
    seed += win::FormatText("document | Projects\\Many | D%02d | file=d%02d.dgn | app=MicroStation | content=x\n", d, d);
  seed += "document | Projects\\Many | P01 | file=p01.pdf | app=Acrobat PDF | content=x\n";
  std::string error;
  ASSERT_TRUE(pwc::ApplySeed(seed, root, &error)) << error;
  const int32_t many = FindProjectByPath("Projects\\Many");
  std::vector<uint32_t> ids;
  for (int d = 1; d <= 45; ++d) {
    int32_t document = 0;
    ASSERT_TRUE(Finddocname(win::FormatText("D%02d", d).c_str(), many, nullptr, nullptr, document));
    ids.push_back(uint32_t(document));
  }
  int32_t pdf = 0;
  ASSERT_TRUE(Finddocname("P01", many, nullptr, nullptr, pdf));
  auto names = [](int n) {
    std::string list;
    for (int d = 1; d <= n; ++d) list += win::FormatText("\\nd%02d", d);
    return list;
  };
  // Seven documents, one of them no design file: the total counts the six, with no question.
  Script("box | caption=Corvane  CAD Check | text=" + names(1) + "\\n\\nTOTAL 1 DGN\\n\\nCheck this? | press=Cancel\n"
         "box | caption=Corvane  CAD Check | text=" + names(4) + "\\n\\nTOTAL 4 DGNS\\n\\nCheck these? | press=Cancel\n"
         "box | caption=Corvane  CAD Check | text=" + names(6) + "\\n\\nTOTAL 6 DGNS\\n | press=Cancel\n"
         "box | caption=Corvane  CAD Check | text=" + names(38) + "\\n..and more\\n\\nTOTAL 45 DGNS\\n | press=Cancel\n");
  // The counts run in the order of the script's four boxes; changing one order means changing the
  // other.
  for (int n : {1, 4, 7, 45}) {
    // For 7 the first six drawings are taken and the PDF is added, so the arrays still hold the n
    // entries passed to CheckCad.
    std::vector<uint32_t> docs(ids.begin(), ids.begin() + (n == 7 ? 6 : n));
    if (n == 7) docs.push_back(uint32_t(pdf));
    std::vector<uint32_t> folders(docs.size(), uint32_t(many)), recs(docs.size(), 0);
    EXPECT_EQ(CheckCad(folders.data(), docs.data(), recs.data(), n), 0) << n;
  }
  EXPECT_EQ(Transcript().find("stop"), std::string::npos) << Transcript();
}

TEST(ReportName, DateAndUnsafeCharacters) {
  // The report name is appended directly to TempDir, so the trailing backslash is needed.
  TempDir = "C:\\Temp\\checkCAD\\";
  // ctime_r writes local time while timegm reads the fields as UTC. With the zone fixed to UTC
  // both give 09:07:03 on any machine.
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March.
  tm.tm_year = 2026 - 1900, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 9, tm.tm_min = 7, tm.tm_sec = 3;
  const std::time_t when = timegm(&tm);
  // The date as the runtime's ctime writes it, its colons turned into hyphens.
  char text[64];
  ctime_r(&when, text);
  EXPECT_EQ(std::string(text), "Thu Mar  5 09:07:03 2026\n");
  EXPECT_EQ(CheckReportNameAt("Sheets", "IFC", "CAD STANDARDS", when),
            "C:\\Temp\\checkCAD\\CAD STANDARDS_CHECK_Sheets_IFC_ 5-Mar-2026_at_09-07-03.xls");
  // An empty plan status keeps both its underscores, giving "Sheets__". The blank after them is
  // ctime's padding of a one-digit day.
  EXPECT_EQ(CheckReportNameAt("Sheets", "", "ATTRIBUTES", when),
            "C:\\Temp\\checkCAD\\ATTRIBUTES_CHECK_Sheets__ 5-Mar-2026_at_09-07-03.xls");
  // Nothing in the plan status or short name can lead the report out of the work folder.
  EXPECT_EQ(CheckReportNameAt("..\\..\\x", "a:b/c*?\"<>|", "ATTRIBUTES", when),
            "C:\\Temp\\checkCAD\\ATTRIBUTES_CHECK_....x_abc_ 5-Mar-2026_at_09-07-03.xls");
  // Dots survive inside a longer name, as "....x" above shows, but a name that is nothing but ".."
  // becomes empty.
  EXPECT_EQ(FileNameSafe(".."), "");
}

}  // namespace
}  // namespace qasheets_test
