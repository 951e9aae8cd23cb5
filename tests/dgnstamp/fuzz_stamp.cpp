// Fuzz target of the stamping through the drawing editor: a compound file is stamped with the
// legacy lines, certified twice (the second replaces the first) and read back by the editor.
#include <cstdint>
#include <cstdio>
#include <string>

#include "dgnstamp.h"
#include "dgnwalk/dgnwalk.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || std::string(reinterpret_cast<const char*>(data), 4) != "\xD0\xCF\x11\xE0") return 0;
  static const std::string folder = MakeFuzzScratch("dgnstamp_fuzz");
  const std::string path = folder + "/in.dgn";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string why;
  ustation::StampLines(path, {"LEGACY USE ONLY", "", "Doc Control"}, why);
  dgnwalk::WatermarkValues w;
  int replaced = 0;
  for (uint16_t status : {uint16_t(1), uint16_t(4)}) {
    w.status = status;
    ustation::StampWatermark(path, "CERTIFIED", w, replaced, why);
  }
  dgnwalk::DrawingEditor e;
  if (e.Open(path) == dgnwalk::OpenResult::Ok) e.TitleCellTexts();
  return 0;
}
