// Fuzz target for the reader of the attribute grid's spreadsheet text (what gridpull writes):
// any bytes go through ParseAttGridText, and what it accepts is checked against its bounds (see
// corvane_fuzz_target in tests/CMakeLists.txt).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "attributes/attgrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AttGridText text;
  std::string reason;
  if (ParseAttGridText(std::string_view(reinterpret_cast<const char*>(data), size), text, reason)) {
    const size_t n = text.names.size();
    if (n < 1 || n > size_t(AttListMaxCols) || text.cells.size() > size_t(AttListMaxRows) * n + 1) std::abort();
    for (const std::string& s : text.names)
      if (s.size() > size_t(AttCellMaxChars)) std::abort();
    for (const std::string& s : text.cells)
      if (s.size() > size_t(AttCellMaxChars)) std::abort();
  } else if (reason.empty()) {
    std::abort();
  }
  return 0;
}
