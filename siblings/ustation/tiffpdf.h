// The legacy stamping mode's page images: a bounds-checked reader of TIFF pages and a PDF writer
// that places each page's strips as image objects (compressed data passed through with the
// matching PDF filter) at the page's size from its resolution, with the stamp lines as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ustation {

struct TiffStrip {
  size_t offset = 0, size = 0;   // bytes in the file
  uint32_t rows = 0;
};

struct TiffPage {
  uint32_t width = 0, height = 0;
  double xdpi = 72, ydpi = 72;   // a missing or zero resolution counts as 72 per inch
  uint16_t compression = 1, photometric = 0, bits = 1, samples = 1, fillOrder = 1, predictor = 1;
  uint32_t t4options = 0;
  std::vector<TiffStrip> strips;
};

// The full-resolution pages of a TIFF (reduced-resolution subfiles are passed over). False, with
// the reason in `why`, when the bytes are no TIFF or hold a page this program cannot place.
bool ReadTiffPages(const std::string& bytes, std::vector<TiffPage>& pages, std::string& why);

// A PDF of one page per TIFF page, each at its size, showing the page image and the stamp lines
// (8-bit texts, Windows-1252) in a white box at its top left.
std::string ImagePdf(const std::string& tiff, const std::vector<TiffPage>& pages,
                     const std::vector<std::string>& stamp);

}  // namespace ustation
