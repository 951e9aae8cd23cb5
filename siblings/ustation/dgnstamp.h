// Stamps a design file in place through the drawing editor: the legacy message as a cell of texts,
// or the checker's watermark cell. The file is written beside itself and renamed over, so a
// failed stamp leaves it whole.
#pragma once

#include <string>
#include <vector>

#include "dgnwalk/dgnwalk.h"

namespace ustation {

// The name of the cell that holds the legacy message.
constexpr const char* kStampCellName = "LEGACY STAMP";

// Places the non-empty `lines` (each cut at 255 characters) as the texts of one cell, each text
// one enter-data field, so the design-file report shows them as ", string=<<line>>". The cell goes
// before the first element of the first model with graphics, above the drawing's extent.
bool StampLines(const std::string& path, const std::vector<std::string>& lines, std::string& why);

// Places the watermark cell `cellName` carrying `values` (and a text of its status), after taking
// out every earlier watermark cell of that name (compared without regard to case); `replaced`
// counts those.
bool StampWatermark(const std::string& path, const std::string& cellName, const dgnwalk::WatermarkValues& values,
                    int& replaced, std::string& why);

}  // namespace ustation
