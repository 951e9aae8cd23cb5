// "Select from List" end to end: pwexplorer runs the folder item with a UI script on a seeded
// datasource; lists are spreadsheets written with python3-xlwt at test time (converted by the
// installed gridflat), comma-separated and text files. `pwexplorer search` lists what the saved
// search finds; the log shows the criteria.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/host_run.h"
#include "pwclient/aaapi.h"
#include "pwclient/aaapi_host.h"
#include "pwclient/datasource.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A spreadsheet by python3-xlwt: rows of cells (numbers written as numbers when marked "#").
void WriteXls(const fs::path& path, const std::vector<std::vector<std::string>>& rows, bool secondSheet = true) {
  std::string py = "import xlwt\nb = xlwt.Workbook()\ns = b.add_sheet('Names')\n";
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      std::string cell = v.rfind("#", 0) == 0 ? v.substr(1) : "'''" + v + "'''";
      py += "s.write(" + std::to_string(r) + ", " + std::to_string(c) + ", " + cell + ")\n";
    }
  if (secondSheet) py += "b.add_sheet('Other').write(0, 0, '999-X-00000/1')\n";
  py += "b.save('" + path.string() + "')\n";
  WriteText(path.string() + ".py", py);
  int code = 0;
  std::string out = Shell("/usr/bin/python3 " + path.string() + ".py", code);
  ASSERT_EQ(code, 0) << out;
}

class SelectRun : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "projKRLSelectFromFile\n");
    fs::copy_file(GRIDFLAT, home / "sys" / "gridflat");
    fs::copy_file(fs::path(GRIDFLAT).parent_path() / "gridflat.py", home / "sys" / "gridflat.py");
    fs::copy_file(fs::path(GRIDFLAT).parent_path() / "sheetcells.py", home / "sys" / "sheetcells.py");
    setenv("USERNAME", "designer", 1);
    unsetenv("TEMPISNOTUYSED");
    // The datasource is made with the session's user (USERNAME) in it.
    std::string seed =
        "user | other | Someone else\n"
        "application | 1 | MicroStation\n"
        "folder | Projects\n";
    for (int i = 0; i < 20; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "060-M-%05d/3", 12000 + i);
      seed += std::string("document | Projects | ") + name + "\n";
    }
    SeedText(seed, "seed.txt");
  }

  int Run(const std::string& script, const std::string& extra = "") {
    return RunHost("run 'Select from List' --folder Projects", script, "--user designer " + extra);
  }
  std::string Search(const std::string& name = "From Corvane", const std::string& user = "designer") {
    int code = 0;
    return Shell(ExplorerLine("--user " + user + " search " + Quote(name)), code);
  }
  static std::string Pick(const std::string& path) {
    return "file | title~Select Excel file | path=" + path + " | press=OK\n";
  }
  // A saved search made directly in the datasource for a user.
  void AddSearch(const std::string& user, const std::wstring& name) {
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", false, &error)) << error;
    ASSERT_TRUE(pwc::SetCurrentUser(user, false, &error)) << error;
    HAADMSBUFFER c = aaApi_SQueryCriDataBufferAddCriterion(nullptr, 1, 0x10, nullptr, nullptr, 6, 11, 0, L"060-M-12019/3");
    EXPECT_NE(aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), name.c_str(), L"kept", c), 0);
    aaApi_DmsDataBufferFree(c);
    pwc::CloseDatasource();
  }
};

TEST_F(SelectRun, SpreadsheetListBecomesTheSearchAndTheTreeOpensOnIt) {
  fs::path xls = fs::path(root) / "list.xls";
  WriteXls(xls, {{"060-m-12000/3", "Pump house", "#42"},
                 {"060-M-12001/3", "a, comma"},
                 {"#12345678"},                    // a number: no '/'
                 {"060-M-12002"},                  // no '/'
                 {"6-M-1/3"},                      // under 8 characters
                 {"060-M-12003/3, extra", "x"}});  // a field holding a comma: its whole text is one field
  AddSearch("designer", L"From Corporate");
  AddSearch("designer", L"From List");
  AddSearch("other", L"From Corvane");
  ASSERT_EQ(Run(Pick(xls.string())), 0) << output << Transcript();
  std::string found = Search();
  EXPECT_EQ(found, "Projects\\060-M-12000/3\nProjects\\060-M-12001/3\n") << found << Logs();
  EXPECT_NE(Transcript().find(" > Saved Searches > Personal > From Corvane\n"), std::string::npos)
      << Transcript();
  EXPECT_NE(Search("From Corporate").find("060-M-12019/3"), std::string::npos);   // a user's own search stays
  EXPECT_NE(Search("From List").find("has no saved search"), std::string::npos);  // the old one goes
  EXPECT_NE(Search("From Corvane", "other").find("060-M-12019/3"), std::string::npos);  // another user's stays
  // No work file is left.
  for (const char* f : {"$$$selectXLS.$$$", "Select.CSV", "$$$SelectTXT.$$$"})
    EXPECT_FALSE(fs::exists(fs::path(root) / "drive_c" / "Temp" / f)) << f;

  // A text list replaces the first run's search.
  WriteText(fs::path(root) / "list.txt", "060-M-12005/3\r\n060-M-12006/3\r\n");
  ASSERT_EQ(Run(Pick(root + "/list.txt")), 0) << output << Transcript();
  EXPECT_EQ(Search(), "Projects\\060-M-12005/3\nProjects\\060-M-12006/3\n");
}

TEST_F(SelectRun, CriteriaHoldAboutSeventyCharactersAndStopAtSixtyThree) {
  // Fifteen names of 13 characters: six, six and three to a criterion.
  std::string csv;
  for (int i = 0; i < 15; ++i) csv += "060-M-" + std::to_string(12000 + i) + "/3,Title " + std::to_string(i) + "\n";
  WriteText(fs::path(root) / "fifteen.csv", csv);
  ASSERT_EQ(Run(Pick(root + "/fifteen.csv")), 0) << output << Transcript();
  std::string log = Logs();
  EXPECT_EQ(Count(log, "\tsql1 "), 1u);
  EXPECT_EQ(Count(log, "\tsq2 "), 2u);
  EXPECT_NE(log.find("\tsql1 060-M-12000/3|060-M-12001/3|060-M-12002/3|060-M-12003/3|060-M-12004/3|060-M-12005/3\n"),
            std::string::npos) << log;
  EXPECT_EQ(Count(Search(), "\n"), 15u);

  // 2,100 names: 63 criteria and the message; the search takes the names before it.
  csv.clear();
  for (int i = 0; i < 2100; ++i) csv += "160-M-" + std::to_string(10000 + i) + "/3\n";
  WriteText(fs::path(root) / "many.txt", csv);
  for (auto& e : fs::directory_iterator(home / "logs")) fs::remove(e.path());
  ASSERT_EQ(Run(Pick(root + "/many.txt") +
                "box | caption=Corvane Select | text=Sorry cant do more than about 2000 docs..took the first 2000 lines | "
                "press=OK\n"),
            0)
      << output << Transcript();
  log = Logs();
  EXPECT_EQ(Count(log, "\tsql1 ") + Count(log, "\tsq2 "), 63u);
  EXPECT_NE(Transcript().find(" > Saved Searches > Personal > From Corvane\n"), std::string::npos)
      << Transcript() << Logs().substr(Logs().size() > 3000 ? Logs().size() - 3000 : 0);
}

TEST_F(SelectRun, BadListsLeaveTheUsersSearchesAsTheyWere) {
  AddSearch("designer", L"From Corvane");
  WriteText(fs::path(root) / "none.txt", "no names here\r\n6-M-1/3\r\n");
  WriteText(fs::path(root) / "junk.xls", "this is not a spreadsheet");
  WriteText(fs::path(root) / "good.txt", "060-M-12005/3\n");
  // Lines the criteria pass skips, and a line long enough whose name is not.
  WriteText(fs::path(root) / "dashes.txt", "--060-M-12005/3\r\n--060-M-12006/3,Pump house\r\n");
  WriteText(fs::path(root) / "short.csv", "6-M-1/3,a title long enough for the line\r\n");
  // A zip-based workbook: its member names ("xl/worksheets/sheet1.xml") pass for names when
  // read as text, whatever the file is called.
  for (const char* name : {"list.xlsx", "zipped.txt"}) {
    int code = 0;
    const std::string out = Shell("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + root + "/" + name +
                                      "', 'w'); z.writestr('xl/worksheets/sheet1.xml', '060-M-12005/3'); "
                                      "z.writestr('docProps/app.xml', 'x'); z.close()\"",
                                  code);
    ASSERT_EQ(code, 0) << out;
  }
  const std::string zipBox = " is a zip archive (an .xlsx workbook?), not a list this command reads.\\nLists are read "
                             "from Excel 97-2003 workbooks (.xls), CSV files (.csv) and text files (.txt). | press=OK\n";
  struct Case {
    const char* what;
    std::string file, script, extra;
  };
  const Case cases[] = {
      {"no names", root + "/none.txt", "box | caption=CORVANE | text~No document names | press=OK\n", ""},
      {"not a spreadsheet", root + "/junk.xls", "box | caption=CORVANE | text=Cannot open file | press=OK\n", ""},
      {"missing file", root + "/gone.txt", "box | caption=CORVANE | text~maybe is open in Excel | press=OK\n", ""},
      {"only -- lines", root + "/dashes.txt", "box | caption=CORVANE | text~No document names | press=OK\n", ""},
      {"short name, long line", root + "/short.csv", "box | caption=CORVANE | text~No document names | press=OK\n", ""},
      {"xlsx workbook", root + "/list.xlsx", "box | caption=CORVANE | text~" + root + "/list.xlsx" + zipBox, ""},
      {"zip named .txt", root + "/zipped.txt", "box | caption=CORVANE | text~" + root + "/zipped.txt" + zipBox, ""},
      // The client refuses the new search: its error is shown, the tree is not opened and the
      // user's earlier search stays.
      {"creation fails", root + "/good.txt", "box | caption=CORVANE | text~(injected) | press=OK\n",
       "--fault fail@aaApi_SQueryCreate:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(Pick(c.file) + c.script, c.extra), 0) << output << Transcript();
    EXPECT_EQ(Transcript().find("> Personal"), std::string::npos) << Transcript();
    EXPECT_EQ(Search(), "Projects\\060-M-12019/3\n");
  }
}

TEST_F(SelectRun, TempIsNotUsedPutsTheWorkFilesUnderTemp) {
  setenv("TEMPISNOTUYSED", "", 1);
  WriteText(fs::path(root) / "list.csv", "060-M-12007/3\n");
  ASSERT_EQ(Run(Pick(root + "/list.csv")), 0) << output << Transcript();
  unsetenv("TEMPISNOTUYSED");
  EXPECT_TRUE(fs::is_directory(fs::path(root) / "drive_c" / "Temp" / "PWSelect"));
  EXPECT_EQ(Search(), "Projects\\060-M-12007/3\n");
}

// gridflat on its own: its text for each workbook against the cells xlrd reads.
TEST(Gridflat, FirstSheetAsCommaSeparatedText) {
  corvane_test::ScopedPrefix prefix("gridflat");
  const fs::path dir = fs::path(prefix.root()) / "w";
  fs::create_directories(dir);
  std::string py =
      "import xlwt, datetime\n"
      "b = xlwt.Workbook()\n"
      "s = b.add_sheet('A')\n"
      "rows = [['060-M-12000/3', 'x, y', 42.0, 3.5], ['Gr\\u00fc\\u00dfe \\u20ac \\u4e2d', 'say \"hi\"', True],"
      " ['line\\nbreak']]\n"
      "for r, row in enumerate(rows):\n"
      "  for c, v in enumerate(row): s.write(r, c, v)\n"
      "s.write(3, 0, datetime.date(2026, 12, 16), xlwt.easyxf(num_format_str='YYYY-MM-DD'))\n"
      "b.add_sheet('B').write(0, 0, 'ignored')\n"
      "b.save('" + (dir / "$$$selectXLS.$$$").string() + "')\n";
  WriteText(dir / "make.py", py);
  int code = 0;
  ASSERT_EQ((Shell("/usr/bin/python3 " + (dir / "make.py").string(), code), code), 0);
  std::string out = Shell(std::string(GRIDFLAT) + " '" + (dir / "$$$selectXLS.$$$").string() + "'", code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(ReadText(dir / "Select.CSV"),
            "060-M-12000/3,\"x, y\",42,3.5\r\n"
            "Gr\xFC\xDF" "e \x80 ?,\"say \"\"hi\"\"\",TRUE,\r\n"
            "\"line\nbreak\",,,\r\n"
            "2026-12-16,,,\r\n");
  // What it cannot read: no Select.CSV, a reason, a failure.
  fs::remove(dir / "Select.CSV");
  WriteText(dir / "bad.xls", "not a workbook");
  out = Shell(std::string(GRIDFLAT) + " '" + (dir / "bad.xls").string() + "'", code);
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("gridflat: cannot read"), std::string::npos) << out;
  out = Shell(std::string(GRIDFLAT) + " '" + (dir / "missing.xls").string() + "'", code);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(fs::exists(dir / "Select.CSV"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // nothing else written
}

}  // namespace
