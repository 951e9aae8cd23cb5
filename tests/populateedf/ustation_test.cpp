// The batch design-program stand-in run as a program: the populate mode over a script, what it
// leaves when a piece is missing or a drawing cannot be filled, and the test faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "common/bounded_wait.h"
#include "common/temp_prefix.h"
#include "dgnwalk/dgnwalk.h"
#include "populate_edf_drawings.h"

namespace populateedf {
namespace {

// Runs the batch program as a child process on a work folder laid out under a temporary prefix,
// then judges it by what it leaves behind: the drawings' fields, its logs, its exit code and the
// sentinel file. A test arranges drawings and their records, writes the start-up script over them
// and starts the run; the checks then read the files back from disk. Faults and the run recorder
// are switched on through environment variables, which the child inherits. The script must be
// written after the drawings are chosen and before the run, and the workspace and application
// files must be in place by then.
class UstationTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    work = root + "/drive_c/Temp/FieldFill";
    Arrange();
    // A fault or record variable set in the caller's environment would reach the batch program
    // too, so both are cleared before the test starts.
    unsetenv("CORVANE_FAULT");
    unsetenv("CORVANE_USTATION_RECORD");
  }
  void TearDown() override {
    // Cleared here and not only in the tests, because a failed ASSERT leaves a test early and its
    // settings would pass to the next test in this process.
    unsetenv("CORVANE_FAULT");
    unsetenv("CORVANE_USTATION_RECORD");
    TempPrefixTest::TearDown();
  }

  // The workspace with its macro project and the application in the work folder.
  void Arrange() {
    // The text matters, not only the file: MissingPiecesTouchNothing replaces it with "x" and the
    // program then reports the project as not found. The application file below is checked by its
    // content in the same way.
    WriteText(root + "/drive_c/ws/system/vba/crvn.mvba", "crvn macro project\n");
    WriteText(work + "/populate.ma", "FieldFill design application\n");
  }
  // A drawing in the work folder and, unless `record` is null, its document record.
  void AddDrawing(const std::string& base, const std::string& bytes, const char* record) {
    WriteText(work + "/" + base + ".dgn", bytes);
    // With a null record no XML is written, which is how the "norecord" case gets its message. An
    // XML left by an earlier call for the same base is not removed.
    if (record)
      WriteText(work + "/" + base + ".XML", std::string("<?xml version=\"1.0\"?>\n<dmsDocRecord>\n") + record +
                                                "</dmsDocRecord>\n");
  }
  // Writes one NEWFILE and POPULATE pair a drawing, in the order given, between the head and a
  // closing QUIT. An empty head leaves out the loading of the macro project.
  void Script(const std::vector<std::string>& bases, const std::string& head = "VBA LOAD CRVN.MVBA\n") {
    std::string s = head;
    for (const std::string& b : bases) s += "NEWFILE C:\\Temp\\FieldFill\\" + b + ".dgn\nPOPULATE\n";
    WriteText(work + "/populate.cmd", s + "QUIT\n");
  }
  // The populate run's arguments, as the module's parameter text splits; returns the exit code.
  int Run(const std::string& application = "C:\\Temp\\FieldFill\\populate.ma") {
    // The arguments that hold Windows paths are quoted so that the shell keeps their backslashes.
    // The last one carries a newline inside its quotes, yet the log and the recorded arguments
    // show a single line end after it.
    std::string cmd = std::string(USTATION) + " -wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1 " +
                      Quote("-wrC:\\ws\\") + " " + Quote("-wa" + application) + " " +
                      Quote("-iSC:\\Temp\\FieldFill\\populate.cmd") + " " + Quote("-iLC:\\Temp\\FieldFill\\pop.log") +
                      " " + Quote("-iDC:\\Temp\\FieldFill\\a.dgn\n");
    int code = 0;
    output = Shell(cmd, code);
    return code;
  }
  // Reads the fields back from the stored file, in the order of the title cell's texts. One entry
  // is pushed for each text, whatever FirstField returns, so entry n - 1 is text #n. A drawing
  // that cannot be opened gives an empty list, which is why callers check the size before they
  // index.
  std::vector<std::string> Fields(const std::string& base) {
    dgnwalk::DrawingEditor e;
    std::vector<std::string> out;
    if (e.Open(work + "/" + base + ".dgn") != dgnwalk::OpenResult::Ok) return out;
    for (const dgnwalk::TextRef& t : e.TitleCellTexts()) {
      std::string v;
      e.FirstField(t, v);
      out.push_back(v);
    }
    return out;
  }
  std::string Log() { return ReadText(work + "/pop.log"); }

  std::string work, output;
};

// TITLE2 mixes a numeric and two named entities with a bare semicolon and must come out as "A & B;
// <C>". TITLE3 is present but empty, which differs from an absent element: it blanks its field and
// counts as populated.
const char kFullRecord[] =
    "\t<filename>a.dgn</filename>\n\t<PLANT_AREA_CODE>660</PLANT_AREA_CODE>\n\t<TITLE1>PUMP HOUSE</TITLE1>\n"
    "\t<TITLE2>A &#38; B; &lt;C&gt;</TITLE2>\n\t<TITLE3></TITLE3>\n\t<TITLE4>FOURTH</TITLE4>\n"
    "\t<DISCIPLINE_CODE>M</DISCIPLINE_CODE>\n\t<SCALE>1:50</SCALE>\n\t<SEQNO>12345</SEQNO>\n"
    "\t<REVISION_NO>B</REVISION_NO>\n\t<DOCUMENT_NO>660-M-12345</DOCUMENT_NO>\n";

// Fields keep their width, so a short value is expected with trailing blanks: Pad("1:1", 12) is
// the three characters and nine blanks. A longer text would be cut to n.
std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// One script takes three drawings through the main outcomes: a is filled, b is refused as a whole
// and c is filled from a partial record. The order matters to the check of the summary, which
// expects a's line first and b's next.
TEST_F(UstationTest, ScriptFillsEachDrawingFromItsRecord) {
  AddDrawing("a", BuildTitleDrawing(OldDrawing()), kFullRecord);
  // b: a title longer than its field: the drawing is left as it was, nothing is cut.
  AddDrawing("b", BuildTitleDrawing(OldDrawing()),
             "\t<TITLE1>A TITLE THAT IS MUCH TOO LONG FOR ITS FIELD</TITLE1>\n\t<SEQNO>7</SEQNO>\n");
  // c: a location prefix before the plant area, a revision given with its slash, no SCALE in its
  // record (the field stays).
  TitleDrawing wide = OldDrawing();
  // The joined text "NB12" needs four characters, so the first field is widened to hold it.
  wide.widths[1] = 4;
  AddDrawing("c", BuildTitleDrawing(wide),
             "\t<LOCATION_PREFIX>NB</LOCATION_PREFIX>\n\t<PLANT_AREA_CODE>12</PLANT_AREA_CODE>\n"
             "\t<REVISION_NO>/0</REVISION_NO>\n\t<SEQNO>7</SEQNO>\n");
  // The extra MDL LOAD line must be logged as not run and must not stop the script.
  Script({"a", "b", "c"}, "VBA LOAD CRVN.MVBA\nMDL LOAD SOMETHING\n");
  // The exit code is 0 although b is not filled: a refused drawing is reported in the logs, not by
  // the code.
  ASSERT_EQ(Run(), 0) << output << Log();

  std::vector<std::string> a = Fields("a");
  ASSERT_EQ(a.size(), 49u);
  // The keys are the 1-based text numbers. #7 stays "PART", as the record names nothing for it;
  // the other nine entries come from the record and make up the "9 fields" of the summary.
  const std::map<int, std::string> expected = {
      {1, "660"}, {2, Pad("PUMP HOUSE", 24)}, {3, Pad("A & B; <C>", 24)}, {4, Pad("", 24)}, {5, Pad("FOURTH", 24)},
      {6, "M"},   {7, Pad("PART", 24)},      {8, Pad("1:50", 12)},        {9, "12345"},     {42, "/B"}};
  for (const auto& [n, v] : expected) EXPECT_EQ(a[size_t(n) - 1], v) << "#" << n;
  EXPECT_EQ(a[9], Pad("", 24));

  // SEQNO 7 would have fitted, but one value that is too long keeps the whole drawing byte for
  // byte as it was.
  EXPECT_EQ(ReadText(work + "/b.dgn"), BuildTitleDrawing(OldDrawing()));
  const std::string bLog = ReadText(work + "/b.log");
  EXPECT_NE(bLog.find("TITLE1 'A TITLE THAT IS MUCH TOO LONG FOR ITS FIELD' is longer than its field of 24 "
                      "characters, left unchanged"),
            std::string::npos)
      << bLog;
  EXPECT_EQ(bLog.find("fields populated"), std::string::npos) << bLog;

  std::vector<std::string> c = Fields("c");
  ASSERT_EQ(c.size(), 49u);
  EXPECT_EQ(c[0], "NB12");
  EXPECT_EQ(c[41], "/0");
  EXPECT_EQ(c[7], Pad("1:1", 12));
  EXPECT_EQ(c[8], "7    ");
  EXPECT_NE(ReadText(work + "/c.log").find("SCALE: absent, field left"), std::string::npos);

  const std::string summary = ReadText(work + "/populate.log");
  // A find result of 0 means that the summary starts with these lines, so nothing may be written
  // before them.
  EXPECT_EQ(summary.find("a.dgn populated, 9 fields\nb.dgn not populated: TITLE1 'A TITLE THAT IS MUCH TOO LONG"), 0u)
      << summary;
  EXPECT_NE(summary.find("\nc.dgn populated, 3 fields\n"), std::string::npos) << summary;
  const std::string log = Log();
  for (const char* line : {"\tkey-in VBA LOAD CRVN.MVBA\n", "\tkey-in (not run here) MDL LOAD SOMETHING\n",
                           "\tdesign file (-iD) C:\\Temp\\FieldFill\\a.dgn\n",
                           "b.dgn: TITLE1 'A TITLE THAT IS MUCH TOO LONG FOR ITS FIELD' is longer than its field of 24 "
                           "characters, left unchanged\n",
                           "\tkey-in QUIT\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // No file with ".ustn-new" in its path may stay behind, neither for the filled drawings nor for
  // the refused one.
  for (const auto& e : std::filesystem::directory_iterator(work))
    EXPECT_EQ(e.path().string().find(".ustn-new"), std::string::npos) << e.path();
}

// A title cell whose last text is the revision (#42), with nothing after it in the model: that
// text, the last element of its cache, gets its field filled like any other.
TEST_F(UstationTest, FieldOfTheTitleCellsLastTextIsFilled) {
  dgnbuild::ModelSpec model;
  model.name = "Sheet";
  model.graphics.push_back(dgnbuild::CellHeader("G-A1 TITLE DATA INFILL (5 DIGITS) v4"));
  // The revision's field is two wide, just enough for the slash and one letter: "C" in the record
  // becomes "/C".
  for (int n = 1; n <= 42; ++n) model.graphics.push_back(FieldText(n == 42 ? "Z" : "", n == 42 ? 2 : 24));
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  spec.nonModel = {dgnbuild::LevelTable(1), dgnbuild::LevelEntry(64, "Default", "")};
  AddDrawing("last", dgnbuild::BuildDesignFile(spec), "\t<TITLE1>PUMP HOUSE</TITLE1>\n\t<REVISION_NO>C</REVISION_NO>\n");
  Script({"last"});
  ASSERT_EQ(Run(), 0) << output << Log();
  const std::vector<std::string> fields = Fields("last");
  ASSERT_EQ(fields.size(), 42u);
  EXPECT_EQ(fields[41], "/C");   // the revision keeps its slash
  EXPECT_EQ(fields[1], Pad("PUMP HOUSE", 24));
  EXPECT_EQ(ReadText(work + "/populate.log"), "last.dgn populated, 2 fields\n");
}

// A run whose pieces are not all there logs why, exits 1 and touches no drawing.
TEST_F(UstationTest, MissingPiecesTouchNothing) {
  const std::string drawing = BuildTitleDrawing(OldDrawing());
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string application;
    const char* logLine;
  } cases[] = {
      {"unmarked application", [&] { WriteText(work + "/populate.ma", "something else\n"); },
       "C:\\Temp\\FieldFill\\populate.ma", "not an application this program runs"},
      {"missing application", [] {}, "C:\\Temp\\FieldFill\\none.ma", "not an application this program runs"},
      {"legacy application without its application file", [] {}, "revquash",
       "mdlapps\\revquash.ma is missing or not the REVQUASH application"},
      {"unmarked macro project", [&] { WriteText(root + "/drive_c/ws/system/vba/crvn.mvba", "x"); },
       "C:\\Temp\\FieldFill\\populate.ma", "macro project 'C:\\ws\\system\\vba\\crvn.mvba' not found"},
      {"missing script", [&] { std::filesystem::remove(work + "/populate.cmd"); }, "C:\\Temp\\FieldFill\\populate.ma",
       "start-up script (-iS) 'C:\\Temp\\FieldFill\\populate.cmd' not found"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh tree, as the arrange steps overwrite or remove pieces that the
    // next case needs.
    std::filesystem::remove_all(root + "/drive_c");
    Arrange();
    AddDrawing("a", drawing, kFullRecord);
    Script({"a"});
    // The sentinel file: a run that gets through its work removes it, as FaultsAndRecord shows, so
    // finding it here proves that the run stopped earlier.
    WriteText(work + "/Finished.txt", "running");
    // Spoils one piece after everything is in place, so that piece alone can be the cause of the
    // failure.
    c.arrange();
    EXPECT_EQ(Run(c.application), 1) << c.what << output;
    EXPECT_EQ(ReadText(work + "/a.dgn"), drawing) << c.what;
    EXPECT_FALSE(std::filesystem::exists(work + "/populate.log")) << c.what;
    EXPECT_TRUE(std::filesystem::exists(work + "/Finished.txt")) << c.what;
    EXPECT_NE(Log().find(c.logLine), std::string::npos) << c.what << "\n" << Log();
  }
}

// Drawings that cannot be filled are logged and left as they were; the rest are filled.
TEST_F(UstationTest, UnfillableDrawingsAreLeft) {
  TitleDrawing noCell = OldDrawing();
  noCell.titleCell = false;
  const struct {
    const char* base;
    std::string bytes;
    const char* record;
    const char* summary;
  } cases[] = {
      {"text", "not a design file\n", kFullRecord, "text.dgn not populated: not a compound file"},
      {"nocell", BuildTitleDrawing(noCell), kFullRecord, "nocell.dgn not populated: no title cell"},
      {"norecord", BuildTitleDrawing(OldDrawing()), nullptr, "norecord.dgn not populated: no record norecord.XML"},
  };
  std::vector<std::string> bases;
  for (const auto& c : cases) {
    AddDrawing(c.base, c.bytes, c.record);
    bases.push_back(c.base);
  }
  AddDrawing("good", BuildTitleDrawing(OldDrawing()), kFullRecord);
  // The good drawing comes last in the script, so it is filled only if the run goes on after all
  // three failures.
  bases.push_back("good");
  Script(bases);
  ASSERT_EQ(Run(), 0) << output << Log();
  const std::string summary = ReadText(work + "/populate.log");
  for (const auto& c : cases) {
    EXPECT_EQ(ReadText(work + "/" + c.base + ".dgn"), c.bytes) << c.base;
    EXPECT_NE(summary.find(std::string(c.summary) + "\n"), std::string::npos) << c.base << "\n" << summary;
    EXPECT_NE(ReadText(work + "/" + c.base + ".log").find("left unchanged"), std::string::npos) << c.base;
  }
  EXPECT_EQ(Fields("good")[0], "660");
}

// POPULATE depends on the earlier VBA LOAD line. Without it the step is skipped and logged, and
// the run still ends with 0.
TEST_F(UstationTest, ScriptWithoutTheMacroProjectPopulatesNothing) {
  const std::string drawing = BuildTitleDrawing(OldDrawing());
  AddDrawing("a", drawing, kFullRecord);
  Script({"a"}, "");
  EXPECT_EQ(Run(), 0) << output;
  EXPECT_EQ(ReadText(work + "/a.dgn"), drawing);
  EXPECT_NE(Log().find("POPULATE without the macro project loaded: skipped"), std::string::npos) << Log();
}

// Exit code 0 does not prove that drawings were filled: with "nooutput" the run reports success
// and changes nothing. The two faults act independently and are joined by a semicolon.
TEST_F(UstationTest, FaultsAndRecord) {
  const std::string drawing = BuildTitleDrawing(OldDrawing());
  const struct {
    const char* faults;
    bool filled, sentinelKept;
  } cases[] = {{"ustation:nooutput", false, false},
               {"ustation:keepsentinel", true, true},
               {"ustation:nooutput;ustation:keepsentinel", false, true}};
  for (const auto& c : cases) {
    // Written anew for each case, since a drawing filled by the case before would make the
    // comparison below meaningless.
    AddDrawing("a", drawing, kFullRecord);
    Script({"a"});
    WriteText(work + "/Finished.txt", "running");
    setenv("CORVANE_FAULT", c.faults, 1);
    EXPECT_EQ(Run(), 0) << c.faults << output;
    EXPECT_EQ(ReadText(work + "/a.dgn") != drawing, c.filled) << c.faults;
    EXPECT_EQ(std::filesystem::exists(work + "/Finished.txt"), c.sentinelKept) << c.faults;
  }
  unsetenv("CORVANE_FAULT");

  setenv("CORVANE_USTATION_RECORD", (root + "/record").c_str(), 1);
  Script({"a"});
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(Run(), 0);
  // Runs are numbered from 1 in the record folder, with the arguments one to a line and a copy of
  // the script beside them.
  EXPECT_EQ(ReadText(root + "/record/run2.args"),
            "-wsMS_OTWREG_NOCHECK=1\n-wsPW_DISABLE_INTEGRATION=1\n-wrC:\\ws\\\n-waC:\\Temp\\FieldFill\\populate.ma\n"
            "-iSC:\\Temp\\FieldFill\\populate.cmd\n-iLC:\\Temp\\FieldFill\\pop.log\n-iDC:\\Temp\\FieldFill\\a.dgn\n");
  EXPECT_EQ(ReadText(root + "/record/run1.iS"), "VBA LOAD CRVN.MVBA\nNEWFILE C:\\Temp\\FieldFill\\a.dgn\nPOPULATE\nQUIT\n");
}

// With the fault "hang" the work is done and the program waits until it is ended.
TEST_F(UstationTest, HangWaitsToBeEnded) {
  AddDrawing("a", BuildTitleDrawing(OldDrawing()), kFullRecord);
  Script({"a"});
  setenv("CORVANE_FAULT", "ustation:hang", 1);
  // Started with fork and exec instead of Shell, which would wait for the end; the pid is then the
  // batch program itself, so the signal below reaches it directly.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No shell is involved, so nothing is quoted. The workspace is given without its closing
    // backslash here, and the run must still find the macro project.
    execl(USTATION, USTATION, "-waC:\\Temp\\FieldFill\\populate.ma", "-wrC:\\ws", "-iSC:\\Temp\\FieldFill\\populate.cmd",
          "-iLC:\\Temp\\FieldFill\\pop.log", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit ends the child without running the test program's own
    // clean-up in it.
    _exit(127);
  }
  // Its log line, waited for at most kShowSeconds.
  bool waiting = false;
  for (const auto deadline = corvane_test::DeadlineIn(corvane_test::kShowSeconds);
       !waiting && corvane_test::MillisLeft(deadline) > 0;) {
    waiting = Log().find("waiting to be ended") != std::string::npos;
    if (!waiting) usleep(10000);
  }
  int status = 0;
  // With WNOHANG a result of 0 means that the child is still running; its pid would mean that it
  // had ended.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by itself";
  kill(pid, SIGKILL);
  corvane_test::WaitForEnd(pid, status, "the killed batch program");
  EXPECT_TRUE(waiting) << "waited " << corvane_test::kShowSeconds << " s for \"waiting to be ended\" in its log:\n"
                       << Log();
  EXPECT_TRUE(WIFSIGNALED(status));
  // The field is already filled although the program was killed, so the drawing was stored before
  // the wait began.
  EXPECT_EQ(Fields("a")[0], "660");
}

}  // namespace
}  // namespace populateedf
