// The public interface of the dgnwalk library, for sheetprobe, blockpeek, the sibling stand-ins and
// the tests: the design-file reader (compound-file extraction into loose files, the caches, models
// and file table, the element walk, linkages, level tables, references, views, watermark records,
// scales, enter-data texts and the design-file report), the drawing editor and the element writer.
// What only the library's own files share is in internal.h.
//
// All state of one run lives in a DesignFileReader, so a test can run several in one process.
// Every read of outside bytes is bounds-checked: bytes past an element read as zero.
//
// Failures: a call that can fail says so in its return value (false, or a result code where the
// callers tell the kinds apart) and gives the reason as a text: the editor's calls fill the `why`
// their caller passes (OpenResultText names an Open result), the reader keeps the reason of its
// last failed call in its `why`. Nothing here throws its own errors or prints; the programs decide
// what goes to standard error and which exit code a failure gets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "olestorage/olewriter.h"

namespace dgnwalk {

// ---- little-endian reads that give zero past the end ------------------------------------------
struct ByteView {
  const uint8_t* p = nullptr;
  size_t n = 0;
  uint8_t U8(size_t off) const { return off < n ? p[off] : 0; }
  uint16_t U16(size_t off) const;
  uint32_t U32(size_t off) const;
  int32_t I32(size_t off) const { return int32_t(U32(off)); }
  int64_t I64(size_t off) const;
  double F64(size_t off) const;
  void Copy(size_t off, void* out, size_t len) const;   // zero-filled past the end
};

// ---- report file -------------------------------------------------------------------------------
// A text file written as on Windows in text mode: every "\n" goes out as CR LF.
class Report {
 public:
  explicit Report(std::FILE* f) : f_(f) {}
  void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void Write(std::string_view text);
  void Flush() { if (f_) std::fflush(f_); }
  std::FILE* File() const { return f_; }
 private:
  std::FILE* f_;
};

// A text of the drawing (a name, a text element's characters, a watermark's fields) as it goes
// into a line of a report: each CR and LF, which end a line for every reader of the report,
// becomes a blank, so that no text can make a line of its own. Other characters stay as they are.
std::string OneLine(std::string_view text);

// ---- caches, elements and linkages ---------------------------------------------------------
struct Cache {
  std::string bytes;   // the whole loose file; the elements start at byte 4
  size_t size() const { return bytes.size(); }
};

struct ElementHeader {
  uint16_t type = 0, flags = 0;
  uint32_t elementSize = 0, attrOffset = 0, level = 0;
  int64_t uniqueID = 0;
  double lastModified = 0;
  bool deleted() const { return flags & 0x8000; }
  bool complex() const { return flags & 0x4000; }
  bool isComplexHeader() const { return flags & 0x2000; }
  bool isGraphics() const { return flags & 0x1000; }
};
struct DisplayHeader {
  int32_t grphgrp = 0, priority = 0;
  uint16_t props = 0;
  int32_t style = 0, weight = 0, color = 0;
  int64_t range[6] = {0, 0, 0, 0, 0, 0};
  bool is3d() const { return props & 0x0800; }
};
struct Element {
  ByteView bytes;       // the element from its first byte (elementSize x 2 bytes, at least 32)
  ElementHeader hdr;
  DisplayHeader disp;   // zero unless isGraphics
  // The linkage area as words from the element's first byte: [attrOffset, elementSize).
  size_t AreaStart() const { return size_t(hdr.attrOffset) * 2; }
  size_t AreaWords() const;
};
// Decodes an element at the start of `bytes` (at most `bytes.n` long).
Element DecodeElement(ByteView bytes);
// Walks a cache: elements from byte 4, each followed by the next after elementSize x 2 + 4 bytes.
// An element that runs past the cache or past 131,072 bytes ends the walk. Returns where the walk
// stopped: the cache's size + 4 when its element chain is whole.
size_t WalkCache(const Cache& cache, const std::function<void(const Element&)>& scanner);

// Text as stored in a linkage: 8-bit, or FF FD + UTF-16LE converted to Windows-1252; stops at a
// zero character. `p` holds `len` bytes.
std::string StoredText(const uint8_t* p, size_t len);
// 8-bit text of the first string linkage with `stringId`; empty when there is none. Texts stored
// as FF FD + UTF-16LE are converted to Windows-1252.
std::string FindStringLinkage(const Element& e, uint32_t stringId);
struct Linkage { size_t word; uint16_t header, identifier; };
// The linkages of an element by the common walk rule (a zero step ends the walk).
std::vector<Linkage> Linkages(const Element& e);
// A double as the report prints it: a value that is not a finite number (a zero unit, bytes of a
// damaged header) prints as 0, so no number in a report reads nan or inf.
double Finite(double v);

// ---- level tables ----------------------------------------------------------------------------
struct LevelEntry {
  long id = 0;
  std::string name, description;
  bool displayed = false, frozen = false;
};
struct LevelTable {
  uint8_t head[64] = {};   // the table element's first 64 bytes (zero past its end)
  std::vector<LevelEntry> levels;
  bool Printable() const;
};

// ---- views -----------------------------------------------------------------------------------
// The level mask of a view: the mask element's bytes from offset 48; level id n is bit n % 8 of
// byte n / 8, and a level past the stored bytes is off.
struct LevelMask {
  size_t length = 0;
  std::string bits;
  bool IsOn(long levelId) const;
};
// A view as stored in a view element (type 98), taken from its first 310 bytes (zero past its end).
struct ViewRecord {
  bool present = false;
  long number = 0;                  // offset 264
  bool active = false;              // bit 0 of the byte at offset 262
  double rotation[9] = {};          // offsets 40..104
  double activeZ = 0;               // offset 112
  double origin[3] = {}, delta[3] = {};   // offsets 144..160 and 168..184
  int16_t pixelRect[4] = {};        // offsets 240..246: left, top, right, bottom
};
struct ViewGroup {
  std::string name, description;
  uint8_t head[64] = {};            // the view-group element's first 64 bytes (zero past its end)
  long modelNumber = 0;             // 32-bit value at offset 36, set once all caches are read
  ViewRecord views[8];
  LevelMask viewLevelsMasks[8];
};
struct SavedView {
  std::string name, description;
  ViewRecord view;
};

// ---- watermarks ------------------------------------------------------------------------------
struct WatermarkRecord {
  uint16_t subKind = 0, version = 0;
  int32_t totalVerified = 0;
  int32_t timeStamped = 0;
  std::string user, extraInfo, computerName, excludedCells, dictionaries;
  uint16_t status = 0, flags = 0;
  int16_t numFiles = 0;
  uint32_t expiry = 0;
};
// 1 when the element holds the second record (the dictionaries), 0 otherwise; `rec` holds what
// was read either way.
int ReadWatermarkRecord(const Element& e, WatermarkRecord& rec);
std::string WatermarkStatusText(const WatermarkRecord& rec, std::time_t now);
void WriteWatermarkBlock(Report& r, const Element& cell, const WatermarkRecord& rec, const std::string& filePath,
                         std::time_t now);

// ---- scales and texts ------------------------------------------------------------------------
double DecodeScale(const uint8_t bytes[4]);
std::string MarkEnterDataFields(std::string_view text, const uint8_t* records, int fieldCount);
struct TextContent {
  std::string text, marked;
  int fields = 0;
};
// The text of a type-17 element and its enter-data fields (bounded by the element).
TextContent ExtractText(const Element& e);

// ---- models and the file table ---------------------------------------------------------------
struct CacheSet {
  bool present = false;
  long modelNumber = 0;
  Cache ModelCache;
  std::vector<Cache> NonModelCaches, ControlCaches, GraphicCaches;
};
struct ModelRecord {
  long modelNumber = 0;
  std::string name, description;
  uint32_t modelType = 0;
  std::string masterUnitLabel, subUnitLabel;
  double muNumerator = 0, muDenominator = 0, suNumerator = 0, suDenominator = 0, stNumerator = 0, stDenominator = 0;
  double uorsPerStorage = 0, uorsPerMaster = 0, uorsPerSub = 0, subPerMaster = 0;
  double globalOrigin[3] = {0, 0, 0};
  double lastModified = 0;
  int64_t range[6] = {0, 0, 0, 0, 0, 0};
};
struct FileRecord {
  std::string path;                    // as given on the command line
  std::map<long, CacheSet> caches;     // by model number, present models only
  std::map<long, ModelRecord> models;
};
struct CMFileInfo {
  std::vector<FileRecord> files;
  size_t numFiles() const { return files.size(); }
};

// The reference lines of one model's control caches, raster references and design-file
// attachments in element order, numbered from 1; names come from `lookup`. Attachments with bit 6
// of their flag word at offset 56 set are left out unless `withDetached`.
using StringLookup = std::string (*)(const Element&, uint32_t);
void WriteReferenceLines(Report& r, const CacheSet& set, StringLookup lookup, bool withDetached);

// Element counters of the graphic scan, in report order.
enum Counter { kLine, kCurv, kCell, kText, kDimension, kShape, kComplex, k3d, kRast, kOther, kCounters };

// The loose-file name of a stream: storage path joined with "@", 0x05 -> "$", "^" -> "_", and every
// character that could lead out of the folder ("/", "\", ":", control characters, a name of dots)
// replaced by "_".
std::string LooseFileName(const std::vector<std::u16string>& path);
// Inflates the first valid zlib stream of `in` (trying a few candidate headers); false when a
// candidate exists but none inflates to under 20,000,000 bytes. `out` = `in` when there is no
// candidate, and for a property set (never compressed) whose candidates all fail.
bool InflateStream(std::string_view in, std::string& out);

// ---- the reader ------------------------------------------------------------------------------
// Result codes of ExtractStreams (and kDamaged of WriteThumbnail).
constexpr int kNotV8 = 0x8000;   // not a V8 design file
// A run that cannot go on: a stream of the design file that cannot be read whole, a stream the
// loader reads that does not inflate whole, a damaged compound file or directory, a loose file that
// cannot be read back.
constexpr int kDamaged = -2;

class DesignFileReader {
 public:
  // `workFolder`: Linux path of the folder (of this run alone) that receives the loose files.
  explicit DesignFileReader(std::string workFolder);

  // 0; kNotV8 when not a V8 design file; kDamaged when a V8 file has a stream that cannot be read
  // whole, a stream the loader reads whose compressed data does not inflate whole, a directory
  // damaged where the reader needs it (names, a model's header, the non-model caches), or a
  // compound file that breaks the format's own rules.
  // `why` then says why.
  int ExtractStreams(const std::string& designPath);
  // False (with `why`) when a loose file cannot be read back, or a non-model, control or graphic
  // cache's element chain breaks (a drawing read up to the break would look complete and lack the
  // rest).
  bool LoadDesignFile(const std::string& designPath);
  void WriteDesignFileReport(Report& r);
  // 1 when the bitmap was written, 0 when the file has no thumbnail (nothing is created), -1 when
  // the bitmap file could not be created or written, kDamaged (with `why`) when the loose
  // summary stream cannot be read back.
  int WriteThumbnail(const std::string& bitmapPath);
  void WriteElementCounts(Report& r) const;
  void CleanUp();                                       // frees the table, deletes the loose files

  ModelRecord ReadModelHeader(const CacheSet& set, long modelNumber);
  // Prints the view groups of a model and the saved views: names, view geometry, the extent of the
  // visible graphics on levels that are displayed, not frozen and on in the view's mask, and the
  // state of every level in that mask.
  void DumpViews(Report& r, long modelNumber) const;

  CMFileInfo fileInfo;
  std::vector<ViewGroup> viewGroups;              // grows over the run
  std::vector<SavedView> savedViews;
  std::vector<LevelMask> savedViewsLevelsMask;   // one per saved view
  std::time_t now = std::time(nullptr);   // the clock of the watermark status
  std::string why;                         // the reason of the last failed call
  const std::string& WorkFolder() const { return work_; }

 private:
  // Scanners of the report.
  void ReadScales(Report& r, const Cache& cache);
  void ScanGraphics(Report& r, const Cache& cache);
  // Writes the count line when more than one field was counted and restarts the count; the
  // closing line at the end of a model carries the count alone.
  void FlushEnterDataCount(Report& r, bool closing = false);
  void ListReferences(Report& r, long modelNumber);
  // Collects the view groups, views, saved views and level masks of one non-model cache.
  void ReadViews(const Cache& cache);
  // Gives every view group the model number stored in its own element.
  void AssignViewGroupModels();

  // Loose files.
  std::string LoosePath(const std::string& name) const;
  std::vector<std::string> Find(const std::string& pattern) const;
  void DeleteMatching(const std::string& pattern);
  // false when a stream the loader reads (a model header or element cache) holds compressed data
  // that does not inflate whole, or no compressed data unless it is the cache header alone
  // declaring no elements (an empty loose file). Any other stream that does not inflate gets an
  // empty loose file.
  bool WriteLoose(const std::string& name, const std::string& bytes);
  // False (with `why`) when a loose file cannot be read back or a chain breaks.
  bool LoadCaches(std::vector<Cache>& caches, const std::string& pattern, const std::string& prefix,
                  const std::string& designPath);
  // False (with `why`) when the loose file cannot be opened.
  bool ReadLoose(const std::string& name, Cache& cache);

  std::vector<LevelTable> levelTables;
  long counters[kCounters] = {};
  bool seen3d = false, flag3d = false, seenInroads = false;
  int edCount = 0, nonEdPos = 0;
  std::string work_;
};

// ---- the drawing editor ------------------------------------------------------------------------
// Opens a V8 design file as its compound-file tree, inflates its graphic caches, changes elements
// in place and writes the file again, re-packing only the caches that changed (every other stream
// keeps its bytes). Edits are operations on an open DrawingEditor: a text's enter-data field can be
// rewritten (SetEnterDataField), the title cell's texts are found as the title-block checker
// numbers them (TitleCellTexts), whole elements (the element writer below builds them) are placed
// at the start of a model's graphics (InsertAtModelStart), and cells are taken out with their
// components (RemoveCells).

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
  // `path`: a Windows or Linux path text (mapped by platform/winapi). Damaged when the file breaks
  // the compound-file format's rules, its directory is damaged where the reader needs it (as the
  // reader judges it) or a stream or graphic cache cannot be read whole: such a file is never
  // written again.
  OpenResult Open(const std::string& path);
  // What the last Open met when it gave NotCompound, NotV8 or Damaged; empty otherwise.
  const std::string& Why() const { return why_; }
  // OpenResultText of `r`, for a damaged file followed by what Open met.
  std::string FailureText(OpenResult r) const;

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
  std::string why_;
};

// ---- the element writer ------------------------------------------------------------------------
// V8 elements and linkages as bytes, laid out the way the reader reads them (32-byte header,
// 72-byte display header of graphic elements, linkage area from attrOffset up to elementSize, both
// in words from the element's first byte). The drawing editor places what is built here; every
// size stored is checked against the 131,072-byte element limit of the element walk.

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
