// stampfind: lists the watermark blocks of one design file.
//   stampfind "<design file>" "<listing>"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dgnwalk/dgnwalk.h"
#include "siblings/common/fault.h"
#include "siblings/common/help.h"
#include "winapi/winapi.h"

namespace {

// The text after the last '\', '/' or ':'.
std::string FileName(const std::string& path) {
  const size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// A folder of this run alone under the mapped TEMP folder (else the current folder).
std::string MakeRunFolder() {
  std::string temp;
  if (!win::GetEnv("TEMP", temp)) temp = "c:\\TEMP";
  std::string base = win::MapPath(temp.substr(0, 259));
  if (base.empty() || !win::IsFolder(base)) base = ".";
  std::string tmpl = base + "/stampfind.XXXXXX";
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

struct Found {
  dgnwalk::Element cell;
  dgnwalk::WatermarkRecord record;
};

// The seconds the test fault stampfind:stall=<seconds> waits before the listing is renamed into
// place (read at the start, so that a bad $CORVANE_FAULT ends the run before any work).
unsigned stallSeconds = 0;

// Writes the listing to a temporary file beside it and renames it into place.
int WriteListing(const std::string& listing, const std::vector<std::string>& lines,
                 const std::vector<Found>& found, const dgnwalk::DesignFileReader* reader,
                 const std::string& designPath) {
  const std::string target = win::MapPath(listing);
  if (target.empty()) {
    std::fprintf(stderr, "stampfind: no listing path given\n");
    return 1;
  }
  const std::string part = target + ".part" + std::to_string(::getpid());
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "stampfind: could not create %s\n", listing.c_str());
    return 1;
  }
  dgnwalk::Report report(out);
  for (const std::string& line : lines) report.Printf("%s\n", line.c_str());
  for (const Found& f : found) dgnwalk::WriteWatermarkBlock(report, f.cell, f.record, designPath, reader->now);
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    std::remove(part.c_str());
    std::fprintf(stderr, "stampfind: could not write %s\n", listing.c_str());
    return 1;
  }
  if (stallSeconds) ::sleep(stallSeconds);
  if (std::rename(part.c_str(), target.c_str()) != 0) {
    std::remove(part.c_str());
    std::fprintf(stderr, "stampfind: could not write %s\n", listing.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

const char kUsage[] =
    "usage: stampfind \"<design file>\" \"<listing>\"\n"
    "Lists the watermark blocks of the design file into the listing.\n";

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (const auto faults = sibling::Faults("stampfind"); faults.count("stall"))
    stallSeconds = unsigned(std::atoi(faults.at("stall").c_str()));
  const std::string designPath = argv[1], listing = argv[2];
  std::FILE* probe = win::OpenFile(designPath, "rb");
  if (!probe || !win::IsFile(designPath)) {
    if (probe) std::fclose(probe);
    std::fprintf(stderr, "stampfind: cannot read %s\n", designPath.c_str());
    return 1;
  }
  std::fclose(probe);

  const std::string work = MakeRunFolder();
  if (work.empty()) {
    std::fprintf(stderr, "stampfind: could not create a working folder\n");
    return 1;
  }
  dgnwalk::DesignFileReader reader(work);
  int code = 1;
  try {
    const int extracted = reader.ExtractStreams(designPath);
    if (extracted == dgnwalk::kNotV8) {
      code = WriteListing(listing, {"NOT A v8 DGN"}, {}, &reader, designPath);
      if (code == 0) code = -2;
    } else if (extracted == dgnwalk::kDamaged || !reader.LoadDesignFile(designPath)) {
      // A damaged design file (a stream that does not inflate whole, a broken element chain) gets
      // no listing: one read up to the damage would say "Watermarks=0" of a drawing that may have
      // some. A listing of an earlier run at the same path goes too, so none is read for this file.
      std::fprintf(stderr, "stampfind: %s\n", reader.why.c_str());
      const std::string target = win::MapPath(listing);
      if (!target.empty()) std::remove(target.c_str());
      code = 1;
    } else {
      std::vector<Found> found;
      for (const dgnwalk::FileRecord& file : reader.fileInfo.files) {
        for (const auto& [number, set] : file.caches) {
          if (!set.present) continue;
          for (const dgnwalk::Cache& cache : set.GraphicCaches) {
            dgnwalk::WalkCache(cache, [&](const dgnwalk::Element& e) {
              dgnwalk::WatermarkRecord record;
              if (e.hdr.type == 2 && dgnwalk::ReadWatermarkRecord(e, record)) found.push_back({e, record});
            });
          }
        }
        break;   // the design file itself; references are not read
      }
      code = WriteListing(listing, {FileName(designPath), "Watermarks=" + std::to_string(found.size())}, found,
                          &reader, designPath);
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "stampfind: out of memory\n");
  }
  reader.CleanUp();
  ::rmdir(work.c_str());
  return code;
}
