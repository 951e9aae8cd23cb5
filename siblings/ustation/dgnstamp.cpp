// Stamping design files through the drawing editor (see dgnstamp.h).
#include "dgnstamp.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "dgnwalk/dgnwalk.h"
#include "ustation.h"
#include "winapi/winapi.h"

namespace ustation {
namespace {

// Converting a double outside the int64_t range is undefined, so values stop at 9.0e18, just under
// 2^63. The negated comparison also catches NaN, which goes to the lower bound.
int64_t Clamp(double v) {
  if (!(v > -9.0e18)) return int64_t(-9.0e18);
  if (!(v < 9.0e18)) return int64_t(9.0e18);
  return int64_t(v);
}

double NowMilliseconds() {
  return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count());
}

// A cell of texts placed as a block of lines above the model's extent (at the origin when the
// model has no graphics): the header first, its texts as components after it.
struct CellBuilder {
  // Both stamp functions fill these fields by position in a braced list, so their order here must
  // match. The editor is only referenced and must outlive the builder.
  dgnwalk::DrawingEditor& editor;
  size_t model = 0;
  bool is3d = false;
  int64_t nextId = 0;
  double now = 0;

  std::vector<std::string> Build(const std::string& name, const std::vector<std::string>& texts, bool asFields,
                                 const std::string& linkages) {
    // Low x, y, z come first, then high x, y, z. The zeros remain as the origin when there are no
    // graphics to measure.
    int64_t extent[6] = {0, 0, 0, 0, 0, 0};
    editor.GraphicExtent(model, extent);
    // Each bound becomes a double before the subtraction, which could overflow in int64_t. Text
    // height is a sixtieth of the width but at least 1000: a width of 120000 gives 2000, while
    // 30000 would give 500 and is raised to 1000.
    const double width = double(extent[3]) - double(extent[0]);
    const double height = std::max(1000.0, std::isfinite(width) ? width / 60 : 1000.0);
    // Lines are 1.5 heights apart and the last sits one height above the extent. With two texts,
    // top is 4 heights up and the lines start at 2.5 and 1.
    const double left = double(extent[0]), top = double(extent[4]) + height * (1.5 * double(texts.size()) + 1);

    // Slot 0 is kept for the header, which can be made only once the range of all its texts is
    // known.
    std::vector<std::string> elements(1);
    int64_t cell[6] = {Clamp(left), Clamp(top), 0, Clamp(left), Clamp(top), 0};
    for (size_t i = 0; i < texts.size(); ++i) {
      dgnwalk::Placement at = Base(true);
      const double y = top - height * 1.5 * double(i + 1);
      // The width is estimated as one height per byte, with an empty text counted as one.
      const int64_t range[6] = {Clamp(left), Clamp(y), 0, Clamp(left + height * double(std::max<size_t>(1, texts[i].size()))),
                                Clamp(y + height), 0};
      std::copy(range, range + 6, at.range);
      for (int k = 0; k < 3; ++k) {
        cell[k] = std::min(cell[k], range[k]);
        cell[k + 3] = std::max(cell[k + 3], range[k + 3]);
      }
      elements.push_back(dgnwalk::TextElement(at, texts[i], asFields));
    }
    dgnwalk::Placement head = Base(false);
    head.level = 0;
    std::copy(cell, cell + 6, head.range);
    elements[0] = dgnwalk::CellHeaderElement(head, name, linkages);
    return elements;
  }

  // Each call uses up an ID. As Build makes the header last, two texts starting from 50 get 50 and
  // 51, and the header gets 52.
  dgnwalk::Placement Base(bool component) {
    dgnwalk::Placement at;
    at.uniqueID = nextId++;
    at.lastModified = now;
    at.is3d = is3d;
    at.component = component;
    return at;
  }
};

// Opens the drawing and picks the model that takes the stamp.
bool OpenForStamp(dgnwalk::DrawingEditor& editor, const std::string& path, size_t& model, std::string& why) {
  const dgnwalk::OpenResult opened = editor.Open(path);
  if (opened != dgnwalk::OpenResult::Ok) {
    why = editor.FailureText(opened);
    return false;
  }
  const int first = editor.FirstModelWithGraphics();
  // Tested while still signed, because a negative index would turn into a huge size_t.
  if (first < 0) {
    why = "no model has a graphic cache";
    return false;
  }
  model = size_t(first);
  return true;
}

// An empty element string marks one that could not be built, so it is refused before the
// insertion. The chained calls stop at the first failure, and the file is replaced only after
// insertion and packing have both succeeded.
bool PlaceAndSave(dgnwalk::DrawingEditor& editor, size_t model, const std::vector<std::string>& elements,
                  const std::string& path, std::string& why) {
  if (std::find(elements.begin(), elements.end(), std::string()) != elements.end()) {
    why = "the cell is too large for one element";
    return false;
  }
  std::string bytes;
  return editor.InsertAtModelStart(model, elements, why) && editor.Pack(bytes, why) && ReplaceFile(path, bytes, why);
}

}  // namespace

bool StampLines(const std::string& path, const std::vector<std::string>& lines, std::string& why) {
  dgnwalk::DrawingEditor editor;
  size_t model = 0;
  if (!OpenForStamp(editor, path, model, why)) return false;
  std::vector<std::string> texts;
  for (const std::string& line : lines)
    if (!line.empty()) texts.push_back(line.substr(0, 255));
  // Without this check, empty input would still place a cell header with no texts under it.
  if (texts.empty()) {
    why = "no stamp line holds text";
    return false;
  }
  CellBuilder b{editor, model, editor.ModelIs3d(model), editor.NextUniqueId(), NowMilliseconds()};
  return PlaceAndSave(editor, model, b.Build(kStampCellName, texts, true, {}), path, why);
}

bool StampWatermark(const std::string& path, const std::string& cellName, const dgnwalk::WatermarkValues& values,
                    int& replaced, std::string& why) {
  replaced = 0;
  if (cellName.empty()) {
    why = "no watermark cell named";
    return false;
  }
  dgnwalk::DrawingEditor editor;
  size_t model = 0;
  if (!OpenForStamp(editor, path, model, why)) return false;
  // Name and watermark record must both match, so an ordinary cell that shares the name stays. The
  // file changes only in PlaceAndSave; if that fails, replaced counts cells the file still holds.
  replaced = editor.RemoveCells([&](const dgnwalk::Element& e) {
    dgnwalk::WatermarkRecord record;
    return win::EqualNoCase(dgnwalk::FindStringLinkage(e, 1), cellName.substr(0, 255)) &&
           dgnwalk::ReadWatermarkRecord(e, record);
  });
  dgnwalk::WatermarkRecord shown;
  shown.status = values.status;
  shown.expiry = values.expiry;
  const std::string status = dgnwalk::WatermarkStatusText(shown, std::time(nullptr));
  // Build measures the extent after the removal, so the new cell is placed by the remaining
  // drawing instead of above the old watermark.
  CellBuilder b{editor, model, editor.ModelIs3d(model), editor.NextUniqueId(), NowMilliseconds()};
  return PlaceAndSave(editor, model, b.Build(cellName, {status}, false, dgnwalk::WatermarkLinkageBytes(values)), path,
                      why);
}

}  // namespace ustation
