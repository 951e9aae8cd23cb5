// A one-model design file with the drawing-number tag and the title block cell of 42 texts, the
// second holding TITLE1 as an enter-data field: what the title-block run reads.
#pragma once

#include <string>

#include "dgnbuild.h"

inline std::string TitleDrawing(const std::string& title1) {
  dgnbuild::ModelSpec model;
  dgnbuild::ElementSpec tag;
  tag.type = 37;
  tag.linkages = dgnbuild::StringLinkage(1, "DWGNO");
  model.graphics.push_back(dgnbuild::Element(tag));
  model.graphics.push_back(dgnbuild::CellHeader("G-A1 TITLE DATA INFILL (5 DIGITS) v4"));
  for (int n = 1; n <= 42; ++n) {
    dgnbuild::TextSpec t;
    t.component = true;
    t.text = n == 2 ? title1 : "  ";
    if (n == 2) t.fields = {{1, int(t.text.size())}};
    model.graphics.push_back(dgnbuild::Text(t));
  }
  dgnbuild::DesignSpec spec;
  spec.models.push_back(model);
  return dgnbuild::BuildDesignFile(spec);
}
