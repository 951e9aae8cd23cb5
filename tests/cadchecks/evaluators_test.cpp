// The evaluators over drawings built with the fixture builder and read by the real sheetprobe and
// stampfind; pre-placed report texts only where the builder cannot make a case.
#include <filesystem>

#include "cad_fixture.h"
#include "olestorage/olestorage.h"
#include "olestorage/olewriter.h"

namespace cadchecks_test {
namespace {

using dgnbuild::CellHeader;
using dgnbuild::LevelEntry;
using dgnbuild::LevelTable;

class EvaluatorTest : public CadTest {};

// The cell text may carry a tip after %TIP% and a colour mark such as [r] in front. Check 1010
// reports the stamp's status and 1012 its dictionaries. Status 2 has two outcomes: with no expiry
// the file counts as modified (29), while the row with expiry 1000 counts as expired (-27). A
// border sheet is recognised by its file name, so even its bad stamp gives N/A and 0.
TEST_F(EvaluatorTest, WatermarkStatusesAndDictionaries) {
  const struct {
    const char* file;
    std::vector<std::string> graphics;
    int id;
    Outcome want;
  } cases[] = {
      {"wm_ok.dgn", {Watermark(1)}, 1010, {"OK", 0}},
      {"wm_modified.dgn", {Watermark(2)}, 1010,
       {"File Modified%TIP%The DGN file has been changed since the watermark was placed", 29}},
      {"wm_expired.dgn", {Watermark(2, "d", 1000)}, 1010,
       {"Stamp Expired%TIP%The CAD standard has been updated since", -27}},
      {"wm_conform.dgn", {Watermark(4)}, 1010, {"Stamped Invalid%TIP%The DGN file did not comply to the standard", 28}},
      // An invalid or unreadable stamp is no pass.
      {"wm_invalid.dgn", {Watermark(0)}, 1010, {"Stamped Invalid%TIP%Watermark Status=Invalid", 28}},
      {"wm_unknown.dgn", {Watermark(9)}, 1010, {"Stamped Invalid%TIP%Watermark Status=???", 28}},
      // Only the first block counts.
      {"wm_first.dgn", {Watermark(1), Watermark(4)}, 1010, {"OK", 0}},
      // No watermark: red by its own mark, but no failure.
      {"wm_none.dgn", {CellHeader("TITLE")}, 1010, {"[r]missing", 0}},
      {"Border_A1.dgn", {Watermark(4)}, 1010, {"N/A for Ref", 0}},
      {"dict_one.dgn", {Watermark(1, "Plant Design: KRL CAD 7.1")}, 1012, {"Plant Design: KRL CAD 7.1", 0}},
      {"dict_none.dgn", {CellHeader("TITLE")}, 1012, {"[r]none branded", 0}},
  };
  // Every row needs a file name of its own, because a listing made for one drawing would be read
  // again for the next of the same name.
  for (const auto& c : cases) {
    const std::string path = Drawing(c.file, Model(c.graphics));
    const Outcome got = Check(c.id, path);
    EXPECT_EQ(got.cell, c.want.cell) << c.file;
    EXPECT_EQ(got.result, c.want.result) << c.file;
  }
  // Not a V8 design file.
  Put(TempDir + "old.dgn", "not a compound file");
  // The file exists and can be read but is no compound file. That has a text and a code of its
  // own, 13, apart from a missing stamp.
  const Outcome old = Check(1010, TempDir + "old.dgn");
  EXPECT_EQ(old.cell, "DGN not v8");
  EXPECT_EQ(old.result, 13);
  EXPECT_NE(Log().find("Watermark found"), std::string::npos);
}

// Mode 0 asks for the status and mode 1 for the dictionaries. No drawing is built: EvalWatermark
// finds the listing under the name it would have made itself, the drawing's name with _wms.txt. A
// status text it does not know goes into the tip unchanged. Dictionary lines are joined up to the
// end mark, and the control byte does not reach the cell.
TEST_F(EvaluatorTest, WatermarkListingsThatAreOdd) {
  // Texts the lister does not write, pre-placed where the listing is looked for.
  const struct {
    const char* listing;
    int mode;
    Outcome want;
  } cases[] = {
      {"a.dgn\r\nWatermarks=1\r\nWatermark Start\r\nWatermark Status=OKAY\r\nWatermark End\r\n", 0,
       {"Stamped Invalid%TIP%Watermark Status=OKAY", 28}},
      {"a.dgn\r\nWatermarks=1\r\nWatermark Start\r\nWatermark Status=OK\r\nWatermark End\r\n"
       "Watermark Start\r\nWatermark Status=Conform Failed\r\nWatermark End\r\n",
       0, {"OK", 0}},
      {"NOT v8 DGN\r\n", 0, {"DGN not v8", 13}},
      {"a.dgn\r\nWatermarks=1\r\nWatermark Start\r\nWatermark Was certified Against The Following Dictionaries=\r\n"
       "one, two \x01\r\nthree\r\nWatermark End\r\n",
       1, {"one, two three", 0}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "odd" + std::to_string(n++);
    Put(TempDir + name + "_wms.txt", c.listing);
    std::string cell;
    EXPECT_EQ(EvalWatermark(TempDir + name + ".dgn", c.mode, cell), c.want.result) << c.listing;
    EXPECT_EQ(cell, c.want.cell) << c.listing;
  }
}

// The same English word need not have the same translation: "none" becomes "keine" for references
// but "fehlt" for the drawing scale, so the texts are translated per message. The [r] mark stays
// in front of the translated text.
TEST_F(EvaluatorTest, GermanTexts) {
  setenv("CORVANE_LANG", "de_DE", 1);
  const std::string plain = Drawing("plain.dgn", Model({CellHeader("TITLE")}));
  EXPECT_EQ(Check(1010, plain).cell, "[r]fehlt");
  EXPECT_EQ(Check(1012, plain).cell, "[r]keine");
  EXPECT_EQ(Check(1030, plain).cell, "keine");
  EXPECT_EQ(Check(1034, plain).cell, "keine");
  EXPECT_EQ(Check(3010, plain).cell, "fehlt");
}

TEST_F(EvaluatorTest, References) {
  std::vector<std::string> twelve;
  // Two more than the tip names. For this check the result stops at 10 as well, while the level
  // check returns its full count of 12.
  for (int i = 1; i <= 12; ++i) twelve.push_back(Reference("miss" + std::to_string(i) + ".dgn"));
  // A reference in a model other than the default one is reported with that model's name behind
  // it, so the user can tell where it is attached.
  dgnbuild::ModelSpec detail = Model({}, {Reference("gone.dgn")});
  detail.name = "Detail";
  detail.number = 1;
  const struct {
    const char* file;
    std::vector<dgnbuild::ModelSpec> models;
    int id;
    Outcome want;
  } cases[] = {
      {"r_local.dgn", {Model({}, {Reference("local_ref.dgn", true, 1, "C:\\pw\\local_ref.dgn")})}, 1030,
       {"Attached%TIP%All Ref Files Found", 0}},
      {"r_parent.dgn", {Model({}, {Reference("PW_WORKDIR:d0123\\parent_ref.dgn")})}, 1031,
       {"Attached%TIP%All Ref Files Found", 0}},
      {"r_file_url.dgn", {Model({}, {Reference("x", true, 1, "file://server/share/parent_ref.dgn")})}, 1032,
       {"Attached%TIP%All Ref Files Found", 0}},
      {"r_missing.dgn",
       {Model({}, {Reference("local_ref.dgn"), Reference("lost.dgn", false, 1, "C:\\x\\lost.dgn"),
                   Reference("also_lost.dgn")})},
       1032, {"Not Found%TIP%Not found in \"Reference Drawings\" lost.dgn,also_lost.dgn", 2}},
      {"r_twelve.dgn", {Model({}, twelve)}, 1032,
       {"Not Found%TIP%Not found in \"Reference Drawings\" miss1.dgn,miss2.dgn,miss3.dgn,miss4.dgn,miss5.dgn,"
        "miss6.dgn,miss7.dgn,miss8.dgn,miss9.dgn,miss10.dgn ...",
        10}},
      {"r_model.dgn", {Model(), detail}, 1032, {"Not Found%TIP%Not found in \"Reference Drawings\" gone.dgn[in model Detail]", 1}},
      {"r_none.dgn", {Model()}, 1030, {"none", 0}},
      {"r_border.dgn", {Model({}, {Reference("local_ref.dgn"), Reference("Border_A1.DGN")})}, 1034,
       {"OK%TIP%border_a1.dgn", 0}},
      {"r_border_off.dgn", {Model({}, {Reference("border_b2.dgn", false)})}, 1034, {"Off%TIP%border_b2.dgn ", 0}},
      {"r_no_border.dgn", {Model({}, {Reference("local_ref.dgn")})}, 1034, {"none", 1}},
      {"Border_sheet.dgn", {Model({}, {Reference("lost.dgn")})}, 1032, {"N/A for Ref", 0}},
  };
  for (const auto& c : cases) {
    const std::string path = Drawing(c.file, c.models);
    const Outcome got = Check(c.id, path);
    EXPECT_EQ(got.cell, c.want.cell) << c.file;
    EXPECT_EQ(got.result, c.want.result) << c.file;
  }
  // A report folder whose "Reference Drawings" lies beside its parent.
  CadCheckProjectId = FindProjectByPath("Projects\\Other\\Area2\\Sheets");
  const std::string path = Drawing("r_grand.dgn", Model({}, {Reference("gp_ref.dgn"), Reference("parent_ref.dgn")}));
  const Outcome got = Check(1032, path);
  EXPECT_EQ(got.cell, "Not Found%TIP%Not found in \"Reference Drawings\" parent_ref.dgn");
  EXPECT_EQ(got.result, 1);
}

// The uors per master follow from the unit ratio as 1000 * muDen / muNum: feet give 1000 * 3048 /
// 10000 = 304.8 and survey feet 1000 * 12000 / 39370 = 304.800610. The two kinds of feet differ
// only from the fourth decimal on, hence the six decimals. Survey feet give 0, metres and feet
// give -1, and a blank master label gives 1. Quote characters in labels appear as % and their
// decimal character code, 39 and 34.
TEST_F(EvaluatorTest, WorkingUnits) {
  auto units = [](const char* master, const char* sub, double muNum, double muDen) {
    dgnbuild::ModelSpec m = Model();
    m.masterLabel = master;
    m.subLabel = sub;
    m.muNum = muNum;
    m.muDen = muDen;
    return m;
  };
  const struct {
    const char* file;
    dgnbuild::ModelSpec model;
    Outcome want;
  } cases[] = {
      {"u_metric.dgn", units("m", "mm", 1, 1),
       {"m/mm/1000%TIP%one master unit=3.3 feet/uors per master=1000", -1}},
      {"u_feet.dgn", units("ft", "in", 10000, 3048),
       {"feet/ft/in/304.800000%TIP%one master unit=one foot/uors per master=304.800000", -1}},
      {"u_survey.dgn", units("sf", "sf", 39370, 12000),
       {"survey feet/sf/sf/304.800610%TIP%one master unit=one survey foot/uors per master=304.800610", 0}},
      {"u_quotes.dgn", units("'", "\"", 10000, 3048),
       {"feet/%39/%34/304.800000%TIP%one master unit=one foot/uors per master=304.800000", -1}},
      {"u_blank.dgn", units("", "mm", 1, 1), {"blank/mm/1000%TIP%one master unit=3.3 feet/uors per master=1000", 1}},
  };
  for (const auto& c : cases) {
    const Outcome got = Check(1090, Drawing(c.file, c.model));
    EXPECT_EQ(got.cell, c.want.cell) << c.file;
    EXPECT_EQ(got.result, c.want.result) << c.file;
  }
}

TEST_F(EvaluatorTest, LevelDescriptionsAndUnnamedCells) {
  // Of the three levels only Doors is reported. The default level may go without a description,
  // and the text "If used, add a description" counts as none.
  std::vector<std::string> levels = {LevelTable(1), LevelEntry(1, "Default", ""), LevelEntry(2, "Walls", "outer walls"),
                                     LevelEntry(3, "Doors", "If used, add a description")};
  Outcome got = Check(1065, Drawing("lv_one.dgn", Model(), levels));
  EXPECT_EQ(got.cell, "1%TIP%Missing descr for Doors");
  EXPECT_EQ(got.result, 1);
  // Twelve levels without a description: the cell and the result give the full count, while the
  // tip stops after ten names and ends in dots.
  levels = {LevelTable(1)};
  for (int i = 1; i <= 12; ++i) levels.push_back(LevelEntry(10 + i, "L" + std::to_string(i), ""));
  got = Check(1065, Drawing("lv_twelve.dgn", Model(), levels));
  EXPECT_EQ(got.cell, "12%TIP%Missing descr for L1; L2; L3; L4; L5; L6; L7; L8; L9; L10 ...");
  EXPECT_EQ(got.result, 12);
  // The default level is recognised whatever the case of its name.
  got = Check(1065, Drawing("lv_good.dgn", Model(), {LevelTable(1), LevelEntry(1, "default", ""), LevelEntry(2, "A", "a")}));
  EXPECT_EQ(got.cell, "OK");
  EXPECT_EQ(got.result, 0);

  // Names shorter than three characters count as unnamed, so the empty name and "AB" are counted
  // and "ABC" is not. The result is the count made negative.
  got = Check(1070, Drawing("cells.dgn", Model({CellHeader(""), CellHeader("AB"), CellHeader("ABC"), CellHeader("TITLE")})));
  EXPECT_EQ(got.cell, "2");
  EXPECT_EQ(got.result, -2);
}

// Check 3010 takes the scale from the drawing itself or through its border reference. A drawing's
// own scale is shown as "user" with result -1, and no scale at all gives 1. The tip depends on the
// value: 1.50 and 1.25 get it, 4.00 and 3.00 do not.
TEST_F(EvaluatorTest, DrawingScale) {
  Outcome got = Check(3010, Drawing("s_user.dgn", Model(), {Scale(1.5)}));
  EXPECT_EQ(got.cell, "user 1.50%TIP%Check Scale");
  EXPECT_EQ(got.result, -1);
  got = Check(3010, Drawing("s_four.dgn", Model(), {Scale(4)}));
  EXPECT_EQ(got.cell, "user 4.00");
  EXPECT_EQ(got.result, -1);
  got = Check(3010, Drawing("s_none.dgn", Model()));
  EXPECT_EQ(got.cell, "none");
  EXPECT_EQ(got.result, 1);

  // Through the border reference: the border's own scale times the reference's.
  Drawing("border_a1.dgn", Model(), {Scale(1.5)});
  // The border's 1.5 times the reference's 2 gives 3.00. The border has to be in the work folder
  // before the check runs, because its own report is made and read on the way.
  const std::string plan = Drawing("Plan_B.DGN", Model({}, {Reference("border_a1.dgn", true, 2)}));
  got = Check(3010, plan);
  EXPECT_EQ(got.cell, "border 3.00");
  EXPECT_EQ(got.result, 0);
  // Reading the border makes its report the current one. If the plan's were not put back, later
  // checks of the same row would read the border's report.
  EXPECT_EQ(DesignFileReportPath, TempDir + "Plan_B_ref.txt") << "the drawing's report is current again";
  // Here 1 times 1.25 gives 1.25, which is shown as "user" with the tip although it came through a
  // border. The result is still 0, not the -1 of a drawing's own scale.
  Drawing("border_a2.dgn", Model(), {Scale(1)});
  got = Check(3010, Drawing("Plan_C.DGN", Model({}, {Reference("border_a2.dgn", true, 1.25)})));
  EXPECT_EQ(got.cell, "user 1.25%TIP%Check Scale");
  EXPECT_EQ(got.result, 0);
  // The path is only looked at in lower case: the row's later checks see it as given.
  got = Check(2100, plan);
  EXPECT_NE(Log().find("Perform Check=2100 on C:\\Temp\\Plan_B.DGN"), std::string::npos);
  EXPECT_EQ(Check(3010, TempDir + "Border_A1.dgn").cell, "N/A for Ref");
}

// Drawings of one name in folders of their own below the work folder each get their own report
// and listing beside them, and a drawing's border is looked for beside it first.
TEST_F(EvaluatorTest, DrawingsOfOneNameInTheirOwnFoldersKeepTheirOwnReports) {
  // Both drawings reference the border at scale 2, so the differing cells come only from which
  // border file is found: 2 * 1.5 = 3.00 beside the first, 2 * 1 = 2.00 in the work folder for the
  // second.
  const std::string stamped = Drawing("doc-1-2\\Plan.dgn", Model({Watermark(1)}, {Reference("border_a1.dgn", true, 2)}));
  const std::string plain = Drawing("doc-3-4\\Plan.dgn", Model({}, {Reference("border_a1.dgn", true, 2)}));
  Drawing("doc-1-2\\border_a1.dgn", Model(), {Scale(1.5)});
  Drawing("border_a1.dgn", Model(), {Scale(1)});
  const struct {
    std::string path;
    Outcome stamp;
    std::string scale;
  } cases[] = {
      {stamped, {"OK", 0}, "border 3.00"},
      {plain, {"[r]missing", 0}, "border 2.00"},   // no border beside it: the work folder's
      {stamped, {"OK", 0}, "border 3.00"},      // made once, read again
  };
  // The first drawing is asked again after the second. With reports named by file name alone it
  // would now get the other drawing's stamp and scale.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome stamp = Check(1010, c.path);
    EXPECT_EQ(stamp.cell, c.stamp.cell);
    EXPECT_EQ(stamp.result, c.stamp.result);
    EXPECT_EQ(Check(3010, c.path).cell, c.scale);
  }
  // A report goes beside its drawing only inside the work folder or below it; for a drawing
  // elsewhere it goes into the work folder itself. C:\Tempest begins with the same letters as
  // C:\Temp but is another folder, so the comparison must respect the folder boundary.
  std::string report;
  for (const auto& [path, want] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\Temp\\doc-1-2\\Plan.pdf", "C:\\Temp\\doc-1-2\\Plan_ref.txt"},
           {"C:\\Temp\\Plan.pdf", "C:\\Temp\\Plan_ref.txt"},
           {"C:\\Tempest\\Plan.pdf", "C:\\Temp\\Plan_ref.txt"},
           {"D:\\Drawings\\Plan.pdf", "C:\\Temp\\Plan_ref.txt"}}) {
    MakeDesignFileReport(path, report, 0);
    EXPECT_EQ(report, want) << path;
  }
}

TEST_F(EvaluatorTest, FlagsAndLinestyleScale) {
  dgnbuild::ModelSpec solid = Model({dgnbuild::Simple(3, 64, true)});
  EXPECT_EQ(Check(2100, Drawing("d3.dgn", solid)).cell, "3D");
  EXPECT_EQ(Check(2100, Drawing("d2.dgn", Model({dgnbuild::Simple(3)}))).cell, "2D");
  EXPECT_EQ(Check(2250, Drawing("inroads.dgn", Model({dgnbuild::InroadsElement()}))).cell, "yes");
  EXPECT_EQ(Check(2250, Drawing("plain.dgn", Model())).cell, "no");
  // This reads the plain.dgn built by the line before, so the two must stay in this order.
  const Outcome acad = Check(1080, TempDir + "plain.dgn");
  EXPECT_EQ(acad.cell, "no");
  EXPECT_EQ(acad.result, 0);

  // The number of decimals differs with the value: 1 gives two, 0 is shown as "1.0", and others
  // give three. The texts are compared exactly, so a change of format fails here. Only 1.5 gets
  // the tip, and the result is 0 throughout.
  const struct {
    double value;
    const char* cell;
  } scales[] = {{1, "1.00"}, {0, "1.0"}, {2, "2.000"}, {1.5, "1.500%TIP%Check Scale"}};
  int n = 0;
  for (const auto& s : scales) {
    // The counter gives each value a new file, since a report made for one would be read again for
    // the next.
    const Outcome got = Check(4030, Drawing("ls" + std::to_string(n++) + ".dgn", Model(), {dgnbuild::DesignHeader(s.value)}));
    EXPECT_EQ(got.cell, s.cell) << s.value;
    EXPECT_EQ(got.result, 0);
  }
  // Without a design header there is no linestyle scale to read, which is told apart from a stored
  // 0.
  EXPECT_EQ(Check(4030, Drawing("ls_none.dgn", Model())).cell, "n/a");
}

// No report is made for a .pdf, so each evaluator leaves the text it starts with and returns 1.
// The result is what tells this from a drawing that was read: a readable drawing without a
// watermark shows the same "[r]missing" but returns 0.
TEST_F(EvaluatorTest, NoReportGivesTheFirstCellTextAsAFailure) {
  const struct {
    int id;
    const char* cell;
  } cases[] = {
      {1010, "[r]missing"}, {1012, "[r]none branded"}, {1030, "[y]unable to identify"}, {1034, "[y]unable to identify"},
      {1065, "[y]unable to identify"}, {1070, "[y]unable to identify"}, {1080, "no"}, {1090, "[y]unable to identify"},
      {2100, "2D"}, {2250, "no"}, {3010, "none"}, {4030, "n/a"},
  };
  for (const auto& c : cases) {
    const Outcome got = Check(c.id, TempDir + "drawing.pdf");
    EXPECT_EQ(got.cell, c.cell) << c.id;
    EXPECT_EQ(got.result, 1) << c.id;
  }
  // Ids without an evaluator give "undefined" and -1 without looking at the drawing, which does
  // not exist here. 0 is the id that custom rows carry.
  for (int id : {1014, 1020, 1036, 1040, 1050, 1060, 1100, 1105, 2020, 2150, 5030, 0}) {
    const Outcome got = Check(id, TempDir + "drawing.dgn");
    EXPECT_EQ(got.cell, "undefined");
    EXPECT_EQ(got.result, -1);
  }
}

TEST_F(EvaluatorTest, ReportsAreMadeOnceAndTimedOutOnesAreDeleted) {
  const std::string path = Drawing("once.dgn", Model({dgnbuild::Simple(3, 64, true)}));
  EXPECT_EQ(Check(2100, path).cell, "3D");
  // A report already there is read again, not remade.
  Put(TempDir + "once_ref.txt", "model name=Sheet\r\n");
  EXPECT_EQ(Check(2100, path).cell, "2D");

  // A sheetprobe that writes half a report and hangs: the run is ended and what it left goes.
  setenv("CORVANE_SLEEP_SCALE", "0", 1);
  setenv("CORVANE_TIMEOUT_SCALE", "0", 1);   // the hanging children are ended after the scaled polls
  const std::filesystem::path standIn = root + "/drive_c/Corvane/sys/sheetprobe";
  std::filesystem::remove(standIn);
  // The half report says model3d=1, so a check that read it would show "3D". The exec puts sleep
  // in the place of the shell, so ending the child ends the sleep too and leaves no process
  // behind.
  std::ofstream(standIn) << "#!/bin/sh\nfor last; do :; done\n"
                            "printf 'model name=Sheet\\r\\nmodel3d=1\\r\\n' > \"$CORVANE_PREFIX/drive_c/Temp/hang_ref.txt\"\n"
                            "exec sleep 30\n";
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  const std::string hang = Drawing("hang.dgn", Model());
  const Outcome got = Check(2100, hang);
  // "2D" with result 1 is the outcome without a report, so the half-written one was not used.
  EXPECT_EQ(got.cell, "2D");
  EXPECT_EQ(got.result, 1);
  // Left in place, the half report would be taken for a finished one by the next check, since an
  // existing report is not remade.
  EXPECT_FALSE(win::Exists(TempDir + "hang_ref.txt"));
  EXPECT_NE(Log().find("sheetprobe timed out on C:\\Temp\\hang.dgn"), std::string::npos);

  // A stampfind that stalls before its listing is in place leaves no listing to read.
  setenv("CORVANE_FAULT", "stampfind:stall=30", 1);
  const Outcome stalled = Check(1010, Drawing("stall.dgn", Model({Watermark(1)})));
  // The drawing carries a good stamp that would give "OK", so this text and result 1 show that no
  // listing was read.
  EXPECT_EQ(stalled.cell, "[r]missing");
  EXPECT_EQ(stalled.result, 1);
  EXPECT_FALSE(win::Exists(TempDir + "stall_wms.txt"));
}

// A drawing with a bit flipped in its compressed graphics is damaged: sheetprobe runs once, the
// drawing is logged as damaged and counted once, and every check of it fails as one without a
// report (stampfind is not run on it either).
TEST_F(EvaluatorTest, DamagedDrawingIsLoggedAndCountedOnce) {
  // The record of damaged drawings outlives a single check, so it is emptied first to make the
  // count below start from 0.
  ForgetDamagedDesignFiles();
  const std::string path = Drawing("damaged.dgn", Model({Watermark(1), dgnbuild::Simple(3, 64, true)}));
  {
    ole::CompoundFile cf;
    std::vector<ole::Node> tree;
    ASSERT_TRUE(cf.OpenFile(win::MapPath(path)) && ole::ReadTree(cf, tree));
    ole::Node* stream = ole::FindChild(tree, u"Dgn-Md");
    // The walk goes down one storage level per name. A name that is not found makes stream null
    // and the later steps keep it null, so the one assertion below covers the whole path. The last
    // name is written as two literals because "\x051" would be read as one longer hex escape.
    for (std::u16string_view name : {u"#000000", u"Dgn^G", u"\x05" u"1"})
      stream = stream ? ole::FindChild(stream->children, name) : nullptr;
    ASSERT_NE(stream, nullptr);
    // Flipping one bit leaves the length as it was, so the container stays well formed and the
    // damage shows only when the stream is unpacked.
    stream->data[stream->data.size() - 3] ^= 0x04;   // the stream's checksum
    Put(path, ole::WriteCompoundFile(tree));
  }
  // Check 2100 stands first and last, so the drawing is asked for again after it is known to be
  // damaged. The stamp in it is a good one, and 1010 must still fail.
  const struct {
    int id;
    const char* cell;
  } cases[] = {{2100, "2D"}, {1010, "[r]missing"}, {1090, "[y]unable to identify"}, {2100, "2D"}};
  for (const auto& c : cases) {
    const Outcome got = Check(c.id, path);
    EXPECT_EQ(got.cell, c.cell) << c.id;
    EXPECT_EQ(got.result, 1) << c.id;
  }
  EXPECT_EQ(DamagedDesignFileCount(), 1);
  const std::string log = Log();
  const std::string line = "\t***DAMAGED*** C:\\Temp\\damaged.dgn: sheetprobe cannot read the design file whole\n";
  // The second search starts behind the first hit, so a repeated line would be found. Together
  // with the count of 1 this shows that four checks make one entry.
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("stampfind cannot read"), std::string::npos) << log;
  // As after a time-out, no report may stay behind that a later check could take for a whole one.
  EXPECT_FALSE(win::Exists(TempDir + "damaged_ref.txt"));
  ForgetDamagedDesignFiles();
  EXPECT_EQ(DamagedDesignFileCount(), 0);
}

TEST_F(EvaluatorTest, RealDesignFiles) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  const std::string v8 = fixtures + "/dgn/test_dgnv8.dgn";
  EXPECT_EQ(Check(2100, v8).cell, "3D");
  // This file has 10000 uors per master where the built drawings have 1000, so the figure must
  // come from the file and not from a fixed value.
  const Outcome units = Check(1090, v8);
  EXPECT_EQ(units.cell, "m/mm/10000%TIP%one master unit=3.3 feet/uors per master=10000");
  EXPECT_EQ(units.result, -1);
  const Outcome stamp = Check(1010, v8);
  EXPECT_EQ(stamp.cell, "[r]missing");
  // 0 means that the file was read and holds no watermark; 1 would mean that there was no listing.
  EXPECT_EQ(stamp.result, 0);
  // Design files of the older format get the same answer as a file that is no design file at all.
  for (const char* v7 : {"/dgn/smalltest.dgn", "/dgn/seed_3d.dgn"}) {
    const Outcome got = Check(1010, fixtures + v7);
    EXPECT_EQ(got.cell, "DGN not v8") << v7;
    EXPECT_EQ(got.result, 13) << v7;
  }
}

// A drawing's texts that read as the report's key lines, alone and behind a CR, an LF or both,
// change no check: every evaluator gives what it gives for the same drawing whose texts say "x".
TEST_F(EvaluatorTest, TextsThatReadAsKeyLinesChangeNoCheck) {
  // Each of these lines would change some check if it were taken for one of the report's own:
  // "model3d=1" would turn "2D" into "3D", and "uors per master=12.000000" would change the units
  // cell.
  const std::vector<std::string> keys = {"model3d=1", "INROADS FILE", "AUTOCAD LINESTYLE", "RULEMELD DRAWINGSCALE=2.50",
                                         "LINESTYLESCALE=1.50", "  reference filename=missing.dgn",
                                         "off  reference filename=gone.dgn", "  full reference path=file://lost.dgn",
                                         "  reference Scale=  3.0000", "level name=Orphan", "level description=",
                                         "CELL name=", "master unit label=ft", "sub unit label=in",
                                         "one master unit=one survey foot", "uors per master=12.000000",
                                         "Watermark Start", "Watermark Status=OK", "Watermark End"};
  // Both drawings get one text for each pair of key and separator, 19 * 4 = 76, so they differ in
  // nothing but what the texts say. With the empty separator the key follows the x on the same
  // line; with the others it would start a line of its own if the line end reached the report
  // unchanged.
  auto drawing = [&](const std::string& file, bool forged) {
    std::vector<std::string> graphics = {CellHeader("NOTES")};
    for (const std::string& key : keys)
      for (const char* before : {"", "\r", "\n", "\r\n"}) {
        dgnbuild::TextSpec t;
        t.text = forged ? "x" + std::string(before) + key : "x";
        t.fields = {{1, 1}};
        t.component = true;
        graphics.push_back(dgnbuild::Text(t));
      }
    return Drawing(file, Model(graphics), {LevelTable(1), LevelEntry(64, "Default", "")});
  };
  const std::string forged = drawing("forged.dgn", true), plain = drawing("plain.dgn", false);
  // The expected values come from the plain drawing and not from fixed texts, so a later change of
  // wording in a check does not disturb this test.
  for (int id : {1010, 1012, 1030, 1032, 1034, 1065, 1070, 1080, 1090, 2100, 2250, 3010, 4030}) {
    const Outcome want = Check(id, plain), got = Check(id, forged);
    EXPECT_EQ(got.cell, want.cell) << id;
    EXPECT_EQ(got.result, want.result) << id;
  }
}

}  // namespace
}  // namespace cadchecks_test
