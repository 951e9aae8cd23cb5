// V8 elements and linkages as bytes (the element writer of dgnwalk.h).
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace dgnwalk {
namespace {

// Grows the string with zeros when the value reaches past its end and never shortens it, so fields
// can be written in any order.
template <class T>
void Put(std::string& bytes, size_t offset, T value) {
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value, '\0');
  std::memcpy(&bytes[offset], &value, sizeof value);
}

template <class T>
std::string Le(T value) {
  std::string s(sizeof value, '\0');
  std::memcpy(s.data(), &value, sizeof value);
  return s;
}

void PadToWords(std::string& s) {
  if (s.size() % 2) s.push_back('\0');
}

// Header, display header and body, then the linkages; sizes and offsets in words.
std::string Assemble(uint16_t type, uint16_t flags, const Placement& at, std::string body, std::string_view linkages) {
  // 32 header bytes plus 72 display header bytes. Fields not set below, such as colour, weight and
  // style, stay 0.
  std::string e(104, '\0');
  Put<uint16_t>(e, 0, type);
  Put<uint16_t>(e, 2, flags);
  Put<uint32_t>(e, 12, at.level);
  Put<int64_t>(e, 16, at.uniqueID);
  Put<double>(e, 24, at.lastModified);
  Put<uint16_t>(e, 40, at.is3d ? 0x0800 : 0);
  for (int i = 0; i < 6; ++i) Put<int64_t>(e, 56 + 8 * i, at.range[i]);
  e += body;
  PadToWords(e);
  // Taken after padding, so the linkages begin on a word boundary. Without linkages it equals the
  // element size, which readers see as an empty area.
  const uint32_t attr = uint32_t(e.size() / 2);
  e += linkages;
  PadToWords(e);
  if (e.size() > kMaxElementBytes) return std::string();
  // The sizes can be written only now that everything is appended. A cell header's 104 + 88 bytes
  // put its linkages at word 96.
  Put<uint32_t>(e, 4, uint32_t(e.size() / 2));
  Put<uint32_t>(e, 8, attr);
  return e;
}

std::string Cut(std::string_view text, size_t n) {
  std::string s(text.substr(0, n));
  s.erase(std::find(s.begin(), s.end(), '\0'), s.end());   // a zero would end the text early
  return s;
}

}  // namespace

// `payload` starts at byte 4 of the linkage. A 6-byte payload makes 10 bytes, 5 words, and header
// 0x1004.
std::string LinkageBytes(uint16_t identifier, std::string_view payload) {
  std::string l(4, '\0');
  Put<uint16_t>(l, 2, identifier);
  l += payload;
  PadToWords(l);
  const size_t words = l.size() / 2;
  uint16_t w;
  if (words - 1 <= 0xFF) {
    w = uint16_t(0x1000 | (words - 1));   // one step of `words` by either walk rule
  } else {
    // Starts at 1 because Linkages adds an extra word when the exponent is 0. For 257 words, 129
    // units of 2 give 258 words and header 0x5181; the resize fills the added word with zeros so
    // that the length is exact.
    int d = 1;
    while (((words + (size_t(1) << d) - 1) >> d) > 0xFF) ++d;
    const size_t units = (words + (size_t(1) << d) - 1) >> d;
    l.resize(units << (d + 1), '\0');
    w = uint16_t(0x5000 | (d << 8) | units);   // units x 2^d words
  }
  Put<uint16_t>(l, 0, w);
  return l;
}

// The stored length leaves out the terminating zero. "AB" takes 15 bytes, padded to 16, and
// FindStringLinkage finds it at byte 12.
std::string StringLinkageBytes(uint32_t stringId, std::string_view text) {
  const std::string stored = Cut(text, text.size());
  return LinkageBytes(0x56D2, Le<uint32_t>(stringId) + Le<uint32_t>(uint32_t(stored.size())) + stored + '\0');
}

// The limit of 255 lets the field record hold the length in one byte. A 2D "ABC" with a field
// takes 170 + 3 + 3 = 176 bytes. Empty text gets no field, even with `wholeField`.
std::string TextElement(const Placement& at, std::string_view text, bool wholeField) {
  const std::string chars = Cut(text, 255);
  // Offsets from the element's first byte: font 104, character count 110, then the field count
  // and the characters at 168/170 (2D) or 200/202 (3D), the field records after the characters.
  const size_t countAt = at.is3d ? 200 : 168;
  std::string body(countAt + 2 - 104, '\0');
  Put<uint16_t>(body, 110 - 104, uint16_t(chars.size()));
  const bool field = wholeField && !chars.empty();
  Put<uint16_t>(body, countAt - 104, uint16_t(field ? 1 : 0));
  body += chars;
  if (field) body += std::string{char(1), char(chars.size()), '\0'};
  return Assemble(17, uint16_t(0x1000 | (at.component ? 0x4000 : 0)), at, body, {});
}

// The name goes first, as string 1, so FindStringLinkage(e, 1) reads it back whatever the extra
// linkages hold.
std::string CellHeaderElement(const Placement& at, std::string_view name, std::string_view extraLinkages) {
  std::string linkages = StringLinkageBytes(1, Cut(name, 255));
  linkages += extraLinkages;
  return Assemble(2, 0x1000 | 0x2000, at, std::string(88, '\0'), linkages);
}

// The texts have variable length, so each field after one is located by that text's terminating
// zero; order and zeros must stay. At full length the main record is 244 bytes and the second 264,
// so both use the short header form.
std::string WatermarkLinkageBytes(const WatermarkValues& w) {
  std::string main = Le<uint16_t>(13) + Le<uint16_t>(w.version) + Le<int32_t>(w.totalVerified) + Le<uint32_t>(0) +
                     Le<int32_t>(w.timeStamped) + Cut(w.user, 63) + '\0' + Cut(w.extraInfo, 109) + '\0' +
                     Le<uint16_t>(w.status) + Le<uint16_t>(w.flags) + Le<int16_t>(w.numFiles) + Le<uint32_t>(0) +
                     Cut(w.computerName, 31) + '\0' + Le<uint32_t>(w.expiry) + Le<uint32_t>(0);
  const std::string second = Le<uint16_t>(14) + Le<uint16_t>(0) + Cut(w.dictionaries, 255) + '\0';
  return LinkageBytes(0x4F03, Le<uint16_t>(w.version)) + LinkageBytes(0x4EFF, main) + LinkageBytes(0x4EFF, second);
}

}  // namespace dgnwalk
