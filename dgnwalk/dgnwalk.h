// The design-file reading code shared by sheetprobe and blockpeek: compound-file extraction into
// loose files, the caches, models and file table, the element walk, linkages, level tables,
// references, views, watermark records, scales, enter-data texts and the design-file report.
//
// All state of one run lives in a DesignFileReader, so a test can run several in one process.
// Every read of outside bytes is bounds-checked: bytes past an element read as zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
// True when the element chain of a cache runs whole to its end (an empty cache is whole);
// otherwise `brokenAt` is the byte where the walk stops.
bool ChainIsWhole(const Cache& cache, size_t& brokenAt);

// Text as stored in a linkage: 8-bit, or FF FD + UTF-16LE converted to Windows-1252; stops at a
// zero character. `p` holds `len` bytes.
std::string StoredText(const uint8_t* p, size_t len);
// 8-bit text of the first string linkage with `stringId`; empty when there is none. Texts stored
// as FF FD + UTF-16LE are converted to Windows-1252.
std::string FindStringLinkage(const Element& e, uint32_t stringId);
struct Linkage { size_t word; uint16_t header, identifier; };
// The linkages of an element by the common walk rule (a zero step ends the walk).
std::vector<Linkage> Linkages(const Element& e);
const char* ElementTypeName(uint16_t type);
bool IsInroadsElement(const Element& e);
std::string DateText(double milliseconds);
int64_t PowerOf2(int n);   // 1 for n <= 0; saturates past 62
// A double as the report prints it: a value that is not a finite number (a zero unit, bytes of a
// damaged header) prints as 0, so no number in a report reads nan or inf.
double Finite(double v);
int64_t PowerOf4(int n);   // 1 for n <= 0; saturates past 31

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
// Appends the tables (ids 1 and 7) and level entries (under id 1) of one cache.
void ReadLevelTables(const Cache& cache, std::vector<LevelTable>& tables);
void PrintLevels(Report& r, const std::vector<LevelTable>& tables);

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
ViewRecord ReadViewRecord(const Element& e);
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
int ReadWatermarkRecord(const Element& e, WatermarkRecord& rec);
std::string WatermarkTypeText(const WatermarkRecord& rec);
std::string ExpiryText(const WatermarkRecord& rec);
std::string WatermarkStatusText(const WatermarkRecord& rec, std::time_t now);
// The date form "Wed Jan 02 02:03:55 1980" in local time.
std::string CtimeText(std::time_t t);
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

// Windows wildcard test as the platform's file search applies it.
bool MatchesPattern(std::string_view pattern, std::string_view name);
// The loose-file name of a stream: storage path joined with "@", 0x05 -> "$", "^" -> "_", and every
// character that could lead out of the folder ("/", "\", ":", control characters, a name of dots)
// replaced by "_".
std::string LooseFileName(const std::vector<std::u16string>& path);
// Inflates the first valid zlib stream of `in` (trying a few candidate headers); false when a
// candidate exists but none inflates to under 20,000,000 bytes. `out` = `in` when there is no
// candidate, and for a property set (never compressed) whose candidates all fail.
bool InflateStream(std::string_view in, std::string& out);

// Raised when the run cannot go on (a stream of the design file that cannot be read whole or does
// not inflate whole, a cache whose element chain breaks, a damaged compound file, a loose file
// that cannot be read back, an allocation).
struct RunError {
  std::string what;
};

class DesignFileReader {
 public:
  // `workFolder`: Linux path of the folder (of this run alone) that receives the loose files.
  explicit DesignFileReader(std::string workFolder);

  // 0, or 0x8000 when not a V8 design file (`refusal` then says why). A V8 file with a stream
  // that cannot be read whole or whose compressed data does not inflate whole, or a compound file
  // whose own tables cannot be read, raises RunError.
  int ExtractStreams(const std::string& designPath);
  // Raises RunError when a non-model, control or graphic cache's element chain breaks: a
  // drawing read up to the break would look complete and lack the rest.
  void LoadDesignFile(const std::string& designPath);
  void WriteDesignFileReport(Report& r);
  // 1 when the bitmap was written, 0 when the file has no thumbnail (nothing is created), -1 when
  // the bitmap file could not be created or written.
  int WriteThumbnail(const std::string& bitmapPath);
  void WriteElementCounts(Report& r) const;
  void DeleteMatching(const std::string& pattern);
  void CleanUp();                                       // frees the table, deletes the loose files

  // Scanners (public for blockpeek and tests).
  void ReadScales(Report& r, const Cache& cache);
  void ScanGraphics(Report& r, const Cache& cache);
  // Writes the count line when more than one field was counted and restarts the count; the
  // closing line at the end of a model carries the count alone.
  void FlushEnterDataCount(Report& r, bool closing = false);
  void ListReferences(Report& r, long modelNumber);
  ModelRecord ReadModelHeader(const CacheSet& set, long modelNumber);
  // Collects the view groups, views, saved views and level masks of one non-model cache.
  void ReadViews(const Cache& cache);
  // Gives every view group the model number stored in its own element.
  void AssignViewGroupModels();
  // Prints the view groups of a model and the saved views: names, view geometry, the extent of the
  // visible graphics on levels that are displayed, not frozen and on in the view's mask, and the
  // state of every level in that mask.
  void DumpViews(Report& r, long modelNumber) const;

  CMFileInfo fileInfo;
  std::vector<LevelTable> levelTables;
  std::vector<ViewGroup> viewGroups;              // grows over the run
  std::vector<SavedView> savedViews;
  std::vector<LevelMask> savedViewsLevelsMask;   // one per saved view
  long counters[kCounters] = {};
  bool seen3d = false, flag3d = false, seenInroads = false;
  int edCount = 0, nonEdPos = 0;
  std::time_t now = std::time(nullptr);   // the clock of the watermark status
  std::string refusal;                     // why the last ExtractStreams found no V8 design file
  const std::string& WorkFolder() const { return work_; }

 private:
  std::string LoosePath(const std::string& name) const;
  std::vector<std::string> Find(const std::string& pattern) const;
  // false when the stream holds compressed data that does not inflate whole, or is a model
  // header or element cache without compressed data (nothing is kept).
  bool WriteLoose(const std::string& name, const std::string& bytes);
  void LoadCaches(std::vector<Cache>& caches, const std::string& pattern, const std::string& prefix,
                  const std::string& designPath);
  Cache ReadLoose(const std::string& name) const;
  std::string work_;
};

}  // namespace dgnwalk
