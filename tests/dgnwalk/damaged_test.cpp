// Damaged copies of the real design files, made here at run time: a bit flipped in a compressed
// stream or a directory name, an element chain cut or overrun. sheetprobe, blockpeek and stampfind
// must call each one damaged (a reason on standard error, their damaged-file exit code, no report,
// no report line, no listing) instead of reading it as a drawing with fewer or no elements; and no
// flipped bit may read as a whole drawing that differs from the undamaged one. Every real file and
// the empty sheet read as they did before (golden/), and streams the reader does not need never
// make a file damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "dgnbuild.h"
#include "dgnwalk/dgnwalk.h"
#include "olestorage/olestorage.h"
#include "olestorage/olewriter.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::RunResult;
using testutil::TempDir;

namespace {

const std::vector<std::u16string> kGraphics = {u"Dgn-Md", u"#000000", u"Dgn^G", u"$1"};
const std::vector<std::u16string> kNonModel = {u"Dgn^Nm", u"$1"};
const std::vector<std::u16string> kModelHeader = {u"Dgn-Md", u"#000000", u"Dgn~Mh"};

// The bytes of the stream at `path` in a compound file; empty when there is none.
std::string StreamAt(const std::string& file, const std::vector<std::u16string>& path) {
  ole::CompoundFile cf;
  if (!cf.Open(file)) return {};
  uint32_t at = ole::CompoundFile::kRoot;
  for (const std::u16string& name : path) {
    uint32_t next = UINT32_MAX;
    for (uint32_t id : cf.Children(at))
      if (cf.At(id).name == name) next = id;
    if (next == UINT32_MAX) return {};
    at = next;
  }
  std::string bytes;
  return cf.ReadStream(at, bytes) ? bytes : std::string();
}

// Flips one bit of the stream's byte `offset` where it lies in the file. Streams this small live
// in the mini stream, whose 64-byte sectors each lie whole in the file: the sector holding the
// byte is found by its content, which must occur once.
bool FlipStreamBit(std::string& file, const std::vector<std::u16string>& path, size_t offset, int bit) {
  const std::string stream = StreamAt(file, path);
  if (offset >= stream.size()) return false;
  const size_t sector = offset / 64 * 64;
  const std::string content = stream.substr(sector, 64);
  const size_t at = file.find(content);
  if (at == std::string::npos || file.find(content, at + 1) != std::string::npos) return false;
  file[at + offset - sector] = char(file[at + offset - sector] ^ (1 << bit));
  return true;
}

// Rewrites the cache stream at `path`: its elements (after the 16-byte prefix) inflated, changed by
// `change`, compressed again behind the same prefix, and the file written anew around it.
std::string ChangeCache(const std::string& file, const std::vector<std::u16string>& path,
                        const std::function<void(std::string&)>& change) {
  ole::CompoundFile cf;
  std::vector<ole::Node> tree;
  if (!cf.Open(file) || !ole::ReadTree(cf, tree)) return {};
  std::vector<ole::Node>* children = &tree;
  ole::Node* node = nullptr;
  for (const std::u16string& name : path) {
    node = ole::FindChild(*children, name);
    if (!node) return {};
    children = &node->children;
  }
  std::string elements;
  if (node->data.size() < 16 || !dgnwalk::InflateStream(std::string_view(node->data).substr(16), elements)) return {};
  change(elements);
  uLongf n = compressBound(uLong(elements.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(elements.data()),
            uLong(elements.size()), 6);
  z.resize(n);
  node->data = node->data.substr(0, 16) + z;
  return ole::WriteCompoundFile(tree);
}

// Where the k-th element (from 0) of a cache starts.
size_t ElementStart(const std::string& elements, int k) {
  dgnwalk::Cache c{elements};
  size_t at = 0;
  int seen = 0;
  dgnwalk::WalkCache(c, [&](const dgnwalk::Element& e) {
    if (seen++ == k) at = size_t(e.bytes.p - reinterpret_cast<const uint8_t*>(c.bytes.data()));
  });
  return at;
}

// Where the one directory entry named `name` lies; npos when there is none or more than one.
size_t NamedEntry(const std::string& file, const std::u16string& name) {
  std::string pattern;
  for (char16_t c : name) pattern += std::string{char(c & 0xFF), char(c >> 8)};
  pattern += std::string(2, '\0');
  size_t entry = std::string::npos;
  for (size_t k = 0; k + 128 <= file.size(); k += 128)
    if (file.compare(k, pattern.size(), pattern) == 0 && uint8_t(file[k + 64]) == pattern.size()) {
      if (entry != std::string::npos) return std::string::npos;
      entry = k;
    }
  return entry;
}

// Where the directory entry of the storage or stream at `path` lies in a version 3 file (FAT in
// the header's list); npos when there is none.
size_t EntryAt(const std::string& file, const std::vector<std::u16string>& path) {
  ole::CompoundFile cf;
  if (!cf.Open(file)) return std::string::npos;
  uint32_t id = ole::CompoundFile::kRoot;
  for (const std::u16string& name : path) {
    uint32_t next = UINT32_MAX;
    for (uint32_t child : cf.Children(id))
      if (cf.At(child).name == name) next = child;
    if (next == UINT32_MAX) return std::string::npos;
    id = next;
  }
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  uint32_t sector = u32(48);
  for (uint32_t k = 0; k < id / 4; ++k) sector = u32((size_t(u32(76 + 4 * (sector / 128))) + 1) * 512 + 4 * (sector % 128));
  return (size_t(sector) + 1) * 512 + 128 * (id % 4);
}

// Flips one bit of character `at` of the name of the one directory entry named `name`.
bool FlipNameBit(std::string& file, const std::u16string& name, size_t at, int bit) {
  const size_t entry = NamedEntry(file, name);
  if (entry == std::string::npos) return false;
  file[entry + 2 * at] = char(file[entry + 2 * at] ^ (1 << bit));
  return true;
}

struct Damage {
  const char* name;
  std::function<std::string(const std::string&)> make;   // the damaged copy; empty: could not be made
  const char* reason;                                    // in every tool's standard-error line
  bool editorRefuses = false;                            // the drawing editor refuses it too
};

std::vector<Damage> Damages() {
  auto flip = [](std::vector<std::u16string> path, long offset, int bit) {
    return [=](const std::string& good) {
      std::string bytes = good;
      const long size = long(StreamAt(good, path).size());
      return FlipStreamBit(bytes, path, size_t(offset < 0 ? size + offset : offset), bit) ? bytes : std::string();
    };
  };
  auto cache = [](std::function<void(std::string&)> change) {
    return [=](const std::string& good) { return ChangeCache(good, kGraphics, change); };
  };
  auto renameAt = [](std::vector<std::u16string> path, size_t at, int bit) {
    return [=](const std::string& good) {
      std::string bytes = good;
      const size_t entry = EntryAt(good, path);
      if (entry == std::string::npos) return std::string();
      bytes[entry + 2 * at] = char(bytes[entry + 2 * at] ^ (1 << bit));
      return bytes;
    };
  };
  auto rename = [](std::u16string name, size_t at, int bit) {
    return [=](const std::string& good) {
      std::string bytes = good;
      return FlipNameBit(bytes, name, at, bit) ? bytes : std::string();
    };
  };
  return {
      {"bit flipped early in the graphic cache's compressed elements", flip(kGraphics, 40, 3),
       "stream Dgn-Md@#000000@Dgn_G@$1 does not inflate whole"},
      {"bit flipped in the middle of the graphic cache", flip(kGraphics, 700, 0),
       "stream Dgn-Md@#000000@Dgn_G@$1 does not inflate whole"},
      {"bit flipped in the non-model cache (levels)", flip(kNonModel, 900, 6),
       "stream Dgn_Nm@$1 does not inflate whole"},
      {"bit flipped in the model header's checksum", flip(kModelHeader, -1, 1),
       "stream Dgn-Md@#000000@Dgn~Mh does not inflate whole"},
      {"bit flipped in the model header's zlib header", flip(kModelHeader, 0, 2),
       "stream Dgn-Md@#000000@Dgn~Mh does not inflate whole"},
      {"graphic cache cut inside its tenth element",
       cache([](std::string& e) { e.resize(ElementStart(e, 9) + 20); }),
       "stream Dgn-Md@#000000@Dgn_G@$1: its element chain breaks at byte "},
      {"an element's size running past the cache", cache([](std::string& e) {
         const uint32_t words = 0x4000;
         std::memcpy(&e[ElementStart(e, 2) + 4], &words, 4);
       }),
       "stream Dgn-Md@#000000@Dgn_G@$1: its element chain breaks at byte "},
      {"bytes after the last element", cache([](std::string& e) { e += std::string(12, '\0'); }),
       "stream Dgn-Md@#000000@Dgn_G@$1: its element chain breaks at byte "},
      {"the graphic cache storage's name read as Dgn^F", rename(u"Dgn^G", 4, 0),
       "damaged directory: Dgn-Md/#000000 holds Dgn^F where Dgn^G belongs"},
      {"the non-model storage's type read as unused", [](const std::string& good) {
         std::string bytes = good;
         const size_t entry = NamedEntry(bytes, u"Dgn^Nm");
         if (entry == std::string::npos) return std::string();
         bytes[entry + 66] = 0;
         return bytes;
       },
       "damaged compound file: directory entry 20 (Oda~SH) links entry 14, which is unused"},
      {"a left sibling id read as an entry the tree reaches elsewhere", [](const std::string& good) {
         std::string bytes = good;
         const size_t entry = NamedEntry(bytes, u"Dgn^G");
         if (entry == std::string::npos) return std::string();
         bytes[entry + 68] ^= 0x01;   // 10 (Dgn^C) becomes 11 (Dgn^CA)
         return bytes;
       },
       "which the tree reaches already (a loop or an entry held twice)"},
      {"the model header's name read as Dgn^Mh", rename(u"Dgn~Mh", 3, 5),
       "damaged directory: Dgn-Md/#000000 holds Dgn^Mh where Dgn~Mh belongs"},
      // A cache renumbered past the count: the loader would leave its slot empty (no levels, no
      // graphics) and read the file as whole.
      {"the non-model cache renumbered $3", renameAt(kNonModel, 1, 1),
       "damaged directory: Dgn^Nm holds $3, a cache slot past the number of its caches (1)", true},
      {"the graphic cache renumbered $9", renameAt(kGraphics, 1, 3),
       "damaged directory: Dgn-Md/#000000/Dgn^G holds $9, a cache slot past the number of its caches (1)", true},
  };
}

// A run of one of the three programs with its standard error kept.
RunResult RunTool(const std::string& exe, std::vector<std::string> args, const TempDir& dir, std::string& err,
                  const std::string& cwd = "") {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$TOOL_ERR\"", exe};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::map<std::string, std::string> env = {{"TEMP", dir / "temp"},
                                                  {"CORVANE_PREFIX", dir / "prefix"},
                                                  {"TZ", "UTC"},
                                                  {"TOOL_ERR", dir / "stderr.txt"}};
  RunResult r = testutil::Run(argv, env, cwd);
  err = ReadFile(dir / "stderr.txt");
  return r;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST(DamagedFiles, EveryToolCallsTheRealFileDamagedAndWritesNothingThatLooksComplete) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  TempDir dir;
  const std::string good = ReadFile(fixtures + "/dgn/test_dgnv8.dgn");
  ASSERT_FALSE(good.empty());
  const std::string temp = dir / "temp", csv = dir / "prefix/drive_c/temp/DGNreport.csv", work = dir / "work";
  for (const std::string& folder : {temp, dir / "prefix/drive_c/temp", work}) std::filesystem::create_directories(folder);
  const std::string dgn = dir / "copy.dgn", report = dir / "report.txt", listing = dir / "listing.txt";

  // The undamaged copy reads whole through all three.
  testutil::WriteFile(dgn, good);
  std::string err;
  ASSERT_EQ(RunTool(SHEETPROBE_EXE, {dgn, "-1", "0", "0", "0", report}, dir, err).exitCode, 0) << err;
  EXPECT_NE(ReadFile(report).find("#ALLELMS 22;12;3;6;0;6;6;2;0;1\r\n"), std::string::npos);
  ASSERT_EQ(RunTool(BLOCKPEEK_EXE, {dgn, "MicroStation"}, dir, err, work).exitCode, 0) << err;
  EXPECT_EQ(ReadFile(csv).rfind("copy.dgn,MicroStation,", 0), 0u);
  ASSERT_EQ(RunTool(STAMPFIND_EXE, {dgn, listing}, dir, err).exitCode, 0) << err;
  EXPECT_EQ(ReadFile(listing), "copy.dgn\r\nWatermarks=0\r\n");

  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.name);
    const std::string bytes = d.make(good);
    ASSERT_FALSE(bytes.empty()) << "the damaged copy could not be made";
    ASSERT_NE(bytes, good);
    testutil::WriteFile(dgn, bytes);
    std::filesystem::remove(csv);
    testutil::WriteFile(listing, "a listing of an earlier run\r\n");

    RunResult r = RunTool(SHEETPROBE_EXE, {dgn, "-1", "0", "0", "0", report}, dir, err);
    EXPECT_EQ(r.exitCode, -3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(err.rfind("sheetprobe: " + dgn + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(d.reason), std::string::npos) << err;
    EXPECT_FALSE(Exists(report));
    EXPECT_TRUE(testutil::ListFolder(temp).empty());

    r = RunTool(BLOCKPEEK_EXE, {dgn, "MicroStation"}, dir, err, work);
    EXPECT_EQ(r.exitCode, -3);
    EXPECT_EQ(err.rfind("blockpeek: " + dgn + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(d.reason), std::string::npos) << err;
    EXPECT_FALSE(Exists(csv)) << ReadFile(csv);
    EXPECT_TRUE(testutil::ListFolder(work).empty());

    r = RunTool(STAMPFIND_EXE, {dgn, listing}, dir, err);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(err.rfind("stampfind: " + dgn + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(d.reason), std::string::npos) << err;
    EXPECT_FALSE(Exists(listing)) << ReadFile(listing);
    EXPECT_TRUE(testutil::ListFolder(temp).empty());

    if (d.editorRefuses) {
      dgnwalk::DrawingEditor editor;
      EXPECT_EQ(editor.Open(dgn), dgnwalk::OpenResult::Damaged);
      EXPECT_NE(editor.Why().find(d.reason), std::string::npos) << editor.Why();
    }
  }
}

namespace {

// The report of a design file as sheetprobe's run writes it, read in process; "" with `damaged`
// set when the reader calls the file damaged.
std::string ReportOf(const std::string& dgn, const std::string& work, bool& damaged) {
  damaged = false;
  ::mkdir(work.c_str(), 0700);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  dgnwalk::Report report(out);
  dgnwalk::DesignFileReader reader(work);
  const int extracted = reader.ExtractStreams(dgn);
  if (extracted == dgnwalk::kDamaged || (extracted == 0 && !reader.LoadDesignFile(dgn))) {
    damaged = true;
  } else if (extracted == 0) {
    reader.WriteDesignFileReport(report);
    reader.WriteElementCounts(report);
  }
  reader.CleanUp();
  std::fclose(out);
  std::string s = damaged ? std::string() : std::string(text, size);
  std::free(text);
  return s;
}

}  // namespace

// Bytes all over the three compressed streams (every seventh, so that the flipped bit's place in
// the byte varies too, and the zlib header's two bytes) get one flipped bit in turn. A copy is
// either called damaged or reads exactly as the undamaged file (a flip in the bytes before the
// zlib header, or in bits inflation never looks at): never as a different drawing that looks whole.
TEST(DamagedFiles, NoFlippedBitOfACompressedStreamReadsAsAnotherWholeDrawing) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  TempDir dir;
  const std::string good = ReadFile(fixtures + "/dgn/test_dgnv8.dgn");
  const std::string dgn = dir / "flipped.dgn", work = dir / "work";
  testutil::WriteFile(dgn, good);
  bool damaged = false;
  const std::string whole = ReportOf(dgn, work, damaged);
  ASSERT_FALSE(damaged);
  ASSERT_NE(whole.find("#ALLELMS 22;12;3;6;0;6;6;2;0;1"), std::string::npos);

  const struct {
    std::vector<std::u16string> path;
    size_t zlibAt;   // where the zlib header starts
  } streams[] = {{kGraphics, 16}, {kNonModel, 16}, {kModelHeader, 0}};
  for (const auto& s : streams) {
    const size_t size = StreamAt(good, s.path).size();
    ASSERT_GT(size, s.zlibAt + 2);
    std::vector<size_t> offsets = {s.zlibAt, s.zlibAt + 1};
    for (size_t offset = 0; offset < size; offset += 7) offsets.push_back(offset);
    size_t flipped = 0, calledDamaged = 0;
    for (size_t offset : offsets) {
      std::string bytes = good;
      // A sector whose bytes occur twice in the file cannot be told apart: passed over.
      if (!FlipStreamBit(bytes, s.path, offset, int(offset % 8))) continue;
      ++flipped;
      testutil::WriteFile(dgn, bytes);
      const std::string read = ReportOf(dgn, work, damaged);
      if (damaged) {
        ++calledDamaged;
        continue;
      }
      EXPECT_EQ(read, whole) << "a bit flipped at byte " << offset << " of a stream of " << size
                             << " bytes reads as another drawing";
    }
    // Nearly every flip lands in compressed bytes, and each of those is caught.
    EXPECT_GT(flipped, offsets.size() * 3 / 4);
    EXPECT_GT(calledDamaged, flipped * 3 / 4);
  }
}

namespace {

// A sheet model without elements and its view group, as the CAD program writes it when `bare`
// (its graphic cache the 16-byte cache header alone), else with a compressed empty cache as the
// builder writes one. Its view group holds 00 00 01 00 in the four bytes at offset 36, as the CAD
// program's own sheet of model #000000 does: they are no model number.
std::string EmptySheet(bool bare) {
  dgnbuild::DesignSpec spec;
  dgnbuild::ModelSpec m;
  m.name = "Sheet";
  m.description = "Empty sheet";
  m.modelType = 1;
  m.bareEmptyCache = bare;
  spec.models = {m};
  spec.nonModel = {dgnbuild::LevelTable(1), dgnbuild::LevelEntry(64, "Default", ""),
                   dgnbuild::ViewGroup("Sheet Views", "", 0x10000)};
  return dgnbuild::BuildDesignFile(spec);
}

// A drawing of two models, each with three graphic caches and the second with a reference in its
// control cache, and the view groups of both: every cache storage the reader walks, with more
// than one slot.
std::string TwoModels() {
  namespace db = dgnbuild;
  db::DesignSpec spec;
  db::ModelSpec first, second;
  first.name = "First";
  first.graphics = {db::CellHeader("TITLE"), db::Simple(3), db::Simple(4)};
  second.number = 1;
  second.name = "Second";
  second.graphics = {db::Simple(6), db::Simple(3), db::Simple(11)};
  db::ReferenceSpec ref;
  ref.fileName = "base.dgn";
  second.controls = {db::Reference(ref)};
  spec.models = {first, second};
  spec.elementsPerCache = 1;
  spec.nonModel = {db::LevelTable(1), db::LevelEntry(64, "Default", ""), db::ViewGroup("Views", "", 0),
                   db::ViewGroup("Views", "", 1)};
  return db::BuildDesignFile(spec);
}

}  // namespace

namespace {

// Runs sheetprobe, blockpeek and stampfind on `bytes` saved as <name>.dgn and compares their
// report, report line and listing line by line with golden/<name>.*, and their exit codes.
void ReadsAsGolden(const std::string& name, const std::string& bytes, int exitCode) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(bytes.empty());
  TempDir dir;
  const std::string csv = dir / "prefix/drive_c/temp/DGNreport.csv", work = dir / "work";
  for (const std::string& folder : {dir / "temp", dir / "prefix/drive_c/temp", work})
    std::filesystem::create_directories(folder);
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  const std::string dgn = dir / (name + ".dgn"), report = dir / "report.txt", listing = dir / "listing.txt";
  const std::string golden = std::string(DGNWALK_GOLDEN) + "/" + name;
  testutil::WriteFile(dgn, bytes);
  std::string err;
  EXPECT_EQ(RunTool(SHEETPROBE_EXE, {dgn, "-1", "0", "0", "0", report}, dir, err).exitCode, exitCode) << err;
  EXPECT_EQ(lines(ReadFile(report)), lines(ReadFile(golden + ".report")));
  EXPECT_EQ(RunTool(BLOCKPEEK_EXE, {dgn, "MicroStation"}, dir, err, work).exitCode, exitCode) << err;
  EXPECT_EQ(lines(ReadFile(csv)), lines(ReadFile(golden + ".csv")));
  EXPECT_EQ(RunTool(STAMPFIND_EXE, {dgn, listing}, dir, err).exitCode, exitCode) << err;
  EXPECT_EQ(lines(ReadFile(listing)), lines(ReadFile(golden + ".listing")));
}

}  // namespace

// The real design files read exactly as they read before the reading rules were last changed:
// sheetprobe's report, blockpeek's report line and stampfind's listing, each compared line by
// line with the copy kept in golden/, and the exit codes (-2 for the two that are no V8 file).
TEST(DesignFiles, RealFilesReadAsBefore) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  ReadsAsGolden("test_dgnv8", ReadFile(fixtures + "/dgn/test_dgnv8.dgn"), 0);
  ReadsAsGolden("smalltest", ReadFile(fixtures + "/dgn/smalltest.dgn"), -2);
  ReadsAsGolden("seed_3d", ReadFile(fixtures + "/dgn/seed_3d.dgn"), -2);
}

// The empty sheet as the CAD program writes it (its graphic cache the 16-byte cache header alone)
// reads exactly as the same sheet with a compressed empty cache read before: that model with no
// elements, exit 0.
TEST(DesignFiles, TheEmptySheetReadsAsASheetWithoutElements) {
  ReadsAsGolden("empty_sheet", EmptySheet(true), 0);
  ReadsAsGolden("empty_sheet", EmptySheet(false), 0);
}

// The drawing editor opens the empty sheet as the CAD program writes it: its empty cache takes a
// placed element, and the cache header then counts it.
TEST(DesignFiles, TheEditorPlacesElementsInTheEmptySheet) {
  TempDir dir;
  const std::string dgn = dir / "sheet.dgn";
  testutil::WriteFile(dgn, EmptySheet(true));
  dgnwalk::DrawingEditor editor;
  ASSERT_EQ(editor.Open(dgn), dgnwalk::OpenResult::Ok);
  ASSERT_EQ(editor.FirstModelWithGraphics(), 0);
  std::string why;
  ASSERT_TRUE(editor.InsertAtModelStart(0, {dgnwalk::CellHeaderElement({}, "PLACED")}, why)) << why;
  ASSERT_TRUE(editor.Save(dgn, why)) << why;
  const std::string cache = StreamAt(ReadFile(dgn), {u"Dgn-Md", u"#000000", u"Dgn^G", u"\x05" u"1"});
  ASSERT_GT(cache.size(), 16u);
  uint32_t first = 0, last = 0;
  std::memcpy(&first, cache.data(), 4);
  std::memcpy(&last, cache.data() + 12, 4);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(last, 1u);
  bool damaged = true;
  const std::string read = ReportOf(dgn, dir / "work", damaged);
  EXPECT_FALSE(damaged);
  EXPECT_NE(read.find("CELL name=PLACED\r\n"), std::string::npos) << read;
}

// Only a stream whose content the reader needs (a model header, a graphic or control cache, a
// non-model cache) can make a file damaged. Any other stream holding a zlib header that does not
// inflate (plain bytes that happen to hold 78 5E) is left as an empty loose file and the drawing
// reads as it does without that stream. A needed stream that is the cache header alone declaring
// no elements is empty; one declaring elements it does not hold is damaged.
TEST(DesignFiles, OnlyTheStreamsTheReaderNeedsCanMakeAFileDamaged) {
  TempDir dir;
  const std::string good = TwoModels(), dgn = dir / "d.dgn", work = dir / "work";
  testutil::WriteFile(dgn, good);
  bool damaged = false;
  const std::string whole = ReportOf(dgn, work, damaged);
  ASSERT_FALSE(damaged);
  ASSERT_NE(whole.find("#ALLELMS 3;1;1;0;0;1;0;0;0;0"), std::string::npos) << whole;
  auto header = [](uint32_t count) {
    std::string h(16, '\0');
    std::memcpy(&h[0], &count, 4);
    std::memcpy(&h[12], &count, 4);
    h[4] = 3;
    h[8] = 1;
    return h;
  };
  const std::string falseHeader("ab\x78\x5E" "cdef", 8);
  const struct {
    const char* name;
    std::vector<std::u16string> path;
    std::string bytes;
    bool damaged;
  } cases[] = {
      {"78 5E in a stream of the root", {u"Dgn~Mf"}, falseHeader, false},
      {"78 5E in a cache the reader does not read", {u"Dgn-Md", u"#000000", u"Dgn^GA", u"$1"}, falseHeader, false},
      {"78 5E in the summary stream's place", {u"\x05" u"DocumentSummaryInformation"}, falseHeader, false},
      {"78 5E as a graphic cache", {u"Dgn-Md", u"#000001", u"Dgn^G", u"$4"}, falseHeader, true},
      {"78 5E as a control cache", {u"Dgn-Md", u"#000000", u"Dgn^C", u"$1"}, falseHeader, true},
      {"the cache header alone, no elements", {u"Dgn-Md", u"#000001", u"Dgn^G", u"$4"}, header(0), false},
      {"the cache header alone as a non-model cache", {u"Dgn^Nm", u"$5"}, header(0), false},
      {"a cache header declaring elements it does not hold", {u"Dgn-Md", u"#000001", u"Dgn^G", u"$4"}, header(2),
       true},
      {"a model header of the cache header alone", {u"Dgn-Md", u"#000002", u"Dgn~Mh"}, header(0), false},
      // The loader reads no slot past the number of caches: the stream there is never read.
      {"a cache slot past the number of caches", {u"Dgn-Md", u"#000001", u"Dgn^G", u"$6"}, header(0), true},
      {"a cache header counting no element first but some last", {u"Dgn-Md", u"#000001", u"Dgn^G", u"$4"},
       [&] {
         std::string h = header(0);
         h[12] = 2;
         return h;
       }(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ole::CompoundFile cf;
    std::vector<ole::Node> tree;
    ASSERT_TRUE(cf.Open(good) && ole::ReadTree(cf, tree));
    std::vector<ole::Node>* children = &tree;
    for (size_t k = 0; k < c.path.size(); ++k) {
      ole::Node* node = ole::FindChild(*children, c.path[k]);
      if (!node) {
        children->push_back(k + 1 == c.path.size() ? ole::StreamNode(c.path[k], "") : ole::StorageNode(c.path[k]));
        node = &children->back();
      }
      if (k + 1 == c.path.size()) node->data = c.bytes;
      children = &node->children;
    }
    testutil::WriteFile(dgn, ole::WriteCompoundFile(tree));
    const std::string read = ReportOf(dgn, work, damaged);
    EXPECT_EQ(damaged, c.damaged);
    if (!c.damaged && c.path.back() != u"Dgn~Mh") {
      EXPECT_EQ(read, whole);
    }
  }
}

// A model storage without its header stream is a damaged directory (a model read without its
// header would read as another drawing); so is a file without its non-model caches.
TEST(DesignFiles, AModelWithoutItsHeaderOrAFileWithoutItsNonModelCachesIsDamaged) {
  TempDir dir;
  const std::string dgn = dir / "d.dgn";
  const struct {
    const char* name;
    std::vector<std::u16string> storage;   // where the stream or storage is taken out
    std::u16string removed;
    const char* why;
  } cases[] = {
      {"the model header", {u"Dgn-Md", u"#000001"}, u"Dgn~Mh", "damaged directory: Dgn-Md/#000001 holds no model header"},
      {"the non-model caches", {}, u"Dgn^Nm", "damaged directory: the root holds no Dgn^Nm storage (the non-model caches)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ole::CompoundFile cf;
    std::vector<ole::Node> tree;
    ASSERT_TRUE(cf.Open(TwoModels()) && ole::ReadTree(cf, tree));
    std::vector<ole::Node>* children = &tree;
    for (const std::u16string& name : c.storage) children = &ole::FindChild(*children, name)->children;
    const size_t before = children->size();
    std::erase_if(*children, [&](const ole::Node& n) { return n.name == c.removed; });
    ASSERT_EQ(children->size(), before - 1);
    testutil::WriteFile(dgn, ole::WriteCompoundFile(tree));
    dgnwalk::DesignFileReader reader(dir / "work");
    ::mkdir((dir / "work").c_str(), 0700);
    EXPECT_EQ(reader.ExtractStreams(dgn), dgnwalk::kDamaged);
    EXPECT_EQ(reader.why, dgn + ": " + c.why);
    reader.CleanUp();
    dgnwalk::DrawingEditor editor;
    EXPECT_EQ(editor.Open(dgn), dgnwalk::OpenResult::Damaged);
    EXPECT_EQ(editor.Why(), c.why);
  }
}

// One to four stray bytes after a cache's last element (less than the word before an element)
// leave the element chain broken: the cache is not whole.
TEST(DesignFiles, StrayBytesAfterTheLastElementAreNoWholeCache) {
  TempDir dir;
  const std::string dgn = dir / "d.dgn";
  for (size_t stray = 1; stray <= 4; ++stray) {
    SCOPED_TRACE(stray);
    const std::string bytes = ChangeCache(TwoModels(), {u"Dgn-Md", u"#000000", u"Dgn^G", u"\x05" u"1"},
                                          [&](std::string& e) { e += std::string(stray, '\0'); });
    ASSERT_FALSE(bytes.empty());
    testutil::WriteFile(dgn, bytes);
    bool damaged = false;
    ReportOf(dgn, dir / "work", damaged);
    EXPECT_TRUE(damaged);
  }
}

// The element cache's last element is exactly 32 bytes (a header without data): the chain is
// whole and the file reads.
TEST(DesignFiles, ALastElementOfThirtyTwoBytesIsWhole) {
  TempDir dir;
  dgnbuild::ElementSpec bare;
  bare.type = 9;
  bare.flags = 0;
  ASSERT_EQ(dgnbuild::Element(bare).size(), 32u);
  dgnbuild::DesignSpec spec;
  dgnbuild::ModelSpec m;
  m.graphics = {dgnbuild::Simple(3), dgnbuild::Element(bare)};
  spec.models = {m};
  const std::string dgn = dir / "d.dgn";
  testutil::WriteFile(dgn, dgnbuild::BuildDesignFile(spec));
  bool damaged = true;
  const std::string read = ReportOf(dgn, dir / "work", damaged);
  EXPECT_FALSE(damaged);
  EXPECT_NE(read.find("#ALLELMS 1;0;0;0;0;0;0;0;0;1"), std::string::npos) << read;
}

namespace {

// Where the directory entries of the names lie: 128-byte entries of a storage or stream whose
// name field holds one of them, its terminating zero and its length.
std::vector<size_t> EntriesOf(const std::string& file, const std::vector<std::u16string>& names) {
  std::vector<size_t> found;
  for (size_t at = 0; at + 128 <= file.size(); at += 128) {
    if (file[at + 66] != 1 && file[at + 66] != 2) continue;
    for (const std::u16string& name : names) {
      std::string pattern;
      for (char16_t c : name) pattern += std::string{char(c & 0xFF), char(c >> 8)};
      pattern += std::string(2, '\0');
      if (file.compare(at, pattern.size(), pattern) == 0 && uint8_t(file[at + 64]) == pattern.size()) {
        found.push_back(at);
        break;
      }
    }
  }
  return found;
}

// Every name in the directory, each entry once.
std::vector<std::u16string> Names(const std::string& file) {
  ole::CompoundFile cf;
  std::vector<std::u16string> names;
  if (!cf.Open(file)) return names;
  std::function<void(uint32_t)> walk = [&](uint32_t storage) {
    for (uint32_t id : cf.Children(storage)) {
      names.push_back(cf.At(id).name);
      if (cf.At(id).type == ole::EntryType::Storage) walk(id);
    }
  };
  walk(ole::CompoundFile::kRoot);
  return names;
}

// Flips each bit of each of the bytes `at` of `good` in turn, writes the copy to `dgn` and reads it
// in process; `judge` gets the copy, the byte and bit flipped, whether the reader called the copy
// damaged, and its report.
void FlipEachBit(const std::string& good, const std::vector<size_t>& at, const std::string& dgn, const std::string& work,
                 const std::function<void(const std::string&, size_t, int, bool, const std::string&)>& judge) {
  for (size_t byte : at)
    for (int bit = 0; bit < 8; ++bit) {
      std::string copy = good;
      copy[byte] = char(copy[byte] ^ (1 << bit));
      testutil::WriteFile(dgn, copy);
      bool damaged = false;
      const std::string read = ReportOf(dgn, work, damaged);
      judge(copy, byte, bit, damaged, read);
    }
}

// A model storage's name ("#" and six hex digits) or a cache stream's ("$" or 0x05, then a slot
// number from 1): a name of the same kind with another number names another model or slot, and
// nothing else in the directory says which number is meant.
bool NumberedName(const std::u16string& name) {
  auto hex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); };
  if (name.size() == 7 && name[0] == u'#') return std::all_of(name.begin() + 1, name.end(), hex);
  if (name.size() < 2 || (name[0] != u'$' && name[0] != 0x05) || name[1] == u'0') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// Every bit of every storage and stream name (and of its length) flipped in turn, in the real
// file, the empty sheet and a drawing of two models with more than one cache: each copy is
// called damaged or reads exactly as the original, never as a drawing that lacks caches. A stored
// length that cuts the name short is always refused, a longer one reads as the original (the name
// runs to its zero). A model storage renumbered by the flip names another model as a whole file
// could: those copies are only counted. A renumbered cache stream is refused (or reads as the
// original where the reader reads no cache of its storage).
TEST(DamagedFiles, DirectoryFlipsAreRefusedOrReadAsTheOriginal) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  TempDir dir;
  const std::string dgn = dir / "flipped.dgn", work = dir / "work";
  const struct {
    const char* name;
    std::string bytes;
  } drawings[] = {
      {"test_dgnv8", ReadFile(fixtures + "/dgn/test_dgnv8.dgn")},
      {"empty sheet", EmptySheet(true)},
      {"two models", TwoModels()},
  };
  for (const auto& d : drawings) {
    SCOPED_TRACE(d.name);
    testutil::WriteFile(dgn, d.bytes);
    bool damaged = false;
    const std::string whole = ReportOf(dgn, work, damaged);
    ASSERT_FALSE(damaged);
    size_t flips = 0, refused = 0, renumbered = 0;
    const std::vector<std::u16string> names = Names(d.bytes);
    const std::vector<size_t> entries = EntriesOf(d.bytes, names);
    ASSERT_EQ(entries.size(), names.size());
    for (size_t entry : entries) {
      const size_t length = uint8_t(d.bytes[entry + 64]);
      const std::u16string name = std::u16string(reinterpret_cast<const char16_t*>(d.bytes.data() + entry), length / 2 - 1);
      std::vector<size_t> bytes = {entry + 64};
      for (size_t k = 0; k + 2 < length; ++k) bytes.push_back(entry + k);
      FlipEachBit(d.bytes, bytes, dgn, work, [&](const std::string& copy, size_t at, int bit, bool damaged,
                                                 const std::string& read) {
        ++flips;
        const std::string where = "bit " + std::to_string(bit) + " of byte " + std::to_string(at - entry) +
                                  " of the entry of " + dgnwalk::LooseFileName({name});
        if (at == entry + 64) {
          if (uint8_t(copy[at]) < length)
            EXPECT_TRUE(damaged) << where << ": a length that cuts the name short reads";
          else
            EXPECT_FALSE(damaged) << where << ": a longer length is refused";
        }
        const std::u16string flipped(reinterpret_cast<const char16_t*>(copy.data() + entry), name.size());
        if (at != entry + 64 && NumberedName(name) && NumberedName(flipped)) {
          ++renumbered;
          // The caches of a storage run from slot 1 without gaps here: another slot is one taken
          // already or one past the count, which the loader would never read. A cache of a storage
          // the reader does not read (Dgn^GA) reads as the original.
          EXPECT_TRUE(name[0] == u'#' || damaged || read == whole) << where << ": a renumbered cache reads";
        } else if (damaged) {
          ++refused;
        } else {
          EXPECT_EQ(read, whole) << where << " reads as another drawing";
        }
      });
    }
    std::printf("%s: %zu name flips: %zu refused, %zu read as the original, %zu renumbered\n", d.name, flips, refused,
                flips - refused - renumbered, renumbered);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(flips, refused);
  }
}

namespace {

// Where every directory entry lies in a version 3 file (512-byte sectors, FAT in the header's
// list), in directory order.
std::vector<size_t> DirectoryEntries(const std::string& file) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= file.size()) std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  std::vector<uint32_t> fat;
  for (uint32_t i = 0; i < u32(44) && i < 109; ++i)
    for (uint32_t k = 0; k < 128; ++k) fat.push_back(u32((size_t(u32(76 + 4 * i)) + 1) * 512 + 4 * k));
  std::vector<size_t> entries;
  for (uint32_t s = u32(48); s < fat.size() && entries.size() < 4096; s = fat[s])
    for (size_t k = 0; k < 4; ++k) entries.push_back((size_t(s) + 1) * 512 + 128 * k);
  return entries;
}

}  // namespace

// Every bit of every directory entry's type, left, right and child ids, start sector and size
// flipped in turn, in the real file and a built drawing of two models: each copy is refused as
// damaged (its directory or a stream's chain breaks the format's rules) or reads exactly as the
// original (a bit the reader never uses: a storage's start and size, the high half of a size, a
// size still within its last sector, an unused entry's links). Never a drawing without models,
// graphics or levels; and the drawing editor refuses every copy whose compound file is refused.
TEST(DamagedFiles, DirectoryStructureFlipsAreRefusedOrReadAsTheOriginal) {
  CORVANE_NEED_SHARED_FIXTURES(fixtures);
  TempDir dir;
  const std::string dgn = dir / "flipped.dgn", work = dir / "work";
  const struct {
    const char* name;
    std::string bytes;
  } drawings[] = {
      {"test_dgnv8", ReadFile(fixtures + "/dgn/test_dgnv8.dgn")},
      {"two models", TwoModels()},
  };
  for (const auto& d : drawings) {
    SCOPED_TRACE(d.name);
    testutil::WriteFile(dgn, d.bytes);
    bool damaged = false;
    const std::string whole = ReportOf(dgn, work, damaged);
    ASSERT_FALSE(damaged);
    const std::vector<size_t> entries = DirectoryEntries(d.bytes);
    ASSERT_GE(entries.size(), 8u);
    size_t flips = 0, refused = 0;
    // Byte ranges of the fields: type, the three ids, start sector, size (the low half: a version
    // 3 file's high half is never read). Entries in use only: an unused one's type flip is
    // refused by the tree, its other fields are never read.
    const std::pair<size_t, size_t> fields[] = {{66, 1}, {68, 12}, {116, 4}, {120, 4}};
    for (size_t e = 0; e < entries.size(); ++e) {
      if (d.bytes[entries[e] + 66] == 0) continue;
      std::vector<size_t> bytes;
      for (const auto& [from, count] : fields)
        for (size_t at = entries[e] + from; at < entries[e] + from + count; ++at) bytes.push_back(at);
      FlipEachBit(d.bytes, bytes, dgn, work, [&](const std::string& copy, size_t at, int bit, bool damaged,
                                                 const std::string& read) {
        ++flips;
        if (!damaged) {
          EXPECT_EQ(read, whole) << "bit " << bit << " of byte " << at - entries[e] << " of directory entry " << e
                                 << " reads as another drawing";
          return;
        }
        ++refused;
        // The drawing editor refuses a file whose compound file breaks the rules: it never writes
        // back what it could not read whole.
        ole::CompoundFile cf;
        if (!cf.Open(copy)) {
          dgnwalk::DrawingEditor editor;
          EXPECT_EQ(editor.Open(dgn), dgnwalk::OpenResult::Damaged) << cf.Error();
        }
      });
    }
    std::printf("%s: %zu directory flips: %zu refused, %zu read as the original\n", d.name, flips, refused,
                flips - refused);
    EXPECT_GT(refused, flips / 4);
  }
}
