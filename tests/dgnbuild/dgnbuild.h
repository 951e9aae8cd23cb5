// Fixture builder: writes design files (compound files whose streams hold zlib-compressed element
// caches) from element descriptions, for the tests, the demo and the benchmarks.
//
// Elements are built as raw bytes with the helpers below and placed in a model's graphic or
// control caches or in the file's non-model caches; BuildDesignFile packs everything into a
// compound file written by the compound-file writer (WriteCompoundFile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "olestorage/olewriter.h"

namespace dgnbuild {

// ---- compound files --------------------------------------------------------------------------
// The writer lives beside the compound-file reader (platform/olestorage); the names stay here for
// the builder's callers.
using Node = ole::Node;
using ole::StorageNode;
using ole::StreamNode;
using ole::U16;
using ole::WriteCompoundFile;

// ---- linkages ----------------------------------------------------------------------------------
// A string linkage (id 0x56D2). utf16: the text is stored as FF FD + UTF-16LE of its
// Windows-1252 bytes, as some writers do.
std::string StringLinkage(uint32_t stringId, std::string_view text, bool utf16 = false);
// A linkage of the given identifier whose payload (after the identifier word) is `payload`,
// padded to whole words; its header word gives its length in words.
std::string RawLinkage(uint16_t identifier, std::string_view payload);

// ---- elements ----------------------------------------------------------------------------------
constexpr uint16_t kComplex = 0x4000, kComplexHeader = 0x2000, kGraphics = 0x1000;

struct ElementSpec {
  uint16_t type = 0;
  uint16_t flags = kGraphics;   // kGraphics adds the 72-byte display header
  uint32_t level = 64;
  bool is3d = false;            // display-header props bit 11
  int64_t range[6] = {0, 0, 0, 0, 0, 0};
  std::string body;             // bytes from offset 104 (graphics) or 32 (otherwise)
  std::string linkages;         // concatenated linkages
};
std::string Element(const ElementSpec& spec);
// Writes `value` (little-endian) into `body` at `offset`, growing it with zeros as needed.
void Put(std::string& body, size_t offset, const void* value, size_t n);
template <class T> void PutValue(std::string& bytes, size_t offset, T value) { Put(bytes, offset, &value, sizeof value); }

struct Field { int start = 1; int length = 1; };   // enter-data field: 1-based first character
struct TextSpec {
  std::string text;              // Windows-1252
  std::vector<Field> fields;
  bool is3d = false;
  bool component = false;        // part of a complex element (cell texts)
  bool lead = false;             // store FF FE 01 00 before the characters
  uint32_t level = 64;
  uint32_t font = 0;             // 3D texts only
};
std::string Text(const TextSpec& t);
std::string TextNode(uint32_t level = 64, bool component = false);

struct WatermarkSpec {
  uint16_t version = 501;
  int32_t totalVerified = 0;
  int32_t timeStamped = 0;
  std::string user, extraInfo, computer, excludedCells, dictionaries;
  uint16_t status = 1, flags = 1;
  int16_t numFiles = 1;
  uint32_t expiry = 0;
  bool withMain = true, withSecond = true, secondFirst = false;
};
std::string WatermarkLinkages(const WatermarkSpec& w);
std::string CellHeader(std::string_view name, std::string_view extraLinkages = {}, bool utf16 = false,
                       bool is3d = false);
std::string Simple(uint16_t type, uint32_t level = 64, bool is3d = false, bool component = false);
std::string LevelTable(uint32_t tableId, uint32_t printable = 0);
std::string LevelEntry(uint32_t id, std::string_view name, std::string_view description,
                       bool displayed = true, bool frozen = false, bool utf16 = false);
std::string DesignHeader(double lineStyleScale);                   // type 9
std::string CheckerScale(const uint8_t bytes[4]);                  // type 66, 0x4EFF kind 1
struct ReferenceSpec {
  std::string description, fileName, logicalName, modelName, fullPath;
  bool on = true, skipped = false;
  double refOrigin[3] = {0, 0, 0}, masterOrigin[3] = {0, 0, 0};
  double scale = 1, cosine = 1, sine = 0;
};
std::string Reference(const ReferenceSpec& r);                     // type 100
std::string RasterReference(const ReferenceSpec& r);               // type 90
// Views: a view group (type 97) naming its model, a view (type 98: number, active flag, origin,
// delta; numbers above 7 are saved views) and a level mask (type 99) whose mask bytes are `bits`.
std::string ViewGroup(std::string_view name, std::string_view description, int32_t modelNumber);
struct ViewSpec {
  int32_t number = 0;
  bool active = true;
  double origin[3] = {0, 0, 0}, delta[3] = {0, 0, 0};
  std::string name, description;   // saved views
};
std::string View(const ViewSpec& v);
std::string LevelMask(std::string_view bits);
std::string InroadsElement();                                      // a line whose first linkage is 0x79F9

// ---- design files ----------------------------------------------------------------------------
struct ModelSpec {
  uint32_t number = 0;
  std::string name = "Default", description, masterLabel = "m", subLabel = "mm";
  double muNum = 1, muDen = 1, suNum = 1000, suDen = 1, stNum = 1, stDen = 1, uorsPerStorage = 1000;
  uint16_t modelType = 0;
  double origin[3] = {0, 0, 0};
  double lastModified = 0;
  int64_t range[6] = {0, 0, 0, 0, 0, 0};
  std::vector<std::string> graphics;   // elements of the graphic caches
  std::vector<std::string> controls;   // elements of the control caches
  bool graphicCache = true;            // false: no graphic cache stream at all
  // A model without graphics gets the empty cache as the CAD program writes it: the 16-byte cache
  // header alone (element count 0, no compressed data), instead of a compressed empty cache.
  bool bareEmptyCache = false;
};
struct DesignSpec {
  std::vector<ModelSpec> models;
  std::vector<std::string> nonModel;   // header, level tables, ...: the non-model cache
  bool utf16Strings = false;           // model strings as FF FD + UTF-16LE
  int zlibLevel = 5;                   // 5 gives the header 78 5E, 6 gives 78 9C
  size_t elementsPerCache = 5000;      // graphic caches are split into streams of this many
  std::optional<std::string> thumbnailDib;   // a DIB stored as the summary information's thumbnail
};
std::string BuildDesignFile(const DesignSpec& spec);
bool WriteFile(const std::string& linuxPath, const std::string& bytes);

// A small bitmap (DIB: 40-byte header and 24-bit pixels) of w x h pixels for thumbnails.
std::string SampleDib(int w, int h);

}  // namespace dgnbuild
