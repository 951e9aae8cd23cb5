// "Check CAD Standards" and "Check Attributes" end to end: a prefix laid out by scripts/install,
// a datasource seeded by pwadmin with drawings made by dgnbuild, pwexplorer running the menu items
// with a UI script, the filed report read back from the datasource with pwadmin and its cells with
// python3-xlrd (readback.py, markup and formulas included).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "common/host_run.h"

namespace qasheets_e2e {
namespace {

namespace fs = std::filesystem;
using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

// Every column the two reports read; the report folder "Corvane Reports" is made below the
// checked folder and shares its environment.
constexpr const char* kSeedHead =
    "application | 1 | MicroStation\n"
    "application | 2 | Excel\n"
    "application | 3 | Acrobat PDF\n"
    "state | 1 | 1.Create\n"
    "workflow | 1 | Drawing Lifecycle | 1\n"
    "environment | 1 | Drawings | 1 | dms_drawings\n"
    "columns | Drawings | text | PlanStatus, SheetNumber, LeadProjectNumber, DrawingType, Description\n"
    "columns | Drawings | text | DocumentClass, DrawingCategory, REVISION_NO, ERSTELLT_VON, ZEICHNUNGSNUMMER\n"
    "columns | Drawings | text | RULEMELD_WATERMARK_STATUS\n"
    "attrdef | Drawings | SheetNumber | label=Sheet\n"
    "attrdef | Drawings | ZEICHNUNGSNUMMER | label=Zeichnungsnummer\n"
    "folder | Projects | env=Drawings | workflow=Drawing Lifecycle\n";

using Atts = std::map<std::string, std::string>;

// One cell as readback.py prints it.
struct Cell {
  std::string marks, text;
};
// The first sheet: its cells, and its formulas apart (a formula's cell holds only its cached value).
struct Sheet {
  std::map<std::pair<int, int>, Cell> cells;
  std::map<std::pair<int, int>, std::string> formulas;
};

class QaRun : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    // gridpush (python) gets real time: its time-out is counted in scaled polls.
    setenv("CORVANE_SLEEP_SCALE", "0.05", 1);
    setenv("USERNAME", "tester", 1);
    setenv("CORVANE_LANG", "en_GB", 1);
    InstallCopy();
    if (HasFatalFailure()) return;
    forms = base / "drive_c" / "Program Files" / "tabulon" / "xmlcache";
    WriteText(home / "sys" / "Commands.txt", "docVmCheckAtts docVmCheckCAD projVmCheckAtts\n");
    UseTemp("Temp");
    // The desktop opener notes what it was asked to open.
    WriteText(base / "opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + Quote((base / "opened.txt").string()) + "\n");
    chmod((base / "opener").c_str(), 0755);
    setenv("CORVANE_OPEN", (base / "opener").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"CORVANE_OPEN", "CORVANE_LANG"}) unsetenv(name);
    HostRunTest::TearDown();
  }

  // TEMP is "C:\<name>" (a blank in it reaches every command line the commands build).
  void UseTemp(const std::string& name) {
    setenv("TEMP", ("C:\\" + name).c_str(), 1);
    temp = base / "drive_c" / name;
    fs::create_directories(temp);
  }

  // A drawing made by dgnbuild from its description, at <root>/<name>.
  void Build(const std::string& name, const std::string& description) {
    WriteText(base / (name + ".txt"), description);
    int code = 0;
    const std::string out = Shell(std::string(DGNBUILD) + " " + Quote((base / (name + ".txt")).string()) + " " +
                                      Quote((base / name).string()), code);
    ASSERT_EQ(code, 0) << out;
  }

  // The head is seeded with the first body only.
  void Seed(const std::string& body) {
    SeedText((fs::exists(base / "ds") ? std::string() : std::string(kSeedHead)) + body, "seed.txt");
  }

  // A design-file document with its attributes; its file is a drawing built before, or a text.
  std::string Doc(const std::string& folder, const std::string& name, const std::string& file, const Atts& atts = {},
                  const std::string& app = "MicroStation") {
    std::string s = "document | " + folder + " | " + name + " | file=" + file + " | app=" + app;
    s += fs::exists(base / file) ? " | source=" + (base / file).string() : std::string(" | content=x");
    s += "\n";
    for (const auto& [k, v] : atts)
      if (!v.empty()) s += "attr | " + k + " | " + v + "\n";   // an empty value is no value
    return s;
  }

  // Runs a menu item ("--folder PATH" or "--docs PATH..." as target); pwexplorer's exit code.
  int Run(const std::string& item, const std::string& target, const std::string& script) {
    fs::remove(base / "opened.txt");
    return RunHost("run " + Quote(item) + " " + target, script);
  }
  static std::string Docs(const std::string& folder, const std::vector<std::string>& names) {
    std::string target = "--docs";
    for (const auto& n : names) target += " " + Quote(folder + "\\" + n);
    return target;
  }

  using HostRunTest::Admin;
  // pwadmin's output; the test fails when pwadmin does.
  std::string Admin(const std::string& args) {
    int code = 0;
    const std::string out = Admin(args, code);
    EXPECT_EQ(code, 0) << args << "\n" << out;
    return out;
  }

  // The one .xls of the command's work folder below C:\Temp ("" when none or several).
  std::string WorkReport(const std::string& sub) const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp / sub, ec))
      if (e.path().extension() == ".xls") found.push_back(e.path().string());
    return found.size() == 1 ? found[0] : std::string();
  }

  static Sheet ReadBack(const std::string& path) {
    int code = 0;
    const std::string out = Shell("/usr/bin/python3 " + Quote(READBACK) + " " + Quote(path), code);
    EXPECT_EQ(code, 0) << out;
    Sheet sheet;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
      if (c == std::string::npos) continue;
      const int row = std::stoi(line.substr(0, a)), col = std::stoi(line.substr(a + 1, b - a - 1));
      Cell cell{line.substr(b + 1, c - b - 1), line.substr(c + 1)};
      if (cell.marks == "f") sheet.formulas[{row, col}] = cell.text;
      else sheet.cells[{row, col}] = cell;
    }
    return sheet;
  }
  static std::string At(const Sheet& s, int row, int col) {
    auto it = s.cells.find({row, col});
    return it == s.cells.end() ? "" : (it->second.marks.empty() ? "" : "[" + it->second.marks + "]") + it->second.text;
  }
  static std::string Formula(const Sheet& s, int row, int col) {
    auto it = s.formulas.find({row, col});
    return it == s.formulas.end() ? "" : it->second;
  }
  // The row whose column 1 reads the text.
  static int RowOf(const Sheet& s, const std::string& text) {
    for (const auto& [at, cell] : s.cells)
      if (at.second == 1 && cell.text == text) return at.first;
    return -1;
  }

  // The column titled so in the row.
  static int ColumnOf(const Sheet& s, int row, const std::string& title) {
    for (const auto& [at, cell] : s.cells)
      if (at.first == row && cell.text == title) return at.second;
    return -1;
  }

  std::string Opened() const { return ReadText(base / "opened.txt"); }
  // The opener is started and not waited for.
  std::string WaitOpened() const {
    corvane_test::WaitUntil([&] { return !Opened().empty(); }, "the opener's note opened.txt");
    return Opened();
  }

  fs::path forms, temp;
};

// Two drawings, one stamped with a valid watermark, and a PDF beside them in the folder.
class CadRun : public QaRun {
 protected:
  void SetUp() override {
    QaRun::SetUp();
    if (HasFatalFailure()) return;
    Build("001Stamped.dgn", "model 0 name=Default\nwatermark \"KRL CELL WMK\" user=checker status=1 dict=\"KRL Plant v7\"\n"
                            "text \"A\" level=1\n");
    Build("002Plain.dgn", "model 0 name=Default\ntext \"B\" level=1\n");
    Seed("folder | " + std::string(kSheets) + "\n" +
         Doc(kSheets, "001-STAMPED", "001Stamped.dgn", {{"PlanStatus", "IFC"}}) +
         Doc(kSheets, "002-PLAIN", "002Plain.dgn", {{"PlanStatus", "Draft"}}) +
         Doc(kSheets, "003-SHEET", "sheet.pdf", {}, "Acrobat PDF"));
  }
  // The documents of the folder's "Corvane Reports" as pwadmin lists them.
  std::string Filed() { return Admin("ls " + Quote(std::string(kSheets) + "\\Corvane Reports")); }
  // The stored file of a document pwadmin showed (the datasource's copy).
  std::string Stored(const std::string& shown) const {
    const size_t at = shown.find("document:");
    if (at == std::string::npos) return {};
    return (base / "ds" / "storage" / std::to_string(std::atoi(shown.c_str() + at + 9))).string();
  }

  static constexpr const char* kSheets = "Projects\\Plant\\Sheets";
};

TEST_F(CadRun, FolderRunFilesTheFilledReportAndOpensItOnYes) {
  UseTemp("Work Temp");
  const std::string script =
      "box | caption=Corvane  CAD Check | text=\\n001-stamped\\n002-plain\\n\\nTOTAL 2 DGNS\\n\\nCheck these? | press=OK\n"
      "box | caption=Corvane | text=Report complete. Open in Excel? | press=Yes\n";
  ASSERT_EQ(Run("Check CAD Standards", "--folder " + Quote(kSheets), script), 0) << output << Transcript();
  const std::string report = WorkReport("checkCAD");
  ASSERT_FALSE(report.empty()) << output;
  EXPECT_EQ(WaitOpened(), report + "\n");

  // Filed under the report's name, with its application and description.
  const std::string fileName = fs::path(report).filename().string();
  const std::string name = fileName.substr(0, fileName.size() - 4);
  EXPECT_TRUE(std::regex_match(name, std::regex("CAD STANDARDS_CHECK_Projects_Plant_Sheets_IFC_[ 123][0-9]-"
                                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-20[0-9]{2}_at_"
                                                "[0-2][0-9]-[0-5][0-9]-[0-5][0-9]")))
      << name;
  EXPECT_NE(Filed().find("  " + name + "  [" + fileName + "]\n"), std::string::npos) << Filed();
  const std::string shown = Admin("show " + Quote(std::string(kSheets) + "\\Corvane Reports\\" + name));
  EXPECT_NE(shown.find("description:  QA report XLS\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("application:  Excel ("), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ZEICHNUNGSNUMMER"), std::string::npos) << shown;   // English: no number

  // The stored file is the filled report: the folder, a row per drawing, the stamp column and
  // the count of stamped drawings in row 3 (a formula over the template's AV110).
  const std::string stored = Stored(shown);
  ASSERT_TRUE(fs::exists(stored)) << stored;
  EXPECT_EQ(ReadText(stored), ReadText(report));
  const Sheet cells = ReadBack(stored);
  EXPECT_EQ(At(cells, 0, 0), "Projects/Plant/Sheets");
  EXPECT_EQ(At(cells, 4, 2), "CAD Stamp");
  const int stamped = RowOf(cells, "001-STAMPED "), plain = RowOf(cells, "002-PLAIN ");
  ASSERT_GT(stamped, 4);
  ASSERT_GT(plain, 4);
  EXPECT_EQ(At(cells, stamped, 2), "OK");
  EXPECT_EQ(At(cells, plain, 2), "[r]missing");
  EXPECT_EQ(At(cells, stamped, 10), "KRL Plant v7");
  EXPECT_EQ(At(cells, plain, 10), "[r]none branded");
  EXPECT_EQ(At(cells, plain, 0), "[r]Incomplete");
  EXPECT_EQ(Formula(cells, 2, 1), "=AV110");
  EXPECT_EQ(Formula(cells, 109, 47), "=COUNTIF(C6:C65536,\"OK\")");
  EXPECT_EQ(At(cells, 2, 2), "of drawings with certification stamp");
  int ok = 0;
  for (const auto& [at, cell] : cells.cells) ok += at.first >= 5 && at.second == 2 && cell.text == "OK" ? 1 : 0;
  EXPECT_EQ(ok, 1);
  EXPECT_NE(Logs().find("\tPgetSname "), std::string::npos);
}

TEST_F(CadRun, GermanSelectionNumbersTheReportAndLeavesItUnopenedOnNo) {
  setenv("CORVANE_LANG", "de_DE", 1);
  // Every selected document goes to the check, the PDF too; only the confirmation counts design files.
  const std::string script =
      "box | caption=Corvane  CAD Check | text=\\n002-plain\\n001-stamped\\n\\nTOTAL 3 DGNS\\n\\nCheck these? | press=OK\n"
      "box | caption=Corvane | text=Report fertig. In Excel oeffnen? | press=No\n";
  ASSERT_EQ(Run("CAD Report XLS", Docs(kSheets, {"002-PLAIN", "001-STAMPED", "003-SHEET"}), script), 0)
      << output << Transcript();
  const std::string report = WorkReport("checkCAD");
  ASSERT_FALSE(report.empty()) << output;
  const std::string fileName = fs::path(report).filename().string();
  const std::string name = fileName.substr(0, fileName.size() - 4);
  EXPECT_EQ(name.find("CAD STANDARDS_CHECK_Projects_Plant_Sheets_Draft_"), 0u) << name;   // the first document's
  const std::string shown = Admin("show " + Quote(std::string(kSheets) + "\\Corvane Reports\\" + name));
  EXPECT_NE(shown.find("ZEICHNUNGSNUMMER             " + name + "\n"), std::string::npos) << shown;
  // A row per selected document in selection order, the PDF's too.
  const Sheet cells = ReadBack(report);
  EXPECT_EQ(RowOf(cells, "002-PLAIN "), 5);
  EXPECT_EQ(RowOf(cells, "001-STAMPED "), 6);
  EXPECT_EQ(At(cells, 5, 2), "[r]fehlt");
  EXPECT_EQ(At(cells, 6, 2), "OK");
  EXPECT_EQ(At(cells, 7, 1).rfind("[ri]003-SHEET\\n", 0), 0u) << At(cells, 7, 1);
  EXPECT_EQ(At(cells, 2, 2), "Zeichnungen zertifiziert mit Wasserzeichen");
  usleep(200000);   // an opener would have been started at once
  EXPECT_EQ(Opened(), "");
}

// Two documents of different folders whose files share a name: each is checked on its own file
// (the stamped one is reported stamped), and each has its row.
TEST_F(CadRun, DocumentsSharingAFileNameAreEachCheckedOnTheirOwnFile) {
  const std::string other = "Projects\\Plant\\Other Sheets";
  std::string seed = "folder | " + std::string(kSheets) + "\nfolder | " + other + "\n";
  for (const char* name : {"001Stamped.dgn", "002Plain.dgn"}) {
    const bool stamped = name[2] == '1';
    seed += "document | " + std::string(stamped ? kSheets : other) + " | " + (stamped ? "001-STAMPED" : "002-PLAIN") +
            " | file=001plan.dgn | app=MicroStation | source=" + (base / name).string() + "\n";
  }
  fs::remove_all(base / "ds");
  Seed(seed);
  for (const bool stampedFirst : {true, false}) {
    SCOPED_TRACE(stampedFirst ? "stamped first" : "plain first");
    const std::string stampedDoc = Quote(std::string(kSheets) + "\\001-STAMPED"),
                      plainDoc = Quote(other + "\\002-PLAIN");
    const std::string list = stampedFirst ? "\\n001-stamped\\n002-plain" : "\\n002-plain\\n001-stamped";
    ASSERT_EQ(Run("Check CAD Standards", "--docs " + (stampedFirst ? stampedDoc + " " + plainDoc : plainDoc + " " + stampedDoc),
                  "box | caption=Corvane  CAD Check | text=" + list + "\\n\\nTOTAL 2 DGNS\\n\\nCheck these? | press=OK\n"
                  "box | caption=Corvane | text=Report complete. Open in Excel? | press=No\n"),
              0)
        << output << Transcript();
    const std::string report = WorkReport("checkCAD");
    ASSERT_FALSE(report.empty()) << output;
    const Sheet cells = ReadBack(report);
    const int stamped = RowOf(cells, "001-STAMPED "), plain = RowOf(cells, "002-PLAIN ");
    ASSERT_GT(stamped, 4);
    ASSERT_GT(plain, 4);
    EXPECT_EQ(At(cells, stamped, 2), "OK");
    EXPECT_EQ(At(cells, stamped, 10), "KRL Plant v7");
    EXPECT_EQ(At(cells, plain, 2), "[r]missing");
    fs::remove(report);
  }
}

TEST_F(CadRun, ConfirmationFor1_4_7And45Documents) {
  std::string seed = "folder | Projects\\Many\n";
  for (int d = 1; d <= 45; ++d) {
    const std::string n = (d < 10 ? "0" : "") + std::to_string(d);
    seed += Doc("Projects\\Many", "D" + n, "d" + n + ".dgn");
  }
  seed += Doc("Projects\\Many", "P01", "p01.pdf", {}, "Acrobat PDF");
  Seed(seed);
  auto names = [](int n) {
    std::string list;
    for (int d = 1; d <= n; ++d) list += std::string("\\nd") + (d < 10 ? "0" : "") + std::to_string(d);
    return list;
  };
  struct Case {
    int count;          // documents selected (the seventh of seven is the PDF)
    std::string text;   // the confirmation
  };
  const Case cases[] = {
      {1, names(1) + "\\n\\nTOTAL 1 DGN\\n\\nCheck this?"},
      {4, names(4) + "\\n\\nTOTAL 4 DGNS\\n\\nCheck these?"},
      {7, names(6) + "\\n\\nTOTAL 6 DGNS\\n"},
      {45, names(38) + "\\n..and more\\n\\nTOTAL 45 DGNS\\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> docs;
    for (int d = 1; d <= c.count; ++d) docs.push_back(std::string("D") + (d < 10 ? "0" : "") + std::to_string(d));
    if (c.count == 7) docs.back() = "P01";
    ASSERT_EQ(Run("Check CAD Standards", Docs("Projects\\Many", docs),
                  "box | caption=Corvane  CAD Check | text=" + c.text + " | press=Cancel\n"), 0)
        << c.count << "\n" << output << Transcript();
    EXPECT_NE(Transcript().find("buttons=OKCancel"), std::string::npos) << Transcript();
  }
  // Declined: nothing copied out, nothing filed.
  EXPECT_EQ(WorkReport("checkCAD"), "");
  EXPECT_EQ(Admin("ls Projects\\\\Many").find("Corvane Reports"), std::string::npos);
}

TEST_F(CadRun, MissingTemplateOrUnknownCheckEndsBeforeTheConfirmation) {
  struct Case {
    const char* what;
    std::string box;   // the box that ends the command
    std::string log;
  };
  const Case cases[] = {
      {"template", "Failed to open template file C:\\Program Files\\Corvane\\sys\\cadcheck_template.xl_\\nCannot continue",
       "\tExit - Failed to open template C:\\Program Files\\Corvane\\sys\\cadcheck_template.xl_"
       " (No such file or directory)\n"},
      {"check", "Unknown check in Checks-selected file CHECK_NO_SUCH\\nCannot continue",
       "\tExit - unknown check in checks file: CHECK_NO_SUCH\n"},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "template") fs::rename(home / "sys" / "cadcheck_template.xl_", base / "template.keep");
    else {
      fs::rename(base / "template.keep", home / "sys" / "cadcheck_template.xl_");
      WriteText(home / "sys" / "Checks-Selected.txt", "CHECK_WATERMARK\nCHECK_NO_SUCH\n");
    }
    ASSERT_EQ(Run("Check CAD Standards", "--folder " + Quote(kSheets),
                  "box | caption=Corvane | text=" + c.box + " | press=OK\n"), 0)
        << c.what << "\n" << output << Transcript();
    EXPECT_EQ(Transcript().find("Check these?"), std::string::npos) << Transcript();
    EXPECT_NE(Logs().find(c.log), std::string::npos) << c.what;
    EXPECT_EQ(WorkReport("checkCAD"), "");
    EXPECT_EQ(Admin("ls " + Quote(kSheets)).find("Corvane Reports"), std::string::npos);
  }
}

TEST_F(CadRun, DocumentsWithoutFilesAreNamedIncompleteRows) {
  // Two of three documents have no file to copy out: each is a row with its name, incomplete,
  // saying why, and the percentage counts them.
  Seed("document | " + std::string(kSheets) + " | 004-NOFILE | app=MicroStation\n"
       "document | " + std::string(kSheets) + " | 005-NOFILE | app=MicroStation\n");
  WriteText(home / "sys" / "Checks-Selected.txt", "CHECK_WATERMARK\nLIST_IS3D\n");
  const std::string script =
      "box | caption=Corvane  CAD Check | text~TOTAL 3 DGNS | press=OK\n"
      "box | caption=Corvane | text=Report complete. Open in Excel? | press=No\n";
  ASSERT_EQ(Run("Check CAD Standards", Docs(kSheets, {"001-STAMPED", "004-NOFILE", "005-NOFILE"}), script), 0)
      << output << Transcript();
  const std::string report = WorkReport("checkCAD");
  ASSERT_FALSE(report.empty()) << output;
  const Sheet cells = ReadBack(report);
  EXPECT_EQ(At(cells, RowOf(cells, "001-STAMPED "), 0), "Complete");
  for (const char* name : {"004-NOFILE ", "005-NOFILE "}) {
    const int row = RowOf(cells, name);
    ASSERT_GT(row, 4) << name;
    EXPECT_EQ(At(cells, row, 0), "[r]Incomplete") << name;
    EXPECT_EQ(At(cells, row, 2), "[r]not checked: the document has no file") << name;
    EXPECT_EQ(At(cells, row, 3), "n/a") << name;
  }
  bool percent = false;
  for (const auto& [at, cell] : cells.cells)
    percent = percent || cell.text == "33% of drawings are fully completed to the standard";
  EXPECT_TRUE(percent);
  EXPECT_NE(Logs().find("\tPercent Good = 1 of 3\n"), std::string::npos);
}

// Commands that end without checking anything say so in a box.
TEST_F(CadRun, FolderWithoutDesignFilesOrABusyWorkFolderIsToldInABox) {
  Seed("folder | Projects\\Plant\\Empty\n"
       "document | Projects\\Plant\\Empty | NOTES | file=notes.txt | app=Acrobat PDF | content=x\n");
  struct Case {
    const char* item;
    std::string folder;
    const char* hold;   // a work folder below TEMP another run holds ("" none)
    std::string box;
  };
  const Case cases[] = {
      {"Check CAD Standards", "Projects\\Plant\\Empty", "",
       "No design files in Projects/Plant/Empty.\\nNothing was checked: run the command on a folder that holds design files."},
      {"Check Attributes", "Projects\\Plant\\Empty", "",
       "No design files in Projects/Plant/Empty.\\nNothing was checked: run the command on a folder that holds design files."},
      {"Check CAD Standards", kSheets, "checkCAD",
       "Another Check CAD Standards run is working in C:\\Temp\\checkCAD\\\\nTry again when it has finished."},
      {"Check Attributes", kSheets, "checkatts",
       "Another Check Attributes run is working in C:\\Temp\\checkatts\\\\nTry again when it has finished."},
  };
  WriteText(home / "sys" / "Commands.txt", "projVmCheckAtts projVmCheckCAD\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item + std::string(" ") + c.hold);
    const std::string script = "box | caption=Corvane | text=" + c.box + " | press=OK\n";
    if (*c.hold) {
      // Another run holds the folder: flock(1) keeps it locked while pwexplorer runs.
      fs::create_directories(temp / c.hold);
      int code = 0;
      output = Shell("flock " + Quote((temp / c.hold).string()) + " " +
                         HostLine("run " + Quote(c.item) + " " + OnFolder(c.folder), script),
                     code);
      ASSERT_EQ(code, 0) << output << Transcript();
    } else {
      ASSERT_EQ(Run(c.item, "--folder " + Quote(c.folder), script), 0) << output << Transcript();
    }
    EXPECT_EQ(Transcript().find("Check these?"), std::string::npos);
    EXPECT_NE(Transcript().find(*c.hold ? "Another " : "No design files in Projects/Plant/Empty."), std::string::npos)
        << Transcript();
  }
  EXPECT_EQ(Admin("ls Projects\\\\Plant\\\\Empty").find("Corvane Reports"), std::string::npos);
}

// The installed Commands.txt turns on one download/edit/upload family: no popup shows two items
// of one name.
TEST_F(CadRun, InstalledCommandsGiveEachItemOnce) {
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "module" / "res" / "Commands.txt", home / "sys" / "Commands.txt",
                fs::copy_options::overwrite_existing);
  int code = 0;
  const std::string menus = Shell(ExplorerLine("menus"), code);
  ASSERT_EQ(code, 0) << menus;
  // A line: position, command id, "label", "help text".
  for (const char* label : {"Download", "Upload File(s)", "Edit ", "Edit Index"}) {
    const std::string field = "\t\"" + std::string(label) + "\"\t";
    size_t n = 0;
    for (size_t at = menus.find(field); at != std::string::npos; at = menus.find(field, at + 1)) ++n;
    EXPECT_EQ(n, std::string(label) == "Edit Index" ? 0u : 1u) << label << "\n" << menus;
  }
}

// The attribute report over a folder of one document per case.
class AttsRun : public QaRun {
 protected:
  void SetUp() override {
    QaRun::SetUp();
    if (HasFatalFailure()) return;
    WriteText(home / "sys" / "Attributes-selected.txt",
              "; the report's columns\nfilename\nSheetNumber\nLeadProjectNumber\nPlanStatus\nDrawingType\nDescription\n"
              "REVISION_NO\nRULEMELD_WATERMARK_STATUS\n");
    // "Loop" names the main form again: passed over, not read without end.
    WriteText(forms / "main.xml",
              "<form name=\"main\">\n  <textbox meta=\"SheetNumber\" />\n  <textbox meta=\"LeadProjectNumber\" />\n"
              "  <droplist meta=\"PlanStatus\">\n    <data>IFC</data>\n    <data PWATT=\"PRE\">Preliminary</data>\n"
              "    <data src=\"asbuilt\">As Built</data>\n    <data src=\"main\">Loop</data>\n  </droplist>\n"
              "  <combo meta=\"DrawingType\">\n    <data>Plan</data>\n  </combo>\n"
              "  <textbox meta=\"Description\" allowblank=\"true\" />\n</form>\n");
    WriteText(forms / "asbuilt.xml", "<form name=\"asbuilt\">\n  <textbox meta=\"REVISION_NO\" />\n</form>\n");
  }
  static constexpr const char* kSheets = "Projects\\Plant\\Sheets";
};

TEST_F(AttsRun, EveryFieldIsJudgedAgainstTheEditorForms) {
  // The values of a good drawing; each case changes some of them. The sheet number is the
  // number the document name starts with, without its leading zero ("0101" and "101" read alike).
  const Atts good = {{"SheetNumber", ""}, {"LeadProjectNumber", "H12-345-678"}, {"PlanStatus", "IFC"},
                     {"DrawingType", "Plan"}, {"Description", ""}, {"REVISION_NO", ""}};
  struct Case {
    const char* name;
    Atts changes;
    const char* column;   // the column judged
    const char* cell;     // its cell in the report ("[r]" red)
    bool complete;
  };
  const Case cases[] = {
      {"0101-LISTED", {}, "PlanStatus", "IFC", true},
      {"0102-NOT-LISTED", {{"PlanStatus", "Draft"}}, "PlanStatus", "[r]Draft (not listed)", false},
      {"0103-BLANK-CHOICE", {{"PlanStatus", ""}}, "PlanStatus", "[r]BLANK", false},
      {"0104-PWATT", {{"PlanStatus", "PRE"}}, "PlanStatus", "PRE", true},
      {"0105-PWATT-TEXT", {{"PlanStatus", "Preliminary"}}, "PlanStatus", "[r]Preliminary (not listed)", false},
      {"0106-COMBO", {{"DrawingType", "Anything"}}, "DrawingType", "Anything", true},
      {"0107-COMBO-BLANK", {{"DrawingType", ""}}, "DrawingType", "[r]BLANK", false},
      {"0108-ALLOWBLANK", {{"Description", ""}}, "Description", "", true},
      {"0109-TEXT-BLANK", {{"LeadProjectNumber", ""}}, "LeadProjectNumber", "[r]BLANK", false},
      {"0110-SUBFORM", {{"PlanStatus", "As Built"}}, "REVISION_NO", "[r]BLANK", false},
      {"0111-SUBFORM-OK", {{"PlanStatus", "As Built"}, {"REVISION_NO", "B"}}, "REVISION_NO", "B", true},
      {"0112-SELF-NAMING", {{"PlanStatus", "Loop"}}, "PlanStatus", "Loop", true},
      {"0113-LEAD-8", {{"LeadProjectNumber", "123-45/6"}}, "LeadProjectNumber", "123-45/6", true},
      {"0114-LEAD-POINT", {{"LeadProjectNumber", "1.5"}}, "LeadProjectNumber", "1.5", true},
      {"0115-LEAD-7", {{"LeadProjectNumber", "123-456"}}, "LeadProjectNumber", "[r]123-456(WRONG FORMAT)", false},
      {"0116-LEAD-H", {{"LeadProjectNumber", "X12-345-678"}}, "LeadProjectNumber", "[r]X12-345-678(WRONG FORMAT)", false},
      // The sheet number against the number the name starts with: "0117" is 117, 118 is not.
      {"0117-SHEET-MISMATCH", {{"SheetNumber", "118"}}, "SheetNumber", "118", false},
      // A short sheet number gets its tip and leaves the row incomplete (it was red yet counted good).
      {"0012-SHORT", {}, "SheetNumber", "[ri]12\\n3 or 4-digit number required (leading zeros)", false},
  };
  std::string seed = "folder | " + std::string(kSheets) + "\n";
  int n = 0, complete = 0;
  for (const Case& c : cases) {
    Atts atts = good;
    atts["SheetNumber"] = std::to_string(std::stoi(std::string(c.name).substr(0, 4)));
    for (const auto& [k, v] : c.changes) atts[k] = v;
    seed += Doc(kSheets, c.name, "d" + std::to_string(++n) + ".dgn", atts);
    complete += c.complete ? 1 : 0;
  }
  Seed(seed);
  ASSERT_EQ(Run("Check Attributes", "--folder " + Quote(kSheets),
                "box | caption=Corvane | text=Report complete. Open in Excel? | press=No\n"), 0)
      << output << Transcript();
  const std::string report = WorkReport("checkatts");
  ASSERT_FALSE(report.empty()) << output;
  const Sheet cells = ReadBack(report);
  EXPECT_EQ(At(cells, 0, 0), "Projects/Plant/Sheets");
  EXPECT_EQ(At(cells, 2, 0), "Status");
  EXPECT_EQ(At(cells, 2, 1), "Document Name");
  const int watermark = ColumnOf(cells, 2, "RULEMELD_WATERMARK_STATUS");
  for (const Case& c : cases) {
    const int row = RowOf(cells, c.name), col = ColumnOf(cells, 2, c.column);
    ASSERT_GT(row, 2) << c.name;
    ASSERT_GT(col, 1) << c.column;
    EXPECT_EQ(At(cells, row, col), c.cell) << c.name;
    EXPECT_EQ(At(cells, row, 0), c.complete ? "Complete" : "[r]Incomplete") << c.name;
    // Every row asks the lister about its own file, copied out beside its record (a text here).
    EXPECT_EQ(At(cells, row, watermark), "DGN not v8") << c.name;
  }
  const std::string percent = "[b]" + std::to_string(complete * 100 / int(std::size(cases))) +
                              "% of drawings fully completed to the standard";
  bool percentFound = false;
  for (const auto& [at, cell] : cells.cells) percentFound = percentFound || (at.second == 0 && At(cells, at.first, 0) == percent);
  EXPECT_TRUE(percentFound) << percent;
  const std::string log = Logs();
  EXPECT_NE(log.find("\tform main is open already: passed over\n"), std::string::npos);
  for (int d = 1; d <= n; ++d)
    EXPECT_TRUE(std::regex_search(log, std::regex("\tfile = C:\\\\Temp\\\\checkatts\\\\doc-[0-9]+-[0-9]+\\\\d" +
                                                  std::to_string(d) + "\\.dgn\n")))
        << d;
  EXPECT_NE(log.find("\tPercent Good = " + std::to_string(complete) + " of " + std::to_string(n) + "\n"),
            std::string::npos);
  EXPECT_EQ(Opened(), "");
}

TEST_F(AttsRun, ADrawingAndItsPdfEachGetTheirOwnRowAndWatermark) {
  Build("0501Plan.dgn", "model 0 name=Default\nwatermark \"KRL CELL WMK\" user=checker status=1 dict=\"KRL Plant v7\"\n"
                        "text \"A\" level=1\n");
  const Atts atts = {{"SheetNumber", "501"}, {"LeadProjectNumber", "H12-345-678"}, {"DrawingType", "Plan"}};
  Atts pdf = atts;
  pdf["PlanStatus"] = "Draft";
  Atts dgn = atts;
  dgn["PlanStatus"] = "IFC";
  Seed("folder | " + std::string(kSheets) + "\n" + Doc(kSheets, "0501-PLAN", "0501Plan.dgn", dgn) +
       Doc(kSheets, "0501-PLAN-PDF", "0501Plan.pdf", pdf, "Acrobat PDF"));
  ASSERT_EQ(Run("Check Attributes", Docs(kSheets, {"0501-PLAN", "0501-PLAN-PDF"}),
                "box | caption=Corvane | text=Report complete. Open in Excel? | press=No\n"), 0)
      << output << Transcript();
  const std::string report = WorkReport("checkatts");
  ASSERT_FALSE(report.empty()) << output;
  const Sheet cells = ReadBack(report);
  const int plan = ColumnOf(cells, 2, "PlanStatus"), watermark = ColumnOf(cells, 2, "RULEMELD_WATERMARK_STATUS");
  const int drawing = RowOf(cells, "0501-PLAN"), published = RowOf(cells, "0501-PLAN-PDF");
  ASSERT_GT(drawing, 2);
  ASSERT_GT(published, 2);
  EXPECT_EQ(At(cells, drawing, plan), "IFC");
  EXPECT_EQ(At(cells, published, plan), "[r]Draft (not listed)");
  EXPECT_EQ(At(cells, drawing, watermark), "OK");   // the stamped drawing, as copied out
  EXPECT_EQ(At(cells, published, watermark), "DGN not v8");
  EXPECT_EQ(Logs().find("output missing"), std::string::npos) << Logs();
}

TEST_F(AttsRun, EnvironmentWithoutAttributesIsNamedInABox) {
  Seed("environment | 2 | Bare | 2 | dms_bare\n"
       "columns | Bare | text | PlanStatus\n"
       "folder | Projects\\Bare | env=Bare | workflow=Drawing Lifecycle\n" +
       Doc("Projects\\Bare", "0601-BARE", "b1.dgn"));
  ASSERT_EQ(Run("Check Attributes", "--folder " + Quote("Projects\\Bare"),
                "box | caption=Corvane | text=The environment Bare defines no attributes: nothing was checked.\\n"
                "Define its attributes, or check documents of a folder whose environment has them. | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Transcript().find("Failed to open XML"), std::string::npos) << Transcript();
  EXPECT_EQ(Transcript().find("Open in Excel?"), std::string::npos) << Transcript();
}

TEST_F(AttsRun, ReferenceFolderKeepsTheColumnsTheOrderFileNames) {
  // LeadProjectNumber, DocumentClass and DrawingCategory are not named: four columns, no status.
  WriteText(home / "sys" / "Attributes-selected.txt", "filename\nSheetNumber\nPlanStatus\nDrawingType\nDescription\n");
  const std::string folder = "Projects\\Plant\\Reference Drawings";
  Seed("folder | " + folder + "\n" +
       Doc(folder, "0201-REF", "r1.dgn", {{"SheetNumber", "201"}, {"PlanStatus", "Draft"}, {"DrawingType", ""},
                                          {"Description", "x & y"}}));
  ASSERT_EQ(Run("Check Attributes", "--folder " + Quote(folder), "box | caption=Corvane | press=No\n"), 0)
      << output << Transcript();
  const std::string report = WorkReport("checkatts");
  ASSERT_FALSE(report.empty()) << output;
  const Sheet cells = ReadBack(report);
  EXPECT_EQ(At(cells, 0, 0), "Projects/Plant/Reference Drawings");
  // Row 3: the four kept titles, nothing shifted; the value not listed unmarked with one blank,
  // the blank choice empty, the description decoded.
  EXPECT_EQ(At(cells, 2, 0) + "|" + At(cells, 2, 1) + "|" + At(cells, 2, 2) + "|" + At(cells, 2, 3) + "|" + At(cells, 2, 4),
            "Document Name|PlanStatus|DrawingType|Description|");
  EXPECT_EQ(At(cells, 3, 0), "[r]0201-REF");
  EXPECT_EQ(At(cells, 3, 1), "Draft ");
  EXPECT_EQ(At(cells, 3, 2), "");
  EXPECT_EQ(At(cells, 3, 3), "x & y");
  EXPECT_EQ(At(cells, 3, 4), "");
  for (const auto& [at, cell] : cells.cells) EXPECT_LE(at.first, 3) << cell.text;   // no percentage line
  EXPECT_NE(Logs().find("\tREFFOLDER"), std::string::npos);
}

TEST_F(AttsRun, GermanReportReadsVollstaendigAndCarriesItsNumber) {
  UseTemp("Work Temp");
  setenv("CORVANE_LANG", "de_DE", 1);
  fs::remove(forms / "main.xml");   // nothing judged by the forms
  WriteText(home / "sys" / "Attributes-selected.txt", "filename\nSheetNumber\nERSTELLT_VON\nDescription\n");
  Seed("folder | " + std::string(kSheets) + "\n" +
       Doc(kSheets, "0301-GUT", "g1.dgn", {{"SheetNumber", "301"}, {"ERSTELLT_VON", "mk"}}) +
       Doc(kSheets, "0302-LEER", "g2.dgn", {{"SheetNumber", "302"}}));
  ASSERT_EQ(Run("Attributepr\xc3\xbc" "fungsreport XLS", Docs(kSheets, {"0301-GUT", "0302-LEER"}),
                "box | caption=Corvane | text=Report fertig. In Excel oeffnen? | press=Yes\n"), 0)
      << output << Transcript();
  const std::string report = WorkReport("checkatts");
  ASSERT_FALSE(report.empty()) << output;
  // The sheet input is Windows-1252: iconv reads the status texts back as UTF-8.
  int code = 0;
  const std::string input =
      Shell("iconv -f CP1252 -t UTF-8 " + Quote((temp / "checkatts" / "xlsinput.txt").string()), code);
  ASSERT_EQ(code, 0) << input;
  EXPECT_NE(input.find("\nVollst\xc3\xa4ndig\n"), std::string::npos) << input;
  EXPECT_NE(input.find("\n[r]Unvollst\xc3\xa4ndig\n"), std::string::npos) << input;
  EXPECT_NE(input.find("\n50% vollst\xc3\xa4ndig\n"), std::string::npos) << input;

  const Sheet cells = ReadBack(report);
  EXPECT_EQ(At(cells, 2, 1), "Zeichnungsnr");
  const int good = RowOf(cells, "0301-GUT"), empty = RowOf(cells, "0302-LEER");
  ASSERT_GT(good, 2);
  ASSERT_GT(empty, 2);
  EXPECT_EQ(At(cells, good, 0), "Vollst\xc3\xa4ndig");
  EXPECT_EQ(At(cells, good, 4), "<LEER>");              // an empty cell, not flagged
  EXPECT_EQ(At(cells, empty, 0), "[r]Unvollst\xc3\xa4ndig");
  EXPECT_EQ(At(cells, empty, 3), "[r]<LEER>");          // ERSTELLT_VON must be filled

  // Filed with its own name as ZEICHNUNGSNUMMER, and opened on Yes.
  const std::string fileName = fs::path(report).filename().string();
  const std::string name = fileName.substr(0, fileName.size() - 4);
  EXPECT_EQ(name.find("ATTRIBUTES_CHECK_Projects_Plant_Sheets__"), 0u) << name;   // no plan status
  const std::string shown = Admin("show " + Quote(std::string(kSheets) + "\\Corvane Reports\\" + name));
  EXPECT_NE(shown.find("ZEICHNUNGSNUMMER             " + name + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("description:  QA report XLS\n"), std::string::npos) << shown;
  EXPECT_EQ(WaitOpened(), report + "\n");
}

TEST_F(AttsRun, PlanStatusNeverLeadsTheReportOutOfTheWorkFolder) {
  struct Case {
    const char* planStatus;
    const char* inName;   // what the report name holds between the short name and the date
  };
  const Case cases[] = {{"..\\..\\x:y", "_....xy_"}, {"", "__"}};
  for (const Case& c : cases) {
    fs::remove_all(base / "ds");
    Seed("folder | " + std::string(kSheets) + "\n" +
         Doc(kSheets, "0401-PLAN", "p1.dgn", {{"SheetNumber", "401"}, {"PlanStatus", c.planStatus}}));
    ASSERT_EQ(Run("Check Attributes", "--folder " + Quote(kSheets), "box | caption=Corvane | press=No\n"), 0)
        << output << Transcript();
    const std::string report = WorkReport("checkatts");
    ASSERT_FALSE(report.empty()) << c.planStatus << "\n" << output;
    const std::string fileName = fs::path(report).filename().string();
    // The name, the plan status cleaned, then the day (blank-padded) of the date.
    const std::string lead = std::string("ATTRIBUTES_CHECK_Projects_Plant_Sheets") + c.inName;
    EXPECT_EQ(fileName.find(lead), 0u) << fileName;
    EXPECT_TRUE(std::regex_search(fileName.substr(lead.size()), std::regex("^[ 123][0-9]-[A-Z][a-z]{2}-"))) << fileName;
    EXPECT_NE(Admin("ls " + Quote(std::string(kSheets) + "\\Corvane Reports")).find("  [" + fileName + "]\n"),
              std::string::npos);
    // The only report anywhere is the filled one in the work folder.
    std::vector<fs::path> reports;
    for (const auto& e : fs::recursive_directory_iterator(base / "drive_c"))
      if (e.path().extension() == ".xls") reports.push_back(e.path());
    EXPECT_EQ(reports, std::vector<fs::path>{fs::path(report)});
    EXPECT_EQ(At(ReadBack(report), 0, 0), "Projects/Plant/Sheets");
  }
}

}  // namespace
}  // namespace qasheets_e2e
