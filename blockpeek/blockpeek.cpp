#include "blockpeek.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "olestorage/olestorage.h"
#include "winapi/winapi.h"

namespace blockpeek {

const std::array<TitleCellField, 9> TitleCellFields = {{
    {1, "PLANT_AREA_CODE", 3, 14, 23, 1},
    {2, "TITLE1", 4, 15, 24, 2},
    {3, "TITLE2", 5, 16, 25, 3},
    {4, "TITLE3", 6, 18, 27, 4},
    {5, "TITLE4", 7, 19, 28, 5},
    {6, "DISCIPLINE_CODE", 8, 20, 29, 6},
    {8, "SCALE", 9, 21, 30, 7},
    {9, "SEQNO", 10, 22, 31, 8},
    {42, "REVISION_NO", 11, 17, 26, 9},
}};

const TitleCellField* FieldOfText(int textNumber) {
  for (const auto& f : TitleCellFields)
    if (f.text == textNumber) return &f;
  return nullptr;
}

bool SameText(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    int x = static_cast<unsigned char>(a[i]);
    int y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (x != y && std::abs(x - y) != 32) return false;
  }
  return true;
}

std::string StringLinkage(const dgnwalk::Element& e, uint32_t stringId) {
  const std::size_t words = e.AreaWords(), start = e.AreaStart();
  const dgnwalk::ByteView& b = e.bytes;
  std::size_t i = 0;
  int d = 0;
  while (i + 1 < words) {
    const uint16_t w = b.U16(start + 2 * i);
    uint64_t step;
    if (!(w & 0x1000)) {
      step = 4;
    } else if (w & 0x4000) {
      d = (w >> 8) & 0xF;
      step = uint64_t(w & 0xFF) << d;
    } else {
      d = 1;
      step = (w & 0xFF) + 1;
    }
    if (b.U16(start + 2 * (i + 1)) == 0x56D2 && i + 6 <= words && b.U32(start + 2 * (i + 2)) == stringId) {
      const std::size_t at = start + 2 * (i + 6);
      const uint64_t length = b.U32(start + 2 * (i + 4));
      // A text that would run past the linkage area gives no string.
      if (at + length <= start + 2 * words) {
        return dgnwalk::StoredText(b.p + at, std::size_t(length));
      }
    }
    if (step == 0) break;  // a linkage without length would never be left
    i += step;
  }
  return {};
}

std::string ReportLine::Joined() const {
  std::string s;
  for (int c = 0; c < kColumns; ++c) {
    if (c) s += ',';
    s += win::CsvField(fields_[c]);
  }
  return s;
}

// ---- title-block scan ------------------------------------------------------------------------

void TitleBlockScan::Element(const dgnwalk::Element& e) {
  switch (e.hdr.type) {
    case 37:  // tag
      if (SameText(line_.Get(3), "error - tags missing")) line_.Set(3, "tags OK");
      trace_.Printf("ATTRIB name=%s", dgnwalk::OneLine(StringLinkage(e, 1)).c_str());
      break;
    case 2: {  // cell header
      const std::string name = StringLinkage(e, 1);
      trace_.Printf("CELL name=%s\n", dgnwalk::OneLine(name).c_str());
      if (name.find("INFILL") != std::string::npos && name.find("TITLE") != std::string::npos) {
        if (!SameText(name, "G-A1 TITLE DATA INFILL (5 DIGITS) v4") &&
            !SameText(name, "G-B1 TITLE DATA INFILL (5 DIGITS) v4")) {
          line_.Set(4, "old TitleCell, use CELLTIDY");
        } else {
          titleFlag_ = true;
          line_.Set(4, "edFields empty");
        }
      }
      break;
    }
    case 17: {  // text
      const dgnwalk::TextContent t = dgnwalk::ExtractText(e);
      trace_.Printf(", string=%s\n", dgnwalk::OneLine(t.marked).c_str());
      if (titleFlag_) {
        ++textCounter_;
        CompareText(t.marked);
      }
      break;
    }
    default:
      break;
  }
}

void TitleBlockScan::CompareText(const std::string& marked) {
  std::string_view rest = marked;
  if (rest.substr(0, 2) == "<<") rest.remove_prefix(2);
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == ">>") rest.remove_suffix(2);
  const std::string read = win::Trim(rest, " ").substr(0, kFieldChars);
  const TitleCellField* f = FieldOfText(textCounter_);
  if (read.empty() || !f) return;
  line_.Set(f->readColumn, read);
  const std::string& expected = line_.Get(f->expectedColumn);
  if (SameText(read, expected)) {
    const std::string& verdict = line_.Get(4);
    bool ok = SameText(verdict, "error - title Cell missing");
    if (f->text == 1)
      ok = ok || SameText(verdict, "edFields missing") || SameText(verdict, "error - edFields empty") ||
           SameText(verdict, "edFields empty");
    if (ok) line_.Set(4, "edFields OK");
    return;
  }
  const bool blank = SameText(rest, " ") || SameText(rest, "  ") || SameText(rest, "    ");
  if (f->text == 2 || !blank) {
    // Held to the field's 255 characters however long the two texts are.
    line_.Set(4, "error - edFields mismatch (" + std::to_string(f->mismatch) + ") '" + read + "' v '" + expected + "'");
    return;
  }
  switch (f->text) {
    case 1: line_.Set(4, "error - edField 1 plantarea empty"); break;
    case 6: line_.Set(4, "error - edField 6 empty"); break;
    case 9: line_.Set(4, "error - edField Seq empty"); break;
    case 42: line_.Set(4, "error - edField rev empty"); break;
    default: break;
  }
}

// ---- traces ----------------------------------------------------------------------------------

namespace {

std::string Narrow16(const std::u16string& s) {
  std::wstring w(s.begin(), s.end());
  return win::Narrow(w);
}

// The compound file's listing: every element, the root's included, indented by its depth.
void ListStorage(const std::string& designPath, dgnwalk::Report& out) {
  ole::CompoundFile cf;
  if (!cf.OpenFile(win::MapPath(designPath))) return;
  std::set<uint32_t> walked;
  std::function<void(uint32_t, int)> walk = [&](uint32_t storage, int depth) {
    for (uint32_t id : cf.Children(storage)) {
      const ole::Entry& e = cf.At(id);
      const char* type = e.type == ole::EntryType::Storage     ? "STGTY_STORAGE"
                         : e.type == ole::EntryType::Stream    ? "STGTY_STREAM"
                         : e.type == ole::EntryType::LockBytes ? "STGTY_LOCKBYTES"
                         : e.type == ole::EntryType::Property  ? "STGTY_PROPERTY"
                                                               : "";
      out.Printf("%*s%s, type=%s, size=%" PRIu64 "\n", depth, "", dgnwalk::OneLine(Narrow16(e.name)).c_str(), type, e.size);
      if (e.type == ole::EntryType::Storage && depth < 32 && walked.insert(id).second) walk(id, depth + 1);
    }
  };
  walk(ole::CompoundFile::kRoot, 0);
}

// The model's names read again with this program's linkage walk (the model header element
// starts at byte 4100 of the model cache).
void ModelNames(const dgnwalk::CacheSet& set, dgnwalk::ModelRecord& m) {
  const std::string& bytes = set.ModelCache.bytes;
  if (bytes.size() <= 4100) return;
  const dgnwalk::ByteView v{reinterpret_cast<const uint8_t*>(bytes.data()) + 4100, bytes.size() - 4100};
  dgnwalk::Element e = dgnwalk::DecodeElement(v);
  e.bytes.n = std::min<std::size_t>(v.n, std::max<uint64_t>(uint64_t(e.hdr.elementSize) * 2, 32));
  m.name = StringLinkage(e, 1).substr(0, 511);
  m.description = StringLinkage(e, 2).substr(0, 511);
  m.masterUnitLabel = StringLinkage(e, 19).substr(0, 31);
}

// Per model the short report, then the title-block scan of its graphic caches.
void ScanModels(dgnwalk::DesignFileReader& reader, dgnwalk::Report& out, TitleBlockScan& scan) {
  if (reader.fileInfo.files.empty()) return;
  for (const auto& [number, set] : reader.fileInfo.files.front().caches) {
    if (!set.present) continue;
    dgnwalk::ModelRecord m = reader.ReadModelHeader(set, number);
    ModelNames(set, m);
    out.Printf("model name=%s\n", dgnwalk::OneLine(m.name).c_str());
    out.Printf("model description=%s\n", dgnwalk::OneLine(m.description).c_str());
    out.Printf("master unit label=%s\n", dgnwalk::OneLine(m.masterUnitLabel).c_str());
    out.Printf("one master unit=%lf meters\n", dgnwalk::Finite(m.muDenominator / m.muNumerator));
    out.Printf("uors per master=%lf\n", dgnwalk::Finite(m.uorsPerMaster));
    out.Printf("global origin=(%lf, %lf, %lf)\n", dgnwalk::Finite(m.globalOrigin[0]),
               dgnwalk::Finite(m.globalOrigin[1]), dgnwalk::Finite(m.globalOrigin[2]));
    out.Printf("model id=%ld\n", number);
    out.Printf("lastmodified=%9.0f\n", dgnwalk::Finite(m.lastModified));
    if (m.modelType == 0) out.Printf("model type=normal\n");
    if (m.modelType == 1) out.Printf("model type=sheet\n");
    if (m.modelType == 2) out.Printf("model type=extraction\n");
    dgnwalk::WriteReferenceLines(out, set, StringLinkage, true);   // design-file attachments all listed
    out.Printf(" extent=%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 "\n", m.range[0],
               m.range[1], m.range[2], m.range[3], m.range[4], m.range[5]);
    for (const dgnwalk::Cache& cache : set.GraphicCaches)
      dgnwalk::WalkCache(cache, [&](const dgnwalk::Element& e) { scan.Element(e); });
  }
}

// Appends the line in text mode (CR LF); false when the report file cannot be opened.
bool AppendLine(const ReportLine& line) {
  std::FILE* f = win::OpenFile(kReportFile, "ab");
  if (!f) return false;
  const std::string text = line.Joined() + "\r\n";
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return true;
}

std::string FileNameOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The loose files go to a folder of this run's own inside the folder it was started in, so
// the clean-up never deletes files it did not write and never reads another run's leftovers.
// A start folder that cannot take it (read-only) gives way to the system's temporary folder,
// so a sound drawing is never reported without its title cell for want of a place to unpack.
std::string PrivateWorkFolder() {
  char cwd[4096];
  std::string here = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/.blockpeek.XXXXXX";
  if (mkdtemp(here.data())) return here;
  std::string temp = "/tmp/.blockpeek.XXXXXX";
  if (mkdtemp(temp.data())) return temp;
  return here;  // not created: extraction then writes nothing and nothing is found
}

}  // namespace

int Run(int argc, const char* const* argv) {
  ReportLine line;
  if (argc < 3) {
    std::printf("Usage is dgnlens v8dgnfilename levelname color weight style outfile [bitmapfile]. Exit...\n");
    return -1;
  }
  std::FILE* reportFile = win::OpenFile(kTraceReport, "wb");
  if (!reportFile) {
    std::printf("Could not create %s. Exit...\n", kTraceReport);
    return -2;
  }
  std::FILE* listingFile = win::OpenFile(kTraceListing, "wb");
  dgnwalk::Report report(reportFile), listing(listingFile);
  const std::string designPath = argv[1];
  line.Set(1, FileNameOf(designPath));
  line.Set(2, argv[2]);
  line.Set(3, "error - tags missing");
  line.Set(4, "error - title Cell missing");

  const std::string work = PrivateWorkFolder();
  dgnwalk::DesignFileReader reader(work);
  auto closeTraces = [&] {
    std::fclose(reportFile);
    if (listingFile) std::fclose(listingFile);
  };
  // A damaged file: said on standard error and in the trace, and no verdict on its title block
  // (a line read up to the damage would say "title Cell missing" of a drawing that may have one).
  auto damaged = [&] {
    std::fprintf(stderr, "blockpeek: %s\n", reader.why.c_str());
    report.Printf("%s\n", reader.why.c_str());
    closeTraces();
    reader.CleanUp();
    return kDamagedExit;
  };
  const int extracted = reader.ExtractStreams(designPath);
  if (extracted == dgnwalk::kDamaged) return damaged();
  if (extracted == dgnwalk::kNotV8) {
    std::fprintf(stderr, "blockpeek: %s: %s\n", designPath.c_str(), reader.why.c_str());
    report.Write("Not a V8 dgn file.\n");
    closeTraces();
    win::RemoveFolder(work);
    line.Set(3, "not a v8 DGN");
    return AppendLine(line) ? -2 : 0;
  }
  if (listingFile) ListStorage(designPath, listing);

  for (const TitleCellField& f : TitleCellFields)
    if (f.argument < argc) line.Set(f.expectedColumn, win::Trim(argv[f.argument], " "));   // Set keeps 255 characters

  TitleBlockScan scan(line, report);
  if (!reader.LoadDesignFile(designPath)) return damaged();
  ScanModels(reader, report, scan);
  closeTraces();
  reader.CleanUp();
  AppendLine(line);
  return 0;
}

}  // namespace blockpeek
