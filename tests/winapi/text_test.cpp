#include <gtest/gtest.h>

#include <utility>

#include "winapi/strformat.h"
#include "winapi/winapi.h"

namespace {

TEST(Codec, Cp1252MapsToUnicode) {
  struct Case {
    unsigned char byte;
    wchar_t wide;
    const char* utf8;
  };
  const Case cases[] = {
      {'A', L'A', "A"},
      {0x80, 0x20AC, "\xE2\x82\xAC"},  // euro sign
      {0x8A, 0x0160, "\xC5\xA0"},      // S caron
      {0x96, 0x2013, "\xE2\x80\x93"},  // en dash
      {0x9F, 0x0178, "\xC5\xB8"},      // Y diaeresis
      {0x81, 0x0081, "\xC2\x81"},      // undefined in 1252: kept as the C1 control
      {0xB0, 0x00B0, "\xC2\xB0"},      // degree sign
      {0xC4, 0x00C4, "\xC3\x84"},      // A umlaut
      {0xDF, 0x00DF, "\xC3\x9F"},      // sharp s
      {0xFF, 0x00FF, "\xC3\xBF"},
  };
  for (const Case& c : cases) {
    std::string b(1, static_cast<char>(c.byte));
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(win::Widen(b), std::wstring(1, c.wide));
    EXPECT_EQ(win::Cp1252ToUtf8(b), c.utf8);
    EXPECT_EQ(win::Narrow(std::wstring(1, c.wide)), b);
    EXPECT_EQ(win::Utf8ToCp1252(c.utf8), b);
  }
}

TEST(Codec, EveryByteRoundTrips) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(win::Narrow(win::Widen(all)), all);
  EXPECT_EQ(win::Utf8ToCp1252(win::Cp1252ToUtf8(all)), all);
  EXPECT_EQ(win::Utf8ToWide(win::WideToUtf8(win::Widen(all))), win::Widen(all));
}

TEST(Codec, UnmappableAndInvalid) {
  EXPECT_EQ(win::Narrow(L"a\u4E2Db\u20ACc"), "a?b\x80" "c");
  EXPECT_EQ(win::Utf8ToCp1252("x\xE4\xB8\xADy"), "x?y");
  // Stray continuation, overlong slash, cut-off sequence, encoded surrogate.
  EXPECT_EQ(win::Utf8ToWide("a\x80" "b"), L"a\uFFFDb");
  EXPECT_EQ(win::Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");
  EXPECT_EQ(win::Utf8ToWide("\xE2\x82"), L"\uFFFD\uFFFD");
  EXPECT_EQ(win::Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(win::WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(win::IsValidUtf8("M\xC3\xBCller"));
  EXPECT_FALSE(win::IsValidUtf8("M\xFCller"));
  // An overlong form is no encoding of its character: never a '/' or a NUL, never valid.
  for (const char* overlong : {"a\xC0\xAF" "b", "a\xC0\x80" "b", "a\xE0\x80\xAF" "b", "a\xF0\x80\x80\xAF" "b"}) {
    EXPECT_FALSE(win::IsValidUtf8(overlong)) << overlong;
    const std::wstring wide = win::Utf8ToWide(overlong);
    EXPECT_EQ(wide.find_first_of(std::wstring(L"/\0", 2)), std::wstring::npos) << overlong;
    const std::string narrow = win::Utf8ToCp1252(overlong);
    EXPECT_EQ(narrow.find_first_of(std::string("/\0", 2)), std::string::npos) << overlong;
    EXPECT_EQ(narrow.size(), std::string(overlong).size()) << overlong;
  }
}

// The conversions copy a leading run of ASCII as it is and go the general way from the first
// other character on: a piece that needs the general way converts the same at the start of a
// text, after ASCII runs of several lengths (past a machine word, with NUL and DEL) and before
// ASCII.
TEST(Codec, PiecesConvertTheSameWhereverAsciiSurroundsThem) {
  const std::string before[] = {"", "a", "\x7f", "abcdefg", "abcdefgh", "abcdefghi", std::string("nul\0in", 6),
                                "0123456789abcdefghijklmnopqrstuvwxyz"};
  const std::string after[] = {"", "Z", "\x7f tail text"};
  auto wide = [](const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); };
  struct Cp1252Piece {
    std::string piece;
    std::wstring wide;
    std::string utf8;
  };
  const Cp1252Piece cp1252[] = {
      {"\x80", L"\u20AC", "\xE2\x82\xAC"},
      {"\x81", L"\u0081", "\xC2\x81"},
      {"\x9F", L"\u0178", "\xC5\xB8"},
      {"\xA0", L"\u00A0", "\xC2\xA0"},
      {"\xFF", L"\u00FF", "\xC3\xBF"},
      {"\xC4r\xD6\xDC", L"\u00C4r\u00D6\u00DC", "\xC3\x84r\xC3\x96\xC3\x9C"},
  };
  struct Utf8Piece {
    std::string piece;
    std::wstring wide;
    std::string cp1252;
  };
  const Utf8Piece utf8[] = {
      {"\xC3\xA4", L"\u00E4", "\xE4"},
      {"\xE2\x82\xAC", L"\u20AC", "\x80"},
      {"\xF0\x9F\x98\x80", L"\U0001F600", "?"},
      {"\x80", L"\uFFFD", "?"},                                    // stray continuation byte
      {"\xC0\xAF", L"\uFFFD\uFFFD", "??"},                         // overlong slash
      {"\xC0\x80", L"\uFFFD\uFFFD", "??"},                         // overlong NUL
      {"\xC1\xBF", L"\uFFFD\uFFFD", "??"},                         // overlong DEL
      {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD", "???"},              // overlong slash in three bytes
      {"\xF0\x80\x80\xAF", L"\uFFFD\uFFFD\uFFFD\uFFFD", "????"},   // and in four
      {"\xE2\x82", L"\uFFFD\uFFFD", "??"},                         // cut-off sequence
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", "???"},              // encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", "????"},    // past U+10FFFF
  };
  struct WidePiece {
    std::wstring piece;
    std::string cp1252;
    std::string utf8;
  };
  const WidePiece wides[] = {
      {L"\u20AC", "\x80", "\xE2\x82\xAC"},
      {L"\u00FF", "\xFF", "\xC3\xBF"},
      {L"\u4E2D", "?", "\xE4\xB8\xAD"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "??", "\xF0\x9F\x98\x80"},   // surrogate pair
      {std::wstring(1, wchar_t(0xD800)), "?", "\xEF\xBF\xBD"},                      // lone high surrogate
      {std::wstring(1, wchar_t(0xDC00)), "?", "\xEF\xBF\xBD"},                      // lone low surrogate
      {std::wstring(1, wchar_t(0x110000)), "?", "\xEF\xBF\xBD"},
      {std::wstring(1, wchar_t(-1)), "?", "\xEF\xBF\xBD"},
  };
  for (const std::string& b : before) {
    for (const std::string& a : after) {
      SCOPED_TRACE("before " + std::to_string(b.size()) + ", after " + std::to_string(a.size()));
      const std::string ascii = b + a;
      EXPECT_EQ(win::Widen(ascii), wide(ascii));
      EXPECT_EQ(win::Narrow(wide(ascii)), ascii);
      EXPECT_EQ(win::Cp1252ToUtf8(ascii), ascii);
      EXPECT_EQ(win::Utf8ToCp1252(ascii), ascii);
      EXPECT_EQ(win::Utf8ToWide(ascii), wide(ascii));
      EXPECT_EQ(win::WideToUtf8(wide(ascii)), ascii);
      for (const Cp1252Piece& c : cp1252) {
        EXPECT_EQ(win::Widen(b + c.piece + a), wide(b) + c.wide + wide(a));
        EXPECT_EQ(win::Cp1252ToUtf8(b + c.piece + a), b + c.utf8 + a);
      }
      for (const Utf8Piece& c : utf8) {
        EXPECT_EQ(win::Utf8ToWide(b + c.piece + a), wide(b) + c.wide + wide(a));
        EXPECT_EQ(win::Utf8ToCp1252(b + c.piece + a), b + c.cp1252 + a);
      }
      for (const WidePiece& c : wides) {
        EXPECT_EQ(win::Narrow(wide(b) + c.piece + wide(a)), b + c.cp1252 + a);
        EXPECT_EQ(win::WideToUtf8(wide(b) + c.piece + wide(a)), b + c.utf8 + a);
      }
    }
  }
}

TEST(Codec, CaseFolding) {
  struct Case {
    unsigned char upper, lower;
  };
  const Case pairs[] = {{'A', 'a'}, {'Z', 'z'}, {0xC4, 0xE4}, {0xD6, 0xF6}, {0xDC, 0xFC},
                        {0xC9, 0xE9}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
  for (const Case& c : pairs) {
    SCOPED_TRACE(static_cast<int>(c.upper));
    EXPECT_EQ(win::ToLower1252(static_cast<char>(c.upper)), static_cast<char>(c.lower));
    EXPECT_EQ(win::ToUpper1252(static_cast<char>(c.lower)), static_cast<char>(c.upper));
  }
  // Signs and letters without an 8-bit partner stay.
  for (int same : {0xD7, 0xF7, 0xDF, 0xB5, 0xB0, 0x31}) {
    EXPECT_EQ(win::ToLower1252(static_cast<char>(same)), static_cast<char>(same));
    EXPECT_EQ(win::ToUpper1252(static_cast<char>(same)), static_cast<char>(same));
  }
  EXPECT_EQ(win::CompareNoCase("\xC4rger.DGN", "\xE4rger.dgn"), 0);
  EXPECT_TRUE(win::EqualNoCase("ABC", "abc"));
  EXPECT_FALSE(win::EqualNoCase("ABC", "abcd"));
  EXPECT_LT(win::CompareNoCase("abc", "ABD"), 0);
  EXPECT_LT(win::CompareNoCase("ab", "AB_"), 0);
  EXPECT_GT(win::CompareNoCase("b", "A"), 0);
}

TEST(Codec, UpperAndStartsWith) {
  EXPECT_EQ(win::Upper("\xE4rger-1.dgn \xF7"), "\xC4RGER-1.DGN \xF7");
  EXPECT_EQ(win::Upper(""), "");
  EXPECT_TRUE(win::StartsWith("model name=A", "model name="));
  EXPECT_TRUE(win::StartsWith("x", ""));
  EXPECT_FALSE(win::StartsWith("Model", "model"));   // case counts
  EXPECT_FALSE(win::StartsWith("mod", "model"));
}

TEST(Codec, BaseNameIsThePartAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.dgn", "a.dgn"},          {"dir\\sub\\a.dgn", "a.dgn"}, {"dir/sub/a.dgn", "a.dgn"},
      {"dir/sub\\a.dgn", "a.dgn"}, {"C:a.dgn", "a.dgn"},           {"C:\\", ""},
      {"dir\\", ""},              {"", ""},                       {"x\\y/z:w", "w"},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(win::BaseName(name), base) << name;
}

}  // namespace

namespace {

// The formatter's first try is a buffer of 1,024 bytes: a text of exactly 1,024 characters (no
// room for its terminating NUL there) and the lengths either side come back whole.
TEST(FormatText, TextsAroundTheFirstBufferComeBackWhole) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{4096}}) {
    SCOPED_TRACE(length);
    std::string expected;
    for (size_t i = 0; i < length; ++i) expected += static_cast<char>('a' + i % 26);
    if (length) expected.back() = 'Z';   // the last character is the one a cut loses
    EXPECT_EQ(win::FormatText("%s", expected.c_str()), expected);
    // The same length made of a number and a padded field, and as the format itself.
    if (length >= 4) {
      EXPECT_EQ(win::FormatText("%d%*s", 123, static_cast<int>(length - 3), "Z"),
                "123" + std::string(length - 4, ' ') + "Z");
    }
  }
}

}  // namespace
