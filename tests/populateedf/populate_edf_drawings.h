// Title-block drawings for the populate tests: a title cell whose 43 texts each carry one
// enter-data field of a given width, free texts and other cells around it, a level table and a
// thumbnail, so that a test can see what changed and what did not.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/e2e_shell.h"
#include "dgnbuild.h"

namespace populateedf {

struct TitleDrawing {
  std::map<int, std::string> texts;   // text number (1..43) -> its value now
  std::map<int, int> widths;          // field widths; 24 when not given
  std::string cellName = "G-A1 TITLE DATA INFILL (5 DIGITS) v4";
  bool titleCell = true;
  size_t perCache = 5000;
  // Signature cell texts (0-based as the readers number them); when empty the cell has six texts.
  std::map<int, std::string> signature;
  int width(int n) const {
    auto it = widths.find(n);
    return it == widths.end() ? 24 : it->second;
  }
};

inline std::string FieldText(const std::string& value, int width, bool component = true) {
  dgnbuild::TextSpec t;
  t.text = value.substr(0, size_t(width));
  t.text.resize(size_t(width), ' ');
  t.fields = {{1, width}};
  t.component = component;
  return dgnbuild::Text(t);
}

inline std::string BuildTitleDrawing(const TitleDrawing& d) {
  dgnbuild::ModelSpec model;
  model.name = "Sheet";
  dgnbuild::TextSpec note;
  note.text = "GENERAL NOTES";
  model.graphics.push_back(dgnbuild::Text(note));
  model.graphics.push_back(dgnbuild::Simple(3));
  model.graphics.push_back(dgnbuild::CellHeader("G-A1 BORDER v4"));
  model.graphics.push_back(FieldText("BORDER", 8));
  if (d.titleCell) model.graphics.push_back(dgnbuild::CellHeader(d.cellName));
  for (int n = 1; n <= 43; ++n) {
    auto it = d.texts.find(n);
    model.graphics.push_back(FieldText(it == d.texts.end() ? "" : it->second, d.width(n)));
  }
  model.graphics.push_back(dgnbuild::CellHeader("G-A1 SIGNATURE DATA INFILL v4"));
  if (d.signature.empty()) {
    for (int n = 0; n < 6; ++n) model.graphics.push_back(FieldText("SIG" + std::to_string(n), 10));
  } else {
    for (int n = 0; n < 193; ++n) {
      auto it = d.signature.find(n);
      model.graphics.push_back(FieldText(it == d.signature.end() ? "" : it->second, 12));
    }
  }
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  spec.nonModel = {dgnbuild::LevelTable(1), dgnbuild::LevelEntry(64, "Default", "")};
  spec.elementsPerCache = d.perCache;
  spec.thumbnailDib = dgnbuild::SampleDib(8, 4);
  return dgnbuild::BuildDesignFile(spec);
}

// The usual title block of a drawing: plant, titles, discipline, scale, number and revision.
inline TitleDrawing OldDrawing() {
  TitleDrawing d;
  d.texts = {{1, "111"}, {2, "OLD TITLE ONE"}, {3, "OLD TITLE TWO"}, {4, "OLD 3"}, {5, "OLD 4"},
             {6, "X"},   {7, "PART"},          {8, "1:1"},           {9, "99999"}, {42, "Z"}};
  d.widths = {{1, 3}, {6, 1}, {8, 12}, {9, 5}, {42, 2}};
  return d;
}

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

// The enter-data texts of the title cell as sheetprobe reports them (index 0 is text #1), without
// the field marks.
inline std::vector<std::string> ProbeTitleTexts(const std::string& sheetprobe, const std::string& dgn,
                                                const std::string& scratch) {
  int code = 0;
  Shell(sheetprobe + " " + Quote(dgn) + " x 0 0 0 " + Quote(scratch), code);
  std::vector<std::string> texts;
  std::string report = ReadText(scratch);
  size_t at = report.find("CELL name=G-A1 TITLE DATA INFILL");
  if (at == std::string::npos) return texts;
  size_t line = report.find('\n', at);
  while (line != std::string::npos && texts.size() < 43) {
    size_t end = report.find('\n', line + 1);
    std::string l = report.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    line = end;
    if (l.compare(0, 9, ", string=") != 0) continue;
    std::string v = l.substr(9);
    if (v.compare(0, 2, "<<") == 0) v = v.substr(2);
    if (v.size() >= 2 && v.compare(v.size() - 2, 2, ">>") == 0) v.resize(v.size() - 2);
    texts.push_back(v);
  }
  return texts;
}

}  // namespace populateedf
