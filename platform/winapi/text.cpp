// The one Windows-1252 <-> wide/UTF-8 codec and the 1252 case folding.
#include "winapi.h"

#include <type_traits>

namespace win {
namespace {

// Code points of bytes 0x80-0x9F. The five bytes Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows converts them, so
// every byte survives a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

wchar_t ByteToWide(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return static_cast<wchar_t>(kHigh[b - 0x80]);
  return static_cast<wchar_t>(b);
}

// -1 when the code point has no Windows-1252 byte.
int WideToByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns -1 for an invalid sequence
// (overlong forms, surrogates, values past U+10FFFF, stray or missing continuation bytes),
// consuming only its first byte.
int32_t DecodeUtf8(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len;
  char32_t c, min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  if (s.size() - i < static_cast<size_t>(len)) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return static_cast<int32_t>(c);
}

// The length of the leading run of characters below 0x80, which every conversion here keeps as
// they are: the conversions copy that run and take the general path from the first other one.
template <typename Char>
size_t AsciiRun(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && static_cast<std::make_unsigned_t<Char>>(text[i]) < 0x80) ++i;
  return i;
}

// Output of the same length as the input, its ASCII run copied.
template <typename Out, typename In>
Out SameLengthWithAsciiRun(std::basic_string_view<In> text, size_t& run) {
  Out out(text.size(), typename Out::value_type());
  run = AsciiRun(text);
  for (size_t i = 0; i < run; ++i) out[i] = static_cast<typename Out::value_type>(text[i]);
  return out;
}

}  // namespace

std::wstring Widen(std::string_view cp1252) {
  size_t i = 0;
  std::wstring out = SameLengthWithAsciiRun<std::wstring>(cp1252, i);
  for (; i < cp1252.size(); ++i) out[i] = ByteToWide(static_cast<unsigned char>(cp1252[i]));
  return out;
}

std::string Narrow(std::wstring_view wide) {
  size_t i = 0;
  std::string out = SameLengthWithAsciiRun<std::string>(wide, i);
  for (; i < wide.size(); ++i) {
    int b = WideToByte(static_cast<char32_t>(wide[i]));
    out[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  const size_t run = AsciiRun(cp1252);
  if (run == cp1252.size()) return std::string(cp1252);
  std::string out;
  out.reserve(cp1252.size() + (cp1252.size() - run) / 2 + 2);
  out.assign(cp1252.data(), run);
  for (char ch : cp1252.substr(run))
    AppendUtf8(out, static_cast<char32_t>(ByteToWide(static_cast<unsigned char>(ch))));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  const size_t run = AsciiRun(utf8);
  if (run == utf8.size()) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  out.assign(utf8.data(), run);
  for (size_t i = run; i < utf8.size();) {
    int32_t c = DecodeUtf8(utf8, i);
    int b = c < 0 ? -1 : WideToByte(static_cast<char32_t>(c));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  const size_t run = AsciiRun(wide);
  std::string out;
  out.reserve(wide.size());
  out.resize(run);
  for (size_t i = 0; i < run; ++i) out[i] = static_cast<char>(wide[i]);
  for (size_t i = run; i < wide.size(); ++i) {
    char32_t c = static_cast<char32_t>(wide[i]);
    // A UTF-16 surrogate pair (as a 16-bit wchar_t would carry it) becomes one code point.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      char32_t lo = static_cast<char32_t>(wide[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  size_t run = 0;
  std::wstring out = SameLengthWithAsciiRun<std::wstring>(utf8, run);
  if (run == utf8.size()) return out;
  out.resize(run);   // the rest is at most one character a byte: the capacity stays
  for (size_t i = run; i < utf8.size();) {
    int32_t c = DecodeUtf8(utf8, i);
    out += static_cast<wchar_t>(c < 0 ? 0xFFFD : c);
  }
  return out;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (DecodeUtf8(s, i) < 0) return false;
  return true;
}

char ToLower1252(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);  // not the sign ×
  switch (b) {
    case 0x8A: return static_cast<char>(0x9A);  // Š
    case 0x8C: return static_cast<char>(0x9C);  // Œ
    case 0x8E: return static_cast<char>(0x9E);  // Ž
    case 0x9F: return static_cast<char>(0xFF);  // Ÿ
    default: return c;
  }
}

char ToUpper1252(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);  // not the sign ÷
  switch (b) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return c;  // ß and µ have no 8-bit capital
  }
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(ToLower1252(a[i]));
    int y = static_cast<unsigned char>(ToLower1252(b[i]));
    if (x != y) return x - y;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::string Upper(std::string text) {
  for (char& c : text) c = ToUpper1252(c);
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string BaseName(std::string_view name) {
  const size_t cut = name.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace win
