// "Populate EDF" end to end: pwexplorer loads the add-in from a temporary prefix that also holds the
// batch stand-in where the registry names it, runs the command on seeded drawings with a UI script,
// and the tests read the stored files back with sheetprobe and olefile.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "common/bounded_wait.h"
#include "populate_edf_drawings.h"
#include "populate_edf_run.h"

namespace populateedf {
namespace {

namespace fs = std::filesystem;

// Every column the two populate commands read or write; one definition with a label lets the
// attributes be exported.
const char kColumns[] =
    "columns | Drawings | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, SCALE, REVISION_STATUS\n"
    "columns | Drawings | text | REVISION_COMMENT, REVISION_DATE, WATERMARK_CONSULTANT, WATERMARK_KRLMN_CONSULTANT\n"
    "columns | Drawings | text | CAD_BUILD_REVISION_NO, CERTIFIED_DATE, AUTHORISING_PERSON, LOCATION, SUBLOCATION\n"
    "columns | Drawings | text | DOCUMENT_TYPE_CODE, LOCATION_PREFIX, PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO\n"
    "columns | Drawings | text | SHEET_VOLUME_NO, REVISION_NO, DOCUMENT_ID\n"
    "attrdef | Drawings | TITLE1 | label=Title 1\n";

struct Doc {
  std::string name, file;
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> atts;
  std::string folder = "Projects\\Plant", holder;
};

// The datasource's user of the host and of pwadmin ($USER, made when the datasource is).
std::string Me() {
  const char* u = getenv("USER");
  return u && *u ? u : "user";
}

class PopulateEdf : public PopulateEdfHostTest {
 protected:
  PopulateEdf() : PopulateEdfHostTest("docKRLFieldFill projKRLFieldFill docKRLPopulateFromEDF\n") {}
  void SetUp() override {
    PopulateEdfHostTest::SetUp();
    setenv("CORVANE_USTATION_RECORD", (root + "/record").c_str(), 1);
  }

  void Seed(const std::vector<Doc>& docs, bool head = true) {
    std::string seed;
    if (head)
      seed = std::string("user | designer | Demo designer\nuser | checker | Demo checker\n"
                         "application | 1 | MicroStation\nenvironment | 1 | Drawings | 1 | dms_drawings\n") +
             kColumns + "folder | Projects | env=Drawings\nfolder | Projects\\Plant\nfolder | Projects\\Yard\n";
    for (const Doc& d : docs) {
      WriteText(root + "/seed/" + d.name + ".src", d.bytes);
      seed += "document | " + d.folder + " | " + d.name + " | file=" + d.file + " | app=MicroStation | source=" +
              d.name + ".src" + (d.holder.empty() ? "" : " | holder=" + d.holder) + "\n";
      for (const auto& [k, v] : d.atts)
        if (!v.empty()) seed += "attr | " + k + " | " + v + "\n";   // a blank value: no value
    }
    SeedText(seed);
  }

  // Runs a menu item on documents (FOLDER\NAME) or, with `folder`, on a folder.
  int Run(const std::string& item, const std::vector<std::string>& targets, const std::string& script,
          bool folder = false) {
    return RunHost("run " + Quote(item) + " " + (folder ? OnFolder(targets.at(0)) : OnDocs(targets)), script);
  }

  std::string Stored(const std::string& doc) {
    std::istringstream lines(Show(doc));
    for (std::string line; std::getline(lines, line);)
      if (line.compare(0, 9, "document:") == 0) return root + "/ds/storage/" + std::to_string(std::atoi(line.c_str() + 9));
    return std::string();
  }
  std::map<std::string, std::string> Attributes(const std::string& doc) {
    std::string out = Show(doc);
    return corvane_test::ShownAttributes(out);
  }
  std::vector<std::string> Probe(const std::string& doc) {
    return ProbeTitleTexts(SHEETPROBE, Stored(doc), root + "/probe.txt");
  }
  std::vector<std::string> WorkFolder() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(root + "/drive_c/Temp/FieldFill", ec)) names.push_back(e.path().filename());
    return names;
  }
  bool CheckedOut(const std::string& doc) { return Show(doc).find("checked out:  no") == std::string::npos; }
};

std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

Doc Drawing(const std::string& seq, const std::string& folder = "Projects\\Plant") {
  Doc d;
  d.name = "660-M-" + seq + "/B";
  d.file = "660-M-" + seq + "_B.dgn";
  d.folder = folder;
  d.bytes = BuildTitleDrawing(OldDrawing());
  d.atts = {{"DRAWING_NO", d.name}, {"PLANT_AREA_CODE", "660"},    {"TITLE1", "PUMP HOUSE " + seq},
            {"TITLE2", "GENERAL & <ARRANGEMENT>"}, {"TITLE3", ""}, {"TITLE4", "SHEET 2"}, {"DISCIPLINE_CODE", "M"},
            {"SCALE", "1:50"},       {"SEQNO", seq},               {"REVISION_NO", "B"}};
  return d;
}

// The box of a run that filled no drawing.
const std::string kFilledNone = "box | caption=Corvane FieldFill | text~FieldFill filled none of the | press=OK\n";

std::string ConfirmOk(int count) {
  const char* q = count >= 5 ? "Populate all these?" : count >= 2 ? "Populate these?" : "Populate this?";
  return "box | caption~Corvane Populate EDF version | text~TOTAL " + std::to_string(count) + " DGNS\\n\\n" + q +
         " | press=OK\n";
}

// The title block's fields after the run: the attribute values in texts #1-#6, #8, #9, #42; the
// rest as they were, TITLE3's text #4 too, since the document has no value for it. `seq` names the
// drawing.
void ExpectPopulated(const std::vector<std::string>& texts, const std::string& seq) {
  ASSERT_GE(texts.size(), 43u);
  const std::map<int, std::string> expected = {
      {1, "660"}, {2, Pad("PUMP HOUSE " + seq, 24)}, {3, Pad("GENERAL & <ARRANGEMENT>", 24)}, {4, Pad("OLD 3", 24)},
      {5, Pad("SHEET 2", 24)}, {6, "M"}, {7, Pad("PART", 24)}, {8, Pad("1:50", 12)}, {9, seq}, {10, Pad("", 24)},
      {42, "/B"}};
  for (const auto& [n, v] : expected) EXPECT_EQ(texts[size_t(n) - 1], v) << "text #" << n << " of " << seq;
}

// Streams other than the graphic caches keep their bytes (olefile reads both files).
void ExpectOtherStreamsKept(const std::string& before, const std::string& after, const std::string& scratch) {
  if (corvane_test::RunShell("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0) return;
  WriteText(scratch,
            "import olefile,sys\n"
            "a=olefile.OleFileIO(sys.argv[1]); b=olefile.OleFileIO(sys.argv[2])\n"
            "assert sorted(a.listdir())==sorted(b.listdir())\n"
            "print(sorted('/'.join(p) for p in a.listdir() if a.openstream(p).read()!=b.openstream(p).read()))\n");
  int code = 0;
  std::string out = Shell("/usr/bin/python3 " + Quote(scratch) + " " + Quote(before) + " " + Quote(after), code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "['Dgn-Md/#000000/Dgn^G/\\x051']\n");
}

TEST_F(PopulateEdf, DocumentAndFolderCommandsFillTheTitleBlocks) {
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346"), Drawing("12347"),
                           Drawing("22345", "Projects\\Yard"), Drawing("22346", "Projects\\Yard"),
                           Drawing("22347", "Projects\\Yard")};
  Seed(docs);
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant\\660-M-12345/B", "Projects\\Plant\\660-M-12346/B",
                                 "Projects\\Plant\\660-M-12347/B"},
                ConfirmOk(3)),
            0)
      << output << Transcript();
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Yard"}, ConfirmOk(3), true), 0) << output << Transcript();

  for (const Doc& d : docs) {
    const std::string doc = d.folder + "\\" + d.name;
    EXPECT_FALSE(CheckedOut(doc)) << doc;
    std::string seq = d.name.substr(6, 5);
    ExpectPopulated(Probe(doc), seq);
    ExpectOtherStreamsKept(root + "/seed/" + d.name + ".src", Stored(doc), root + "/cmp.py");
  }
  const std::string log = Logs();
  for (const char* line : {"\tfile 3 660-M-12345_B.dgn populated, 8 fields\n",
                           "\tfile 3 660-M-22347_B.dgn populated, 8 fields\n", "TITLE1: 'OLD TITLE ONE",
                           "\tM'stn complete\n", "\n\tPopulate Complete\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("NOT POPULATED"), std::string::npos) << log;
  EXPECT_EQ(WorkFolder(), std::vector<std::string>()) << "the run leaves nothing behind";
  EXPECT_TRUE(fs::is_empty(root + "/drive_c/Bentley/Workspace/system/vba"));
  EXPECT_FALSE(fs::exists(root + "/drive_c/Bentley/home/prefs/dfltuser.cfg")) << "the V8 preference file goes";
}

// The values go into the drawing and come back from it with "Populate from EDF to PW".
TEST_F(PopulateEdf, RoundTripThroughTheDrawing) {
  Doc d = Drawing("12345");
  TitleDrawing old = OldDrawing();
  old.texts.erase(7);   // no number part: the drawing's number reads 660-M-12345/B
  old.signature = {{21, "B"}, {24, "REVISED"}, {120, "K. JONES"}, {122, "05/06/14"}, {177, "K. JONES"}, {179, "B"}};
  d.bytes = BuildTitleDrawing(old);
  // The title block holds the revision with its slash.
  d.atts = {{"DRAWING_NO", "660-M-12345/B"}, {"TITLE1", "PUMP HOUSE"}, {"TITLE2", "PUMPS, VALVES"},
            {"TITLE3", "SECTION A-A"}, {"TITLE4", "LEVEL 2"}, {"SCALE", "1:50"},
            {"PLANT_AREA_CODE", "660"}, {"DISCIPLINE_CODE", "M"}, {"SEQNO", "12345"}, {"REVISION_NO", "/B"}};
  Seed({d});
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant\\660-M-12345/B"}, ConfirmOk(1)), 0) << output << Transcript();

  // The populated file under a document whose titles and scale are blank.
  Doc back = d;
  back.folder = "Projects\\Yard";
  back.bytes = ReadText(Stored("Projects\\Plant\\660-M-12345/B"));
  back.atts = {{"DRAWING_NO", "660-M-12345/B"}, {"TITLE1", ""}, {"TITLE2", ""}, {"TITLE3", ""}, {"TITLE4", ""},
               {"SCALE", ""}};
  Seed({back}, false);
  ASSERT_EQ(Run("Populate from EDF to PW", {"Projects\\Yard\\660-M-12345/B"},
                "dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | press=OK\n"
                "dialog | title~Corvane FieldFill | text~Complete | press=OK\n"),
            0)
      << output << Transcript();
  auto atts = Attributes("Projects\\Yard\\660-M-12345/B");
  EXPECT_EQ(atts["TITLE1"], "PUMP HOUSE");
  EXPECT_EQ(atts["TITLE2"], "PUMPS, VALVES");
  EXPECT_EQ(atts["TITLE3"], "SECTION A-A");
  EXPECT_EQ(atts["TITLE4"], "LEVEL 2");
  EXPECT_EQ(atts["SCALE"], "1:50");
}

// A document with only some attributes: the fields it gives no value for keep their text, a value
// of blanks (as "Populate from EDF to PW" writes a blank field) blanks its field, and the drawing
// still reads back as the document's own.
TEST_F(PopulateEdf, FieldsWithoutAValueKeepTheirText) {
  TitleDrawing old = OldDrawing();
  old.texts.erase(7);   // no number part: the drawing's number reads 660-X-99999/B
  old.texts[1] = "660";
  old.texts[42] = "/B";
  old.signature = {{21, "B"}, {24, "REVISED"}, {122, "05/06/14"}};
  Doc d;
  d.name = "660-X-99999/B";
  d.file = "660-X-99999_B.dgn";
  d.bytes = BuildTitleDrawing(old);
  d.atts = {{"DRAWING_NO", d.name}, {"TITLE2", "PUMPS, VALVES"}, {"TITLE4", "TO BE BLANKED"}};
  Seed({d});
  const std::string doc = "Projects\\Plant\\" + d.name;
  int code = 0;
  const std::string out = Shell("/usr/bin/python3 -c \"import sqlite3; c = sqlite3.connect('" + root +
                                    "/ds/datasource.db'); c.execute(\\\"UPDATE dms_drawings SET TITLE4 = ' '\\\"); "
                                    "c.commit()\"",
                                code);
  ASSERT_EQ(code, 0) << out;
  ASSERT_EQ(Attributes(doc)["TITLE4"], " ");
  ASSERT_EQ(Run("Populate EDF", {doc}, ConfirmOk(1)), 0) << output << Transcript();
  const std::vector<std::string> texts = Probe(doc);
  ASSERT_GE(texts.size(), 42u);
  const std::map<int, std::string> expected = {
      {1, "660"}, {2, Pad("OLD TITLE ONE", 24)}, {3, Pad("PUMPS, VALVES", 24)}, {4, Pad("OLD 3", 24)},
      {5, Pad("", 24)}, {6, "X"}, {8, Pad("1:1", 12)}, {9, "99999"}, {42, "/B"}};
  for (const auto& [n, v] : expected) EXPECT_EQ(texts[size_t(n) - 1], v) << "text #" << n;

  ASSERT_EQ(Run("Populate from EDF to PW", {doc},
                "dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | press=OK\n"
                "dialog | title~Corvane FieldFill | text~Complete | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Logs().find("skipped"), std::string::npos) << Logs();
  auto atts = Attributes(doc);
  EXPECT_EQ(atts["PLANT_AREA_CODE"], "660");
  EXPECT_EQ(atts["TITLE2"], "PUMPS, VALVES");
  EXPECT_EQ(atts["TITLE3"], "OLD 3");
  EXPECT_EQ(atts["SCALE"], "1:1");
}

TEST_F(PopulateEdf, DrawingHeldByAnotherUserIsLeftToItsHolder) {
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346"), Drawing("12347"), Drawing("12348")};
  docs[1].holder = "checker";
  docs[3].holder = Me();   // the user's own check-out elsewhere: not this run's to check in
  Seed(docs);
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant\\660-M-12345/B", "Projects\\Plant\\660-M-12346/B",
                                 "Projects\\Plant\\660-M-12347/B", "Projects\\Plant\\660-M-12348/B"},
                ConfirmOk(4)),
            0)
      << output << Transcript();
  EXPECT_NE(Show("Projects\\Plant\\660-M-12348/B").find("checked out:  by " + Me()), std::string::npos);
  EXPECT_EQ(ReadText(Stored("Projects\\Plant\\660-M-12348/B")), docs[3].bytes);
  const std::string script = ReadText(root + "/record/run1.iS");
  const std::string args = ReadText(root + "/record/run1.args");
  const std::string work = root + "/drive_c/Temp/FieldFill/";
  EXPECT_EQ(script, "VBA LOAD CRVN.MVBA\nNEWFILE " + work + "660-M-12345_B.dgn\nPOPULATE\nNEWFILE " + work +
                        "660-M-12347_B.dgn\nPOPULATE\nQUIT\n");
  EXPECT_EQ(args, "-wsMS_OTWREG_NOCHECK=1\n-wsPW_DISABLE_INTEGRATION=1\n-wrc:\\bentley\\workspace\\\n"
                  "-waC:\\Temp\\FieldFill\\populate.ma\n-iSC:\\Temp\\FieldFill\\populate.cmd\n"
                  "-iLC:\\Temp\\FieldFill\\pop.log\n-iD" + work + "660-M-12347_B.dgn\n");
  // The last drawing's check-out failed: -iD names the last one checked out.
  EXPECT_NE(Show("Projects\\Plant\\660-M-12346/B").find("checked out:  by checker"), std::string::npos);
  EXPECT_EQ(ReadText(Stored("Projects\\Plant\\660-M-12346/B")), docs[1].bytes);
  EXPECT_FALSE(CheckedOut("Projects\\Plant\\660-M-12345/B"));
  ExpectPopulated(Probe("Projects\\Plant\\660-M-12347/B"), "12347");
  const std::string log = Logs();
  for (const char* line : {"\tUNABLE TO CHECK OUT 660-M-12346/B\n", "\t660-M-12346_B.dgn error - unable to check out\n",
                           "\tNOT POPULATED 660-M-12346/B: it could not be checked out\n",
                           "\tNOT POPULATED 660-M-12348/B: it could not be checked out\n",
                           "\t2 of 4 drawings not filled\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // The failure note lies in the work folder.
  EXPECT_EQ(WorkFolder(), (std::vector<std::string>{"660-m-12346_b.log", "660-m-12348_b.log"}));
  EXPECT_EQ(ReadText(work + "660-m-12346_b.log"), "660-M-12346/B error - cannot check out");
}

// Runs that stop before the batch run, or find no batch program, leave every drawing as it was
// and checked in.
TEST_F(PopulateEdf, StopsAndMissingInstallations) {
  const struct {
    const char* what;
    int count;
    std::string script;
    std::function<void()> arrange;
    const char* logLine;
  } cases[] = {
      {"cancel one", 1, "box | text~TOTAL 1 DGNS\\n\\nPopulate this? | press=Cancel\n", nullptr, "User cancelled"},
      {"cancel three", 3, "box | text~TOTAL 3 DGNS\\n\\nPopulate these? | press=Cancel\n", nullptr, "User cancelled"},
      {"cancel five", 5, "box | text~TOTAL 5 DGNS\\n\\nPopulate all these? | press=Cancel\n", nullptr,
       "User cancelled"},
      {"no default user", 2, "box | caption=Corvane FieldFill | text=Missing Default User in MicroStation (untitled.ucf) | press=OK\n",
       [this] { fs::remove(root + "/drive_c/Bentley/Workspace/users/untitled.ucf"); },
       "checking for ucf\tc:\\bentley\\workspace\\users\\untitled.ucf:"},
      {"no batch program", 2, ConfirmOk(2) + "box | caption=Corvane FieldFill | text~USTN program not found | press=OK\n" +
       kFilledNone,
       [this] { fs::remove(ustation); }, "\tNOT POPULATED 660-M-10002/B: the design program did not run\n"},
      {"script cannot be written", 2, ConfirmOk(2) + "box | caption=Corvane FieldFill | text~Fatal error on cmdfile | press=OK\n",
       [this] { fs::create_directories(root + "/drive_c/Temp/FieldFill/populate.cmd"); }, "Proj=2, nDoc=2"},
      {"unmarked application", 2, ConfirmOk(2) + kFilledNone,
       [this] { WriteText(home / "sys" / "template.xl_", "something else\n"); },
       "\tNOT POPULATED 660-M-10001/B: FieldFill left no log for it (the design program ended with exit code 1)\n"},
      {"no output", 2, ConfirmOk(2) + kFilledNone, [] { setenv("CORVANE_FAULT", "ustation:nooutput", 1); },
       "\tNOT POPULATED 660-M-10002/B: FieldFill left no log for it\n"},
      // The program killed between writing a drawing's new file and renaming it over the drawing.
      {"killed while writing", 2, ConfirmOk(2) + kFilledNone, [] { setenv("CORVANE_FAULT", "ustation:diewriting", 1); },
       "\tNOT POPULATED 660-M-10001/B: FieldFill did not finish it (the design program ended with exit code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<Doc> docs;
    std::vector<std::string> names;
    for (int i = 1; i <= c.count; ++i) {
      docs.push_back(Drawing("1000" + std::to_string(i)));
      names.push_back("Projects\\Plant\\" + docs.back().name);
    }
    if (c.arrange) c.arrange();
    Seed(docs);
    ASSERT_EQ(Run("Populate EDF", names, c.script), 0) << output << Transcript();
    for (const Doc& d : docs) {
      EXPECT_FALSE(CheckedOut("Projects\\Plant\\" + d.name)) << d.name;
      EXPECT_EQ(ReadText(Stored("Projects\\Plant\\" + d.name)), d.bytes) << d.name;
    }
    EXPECT_NE(Logs().find(c.logLine), std::string::npos) << Logs();
    if (std::string(c.what) != "script cannot be written") {
      EXPECT_EQ(WorkFolder(), std::vector<std::string>()) << "nothing left behind, no partial output";
    }
  }
}

// With V8 absent and V8i present the V8i program runs with the application and its support library
// beside it; the V8 preference file stays.
TEST_F(PopulateEdf, V8iWhenV8IsAbsent) {
  const std::string v8i = root + "/drive_c/Bentley8i/Program/ustation.exe";
  fs::create_directories(fs::path(v8i).parent_path());
  fs::rename(ustation, v8i);
  WriteText(root + "/drive_c/Bentley8i/Workspace/users/untitled.ucf", "x");
  fs::create_directories(root + "/drive_c/Bentley8i/Workspace/system/vba");
  WriteText(root + "/system.reg", registry +
                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bentley\\MicroStation\\{v8i}]\r\n"
                                      "\"DisplayVersion\"=\"08.11.09.459\"\r\n"
                                      "\"ProgramPath\"=\"C:\\\\Bentley8i\\\\Program\\\\\"\r\n"
                                      "\"WorkspacePath\"=\"C:\\\\Bentley8i\\\\Workspace\\\\\"\r\n\r\n");
  Doc d = Drawing("12345");
  Seed({d});
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant\\660-M-12345/B"}, ConfirmOk(1)), 0) << output << Transcript();
  ExpectPopulated(Probe("Projects\\Plant\\660-M-12345/B"), "12345");
  const std::string beside = ReadText(root + "/record/run1.beside");
  EXPECT_NE(beside.find("fieldfill.dll\n"), std::string::npos) << beside;
  EXPECT_NE(ReadText(root + "/record/run1.args").find("-wrC:\\Bentley8i\\Workspace\\\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(root + "/drive_c/Bentley/home/prefs/dfltuser.cfg"));
  EXPECT_EQ(WorkFolder(), std::vector<std::string>());
}

// File names that could leave the work folder or break the script are refused; the rest are
// populated, and nothing outside the work folder is deleted.
TEST_F(PopulateEdf, UnsafeFileNamesAreRefused) {
  // The datasource keeps path separators and control characters out of file names; a double quote
  // it takes, and a document name may lead out of the work folder.
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346"), Drawing("12347")};
  docs[0].name = "..\\..\\660-M-12345";
  docs[1].file = "660-M-\"12346\"_B.dgn";
  Seed(docs);
  for (const char* outside : {"/drive_c/660-M-12345.dgn", "/drive_c/660-m-12345.xml", "/drive_c/660-m-12345.log"})
    WriteText(root + outside, "outside");
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant"}, ConfirmOk(3), true), 0) << output << Transcript();
  const std::string log = Logs();
  EXPECT_NE(log.find("\tREFUSED 660-M-12346/B: its file name holds a double quote or a control character\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(CheckedOut("Projects\\Plant\\" + docs[1].name));
  EXPECT_EQ(ReadText(Stored("Projects\\Plant\\" + docs[1].name)), docs[1].bytes);
  ExpectPopulated(Probe("1"), "12345");   // by id: its name holds backslashes
  EXPECT_FALSE(CheckedOut("1"));
  ExpectPopulated(Probe("Projects\\Plant\\660-M-12347/B"), "12347");
  for (const char* outside : {"/drive_c/660-M-12345.dgn", "/drive_c/660-m-12345.xml", "/drive_c/660-m-12345.log"})
    EXPECT_EQ(ReadText(root + outside), "outside") << outside;
  EXPECT_EQ(WorkFolder(), std::vector<std::string>());
}

// Drawings the application cannot fill are given back unchanged and named in the log with the
// reason, a value longer than its field among them (nothing is cut); a run that filled none says so.
TEST_F(PopulateEdf, UnfillableDrawingsAndLongValues) {
  TitleDrawing noCell = OldDrawing();
  noCell.titleCell = false;
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346"), Drawing("12347")};
  docs[0].bytes = "not a design file\n";
  docs[1].bytes = BuildTitleDrawing(noCell);
  docs[2].atts.push_back({"TITLE1", "A TITLE FAR TOO LONG FOR ITS FIELD"});
  docs[2].atts.erase(docs[2].atts.begin() + 2);   // the first TITLE1
  Seed(docs);
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant\\660-M-12345/B", "Projects\\Plant\\660-M-12346/B",
                                 "Projects\\Plant\\660-M-12347/B"},
                ConfirmOk(3) + kFilledNone),
            0)
      << output << Transcript();
  for (const Doc& d : docs) {
    EXPECT_EQ(ReadText(Stored("Projects\\Plant\\" + d.name)), d.bytes) << d.name;
    EXPECT_FALSE(CheckedOut("Projects\\Plant\\" + d.name));
  }
  const std::string log = Logs();
  for (const char* line : {"\tfile 3 660-M-12345_B.dgn not populated: not a compound file\n",
                           "\tfile 3 660-M-12346_B.dgn not populated: no title cell\n",
                           "\tNOT POPULATED 660-M-12347/B: FieldFill left it unchanged: TITLE1 'A TITLE FAR TOO LONG "
                           "FOR ITS FIELD' is longer than its field of 24 characters\n",
                           "\t3 of 3 drawings not filled\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  EXPECT_EQ(log.find("cut"), std::string::npos) << log;
  EXPECT_NE(Transcript().find("FieldFill complete on 3 items, 3 not filled"), std::string::npos) << Transcript();
}

// Every failed check-out is logged, however long the list grows (more than 8,192 bytes here).
// With TEMP a Linux path (as for sheetprobe, TEMP=/tmp) the work folder "<TEMP>\\FieldFill\\" is
// mapped as every path is, so check-outs go there and the drawing is filled; a refused check-out
// is logged with its cause (who holds the drawing).
TEST_F(PopulateEdf, LinuxTempChecksOutAndARefusalSaysWhy) {
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346")};
  docs[1].holder = "checker";
  Seed(docs);
  const std::string temp = root + "/linuxtmp";
  fs::create_directories(temp);
  ASSERT_EQ(RunHost("run " + Quote("Populate EDF") + " " +
                        OnDocs({"Projects\\Plant\\660-M-12345/B", "Projects\\Plant\\660-M-12346/B"}),
                    ConfirmOk(2), "", "TEMP=" + Quote(temp) + " "),
            0)
      << output << Transcript();
  ExpectPopulated(Probe("Projects\\Plant\\660-M-12345/B"), "12345");
  EXPECT_FALSE(CheckedOut("Projects\\Plant\\660-M-12345/B"));
  const std::string log = Logs();
  EXPECT_NE(log.find("is already checked out by checker\n\tUNABLE TO CHECK OUT 660-M-12346/B\n"), std::string::npos)
      << log;
}

TEST_F(PopulateEdf, EveryFailedCheckOutIsLogged) {
  std::vector<Doc> docs;
  for (int i = 0; i < 120; ++i) {
    Doc d;
    d.name = "660-M-" + std::to_string(20000 + i) + "/B";
    d.file = "660-M-" + std::to_string(20000 + i) + "_B_GENERAL_ARRANGEMENT_OF_THE_PUMP_HOUSE.dgn";
    d.bytes = "held";
    d.holder = "checker";
    docs.push_back(d);
  }
  Seed(docs);
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant"}, ConfirmOk(120) + kFilledNone, true), 0) << output << Transcript();
  const std::string log = Logs();
  for (const Doc& d : docs)
    EXPECT_NE(log.find("\t" + d.file + " error - unable to check out\n"), std::string::npos) << d.file;
}

// "Populate EDF" then "Populate from EDF to PW": every value written into the title block is read
// back as it was (the plant area with its location prefix, the revision with its slash), so the
// drawing number read from the drawing is the document's own and nothing is skipped.
TEST_F(PopulateEdf, WhatIsWrittenReadsBack) {
  struct Case {
    std::string name, file;
    std::vector<std::pair<std::string, std::string>> atts;
    std::map<int, int> widths;
  };
  const std::vector<Case> cases = {
      {"660-M-12345/B", "660-M-12345_B.dgn",
       {{"PLANT_AREA_CODE", "660"}, {"DISCIPLINE_CODE", "M"}, {"SEQNO", "12345"}, {"REVISION_NO", "B"},
        {"TITLE1", "PUMP HOUSE"}, {"TITLE2", "GENERAL ARRANGEMENT"}, {"TITLE3", "SECTION A-A"},
        {"TITLE4", "LEVEL 2"}, {"SCALE", "1:50"}},
       {}},
      {"NB12-M-45700/0", "NB12-M-45700_0.dgn",
       {{"LOCATION_PREFIX", "NB"}, {"PLANT_AREA_CODE", "12"}, {"DISCIPLINE_CODE", "M"}, {"SEQNO", "45700"},
        {"REVISION_NO", "0"}, {"TITLE1", "NORTH BERTH"}, {"TITLE2", "CONVEYOR"}, {"TITLE3", "X"},
        {"TITLE4", "PLAN"}, {"SCALE", "1:100"}},
       {{1, 4}, {4, 1}}},
      {"660-E-22222/C1", "660-E-22222_C1.dgn",
       {{"PLANT_AREA_CODE", "660"}, {"DISCIPLINE_CODE", "E"}, {"SEQNO", "22222"}, {"REVISION_NO", "C1"},
        {"TITLE1", "SUBSTATION"}, {"TITLE2", "SINGLE LINE"}, {"TITLE3", "SHEET 1"}, {"TITLE4", "HV"},
        {"SCALE", "NTS"}},
       {{42, 3}}},
  };
  std::vector<Doc> plant, yard;
  std::vector<std::string> plantNames, yardNames;
  for (const Case& c : cases) {
    TitleDrawing old = OldDrawing();
    old.texts.erase(7);   // no number part: the drawing number is area-discipline-sequence and revision
    for (const auto& [n, w] : c.widths) old.widths[n] = w;
    old.signature = {{21, "B"}, {24, "REVISED"}, {122, "05/06/14"}};
    Doc d;
    d.name = c.name;
    d.file = c.file;
    d.bytes = BuildTitleDrawing(old);
    d.atts = c.atts;
    d.atts.push_back({"DRAWING_NO", c.name});
    plant.push_back(d);
    plantNames.push_back("Projects\\Plant\\" + c.name);
  }
  Seed(plant);
  ASSERT_EQ(Run("Populate EDF", plantNames, ConfirmOk(int(cases.size()))), 0) << output << Transcript();
  EXPECT_NE(Transcript().find("FieldFill complete on 3 items, 0 not filled"), std::string::npos) << Transcript();

  // The filled drawings under documents whose title values are blank.
  for (const Doc& d : plant) {
    Doc back = d;
    back.folder = "Projects\\Yard";
    back.bytes = ReadText(Stored("Projects\\Plant\\" + d.name));
    for (auto& [k, v] : back.atts)
      if (k.rfind("TITLE", 0) == 0 || k == "SCALE") v.clear();
    yard.push_back(back);
    yardNames.push_back("Projects\\Yard\\" + d.name);
  }
  Seed(yard, false);
  ASSERT_EQ(Run("Populate from EDF to PW", yardNames,
                "dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | press=OK\n"
                "dialog | title~Corvane FieldFill | text~Complete | press=OK\n"),
            0)
      << output << Transcript();
  const std::string log = Logs();
  EXPECT_EQ(log.find("Drawing No is different"), std::string::npos) << log;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto before = Attributes(plantNames[i]), after = Attributes(yardNames[i]);
    for (const auto& [k, v] : plant[i].atts) EXPECT_EQ(after[k], before[k]) << k;
    EXPECT_EQ(after["TITLE1"], cases[i].atts[cases[i].atts[0].first == "LOCATION_PREFIX" ? 5 : 4].second);
  }
}

// A drawing whose attributes cannot be exported is named with the reason and given back
// unchanged; the closing text counts it.
TEST_F(PopulateEdf, ExportFailureIsNamed) {
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346", "Projects\\Bare")};
  docs[1].atts = {{"TITLE1", "BARE"}};
  Seed({docs[0]});
  WriteText(root + "/seed/bare.seed",
            "environment | 2 | Bare | 2 | dms_bare\ncolumns | Bare | text | TITLE1\nfolder | Projects\\Bare | env=Bare\n");
  SeedFile(root + "/seed/bare.seed");
  if (HasFatalFailure()) return;
  Seed({docs[1]}, false);
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant\\660-M-12345/B", "Projects\\Bare\\660-M-12346/B"}, ConfirmOk(2)), 0)
      << output << Transcript();
  ExpectPopulated(Probe("Projects\\Plant\\660-M-12345/B"), "12345");
  EXPECT_EQ(ReadText(Stored("Projects\\Bare\\660-M-12346/B")), docs[1].bytes);
  for (const char* doc : {"Projects\\Plant\\660-M-12345/B", "Projects\\Bare\\660-M-12346/B"}) EXPECT_FALSE(CheckedOut(doc));
  EXPECT_NE(Logs().find("\tNOT POPULATED 660-M-12346/B: its attributes could not be exported\n"), std::string::npos)
      << Logs();
  EXPECT_NE(Transcript().find("FieldFill complete on 2 items, 1 not filled"), std::string::npos) << Transcript();
  EXPECT_EQ(Transcript().find("filled none"), std::string::npos) << Transcript();
}

// A cancel confirmed half way gives back every drawing the run had checked out.
TEST_F(PopulateEdf, CancelGivesBackWhatWasCheckedOut) {
  std::vector<Doc> docs = {Drawing("12345"), Drawing("12346"), Drawing("12347")};
  Seed(docs);
  ASSERT_EQ(Run("Populate EDF", {"Projects\\Plant"},
                ConfirmOk(3) +
                    "progress | text~Extracting Attributes\\n660-M-12346/B | press=Cancel\n"
                    "box | caption=Corvane FieldFill | text~cancel the Populate | press=Yes\n",
                true),
            0)
      << output << Transcript();
  for (const Doc& d : docs) {
    EXPECT_FALSE(CheckedOut("Projects\\Plant\\" + d.name)) << d.name;
    EXPECT_EQ(ReadText(Stored("Projects\\Plant\\" + d.name)), d.bytes) << d.name;
  }
  const std::string log = Logs();
  EXPECT_NE(log.find("\n\tINTERRUPTED/CANCELLED BY USER\n"), std::string::npos) << log;
  for (const char* line : {"\tFREED 660-M-12345/B: the run stopped before it was checked in\n",
                           "\tFREED 660-M-12346/B: the run stopped before it was checked in\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// Two runs of one user at once, on the same datasource or on two: the second is refused while the
// first works in the work folder, and the first fills its drawings and gives them back.
TEST_F(PopulateEdf, ASecondRunIsRefusedWhileTheFirstWorks) {
  for (bool sameDatasource : {true, false}) {
    SCOPED_TRACE(sameDatasource ? "same datasource" : "two datasources");
    TearDown();
    SetUp();
    std::vector<Doc> docs = {Drawing("12345"), Drawing("12346")};
    Seed(docs);
    const std::string second = sameDatasource ? "ds" : "ds2";
    if (!sameDatasource) {
      datasource = second;
      SeedFile(root + "/seed/test.seed");
      datasource = "ds";
      ASSERT_FALSE(HasFatalFailure());
    }
    // The first run stops once its batch program is under way, until told to go on.
    const std::string gate = root + "/gate";
    fs::create_directories(gate);
    setenv("CORVANE_USTATION_PAUSE", gate.c_str(), 1);
    const std::string first =
        HostLine("run 'Populate EDF' " + OnDocs({"Projects\\Plant\\660-M-12345/B"}), ConfirmOk(1), "", "", "ui1");
    const pid_t running = corvane_test::StartShell(first, root + "/first.out");
    ASSERT_GT(running, 0);
    // Wait for the event: the first run's batch program has started (or the run ended first).
    bool ended = false;
    int status = 0;
    ASSERT_TRUE(corvane_test::WaitForFileOrEnd(running, gate + "/paused", ended, status,
                                               "the first run's batch program under way"))
        << ReadText(root + "/first.out");
    unsetenv("CORVANE_USTATION_PAUSE");

    datasource = second;
    int code = 0;
    std::string out = Shell(HostLine("run 'Populate EDF' " + OnDocs({"Projects\\Plant\\660-M-12346/B"}),
                                     "box | caption=Corvane FieldFill | text~Another Populate EDF run is working in | "
                                     "press=OK\n",
                                     "", "", "ui2"),
                            code);
    datasource = "ds";
    EXPECT_EQ(code, 0) << out << Transcript("ui2");
    EXPECT_EQ(Transcript("ui2").find("TOTAL"), std::string::npos) << "refused before anything else";

    WriteText(gate + "/resume", "");
    if (!ended) corvane_test::WaitForEnd(running, status, "the first Populate EDF run");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(root + "/first.out");
    ExpectPopulated(Probe("Projects\\Plant\\660-M-12345/B"), "12345");
    EXPECT_NE(Transcript("ui1").find("FieldFill complete on 1 items, 0 not filled"), std::string::npos)
        << Transcript("ui1");
    EXPECT_EQ(ReadText(Stored("Projects\\Plant\\660-M-12346/B")), docs[1].bytes);
    for (const Doc& d : docs) EXPECT_FALSE(CheckedOut("Projects\\Plant\\" + d.name)) << d.name;
    EXPECT_NE(Logs().find("ANOTHER POPULATE EDF RUN IS USING"), std::string::npos) << Logs();
  }
}

// One account at two workstations whose TEMP has the same text: workstation B runs in a private
// mount namespace where its own tree stands at the path of A's. A's run is killed as it would check
// the drawing in; at B the user frees it and runs Populate EDF on it again, which holds it while its
// batch program works. A's next command leaves B's check-out alone and names it; B's run then fills
// the drawing and checks it in.
TEST_F(PopulateEdf, AnotherWorkstationsCheckOutAtTheSameTempIsLeftToIt) {
  int code = 0;
  Shell("unshare -rm true", code);
  if (code != 0) GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
  Seed({Drawing("12345")});
  const std::string doc = "Projects\\Plant\\660-M-12345/B";
  // B's tree: the install as it stands before A's run (another machine: nothing of A's TEMP).
  const std::string driveA = root + "/drive_c", driveB = root + "/ws-b/drive_c";
  fs::create_directories(root + "/ws-b");
  std::string out = Shell("cp -a " + Quote(driveA) + " " + Quote(driveB), code);
  ASSERT_EQ(code, 0) << out;
  WriteText(root + "/at-b.sh", "mount --bind \"$1\" \"$2\" && shift 2 && exec sh -c \"$1\"\n");
  auto atB = [&](const std::string& line) {
    return "unshare -rm sh " + Quote(root + "/at-b.sh") + " " + Quote(driveB) + " " + Quote(driveA) + " " + Quote(line);
  };

  RunHost("run 'Populate EDF' " + OnDocs({doc}), ConfirmOk(1), "", "CORVANE_DS_FAULT=kill@aaApi_CheckInDocument:1 ");
  ASSERT_TRUE(CheckedOut(doc)) << output;

  out = Shell(atB("printf '%s\\n' " + Quote("free " + doc) + " | " + ExplorerLine("shell")), code);   // by hand
  ASSERT_FALSE(CheckedOut(doc)) << out;
  const std::string gate = root + "/gate";
  fs::create_directories(gate);
  setenv("CORVANE_USTATION_PAUSE", gate.c_str(), 1);
  const pid_t atWorkstationB =
      corvane_test::StartShell(atB(HostLine("run 'Populate EDF' " + OnDocs({doc}), ConfirmOk(1), "", "", "ui-b")),
                               root + "/b.out");
  ASSERT_GT(atWorkstationB, 0);
  bool ended = false;
  int status = 0;
  ASSERT_TRUE(corvane_test::WaitForFileOrEnd(atWorkstationB, gate + "/paused", ended, status,
                                             "workstation B's batch program under way"))
      << ReadText(root + "/b.out");
  unsetenv("CORVANE_USTATION_PAUSE");
  ASSERT_FALSE(ended) << ReadText(root + "/b.out") << Transcript("ui-b");

  // A's next command, before its own work.
  EXPECT_EQ(Run("Populate EDF", {doc},
                "box | caption=Corvane - work of an ended run | text~660-M-12345/B checked out to you elsewhere: "
                "check it | press=OK\ndefaults\n"),
            0)
      << output << Transcript();
  EXPECT_NE(Transcript().find("checked out to you elsewhere: check it"), std::string::npos) << Transcript();
  EXPECT_TRUE(CheckedOut(doc));

  WriteText(gate + "/resume", "");
  corvane_test::WaitForEnd(atWorkstationB, status, "workstation B's Populate EDF run");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(root + "/b.out");
  EXPECT_NE(Transcript("ui-b").find("FieldFill complete on 1 items, 0 not filled"), std::string::npos)
      << Transcript("ui-b");
  ExpectPopulated(Probe(doc), "12345");
  EXPECT_FALSE(CheckedOut(doc));
}

}  // namespace
}  // namespace populateedf
