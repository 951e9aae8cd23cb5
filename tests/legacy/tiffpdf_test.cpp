// The legacy stamping mode's page images: TIFF pages into a PDF, checked with outside tools
// (Ghostscript renders the PDF back, tiffcp makes the encodings, poppler reads the PDF).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/e2e_shell.h"
#include "common/temp_prefix.h"
#include "tiffpdf.h"

namespace fs = std::filesystem;
using ustation::ImagePdf;
using ustation::ReadTiffPages;
using ustation::TiffPage;

namespace {

std::string Shell(const std::string& command) {
  int code = 0;
  return corvane_test::Shell(command, code);
}

std::string ReadFile(const std::string& path) { return corvane_test::ReadText(path); }
void WriteFile(const std::string& path, const std::string& bytes) { corvane_test::WriteText(path, bytes); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two pages: a line and a title on the first, a title on the second.
const char kDrawing[] =
    "/Helvetica findfont 40 scalefont setfont 72 600 moveto (PAGE ONE) show\n"
    "10 setlinewidth 100 100 moveto 500 500 lineto stroke showpage\n"
    "/Helvetica findfont 40 scalefont setfont 72 300 moveto (PAGE TWO) show showpage\n";

class TiffPdfTest : public corvane_test::TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    int missing = 0;
    corvane_test::Shell("for t in gs tiffcp tiffset pdfinfo pdftotext pdfimages; do command -v $t || exit 1; done",
                        missing);
    if (missing)
      GTEST_SKIP() << "needs gs, tiffcp (libtiff-tools) and poppler-utils";
    WriteFile(root + "/drawing.ps", kDrawing);
  }
  // Ghostscript renders PostScript or PDF into a TIFF of `device` at `dpi`.
  std::string Render(const std::string& in, const std::string& device, int dpi, const std::string& out,
                     const std::string& size = "") {
    Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -dAdjustWidth=0 -sDEVICE=" + device + " -r" + std::to_string(dpi) + " " + size +
          " '-sOutputFile=" + root + "/" + out + "' '" + root + "/" + in + "' 2>&1");
    return root + "/" + out;
  }
  // Each page's pixels, read back from an uncompressed copy.
  std::vector<std::string> Pixels(const std::string& tiff) {
    Shell("tiffcp -c none '" + tiff + "' '" + root + "/raw.tif' 2>&1");
    const std::string bytes = ReadFile(root + "/raw.tif");
    std::vector<TiffPage> pages;
    std::string why;
    EXPECT_TRUE(ReadTiffPages(bytes, pages, why)) << why;
    std::vector<std::string> out;
    for (const TiffPage& p : pages) {
      out.emplace_back();
      for (const auto& s : p.strips) out.back() += bytes.substr(s.offset, s.size);
    }
    return out;
  }
  std::string ToPdf(const std::string& tiff, const std::vector<std::string>& stamp, const std::string& out) {
    const std::string bytes = ReadFile(tiff);
    std::vector<TiffPage> pages;
    std::string why;
    EXPECT_TRUE(ReadTiffPages(bytes, pages, why)) << why;
    WriteFile(root + "/" + out, ImagePdf(bytes, pages, stamp));
    return root + "/" + out;
  }
};

// Every encoding that is passed through shows the same pixels as the TIFF, one page per TIFF
// page at its size from the resolution.
TEST_F(TiffPdfTest, EncodingsShowTheSamePixels) {
  struct Case {
    const char* device;
    int dpi;
    const char* tiffcp;   // how the source is re-encoded
    const char* size;     // pdfinfo's page size
    bool perCm = false;   // resolution stored per centimetre
  } cases[] = {
      {"tiffg4", 80, "-c g4", "612 x 792"},
      {"tiffg4", 80, "-c g4 -r 333 -f lsb2msb", "612 x 792"},   // several strips a page, bits reversed
      {"tiffg4", 80, "-c g3 -r 300", "612 x 792"},
      {"tiffg4", 80, "-c g3:2d:fill", "612 x 792", true},
      {"tiffg4", 80, "-c none", "612 x 792"},
      {"tiffgray", 50, "-c zip:2", "612 x 792"},
      {"tiff24nc", 50, "-c lzw:2", "612 x 792"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.device) + " " + k.tiffcp);
    const std::string source = root + "/" + k.device + ".tif";
    if (!fs::exists(source))
      Render("drawing.ps", k.device, k.dpi, std::string(k.device) + ".tif",
             "-g" + std::to_string(k.dpi * 17 / 2) + "x" + std::to_string(k.dpi * 11));
    const std::string variant = root + "/variant.tif";
    Shell(std::string("tiffcp ") + k.tiffcp + " '" + source + "' '" + variant + "' 2>&1");
    for (int page = 0; k.perCm && page < 2; ++page)
      for (const char* tag : {"-s 296 3", "-s 282 31.496063", "-s 283 31.496063"})
        Shell("tiffset -d " + std::to_string(page) + " " + tag + " '" + variant + "' 2>&1");
    const std::string pdf = ToPdf(variant, {}, "variant.pdf");
    const std::string info = Shell("pdfinfo '" + pdf + "' 2>&1");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Page size:       ") + k.size), std::string::npos) << info;
    const std::string back = Render("variant.pdf", k.device, k.dpi, "back.tif");
    const std::vector<std::string> want = Pixels(source), got = Pixels(back);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got == want) << "the pixels differ";
  }
}

// The stamp lines are text on every page, over the image, which stays a G4 image.
TEST_F(TiffPdfTest, StampLinesAreTextOnEveryPage) {
  const std::string source = Render("drawing.ps", "tiffg4", 200, "source.tif", "-g1700x2200");
  const std::string pdf =
      ToPdf(source, {"LEGACY USE ONLY", "Not (for) construction", "J. M\xfcller", "2026-12-16"}, "stamped.pdf");
  const std::string text = Shell("pdftotext -enc UTF-8 '" + pdf + "' - 2>&1");
  for (const char* line : {"LEGACY USE ONLY", "Not (for) construction", "J. M\xc3\xbcller", "2026-12-16"})
    EXPECT_EQ(Count(text, line), 2u) << line << "\n" << text;
  const std::string images = Shell("pdfimages -list '" + pdf + "' 2>&1");
  EXPECT_EQ(Count(images, " ccitt "), 2u) << images;
  const std::vector<std::string> stamped = Pixels(Render("stamped.pdf", "tiffg4", 200, "back.tif"));
  ASSERT_EQ(stamped.size(), 2u);
  EXPECT_NE(stamped[0], Pixels(source)[0]) << "the stamp is visible";
}

// A small bilevel TIFF, uncompressed, 16 x 2, its tags given by number (little-endian LONG values).
std::string SmallTiff(std::map<int, uint32_t> overrides = {}, uint32_t next = 0) {
  std::map<int, uint32_t> tags = {{256, 16}, {257, 2}, {258, 1}, {259, 1}, {262, 0},
                                  {273, 0},  {277, 1}, {278, 2}, {279, 4}};
  for (auto [tag, value] : overrides) tags[tag] = value;
  auto u16 = [](std::string& s, uint32_t v) { s += char(v & 0xff), s += char(v >> 8 & 0xff); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xffff), u16(s, v >> 16); };
  std::string t = "II";
  u16(t, 42);
  u32(t, 8);
  const uint32_t data = static_cast<uint32_t>(8 + 2 + tags.size() * 12 + 4);
  if (!overrides.count(273)) tags[273] = data;
  u16(t, static_cast<uint32_t>(tags.size()));
  for (auto [tag, value] : tags) {
    u16(t, static_cast<uint32_t>(tag));
    u16(t, 4);
    u32(t, 1);
    u32(t, value);
  }
  u32(t, next);
  return t + std::string("\xff\x00\x0f\xf0", 4);
}

// The small TIFF's directory twice, both pages naming the same strip.
std::string TwoPagesOneStrip() {
  std::string t = SmallTiff();
  const size_t size = 2 + 9 * 12 + 4, second = t.size();
  t += t.substr(8, size);
  t[8 + size - 4] = static_cast<char>(second);   // the first directory's next
  return t;
}

// Bytes that are no placeable TIFF are refused with the reason; nothing is read outside them.
TEST(TiffPdfRefusal, BadBytesAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;   // null: accepted
  } cases[] = {
      {"whole", SmallTiff(), nullptr},
      {"directory chain looping on itself", SmallTiff({}, 8), nullptr},
      {"not a TIFF", "%PDF-1.4\n", "not a TIFF"},
      {"large format", std::string("II+\0\x08\0\0\0", 8), "large-format TIFF not supported"},
      {"cut inside the directory", SmallTiff().substr(0, 40), "directory outside the file"},
      {"strip past the end", SmallTiff({{279, 400}}), "strip outside the file"},
      {"strip offset past the end", SmallTiff({{273, 0xfffffff0}}), "strip outside the file"},
      {"strip shorter than its rows", SmallTiff({{279, 3}}), "strip shorter than its rows"},
      {"JPEG", SmallTiff({{259, 7}}), "compression 7 not supported"},
      {"tiles", SmallTiff({{322, 16}}), "tiled images"},
      {"no width", SmallTiff({{256, 0}}), "no image size"},
      {"palette", SmallTiff({{262, 3}}), "colour layout not supported"},
      {"fax coding of grey", SmallTiff({{259, 4}, {258, 8}}), "fax coding of a page that is not bilevel"},
      {"more rows than strips", SmallTiff({{257, 5}, {278, 1}}), "fewer strips than rows"},
      {"thumbnail only", SmallTiff({{254, 1}}), "no pages"},
      {"pages sharing one strip", TwoPagesOneStrip(), "strips overlap"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<TiffPage> pages;
    std::string why;
    const bool ok = ReadTiffPages(k.bytes, pages, why);
    if (!k.why) {
      ASSERT_TRUE(ok) << why;
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(pages[0].strips[0].size, 4u);
      const std::string pdf = ImagePdf(k.bytes, pages, {"A"});
      EXPECT_NE(pdf.find(std::string("stream\n\xff\x00\x0f\xf0\nendstream", 21)), std::string::npos);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(why.find(k.why), std::string::npos) << why;
    }
  }
}

}  // namespace
