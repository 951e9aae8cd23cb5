// Stamping design files through the drawing editor: the legacy lines as a cell of enter-data texts
// and the checker's watermark cell, as sheetprobe reports them; every cache still walks whole, the
// title cell's texts keep their numbers, a refused drawing keeps its bytes, and a real file written
// by other software is still read whole after the edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/temp_prefix.h"
#include "dgnstamp.h"
#include "dgnwalk/dgnwalk.h"
#include "populateedf/populate_edf_drawings.h"
#include "rulemeld.h"

namespace {

using populateedf::Quote;
using populateedf::ReadText;
using populateedf::WriteText;

std::string Unix(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

class DgnStamp : public corvane_test::TempPrefixTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteText(root + "/" + name, bytes);
    return root + "/" + name;
  }
  // sheetprobe's report of the drawing, line ends as "\n".
  std::string Probe(const std::string& dgn) {
    std::filesystem::create_directories(root + "/temp");
    int code = 0;
    std::string out = populateedf::Shell("TEMP=" + Quote(root + "/temp") + " TZ=UTC " + SHEETPROBE + " " + Quote(dgn) +
                                           " x 0 0 0 " + Quote(root + "/report.txt"),
                                       code);
    EXPECT_EQ(code, 0) << out;
    return Unix(ReadText(root + "/report.txt"));
  }
};

// Every graphic cache walks to its last byte, its stream prefix counts what the walk finds, and
// element ids are unique; returns the elements as "type/level" in walk order.
std::vector<std::string> CheckWhole(const std::string& path) {
  dgnwalk::DrawingEditor e;
  EXPECT_EQ(e.Open(path), dgnwalk::OpenResult::Ok);
  std::vector<std::string> seen;
  std::vector<int64_t> ids;
  for (dgnwalk::EditCache& c : e.GraphicCaches()) {
    dgnwalk::Cache cache{c.bytes};
    size_t end = 4, count = 0;
    dgnwalk::WalkCache(cache, [&](const dgnwalk::Element& el) {
      end = size_t(el.bytes.p - reinterpret_cast<const uint8_t*>(cache.bytes.data())) + el.bytes.n;
      EXPECT_LE(el.hdr.attrOffset, el.hdr.elementSize);
      ++count;
      ids.push_back(el.hdr.uniqueID);
      seen.push_back(std::to_string(el.hdr.type) + "/" + std::to_string(el.hdr.level));
    });
    if (count) {
      EXPECT_EQ(end, c.bytes.size());
    }
    uint32_t prefix = 0;
    if (c.before.size() >= 16) {
      std::memcpy(&prefix, c.before.data(), 4);
      EXPECT_EQ(prefix, count);
      std::memcpy(&prefix, c.before.data() + 12, 4);
      EXPECT_EQ(prefix, count);
    }
  }
  std::vector<int64_t> placed;
  for (int64_t id : ids)
    if (id != 0) placed.push_back(id);
  std::sort(placed.begin(), placed.end());
  EXPECT_EQ(std::adjacent_find(placed.begin(), placed.end()), placed.end()) << "an element id twice";
  return seen;
}

// Where the line holding `key` begins; npos when none does.
size_t LineOf(const std::string& report, const std::string& key) {
  const size_t at = report.find(key);
  if (at == std::string::npos) return at;
  const size_t nl = report.rfind('\n', at);
  return nl == std::string::npos ? 0 : nl + 1;
}

// The count of one "%d <name> #ELMS" line; -1 when there is none.
int Count(const std::string& report, const std::string& name) {
  const size_t at = LineOf(report, " " + name + " #ELMS\n");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at);
}

std::string Before(const std::string& report, const std::string& key) { return report.substr(0, report.find(key)); }

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The report without its element-count lines.
std::string Body(const std::string& report) { return report.substr(0, LineOf(report, " Line #ELMS\n")); }

// The title cell's first fields in the editor's numbering.
std::vector<std::string> TitleFields(const std::string& path) {
  dgnwalk::DrawingEditor e;
  EXPECT_EQ(e.Open(path), dgnwalk::OpenResult::Ok);
  std::vector<std::string> fields;
  for (const dgnwalk::TextRef& t : e.TitleCellTexts()) {
    std::string v;
    fields.push_back(e.FirstField(t, v) ? v : "<none>");
  }
  return fields;
}

std::string ThreeDDrawing() {
  dgnbuild::ModelSpec m;
  m.graphics = {dgnbuild::Simple(3, 64, true), dgnbuild::CellHeader("G-A1 TITLE DATA INFILL v4", {}, false, true)};
  dgnbuild::TextSpec t;
  t.text = "AB";
  t.fields = {{1, 2}};
  t.component = t.is3d = true;
  m.graphics.push_back(dgnbuild::Text(t));
  dgnbuild::DesignSpec spec;
  spec.models = {m};
  return dgnbuild::BuildDesignFile(spec);
}

TEST_F(DgnStamp, LinesBecomeOneCellOfFieldsBeforeTheTitleCell) {
  populateedf::TitleDrawing split = populateedf::OldDrawing();
  split.perCache = 7;
  const struct {
    const char* what;
    std::string bytes;
    bool is3d;
  } cases[] = {
      {"one cache", populateedf::BuildTitleDrawing(populateedf::OldDrawing()), false},
      {"title cell over several caches", populateedf::BuildTitleDrawing(split), false},
      {"3D drawing", ThreeDDrawing(), true},
  };
  const std::vector<std::string> lines = {"LEGACY USE ONLY", "Not for new work", "", "Doc Control (\xE4)",
                                          std::string(300, 'L')};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("d.dgn", c.bytes);
    const std::string before = Probe(path);
    const std::vector<std::string> titleBefore = TitleFields(path);
    const std::vector<std::string> elementsBefore = CheckWhole(path);

    std::string why;
    ASSERT_TRUE(ustation::StampLines(path, lines, why)) << why;
    const std::string after = Probe(path);
    const std::string block = "CELL name=LEGACY STAMP\n, string=<<LEGACY USE ONLY>>\n, string=<<Not for new work>>\n"
                              ", string=<<Doc Control (\xE4)>>\n, string=<<" + std::string(255, 'L') + ">>\n";
    const size_t at = after.find(block);
    ASSERT_NE(at, std::string::npos) << after;
    // Nothing else of the report moves: without the block and its count line it reads as before.
    std::string rest = after;
    rest.erase(at, block.size());
    const std::string countLine = "4 edfields in cell\n";
    ASSERT_EQ(rest.compare(at, countLine.size(), countLine), 0) << rest.substr(at, 80);
    rest.erase(at, countLine.size());
    EXPECT_EQ(Body(rest), Body(before));
    EXPECT_EQ(Count(after, "Cell"), Count(before, "Cell") + 1);
    EXPECT_EQ(Count(after, "Text"), Count(before, "Text") + 4);
    EXPECT_EQ(after.find("model3d=1") != std::string::npos, c.is3d);

    // The title cell's texts keep their numbers and values; the old elements follow the new ones.
    EXPECT_EQ(TitleFields(path), titleBefore);
    dgnwalk::DrawingEditor e;
    ASSERT_EQ(e.Open(path), dgnwalk::OpenResult::Ok);
    const std::vector<std::string> elementsAfter = CheckWhole(path);
    ASSERT_EQ(elementsAfter.size(), elementsBefore.size() + 5);
    EXPECT_EQ(std::vector<std::string>(elementsAfter.begin() + 5, elementsAfter.end()), elementsBefore);

    // The cell's range holds each of its texts.
    dgnwalk::Cache first{e.GraphicCaches()[0].bytes};
    std::vector<dgnwalk::Element> placed;
    dgnwalk::WalkCache(first, [&](const dgnwalk::Element& el) {
      if (placed.size() < 5) placed.push_back(el);
    });
    for (size_t k = 1; k < placed.size(); ++k) {
      EXPECT_TRUE(placed[k].hdr.complex());
      EXPECT_EQ(placed[k].disp.is3d(), c.is3d);
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(placed[0].disp.range[i], placed[k].disp.range[i]);
        EXPECT_GE(placed[0].disp.range[i + 3], placed[k].disp.range[i + 3]);
      }
      EXPECT_LT(placed[k].disp.range[0], placed[k].disp.range[3]);
    }
  }
}

TEST_F(DgnStamp, WatermarkReplacesTheEarlierOneOfItsNameOnly) {
  dgnbuild::WatermarkSpec old;
  old.user = "someone";
  old.status = 4;
  old.dictionaries = "old.std";
  dgnbuild::WatermarkSpec client = old;
  client.status = 1;
  client.user = "client";
  dgnbuild::ModelSpec m;
  m.graphics = {dgnbuild::Simple(3, 1), dgnbuild::CellHeader("certified", dgnbuild::WatermarkLinkages(old)),
                populateedf::FieldText("X", 1), dgnbuild::CellHeader("CLIENT WATERMARK", dgnbuild::WatermarkLinkages(client)),
                dgnbuild::CellHeader("CERTIFIED"), dgnbuild::Simple(4, 1)};
  dgnbuild::DesignSpec spec;
  spec.models = {m};
  const std::string path = Write("w.dgn", dgnbuild::BuildDesignFile(spec));

  const struct {
    uint16_t status;
    const char* shown;
  } runs[] = {{1, "OK"}, {4, "Conform Failed"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.shown);
    dgnwalk::WatermarkValues w;
    w.status = r.status;
    w.user = "tester";
    w.computerName = "BENCH";
    w.totalVerified = 8;
    w.timeStamped = 1700000000;
    w.extraInfo = "5 passed, 3 errors";
    w.dictionaries = "C:\\Corvane\\sys\\plant.std";
    int replaced = -1;
    std::string why;
    ASSERT_TRUE(ustation::StampWatermark(path, "CERTIFIED", w, replaced, why)) << why;
    EXPECT_EQ(replaced, 1);
    const std::string report = Probe(path);
    EXPECT_NE(report.find("Watermark Start\nWatermark Type=Certification Stamp\nWatermark Cell=CERTIFIED\n"
                          "Watermark File Info=" + path + "\nWatermark Extra Info=5 passed, 3 errors\n"
                          "Watermark Stamped By User=tester\nWatermark Date Stamped=Tue Nov 14 22:13:20 2023\n"
                          "Watermark Expiry Date=No Expiry\nWatermark Computer Name=BENCH\n"
                          "Watermark Total Elements Verified=8\nWatermark Number OF Files=1\n"
                          "Watermark Excluded Cells=\nWatermark Status=" + std::string(r.shown) + "\n"
                          "Watermark Created By Sheetmeld Server Version=5.00\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Dictionaries=\nC:\\Corvane\\sys\\plant.std\nWatermark End\n"), std::string::npos);
    // The other watermark and the plain cell of the same name stay; the old one is gone.
    EXPECT_NE(report.find("Watermark Cell=CLIENT WATERMARK\n"), std::string::npos);
    EXPECT_EQ(report.find("Watermark Cell=certified"), std::string::npos);
    EXPECT_EQ(Occurrences(report, "Watermark Cell=CERTIFIED"), 1);
    EXPECT_EQ(Occurrences(report, "CELL name=CERTIFIED\n"), 2) << report;
    EXPECT_EQ(Count(report, "Cell"), 3);
    EXPECT_EQ(Count(report, "Text"), 1);   // the new cell's status text; the old cell's text went with it
    EXPECT_EQ(Count(report, "Line"), 2);
    CheckWhole(path);
  }
}

// What cannot be stamped is refused with a reason and keeps its bytes.
TEST_F(DgnStamp, RefusedDrawingsKeepTheirBytes) {
  dgnbuild::ModelSpec noGraphics;
  noGraphics.graphicCache = false;
  dgnbuild::DesignSpec bare;
  bare.models = {noGraphics};
  const std::string good = populateedf::BuildTitleDrawing(populateedf::OldDrawing());
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    std::string cell;
    const char* why;
  } cases[] = {
      {"text file", "not a drawing", {"A"}, "W", "not a compound file"},
      {"compound file of another kind", dgnbuild::WriteCompoundFile({dgnbuild::StreamNode(u"Contents", "abc")}), {"A"}, "W",
       "not a V8 design file"},
      {"no graphic cache", dgnbuild::BuildDesignFile(bare), {"A"}, "W", "no model has a graphic cache"},
      {"nothing to stamp", good, {"", ""}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("r.dgn", c.bytes);
    std::string why;
    EXPECT_FALSE(ustation::StampLines(path, c.lines, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    int replaced = 0;
    why.clear();
    EXPECT_FALSE(ustation::StampWatermark(path, c.cell, dgnwalk::WatermarkValues(), replaced, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(ReadText(path), c.bytes);
  }
  std::string why;
  EXPECT_FALSE(ustation::StampLines(root + "/missing.dgn", {"A"}, why));
  EXPECT_EQ(why, "cannot be read");
}

// The checker's job names the watermark cell in any spelling of the key; the cell library's key is
// another key.
TEST(CheckerJob, WatermarkCellInAnySpelling) {
  const struct {
    const char* job;
    const char* cell;
  } cases[] = {
      {"WaterMarkCell = CERTIFIED\n", "CERTIFIED"},
      {"WatermarkCell  = Stamp One\r\n", "Stamp One"},
      {"Watermarkcell =x\n", "x"},
      {"WaterMarkCellLibrary = C:\\cells\\wm.cel\nWatermarkCellLibrary = y\n", ""},
      {"WaterMarkCellLibrary = lib\nWaterMarkCell = A\nWatermarkCell = B\n", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(ustation::ParseCheckerJob(c.job).watermarkCell, c.cell) << c.job;
}

// A design file written by other software: stamped and certified, it is still read whole, its own
// elements follow the new ones in their order, and the report shows both stamps.
TEST_F(DgnStamp, RealFileIsStillReadWholeAfterTheEdit) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  const std::string path = root + "/copy.dgn";
  std::filesystem::copy_file(fixtures + "/dgn/test_dgnv8.dgn", path);
  const std::string before = Probe(path);
  const std::vector<std::string> elementsBefore = CheckWhole(path);
  ASSERT_EQ(elementsBefore.size(), 58u);

  std::string why;
  ASSERT_TRUE(ustation::StampLines(path, {"LEGACY USE ONLY", "Not for new work", "Doc Control", "2026-12-16"}, why))
      << why;
  dgnwalk::WatermarkValues w;
  int replaced = -1;
  ASSERT_TRUE(ustation::StampWatermark(path, "CERTIFIED", w, replaced, why)) << why;
  EXPECT_EQ(replaced, 0);

  const std::vector<std::string> elementsAfter = CheckWhole(path);
  ASSERT_EQ(elementsAfter.size(), 58u + 5 + 2);
  EXPECT_EQ(std::vector<std::string>(elementsAfter.begin() + 7, elementsAfter.end()), elementsBefore);
  const std::string after = Probe(path);
  EXPECT_NE(after.find("model3d=1\nCELL name=CERTIFIED\nWatermark Start\n"), std::string::npos) << after;
  EXPECT_NE(after.find("Watermark Status=OK\n"), std::string::npos);
  EXPECT_NE(after.find("CELL name=LEGACY STAMP\n, string=<<LEGACY USE ONLY>>\n, string=<<Not for new work>>\n"
                       ", string=<<Doc Control>>\n, string=<<2026-12-16>>\n4 edfields in cell\n"),
            std::string::npos)
      << after;
  EXPECT_EQ(Before(after, "model3d=1"), Before(before, "model3d=1"));
  EXPECT_EQ(Count(after, "Cell"), Count(before, "Cell") + 2);
  EXPECT_EQ(Count(after, "Text"), Count(before, "Text") + 5);
  EXPECT_EQ(Count(after, "Line"), Count(before, "Line"));
}

}  // namespace
