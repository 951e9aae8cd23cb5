// The drawing editor: opens a V8 design file as its compound-file tree, inflates its graphic
// caches, changes elements in place and writes the file again, re-packing only the caches that
// changed (every other stream keeps its bytes).
//
// Edits are operations on an open DrawingEditor: a text's enter-data field can be rewritten
// (SetEnterDataField), the title cell's texts are found as the title-block checker numbers them
// (TitleCellTexts), whole elements (elemwrite.h builds them) are placed at the start of a model's
// graphics (InsertAtModelStart), and cells are taken out with their components (RemoveCells).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "olestorage/olewriter.h"

namespace dgnwalk {

struct Element;   // dgnwalk.h

enum class OpenResult { Ok, Unreadable, NotCompound, NotV8, Damaged };
const char* OpenResultText(OpenResult r);   // a short reason for a log line

// One element cache of a model, inflated; `stream` is its node in the tree.
struct EditCache {
  ole::Node* stream = nullptr;
  std::string bytes;        // the inflated cache (elements from byte 4)
  std::string before, after;   // the stream's bytes around its zlib stream, kept as they are
  int level = 6;            // compression level matching the stream's zlib header
  bool dirty = false;
};

// Where a text element lies: the cache (index into GraphicCaches) and the element's first byte.
struct TextRef {
  size_t cache = 0;
  size_t offset = 0;
};

struct FieldChange {
  std::string oldValue, newValue;
  int length = 0;      // the field's length in characters
  bool cut = false;    // the value was longer than the field
};

class DrawingEditor {
 public:
  // `path`: a Windows or Linux path text (mapped by platform/winapi).
  OpenResult Open(const std::string& path);

  // The graphic caches of every model, models in the order of their numbers, caches in slot order.
  std::vector<EditCache>& GraphicCaches() { return graphics_; }

  // The texts after the header of the first title cell ("...TITLE...INFILL..." ending in v4 or
  // v5), numbered from 1 (index 0 is text #1) as the title-block checker counts them: every text
  // element that follows the header in the model's graphic caches. Empty when there is no such cell.
  std::vector<TextRef> TitleCellTexts(std::string* cellName = nullptr);

  // The text of a text element and its first enter-data field; false when the element is no text
  // or has no field.
  bool FirstField(const TextRef& text, std::string& fieldValue) const;
  // Writes `value` into the text's first enter-data field: padded with blanks, cut at the field's
  // length. False (nothing changed) when the element has no field.
  bool SetEnterDataField(const TextRef& text, std::string_view value, FieldChange& change);

  // The models in the order of their numbers; the first that has a graphic cache, -1 when none.
  size_t ModelCount() const { return modelStarts_.size(); }
  int FirstModelWithGraphics() const;
  // Whether the model's graphics are 3D (the first graphic element's is3d bit).
  bool ModelIs3d(size_t model) const;
  // The union of the ranges of the model's graphic elements; false when it has none.
  bool GraphicExtent(size_t model, int64_t range[6]) const;
  // One above the highest element id in the graphic caches.
  int64_t NextUniqueId() const;
  // Places whole elements, in order, before the first element of the model's first graphic cache
  // (so they come before the title cell and do not change how its texts are numbered); the
  // cache's element count is kept right. False with a reason when the model has no graphic cache
  // or an element is not one the walk reads whole.
  bool InsertAtModelStart(size_t model, const std::vector<std::string>& elements, std::string& why);
  // Removes every cell header for which `match` holds, with the components that follow it in its
  // cache; returns how many cells went.
  int RemoveCells(const std::function<bool(const Element&)>& match);

  // True when an edit changed a cache since the file was opened.
  bool Changed() const;
  // The whole file with the changed caches packed again; false with a reason when a cache cannot
  // be compressed.
  bool Pack(std::string& bytes, std::string& why);
  // Pack, then write to `path`; false with a reason when it cannot be written.
  bool Save(const std::string& path, std::string& why);

 private:
  std::vector<ole::Node> tree_;
  std::vector<EditCache> graphics_;
  std::vector<size_t> modelStarts_;   // first cache index of each model
};

}  // namespace dgnwalk
