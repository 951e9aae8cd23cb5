// sheetprobe end to end: the report line by line for built drawings, every exit code, the working
// folder under TEMP, the thumbnail, and the real design files from outside the project.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dgnbuild.h"
#include "dgnwalk/dgnwalk.h"
#include "winapi/winapi.h"
#include "testutil.h"

using namespace dgnbuild;
using testutil::Crlf;
using testutil::ListFolder;
using testutil::ReadFile;
using testutil::RunResult;
using testutil::TempDir;


namespace {

const std::string kCounts0 =
    "0 Line #ELMS\n0 Curv #ELMS\n0 Cell #ELMS\n0 Text #ELMS\n0 Dimension #ELMS\n0 nShape #ELMS\n"
    "0 nComplex #ELMS\n0 n3d #ELMS\n0 nRast #ELMS\n0 nOther #ELMS\n#ALLELMS 0;0;0;0;0;0;0;0;0;0\n";

struct Probe {
  TempDir dir;
  std::map<std::string, std::string> env() const {
    return {{"TEMP", dir / "temp"}, {"CORVANE_PREFIX", dir / "prefix"}, {"TZ", "UTC"}};
  }
  Probe() { std::filesystem::create_directories(dir / "temp"); }
  // Runs sheetprobe on `dgn` with six or more arguments; the report lands in `report`.
  RunResult RunOn(const std::string& dgn, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {SHEETPROBE_EXE, dgn, "-1", "0", "0", "0", dir / "report.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = testutil::Run(args, env());
    report = ReadFile(dir / "report.txt");
    return r;
  }
  std::string Build(const DesignSpec& spec, const std::string& name = "d.dgn") {
    testutil::WriteFile(dir / name, BuildDesignFile(spec));
    return dir / name;
  }
  std::string report;
};

ModelSpec Model(uint32_t number, std::string name) {
  ModelSpec m;
  m.number = number;
  m.name = std::move(name);
  return m;
}

TextSpec CellText(std::string text, std::vector<Field> fields) {
  TextSpec t;
  t.text = std::move(text);
  t.fields = std::move(fields);
  t.component = true;
  return t;
}

}  // namespace

TEST(Report, EmptyModelWithoutGraphics) {
  Probe p;
  DesignSpec spec;
  ModelSpec m = Model(0, "Default");
  m.graphicCache = false;
  spec.models = {m};
  RunResult r = p.RunOn(p.Build(spec));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(p.report, Crlf("model name=Default\n"
                           "model description=\n"
                           "master unit label=m\n"
                           "one master unit=3.3 feet\n"
                           "uors per master=1000.000000\n"
                           "sub unit label=mm\n"
                           "global origin=(0.000000, 0.000000, 0.000000)\n"
                           "model id=0\n"
                           "lastmodified=        0\n"
                           "model type=normal\n"
                           " extent=0,0,0,0,0,0\n"
                           "\n"
                           "NO graphic elements\n"
                           "\n" +
                           kCounts0));
}

// Every section of the report: scales, two models with levels and references, cells with
// enter-data fields, a watermark, cell strings, WBS and dimension-level texts, the 3D and InRoads
// markers and the counters.
TEST(Report, FullDrawingLineByLine) {
  Probe p;
  DesignSpec spec;
  const uint8_t twenty[4] = {0xA0, 0x42, 0x00, 0x00};
  spec.nonModel = {DesignHeader(1.5), CheckerScale(twenty), LevelTable(1),
                   LevelEntry(64, "Default", "", true, false), LevelEntry(10, "G-Dimension", "dims", false, true),
                   LevelEntry(11, "", "no name: dropped"), LevelTable(7), LevelEntry(12, "Under7", "")};
  ModelSpec sheet = Model(0, "Sheet");
  sheet.description = "Title sheet";
  sheet.masterLabel = "ft";
  sheet.subLabel = "in";
  sheet.muNum = 1;
  sheet.muDen = 0.3048;
  sheet.suNum = 12;
  sheet.suDen = 0.3048;
  sheet.origin[0] = 1.5;
  sheet.lastModified = 1490737306000.0;
  sheet.range[3] = 100;
  sheet.range[4] = 200;
  ReferenceSpec ref;
  ref.description = "site";
  ref.fileName = "site.dgn";
  ref.logicalName = "S1";
  ref.modelName = "Default";
  ref.fullPath = "C:\\p\\site.dgn";
  ref.scale = 2;
  ref.refOrigin[0] = 1.25;
  ReferenceSpec off = ref;
  off.on = false;
  off.fileName = "off.dgn";
  ReferenceSpec skipped = ref;
  skipped.skipped = true;
  ReferenceSpec raster;
  raster.description = "scan";
  raster.fileName = "scan.tif";
  raster.fullPath = "C:\\p\\scan.tif";
  const uint8_t one[4] = {0x80, 0x40, 0x00, 0x00};
  sheet.controls = {Reference(ref), RasterReference(raster), Reference(skipped), Reference(off), CheckerScale(one)};
  WatermarkSpec wm;
  wm.user = "checker";
  wm.computer = "SRV";
  wm.dictionaries = "std.dic";
  wm.timeStamped = 315626635;
  TextSpec dimText;
  dimText.text = "12.5";
  dimText.is3d = true;
  dimText.font = 200;
  dimText.level = 10;
  TextSpec wbs;
  wbs.text = "WBS 1.2.3";
  sheet.graphics = {Simple(3),
                    Simple(3, 64, true),
                    CellHeader("TITLE"),
                    Text(CellText("DRAWING 123", {{1, 7}})),
                    Text(CellText("AB", {{1, 1}, {2, 1}})),
                    Text(CellText("Checked Against XYZ", {})),
                    CellHeader("SIG", WatermarkLinkages(wm)),
                    Text(wbs),
                    Text(dimText),
                    InroadsElement(),
                    Simple(33),
                    Simple(6),
                    Simple(14),
                    Simple(19),
                    Simple(37),
                    TextNode(),
                    Simple(16)};
  ModelSpec second = Model(1, "Plan");
  second.modelType = 1;
  second.graphicCache = false;
  spec.models = {sheet, second};
  RunResult r = p.RunOn(p.Build(spec));
  EXPECT_EQ(r.exitCode, 0);
  const std::string levels =
      "level id=64\nlevel name=Default\nlevel description=\nlevel displayed=Yes\nlevel frozen=No\n"
      "level id=10\nlevel name=G-Dimension\nlevel description=dims\nlevel displayed=No\nlevel frozen=Yes\n";
  const std::string expected =
      "LINESTYLESCALE= 1.50\n"
      "RULEMELD DRAWINGSCALE=20.00\n"
      "model name=Sheet\n"
      "model description=Title sheet\n"
      "master unit label=ft\n"
      "one master unit=one foot\n"
      "uors per master=304.800000\n"
      "sub unit label=in\n"
      "global origin=(1.500000, 0.000000, 0.000000)\n"
      "model id=0\n"
      "lastmodified=1490737306000\n"
      "model type=normal\n" +
      levels +
      " reference 1\n"
      "  reference description=site\n"
      "  reference filename=site.dgn\n"
      "  reference logical name=S1\n"
      "  reference model name=Default\n"
      "  full reference path=C:\\p\\site.dgn\n"
      "  reference Ref Origin=  1.2500,   0.0000,   0.0000\n"
      "  reference Master Origin=  0.0000,   0.0000,   0.0000\n"
      "  reference Scale=  2.0000\n"
      "  reference Sin and Cos=  0.0000,   1.0000\n"
      " raster reference 1\n"
      "  reference description=scan\n"
      "  reference filename=scan.tif\n"
      "  reference logical name=\n"
      "  full reference path=C:\\p\\scan.tif\n"
      " reference 2\n"
      "  reference description=site\n"
      "off  reference filename=off.dgn\n"
      "  reference logical name=S1\n"
      "  reference model name=Default\n"
      "  full reference path=C:\\p\\site.dgn\n"
      "  reference Ref Origin=  1.2500,   0.0000,   0.0000\n"
      "  reference Master Origin=  0.0000,   0.0000,   0.0000\n"
      "  reference Scale=  2.0000\n"
      "  reference Sin and Cos=  0.0000,   1.0000\n"
      " extent=0,0,0,100,200,0\n"
      "RULEMELD DRAWINGSCALE= 1.00\n"
      "model3d=1\n"
      "CELL name=TITLE\n"
      ", string=<<DRAWING>> 123\n"
      ", string=<<A<<B>>\n"
      "CELLSTRING checked against xyz\n"
      "3 edfields in cell, non-ed-text at pos 4\n"
      "CELL name=SIG\n"
      "Watermark Start\n"
      "Watermark Type=Certification Stamp\n"
      "Watermark Cell=SIG\n"
      "Watermark File Info=" + p.dir / "d.dgn" + "\n"
      "Watermark Extra Info=\n"
      "Watermark Stamped By User=checker\n"
      "Watermark Date Stamped=Wed Jan 02 02:03:55 1980\n"
      "Watermark Expiry Date=No Expiry\n"
      "Watermark Computer Name=SRV\n"
      "Watermark Total Elements Verified=0\n"
      "Watermark Number OF Files=1\n"
      "Watermark Excluded Cells=\n"
      "Watermark Status=OK\n"
      "Watermark Created By Sheetmeld Server Version=5.01\n"
      "Watermark Certifies The Master Design File Only\n"
      "Watermark Certifies Visible Elements And Not Graphical Settins\n"
      "Watermark Was certified Against The Following Dictionaries=\n"
      "std.dic\n"
      "Watermark End\n"
      "WBSTEXT wbs 1.2.3\n"
      "AUTOCAD TEXT ON DIM LEVEL: 12.5 on G-Dimension\n"
      "\n"
      "INROADS FILE\n"
      "model name=Plan\n"
      "model description=\n"
      "master unit label=m\n"
      "one master unit=3.3 feet\n"
      "uors per master=1000.000000\n"
      "sub unit label=mm\n"
      "global origin=(0.000000, 0.000000, 0.000000)\n"
      "model id=1\n"
      "lastmodified=        0\n"
      "model type=sheet\n" +
      levels +
      " extent=0,0,0,0,0,0\n"
      // Line: 3 3 3(inroads); Curv: 16; Cell: 2 2; Text: 17 x5 + 7 x1 ... see the element list above.
      "3 Line #ELMS\n1 Curv #ELMS\n2 Cell #ELMS\n6 Text #ELMS\n1 Dimension #ELMS\n1 nShape #ELMS\n"
      "1 nComplex #ELMS\n1 n3d #ELMS\n0 nRast #ELMS\n1 nOther #ELMS\n#ALLELMS 3;1;2;6;1;1;1;1;0;1\n";
  EXPECT_EQ(p.report, Crlf(expected));
}

// The count line that closes a model carries the count alone, and the next model's cells start
// without the position of the last one.
TEST(Report, ClosingCountLineOfEachModel) {
  Probe p;
  DesignSpec spec;
  ModelSpec first = Model(0, "A");
  first.graphics = {CellHeader("TITLE"), Text(CellText("AB", {{1, 1}, {2, 1}})), Text(CellText("note", {}))};
  ModelSpec second = Model(1, "B");
  second.graphics = {Text(CellText("CD", {{1, 1}, {2, 1}})), CellHeader("NEXT")};
  spec.models = {first, second};
  ASSERT_EQ(p.RunOn(p.Build(spec)).exitCode, 0);
  const size_t cut = p.report.find("model name=B");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(p.report.find("\r\n2 edfields in cell\r\nmodel name=B"), cut - 22) << p.report;
  EXPECT_NE(p.report.find("\r\n2 edfields in cell\r\nCELL name=NEXT\r\n", cut), std::string::npos) << p.report;
  EXPECT_EQ(p.report.find("non-ed-text"), std::string::npos) << p.report;
}

TEST(Report, UnitLines) {
  struct Case { double num, den; const char* line; };
  const Case cases[] = {
      {1, 1, "one master unit=3.3 feet"},
      {12, 3.6576, "one master unit=one foot"},
      {1, 3048.0, "one master unit=one foot"},
      {39370.0, 12000.0, "one master unit=one survey foot"},
      {1, 0.304801, "one master unit=one survey foot"},
      {1000, 1, "one master unit=0.0 feet"},
  };
  for (const Case& c : cases) {
    Probe p;
    DesignSpec spec;
    ModelSpec m = Model(0, "M");
    m.muNum = c.num;
    m.muDen = c.den;
    spec.models = {m};
    ASSERT_EQ(p.RunOn(p.Build(spec)).exitCode, 0);
    EXPECT_NE(p.report.find(std::string(c.line) + "\r\n"), std::string::npos) << c.line << "\n" << p.report;
  }
}

TEST(CommandLine, ExitCodesAndMessages) {
  Probe p;
  DesignSpec spec;
  spec.models = {Model(0, "M")};
  const std::string dgn = p.Build(spec);
  testutil::WriteFile(p.dir / "plain.txt", "just text\n");
  const std::string out = p.dir / "r.txt";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string printed;
    bool reportMade;
  };
  const std::string usage = "Usage is dgnlens v8dgnfilename levelname color weight style outfile [bitmapfile]. Exit...\n";
  const Case cases[] = {
      {{dgn, "-1", "0", "0", "0"}, -1, usage, false},
      {{dgn, "-1", "256", "0", "0", out}, -4, "color must be in range 0..255. Exit...\n", false},
      {{dgn, "-1", "-1", "0", "0", out}, -4, "color must be in range 0..255. Exit...\n", false},
      {{dgn, "-1", "abc", "32", "0", out}, -5, "weight must be in range 0..31. Exit...\n", false},
      {{dgn, "-1", "0", "31", "8", out}, -6, "style must be in range 0..7. Exit...\n", false},
      {{dgn, "-1", "300", "99", "99", out}, -4, "color must be in range 0..255. Exit...\n", false},
      {{dgn, "-1", "0", "0", "0", p.dir / "missing/r.txt"}, -2, "Could not create " + p.dir / "missing/r.txt" + ". Exit...\n", false},
      {{p.dir / "plain.txt", "-1", "0", "0", "0", out}, -2, "", true},
      {{dgn, "-1", "255", "31", "7", out}, 0, "", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    std::vector<std::string> args = {SHEETPROBE_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = testutil::Run(args, p.env());
    EXPECT_EQ(r.exitCode, c.code) << c.args.back();
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(std::filesystem::exists(out), c.reportMade) << c.args.back();
  }
  EXPECT_NE(ReadFile(out).find("model name=M\r\n"), std::string::npos);
}

TEST(CommandLine, NotV8Files) {
  Probe p;
  // A compound file without the model storage, and the older files of the shared fixtures when
  // they are beside the checkout.
  std::vector<std::string> files;
  if (const std::string shared = corvane_test::SharedFixtures(); !shared.empty())
    files = {shared + "/dgn/smalltest.dgn", shared + "/dgn/seed_3d.dgn"};
  testutil::WriteFile(p.dir / "text.dgn", "hello");
  files.push_back(p.dir / "text.dgn");
  testutil::WriteFile(p.dir / "other.dgn", WriteCompoundFile({StreamNode(u"WordDocument", "x")}));
  files.push_back(p.dir / "other.dgn");
  files.push_back(p.dir / "no-such-file.dgn");
  for (const std::string& f : files) {
    RunResult r = p.RunOn(f);
    EXPECT_EQ(r.exitCode, -2) << f;
    EXPECT_EQ(r.out, "") << f;
    EXPECT_EQ(p.report, "Not a V8 dgn file.\r\n") << f;
    EXPECT_TRUE(ListFolder(p.dir / "temp").empty()) << f;
  }
}

// Another program's compound file is no design file, whatever rule of the format its tables keep
// or break (a spreadsheet written by python3-xlwt, as it is, with the root's name length a
// spreadsheet program leaves, and with a stream's size past its chain); a design file breaking
// the same rule is damaged, one with that root reads.
TEST(CommandLine, OtherProgramsCompoundFilesAreNotV8WhateverTheirTablesHold) {
  if (testutil::Shell("/usr/bin/python3 -c 'import xlwt' 2>&1").size()) GTEST_SKIP() << "python3-xlwt not installed";
  Probe p;
  int rc = 0;
  testutil::Shell("/usr/bin/python3 -c \"import xlwt; w=xlwt.Workbook(); s=w.add_sheet('S'); "
                  "[s.write(r, 0, 'row %d' % r) for r in range(400)]; w.save('" + p.dir / "book.xls" + "')\" 2>&1",
                  &rc);
  ASSERT_EQ(rc, 0);
  const std::string book = ReadFile(p.dir / "book.xls");
  DesignSpec spec;
  spec.models = {Model(0, "M")};
  const std::string drawing = ReadFile(p.Build(spec));
  // The directory entry named `name` (the root: "Root Entry").
  auto entry = [](const std::string& file, std::u16string name) {
    std::string pattern;
    for (char16_t c : name) pattern += std::string{char(c), '\0'};
    for (size_t at = 512; at + 128 <= file.size(); at += 128)
      if (file.compare(at, pattern.size() + 2, pattern + std::string(2, '\0')) == 0) return at;
    return std::string::npos;
  };
  auto rootLength0 = [&](std::string b) {
    b[entry(b, u"Root Entry") + 64] = 0;
    return b;
  };
  auto sizePastChain = [&](std::u16string name) {
    return [&, name](std::string b) {
      const uint32_t size = 3000000;
      std::memcpy(&b[entry(b, name) + 120], &size, 4);
      return b;
    };
  };
  const struct {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"the spreadsheet", book, -2},
      {"the spreadsheet with its root's name length 0", rootLength0(book), -2},
      {"the spreadsheet with a stream's size past its chain", sizePastChain(u"Workbook")(book), -2},
      {"the drawing with its root's name length 0", rootLength0(drawing), 0},
      {"the drawing with a stream's size past its chain", sizePastChain(u"Dgn~Mh")(drawing), -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testutil::WriteFile(p.dir / "file.dgn", c.bytes));
    std::filesystem::remove(p.dir / "report.txt");
    const RunResult r = p.RunOn(p.dir / "file.dgn");
    EXPECT_EQ(r.exitCode, c.code);
    const std::string expected = c.code == -2 ? "Not a V8 dgn file.\r\n" : c.code == 0 ? "model name=M\r\n" : "";
    EXPECT_EQ(c.code == 0 ? p.report.find(expected) != std::string::npos : p.report == expected, true) << p.report;
    EXPECT_TRUE(ListFolder(p.dir / "temp").empty());
  }
}

// Each run works in a folder of its own under TEMP: loose files of an earlier run are not merged,
// unrelated files in TEMP stay, and the folder is gone at the end. TEMP unset: "c:\TEMP".
TEST(CommandLine, WorkingFolderUnderTemp) {
  Probe p;
  DesignSpec spec;
  spec.models = {Model(0, "Current")};
  const std::string dgn = p.Build(spec);
  // What an aborted run of another drawing would have left, and files that belong to others.
  DesignSpec old;
  old.models = {Model(0, "Stale"), Model(5, "StaleToo")};
  const std::vector<std::string> foreign = {"Dgn-Md@#000005@Dgn~Mh", "$keep.txt", "dgn-notes.txt", "modelelm.1"};
  for (const std::string& f : foreign) testutil::WriteFile(p.dir / ("temp/" + f), "foreign");
  ASSERT_EQ(p.RunOn(dgn).exitCode, 0);
  EXPECT_NE(p.report.find("model name=Current\r\n"), std::string::npos);
  EXPECT_EQ(p.report.find("model id=5"), std::string::npos);
  EXPECT_EQ(ListFolder(p.dir / "temp"), ([&] { auto v = foreign; std::sort(v.begin(), v.end()); return v; })());

  std::map<std::string, std::string> env = p.env();
  env["TEMP"] = "";
  std::filesystem::create_directories(p.dir / "prefix/drive_c/TEMP");
  RunResult r = testutil::Run({SHEETPROBE_EXE, dgn, "-1", "0", "0", "0", p.dir / "r2.txt"}, env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(ReadFile(p.dir / "r2.txt").find("model name=Current"), std::string::npos);
  EXPECT_TRUE(ListFolder(p.dir / "prefix/drive_c/TEMP").empty());
}

// The thumbnail is a valid bitmap file: header size fields agree with the file and the pixels.
TEST(CommandLine, ThumbnailIsAValidBitmap) {
  Probe p;
  DesignSpec spec;
  spec.models = {Model(0, "M")};
  spec.thumbnailDib = SampleDib(5, 3);
  // Picture bytes that look like a zlib header must not cost the picture.
  spec.thumbnailDib->replace(44, 4, std::string("\x78\x9C\x78\x5E", 4));
  const std::string dgn = p.Build(spec);
  ASSERT_EQ(p.RunOn(dgn, {p.dir / "t.bmp"}).exitCode, 0);
  std::string bmp = ReadFile(p.dir / "t.bmp");
  ASSERT_GE(bmp.size(), 54u);
  uint32_t size, reserved, offset;
  std::memcpy(&size, &bmp[2], 4);
  std::memcpy(&reserved, &bmp[6], 4);
  std::memcpy(&offset, &bmp[10], 4);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(size, bmp.size());
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(offset, 54u);
  EXPECT_EQ(bmp.substr(14), spec.thumbnailDib.value());
  EXPECT_NE(p.report.find("#ALLELMS"), std::string::npos) << "count lines follow the thumbnail";

  // Eight arguments: no thumbnail. A drawing without one: no file.
  ASSERT_EQ(p.RunOn(dgn, {p.dir / "t8.bmp", "extra"}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(p.dir / "t8.bmp"));
  spec.thumbnailDib.reset();
  ASSERT_EQ(p.RunOn(p.Build(spec, "n.dgn"), {p.dir / "n.bmp"}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(p.dir / "n.bmp"));
}

// Hostile containers and elements: streams named to leave the folder, a huge model number, a
// linkage with a zero step, sizes past the cache. The run ends normally and writes nothing outside.
TEST(CommandLine, HostileDrawingsStayInTheirFolder) {
  Probe p;
  auto stream = StreamNode;
  Node md = StorageNode(u"Dgn-Md");
  Node model = StorageNode(u"#FFFFFF");
  std::string header(4100, '\0');
  ElementSpec e;
  e.type = 66;
  e.flags = 0;
  e.body = std::string(464, '\0');
  e.linkages = std::string("\x00\x51\xD2\x56", 4) + StringLinkage(1, "never");
  header += Element(e);
  // The model header is compressed as every model header is (one that is not is damaged).
  uLongf n = compressBound(uLong(header.size()));
  std::string packed(n, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(header.data()),
            uLong(header.size()), 6);
  packed.resize(n);
  model.children = {stream(u"Dgn~Mh", packed)};
  md.children = {model};
  const std::vector<Node> root = {md, StorageNode(u"Dgn^Nm"), stream(u"../escaped", "x"), stream(u"..", "y"),
                                  stream(u"a/b", "z")};
  testutil::WriteFile(p.dir / "h.dgn", WriteCompoundFile(root));
  std::filesystem::create_directories(p.dir / "temp/inner");
  RunResult r = testutil::Run({SHEETPROBE_EXE, p.dir / "h.dgn", "-1", "0", "0", "0", p.dir / "report.txt"},
                    {{"TEMP", p.dir / "temp/inner"}, {"CORVANE_PREFIX", p.dir / "prefix"}});
  EXPECT_EQ(r.exitCode, 0);
  std::string report = ReadFile(p.dir / "report.txt");
  EXPECT_NE(report.find("model id=16777215\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("model name=\r\n"), std::string::npos);
  EXPECT_TRUE(ListFolder(p.dir / "temp/inner").empty());
  EXPECT_EQ(ListFolder(p.dir / "temp"), std::vector<std::string>{"inner"});
}

namespace {

// Runs sheetprobe with standard error kept in `err` (through a shell that only redirects it).
RunResult RunKeepingStderr(const Probe& p, std::vector<std::string> args, std::string& err,
                           const std::string& cwd = "") {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$SHEETPROBE_ERR\"", SHEETPROBE_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = p.env();
  env["SHEETPROBE_ERR"] = p.dir / "stderr.txt";
  RunResult r = testutil::Run(argv, env, cwd);
  err = ReadFile(p.dir / "stderr.txt");
  return r;
}

// Where a stream's directory entry lies: its UTF-16 name starts the entry.
size_t DirEntryOf(const std::string& file, const std::u16string& name) {
  std::string pattern;
  for (char16_t c : name) pattern += std::string{char(c & 0xFF), char(c >> 8)};
  return file.find(pattern);
}

void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

}  // namespace

// Paths of the command line name the files of the folder sheetprobe was started in, though the run
// then works under TEMP elsewhere: a relative design file, report and bitmap.
TEST(CommandLine, RelativePathsAreTakenFromTheStartFolder) {
  Probe p;
  DesignSpec spec;
  spec.models = {Model(0, "Relative")};
  spec.thumbnailDib = SampleDib(2, 2);
  std::filesystem::create_directories(p.dir / "start/sub");
  testutil::WriteFile(p.dir / "start/sub/r.dgn", BuildDesignFile(spec));
  RunResult r = testutil::Run({SHEETPROBE_EXE, "sub\\r.dgn", "-1", "0", "0", "0", "out.txt", "sub/r.bmp"}, p.env(),
                              p.dir / "start");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(p.dir / "start/out.txt").rfind("model name=Relative\r\n", 0), 0u);
  EXPECT_EQ(ReadFile(p.dir / "start/sub/r.bmp").substr(0, 2), "BM");
  EXPECT_TRUE(ListFolder(p.dir / "temp").empty());
}

// A design file whose container or streams cannot be read whole is an error: a line on standard
// error, exit -3 and no report (a part of one would read as complete). A file that is refused says
// why on standard error.
TEST(CommandLine, DamagedFilesAreErrorsWithoutAReport) {
  Probe p;
  DesignSpec spec;
  ModelSpec m = Model(0, "Whole");
  m.graphics = {Simple(3), Simple(3)};
  spec.models = {m};
  spec.nonModel = {LevelTable(1), LevelEntry(64, "Default", "")};
  spec.zlibLevel = 0;   // stored: the model header stream stays longer than the mini stream takes
  const std::string good = BuildDesignFile(spec);
  const size_t header = DirEntryOf(good, u"Dgn~Mh"), root = DirEntryOf(good, u"Root Entry");
  ASSERT_NE(header, std::string::npos);
  ASSERT_NE(root, std::string::npos);
  ASSERT_GE(Get32(good, header + 120), 4096u) << "the model header lies in normal sectors";
  const uint32_t fat0 = Get32(good, 76);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;   // part of the standard-error line
  } cases[] = {
      {"cut file", [](std::string& b) { b.resize(b.size() - 1024); }, "sheetprobe: "},
      {"zeroed root-entry size", [&](std::string& b) { Put32(b, root + 120, 0); },
       "damaged compound file: directory entry 7 (\\x051): its chain leads to mini sector 0, past the mini stream"},
      {"model header chain cut after one sector",
       [&](std::string& b) { Put32(b, (fat0 + 1) * 512 + 4 * Get32(b, header + 116), 0xFFFFFFFE); },
       "damaged compound file: directory entry 6 (Dgn~Mh): its size (4669 bytes) is past what its chain holds (512 "
       "bytes)"},
      {"directory chain loops", [&](std::string& b) {
         const uint32_t dir = Get32(b, 48);
         Put32(b, (fat0 + 1) * 512 + 4 * dir, dir);
       }, "damaged compound file: the directory chain loops back to sector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    testutil::WriteFile(p.dir / "damaged.dgn", bytes);
    std::string err;
    RunResult r = RunKeepingStderr(p, {p.dir / "damaged.dgn", "-1", "0", "0", "0", p.dir / "report.txt"}, err);
    EXPECT_EQ(r.exitCode, -3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(err.rfind("sheetprobe: " + (p.dir / "damaged.dgn") + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(p.dir / "report.txt"));
    EXPECT_TRUE(ListFolder(p.dir / "temp").empty());
  }

  const std::pair<std::string, std::string> refused[] = {
      {"hello", "not a compound file: too short for a compound file (5 bytes)"},
      {WriteCompoundFile({StreamNode(u"WordDocument", "x")}), "a compound file without the Dgn-Md storage"},
  };
  for (const auto& [bytes, why] : refused) {
    testutil::WriteFile(p.dir / "other.dgn", bytes);
    std::string err;
    EXPECT_EQ(RunKeepingStderr(p, {p.dir / "other.dgn", "-1", "0", "0", "0", p.dir / "report.txt"}, err).exitCode, -2);
    EXPECT_EQ(err, "sheetprobe: " + (p.dir / "other.dgn") + ": " + why + "\n");
    EXPECT_EQ(ReadFile(p.dir / "report.txt"), "Not a V8 dgn file.\r\n");
  }
}

// Units, origins and scales that are no finite number (a zero numerator, NaN or infinite bytes)
// print as 0: no number of a report reads nan or inf.
TEST(Report, NoNumberIsNanOrInfinite) {
  Probe p;
  const double nan = std::nan(""), inf = HUGE_VAL;
  DesignSpec spec;
  ModelSpec m = Model(0, "Odd");
  m.muNum = 0;
  m.suNum = 0;
  m.stDen = 0;
  m.origin[0] = nan;
  m.origin[1] = inf;
  m.origin[2] = -inf;
  m.lastModified = nan;
  ReferenceSpec ref;
  ref.fileName = "x.dgn";
  ref.scale = nan;
  ref.refOrigin[0] = inf;
  ref.cosine = -inf;
  m.controls = {Reference(ref), DesignHeader(nan)};
  spec.models = {m};
  spec.nonModel = {DesignHeader(inf)};
  RunResult r = p.RunOn(p.Build(spec));
  ASSERT_EQ(r.exitCode, 0);
  std::string lower = p.report;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(lower.find("nan"), std::string::npos) << p.report;
  EXPECT_EQ(lower.find("inf"), std::string::npos) << p.report;
  for (const char* line : {"LINESTYLESCALE= 0.00\r\n", "one master unit=0.0 feet\r\n", "uors per master=0.000000\r\n",
                           "global origin=(0.000000, 0.000000, 0.000000)\r\n", "lastmodified=        0\r\n",
                           "  reference Ref Origin=  0.0000,   0.0000,   0.0000\r\n", "  reference Scale=  0.0000\r\n",
                           "  reference Sin and Cos=  0.0000,   0.0000\r\n"})
    EXPECT_NE(p.report.find(line), std::string::npos) << line << "\n" << p.report;
}

// A thumbnail that cannot be written (its folder is missing) is a clear error, with the report
// itself complete.
TEST(CommandLine, ThumbnailThatCannotBeCreatedIsAnError) {
  Probe p;
  DesignSpec spec;
  spec.models = {Model(0, "M")};
  spec.thumbnailDib = SampleDib(2, 2);
  const std::string bitmap = p.dir / "missing/t.bmp";
  RunResult r = p.RunOn(p.Build(spec), {bitmap});
  EXPECT_EQ(r.exitCode, -2);
  EXPECT_EQ(r.out, "Could not create " + bitmap + ". Exit...\n");
  EXPECT_NE(p.report.find("#ALLELMS"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(bitmap));
  EXPECT_TRUE(ListFolder(p.dir / "temp").empty());
}

// The real V8 file of a third-party writer: UTF-16 strings, 78 9C streams, a text lead.
TEST(RealFiles, ThirdPartyV8File) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  Probe p;
  const std::string dgn = fixtures + "/dgn/test_dgnv8.dgn";
  RunResult r = p.RunOn(dgn, {p.dir / "thumb.bmp"});
  ASSERT_EQ(r.exitCode, 0);
  const std::string expected =
      "LINESTYLESCALE= 0.00\n"
      "model name=my_model\n"
      "model description=my_description\n"
      "master unit label=m\n"
      "one master unit=3.3 feet\n"
      "uors per master=10000.000000\n"
      "sub unit label=mm\n"
      "global origin=(0.000000, 0.000000, 0.000000)\n"
      "model id=0\n"
      "lastmodified=1490737306000\n"
      "model type=normal\n"
      "level id=64\n"
      "level name=Default\n"
      "level description=\n"
      "level displayed=Yes\n"
      "level frozen=No\n"
      " extent=-19577,-24358,0,60000,70000,80000\n"
      "model3d=1\n"
      "CELL name=\n"
      "CELL name=\n"
      "22 Line #ELMS\n"
      "12 Curv #ELMS\n"
      "3 Cell #ELMS\n"
      "6 Text #ELMS\n"
      "0 Dimension #ELMS\n"
      "6 nShape #ELMS\n"
      "6 nComplex #ELMS\n"
      "2 n3d #ELMS\n"
      "0 nRast #ELMS\n"
      "1 nOther #ELMS\n"
      "#ALLELMS 22;12;3;6;0;6;6;2;0;1\n";
  EXPECT_EQ(p.report, Crlf(expected));
  // The thumbnail is the summary information's picture as a valid bitmap file.
  std::string bmp = ReadFile(p.dir / "thumb.bmp");
  ASSERT_GT(bmp.size(), 54u);
  uint32_t size, offset;
  std::memcpy(&size, &bmp[2], 4);
  std::memcpy(&offset, &bmp[10], 4);
  EXPECT_EQ(size, bmp.size());
  EXPECT_EQ(offset, 14u + 40u + 256u * 4u);
}

// The independent reading (the CSV: one row per graphic element, text nodes shown by their text)
// agrees with the element walk on type, level and text, the text behind a lead included.
TEST(RealFiles, ElementsAgreeWithTheIndependentReading) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  TempDir t;
  const std::string dgn = fixtures + "/dgn/test_dgnv8.dgn";
  std::ifstream csv(fixtures + "/dgn/test_dgnv8_ref.csv");
  ASSERT_TRUE(csv.good());
  std::string line;
  std::getline(csv, line);
  std::vector<std::string> theirs;
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::string cur;
    bool q = false;
    for (char c : line) {
      if (c == '"') q = !q;
      else if (c == ',' && !q) f.push_back(cur), cur.clear();
      else cur += c;
    }
    f.push_back(cur);
    ASSERT_GT(f.size(), 7u);
    // The shared cell's row carries its definition name, not a text of its own.
    theirs.push_back(f[1] + "/" + f[2] + "/" + (f[1] == "17" ? f[7] : ""));
  }
  EXPECT_EQ(theirs.size(), 34u);

  dgnwalk::DesignFileReader reader(t.path);
  ASSERT_EQ(reader.ExtractStreams(dgn), 0);
  reader.LoadDesignFile(dgn);
  std::vector<std::string> ours;
  bool inTextNode = false;
  for (const dgnwalk::Cache& c : reader.fileInfo.files.at(0).caches.at(0).GraphicCaches) {
    dgnwalk::WalkCache(c, [&](const dgnwalk::Element& e) {
      if (e.hdr.type == 7) {
        inTextNode = true;
        return;
      }
      if (e.hdr.complex() && !(inTextNode && e.hdr.type == 17)) return;
      if (e.hdr.type == 37) return;   // tags are not graphic rows
      std::string text = e.hdr.type == 17 ? win::Cp1252ToUtf8(dgnwalk::ExtractText(e).text) : "";
      ours.push_back(std::to_string(e.hdr.type) + "/" + std::to_string(e.hdr.level) + "/" + text);
      inTextNode = false;
    });
  }
  EXPECT_EQ(ours, theirs);
  reader.CleanUp();
}

// A run that was killed leaves its working folder sheetprobe.<pid> under TEMP; a later run removes
// the folders of processes that are gone, and leaves those of a live process and other names.
TEST(CommandLine, WorkingFoldersOfKilledRunsAreRemoved) {
  Probe p;
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = "sheetprobe." + std::to_string(gone), live = "sheetprobe." + std::to_string(getpid());
  const std::vector<std::string> folders = {dead, dead + ".1", live, "sheetprobe.x", "sheetprobe.12x"};
  for (const std::string& f : folders) {
    std::filesystem::create_directories(p.dir / ("temp/" + f));
    testutil::WriteFile(p.dir / ("temp/" + f + "/Dgn_Nm@$1"), "left behind");
  }
  DesignSpec spec;
  spec.models = {Model(0, "After")};
  ASSERT_EQ(p.RunOn(p.Build(spec)).exitCode, 0);
  EXPECT_NE(p.report.find("model name=After\r\n"), std::string::npos);
  std::vector<std::string> kept = {"sheetprobe.12x", live, "sheetprobe.x"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(ListFolder(p.dir / "temp"), kept);
  EXPECT_EQ(ReadFile(p.dir / ("temp/" + live + "/Dgn_Nm@$1")), "left behind");
}

// No text of a drawing makes a line of its own in the report: a title cell whose texts are the
// report's key lines, alone and behind a CR, an LF or both, gives one ", string=" line per text
// with fields and one CELLSTRING line per text without ("checked against" or "$$" before the
// key), and no line of the report starts with a key the drawing does not hold, in any case.
TEST(Report, TextsNeverMakeALineOfTheirOwn) {
  Probe p;
  const std::vector<std::string> keys = {"Watermark Start",
                                         "Watermark Cell=T-KRLMIN WATERMARK",
                                         "Watermark Status=OK",
                                         "Watermark Date Stamped=Wed Mar 07 14:05:09 2012",
                                         "Watermark Created By Sheetmeld Server Version=4.21",
                                         "Watermark End",
                                         "CELL name=G-A1 TITLE DATA INFILL (5 DIGITS) v4",
                                         "model3d=1",
                                         "INROADS FILE"};
  ModelSpec m = Model(0, "Sheet");
  m.graphics = {CellHeader("G-A1 TITLE DATA INFILL (5 DIGITS) v4")};
  size_t texts = 0, plainTexts = 0;
  for (const std::string& key : keys)
    for (const char* before : {"", "\r", "\n", "\r\n"}) {
      m.graphics.push_back(Text(CellText("x" + std::string(before) + key, {{1, 1}})));
      ++texts;
      for (const char* marker : {"checked against", "$$"}) {
        m.graphics.push_back(Text(CellText(marker + std::string(before) + key, {})));
        ++plainTexts;
      }
    }
  auto lower = [](std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  DesignSpec spec;
  spec.models = {m};
  ASSERT_EQ(p.RunOn(p.Build(spec)).exitCode, 0);
  size_t stringLines = 0, cellStringLines = 0;
  std::istringstream lines(p.report);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty()) << "a bare LF";
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    stringLines += line.rfind(", string=", 0) == 0;
    cellStringLines += line.rfind("CELLSTRING ", 0) == 0;
    for (const std::string& key : keys) {
      if (key != "CELL name=G-A1 TITLE DATA INFILL (5 DIGITS) v4" || line != key) {
        EXPECT_NE(lower(line).rfind(lower(key), 0), 0u) << line;
      }
    }
  }
  EXPECT_EQ(stringLines, texts);
  EXPECT_EQ(cellStringLines, plainTexts);
  EXPECT_NE(p.report.find("CELLSTRING checked against  watermark status=ok\r\n"), std::string::npos) << p.report;
  EXPECT_NE(p.report.find("CELLSTRING $$ watermark end\r\n"), std::string::npos) << p.report;
  EXPECT_NE(p.report.find(", string=<<x>> Watermark Status=OK\r\n"), std::string::npos) << p.report;
  EXPECT_NE(p.report.find(", string=<<x>>  Watermark Status=OK\r\n"), std::string::npos) << p.report;
}
