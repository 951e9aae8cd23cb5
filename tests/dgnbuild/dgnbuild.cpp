/*
 * Turns descriptions of elements, models and files into the bytes of a design file, working from
 * the bottom up. Linkage helpers make word-aligned byte strings, the element builders fill an
 * ElementSpec with a body at fixed offsets, and Element adds the headers and lengths.
 * BuildDesignFile then groups finished elements into compressed cache streams, adds a header
 * stream for each model and passes the storage tree to WriteCompoundFile. Nothing is kept between
 * calls, so elements can be built in any order; their order in the spec's vectors is their order
 * in the streams.
 */
#include "dgnbuild.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "winapi/winapi.h"

namespace dgnbuild {
namespace {

// Appends zeros up to the next multiple; a size already on it, including an empty string, stays as
// it is. The multiple must not be 0.
void PadTo(std::string& s, size_t multiple) {
  while (s.size() % multiple) s.push_back('\0');
}

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
// Copies the value as it lies in memory, so the result is little-endian only on a little-endian
// host.
template <class T> std::string Le(T v) { return Bytes(&v, sizeof v); }

}  // namespace

// ---- linkages and elements --------------------------------------------------------------------

void Put(std::string& body, size_t offset, const void* value, size_t n) {
  // Grows but never shrinks, so writes may come in any order and the gaps between them read as
  // zero. The builders rely on this and then resize to the full body length.
  if (body.size() < offset + n) body.resize(offset + n, '\0');
  std::memcpy(&body[offset], value, n);
}

// The first word packs flags and length, so it can only be written once the padded size is known.
std::string RawLinkage(uint16_t identifier, std::string_view payload) {
  std::string l(4, '\0');
  PutValue<uint16_t>(l, 2, identifier);
  l += payload;
  PadTo(l, 2);
  size_t words = l.size() / 2;
  uint16_t w;
  // The short form counts the words after the header word in 8 bits, which covers linkages of up
  // to 256 words.
  if (words - 1 <= 0xFF) {
    w = uint16_t(0x1000 | (words - 1));
  } else {
    // The long form counts the whole linkage in units of 2^d words, with the smallest d that
    // brings the count to 255 or less. A 600-byte payload makes 604 bytes or 302 words: d = 1
    // gives 151 units and the header 0x5197.
    int d = 1;
    while (((words + (1u << d) - 1) >> d) > 0xFF) ++d;
    size_t units = (words + (1u << d) - 1) >> d;
    // Units are rounded up, so the linkage is zero-filled to a whole number of them; otherwise the
    // header would claim more bytes than are there. 303 words become 152 units, or 608 bytes.
    l.resize(units << (d + 1), '\0');
    w = uint16_t(0x5000 | (d << 8) | units);
  }
  PutValue<uint16_t>(l, 0, w);
  return l;
}

std::string StringLinkage(uint32_t stringId, std::string_view text, bool utf16) {
  std::string stored;
  if (utf16) {
    stored = "\xFF\xFD";
    for (wchar_t c : win::Widen(text)) stored += Le<uint16_t>(uint16_t(c));
  } else {
    stored = std::string(text);
  }
  // The length counts stored bytes, marker included, but not the terminator added next. "AB" as
  // UTF-16 stores 6 bytes, giving a 16-byte payload and the header word 0x1009.
  std::string payload = Le<uint32_t>(stringId) + Le<uint32_t>(uint32_t(stored.size())) + stored;
  payload += std::string(utf16 ? 2 : 1, '\0');
  return RawLinkage(0x56D2, payload);
}

// Lays out a 32-byte header, the 72-byte display header if kGraphics is set, the body and then the
// linkages. Header fields are patched in last because the lengths depend on all the rest.
std::string Element(const ElementSpec& spec) {
  std::string e(32, '\0');
  if (spec.flags & kGraphics) {
    std::string d(72, '\0');
    uint16_t props = spec.is3d ? 0x0800 : 0;
    PutValue(d, 8, props);
    for (int i = 0; i < 6; ++i) PutValue(d, 24 + 8 * i, spec.range[i]);
    e += d;
  }
  e += spec.body;
  // An odd body is padded here so that the linkages start on a word boundary.
  PadTo(e, 2);
  if (e.size() < 32) e.resize(32, '\0');
  // Must be taken before the linkages are appended: it is their offset in words from the element's
  // start. Without linkages it equals the total length; a 32-byte graphic body gives 136 bytes, so
  // both are 68.
  uint32_t attr = uint32_t(e.size() / 2);
  e += spec.linkages;
  PadTo(e, 2);
  PutValue<uint16_t>(e, 0, spec.type);
  PutValue<uint16_t>(e, 2, spec.flags);
  PutValue<uint32_t>(e, 4, uint32_t(e.size() / 2));
  PutValue<uint32_t>(e, 8, attr);
  PutValue<uint32_t>(e, 12, spec.level);
  return e;
}

std::string Text(const TextSpec& t) {
  ElementSpec s;
  s.type = 17;
  s.flags = kGraphics | (t.component ? kComplex : 0);
  s.level = t.level;
  s.is3d = t.is3d;
  // The explicit length 4 keeps the trailing zero byte, which a plain literal would lose. The lead
  // bytes are included in the character count below.
  std::string chars = (t.lead ? std::string("\xFF\xFE\x01\x00", 4) : std::string()) + t.text;
  std::string body;  // offsets below are from the element's start, minus 104
  if (t.is3d) PutValue<uint32_t>(body, 0, t.font);
  PutValue<uint16_t>(body, 110 - 104, uint16_t(chars.size()));
  // The field count is the highest fixed offset, so the body ends right after it and the
  // characters follow directly: at body offset 66 in 2D, 98 in 3D.
  size_t countAt = (t.is3d ? 200 : 168) - 104;
  PutValue<uint16_t>(body, countAt, uint16_t(t.fields.size()));
  Put(body, countAt + 2, chars.data(), chars.size());
  // The three-byte field records follow the last character without alignment. "ABC DEF" in 2D
  // fills body offsets 66 to 72, so its first record starts at 73. Start and length must each fit
  // in one byte.
  for (const Field& f : t.fields) {
    body.push_back(char(f.start));
    body.push_back(char(f.length));
    body.push_back('\0');
  }
  s.body = body;
  return Element(s);
}

std::string TextNode(uint32_t level, bool component) {
  ElementSpec s;
  s.type = 7;
  s.flags = kGraphics | kComplexHeader | (component ? kComplex : 0);
  s.level = level;
  s.body = std::string(48, '\0');
  return Element(s);
}

// The kind linkage always comes first; the switches drop or swap only the two that follow. Those
// share one identifier and are told apart by their first payload word, 13 or 14.
std::string WatermarkLinkages(const WatermarkSpec& w) {
  std::string kind = RawLinkage(0x4F03, Le<uint16_t>(w.version));
  // The strings are zero-terminated and unpadded, so everything after them moves with their
  // lengths. With user "AB" and no extra info, the status word is at payload offset 20.
  std::string main = Le<uint16_t>(13) + Le<uint16_t>(w.version) + Le<int32_t>(w.totalVerified) + Le<uint32_t>(0) +
                     Le<int32_t>(w.timeStamped) + w.user + '\0' + w.extraInfo + '\0' + Le<uint16_t>(w.status) +
                     Le<uint16_t>(w.flags) + Le<int16_t>(w.numFiles) + Le<uint32_t>(0) + w.computer + '\0' +
                     Le<uint32_t>(w.expiry) + Le<uint32_t>(0);
  if (w.version == 421) main += w.excludedCells + '\0';
  std::string second = Le<uint16_t>(14) + Le<uint16_t>(0) + w.dictionaries + '\0';
  std::string out = kind;
  std::string m = w.withMain ? RawLinkage(0x4EFF, main) : "";
  std::string s2 = w.withSecond ? RawLinkage(0x4EFF, second) : "";
  out += w.secondFirst ? s2 + m : m + s2;
  return out;
}

std::string CellHeader(std::string_view name, std::string_view extraLinkages, bool utf16, bool is3d) {
  ElementSpec s;
  s.type = 2;
  s.flags = kGraphics | kComplexHeader;
  s.level = 0;
  s.is3d = is3d;
  s.body = std::string(88, '\0');
  // The name linkage goes first. The extra linkages are appended as they are and must already be
  // whole, as those from RawLinkage are.
  s.linkages = StringLinkage(1, name, utf16) + std::string(extraLinkages);
  return Element(s);
}

std::string Simple(uint16_t type, uint32_t level, bool is3d, bool component) {
  ElementSpec s;
  s.type = type;
  s.flags = kGraphics | (component ? kComplex : 0);
  s.level = level;
  s.is3d = is3d;
  s.body = std::string(32, '\0');
  return Element(s);
}

std::string LevelTable(uint32_t tableId, uint32_t printable) {
  ElementSpec s;
  s.type = 96;
  s.flags = kComplexHeader;
  // The table id travels in the header's level field, not in the body.
  s.level = tableId;
  PutValue<uint32_t>(s.body, 40 - 32, printable);
  s.body.resize(32, '\0');
  return Element(s);
}

std::string LevelEntry(uint32_t id, std::string_view name, std::string_view description, bool displayed, bool frozen,
                       bool utf16) {
  ElementSpec s;
  s.type = 95;
  s.flags = kComplex;
  s.level = 1;
  PutValue<uint32_t>(s.body, 0, id);
  // The resize must precede the flag bytes: until then the body holds only the 4-byte id, and
  // indexing would run past its end.
  s.body.resize(24, '\0');
  if (displayed) s.body[42 - 32] = 0x20;
  if (frozen) s.body[43 - 32] = 0x40;
  // An empty name or description gets no linkage at all, unlike in references, where empty strings
  // are still written.
  if (!name.empty()) s.linkages += StringLinkage(1, name, utf16);
  if (!description.empty()) s.linkages += StringLinkage(2, description, utf16);
  return Element(s);
}

std::string DesignHeader(double lineStyleScale) {
  ElementSpec s;
  s.type = 9;
  s.flags = 0x0400;
  s.level = 8;
  PutValue<double>(s.body, 304 - 32, lineStyleScale);
  s.body.resize(320 - 32, '\0');
  return Element(s);
}

std::string CheckerScale(const uint8_t bytes[4]) {
  ElementSpec s;
  s.type = 66;
  s.flags = 0;
  s.level = 0;
  // This first word sets the element apart from a model header, which is also type 66 but has zero
  // here.
  PutValue<uint16_t>(s.body, 0, 0x4EFF);
  s.body.resize(24, '\0');
  s.body[42 - 32] = 1;
  // The four bytes are stored in the order given, at an odd offset, so they are not treated as one
  // number.
  Put(s.body, 45 - 32, bytes, 4);
  return Element(s);
}

namespace {
std::string ReferenceLinkages(const ReferenceSpec& r, bool withModel) {
  std::string l = StringLinkage(2, r.description) + StringLinkage(3, r.fileName) + StringLinkage(4, r.logicalName);
  // Only vector references name a model; raster references leave this linkage out.
  if (withModel) l += StringLinkage(21, r.modelName);
  return l + StringLinkage(31, r.fullPath);
}
}  // namespace

std::string Reference(const ReferenceSpec& r) {
  ElementSpec s;
  s.type = 100;
  s.flags = 0;
  s.level = 0;
  s.body.resize(384 - 32, '\0');
  PutValue<uint32_t>(s.body, 56 - 32, r.skipped ? 0x40 : 0);
  PutValue<uint32_t>(s.body, 60 - 32, r.on ? 0x2 : 0);
  for (int i = 0; i < 3; ++i) PutValue<double>(s.body, 168 - 32 + 8 * i, r.refOrigin[i]);
  for (int i = 0; i < 3; ++i) PutValue<double>(s.body, 192 - 32 + 8 * i, r.masterOrigin[i]);
  PutValue<double>(s.body, 216 - 32, r.cosine);
  PutValue<double>(s.body, 224 - 32, r.sine);
  PutValue<double>(s.body, 288 - 32, r.scale);
  s.linkages = ReferenceLinkages(r, true);
  return Element(s);
}

std::string ViewGroup(std::string_view name, std::string_view description, int32_t modelNumber) {
  ElementSpec s;
  s.type = 97;
  s.flags = kComplexHeader;
  s.level = 1;
  PutValue<int32_t>(s.body, 36 - 32, modelNumber);
  s.body.resize(168 - 32, '\0');
  if (!name.empty()) s.linkages += StringLinkage(1, name);
  if (!description.empty()) s.linkages += StringLinkage(2, description);
  return Element(s);
}

std::string View(const ViewSpec& v) {
  ElementSpec s;
  s.type = 98;
  s.flags = kComplex;
  s.level = 1;
  // Steps of 4 hit entries 0, 4 and 8, the diagonal of the 3x3 matrix; the others stay zero from
  // Put's filling.
  for (int i = 0; i < 9; i += 4) PutValue<double>(s.body, 40 - 32 + 8 * i, 1.0);   // identity rotation
  for (int i = 0; i < 3; ++i) PutValue<double>(s.body, 144 - 32 + 8 * i, v.origin[i]);
  for (int i = 0; i < 3; ++i) PutValue<double>(s.body, 168 - 32 + 8 * i, v.delta[i]);
  PutValue<uint8_t>(s.body, 262 - 32, v.active ? 1 : 0);
  PutValue<int32_t>(s.body, 264 - 32, v.number);
  s.body.resize(304 - 32, '\0');
  if (!v.name.empty()) s.linkages += StringLinkage(1, v.name);
  if (!v.description.empty()) s.linkages += StringLinkage(2, v.description);
  return Element(s);
}

std::string LevelMask(std::string_view bits) {
  ElementSpec s;
  s.type = 99;
  s.flags = kComplex;
  s.level = 0;
  s.body.resize(48 - 32, '\0');
  // The mask starts at element offset 48 and keeps the caller's length, apart from a zero byte
  // that Element adds if it is odd.
  s.body += bits;
  return Element(s);
}

std::string RasterReference(const ReferenceSpec& r) {
  ElementSpec s;
  s.type = 90;
  s.flags = 0;
  s.level = 0;
  s.body.resize(64, '\0');
  s.linkages = ReferenceLinkages(r, false);
  return Element(s);
}

std::string InroadsElement() {
  ElementSpec s;
  s.type = 3;
  s.body = std::string(32, '\0');
  s.linkages = RawLinkage(0x79F9, std::string(4, '\0'));
  return Element(s);
}

// ---- design files ----------------------------------------------------------------------------
namespace {

std::string Compress(const std::string& raw, int level) {
  // compressBound gives the worst-case size, so the buffer is large enough; compress2 then
  // replaces n with the real length, to which the buffer is cut.
  uLongf n = compressBound(uLong(raw.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
            level);
  out.resize(n);
  return out;
}

// A cache stream: a 16-byte prefix (its first word the element count) and the compressed elements,
// each behind a 4-byte word.
std::string CacheStream(const std::vector<std::string>& elements, size_t from, size_t to, int level) {
  std::string raw;
  for (size_t i = from; i < to; ++i) raw += std::string(4, '\0') + elements[i];
  uint32_t count = uint32_t(to - from);
  std::string prefix = Le<uint32_t>(count) + Le<uint32_t>(2) + Le<uint32_t>(1) + Le<uint32_t>(count);
  return prefix + Compress(raw, level);
}

// Streams are named by the byte 5 and a decimal number from 1: 12000 elements at 5000 each give
// streams 1, 2 and 3, the last with 2000. An empty list adds none. perCache must not be 0, or the
// loop would not advance.
void AddCaches(Node& storage, const std::vector<std::string>& elements, size_t perCache, int level) {
  size_t slot = 1;
  for (size_t from = 0; from < elements.size(); from += perCache, ++slot) {
    std::string name = "\x05" + std::to_string(slot);
    storage.children.push_back(
        StreamNode(U16(name), CacheStream(elements, from, std::min(elements.size(), from + perCache), level)));
  }
}

std::string ModelHeader(const ModelSpec& m, bool utf16, int level) {
  ElementSpec s;
  s.type = 66;
  s.flags = 0;
  s.level = 0;
  std::string& b = s.body;  // offsets minus 32
  // The model type takes the upper half, leaving the body's first word zero.
  PutValue<uint32_t>(b, 0, uint32_t(m.modelType) << 16);
  const double unitsAt80[4] = {m.muNum, m.muDen, m.suNum, m.suDen};
  for (int i = 0; i < 4; ++i) PutValue<double>(b, 80 - 32 + 8 * i, unitsAt80[i]);
  for (int i = 0; i < 3; ++i) PutValue<double>(b, 112 - 32 + 8 * i, m.origin[i]);
  PutValue<double>(b, 136 - 32, m.lastModified);
  for (int i = 0; i < 6; ++i) PutValue<int64_t>(b, 144 - 32 + 8 * i, m.range[i]);
  PutValue<double>(b, 224 - 32, m.uorsPerStorage);
  PutValue<double>(b, 232 - 32, m.stNum);
  PutValue<double>(b, 240 - 32, m.stDen);
  b.resize(496 - 32, '\0');
  s.linkages = StringLinkage(1, m.name, utf16) + StringLinkage(2, m.description, utf16) +
               StringLinkage(19, m.masterLabel, utf16) + StringLinkage(20, m.subLabel, utf16);
  // The header element starts 4100 bytes into the uncompressed stream, and the compressed data has
  // no 16-byte prefix as the caches do.
  std::string raw(4100, '\0');
  raw += Element(s);
  return Compress(raw, level);
}

std::string SummaryWithThumbnail(const std::string& dib) {
  // A clipboard-format property (type 71) whose size counts the two words after it as well as the
  // bitmap: -1 marks a built-in format and 8 is CF_DIB.
  std::string value = Le<uint32_t>(71) + Le<uint32_t>(uint32_t(dib.size() + 8)) + Le<int32_t>(-1) + Le<uint32_t>(8) + dib;
  PadTo(value, 4);
  // One property, id 17 (the thumbnail), at offset 16 from the section's start, just past these
  // four words. The leading size is patched in below, once the padded value is included.
  std::string section = Le<uint32_t>(0) + Le<uint32_t>(1) + Le<uint32_t>(17) + Le<uint32_t>(16) + value;
  PutValue<uint32_t>(section, 0, uint32_t(section.size()));
  const unsigned char fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                   0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
  // The closing 48 is the section's offset, which is this head's own length: 2 + 2 + 4 + 16 + 4 +
  // 16 + 4.
  std::string head = Le<uint16_t>(0xFFFE) + Le<uint16_t>(0) + Le<uint32_t>(0x00020006) + std::string(16, '\0') +
                     Le<uint32_t>(1) + Bytes(fmtid, 16) + Le<uint32_t>(48);
  return head + section;
}

}  // namespace

std::string BuildDesignFile(const DesignSpec& spec) {
  std::vector<Node> root;
  // A per-cache count of 0 is raised to 1 so that AddCaches can advance.
  size_t per = std::max<size_t>(1, spec.elementsPerCache);
  Node md = StorageNode(u"Dgn-Md");
  for (const ModelSpec& m : spec.models) {
    char name[16];
    // Six hex digits at least: model 10 becomes "#00000A".
    std::snprintf(name, sizeof name, "#%06X", m.number);
    Node model = StorageNode(U16(name));
    model.children.push_back(StreamNode(u"Dgn~Mh", ModelHeader(m, spec.utf16Strings, spec.zlibLevel)));
    Node control = StorageNode(u"Dgn^C");
    AddCaches(control, m.controls, per, spec.zlibLevel);
    model.children.push_back(control);
    if (m.graphicCache) {
      Node graphic = StorageNode(u"Dgn^G");
      AddCaches(graphic, m.graphics, per, spec.zlibLevel);
      // A model with a graphic cache but no elements still gets stream 1, either the bare header
      // or a prefix followed by compressed empty data. Empty control and non-model storages get no
      // stream.
      if (graphic.children.empty()) {
        const std::string bare = Le<uint32_t>(0) + Le<uint32_t>(3) + Le<uint32_t>(1) + Le<uint32_t>(0);
        graphic.children.push_back(
            StreamNode(u"\x05" u"1", m.bareEmptyCache ? bare : CacheStream({}, 0, 0, spec.zlibLevel)));
      }
      model.children.push_back(graphic);
    }
    md.children.push_back(model);
  }
  root.push_back(md);
  Node nm = StorageNode(u"Dgn^Nm");
  AddCaches(nm, spec.nonModel, per, spec.zlibLevel);
  root.push_back(nm);
  if (spec.thumbnailDib) root.push_back(StreamNode(u"\x05SummaryInformation", SummaryWithThumbnail(*spec.thumbnailDib)));
  return WriteCompoundFile(root);
}

bool WriteFile(const std::string& linuxPath, const std::string& bytes) {
  std::FILE* f = std::fopen(linuxPath.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts too,
  // since buffered data may fail only at that point.
  return std::fclose(f) == 0 && ok;
}

std::string SampleDib(int w, int h) {
  // DIB rows are padded to 4 bytes: 5 pixels take 15 bytes, stored as 16. The padding bytes get
  // the pattern as well.
  int stride = (w * 3 + 3) & ~3;
  std::string d;
  PutValue<uint32_t>(d, 0, 40);
  PutValue<int32_t>(d, 4, w);
  PutValue<int32_t>(d, 8, h);
  PutValue<uint16_t>(d, 12, 1);
  PutValue<uint16_t>(d, 14, 24);
  PutValue<uint32_t>(d, 20, uint32_t(stride * h));
  d.resize(40, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stride; ++x) d.push_back(char((x * 7 + y * 13) & 0xFF));
  return d;
}

}  // namespace dgnbuild
