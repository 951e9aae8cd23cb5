// Fuzz target for the checker stand-in's readers: any bytes as a job file and as a standard file.
#include <string>

#include "rulemeld.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ustation::CheckerJob job = ustation::ParseCheckerJob(text);
  if (job.designFile.size() > text.size() || job.csvFolder.size() > text.size()) __builtin_trap();
  ustation::Standard standard = ustation::ParseStandard(text);
  for (const std::string& cell : standard.cells)
    if (cell.empty() || cell.size() > text.size()) __builtin_trap();
  return 0;
}
