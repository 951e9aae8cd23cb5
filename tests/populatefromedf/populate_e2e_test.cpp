// "Populate from EDF to PW" end to end: pwexplorer loads the add-in from the prefix and runs the
// command on seeded drawings with a UI script; the tests read the attributes back with pwadmin.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/terminal.h"
#include "populate_run.h"
#include "olestorage/olestorage.h"
#include "olestorage/olewriter.h"

namespace populatefromedf {
namespace {

using corvane_test::Quote;
using corvane_test::Shell;

using Atts = std::map<std::string, std::string>;

class PopulateFromEdfRun : public PopulateFromEdfHostTest {
 protected:
  // Runs the command on the documents (names in Projects\Plant) answering from the script;
  // returns pwexplorer's exit code.
  int Run(const std::vector<std::string>& names, const std::string& script) { return Populate(names, script); }
};

const char kOptionsAllOn[] =
    "dialog | title~Populate FROM EDF | Update Title2 from drawing=1 | Update Rev Comment from drawing=1 | "
    "Update Auth Person from drawing=1 | press=OK\n";
const char kDoneOk[] = "dialog | title~Corvane FieldFill | text~Complete | press=OK\n";

Drawing Pump() {
  Drawing d;
  d.seq = "12345";
  d.rev = "/B";
  d.title1 = "PUMP HOUSE";
  d.title2 = "GENERAL ARRANGEMENT";
  d.title3 = "SECTION A-A";
  d.scale = "1:50";
  d.rows = {{"A", "12/03/2012", "FIRST ISSUE", "J. SMITH"}, {"B", "05.06.14", "REVISED LAYOUT", "K. JONES"}};
  d.approvalRevision = "B";
  d.approver = "K. JONES";
  d.consultant = 1;
  d.cadBuild = "KRL CAD 7.1";
  d.certified = 1331129109;   // 7 March 2012
  return d;
}

TEST_F(PopulateFromEdfRun, FolderIsPopulatedAndForeignOrUnreadableDrawingsAreSkipped) {
  Drawing pump = Pump();
  Drawing sw;   // keeps its TITLE1; no watermarks; a comment equal to the status; "N/A" approver
  sw.disc = "E";
  sw.seq = "12346";
  sw.rev = "/0";
  sw.title1 = "SWITCHROOM LAYOUT";
  sw.title2 = "CABLE ROUTES";
  sw.rows = {{"0", "31/02/2014", "FOR CONSTRUCTION", ""}};
  sw.approvalRevision = "0";
  sw.approver = "N/A";
  Drawing other = Pump();   // its title block names another drawing
  other.seq = "12398";
  other.rev = "/A";
  Drawing fixed = Pump();   // the number that used to pass whatever the document's number was
  fixed.plant = "121";
  fixed.disc = "A";
  fixed.seq = "12888";
  fixed.rev = "/0";
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(pump)),
                    {{"DRAWING_NO", "660-M-12345/B"}, {"TITLE2", "OLD TITLE"}, {"LOCATION", "NORTH"},
                     {"REVISION_STATUS", "FOR CONSTRUCTION"}}) +
       SeedDocument("660-E-12346/0", AddDrawing("660-E-12346_0.dgn", BuildDrawing(sw)),
                    {{"DRAWING_NO", "660-E-12346/0"}, {"TITLE1", "SWITCH ROOM"}, {"REVISION_STATUS", "FOR CONSTRUCTION"},
                     {"AUTHORISING_PERSON", "A. BROWN"}, {"REVISION_DATE", "2013-01-01"}}) +
       SeedDocument("660-M-12399/A", AddDrawing("660-M-12399_A.dgn", BuildDrawing(other)),
                    {{"DRAWING_NO", "660-M-12399/A"}, {"TITLE1", "CONVEYOR"}}) +
       SeedDocument("660-M-12400/A", AddDrawing("660-M-12400_A.dgn", BuildDrawing(fixed)),
                    {{"DRAWING_NO", "660-M-12400/A"}, {"TITLE1", "STACKER"}}) +
       SeedDocument("660-M-12401/A", AddDrawing("660-M-12401_A.dgn", "this is not a design file\n"),
                    {{"DRAWING_NO", "660-M-12401/A"}, {"TITLE1", "RECLAIMER"}}));
  // The closing text keeps its word and counts the drawings skipped.
  ASSERT_EQ(Run({"660-M-12345/B", "660-E-12346/0", "660-M-12399/A", "660-M-12400/A", "660-M-12401/A"},
                std::string(kOptionsAllOn) +
                    "dialog | title~Corvane FieldFill | text~Complete\\n3 skipped: see the log\\n | press=OK\n"),
            0)
      << output << Transcript();

  const struct {
    const char* document;
    Atts expected;
  } cases[] = {
      {"660-M-12345/B",
       {{"DRAWING_NO", "660-M-12345/B"}, {"DOCUMENT_NO", "660-M-12345"}, {"DOCUMENT_ID", "660-M-12345/B"},
        {"PLANT_AREA_CODE", "660"}, {"DISCIPLINE_CODE", "M"}, {"SEQNO", "12345"}, {"REVISION_NO", "B"},
        {"TITLE1", "PUMP HOUSE"}, {"TITLE2", "GENERAL ARRANGEMENT"}, {"TITLE3", "SECTION A-A"}, {"SCALE", "1:50"},
        {"REVISION_STATUS", "FOR CONSTRUCTION"}, {"REVISION_COMMENT", "REVISED LAYOUT"}, {"REVISION_DATE", "2014-06-05"},
        {"WATERMARK_CONSULTANT", "1"}, {"WATERMARK_KRLMN_CONSULTANT", "1"}, {"CAD_BUILD_REVISION_NO", "KRL CAD 7.1"},
        {"CERTIFIED_DATE", "2012-03-07"}, {"AUTHORISING_PERSON", "K. JONES"}, {"LOCATION", "NORTH"}}},
      // TITLE1 kept; the comment equal to the status and "N/A" become one blank; the date that
      // does not exist (31/02) is not written.
      {"660-E-12346/0",
       {{"DRAWING_NO", "660-E-12346/0"}, {"DOCUMENT_NO", "660-E-12346"}, {"DOCUMENT_ID", "660-E-12346/0"},
        {"PLANT_AREA_CODE", "660"}, {"DISCIPLINE_CODE", "E"}, {"SEQNO", "12346"}, {"REVISION_NO", "0"},
        {"TITLE1", "SWITCH ROOM"}, {"TITLE2", "CABLE ROUTES"}, {"REVISION_STATUS", "FOR CONSTRUCTION"},
        {"REVISION_COMMENT", " "}, {"REVISION_DATE", "2013-01-01"}, {"WATERMARK_CONSULTANT", "0"},
        {"WATERMARK_KRLMN_CONSULTANT", "0"}, {"AUTHORISING_PERSON", " "}}},
      {"660-M-12399/A", {{"DRAWING_NO", "660-M-12399/A"}, {"TITLE1", "CONVEYOR"}}},
      {"660-M-12400/A", {{"DRAWING_NO", "660-M-12400/A"}, {"TITLE1", "STACKER"}}},
      {"660-M-12401/A", {{"DRAWING_NO", "660-M-12401/A"}, {"TITLE1", "RECLAIMER"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Attributes(c.document), c.expected) << c.document;

  const std::string log = Logs();
  for (const char* line : {
           "\t***ERROR*** Drawing No is different: in PW:'660-M-12399/A', in DGN:'660-M-12398/A'\n",
           "\t***ERROR*** Drawing No is different: in PW:'660-M-12400/A', in DGN:'121-A-12888/0'\n",
           "\t***SKIPPED*** insufficient info in the file 660-M-12401/A\n",
           "\t\t***ERROR*** cant set bad Rev date '31/02/2014'\n",
           "\t\tRevDesc=FOR CONSTRUCTION equal to Revstatus FOR CONSTRUCTION blank, not set\n",
           "\t\tAuthorizing Person was 'N/A', blanked\n",
           "\n\tTotal 5 files processed\n",
           "\t3 skipped: no information or a different drawing number\n",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(Transcript().find("message=\\n660-M-12345_B.dgn\\n660-E-12346_0.dgn\\n660-M-12399_A.dgn\\n660-M-12400_A.dgn"
                              "\\n660-M-12401_A.dgn\\n\\nTOTAL 5 DGNS\\n\\nThis will OVERWRITE"),
            std::string::npos)
      << Transcript();
}

// The values the drawing does not give stay as the datasource holds them, byte for byte: letters
// outside the code page, 300 characters, commas, quotes and inch marks (no 8-bit copy of them is
// written back).
TEST_F(PopulateFromEdfRun, ValuesTheDrawingDoesNotGiveStayAsTheyWere) {
  std::string notes;
  for (int i = 0; i < 30; ++i) notes += "sub " + std::to_string(i) + ", ";
  notes.resize(300, 'x');
  const Atts held = {
      {"LOCATION", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},                                  // Łódź
      {"SUBLOCATION", notes},
      {"TITLE4", "12\" PIPE, \"NORTH\"; \xE2\x80\x9CNord\xE2\x80\x9D"},
      {"REVISION_STATUS", "FOR CONSTRUCTION"},
  };
  Drawing d = Pump();
  d.title3.clear();   // TITLE4 and TITLE3 not given by the drawing
  std::vector<std::pair<std::string, std::string>> atts = {{"DRAWING_NO", "660-M-12345/B"}};
  for (const auto& [k, v] : held) atts.emplace_back(k, v);
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(d)), atts));
  const Atts before = Attributes("660-M-12345/B");
  for (const auto& [k, v] : held) ASSERT_EQ(before.count(k) ? before.at(k) : "", v) << k;
  ASSERT_EQ(Run({"660-M-12345/B"}, std::string(kOptionsAllOn) + kDoneOk), 0) << output << Transcript();
  const Atts after = Attributes("660-M-12345/B");
  EXPECT_EQ(after.at("TITLE1"), "PUMP HOUSE") << Logs();   // the drawing's values went in
  for (const auto& [k, v] : held) EXPECT_EQ(after.count(k) ? after.at(k) : "", v) << k << "\n" << Logs();
}

TEST_F(PopulateFromEdfRun, ValuesAreCleanedAndCut) {
  Drawing d = Pump();
  d.title1 = "TANK \"A\" ^ HOUSE";
  d.title2 = std::string(60, 'T');
  d.title3 = std::string(50, '3');
  d.title4 = "ANGLE 45%%d";
  d.scale = "1:50 (AT A1 SIZE)";
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(d)), {{"DRAWING_NO", "660-M-12345/B"}}));
  ASSERT_EQ(Run({"660-M-12345/B"}, std::string(kOptionsAllOn) + kDoneOk), 0) << output << Transcript();
  Atts atts = Attributes("660-M-12345/B");
  EXPECT_EQ(atts["TITLE1"], "TANK  A  DEG HOUSE");
  EXPECT_EQ(atts["TITLE2"], std::string(43, 'T'));
  EXPECT_EQ(atts["TITLE3"], std::string(43, '3'));
  EXPECT_EQ(atts["TITLE4"], "ANGLE 45DEG");
  EXPECT_EQ(atts["SCALE"], "1:50 (AT A1 ");
}

// A drawing without any watermark whose texts read as the report's key lines, alone and behind a
// CR, an LF or both, certifies nothing: both watermark flags 0, no certification date, no CAD
// build, and its title cell read as it stands.
TEST_F(PopulateFromEdfRun, TextsThatReadAsKeyLinesCertifyNothing) {
  Drawing d = Pump();
  d.consultant = 0;
  d.certified = 0;
  for (const char* key : {"Watermark Start", "Watermark Cell=T-KRLMIN WATERMARK", "Watermark Cell=KRL CELL WMK",
                          "Watermark Status=OK", "Watermark Date Stamped=Wed Mar 07 14:05:09 2012",
                          "Watermark Created By Sheetmeld Server Version=4.21",
                          "Watermark Was certified Against The Following Dictionaries=",
                          "Plant Design: KRL CAD 7.1\\cfg", "Watermark End",
                          "CELL name=G-A1 TITLE DATA INFILL (5 DIGITS) v4"})
    for (const char* before : {"", "\r", "\n", "\r\n"}) d.notes.push_back(std::string("x") + before + key);
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(d)), {{"DRAWING_NO", "660-M-12345/B"}}));
  ASSERT_EQ(Run({"660-M-12345/B"}, std::string(kOptionsAllOn) + kDoneOk), 0) << output << Transcript();
  Atts atts = Attributes("660-M-12345/B");
  EXPECT_EQ(atts["TITLE1"], "PUMP HOUSE");
  EXPECT_EQ(atts["WATERMARK_CONSULTANT"], "0");
  EXPECT_EQ(atts["WATERMARK_KRLMN_CONSULTANT"], "0");
  EXPECT_EQ(atts["CERTIFIED_DATE"], "");
  EXPECT_EQ(atts["CAD_BUILD_REVISION_NO"], "");
}

TEST_F(PopulateFromEdfRun, CancelInTheMiddleLeavesTheRestUntouched) {
  std::string docs;
  std::vector<std::string> names;
  for (const char* seq : {"12345", "12346", "12347"}) {
    Drawing d = Pump();
    d.seq = seq;
    std::string name = std::string("660-M-") + seq + "/B";
    names.push_back(name);
    docs += SeedDocument(name, AddDrawing(std::string("660-M-") + seq + "_B.dgn", BuildDrawing(d)),
                         {{"DRAWING_NO", name}, {"TITLE2", "OLD"}});
  }
  Seed(docs);
  // Cancel while the first drawing is read; the prompt comes before the second.
  ASSERT_EQ(Run(names, std::string(kOptionsAllOn) +
                           "progress | text~Extracting Attributes\\n660-M-12345/B | press=Cancel\n"
                           "box | caption=Corvane FieldFill | text~cancel the Populate | press=Yes\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes(names[0])["TITLE2"], "GENERAL ARRANGEMENT");
  for (int i : {1, 2}) EXPECT_EQ(Attributes(names[i]), (Atts{{"DRAWING_NO", names[i]}, {"TITLE2", "OLD"}})) << names[i];
  EXPECT_NE(Logs().find("\n\tINTERRUPTED/CANCELLED BY USER\n"), std::string::npos) << Logs();
  EXPECT_EQ(Transcript().find("FieldFill 3"), std::string::npos) << "no closing dialog after a stop\n" << Transcript();
}

TEST_F(PopulateFromEdfRun, OptionsAreRememberedInTheSettingsFile) {
  Drawing d = Pump();
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(d)),
                    {{"DRAWING_NO", "660-M-12345/B"}, {"TITLE2", "OLD"}, {"REVISION_COMMENT", "OLD COMMENT"}}));
  const std::filesystem::path settings = base / "drive_c" / "Temp" / "PopfromEDF.SET";
  // No settings file: all three boxes start clear.
  ASSERT_EQ(Run({"660-M-12345/B"},
                "dialog | Update Title2 from drawing~0 | Update Rev Comment from drawing~0 | "
                "Update Auth Person from drawing~0 | Update Auth Person from drawing=1 | press=OK\n" +
                    std::string(kDoneOk)),
            0)
      << output << Transcript();
  EXPECT_EQ(ReadText(settings), "0\n0\n1\n");
  Atts atts = Attributes("660-M-12345/B");
  EXPECT_EQ(atts["TITLE2"], "OLD");
  EXPECT_EQ(atts["REVISION_COMMENT"], "OLD COMMENT");
  EXPECT_EQ(atts["AUTHORISING_PERSON"], "K. JONES");
  EXPECT_NE(Logs().find("\t\tupdate TITLE2 was OFF, title2 unchanged 'OLD'\n"), std::string::npos) << Logs();

  // The next run shows the remembered values; Cancel changes nothing.
  ASSERT_EQ(Run({"660-M-12345/B"},
                "dialog | Update Title2 from drawing~0 | Update Rev Comment from drawing~0 | "
                "Update Auth Person from drawing~1 | Update Title2 from drawing=1 | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(ReadText(settings), "0\n0\n1\n");
  EXPECT_NE(Logs().find("\n\nUser cancelled\nterminated\n"), std::string::npos) << Logs();
}

// A script that runs out after the progress window appeared stops the host cleanly: status 3, the
// stop line and the message, no crash in the exit handlers.
TEST_F(PopulateFromEdfRun, ScriptEndingAfterTheProgressWindowStopsCleanly) {
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(Pump())),
                    {{"DRAWING_NO", "660-M-12345/B"}}) +
       // No file behind the document: an unexpected "Can't copy out" box.
       "document | Projects\\Plant | 660-M-12402/A | file=660-M-12402_A.dgn | app=MicroStation\n");
  const struct {
    const char* document;
    std::string script, message;
  } cases[] = {
      {"660-M-12345/B", kOptionsAllOn, "has no step left for dialog"},   // one step short
      {"660-M-12402/A", std::string(kOptionsAllOn) + kDoneOk, "line 2 expects a dialog, but this came: message box"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({c.document}, c.script), 3) << output << Transcript();
    EXPECT_NE(output.find("corvane: UI script " + (base / "ui.script").string()), std::string::npos) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    const std::string t = Transcript();
    EXPECT_NE(t.find("progress | title=Corvane Version"), std::string::npos) << t;
    EXPECT_NE(t.find("\nstop | reason=UI script "), std::string::npos) << t;
    EXPECT_EQ(t.back(), '\n') << t;
  }
}

// A drawing that could not be copied out or got no report is said as such, not as one short of
// information, and counted in the closing text.
TEST_F(PopulateFromEdfRun, DrawingsThatCouldNotBeReadAreCountedAsSuch) {
  // sheetprobe leaves no report for one drawing.
  std::filesystem::rename(home / "sys" / "sheetprobe", home / "sys" / "sheetprobe.real");
  WriteText(home / "sys" / "sheetprobe",
            "#!/bin/sh\ncase \"$1\" in *12403*) exit 0;; esac\nexec '" + (home / "sys" / "sheetprobe.real").string() +
                "' \"$@\"\n");
  std::filesystem::permissions(home / "sys" / "sheetprobe", std::filesystem::perms::owner_all);
  Drawing silent = Pump();
  silent.seq = "12403";
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(Pump())),
                    {{"DRAWING_NO", "660-M-12345/B"}}) +
       // No file behind the document: the copy-out fails.
       "document | Projects\\Plant | 660-M-12402/A | file=660-M-12402_A.dgn | app=MicroStation\n"
       "attr | DRAWING_NO | 660-M-12402/A\n" +
       SeedDocument("660-M-12403/B", AddDrawing("660-M-12403_B.dgn", BuildDrawing(silent)),
                    {{"DRAWING_NO", "660-M-12403/B"}}));
  ASSERT_EQ(Run({"660-M-12345/B", "660-M-12402/A", "660-M-12403/B"},
                std::string(kOptionsAllOn) + "box | text=Can't copy out | press=OK\n" +
                    "dialog | title~Corvane FieldFill | text~Complete\\n1 could not be copied out\\n"
                    "1 had no report from sheetprobe\\n | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes("660-M-12345/B")["TITLE1"], "PUMP HOUSE");
  const std::string log = Logs();
  for (const char* line : {"\t660-M-12402/A could not be copied out - skipped\n",
                           "\t***SKIPPED*** no report from sheetprobe for the file 660-M-12403/B\n",
                           "\t660-M-12403/B no report from sheetprobe - skipped\n",
                           "\t1 not copied out, 1 without a report from sheetprobe\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("insufficient info"), std::string::npos) << log;
}

// A drawing with one bit flipped in its compressed graphics reads as damaged, not as a drawing
// without a title block: sheetprobe leaves no report, the run logs the drawing as damaged, counts
// it and says so in its closing text; the drawing's attributes stay as they were.
TEST_F(PopulateFromEdfRun, DamagedDrawingIsLoggedAndCounted) {
  Drawing broken = Pump();
  broken.seq = "12404";
  std::string bytes = BuildDrawing(broken);
  {
    ole::CompoundFile cf;
    std::vector<ole::Node> tree;
    ASSERT_TRUE(cf.Open(bytes) && ole::ReadTree(cf, tree));
    ole::Node* stream = ole::FindChild(tree, u"Dgn-Md");
    for (std::u16string_view name : {u"#000000", u"Dgn^G", u"\x05" u"1"})
      stream = stream ? ole::FindChild(stream->children, name) : nullptr;
    ASSERT_NE(stream, nullptr);
    stream->data[stream->data.size() / 2] ^= 0x10;   // inside the compressed elements
    bytes = ole::WriteCompoundFile(tree);
  }
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(Pump())),
                    {{"DRAWING_NO", "660-M-12345/B"}}) +
       SeedDocument("660-M-12404/B", AddDrawing("660-M-12404_B.dgn", bytes),
                    {{"DRAWING_NO", "660-M-12404/B"}, {"TITLE1", "OLD"}}));
  ASSERT_EQ(Run({"660-M-12345/B", "660-M-12404/B"},
                std::string(kOptionsAllOn) +
                    "dialog | title~Corvane FieldFill | text~Complete\\n1 damaged, not read\\n | press=OK\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Attributes("660-M-12345/B")["TITLE1"], "PUMP HOUSE");
  EXPECT_EQ(Attributes("660-M-12404/B"), (Atts{{"DRAWING_NO", "660-M-12404/B"}, {"TITLE1", "OLD"}}));
  const std::string log = Logs();
  for (const char* line : {"660-M-12404_B.dgn: sheetprobe cannot read the design file whole\n",
                           "\t***SKIPPED*** damaged design file 660-M-12404/B\n",
                           "\t660-M-12404/B damaged dgn file - not read\n",
                           "\t1 damaged design files not read\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(log.find("\t***DAMAGED*** "), std::string::npos) << log;
  EXPECT_EQ(log.find("insufficient info"), std::string::npos) << log;
  EXPECT_EQ(log.find("without a report from sheetprobe"), std::string::npos) << log;
}

// Two runs of one user at once, here on two datasources: the second is refused while the first
// works in the shared work folder, and each has a log of its own. The first run's sheetprobe
// waits for a file, so the second surely comes while the first holds the folder.
TEST_F(PopulateFromEdfRun, SecondRunAtOnceIsRefusedWhileTheFirstWorks) {
  std::filesystem::rename(home / "sys" / "sheetprobe", home / "sys" / "sheetprobe.real");
  WriteText(home / "sys" / "sheetprobe",
            "#!/bin/sh\ntouch '" + (base / "started").string() + "'\nwhile [ ! -e '" + (base / "go").string() +
                "' ]; do sleep 0.05; done\nexec '" + (home / "sys" / "sheetprobe.real").string() + "' \"$@\"\n");
  std::filesystem::permissions(home / "sys" / "sheetprobe", std::filesystem::perms::owner_all);
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(Pump())),
                    {{"DRAWING_NO", "660-M-12345/B"}}));
  std::filesystem::copy(base / "ds", base / "ds2", std::filesystem::copy_options::recursive);
  auto command = [&](const char* ds, const char* name, const std::string& script) {
    datasource = ds;
    const std::string line =
        HostLine("run 'Populate from EDF to PW' " + OnDocs({"Projects\\Plant\\660-M-12345/B"}), script, "", "", name) +
        " > " + Quote((base / (std::string(name) + ".out")).string()) + " 2>&1 </dev/null";
    datasource = "ds";
    return line;
  };
  const std::string firstLine = command("ds", "first", std::string(kOptionsAllOn) + kDoneOk);
  pid_t first = fork();
  if (first == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", firstLine.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(first, 0);
  setpgid(first, first);
  // The first run has reached its first drawing (bounded, so a broken run cannot hang the test).
  int status = 0;
  bool ended = false;
  const bool started = corvane_test::WaitForFileOrEnd(first, base / "started", ended, status,
                                                      "the first run reaching its first drawing");
  int code = 0;
  std::string second =
      started ? Shell(command("ds2", "second", "box | text~Another Populate from EDF run is working in | press=OK\n"),
                      code)
              : "";
  WriteText(base / "go", "");
  if (!ended) corvane_test::WaitForEnd(first, status, "the first run");
  ASSERT_TRUE(started) << ReadText(base / "first.out");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(base / "first.out") << ReadText(base / "first.transcript");
  EXPECT_EQ(code, 0) << second;

  const std::string refused = ReadText(base / "second.transcript");
  EXPECT_NE(refused.find("box | caption=Corvane Populate From EDF | text=Another Populate from EDF run is working in "
                         "C:\\Temp\\populateFromEDF\\\\nTry again when it has finished."),
            std::string::npos) << refused;
  EXPECT_EQ(refused.find("dialog"), std::string::npos) << refused;
  EXPECT_NE(ReadText(base / "first.transcript").find("text=Complete"), std::string::npos)
      << ReadText(base / "first.transcript");
  EXPECT_EQ(Attributes("660-M-12345/B")["TITLE1"], "PUMP HOUSE");

  // One log per run, each with its own header.
  std::vector<std::string> logs;
  for (auto& e : std::filesystem::directory_iterator(home / "logs"))
    if (e.path().filename().string().find("_POPULATE-FROMEDF_") != std::string::npos)
      logs.push_back(ReadText(e.path()));
  ASSERT_EQ(logs.size(), 2u);
  int refusedLogs = 0;
  for (const std::string& log : logs) {
    EXPECT_EQ(log.rfind("\n\tCorvane 3.7.5.8 Log of ", 0), 0u) << log;
    bool isRefused = log.find("ANOTHER POPULATE FROM EDF RUN IS USING C:\\Temp\\populateFromEDF\\") != std::string::npos;
    refusedLogs += isRefused;
    if (!isRefused) {
      EXPECT_NE(log.find("\n\tTotal 1 files processed\n"), std::string::npos) << log;
    }
  }
  EXPECT_EQ(refusedLogs, 1);
}

// A person at a terminal: the options dialog shows its message's lines as lines, and "Show Log"
// without a desktop opener shows the log there.
TEST_F(PopulateFromEdfRun, AtATerminalTheMessageHasLinesAndShowLogShowsTheLog) {
  Seed(SeedDocument("660-M-12345/B", AddDrawing("660-M-12345_B.dgn", BuildDrawing(Pump())),
                    {{"DRAWING_NO", "660-M-12345/B"}}));
  std::filesystem::create_directories(base / "nobin");   // no opener, no pager on $PATH
  const std::string prompt = "Set with name=value, or press a button";
  const std::string line =
      "exec " + ExplorerLine("run 'Populate from EDF to PW' " + OnDocs({"Projects\\Plant\\660-M-12345/B"}));
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (const char* name : {"CORVANE_OPEN", "PAGER", "CORVANE_UI_TRANSCRIPT"}) unsetenv(name);
    setenv("PATH", (base / "nobin").c_str(), 1);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string out;
  // The prompt shown twice: OK at the first, "Show Log" at the second (common/terminal.h).
  if (!corvane_test::Converse(master, {{prompt, "OK\n"}, {prompt, "Show Log\n"}}, out)) kill(pid, SIGKILL);
  close(master);
  int status = 0;
  corvane_test::WaitForEnd(pid, status, "the host on the terminal");
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;

  EXPECT_NE(out.find("  message: \n           660-M-12345_B.dgn\n           \n           TOTAL 1 DGNS\n"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("\\n660-M-12345_B.dgn"), std::string::npos) << out;
  size_t shown = out.find("--- " + (home / "logs").string() + "/");
  ASSERT_NE(shown, std::string::npos) << out;
  EXPECT_NE(out.find("\tTotal 1 files processed\n", shown), std::string::npos) << out;
  EXPECT_EQ(Logs().find("Nothing could open"), std::string::npos) << Logs();
}

}  // namespace
}  // namespace populatefromedf
