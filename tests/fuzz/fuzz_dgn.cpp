/*
 * Runs one fuzz input through the design-file reader at either of two depths. FuzzDesignFile
 * writes the bytes to disk and takes the whole path from stream extraction to thumbnail, while
 * FuzzCache places them directly in the reader's file table, skipping extraction and loading. Both
 * send their reports to /dev/null, share one scratch folder per process and return 0 even when the
 * input is rejected.
 */
#include "fuzz_dgn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dgnwalk/dgnwalk.h"
#include "fuzz_scratch.h"

namespace {

// One scratch folder per process for the input file and the loose files of each run.
const std::string& Scratch() {
  static const std::string dir = MakeFuzzScratch("fuzz_dgn");
  return dir;
}

std::FILE* NullReport() { return std::fopen("/dev/null", "wb"); }

}  // namespace

int FuzzDesignFile(const uint8_t* data, size_t size) {
  const std::string input = Scratch() + "/input.dgn", work = Scratch() + "/work";
  std::FILE* f = std::fopen(input.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  // Closing flushes the buffered bytes, so the reader opens a complete file.
  std::fclose(f);
  ::mkdir(work.c_str(), 0700);
  std::FILE* out = NullReport();
  dgnwalk::Report report(out);
  dgnwalk::DesignFileReader reader(work);
  if (reader.ExtractStreams(input) == 0 && reader.LoadDesignFile(input)) {
    reader.WriteDesignFileReport(report);
    reader.WriteThumbnail(Scratch() + "/thumb.bmp");
    reader.WriteElementCounts(report);
  }
  reader.CleanUp();
  std::fclose(out);
  return 0;
}

int FuzzCache(const uint8_t* data, size_t size) {
  dgnwalk::CacheSet set;
  set.present = true;
  dgnwalk::Cache cache;
  cache.bytes.assign(reinterpret_cast<const char*>(data), size);
  set.ModelCache = cache;
  set.NonModelCaches = {cache};
  set.ControlCaches = {cache};
  set.GraphicCaches = {cache};
  dgnwalk::DesignFileReader reader(Scratch());
  reader.fileInfo.files.emplace_back();
  // The set was filled from copies, so moving it away leaves cache intact for WalkCache below.
  reader.fileInfo.files[0].caches[0] = std::move(set);
  std::FILE* out = NullReport();
  dgnwalk::Report report(out);
  reader.WriteDesignFileReport(report);
  reader.WriteElementCounts(report);
  std::fclose(out);
  dgnwalk::WalkCache(cache, [](const dgnwalk::Element& e) {
    dgnwalk::WatermarkRecord rec;
    dgnwalk::ReadWatermarkRecord(e, rec);
    for (uint32_t id : {1u, 2u, 31u}) dgnwalk::FindStringLinkage(e, id);
  });
  ::unlink((Scratch() + "/modelelm.0").c_str());
  return 0;
}
