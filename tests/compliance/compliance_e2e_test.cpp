// The compliance run end to end: pwexplorer runs the document and folder commands on drawings
// made with dgnbuild, the checker stand-in checks them against the standard file the job names,
// and the test reads the attributes back with pwadmin and the report file with Python's csv reader.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/host_run.h"

namespace fs = std::filesystem;

namespace {

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

// The standard allows level 1 and the cell BORDER. GOOD: 3 checks, none failing. BAD: 8 checks,
// 3 failing (the cell OTHER, levels 64 and 5): 5 passed, compliance (5 - 3) x 100 / 5 = 40.
const char kGood[] = "model 0 name=Default\ncell BORDER\ntext \"A\" level=1\nelement 3 level=1\n";
const char kBad[] =
    "model 0 name=Default\ncell OTHER\ntext \"A\" level=64\nelement 3 level=1\nelement 3 level=1\n"
    "element 3 level=1\nelement 4 level=5\ntext \"B\" level=1\ntext \"C\" level=1\n";

const char kReadReport[] = R"(import csv, sys
for row in csv.reader(open(sys.argv[1], newline='')):
    print(len(row), row[0], row[1], sep='|')
)";

class ComplianceRun : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(
        root, CORVANE_DLL, "docQRTRulemeld\ndocQRTwatermark\ndocZpListDGNcompliance\nprojZpListDGNcompliance\n");
    fs::create_directories(fs::path(root) / "drive_c" / "Bentley");
    fs::copy_file(USTATION, fs::path(root) / "drive_c" / "Bentley" / "ustation.exe");
    WriteText(home / "sys" / "default.repjob", "FeatureTables = C:\\Corvane\\sys\\plant.std\r\n");
    WriteText(home / "sys" / "piping.repjob", "FeatureTables = C:\\Corvane\\sys\\plant.std\r\n");
    WriteText(home / "sys" / "plant.std", "level 1\r\ncell BORDER\r\n");
    WriteText(fs::path(root) / "read_report.py", kReadReport);
    Registry({"08.11.07"});
    setenv("APPDATA", "C:\\Users\\tester\\AppData\\Roaming", 1);
    setenv("USERNAME", "tester", 1);
    unsetenv("CORVANE_FAULT");
    Build("good.dgn", kGood);
    Build("bad.dgn", kBad);
  }
  void TearDown() override {
    unsetenv("APPDATA");
    HostRunTest::TearDown();
  }

  // The MicroStation keys (names below SOFTWARE\Bentley\MicroStation) whose "Pathname" names the checker.
  void Registry(const std::vector<std::string>& checkerKeys, const std::string& program = "C:\\\\Bentley\\\\ustation.exe") {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\ProjectWise\\08.11\\CustomModules\\Corvane]\r\n"
                      "\"library\"=\"C:\\\\Corvane\\\\corvane.dll\"\r\n";
    for (const std::string& key : checkerKeys)
      reg += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\" + key +
             "]\r\n\"Pathname\"=\"" + program + "\"\r\n";
    WriteText(fs::path(root) / "system.reg", reg);
  }

  void Build(const std::string& name, const std::string& description) {
    WriteText(fs::path(root) / (name + ".txt"), description);
    int code = 0;
    std::string out = Shell(std::string(DGNBUILD) + " " + Quote(root + "/" + name + ".txt") + " " + Quote(root + "/" + name), code);
    ASSERT_EQ(code, 0) << out;
  }

  void Seed(const std::string& documents,
            const std::string& columns = "PercentCompliant, Num_Passed, Num_Errors, ComplianceDate") {
    fs::remove_all(fs::path(root) / "ds");
    SeedText("application | 1 | MicroStation\n"
             "application | 2 | Autocad\n"
             "environment | 1 | Documents | 1 | dms_docs\n"
             "columns | Documents | text | " + columns + "\n"
             "folder | Projects\\Plant | env=Documents\n"
             "folder | Projects\\Plant\\Sub | env=Documents\n"
             "folder | Projects\\Other | env=Documents\n" +
                 documents,
             "seed.txt");
  }
  std::string Doc(const std::string& folder, const std::string& name, const std::string& file) {
    return "document | " + folder + " | " + name + " | file=" + file + " | app=MicroStation | source=" + root + "/" + file +
           "\nattr | PercentCompliant | old\n";
  }

  int Run(const std::string& label, const std::string& target, const std::string& script) {
    return RunHost("run " + Quote(label) + " " + target, script);
  }

  // The value of an attribute as pwadmin shows it; "" when it has none.
  std::string Att(const std::string& doc, const std::string& column) {
    std::istringstream lines(Show(doc));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name, value;
      if (words >> name && name == column) {
        std::getline(words, value);
        return value.substr(value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
      }
    }
    return "";
  }
  std::string Shown(const std::string& doc) { return Show(doc); }
  std::string Report() {
    int code = 0;
    return Shell("/usr/bin/python3 " + Quote(root + "/read_report.py") + " " + Quote(root + "/drive_c/Temp/DGNreport.csv"), code);
  }
};

TEST_F(ComplianceRun, ConformingAndBreakingDrawings) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn") + Doc("Projects\\Plant", "BAD", "bad.dgn"));
  EXPECT_EQ(Run("Update DGN compliance", "--docs 'Projects\\Plant\\GOOD' 'Projects\\Plant\\BAD'",
                "box | caption=Corvane | text=GOOD \\t3 passed, 0 errors, compliance 100%\\nBAD \\t5 passed, 3 errors, "
                "compliance 40%\\n | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "100");
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "Num_Passed"), "3");
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "Num_Errors"), "0");
  EXPECT_EQ(Att("Projects\\Plant\\BAD", "PercentCompliant"), "40");
  EXPECT_EQ(Att("Projects\\Plant\\BAD", "Num_Passed"), "5");
  EXPECT_EQ(Att("Projects\\Plant\\BAD", "Num_Errors"), "3");
  EXPECT_NE(Att("Projects\\Plant\\BAD", "ComplianceDate").find(":"), std::string::npos);
  // Every report line has 31 fields; the status keeps to field 2.
  EXPECT_EQ(Report(),
            "31|GOOD|GOOD  3 passed; 0 errors; compliance 100%\n31||\n"
            "31|BAD|BAD  5 passed; 3 errors; compliance 40%\n31||\n");

  // The checker leaves no report: NOREPORT, the attributes stay, and the summary says so.
  setenv("CORVANE_FAULT", "ustation:nooutput", 1);
  EXPECT_EQ(Run("Update DGN compliance", "--docs 'Projects\\Plant\\BAD'",
                "box | caption=Corvane | text=BAD \\tnot checked: the checker left no report\\n | press=OK\n"),
            0)
      << output << Transcript();
  unsetenv("CORVANE_FAULT");
  EXPECT_EQ(Att("Projects\\Plant\\BAD", "PercentCompliant"), "40");
  EXPECT_NE(Logs().find("\n\nNOREPORT\n"), std::string::npos);
}

// Results the folder's environment has no attribute for are shown, and the box says they were not
// recorded and why.
TEST_F(ComplianceRun, ResultsThatCannotBeRecordedAreToldInTheBox) {
  const std::string doc = "document | Projects\\Plant | GOOD | file=good.dgn | app=MicroStation | source=" + root + "/good.dgn\n";
  struct Case {
    const char* columns;
    const char* told;   // after the status line
  } cases[] = {
      {"TITLE1",
       "GOOD \\tresults not recorded in PercentCompliant, Num_Passed, Num_Errors, ComplianceDate: the folder's "
       "environment has no such attribute\\n"},
      {"PercentCompliant, Num_Passed, Num_Errors",
       "GOOD \\tresults not recorded in ComplianceDate: the folder's environment has no such attribute\\n"},
      {"PercentCompliant, Num_Passed, Num_Errors, ComplianceDate", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    Seed(doc, c.columns);
    EXPECT_EQ(Run("Update DGN compliance", "--docs 'Projects\\Plant\\GOOD'",
                  std::string("box | caption=Corvane | text=GOOD \\t3 passed, 0 errors, compliance 100%\\n") + c.told +
                      " | press=OK\n"),
              0)
        << output << Transcript();
  }
  // A write the datasource refuses: its own box, and the summary names the result and the reason.
  Seed(doc);
  EXPECT_EQ(Run("Update DGN compliance", "--docs 'Projects\\Plant\\GOOD' --fault fail@aaApi_UpdateEnvAttr:1",
                "box | caption=Corvane | text~Update att ERR | press=OK\n"
                "box | caption=Corvane | text~GOOD \\t3 passed, 0 errors, compliance 100%\\nGOOD \\tresults not "
                "recorded in PercentCompliant: the datasource refused the write ( | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "");
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "Num_Passed"), "3");
}

// A German user interface asks for every error, reads the all-errors report and writes only the
// date; the summary counts the report's lines (BAD: a header and its 3 errors).
TEST_F(ComplianceRun, GermanRunWritesOnlyTheDate) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn") + Doc("Projects\\Plant", "BAD", "bad.dgn"));
  setenv("CORVANE_LANG", "de_DE", 1);
  const int code = Run("Update DGN compliance", "--docs 'Projects\\Plant\\GOOD' 'Projects\\Plant\\BAD'",
                       "box | caption=Corvane | text=GOOD \\t1 Fehler\\nBAD \\t4 Fehler\\n | press=OK\n");
  unsetenv("CORVANE_LANG");
  EXPECT_EQ(code, 0) << output << Transcript();
  for (const char* doc : {"Projects\\Plant\\GOOD", "Projects\\Plant\\BAD"}) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(Att(doc, "PercentCompliant"), "old");
    EXPECT_EQ(Att(doc, "Num_Passed"), "");
    EXPECT_EQ(Att(doc, "Num_Errors"), "");
    EXPECT_NE(Att(doc, "ComplianceDate").find(":"), std::string::npos);
  }
  const std::string job = ReadText(fs::path(root) / "drive_c" / "Temp" / "compliance" / "batch.repjob");
  EXPECT_NE(job.find("\nReportAllErrors  = 1\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nDGN   = C:\\Temp\\compliance\\bad.dgn ? <ALL>\n"), std::string::npos) << job;
  EXPECT_EQ(Report(), "31|GOOD|GOOD  1 Fehler\n31||\n31|BAD|BAD  4 Fehler\n31||\n");
}

// Where the checker is looked for: the key MicroStationReg.cfg names (comment lines and up to two
// leading blanks dropped), else 08.11.07, then 08.09, then 08.05; with none the drawing is passed over.
TEST_F(ComplianceRun, CheckerFoundThroughTheRegistryChain) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn"));
  struct Case {
    const char* what;
    const char* cfg;  // nullptr: no MicroStationReg.cfg
    std::vector<std::string> keys;
    std::string logged;  // "" when the checker is not run
  } cases[] = {
      {"the configured key", "# site\r\n  08.11.09\r\n", {"08.11.07", "08.11.09"},
       "\tregstring SOFTWARE\\Bentley\\MicroStation\\08.11.09, rego 08.11.09\n\tustnV8i=C:\\Bentley\\ustation.exe\n"},
      {"the default key", nullptr, {"08.11.07", "08.09"},
       "\tregstring SOFTWARE\\Bentley\\MicroStation\\08.11.07, rego \n\tustnV8i=C:\\Bentley\\ustation.exe\n"},
      {"a configured key that is missing", "08.11.09\r\n", {"08.11.07", "08.09"}, "\tustnXM=C:\\Bentley\\ustation.exe\n"},
      {"only 08.05", nullptr, {"08.05"}, "\tUstn XM=notfound\n\tustnv8-2004=C:\\Bentley\\ustation.exe\n"},
      {"none", "08.11.07\r\n", {"08.11.09"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home / "sys" / "MicroStationReg.cfg");
    if (c.cfg) WriteText(home / "sys" / "MicroStationReg.cfg", c.cfg);
    Registry(c.keys);
    fs::remove_all(home / "logs");
    fs::create_directories(home / "logs");
    EXPECT_EQ(Run("Update DGN compliance", "--docs 'Projects\\Plant\\GOOD'", "box | caption=Corvane | press=OK\n"), 0)
        << output << Transcript();
    const std::string logs = Logs();
    if (c.logged.empty()) {
      EXPECT_NE(logs.find("\tUstn XM=notfound\n"), std::string::npos) << logs;
      EXPECT_NE(logs.find("\n\nNOREPORT\n"), std::string::npos) << logs;
      EXPECT_EQ(logs.find("-waRULEMELD"), std::string::npos) << logs;
      // The user is told, not shown an empty box.
      EXPECT_NE(Transcript().find("The design program is not registered, nothing was checked.\\nRegister its Pathname "
                                  "under HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\08.11.07, or name its "
                                  "version in C:\\Corvane\\sys\\MicroStationReg.cfg.\\n\\ngood.dgn \\tnot checked: "
                                  "the design program is not registered"),
                std::string::npos)
          << Transcript();
    } else {
      EXPECT_NE(logs.find(c.logged), std::string::npos) << logs;
      EXPECT_NE(logs.find("\"C:\\Bentley\\ustation.exe\" -wsPW_DISABLE_INTEGRATION=1"), std::string::npos) << logs;
      EXPECT_NE(Transcript().find("compliance 100%"), std::string::npos) << Transcript();
    }
  }
}

// An AutoCAD document and one checked out by someone else in certify mode: a report line each,
// attributes untouched, and the other document still checked.
TEST_F(ComplianceRun, DocumentsThatAreNotCheckedGetAReportLine) {
  Seed("user | designer | Designer\n" + Doc("Projects\\Plant", "GOOD", "good.dgn") +
       "document | Projects\\Plant | ACAD | file=acad.dgn | app=Autocad | content=x\nattr | PercentCompliant | old\n" +
       "document | Projects\\Plant | HELD | file=held.dgn | app=MicroStation | holder=designer | source=" + root +
       "/good.dgn\nattr | PercentCompliant | old\n");
  EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", "--docs 'Projects\\Plant\\ACAD' 'Projects\\Plant\\HELD' 'Projects\\Plant\\GOOD'",
                "dialog | press=OK\nbox | caption=Corvane | text~GOOD \\t3 passed | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\ACAD", "PercentCompliant"), "old");
  EXPECT_EQ(Att("Projects\\Plant\\HELD", "PercentCompliant"), "old");
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "100");
  const std::string report = Report();
  EXPECT_NE(report.find("31|acad.dgn|error - Autocad file\n"), std::string::npos) << report;
  EXPECT_NE(report.find("31|held.dgn|error - can't check out dgn file\n"), std::string::npos) << report;
  EXPECT_NE(Shown("Projects\\Plant\\HELD").find("checked out:  by designer"), std::string::npos);
}

// Every document reaches the closing box, checked or not: one held by another user, an AutoCAD
// document, a file of another format and a document without a file each get their line.
TEST_F(ComplianceRun, EveryOutcomeReachesTheClosingBox) {
  Seed("user | designer | Designer\n" + Doc("Projects\\Plant", "GOOD", "good.dgn") +
       "document | Projects\\Plant | ACAD | file=acad.dgn | app=Autocad | content=x\n"
       "document | Projects\\Plant | HELD | file=held.dgn | app=MicroStation | holder=designer | source=" + root +
       "/good.dgn\n"
       "document | Projects\\Plant | PLAN | file=plan.pdf | app=MicroStation | content=x\n"
       "document | Projects\\Plant | NOFILE | app=MicroStation\n");
  struct Case {
    const char* docs;
    std::vector<std::string> lines;   // in the box, as the transcript writes them
  } cases[] = {
      {"'Projects\\Plant\\HELD'",
       {"held.dgn \\tnot checked: it could not be checked out (", "is already checked out by designer)\\n"}},
      {"'Projects\\Plant\\PLAN'", {"plan.pdf \\tnot checked: not a design file (.dgn)\\n"}},
      {"'Projects\\Plant\\ACAD' 'Projects\\Plant\\NOFILE' 'Projects\\Plant\\GOOD'",
       {"acad.dgn \\tnot checked: an AutoCAD file\\nNOFILE \\tnot checked: the document has no file\\n"
        "GOOD \\t3 passed, 0 errors, compliance 100%\\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docs);
    EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", std::string("--docs ") + c.docs,
                  "dialog | press=OK\nbox | caption=Corvane | press=OK\n"),
              0)
        << output << Transcript();
    const std::string t = Transcript();
    const size_t box = t.find("caption=Corvane | text=");
    ASSERT_NE(box, std::string::npos) << t;
    const std::string shown = t.substr(box, t.find('\n', box) - box);
    for (const std::string& line : c.lines) EXPECT_NE(shown.find(line), std::string::npos) << shown;
  }
}

// A work folder whose path holds a control character never reaches the job file or the command
// line: a report line, and the checker is not run.
TEST_F(ComplianceRun, ControlCharacterInTheDesignFilePathIsRefused) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn"));
  setenv("TEMP", "C:\\Te\x01mp", 1);
  EXPECT_EQ(Run("Update DGN compliance", "--docs 'Projects\\Plant\\GOOD'", "box | caption=Corvane | press=OK\n"), 0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "old");
  EXPECT_NE(Report().find("31|good.dgn|error - design file path holds a control character\n"), std::string::npos)
      << Report();
  EXPECT_EQ(output.find("ustation (batch) started"), std::string::npos) << output;
}

TEST_F(ComplianceRun, FolderRunChecksEveryFolderEachDocumentItsOwnRecord) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn") + Doc("Projects\\Plant\\Sub", "BAD", "bad.dgn") +
       Doc("Projects\\Other", "OTHER", "good.dgn"));
  EXPECT_EQ(Run("List DGN compliance", "--folder 'Projects\\Plant'",
                "box | caption=Corvane DGN QA | text~Total 2 DGNs | press=OK\n"
                "box | caption=Corvane | text~compliance | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "100");
  EXPECT_EQ(Att("Projects\\Plant\\Sub\\BAD", "PercentCompliant"), "40");
  EXPECT_EQ(Att("Projects\\Other\\OTHER", "PercentCompliant"), "old");
}

TEST_F(ComplianceRun, DisciplineCancelRunsNothing) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn"));
  EXPECT_EQ(Run("Rulemeld DGN pr\xc3\xbc" "fen", "--docs 'Projects\\Plant\\GOOD'", "dialog | press=Cancel\n"), 0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "old");
  // OK with the chosen discipline runs it.
  EXPECT_EQ(Run("Rulemeld DGN pr\xc3\xbc" "fen", "--docs 'Projects\\Plant\\GOOD'",
                "dialog | Disziplin=piping | press=OK\nbox | caption=Corvane | text~compliance 100% | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Att("Projects\\Plant\\GOOD", "PercentCompliant"), "100");
}

// Certify: the drawing is checked out for the run and checked in on every way out.
TEST_F(ComplianceRun, CertifyLeavesNothingCheckedOut) {
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn"));
  EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", "--docs 'Projects\\Plant\\GOOD'",
                "dialog | press=OK\nbox | caption=Corvane | text~compliance 100% | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Shown("Projects\\Plant\\GOOD").find("checked out:  no\n"), std::string::npos);
  // No checker in the registry: still checked in.
  Registry({});
  EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", "--docs 'Projects\\Plant\\GOOD'",
                "dialog | press=OK\nbox | caption=Corvane | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Shown("Projects\\Plant\\GOOD").find("checked out:  no\n"), std::string::npos);
  Registry({"08.11.07"});
  // The copy-out fails: a report line, and the drawing is checked in all the same.
  EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", "--docs 'Projects\\Plant\\GOOD' --fault fail@aaApi_CopyOutDocument:1",
                "dialog | press=OK\nbox | caption=Corvane | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Shown("Projects\\Plant\\GOOD").find("checked out:  no\n"), std::string::npos);
  EXPECT_NE(Report().find("31|good.dgn|error - can't copy out dgn file - missing file?\n"), std::string::npos) << Report();
  // The check-in fails: logged, in the report and in the summary.
  EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", "--docs 'Projects\\Plant\\GOOD' --fault fail@aaApi_CheckInDocument:1",
                "dialog | press=OK\nbox | caption=Corvane | text~good.dgn \\tcheck-in failed\\nGOOD \\t3 passed | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Report().find("31|good.dgn|error - check-in failed\n"), std::string::npos) << Report();
  EXPECT_NE(Logs().find("\terror - check-in failed for good.dgn\n"), std::string::npos);
}

// 300 drawings with long names: the summary keeps whole status lines within its 8192 bytes and
// counts the rest; every drawing is still checked and reported. A one-line checker that passes
// every drawing's 3 checks keeps the 300 runs quick (the checker itself is tested above).
TEST_F(ComplianceRun, ManyDrawingsKeepTheSummaryBounded) {
  constexpr int kDrawings = 300;
  const fs::path checker = fs::path(root) / "drive_c" / "Bentley" / "quickcheck";
  WriteText(checker, "#!/bin/sh\nprintf 'FileNo,DesignFile,Model,Standard,Checked,Passed,Errors\\n1,d.dgn,Default,s,3,3,0\\n' > " +
                         Quote(root + "/drive_c/Temp/compliance/Report_inf_1.csv") + "\n");
  fs::permissions(checker, fs::perms::owner_all);
  Registry({"08.11.07"}, "C:\\\\Bentley\\\\quickcheck");
  const std::string stem = "PLANT-AREA-PIPING-GENERAL-ARRANGEMENT-SHEET-";
  std::string documents;
  for (int i = 0; i < kDrawings; ++i)
    documents += Doc("Projects\\Plant", stem + std::to_string(1000 + i), "d" + std::to_string(1000 + i) + ".dgn");
  for (int i = 0; i < kDrawings; ++i) fs::copy_file(fs::path(root) / "good.dgn", fs::path(root) / ("d" + std::to_string(1000 + i) + ".dgn"));
  Seed(documents);
  EXPECT_EQ(Run("List DGN compliance", "--folder 'Projects\\Plant'",
                "box | caption=Corvane DGN QA | text~Total 300 DGNs | press=OK\n"
                "box | caption=Corvane | text~more (see the log) | press=OK\n"),
            0)
      << output << Transcript();
  const std::string t = Transcript();
  const std::string head = "caption=Corvane | text=";
  const size_t at = t.find(head);
  ASSERT_NE(at, std::string::npos) << t;
  std::string text = t.substr(at + head.size());
  text = text.substr(0, text.find(" | "));
  // The transcript writes line ends and tabs as \n and \t.
  const std::string status = " \\t3 passed, 0 errors, compliance 100%\\n";
  const std::string line = stem + "1000" + status;
  int kept = 0;
  for (size_t p = 0; text.compare(p, stem.size(), stem) == 0; p = text.find("\\n", p) + 2) {
    EXPECT_EQ(text.compare(p + stem.size() + 4, status.size(), status), 0) << text;
    ++kept;
  }
  EXPECT_GT(kept, 0);
  // Each kept line is one byte of the summary per character shown, less one for each escape.
  EXPECT_LT(kept * (line.size() - 2), 8192u);
  EXPECT_NE(text.find("... and " + std::to_string(kDrawings - kept) + " more (see the log)\\n"), std::string::npos) << text;
  const std::string report = Report();
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * kDrawings);
  EXPECT_NE(report.find("31|" + stem + "1299|" + stem + "1299  3 passed; 0 errors; compliance 100%\n"), std::string::npos);
  EXPECT_EQ(Att("Projects\\Plant\\" + stem + "1299", "PercentCompliant"), "100");
}

// Certify stamps the job's watermark cell into the drawing that is checked in: sheetprobe shows
// OK for the conforming drawing and Conform Failed for the other; a second run replaces the first
// stamp and, as the watermark is not checked itself, gives the same counts.
TEST_F(ComplianceRun, CertifyStampsAWatermarkThatSheetprobeShows) {
  WriteText(home / "sys" / "default.repjob", "FeatureTables = C:\\Corvane\\sys\\plant.std\r\nWaterMarkCell = CERTIFIED\r\n");
  Seed(Doc("Projects\\Plant", "GOOD", "good.dgn") + Doc("Projects\\Plant", "BAD", "bad.dgn"));
  WriteText(fs::path(root) / "stored.py",
            "import sqlite3, sys\n"
            "db = sqlite3.connect(sys.argv[1])\n"
            "print(db.execute('SELECT id FROM documents WHERE name = ? AND active_id IS NULL', (sys.argv[2],)).fetchone()[0], "
            "end='')\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(Run("Rulemeld DGN Wasserzeichen", "--docs 'Projects\\Plant\\GOOD' 'Projects\\Plant\\BAD'",
                  "dialog | press=OK\nbox | caption=Corvane | text=GOOD \\t3 passed, 0 errors, compliance 100%\\n"
                  "BAD \\t5 passed, 3 errors, compliance 40%\\n | press=OK\n"),
              0)
        << output << Transcript();
    for (const auto& [name, status] : {std::pair<std::string, std::string>{"GOOD", "OK"}, {"BAD", "Conform Failed"}}) {
      EXPECT_NE(Shown("Projects\\Plant\\" + name).find("checked out:  no\n"), std::string::npos);
      int code = 0;
      const std::string id =
          Shell("/usr/bin/python3 " + Quote(root + "/stored.py") + " " + Quote(root + "/ds/datasource.db") + " " + name, code);
      ASSERT_EQ(code, 0) << id;
      const std::string out = Shell("TEMP=/tmp " + std::string(SHEETPROBE) + " " + Quote(root + "/ds/storage/" + id) +
                                        " x 0 0 0 " + Quote(root + "/report.txt"), code);
      ASSERT_EQ(code, 0) << out;
      std::string report = ReadText(fs::path(root) / "report.txt");
      report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
      EXPECT_NE(report.find("CELL name=CERTIFIED\nWatermark Start\n"), std::string::npos) << report;
      EXPECT_EQ(report.find("Watermark Start"), report.rfind("Watermark Start")) << report;
      EXPECT_NE(report.find("Watermark Status=" + status + "\n"), std::string::npos) << report;
      EXPECT_NE(report.find("Watermark Stamped By User=tester\n"), std::string::npos) << report;
      EXPECT_NE(report.find("Dictionaries=\nC:\\Corvane\\sys\\plant.std\n"), std::string::npos) << report;
    }
  }
}

}  // namespace
