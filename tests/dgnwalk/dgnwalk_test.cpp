// The reading rules of the dgnwalk library: element walk, linkage walks, string linkages, scales,
// enter-data marking, watermark blocks, loose-file names and stream inflation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "dgnbuild.h"
#include "dgnwalk/dgnwalk.h"
#include "testutil.h"

using namespace dgnwalk;
using testutil::Crlf;

namespace {

// The element is decoded over the string's own memory, so the string must outlive the returned
// Element. Callers therefore pass a named variable.
Element View(const std::string& bytes) {
  return DecodeElement(ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// An element of `bodyWords` words followed by a linkage area made of `words`.
std::string WithArea(const std::vector<uint16_t>& words, size_t bodyWords = 16) {
  // The body stays zero apart from the three header fields patched in below. Those fields reach up
  // to byte 12, so the element needs at least 6 words in total.
  std::string e(bodyWords * 2, '\0');
  for (uint16_t w : words) e.append(reinterpret_cast<const char*>(&w), 2);
  uint16_t type = 3;
  // Both values count 16-bit words, not bytes. The size is taken after the area was appended, so
  // an area of 11 words behind the 16-word body gives size 27 and attribute start 16.
  uint32_t size = uint32_t(e.size() / 2), attr = uint32_t(bodyWords);
  std::memcpy(&e[0], &type, 2);
  std::memcpy(&e[4], &size, 4);
  std::memcpy(&e[8], &attr, 4);
  return e;
}

// Runs a report writer against an in-memory stream and returns exactly the bytes it wrote, so line
// endings can be compared too.
std::string Capture(const std::function<void(Report&)>& write) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  Report r(f);
  write(r);
  // open_memstream only brings buf and len up to date on a flush or close, so the stream has to be
  // closed before they are read. The buffer then belongs to the caller and is freed below.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

}  // namespace

// Each case writes elements with a claimed size and checks how many the walk reports and where it
// ends. An element's start plus its size in bytes plus 4 gives the next start, because a 4-byte
// word precedes every element.
TEST(ElementWalk, StepsElementSizeTimesTwoPlusFourAndStopsAtDamage) {
  struct Case {
    const char* name;
    std::vector<uint32_t> sizes;   // elementSize of each element written
    size_t expectedElements;
    bool whole;   // the walk ends 4 bytes past the cache
  };
  // For sizes 16, 20 and 40 the elements take 32, 40 and 80 bytes and start at 4, 40 and 84. The
  // next start would be 168, which is the cache's 164 bytes plus 4. The value 0x80000001 doubled
  // in 32 bits would become 2 and pass for a short element.
  const Case cases[] = {
      {"ordinary", {16, 20, 40}, 3, true},
      {"short element counts as 16 words", {3, 16}, 2, true},
      {"last element exactly 32 bytes", {20, 16}, 2, true},
      {"element past the cache ends the walk", {16, 4000}, 1, false},
      {"element past the work buffer ends the walk", {16, 70000}, 1, false},
      {"size that overflows 32 bits when doubled", {0x80000001u, 16}, 0, false},
  };
  for (const Case& c : cases) {
    Cache cache;
    for (uint32_t s : c.sizes) {
      // The bytes really written are held between 32 and 200 whatever size is claimed, so a claim
      // of 4000 words needs no 8000-byte buffer and runs past the cache. Widening to size_t before
      // doubling keeps the product from wrapping.
      std::string e(std::max<size_t>(std::min<size_t>(size_t(s) * 2, 200), 32), '\0');
      std::memcpy(&e[4], &s, 4);
      cache.bytes += std::string(4, '\0') + e;   // each element behind a 4-byte word
    }
    size_t seen = 0;
    std::vector<size_t> starts;
    const size_t end = WalkCache(cache, [&](const Element& e) {
      // The element points into the cache, so subtracting the cache's first byte turns its address
      // into an offset.
      starts.push_back(size_t(e.bytes.p - reinterpret_cast<const uint8_t*>(cache.bytes.data())));
      ++seen;
    });
    EXPECT_EQ(seen, c.expectedElements) << c.name;
    EXPECT_EQ(end == cache.size() + 4, c.whole) << c.name;
    // A size of 3 words must still advance by the 32-byte minimum plus the 4-byte word, so the
    // second element starts at 40. A step by the claimed 6 bytes would land inside the first
    // element.
    if (c.sizes[0] == 3 && starts.size() == 2) {
      EXPECT_EQ(starts[1], 4u + 36u) << c.name;
    }
  }
}

// Checks the word offsets at which linkages are found, counted from the start of the attribute
// area. The area is built by hand, so every step can be worked out from the header words.
TEST(Linkages, WalkRulesAndZeroStep) {
  struct Case {
    const char* name;
    std::vector<uint16_t> area;
    std::vector<size_t> expectedWords;   // where each linkage starts
  };
  // In the last case header 0x5100 has size 0, so its step is 0. The walk reports word 0 once and
  // stops; going on would visit the same word forever, and the header at word 2 is not reached.
  const Case cases[] = {
      // First header without bit 12: 5 words; then 0x1005 gives d = 1, e = 6.
      {"bit 12 clear, then 0x1005", {0x0000, 0x1111, 0, 0, 0, 0x1005, 0x2222, 0, 0, 0, 0}, {0, 5}},
      // Bits 12 and 14, exponent 1, size 2: d = 1, e = 4.
      {"exponent rule", {0x5102, 0x1111, 0, 0, 0x1001, 0x2222}, {0, 4}},
      // d = 0 after a bit-14 header with exponent 0: the next step is e + 1.
      {"d of zero adds a word", {0x5002, 0x1111, 0, 0x0000, 0x2222, 0, 0, 0, 0}, {0, 3}},
      {"zero step ends the walk", {0x5100, 0x1111, 0x5100, 0x2222}, {0}},
  };
  for (const Case& c : cases) {
    std::string bytes = WithArea(c.area);
    std::vector<size_t> got;
    for (const Linkage& l : Linkages(View(bytes))) got.push_back(l.word);
    EXPECT_EQ(got, c.expectedWords) << c.name;
  }
}

// Looks up texts by id in type 95 elements. A linkage whose text would run past the attribute area
// is passed over, and the search goes on with the linkages behind it.
TEST(StringLinkage, FindsTextsInBothFormsAndRefusesOverruns) {
  using dgnbuild::StringLinkage;
  auto element = [](const std::string& linkages) {
    dgnbuild::ElementSpec s;
    s.type = 95;
    s.flags = 0;
    s.linkages = linkages;
    return dgnbuild::Element(s);
  };
  // Byte 8 of the linkage holds the text length, behind 4 bytes of header and the 4-byte id. With
  // 0xFFFFFFF0 there, a bounds check that adds in 32 bits could wrap: adding 16 gives 0. The
  // linkage must be refused and the one after it found.
  std::string overrun = StringLinkage(1, "abc");
  uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(&overrun[8], &huge, 4);
  // A last linkage whose text (no terminating zero) ends exactly where the attribute area ends,
  // and the same claiming one byte more.
  auto atTheEnd = [](uint32_t length) {
    // The explicit count of 4 keeps the zero bytes of the id; without it the string would end
    // after the first byte.
    return dgnbuild::RawLinkage(0x56D2, std::string("\x01\x00\x00\x00", 4) +
                                           std::string(reinterpret_cast<const char*>(&length), 4) + "ABCDEF");
  };
  // The 18 bytes are 4 of header, 4 of id, 4 of length and 6 of text. Any padding added by the
  // builder would leave room for the seventh byte and make the overrun case meaningless, so the
  // test stops here if the size differs.
  ASSERT_EQ(atTheEnd(6).size(), 18u);
  struct Case {
    const char* name;
    std::string element;
    uint32_t id;
    std::string expected;
  };
  // An accented character comes back as the single byte E9 whichever form it was stored in. A
  // missing id and a refused text both give an empty string, so the caller cannot tell them apart.
  const Case cases[] = {
      {"8-bit", element(StringLinkage(2, "x") + StringLinkage(1, "Level A")), 1, "Level A"},
      {"UTF-16 behind FF FD", element(StringLinkage(1, "my_model", true)), 1, "my_model"},
      {"UTF-16 with an accent", element(StringLinkage(1, "m\xE9tre", true)), 1, "m\xE9tre"},
      {"first of two wins", element(StringLinkage(1, "first") + StringLinkage(1, "second")), 1, "first"},
      {"missing id", element(StringLinkage(2, "x")), 1, ""},
      {"length past the area", element(overrun + StringLinkage(1, "after")), 1, "after"},
      {"text ending exactly at the area's end", element(StringLinkage(2, "x") + atTheEnd(6)), 1, "ABCDEF"},
      {"text one byte past the area's end", element(StringLinkage(2, "x") + atTheEnd(7)), 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStringLinkage(View(c.element), c.id), c.expected) << c.name;
}

// A UTF-16 text whose byte count is odd gives its whole characters only: the half character at
// its end is dropped and the byte after the text is never read into it.
TEST(StringLinkage, OddUtf16ByteCountGivesWholeCharactersOnly) {
  // "C" is stored as 43 01 here: a read of the byte past an odd length would give another character.
  const std::string bytes("\xFF\xFD" "A\0B\0C\x01", 8);
  // The length includes the two marker bytes. Length 7 leaves 5 bytes, which is two characters and
  // a dropped half; length 3 leaves a single byte and so no character at all.
  const struct { size_t length; std::string text; } cases[] = {{7, "AB"}, {6, "AB"}, {5, "A"}, {3, ""}, {2, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(StoredText(reinterpret_cast<const uint8_t*>(bytes.data()), c.length), c.text) << c.length;
}

TEST(Scales, CheckerNumberForm) {
  struct Case { uint8_t b[4]; double value; };
  // With a first byte of 0x80 the value is 4 to the power of the second byte less 64: 0x40 gives 1
  // and 0x35 gives 4^-11, or 4/2^24. A first byte of 0xA0 scales that by 1.25, so 0x42 gives 1.25
  // * 16 = 20. For 0x10 the expected result is 2^-24, not the far smaller 4^-48.
  const Case cases[] = {
      {{0x80, 0x40, 0, 0}, 1.0}, {{0xA0, 0x42, 0, 0}, 20.0}, {{0x00, 0x41, 0, 0}, 2.0},
      {{0x80, 0x35, 0, 0}, 4.0 / 16777216.0}, {{0x80, 0x10, 0, 0}, 1.0 / 16777216.0},
      // An exponent far above 64: 4^63 overflows every integer type; it must not wrap.
      {{0x80, 0x7F, 0, 0}, std::ldexp(1.0, 126)},
  };
  // The bytes are cast to int so that a failure prints numbers instead of raw characters.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DecodeScale(c.b), c.value) << int(c.b[0]) << " " << int(c.b[1]);
}

TEST(EnterData, MarkingAndTextExtraction) {
  struct Mark { std::string text; std::vector<uint8_t> records; std::string marked; };
  // A record is three bytes: the start counted from 1, the length, and a third that is 0 in these
  // cases. {2, 3, 0} marks characters 2 to 4. When the next field starts right where one ends,
  // only the new opening mark is written, and a field of length 0 gets an opening mark without a
  // closing one.
  const Mark marks[] = {
      {"ABCDE", {2, 3, 0}, "A<<BCD>>E"},
      {"ABCD", {1, 2, 0, 3, 2, 0}, "<<AB<<CD>>"},
      {"ABC", {2, 0, 0}, "A<<BC"},
      {"ABC", {}, "ABC"},
  };
  // The record count is passed apart from the pointer, since data() of an empty vector may be
  // null. With a count of 0 the text comes back unmarked.
  for (const Mark& m : marks)
    EXPECT_EQ(MarkEnterDataFields(m.text, m.records.data(), int(m.records.size() / 3)), m.marked) << m.text;

  struct Text { dgnbuild::TextSpec spec; std::string text, marked; int fields; };
  auto spec = [](std::string text, std::vector<dgnbuild::Field> f, bool is3d, bool lead) {
    dgnbuild::TextSpec s;
    s.text = std::move(text);
    s.fields = std::move(f);
    s.is3d = is3d;
    s.lead = lead;
    return s;
  };
  // The same marking rules are checked through a whole encoded element, in 2D and 3D and with and
  // without lead. Two fields that touch still count as 2, although only one closing mark appears.
  const Text texts[] = {
      {spec("DRAWING NO", {{1, 7}}, false, false), "DRAWING NO", "<<DRAWING>> NO", 1},
      {spec("3D TEXT", {{4, 4}}, true, false), "3D TEXT", "3D <<TEXT>>", 1},
      {spec("my\xE9Text", {}, false, true), "my\xE9Text", "my\xE9Text", 0},
      {spec("AB", {{1, 1}, {2, 1}}, false, true), "AB", "<<A<<B>>", 2},
  };
  for (const Text& t : texts) {
    std::string bytes = dgnbuild::Text(t.spec);
    TextContent c = ExtractText(View(bytes));
    EXPECT_EQ(c.text, t.text);
    EXPECT_EQ(c.marked, t.marked);
    EXPECT_EQ(c.fields, t.fields);
  }
  // A character count past the element is cut to the element.
  std::string bytes = dgnbuild::Text(spec("XY", {{1, 1}}, false, false));
  // Offset 110 fits the element that Text builds for exactly this spec, 2D and without lead. If
  // the builder's layout changes, this patch hits other bytes and the offset must follow.
  uint16_t big = 60000;
  std::memcpy(&bytes[110], &big, 2);
  TextContent c = ExtractText(View(bytes));
  EXPECT_LE(c.text.size(), bytes.size());
}

TEST(Watermark, Blocks) {
  using dgnbuild::WatermarkSpec;
  // Builds a cell, reads its watermark and returns the written block, or "none" when no record is
  // read. The current time is a fixed argument, so expiry results do not depend on the day the
  // test runs.
  auto block = [](const WatermarkSpec& w, std::time_t now = 2000000000) {
    std::string cell = dgnbuild::CellHeader("WM", dgnbuild::WatermarkLinkages(w));
    Element e = View(cell);
    WatermarkRecord rec;
    if (!ReadWatermarkRecord(e, rec)) return std::string("none");
    return Capture([&](Report& r) { WriteWatermarkBlock(r, e, rec, "C:\\d\\a.dgn", now); });
  };
  WatermarkSpec full;
  full.version = 501;
  full.flags = 0x0F;
  full.numFiles = 3;
  full.user = "joe";
  full.extraInfo = "approved";
  full.computer = "PC1";
  full.dictionaries = "dict one";
  full.timeStamped = 315626635;   // Wed Jan 02 02:03:55 1980 UTC
  full.totalVerified = 77;
  // The whole block is compared, so the order of lines and their spelling are part of the check.
  // Version 501 prints as 5.01, and 3 files print as 2 references because the master file is one
  // of them.
  EXPECT_EQ(block(full), Crlf("Watermark Start\n"
                              "Watermark Type=Digital Signature\n"
                              "Watermark Cell=WM\n"
                              "Watermark File Info=C:\\d\\a.dgn\n"
                              "Watermark Extra Info=approved\n"
                              "Watermark Stamped By User=joe\n"
                              "Watermark Date Stamped=Wed Jan 02 02:03:55 1980\n"
                              "Watermark Expiry Date=No Expiry\n"
                              "Watermark Computer Name=PC1\n"
                              "Watermark Total Elements Verified=77\n"
                              "Watermark Number OF Files=3\n"
                              "Watermark Excluded Cells=\n"
                              "Watermark Status=OK\n"
                              "Watermark Created By Sheetmeld Server Version=5.01\n"
                              "Watermark Certifies The Master Design File And 2 References\n"
                              "Watermark Certifies Visible Elements And Graphical Settins\n"
                              "Watermark Digital Signature Reasons=\n"
                              "dict one\n"
                              "Watermark End\n"));

  // Without the second linkage there is no record at all, so no block is written.
  WatermarkSpec onlyMain = full;
  onlyMain.withSecond = false;
  EXPECT_EQ(block(onlyMain), "none");

  // With the second linkage ahead of the main one a block is still written, but without the main
  // values: the user is empty, the status is Invalid and the version prints as 4.00 instead of
  // 5.01.
  WatermarkSpec secondFirst = full;
  secondFirst.secondFirst = true;
  std::string b = block(secondFirst);
  for (const char* line : {"Watermark Stamped By User=\r\n", "Watermark Status=Invalid\r\n",
                           "Watermark Created By Sheetmeld Server Version=4.00\r\n",
                           "Watermark Type=Certification Stamp\r\n"})
    EXPECT_NE(b.find(line), std::string::npos) << line << b;

  struct Case { uint16_t version, status, flags; uint32_t expiry; std::string info; std::vector<std::string> lines; };
  const Case cases[] = {
      {421, 1, 1, 0, "", {"Watermark Excluded Cells=CELLX\r\n"}},
      {420, 1, 1, 0, "", {"Watermark Excluded Cells=\r\n"}},
      {501, 2, 1, 0, "", {"Watermark Status=File Modified\r\n"}},
      {501, 2, 1, 1000, "", {"Watermark Status=Watermark Expired\r\n", "Watermark Expiry Date=Thu Jan 01 00:16:40 1970\r\n"}},
      {501, 4, 0x11, 0, "", {"Watermark Status=Conform Failed\r\n", "Watermark Type=Transient Certification Stamp\r\n",
                            "Watermark Was certified Against The Following Dictionaries=\r\ndict one\r\n",
                            "Not Graphical Settins\r\n", "Master Design File Only\r\n"}},
      {501, 9, 0x09, 0, "", {"Watermark Status=???\r\n", "Watermark End\r\n"}},
  };
  // Each case starts from the full record and changes only these fields. The number of files
  // therefore stays 3, and the line about the master file alone in the 0x11 case comes from the
  // flags.
  for (const Case& c : cases) {
    WatermarkSpec w = full;
    w.version = c.version;
    w.status = c.status;
    w.flags = c.flags;
    w.expiry = c.expiry;
    w.extraInfo = c.info;
    w.excludedCells = "CELLX";
    std::string out = block(w);
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    if (c.flags == 0x09) {
      EXPECT_EQ(out.find("Reasons"), std::string::npos) << "no reasons without extra info";
    }
  }
}

TEST(LooseFiles, NamesCannotLeaveTheFolder) {
  struct Case { std::vector<std::u16string> path; std::string name; };
  // Path parts are joined with @, the leading \x05 becomes $, and slashes, backslashes, colons and
  // carets become underscores. A name that is only dots has each dot replaced, while "../../etc"
  // may keep its dots because without slashes they no longer lead anywhere.
  const Case cases[] = {
      {{u"\x05SummaryInformation"}, "$SummaryInformation"},
      {{u"Dgn-Md", u"#00000A", u"Dgn~Mh"}, "Dgn-Md@#00000A@Dgn~Mh"},
      {{u"Dgn^Nm", u"\x05" u"1"}, "Dgn_Nm@$1"},
      {{u"../../etc", u"passwd"}, ".._.._etc@passwd"},
      {{u"a\\b:c"}, "a_b_c"},
      {{u".."}, "__"},
      {{u"."}, "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(LooseFileName(c.path), c.name);
}

// The loader takes every loose cache file into a slot of its own: one past the count, one
// without a slot number or a second one of a slot would leave a cache unread, and the load fails
// naming it.
TEST(LooseFiles, EveryCacheFileTakesASlotOfItsOwn) {
  testutil::TempDir t;
  // Two cache files allow slots 1 and 2 only, so $3 is out of range and $x has no number. $1x must
  // fail as well: the whole rest of the name has to be a number, not just its first digit.
  const struct {
    std::vector<std::string> caches;
    const char* why;   // empty: loads
  } cases[] = {
      {{"Dgn_Nm@$1", "Dgn_Nm@$2"}, ""},
      {{"Dgn_Nm@$1", "Dgn_Nm@$3"}, "d.dgn: stream Dgn_Nm@$3 takes no cache slot of its own from 1 to 2 (a damaged name)"},
      {{"Dgn_Nm@$1", "Dgn_Nm@$x"}, "d.dgn: stream Dgn_Nm@$x takes no cache slot of its own from 1 to 2 (a damaged name)"},
      {{"Dgn_Nm@$1", "Dgn_Nm@$1x"}, "d.dgn: stream Dgn_Nm@$1x takes no cache slot of its own from 1 to 2 (a damaged name)"},
  };
  int n = 0;
  // Every case gets its own numbered folder, since files left from an earlier case would change
  // the cache count. The loose files are written directly, so loading is tested without extracting
  // a design file first.
  for (const auto& c : cases) {
    const std::string work = t / std::to_string(++n);
    std::filesystem::create_directories(work);
    for (const std::string& name : c.caches) ASSERT_TRUE(testutil::WriteFile(work + "/" + name, ""));
    ASSERT_TRUE(testutil::WriteFile(work + "/Dgn-Md@#000000@Dgn~Mh", ""));
    DesignFileReader reader(work);
    // An empty reason stands for a successful load, so this compares the result with whether a
    // reason is expected.
    EXPECT_EQ(reader.LoadDesignFile("d.dgn"), *c.why == '\0') << c.why;
    EXPECT_EQ(reader.why, c.why);
  }
}

TEST(Inflation, AnyValidZlibHeaderAndTheFallbacks) {
  const std::string raw(3000, 'x');
  // compressBound gives the worst-case size, compress2 sets n to the real one, and the resize
  // drops the unused tail. The level also picks the second zlib header byte: 1 gives 01, 5 gives
  // 5E, 6 gives 9C and 9 gives DA.
  auto deflate = [&](int level) {
    uLongf n = compressBound(uLong(raw.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), level);
    out.resize(n);
    return out;
  };
  // Starts like an OLE property set and carries the bytes 78 9C inside its text. It has to be
  // recognised by its start, or the false header would turn it into a failed, empty result.
  std::string propertySet("\xFE\xFF\x00\x00", 4);
  propertySet.resize(24, '\0');
  propertySet += std::string("\x01\x00\x00\x00", 4) + std::string(20, '\0') + "pixels \x78\x9C here";
  struct Case { const char* name; std::string in; bool ok; std::string out; };
  // A header that fails to inflate does not end the search, so a real one further on is still
  // used. Only when a header was seen and none inflates is the result false and empty; bytes
  // without any header are returned unchanged.
  const Case cases[] = {
      {"78 5E", deflate(5), true, raw},
      {"78 9C", deflate(6), true, raw},
      {"78 DA", deflate(9), true, raw},
      {"78 01", deflate(1), true, raw},
      {"prefix dropped", std::string("\x10\x00\x00\x00junkjunkjunk", 16) + deflate(5), true, raw},
      {"a false header before the real one", std::string("\x78\x01\x00\x00", 4) + deflate(6), true, raw},
      {"no header: kept as it is", "plain bytes", true, "plain bytes"},
      {"header that does not inflate: empty", std::string("ab\x78\x5E" "cdef", 8), false, ""},
      {"property set with a false header: kept", propertySet, true, propertySet},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(InflateStream(c.in, out), c.ok) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }

  // Plain bytes holding a header that does not inflate, in a stream the reader does not need, are
  // an empty loose file and the run goes on; the same bytes as a graphic cache make the file damaged.
  testutil::TempDir t;
  dgnbuild::DesignSpec spec;
  spec.models = {dgnbuild::ModelSpec()};
  const std::string good = dgnbuild::BuildDesignFile(spec);
  for (const bool needed : {false, true}) {
    // The sound file is read into a new tree on each pass, so the bad stream of the first pass is
    // not carried into the second.
    ole::CompoundFile cf;
    std::vector<ole::Node> tree;
    ASSERT_TRUE(cf.Open(good) && ole::ReadTree(cf, tree));
    // Picks where the bad stream goes: among the graphic caches of model #000000, or at the root,
    // where the reader can do without it.
    std::vector<ole::Node>& into =
        needed ? ole::FindChild(ole::FindChild(ole::FindChild(tree, u"Dgn-Md")->children, u"#000000")->children,
                                u"Dgn^G")->children
               : tree;
    into.push_back(ole::StreamNode(needed ? u"\x05" u"2" : u"Dgn~Mf", std::string("ab\x78\x5E" "cdef", 8)));
    const std::string dgn = t / "plain.dgn", work = t / (needed ? "needed" : "other");
    testutil::WriteFile(dgn, ole::WriteCompoundFile(tree));
    std::filesystem::create_directory(work);
    DesignFileReader reader(work);
    EXPECT_EQ(reader.ExtractStreams(dgn), needed ? kDamaged : 0) << reader.why;
    // The stream that failed to inflate must still leave a file of length 0, and loading must
    // succeed with it there.
    if (!needed) {
      EXPECT_TRUE(std::filesystem::exists(work + "/Dgn~Mf"));
      EXPECT_EQ(std::filesystem::file_size(work + "/Dgn~Mf"), 0u);
      EXPECT_TRUE(reader.LoadDesignFile(dgn)) << reader.why;
    }
    reader.CleanUp();
  }
}

namespace {
// A line on `level` whose range is from (lo, lo, 0) to (hi, hi, 0).
std::string Ranged(uint32_t level, int64_t lo, int64_t hi) {
  dgnbuild::ElementSpec s;
  s.type = 3;
  s.level = level;
  // The range is six 64-bit values, the low x, y, z followed by the high x, y, z.
  int64_t range[6] = {lo, lo, 0, hi, hi, 0};
  std::copy(range, range + 6, s.range);
  s.body = std::string(32, '\0');
  return dgnbuild::Element(s);
}
}  // namespace

// The view extent takes the graphics on levels that are displayed and not frozen: an element on a
// frozen level (even one that is displayed and on in the view's mask) is left out, and counts
// again once its level is thawed.
TEST(Views, ExtentLeavesOutFrozenLevels) {
  namespace db = dgnbuild;
  testutil::TempDir t;
  // Returns the extent line of the dump for a file in which only level 5's frozen flag varies.
  auto extent = [&](bool frozen, const std::string& folder) {
    db::DesignSpec spec;
    db::ModelSpec m;
    m.graphics = {Ranged(64, 0, 10), Ranged(5, -1000, 1000), Ranged(6, -500, 500)};
    spec.models = {m};
    db::ViewSpec v;
    // The 10 mask bytes switch on levels 0 to 79, so the mask lets all three elements through and
    // only the level flags can leave one out. The mask follows its view because a mask applies to
    // the view before it.
    spec.nonModel = {db::LevelTable(1), db::LevelEntry(64, "Default", ""),
                     db::LevelEntry(5, "Frozen", "", true, frozen), db::LevelEntry(6, "Off", "", false),
                     db::ViewGroup("Views", "", 0), db::View(v), db::LevelMask(std::string(10, '\xFF'))};
    const std::string dgn = t / (folder + ".dgn");
    testutil::WriteFile(dgn, db::BuildDesignFile(spec));
    std::filesystem::create_directory(t / folder);
    DesignFileReader reader(t / folder);
    EXPECT_EQ(reader.ExtractStreams(dgn), 0);
    reader.LoadDesignFile(dgn);
    // The report text is dropped, but the call stays ahead of DumpViews, the same order as in the
    // other Views test.
    Capture([&](Report& r) { reader.WriteDesignFileReport(r); });
    const std::string dump = Capture([&](Report& r) { reader.DumpViews(r, 0); });
    reader.CleanUp();
    const size_t at = dump.find("   view extent=");
    // If the extent line is absent the whole dump is returned, so the failing comparison shows
    // what was written.
    return at == std::string::npos ? dump : dump.substr(at, dump.find('\r', at) - at);
  };
  // Only level 64 is left, giving 0 to 10. Level 6 is not displayed, and its range of -500 to 500
  // would show here if it were counted; in the thawed case the wider range of level 5 would hide
  // it.
  EXPECT_EQ(extent(true, "frozen"), "   view extent=0,0,0,10,10,0");
  EXPECT_EQ(extent(false, "thawed"), "   view extent=-1000,-1000,0,1000,1000,0");
}

TEST(Views, GroupsSavedViewsAndMasksReadBackWithoutChangingTheReport) {
  namespace db = dgnbuild;
  // A level's bit is bit (level % 8) of byte (level / 8). Level 64 is therefore bit 0 of byte 8,
  // and 10 bytes cover levels 0 to 79.
  std::string mask64(10, '\0');   // level 64 on, level 3 off
  mask64[8] = 0x01;
  std::string maskAll(10, '\xFF');
  db::DesignSpec plain;
  db::ModelSpec m;
  m.number = 2;
  m.graphics = {Ranged(64, 10, 20), Ranged(64, -5, 15), Ranged(3, -100, 100)};
  plain.models = {m};
  plain.nonModel = {db::LevelTable(1), db::LevelEntry(64, "Default", ""), db::LevelEntry(3, "Hidden", "")};
  // Starting from a copy means the two files differ only in the view elements appended below,
  // which is what makes comparing their reports meaningful.
  db::DesignSpec withViews = plain;
  db::ViewSpec v0, v3, saved, negative;
  v0.origin[0] = 1.5;
  v0.delta[2] = 7;
  v3.number = 3;
  v3.active = false;
  saved.number = 9;
  saved.name = "Plan";
  saved.description = "First floor";
  negative.number = -1;
  // The order matters, since each mask goes to the view just before it. The view numbered -1 is
  // kept neither in the group nor among the saved views, and its mask must not end up with the
  // saved view ahead of it.
  for (const std::string& e :
       {db::LevelMask(maskAll),   // before any view: ignored
        db::ViewGroup("Views", "Group of model 2", 2), db::View(v0), db::LevelMask(mask64), db::View(v3),
        db::LevelMask(maskAll), db::View(saved), db::LevelMask(mask64), db::View(negative), db::LevelMask(maskAll)})
    withViews.nonModel.push_back(e);

  testutil::TempDir t;
  // Both runs use the same file name, so a path in the report cannot make the two differ. The
  // reader comes from outside because its views are examined after the run.
  auto run = [&](const db::DesignSpec& spec, DesignFileReader& reader) {
    const std::string dgn = t / "d.dgn";
    testutil::WriteFile(dgn, db::BuildDesignFile(spec));
    EXPECT_EQ(reader.ExtractStreams(dgn), 0);
    reader.LoadDesignFile(dgn);
    return Capture([&](Report& r) { reader.WriteDesignFileReport(r); });
  };
  std::filesystem::create_directory(t / "a");
  std::filesystem::create_directory(t / "b");
  DesignFileReader before(t / "a"), after(t / "b");
  const std::string reportBefore = run(plain, before);
  ASSERT_NE(reportBefore.find("level name=Hidden\r\n"), std::string::npos);
  before.CleanUp();
  EXPECT_EQ(run(withViews, after), reportBefore);
  EXPECT_TRUE(before.viewGroups.empty());

  // An ASSERT, because the next line takes the first group and would read past an empty vector.
  ASSERT_EQ(after.viewGroups.size(), 1u);
  const ViewGroup& g = after.viewGroups[0];
  EXPECT_EQ(g.name, "Views");
  EXPECT_EQ(g.description, "Group of model 2");
  EXPECT_EQ(g.modelNumber, 2);
  EXPECT_TRUE(g.views[0].present && g.views[0].active);
  EXPECT_EQ(g.views[0].origin[0], 1.5);
  EXPECT_EQ(g.views[0].delta[2], 7);
  EXPECT_TRUE(g.views[3].present && !g.views[3].active);
  EXPECT_FALSE(g.views[1].present);
  // Masks share the index of their view. A slot without a view, such as 1, keeps a mask of length
  // 0.
  EXPECT_EQ(g.viewLevelsMasks[0].bits, mask64);
  EXPECT_EQ(g.viewLevelsMasks[3].bits, maskAll);
  EXPECT_EQ(g.viewLevelsMasks[1].length, 0u);
  // View number 9 with a name lands here instead of in the group, and exactly one entry shows that
  // the view numbered -1 was dropped.
  ASSERT_EQ(after.savedViews.size(), 1u);
  EXPECT_EQ(after.savedViews[0].name, "Plan");
  EXPECT_EQ(after.savedViews[0].description, "First floor");
  EXPECT_EQ(after.savedViews[0].view.number, 9);
  ASSERT_EQ(after.savedViewsLevelsMask.size(), 1u);
  EXPECT_EQ(after.savedViewsLevelsMask[0].length, 10u);
  EXPECT_TRUE(after.savedViewsLevelsMask[0].IsOn(64));
  EXPECT_FALSE(after.savedViewsLevelsMask[0].IsOn(3));
  // Level 80 would need byte 10, but the stored bytes end at 9, so it reads as off.
  EXPECT_FALSE(after.savedViewsLevelsMask[0].IsOn(80));   // past the stored bytes

  // The dump: only level 64 lies in view 0's mask; view 3 takes every level.
  const std::string dump = Capture([&](Report& r) { after.DumpViews(r, 2); });
  EXPECT_NE(dump.find(" view group name=Views\r\n view group description=Group of model 2\r\n  view=0\r\n"
                      "   view is Active\r\n"
                      "   view origin=(1.500000,0.000000,0.000000)\r\n"), std::string::npos);
  // The two elements on level 64 span 10 to 20 and -5 to 15, which join to -5 to 20. The -100 to
  // 100 element on level 3 must not widen this.
  EXPECT_NE(dump.find("   view extent=-5,-5,0,20,20,0\r\n   level Default is on\r\n   level Hidden is off\r\n"),
            std::string::npos);
  EXPECT_NE(dump.find("  view=3\r\n   view is Inactive\r\n"), std::string::npos);
  EXPECT_NE(dump.find("   view extent=-100,-100,0,100,100,0\r\n"), std::string::npos);
  EXPECT_NE(dump.find("  saved view name=Plan\r\n  saved view description=First floor\r\n"), std::string::npos);
  // The group belongs to model 2, so a dump for model 0 must not mention it.
  EXPECT_EQ(Capture([&](Report& r) { after.DumpViews(r, 0); }).find("view group"), std::string::npos);
  after.CleanUp();
}
