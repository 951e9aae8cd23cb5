// Drawings with the client's title and signature cells and optional watermarks, built with the
// fixture builder, and a temporary prefix with the add-in's home folder laid out.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "common/temp_prefix.h"
#include "dgnbuild.h"

namespace populatefromedf {

struct RevisionRow {
  std::string revision, date, comment, authoriser;
};

struct Drawing {
  // Title cell texts; the drawing number reads plant-part+disc-seq+rev.
  std::string plant = "660", disc = "M", part, seq, rev, title1, title2, title3, title4, scale;
  std::vector<RevisionRow> rows;   // signature rows 0-3
  std::string approvalRevision, approver;
  int consultant = 0;              // consultant watermark: 0 none, 1 status OK, 2 file modified
  std::string cadBuild;            // the consultant's dictionary line "Plant Design: <build>\..."
  int32_t certified = 0;           // client watermark stamped at this time (status OK) when set
  std::vector<std::string> notes;  // texts of a cell "NOTES" after the signature cell
};

inline std::string EnterDataText(const std::string& value) {
  dgnbuild::TextSpec t;
  t.text = value.empty() ? " " : value;
  t.fields = {{1, int(t.text.size())}};
  t.component = true;
  return dgnbuild::Text(t);
}

inline std::string BuildDrawing(const Drawing& d) {
  dgnbuild::ModelSpec model;
  model.name = "Sheet";
  std::map<int, std::string> title = {{0, d.plant},  {1, d.title1}, {2, d.title2}, {3, d.title3}, {4, d.title4},
                                      {5, d.disc},   {6, d.part},   {7, d.scale},  {8, d.seq},    {41, d.rev}};
  model.graphics.push_back(dgnbuild::CellHeader("G-A1 TITLE DATA INFILL (5 DIGITS) v4"));
  for (int n = 0; n < 43; ++n) model.graphics.push_back(EnterDataText(title.count(n) ? title[n] : ""));
  std::map<int, std::string> sig = {{179, d.approvalRevision}, {177, d.approver}};
  for (size_t r = 0; r < d.rows.size() && r < 4; ++r) {
    sig[21 + 5 * r] = d.rows[r].revision;
    sig[122 + 16 * r] = d.rows[r].date;
    sig[24 + 5 * r] = d.rows[r].comment;
    sig[120 + 16 * r] = d.rows[r].authoriser;
  }
  model.graphics.push_back(dgnbuild::CellHeader("G-A1 SIGNATURE DATA INFILL v4"));
  for (int n = 0; n < 193; ++n) model.graphics.push_back(EnterDataText(sig.count(n) ? sig[n] : ""));
  if (!d.notes.empty()) {
    model.graphics.push_back(dgnbuild::CellHeader("NOTES"));
    for (const std::string& note : d.notes) model.graphics.push_back(EnterDataText(note));
  }
  if (d.consultant) {
    dgnbuild::WatermarkSpec w;
    w.user = "drafter";
    w.status = uint16_t(d.consultant);
    w.dictionaries = "Plant Design: " + (d.cadBuild.empty() ? std::string("unknown") : d.cadBuild) + "\\cfg";
    model.graphics.push_back(dgnbuild::CellHeader("KRL CELL WMK", dgnbuild::WatermarkLinkages(w)));
  }
  if (d.certified) {
    dgnbuild::WatermarkSpec w;
    w.user = "certifier";
    w.timeStamped = d.certified;
    model.graphics.push_back(dgnbuild::CellHeader("T-KRLMIN WATERMARK", dgnbuild::WatermarkLinkages(w)));
  }
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  return dgnbuild::BuildDesignFile(spec);
}

using corvane_test::ReadText;
using corvane_test::WriteText;

// sheetprobe and the plant areas in the sys folder of the add-in's home, C:\Temp as TEMP; the
// runner's children get real time.
inline void AddProbe(const std::filesystem::path& root, const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "sys");
  std::filesystem::create_directories(home / "logs");
  std::filesystem::create_directories(root / "drive_c" / "Temp");
  std::filesystem::copy_file(SHEETPROBE, home / "sys" / "sheetprobe");
  WriteText(home / "sys" / "plantareas.txt", "660 PROCESS PLANT\n");
  // Children must be waited for: a scale of 0 would end the runner's polls at once.
  setenv("CORVANE_SLEEP_SCALE", "0.01", 1);
  setenv("TEMP", "C:\\Temp", 1);
  setenv("USERNAME", "tester", 1);
}

// TempPrefixTest with the add-in's home folder "C:\Corvane\" on drive C:, sheetprobe in its sys
// folder, and TEMP "C:\Temp"; the datasource goes to <root>/ds. For the tests in process; a
// failing test's prefix is kept to look at.
class ProbeTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    corvane_test::TempPrefixTest::SetUp();
    home = Root() / "drive_c" / "Corvane";
    AddProbe(root, home);
  }
  void TearDown() override {
    if (HasFailure()) Prefix().Keep();
    corvane_test::TempPrefixTest::TearDown();
  }
  // Writes the drawing under the seed folder and returns its file name there.
  std::string AddDrawing(const std::string& fileName, const std::string& bytes) {
    WriteText(Root() / "seed" / fileName, bytes);
    return fileName;
  }
  // Every log the module wrote.
  std::string Logs() const {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(home / "logs", ec)) all += ReadText(e.path());
    return all;
  }

  // The prefix as a path.
  std::filesystem::path Root() const { return root; }

  std::filesystem::path home;
};

// The environment of the tests' drawing folders: every column the command reads or writes.
constexpr const char* kDrawingColumns =
    "columns | Drawings | text | DOCUMENT_NO, DRAWING_NO, TITLE1, TITLE2, TITLE3, TITLE4, SCALE, REVISION_STATUS\n"
    "columns | Drawings | text | REVISION_COMMENT, REVISION_DATE, WATERMARK_CONSULTANT, WATERMARK_KRLMN_CONSULTANT\n"
    "columns | Drawings | text | CAD_BUILD_REVISION_NO, CERTIFIED_DATE, AUTHORISING_PERSON, LOCATION, SUBLOCATION\n"
    "columns | Drawings | text | DOCUMENT_TYPE_CODE, LOCATION_PREFIX, PLANT_AREA_CODE, DISCIPLINE_CODE, SEQNO\n"
    "columns | Drawings | text | SHEET_VOLUME_NO, REVISION_NO, DOCUMENT_ID\n";

inline std::string SeedHead() {
  return std::string(
             "user | designer | Demo designer\n"
             "application | 1 | MicroStation\n"
             "state | 1 | 1.Create\n"
             "workflow | 1 | Drawing Lifecycle | 1\n"
             "environment | 1 | Drawings | 1 | dms_drawings\n") +
         kDrawingColumns + "folder | Projects | env=Drawings | workflow=Drawing Lifecycle\nfolder | Projects\\Plant\n";
}

// A seed document in Projects\Plant with its file and attributes.
inline std::string SeedDocument(const std::string& name, const std::string& file,
                                const std::vector<std::pair<std::string, std::string>>& atts,
                                const std::string& folder = "Projects\\Plant") {
  std::string s = "document | " + folder + " | " + name + " | file=" + file + " | app=MicroStation | source=" + file + "\n";
  for (const auto& [k, v] : atts) s += "attr | " + k + " | " + v + "\n";
  return s;
}

}  // namespace populatefromedf
