// Fuzz target of the legacy stamping mode's TIFF reader: any bytes as an image; when they are
// read as pages, the PDF is made from them too.
#include <cstdint>
#include <string>
#include <vector>

#include "tiffpdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<ustation::TiffPage> pages;
  std::string why;
  if (ustation::ReadTiffPages(bytes, pages, why)) ustation::ImagePdf(bytes, pages, {"LEGACY", "(x)", "\\", ""});
  return 0;
}
