// TIFF pages into a PDF: every offset and count read from the file is checked against its size
// before use; strips go into the PDF as they are, under the PDF filter that decodes them.
#include "tiffpdf.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace ustation {
namespace {

// Turns TIFF bytes into a PDF in two passes. ReadTiffPages walks the chain of image directories,
// ReadPage fills one TiffPage from each and refuses layouts the PDF side cannot express, and the
// strips are kept only as offsets and sizes into the original bytes. ImagePdf then copies those
// byte ranges into image objects, stacks them down each page and draws the stamp over them. It
// does not check the ranges again, so it must be given the same bytes the pages were read from.
// Writer holds the growing PDF text and the object offsets that its closing table needs.
constexpr uint32_t kMaxPages = 10000;
// Limits width and height in pixels and also the length of the strip tables, since a page needs at
// most one strip per row.
constexpr uint32_t kMaxSide = 1000000;

// Reads numbers in the file's byte order. It keeps a reference, so the string must outlive it, and
// U8, U16 and U32 do not check bounds: call Has for the range first.
class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}
  bool little = true;
  // Compares by subtraction because at + n could wrap round for large values; the first test keeps
  // size() - at from going below zero.
  bool Has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  uint32_t U8(uint64_t at) const { return static_cast<unsigned char>(b_[at]); }
  uint32_t U16(uint64_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + at);
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  }
  uint32_t U32(uint64_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + at);
    // The top byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or
    // more would be shifted into the sign bit.
    return little ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24
                  : static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }

 private:
  const std::string& b_;
};

// One 12-byte directory entry, decoded except for its values, which the readers below fetch from
// `at` after checking type and range.
struct Entry {
  uint32_t tag = 0, type = 0, count = 0;
  uint64_t at = 0;   // where the values lie
};

// Bytes per value for each TIFF field type. An unknown type gives 0, which makes its entry look
// inline in ReadPage; that does no harm, because the value readers test the type before they read.
unsigned TypeSize(uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// The integer values of an entry (BYTE, SHORT or LONG); false when of another type or outside
// the file.
bool Integers(const Reader& r, const Entry& e, std::vector<uint64_t>& out, uint32_t maxCount) {
  const unsigned size = TypeSize(e.type);
  // maxCount bounds the memory a forged count could claim, and refusing a count of 0 lets callers
  // use element 0 without a test.
  if ((e.type != 1 && e.type != 3 && e.type != 4) || e.count == 0 || e.count > maxCount ||
      !r.Has(e.at, uint64_t{e.count} * size))
    return false;
  out.clear();
  for (uint32_t i = 0; i < e.count; ++i) {
    const uint64_t at = e.at + uint64_t{i} * size;
    out.push_back(size == 1 ? r.U8(at) : size == 2 ? r.U16(at) : r.U32(at));
  }
  return true;
}

// Takes the first value of an entry that may hold up to 16; `v` is left alone on failure.
bool Integer(const Reader& r, const Entry& e, uint64_t& v) {
  std::vector<uint64_t> all;
  if (!Integers(r, e, all, 16)) return false;
  v = all[0];
  return true;
}

// A rational is two 32-bit numbers, numerator first. A zero denominator yields 0 instead of a
// division by zero, and ReadPage later turns that 0 into 72 per inch.
bool Rational(const Reader& r, const Entry& e, double& v) {
  if (e.type != 5 || e.count == 0 || !r.Has(e.at, 8)) return false;
  const uint32_t num = r.U32(e.at), den = r.U32(e.at + 4);
  v = den ? static_cast<double>(num) / den : 0;
  return true;
}

// A PDF number with three decimals.
std::string Num(double a) {
  // Fixed notation matters here, since PDF has no exponent form for numbers.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", a);
  return buf;
}

// Reads one image directory into `page`; `reduced` tells a reduced-resolution subfile.
bool ReadPage(const Reader& r, uint64_t ifd, TiffPage& page, bool& reduced, uint64_t& next, std::string& why) {
  // Throughout the file a refusal is written as a comma expression: it stores the reason in `why`
  // and returns false.
  if (!r.Has(ifd, 2)) return why = "directory outside the file", false;
  const uint32_t n = r.U16(ifd);
  // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link to the next one. With 3
  // entries at offset 8, the entries start at 10, 22 and 34 and the link lies at 46. This one
  // check covers the reads of the link and of every entry in the loop.
  if (!r.Has(ifd + 2, uint64_t{n} * 12 + 4)) return why = "directory outside the file", false;
  next = r.U32(ifd + 2 + uint64_t{n} * 12);
  std::vector<uint64_t> offsets, counts;
  // These are the values that hold when the tag is absent: all rows in one strip, and resolution
  // per inch (unit 2).
  uint64_t rowsPerStrip = 0xffffffffu, unit = 2, v = 0;
  bool haveOffsets = false, haveCounts = false, tiled = false;
  reduced = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = ifd + 2 + uint64_t{i} * 12;
    Entry e;
    e.tag = r.U16(at);
    e.type = r.U16(at + 2);
    e.count = r.U32(at + 4);
    // Values of 4 bytes or fewer sit in the entry itself; longer ones lie at the offset stored
    // there. Two SHORTs (4 bytes) are inline, three (6 bytes) are not.
    e.at = uint64_t{e.count} * TypeSize(e.type) <= 4 ? at + 8 : r.U32(at + 8);
    bool ok = true;
    switch (e.tag) {
      // Only bit 0 marks a reduced-resolution image; the other bits are ignored.
      case 254: ok = Integer(r, e, v); reduced = v & 1; break;
      // Capping at one above the limit keeps an oversized value recognisable after the narrowing
      // cast, so the size check below still refuses it.
      case 256: ok = Integer(r, e, v); page.width = static_cast<uint32_t>(std::min<uint64_t>(v, kMaxSide + 1)); break;
      case 257: ok = Integer(r, e, v); page.height = static_cast<uint32_t>(std::min<uint64_t>(v, kMaxSide + 1)); break;
      case 258: {
        std::vector<uint64_t> bits;
        ok = Integers(r, e, bits, 16);
        // A PDF image has a single bit depth for all its components, so 8,8,8 passes and 5,6,5 is
        // refused.
        if (ok && std::any_of(bits.begin(), bits.end(), [&](uint64_t b) { return b != bits[0]; }))
          return why = "samples of different depths", false;
        if (ok) page.bits = static_cast<uint16_t>(std::min<uint64_t>(bits[0], 64));
        break;
      }
      case 259: ok = Integer(r, e, v); page.compression = static_cast<uint16_t>(v); break;
      case 262: ok = Integer(r, e, v); page.photometric = static_cast<uint16_t>(v); break;
      case 266: ok = Integer(r, e, v); page.fillOrder = static_cast<uint16_t>(v); break;
      case 273: ok = Integers(r, e, offsets, kMaxSide); haveOffsets = true; break;
      case 277: ok = Integer(r, e, v); page.samples = static_cast<uint16_t>(std::min<uint64_t>(v, 64)); break;
      case 278: ok = Integer(r, e, rowsPerStrip); break;
      case 279: ok = Integers(r, e, counts, kMaxSide); haveCounts = true; break;
      case 282: ok = Rational(r, e, page.xdpi); break;
      case 283: ok = Rational(r, e, page.ydpi); break;
      case 284: ok = Integer(r, e, v) && v == 1; if (!ok) return why = "separate colour planes", false; break;
      case 292: ok = Integer(r, e, v); page.t4options = static_cast<uint32_t>(v); break;
      case 296: ok = Integer(r, e, unit); break;
      case 317: ok = Integer(r, e, v); page.predictor = static_cast<uint16_t>(v); break;
      case 322: case 323: case 324: case 325: tiled = true; break;
      default: break;
    }
    if (!ok) return why = "tag " + std::to_string(e.tag) + " unreadable", false;
  }
  // Leaves before the layout checks, so a thumbnail in an unsupported format does not fail the
  // file. `next` is already set, and the caller drops the page.
  if (reduced) return true;
  if (tiled) return why = "tiled images", false;
  if (page.width == 0 || page.height == 0 || page.width > kMaxSide || page.height > kMaxSide)
    return why = "no image size", false;
  // Unit 3 is per centimetre: 118.11 becomes about 300 per inch. Unit 1 gives only an aspect ratio
  // with no absolute size, so both directions fall back to 72.
  const double perInch = unit == 3 ? 2.54 : 1;
  page.xdpi = page.xdpi > 0 && unit != 1 ? page.xdpi * perInch : 72;
  page.ydpi = page.ydpi > 0 && unit != 1 ? page.ydpi * perInch : 72;
  if (page.xdpi < 1 || page.ydpi < 1 || page.xdpi > 100000 || page.ydpi > 100000) return why = "resolution out of range", false;

  // What can be placed: bilevel or grey (one sample) or RGB (three 8-bit samples).
  const bool grey = page.samples == 1 && page.photometric <= 1 && (page.bits == 1 || page.bits == 8);
  const bool rgb = page.samples == 3 && page.photometric == 2 && page.bits == 8;
  const uint16_t c = page.compression;
  if (c == 2 || c == 3 || c == 4) {
    if (!(grey && page.bits == 1)) return why = "fax coding of a page that is not bilevel", false;
    if (c == 2) return why = "compression 2 not supported", false;
  } else if (c == 1 || c == 5 || c == 8 || c == 32946) {
    if (!grey && !rgb) return why = "colour layout not supported", false;
    // Predictor 2 is accepted only with LZW or Flate, because it is passed on as a parameter of
    // those PDF filters and uncompressed data has no filter to carry it.
    if (page.predictor != 1 && !(page.predictor == 2 && c != 1)) return why = "predictor not supported", false;
  } else {
    return why = "compression " + std::to_string(c) + " not supported", false;
  }
  // Order 2 stores the leftmost pixel in the lowest bit. ImagePdf reverses the bits of such
  // strips, which is provided for only with bilevel data that is uncompressed or fax coded.
  if (page.fillOrder != 1 && !(page.fillOrder == 2 && page.bits == 1 && (c == 1 || c == 3 || c == 4)))
    return why = "fill order not supported", false;

  if (!haveOffsets || !haveCounts) return why = "no strips", false;
  // Must come before the division below, which would otherwise divide by zero.
  if (rowsPerStrip == 0) return why = "zero rows per strip", false;
  // Rounds up: 100 rows at 30 per strip give (100 + 30 - 1) / 30 = 4 strips, the last with 10
  // rows. Taking the smaller of the two values makes the "all rows" default come out as one strip.
  const uint64_t strips = (page.height + std::min<uint64_t>(rowsPerStrip, page.height) - 1) /
                          std::min<uint64_t>(rowsPerStrip, page.height);
  if (offsets.size() < strips || counts.size() < strips) return why = "fewer strips than rows", false;
  // Rows are padded to whole bytes: 10 bilevel pixels take (10 + 7) / 8 = 2 bytes.
  const uint64_t rowBytes = (uint64_t{page.width} * page.samples * page.bits + 7) / 8;
  page.strips.clear();
  for (uint64_t s = 0; s < strips; ++s) {
    TiffStrip strip;
    strip.rows = static_cast<uint32_t>(std::min<uint64_t>(rowsPerStrip, page.height - s * rowsPerStrip));
    if (!r.Has(offsets[s], counts[s]) || counts[s] == 0) return why = "strip outside the file", false;
    strip.offset = offsets[s];
    strip.size = counts[s];
    if (c == 1) {
      if (strip.size < rowBytes * strip.rows) return why = "strip shorter than its rows", false;
      // Drops padding after the last row, so an uncompressed stream has exactly the length its
      // image dictionary implies. Compressed strips keep their stated size.
      strip.size = rowBytes * strip.rows;
    }
    page.strips.push_back(strip);
  }
  return true;
}

// Mirrors the bits of a byte by swapping nibbles, then pairs, then single bits: 0x01 becomes 0x10,
// 0x40 and finally 0x80.
unsigned char Reversed(unsigned char b) {
  b = static_cast<unsigned char>((b & 0xf0) >> 4 | (b & 0x0f) << 4);
  b = static_cast<unsigned char>((b & 0xcc) >> 2 | (b & 0x33) << 2);
  return static_cast<unsigned char>((b & 0xaa) >> 1 | (b & 0x55) << 1);
}

// PDF text strings: backslashes and parentheses escaped, control characters dropped.
std::string PdfString(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    // The cast keeps characters from 0x80 up, which would be negative where char is signed and so
    // be dropped with the control characters.
    if (static_cast<unsigned char>(c) >= 32) out += c;
  }
  return out;
}

// Builds the PDF in memory. Reserve hands out an object number before the object exists, so
// objects can refer to each other and be written in any order. Every reserved number must be given
// to Object before Finish, or the table would list it at offset 0.
class Writer {
 public:
  int Reserve() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  // Writes one object and notes where it begins. With a stream, `head` must already carry the
  // /Length equal to `size`; the line break before "endstream" is not counted in it.
  void Object(int id, const std::string& head, const std::string* stream = nullptr, size_t from = 0,
              size_t size = 0) {
    offsets_[id - 1] = pdf.size();
    pdf += std::to_string(id) + " 0 obj\n" + head;
    if (stream) {
      pdf += "\nstream\n";
      pdf.append(*stream, from, size);
      pdf += "\nendstream";
    }
    pdf += "\nendobj\n";
  }
  void Finish(int root) {
    const size_t xref = pdf.size();
    // The table has one more entry than there are objects, because number 0 is the head of the
    // free list.
    pdf += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t at : offsets_) {
      // Cross-reference entries must be exactly 20 bytes, so the space before the line break is
      // needed.
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
      pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(root) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }
  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";

 private:
  std::vector<size_t> offsets_;
};

// Returns the image dictionary without its end: the caller must append /Length and the closing
// ">>". The height is the strip's rows, not the page's, as each strip becomes an image of its own.
std::string ImageHead(const TiffPage& page, const TiffStrip& strip) {
  std::string head = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
                     std::to_string(strip.rows) + " /ColorSpace " +
                     (page.samples == 3 ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent " +
                     std::to_string(page.bits);
  const bool fax = page.compression == 3 || page.compression == 4;
  // Fax data decodes white runs to white; other data follows the page's photometric.
  if (page.samples == 1 && (fax ? page.photometric == 1 : page.photometric == 0)) head += " /Decode [1 0]";
  const std::string predictor =
      page.predictor == 2 ? " /DecodeParms << /Predictor 2 /Colors " + std::to_string(page.samples) +
                                " /BitsPerComponent " + std::to_string(page.bits) + " /Columns " +
                                std::to_string(page.width) + " >>"
                          : "";
  if (page.compression == 4) {
    head += " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(page.width) + " /Rows " +
            std::to_string(strip.rows) + " >>";
  } else if (page.compression == 3) {
    // Bit 0 of the T4 options means two-dimensional coding. The filter only looks at the sign of
    // K: negative is Group 4, zero is one-dimensional, and any positive value is mixed.
    head += " /Filter /CCITTFaxDecode /DecodeParms << /K " + std::string(page.t4options & 1 ? "4" : "0") +
            " /Columns " + std::to_string(page.width) + " /Rows " + std::to_string(strip.rows) +
             " >>";
  } else if (page.compression == 5) {
    head += " /Filter /LZWDecode" + predictor;
  } else if (page.compression == 8 || page.compression == 32946) {
    head += " /Filter /FlateDecode" + predictor;
  }
  return head;
}

}  // namespace

bool ReadTiffPages(const std::string& bytes, std::vector<TiffPage>& pages, std::string& why) {
  pages.clear();
  Reader r(bytes);
  // The 8-byte minimum also covers the reads of the magic number at 2 and the first directory
  // offset at 4.
  if (bytes.size() < 8 || !(bytes.compare(0, 2, "II") == 0 || bytes.compare(0, 2, "MM") == 0))
    return why = "not a TIFF", false;
  r.little = bytes[0] == 'I';
  if (r.U16(2) != 42) return why = r.U16(2) == 43 ? "large-format TIFF not supported" : "not a TIFF", false;
  std::set<uint64_t> seen;
  std::vector<std::pair<size_t, size_t>> spans;   // every strip's bytes
  for (uint64_t ifd = r.U32(4); ifd != 0;) {
    if (!seen.insert(ifd).second) break;   // a directory chain that loops ends there
    // Counts reduced-resolution directories too, so a long chain of thumbnails is also bounded.
    if (seen.size() > kMaxPages) return why = "too many pages", false;
    TiffPage page;
    bool reduced = false;
    uint64_t next = 0;
    if (!ReadPage(r, ifd, page, reduced, next, why)) {
      // The number counts full-resolution pages kept so far, so a faulty thumbnail after page 1 is
      // reported as page 2.
      why = "page " + std::to_string(pages.size() + 1) + ": " + why;
      return false;
    }
    if (!reduced) {
      for (const TiffStrip& strip : page.strips) spans.emplace_back(strip.offset, strip.size);
      if (spans.size() > 1000000) return why = "more than a million strips", false;
      pages.push_back(std::move(page));
    }
    ifd = next;
  }
  if (pages.empty()) return why = "no pages", false;
  // Strips of a sound file never share bytes; shared ones would let a small file make a huge PDF.
  std::sort(spans.begin(), spans.end());
  // Once sorted by offset, comparing neighbours is enough: if two strips overlap anywhere, some
  // adjacent pair does. Strips that merely touch are allowed, and the sums cannot overflow because
  // ReadPage kept each strip inside the file.
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].first + spans[i - 1].second) return why = "strips overlap", false;
  return true;
}

std::string ImagePdf(const std::string& tiff, const std::vector<TiffPage>& pages,
                     const std::vector<std::string>& stamp) {
  Writer w;
  // Reserved first, since pages refer to the tree and font, but written last, when the list of
  // page numbers is complete.
  const int catalog = w.Reserve(), tree = w.Reserve(), font = w.Reserve();
  std::string kids;
  bool anyText = false;
  // Tests the escaped form, so lines of nothing but control characters do not produce an empty
  // white box.
  for (const std::string& line : stamp) anyText = anyText || !PdfString(line).empty();
  for (const TiffPage& page : pages) {
    // Size in points, 72 to the inch: 2550 by 3300 pixels at 300 per inch give 612 by 792.
    const double width = page.width * 72.0 / page.xdpi, height = page.height * 72.0 / page.ydpi;
    const int pageId = w.Reserve(), contentId = w.Reserve();
    std::string xobjects, content = "q\n";
    uint64_t row = 0;
    for (size_t s = 0; s < page.strips.size(); ++s) {
      const TiffStrip& strip = page.strips[s];
      const int imageId = w.Reserve();
      if (page.fillOrder == 2) {
        // The bits are changed in a copy; in the other branch the range is appended straight from
        // the TIFF bytes.
        std::string data = tiff.substr(strip.offset, strip.size);
        for (char& b : data) b = static_cast<char>(Reversed(static_cast<unsigned char>(b)));
        w.Object(imageId, ImageHead(page, strip) + " /Length " + std::to_string(data.size()) + " >>", &data, 0,
                 data.size());
      } else {
        w.Object(imageId, ImageHead(page, strip) + " /Length " + std::to_string(strip.size) + " >>", &tiff,
                 strip.offset, strip.size);
      }
      row += strip.rows;
      // PDF measures from the bottom of the page while strips run from the top, so `row` already
      // includes this strip and y is its lower edge. On a 792-point page at 300 per inch, a first
      // strip of 330 rows has h = 79.2 and y = 712.8. Working from the running row total keeps
      // rounding from adding up over many strips.
      const double h = strip.rows * 72.0 / page.ydpi, y = height - static_cast<double>(row) * 72.0 / page.ydpi;
      // An image fills a unit square, and this matrix scales and moves it into place. The q and Q
      // around it stop one strip's matrix from affecting the next.
      content += "q " + Num(width) + " 0 0 " + Num(h) + " 0 " + Num(y) + " cm /I" +
                 std::to_string(s) + " Do Q\n";
      // The /I names start at 0 again on each page, which is fine because they are looked up in
      // that page's own resources.
      xobjects += " /I" + std::to_string(s) + " " + std::to_string(imageId) + " 0 R";
    }
    content += "Q\n";
    if (anyText) {
      // The stamp: a white box at the top left holding the four lines.
      const double size = std::clamp(width / 40, 6.0, 24.0), lead = size * 1.3;
      size_t longest = 0;
      for (const std::string& line : stamp) longest = std::max(longest, line.size());
      // Takes 0.6 of the font size as a rough character width plus half a size of margin on each
      // side, and never exceeds the page less its margins.
      const double boxW = std::min(width - size, (static_cast<double>(longest) * 0.6 + 1) * size),
                   boxH = static_cast<double>(stamp.size()) * lead + size;
      const double x = size / 2, top = height - size / 2;
      // The box is painted white and the colour set back to black before the text. The first
      // baseline lies one and a half sizes below the box's top; each T* then moves down by the TL
      // distance, so an empty line still takes its place.
      content += "q 1 g " + Num(x) + " " + Num(top - boxH) + " " + Num(boxW) + " " +
                 Num(boxH) + " re f 0 g BT /F1 " + Num(size) + " Tf " + Num(lead) + " TL " +
                 Num(x + size / 2) + " " + Num(top - size / 2 - size) + " Td\n";
      for (const std::string& line : stamp) content += "(" + PdfString(line) + ") Tj T*\n";
      content += "ET Q\n";
    }
    w.Object(contentId, "<< /Length " + std::to_string(content.size()) + " >>", &content, 0, content.size());
    w.Object(pageId, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 " +
                         Num(width) + " " + Num(height) + "] /Resources << /Font << /F1 " +
                         std::to_string(font) + " 0 R >> /XObject <<" + xobjects + " >> >> /Contents " +
                         std::to_string(contentId) + " 0 R >>");
    kids += std::to_string(pageId) + " 0 R ";
  }
  w.Object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  w.Object(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  w.Object(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  // Must be the last call: it records where the table starts and uses the offsets of all objects.
  w.Finish(catalog);
  return w.pdf;
}

}  // namespace ustation
