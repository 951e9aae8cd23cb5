// The element writer: V8 elements and linkages as bytes, laid out the way the reading code of
// dgnwalk.h reads them (32-byte header, 72-byte display header of graphic elements, linkage area
// from attrOffset up to elementSize, both in words from the element's first byte).
//
// The drawing editor places what is built here; every size it stores is checked against the
// 131,072-byte element limit of the element walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dgnwalk {

constexpr size_t kMaxElementBytes = 131072;

// A linkage of `identifier` whose bytes after the identifier word are `payload`, padded to whole
// words; its header word gives its length so that both linkage walks step over it exactly.
std::string LinkageBytes(uint16_t identifier, std::string_view payload);
// A string linkage (0x56D2): string id, length, the 8-bit text and a terminating zero.
std::string StringLinkageBytes(uint32_t stringId, std::string_view text);

// The values every placed graphic element carries.
struct Placement {
  uint32_t level = 64;
  int64_t uniqueID = 0;
  double lastModified = 0;     // milliseconds since 1970
  bool is3d = false;           // display-header props bit 11, and the 3D text layout
  bool component = false;      // a part of a complex element (a cell's texts)
  int64_t range[6] = {0, 0, 0, 0, 0, 0};   // x, y, z low, then x, y, z high
};

// A text element (type 17) holding `text` (8-bit, at most 255 characters are kept); with
// `wholeField` its characters are one enter-data field.
std::string TextElement(const Placement& at, std::string_view text, bool wholeField);
// A cell header (type 2) named `name` (at most 255 characters), followed in its linkage area by
// `extraLinkages`. Empty when the element would pass the element limit.
std::string CellHeaderElement(const Placement& at, std::string_view name, std::string_view extraLinkages = {});

// The checker's watermark record as linkages of a cell header: the kind (0x4F03), the main record
// (0x4EFF sub-kind 13) and the second record with the dictionaries (0x4EFF sub-kind 14). Texts
// longer than the reader keeps are cut to its lengths.
struct WatermarkValues {
  uint16_t version = 500;
  int32_t totalVerified = 0;
  int32_t timeStamped = 0;     // seconds since 1970
  std::string user, extraInfo, computerName, dictionaries;
  uint16_t status = 1;         // 1 OK, 4 Conform Failed
  uint16_t flags = 0x01;       // bit 0: the flag word (and the version) is valid
  int16_t numFiles = 1;
  uint32_t expiry = 0;         // 0: none
};
std::string WatermarkLinkageBytes(const WatermarkValues& w);

}  // namespace dgnwalk
