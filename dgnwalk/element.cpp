// Element walk, element and display headers, linkages and the small helpers shared by the scanners.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "internal.h"
#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace dgnwalk {

// A read past the end doesn't fail: Copy fills what is missing with zeros, so each getter gives 0,
// or the low bytes that were still there. Values are taken in host byte order.
uint16_t ByteView::U16(size_t off) const { uint16_t v = 0; Copy(off, &v, 2); return v; }
uint32_t ByteView::U32(size_t off) const { uint32_t v = 0; Copy(off, &v, 4); return v; }
int64_t ByteView::I64(size_t off) const { int64_t v = 0; Copy(off, &v, 8); return v; }
double ByteView::F64(size_t off) const { double v = 0; Copy(off, &v, 8); return v; }
// Clearing `out` first is what makes short elements readable: a U32 two bytes before the end
// yields those two bytes as its low half. Comparing `off` with `n` before subtracting keeps `n -
// off` from wrapping.
void ByteView::Copy(size_t off, void* out, size_t len) const {
  std::memset(out, 0, len);
  if (off >= n) return;
  std::memcpy(out, p + off, std::min(len, n - off));
}

// Each CR and each LF becomes one blank, so the length stays the same and a CR LF pair leaves two
// blanks.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// Expects bare '\n' line ends and writes each as CR LF; a '\r' already in the text passes through
// as it is. Without an open file the call does nothing.
void Report::Write(std::string_view text) {
  if (!f_) return;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    std::fwrite(text.data() + start, 1, i - start, f_);
    std::fwrite("\r\n", 1, 2, f_);
    start = i + 1;
  }
  std::fwrite(text.data() + start, 1, text.size() - start, f_);
}

void Report::Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = win::FormatTextV(fmt, ap);
  va_end(ap);
  Write(text);
}

// The declared size is limited to the bytes at hand, so a damaged header can't make the area reach
// past the view. With elementSize 60 and attrOffset 52 the area is 8 words; an attrOffset at or
// past the end gives 0 instead of an unsigned wrap.
size_t Element::AreaWords() const {
  size_t end = std::min<size_t>(hdr.elementSize, bytes.n / 2);
  return hdr.attrOffset < end ? end - hdr.attrOffset : 0;
}

// The element keeps the view, not a copy, so it is valid only as long as the cache bytes it was
// walked from are neither moved nor resized.
Element DecodeElement(ByteView b) {
  Element e;
  e.bytes = b;
  e.hdr.type = b.U16(0);
  e.hdr.flags = b.U16(2);
  e.hdr.elementSize = b.U32(4);
  e.hdr.attrOffset = b.U32(8);
  e.hdr.level = b.U32(12);
  e.hdr.uniqueID = b.I64(16);
  e.hdr.lastModified = b.F64(24);
  // Bytes 32 to 103 are a display header only in graphic elements; for others `disp` keeps its
  // initial values.
  if (e.hdr.isGraphics()) {
    e.disp.grphgrp = b.I32(32);
    e.disp.priority = b.I32(36);
    e.disp.props = b.U16(40);
    e.disp.style = b.I32(44);
    e.disp.weight = b.I32(48);
    e.disp.color = b.I32(52);
    for (int i = 0; i < 6; ++i) e.disp.range[i] = b.I64(56 + 8 * i);
  }
  return e;
}

// Returns where the walk stopped: past the last element, or at the start of the first one that
// can't be read. ChainIsWhole relies on that position to tell the two apart.
size_t WalkCache(const Cache& cache, const std::function<void(const Element&)>& scanner) {
  const size_t size = cache.size();
  const uint8_t* base = reinterpret_cast<const uint8_t*>(cache.bytes.data());
  size_t cursor = 4;
  while (cursor + 32 <= size) {
    uint32_t words;
    std::memcpy(&words, base + cursor + 4, 4);
    // Widened before doubling so a huge word count can't wrap. The minimum of 32 covers the fixed
    // header and keeps the cursor moving when the size word is 0.
    uint64_t length = std::max<uint64_t>(uint64_t(words) * 2, 32);
    // The next element is found only through this one's size, so a bad size ends the walk; there
    // is nothing to resume from.
    if (length > kMaxElementBytes || cursor + length > size) break;
    scanner(DecodeElement(ByteView{base + cursor, size_t(length)}));
    cursor += size_t(length) + 4;
  }
  return cursor;
}

// A 108-byte cache with one 104-byte element walks from 4 to 112, which is size + 4, so it is
// whole. `brokenAt` is set on success too. An empty cache counts as whole, because the walk then
// returns its starting 4.
bool ChainIsWhole(const Cache& cache, size_t& brokenAt) {
  // Every element sits behind a 4-byte word, so a whole chain ends 4 bytes past the cache.
  brokenAt = WalkCache(cache, [](const Element&) {});
  return brokenAt == cache.size() + 4;
}

// Lists linkages by word index from the start of the area. Header 0x1007 spans 7 + 1 = 8 words;
// 0x5182 has exponent 1 and 0x82 units, so 130 x 2 = 260 words. A linkage is listed even when its
// length runs past the area, so users of its payload must check bounds themselves.
std::vector<Linkage> Linkages(const Element& e) {
  std::vector<Linkage> out;
  const size_t area = e.AreaWords(), start = e.AreaStart();
  size_t i = 0;
  int d = 0;
  while (i + 1 < area) {
    uint16_t w = e.bytes.U16(start + 2 * i);
    int64_t step;
    if (!(w & 0x1000)) {
      step = 4;
    } else if (w & 0x4000) {
      d = (w >> 8) & 0xF;
      step = int64_t(w & 0xFF) * PowerOf2(d);
    } else {
      d = 1;
      step = (w & 0xFF) + 1;
    }
    out.push_back({i, w, e.bytes.U16(start + 2 * (i + 1))});
    // `d` carries over from the previous linkage when bit 0x1000 is clear: such a linkage advances
    // 5 words while `d` is 0 and 4 words otherwise.
    int64_t advance = d == 0 ? step + 1 : step;
    if (advance <= 0) break;   // a zero step would never leave this linkage
    i += size_t(advance);
  }
  return out;
}

// Text starting with FF FD is 16-bit, low byte first, and is converted by win::Narrow; anything
// else is taken as 8-bit. Both end at the first zero or at `len`, and an odd last byte of 16-bit
// text is dropped.
std::string StoredText(const uint8_t* p, size_t len) {
  if (len >= 2 && p[0] == 0xFF && p[1] == 0xFD) {
    std::wstring wide;
    for (size_t k = 2; k + 1 < len; k += 2) {
      wchar_t c = wchar_t(p[k] | (p[k + 1] << 8));
      if (c == 0) break;
      wide.push_back(c);
    }
    return win::Narrow(wide);
  }
  size_t n = 0;
  while (n < len && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// From the linkage start, the id lies at byte 4, the text length at 8 and the text at 12. The
// first match that fits is used. An empty result can mean no match or an empty text.
std::string FindStringLinkage(const Element& e, uint32_t stringId) {
  const size_t areaEnd = e.AreaStart() + 2 * e.AreaWords();
  for (const Linkage& l : Linkages(e)) {
    if (l.identifier != 0x56D2) continue;
    size_t at = e.AreaStart() + 2 * l.word;
    if (e.bytes.U32(at + 4) != stringId) continue;
    uint64_t len = e.bytes.U32(at + 8);
    // StoredText reads through the raw pointer, without the zero filling of ByteView, so this
    // check is what keeps it inside the element.
    if (at + 12 + len > areaEnd) continue;   // text would run past the linkage area
    return StoredText(e.bytes.p + at + 12, size_t(len));
  }
  return std::string();
}

const char* ElementTypeName(uint16_t type) {
  switch (type) {
    case 1: return "CELL_LIB_ELM";
    case 2: return "CELL_HEADER_ELM";
    case 3: return "LINE_ELM";
    case 4: return "LINE_STRING_ELM";
    case 5: return "GROUP_DATA_ELM";
    case 6: return "SHAPE_ELM";
    case 7: return "TEXT_NODE_ELM";
    case 8: return "DIG_SETDATA_ELM";
    case 9: return "DGNFIL_HEADER_ELM";
    case 10: return "LEV_SYM_ELM";
    case 11: return "CURVE_ELM";
    case 12: return "CMPLX_STRING_ELM";
    case 13: return "CONIC_ELM";
    case 14: return "CMPLX_SHAPE_ELM";
    case 15: return "ELLIPSE_ELM";
    case 16: return "ARC_ELM";
    case 17: return "TEXT_ELM";
    case 18: return "SURFACE_ELM";
    case 19: return "SOLID_ELM";
    case 21: return "BSPLINE_POLE_ELM";
    case 22: return "POINT_STRING_ELM";
    case 23: return "CONE_ELM";
    case 24: return "BSPLINE_SURFACE_ELM";
    case 25: return "BSURF_BOUNDARY_ELM";
    case 26: return "BSPLINE_KNOT_ELM";
    case 27: return "BSPLINE_CURVE_ELM";
    case 28: return "BSPLINE_WEIGHT_ELM";
    case 33: return "DIMENSION_ELM";
    case 34: return "SHAREDCELL_DEF_ELM";
    case 35: return "SHARED_CELL_ELM";
    case 36: return "MULTILINE_ELM";
    case 37: return "ATTRIBUTE_ELM";
    case 38: return "DGNSTORE_COMP";
    case 39: return "DGNSTORE_HDR";
    case 44: return "TYPE44_ELM";
    case 66: return "MICROSTATION_ELM";
    case 87: return "RASTER_HDR";
    case 88: return "RASTER_COMP";
    case 90: return "RASTER_REFERENCE_ELM";
    case 91: return "RASTER_REFERENCE_COMP";
    case 92: return "RASTER_HIERARCHY_ELM";
    case 93: return "RASTER_HIERARCHY_COMP";
    case 94: return "RASTER_FRAME_ELM";
    case 95: return "TABLE_ENTRY_ELM";
    case 96: return "TABLE_ELM";
    case 97: return "VIEW_GROUP_ELM";
    case 98: return "VIEW_ELM";
    case 99: return "LEVEL_MASK_ELM";
    case 100: return "REFERENCE_ATTACH_ELM";
    case 101: return "MATRIX_HEADER_ELM";
    case 102: return "MATRIX_INT_DATA_ELM";
    case 103: return "MATRIX_DOUBLE_DATA_ELM";
    case 105: return "MESH_HEADER_ELM";
    case 106: return "EXTENDED_ELM";
    case 107: return "EXTENDED_NONGRAPHIC_ELM";
    case 108: return "REFERENCE_OVERRIDE_ELM";
    case 110: return "NAMED_GROUP_HDR_ELM";
    case 111: return "NAMED_GROUP_COMPONENT_ELM";
    default: return "??? element";
  }
}

// Looks only at the identifier of the first linkage, the second word of the area; later linkages
// don't count.
bool IsInroadsElement(const Element& e) {
  if (e.AreaWords() < 2) return false;
  uint16_t id = e.bytes.U16(e.AreaStart() + 2);
  return id == 0x79F9 || id == 0x7FF5;
}

std::string DateText(double milliseconds) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  double whole = milliseconds;
  // NaN fails both comparisons and so becomes 0 as well. The limit keeps the cast to int64_t
  // defined.
  if (!(whole > -9.2e15 && whole < 9.2e15)) whole = 0;
  int64_t ms = int64_t(whole);
  int64_t secs = ms / 1000;
  int rest = int(ms % 1000);
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives second 0 and
  // rest -1, corrected to second -1 and rest 999.
  if (rest < 0) rest += 1000, secs -= 1;
  std::time_t t = std::time_t(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s, %02d-%s-%04d, %02d:%02d:%02d:%02d", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, rest);
  return buf;
}

// 2^62 is the largest power of two an int64_t holds; larger exponents saturate, and negative ones
// give 1.
int64_t PowerOf2(int n) {
  if (n <= 0) return 1;
  if (n > 62) return INT64_MAX;
  return int64_t(1) << n;
}

// 4^31 equals 2^62, hence the lower limit here.
int64_t PowerOf4(int n) {
  if (n <= 0) return 1;
  if (n > 31) return INT64_MAX;
  return int64_t(1) << (2 * n);
}

}  // namespace dgnwalk
