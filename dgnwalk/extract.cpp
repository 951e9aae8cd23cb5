// Compound-file extraction into loose files, stream inflation, loading the loose files back into
// the file table, the model header, the thumbnail and the clean-up.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <set>

#include "internal.h"
#include "olestorage/olestorage.h"
#include "winapi/winapi.h"

namespace dgnwalk {
namespace {

constexpr int kMaxDepth = 32;
constexpr size_t kChunk = 1 << 18;

// Inflates one zlib stream from `in`, handing the output to `sink` chunk by chunk; false unless
// the stream ends properly below the limit.
template <class Sink>
bool InflateAt(std::string_view in, Sink&& sink) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
  static thread_local std::unique_ptr<char[]> chunk(new char[kChunk]);
  size_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.get());
    z.avail_out = uInt(kChunk);
    rc = inflate(&z, Z_NO_FLUSH);
    size_t got = kChunk - z.avail_out;
    total += got;
    if (total >= kInflateLimit) break;
    if (got) sink(chunk.get(), got);
    if (rc == Z_BUF_ERROR && got == 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && total < kInflateLimit;
}

std::string Narrow16(const std::u16string& s) {
  std::wstring w(s.begin(), s.end());
  return win::Narrow(w);
}

}  // namespace

namespace {

// A property set (the summary information streams) is never compressed: its header is the byte
// order FE FF, version 0 or 1 and one or two sections. Its picture bytes may hold a false zlib header.
bool IsPropertySet(std::string_view in) {
  if (in.size() < 48 || uint8_t(in[0]) != 0xFE || uint8_t(in[1]) != 0xFF || in[3] != 0 || uint8_t(in[2]) > 1)
    return false;
  uint32_t sections;
  std::memcpy(&sections, in.data() + 24, 4);
  return sections == 1 || sections == 2;
}

// The inflation rule shared by InflateStream and the loose-file writer: the first candidate zlib
// header that inflates wins; `reset` drops the output of a candidate that failed. Returns 1 when
// inflated, 0 when there is no candidate (or a property set whose candidates all fail: the bytes
// stay as they are), -1 when every candidate failed.
template <class Sink, class Reset>
int Inflate(std::string_view in, Sink&& sink, Reset&& reset) {
  int tried = 0;
  for (size_t i = 0; i + 1 < in.size() && tried < kMaxCandidates; ++i) {
    if (!IsZlibHeader(uint8_t(in[i]), uint8_t(in[i + 1]))) continue;
    if (tried++) reset();
    if (InflateAt(in.substr(i), sink)) return 1;
  }
  if (tried) reset();
  return tried == 0 || IsPropertySet(in) ? 0 : -1;
}

}  // namespace

bool InflateStream(std::string_view in, std::string& out) {
  out.clear();
  int rc = Inflate(in, [&](const char* p, size_t n) { out.append(p, n); }, [&] { out.clear(); });
  if (rc == 0) out.assign(in);
  return rc >= 0;
}

std::string LooseFileName(const std::vector<std::u16string>& path) {
  std::string name;
  for (size_t k = 0; k < path.size(); ++k) {
    if (k) name += '@';
    name += Narrow16(path[k]);
  }
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == 0x05) c = '$';
    else if (c == '^') c = '_';
    else if (u < 32 || c == '/' || c == '\\' || c == ':') c = '_';
  }
  if (name.find_first_not_of('.') == std::string::npos) name = std::string(name.size(), '_');
  if (name.size() > 511) name.resize(511);
  return name;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) { return win::WildcardMatch(pattern, name); }

DesignFileReader::DesignFileReader(std::string workFolder) : work_(std::move(workFolder)) {}

std::string DesignFileReader::LoosePath(const std::string& name) const { return work_ + "/" + name; }

std::vector<std::string> DesignFileReader::Find(const std::string& pattern) const {
  std::vector<std::string> names;
  for (const win::FindEntry& f : win::FindFiles(LoosePath(pattern)))
    if (!f.isFolder) names.push_back(f.name);
  return names;
}

namespace {
// The streams the loader reads as a model header or an element cache: always compressed, so one
// without a zlib header (its header bytes damaged) is as damaged as one that does not inflate.
bool MustInflate(const std::string& looseName) {
  for (const char* p : {"Dgn-Md@#??????@Dgn~Mh", "Dgn_Nm@$*", "Dgn-Md@#??????@Dgn_C@$*", "Dgn-Md@#??????@Dgn_G@$*"})
    if (MatchesPattern(p, looseName)) return true;
  return false;
}
}  // namespace

bool IsBareEmptyCache(std::string_view stream) {
  if (stream.size() != 16) return false;
  uint32_t first, last;
  std::memcpy(&first, stream.data(), 4);
  std::memcpy(&last, stream.data() + 12, 4);
  return first == 0 && last == 0;
}

bool DesignFileReader::WriteLoose(const std::string& name, const std::string& bytes) {
  std::FILE* f = win::OpenFile(LoosePath(name), "wb");
  if (!f) return true;  // a loose file that cannot be created is skipped
  const bool needed = MustInflate(name);
  if (needed && IsBareEmptyCache(bytes)) {   // an empty loose file
    std::fclose(f);
    return true;
  }
  // Streamed into the file: the same result as InflateStream without holding the output.
  auto truncate = [&] {
    std::fflush(f);
    if (ftruncate(fileno(f), 0) != 0 || std::fseek(f, 0, SEEK_SET) != 0) std::clearerr(f);
  };
  std::string_view in(bytes);
  int inflated = Inflate(in, [&](const char* p, size_t n) { std::fwrite(p, 1, n, f); }, truncate);
  if (inflated == 0 && needed) inflated = -1;
  if (inflated == 0) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // Only a stream the loader reads can make the file damaged; any other stream whose zlib
  // header does not inflate (plain bytes that happen to hold one) is left as an empty loose file.
  return inflated >= 0 || !needed;
}

namespace {

// ---- the directory's names ---------------------------------------------------------------------
// A flipped bit in a storage or stream name would leave a model without its caches (or the file
// without its non-model caches) and the drawing would read as complete with fewer elements or
// none. Real design files name what the reader needs as below; a name that comes out one
// character away from one of these, a name held twice in a storage (or two cache streams of one
// slot), a model without its header or a file without its non-model caches tells a damaged
// directory, and so does a cache slot past the count of a storage's caches (the loader would
// never read that stream, LoadCaches). Other names are left as they are: a writer may keep more
// streams than this reader knows.

// Names compare as the directory compares them: without regard to the case of ASCII letters.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}
// The same length with exactly one character different: what a flipped bit makes of a name.
bool OneCharacterAway(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += Upper(a[i]) != Upper(b[i]);
  return differ == 1;
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (Upper(c) >= u'A' && Upper(c) <= u'F'); }

// The slot of a cache stream "$<n>" ('$' or 0x05, n from 1 written without a leading zero): n;
// 0 for a name of another shape; -1 for a name one character away from that shape.
long CacheSlot(std::u16string_view name) {
  if (name.size() < 2) return 0;
  int off = (name[0] == u'$' || name[0] == 0x05) ? 0 : 1;
  off += name[1] == u'0';
  for (size_t i = 1; i < name.size(); ++i) off += !IsDigit(name[i]);
  if (off != 0) return off == 1 ? -1 : 0;
  if (name.size() > 10) return -1;
  long slot = 0;
  for (size_t i = 1; i < name.size(); ++i) slot = slot * 10 + (name[i] - u'0');
  return slot;
}

// A model storage "#" + six hex digits: 1; another shape: 0; one character away from it: -1.
int ModelStorageShape(std::u16string_view name) {
  if (name.size() != 7) return 0;
  int off = name[0] != u'#';
  for (size_t i = 1; i < 7; ++i) off += !IsHexDigit(name[i]);
  return off == 0 ? 1 : off == 1 ? -1 : 0;
}

class DirectoryCheck {
 public:
  explicit DirectoryCheck(const ole::CompoundFile& cf) : cf_(cf) {}
  std::string why;

  // False (with `why`) when the directory of a design file is damaged where the reader needs it.
  bool Whole() {
    const uint32_t root = ole::CompoundFile::kRoot;
    if (!Names(root, "the root", {u"Dgn-Md", u"Dgn^Nm"})) return false;
    bool nonModel = false;
    for (uint32_t id : cf_.Children(root)) nonModel |= SameName(cf_.At(id).name, u"Dgn^Nm");
    if (!nonModel) return Damaged("the root holds no Dgn^Nm storage (the non-model caches)");
    for (uint32_t id : cf_.Children(root)) {
      const ole::Entry& e = cf_.At(id);
      if (SameName(e.name, u"Dgn^Nm") && !Caches(id, "Dgn^Nm")) return false;
      if (!SameName(e.name, u"Dgn-Md")) continue;
      if (!Names(id, "Dgn-Md", {})) return false;
      for (uint32_t modelId : cf_.Children(id)) {
        const ole::Entry& m = cf_.At(modelId);
        const std::string model = "Dgn-Md/" + Narrow16(m.name);
        const int shape = ModelStorageShape(m.name);
        if (shape < 0 || (shape > 0 && m.type != ole::EntryType::Storage))
          return Damaged(model + " is no model storage");
        if (shape == 0) continue;
        if (!Names(modelId, model, {u"Dgn~Mh", u"Dgn^G", u"Dgn^C"})) return false;
        bool header = false;
        for (uint32_t part : cf_.Children(modelId)) {
          const ole::Entry& p = cf_.At(part);
          if (SameName(p.name, u"Dgn~Mh")) header = p.type == ole::EntryType::Stream;
          for (const char16_t* caches : {u"Dgn^G", u"Dgn^C"})
            if (SameName(p.name, caches) && !Caches(part, model + "/" + Narrow16(p.name))) return false;
        }
        if (!header) return Damaged(model + " holds no model header");
      }
    }
    return true;
  }

 private:
  bool Damaged(std::string text) {
    why = std::move(text);
    return false;
  }
  // Each name once in the storage, and none one character away from a name the reader needs there.
  bool Names(uint32_t storage, const std::string& where, std::initializer_list<std::u16string_view> needed) {
    const std::vector<uint32_t> ids = cf_.Children(storage);
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::u16string& name = cf_.At(ids[i]).name;
      for (size_t j = i + 1; j < ids.size(); ++j)
        if (SameName(name, cf_.At(ids[j]).name)) return Damaged(where + " holds " + Narrow16(name) + " twice");
      bool known = false;
      for (std::u16string_view n : needed) known |= SameName(name, n);
      for (std::u16string_view n : needed)
        if (!known && OneCharacterAway(name, n))
          return Damaged(where + " holds " + Narrow16(name) + " where " + Narrow16(std::u16string(n)) + " belongs");
    }
    return true;
  }

  // A storage of caches. Every entry named "$" or 0x05 and more is one the loader takes for a
  // cache: each must be a cache stream of its own slot, from 1 to their number, or the loader
  // would leave it unread.
  bool Caches(uint32_t storage, const std::string& where) {
    if (cf_.At(storage).type != ole::EntryType::Storage) return Damaged(where + " is no storage");
    auto loaded = [](const std::u16string& name) { return !name.empty() && (name[0] == u'$' || name[0] == 0x05); };
    std::set<long> seen;
    size_t count = 0;
    for (uint32_t id : cf_.Children(storage)) count += loaded(cf_.At(id).name);
    for (uint32_t id : cf_.Children(storage)) {
      const ole::Entry& e = cf_.At(id);
      const long slot = CacheSlot(e.name);
      if (slot == 0 && !loaded(e.name)) continue;
      if (slot <= 0 || e.type != ole::EntryType::Stream)
        return Damaged(where + " holds " + Narrow16(e.name) + ", no cache stream");
      // "$1" and 0x05 "1" are one slot and one loose file: one of them would hide the other.
      if (!seen.insert(slot).second) return Damaged(where + " holds two caches of slot " + std::to_string(slot));
      if (size_t(slot) > count)
        return Damaged(where + " holds " + Narrow16(e.name) + ", a cache slot past the number of its caches (" +
                       std::to_string(count) + ")");
    }
    return true;
  }

  const ole::CompoundFile& cf_;
};

}  // namespace

namespace {
// The names a design file gives its own storages and streams all begin so.
bool DesignName(const std::u16string& name) { return name.rfind(u"Dgn", 0) == 0; }
}  // namespace

int RefusedCompoundFile(const ole::CompoundFile& cf) {
  const std::vector<std::u16string>& names = cf.DirectoryNames();
  if (names.empty()) return kDamaged;
  return std::any_of(names.begin(), names.end(), DesignName) ? kDamaged : kNotV8;
}

int CheckDesignDirectory(const ole::CompoundFile& cf, std::string& why) {
  bool v8 = false;
  for (uint32_t id : cf.Children(ole::CompoundFile::kRoot))
    if (cf.At(id).type == ole::EntryType::Storage && cf.At(id).name == u"Dgn-Md") v8 = true;
  if (!v8) {
    // The other streams of a design file without the storage of its models: the storage's name is damaged.
    for (uint32_t id : cf.Children(ole::CompoundFile::kRoot))
      if (DesignName(cf.At(id).name)) {
        why = "damaged directory: the design file's streams without the Dgn-Md storage";
        return kDamaged;
      }
    why = "a compound file without the Dgn-Md storage";
    return kNotV8;
  }
  DirectoryCheck directory(cf);
  if (!directory.Whole()) {
    why = "damaged directory: " + directory.why;
    return kDamaged;
  }
  return 0;
}

int DesignFileReader::ExtractStreams(const std::string& designPath) {
  why.clear();
  ole::CompoundFile cf;
  {
    std::FILE* f = win::OpenFile(designPath, "rb");
    if (!f) {
      why = std::string("cannot be opened for reading: ") + std::strerror(errno);
      return kNotV8;
    }
    std::string bytes;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
      why = designPath + ": the file cannot be read to its end";
      return kDamaged;
    }
    if (!cf.Open(std::move(bytes))) {
      // A design file whose own tables cannot be read whole is damaged, not some other kind of
      // file; another program's compound file is no design file, whatever its tables hold.
      if (cf.Refused() == ole::Refusal::Damaged && RefusedCompoundFile(cf) == kDamaged) {
        why = designPath + ": damaged compound file: " + cf.Error();
        return kDamaged;
      }
      why = cf.Refused() == ole::Refusal::Damaged
                ? "a compound file without the design file's names (its tables break a rule: " + cf.Error() + ")"
                : "not a compound file: " + cf.Error();
      return kNotV8;
    }
  }
  std::string directory;
  if (const int checked = CheckDesignDirectory(cf, directory); checked != 0) {
    why = checked == kNotV8 ? directory : designPath + ": " + directory;
    return checked;
  }

  std::set<uint32_t> walked;
  std::vector<std::u16string> path;
  std::string bytes;
  // False (with `why`) at the first stream that cannot be extracted whole.
  std::function<bool(uint32_t, int)> walk = [&](uint32_t storage, int depth) {
    for (uint32_t id : cf.Children(storage)) {
      const ole::Entry& e = cf.At(id);
      if (e.type == ole::EntryType::Stream) {
        path.push_back(e.name);
        // A stream cut short would give a cache that silently lacks its end (levels, models).
        if (!cf.ReadStream(id, bytes)) {
          why = designPath + ": stream " + LooseFileName(path) + " cannot be read whole: " + cf.Error();
          return false;
        }
        // Compressed data that does not inflate whole (a flipped bit, a cut stream) would leave
        // an empty cache: the drawing would read as one without elements.
        if (!WriteLoose(LooseFileName(path), bytes)) {
          why = designPath + ": stream " + LooseFileName(path) + " does not inflate whole";
          return false;
        }
        path.pop_back();
      } else if (e.type == ole::EntryType::Storage && depth < kMaxDepth && walked.insert(id).second) {
        path.push_back(e.name);
        if (!walk(id, depth + 1)) return false;
        path.pop_back();
      }
    }
    return true;
  };
  return walk(ole::CompoundFile::kRoot, 0) ? 0 : kDamaged;
}

// ---- loading ---------------------------------------------------------------------------------

bool DesignFileReader::ReadLoose(const std::string& name, Cache& c) {
  c = Cache();
  std::FILE* f = win::OpenFile(LoosePath(name), "rb");
  if (!f) {
    why = "Could not open " + name + " for loading";
    return false;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
    c.bytes.resize(size_t(st.st_size));
    c.bytes.resize(std::fread(c.bytes.data(), 1, c.bytes.size(), f));
  }
  std::fclose(f);
  return true;
}

namespace {
// The decimal slot number after `prefix`, as sscanf's %ld reads it; false when there is none.
bool SlotOf(const std::string& name, size_t prefixLength, long& slot) {
  if (name.size() <= prefixLength) return false;
  const char* s = name.c_str() + prefixLength;
  char* end = nullptr;
  slot = std::strtol(s, &end, 10);
  return end != s;
}
}  // namespace

bool DesignFileReader::LoadCaches(std::vector<Cache>& caches, const std::string& pattern, const std::string& prefix,
                                  const std::string& designPath) {
  std::vector<std::string> names = Find(pattern);
  caches.assign(names.size(), Cache());
  std::vector<bool> filled(names.size(), false);
  for (const std::string& name : names) {
    long slot;
    // Every stream of a cache storage takes a slot of its own: one that does not (a cache
    // renumbered past the count by a flipped bit) is never read and leaves a slot empty, and the
    // drawing would read without those elements.
    if (!SlotOf(name, prefix.size(), slot) || slot < 1 || size_t(slot) > caches.size() || filled[size_t(slot) - 1]) {
      why = designPath + ": stream " + name + " takes no cache slot of its own from 1 to " +
            std::to_string(caches.size()) + " (a damaged name)";
      return false;
    }
    filled[size_t(slot) - 1] = true;
    Cache& cache = caches[size_t(slot) - 1];
    if (!ReadLoose(name, cache)) return false;
    size_t brokenAt = 0;
    if (!ChainIsWhole(cache, brokenAt)) {
      why = designPath + ": stream " + name + ": its element chain breaks at byte " + std::to_string(brokenAt) +
            " of " + std::to_string(cache.size());
      return false;
    }
  }
  return true;
}

bool DesignFileReader::LoadDesignFile(const std::string& designPath) {
  why.clear();
  fileInfo.files.emplace_back();
  FileRecord& file = fileInfo.files.back();
  file.path = designPath.substr(0, 263);
  std::vector<Cache> nonModel;
  bool nonModelRead = false;
  for (const std::string& header : Find("Dgn-Md@#??????@Dgn~Mh")) {
    long number = 0;
    for (size_t k = 8; k < 14 && k < header.size(); ++k) {
      char c = header[k];
      number <<= 4;
      if (c >= '0' && c <= '9') number += c - '0';
      else if (c >= 'a' && c <= 'f') number += c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') number += c - 'A' + 10;
    }
    CacheSet& set = file.caches[number];
    if (!ReadLoose(header, set.ModelCache)) return false;
    if (!nonModelRead) {
      if (!LoadCaches(nonModel, "Dgn_Nm@$*", "Dgn_Nm@$", designPath)) return false;
      nonModelRead = true;
    }
    set.NonModelCaches = nonModel;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Dgn-Md@#%06lX@Dgn_C@$", number);
    if (!LoadCaches(set.ControlCaches, std::string(prefix) + "*", prefix, designPath)) return false;
    std::snprintf(prefix, sizeof prefix, "Dgn-Md@#%06lX@Dgn_G@$", number);
    if (!LoadCaches(set.GraphicCaches, std::string(prefix) + "*", prefix, designPath)) return false;
    set.present = true;
    set.modelNumber = number;
  }
  return true;
}

ModelRecord DesignFileReader::ReadModelHeader(const CacheSet& set, long modelNumber) {
  ModelRecord m;
  m.modelNumber = modelNumber;
  const std::string& bytes = set.ModelCache.bytes;
  ByteView v;
  if (bytes.size() > 4100) v = ByteView{reinterpret_cast<const uint8_t*>(bytes.data()) + 4100, bytes.size() - 4100};
  Element e = DecodeElement(v);
  e.bytes.n = std::min<size_t>(v.n, std::max<uint64_t>(uint64_t(e.hdr.elementSize) * 2, 32));
  m.name = FindStringLinkage(e, 1).substr(0, 511);
  m.description = FindStringLinkage(e, 2).substr(0, 511);
  m.modelType = v.U32(32) >> 16;
  m.masterUnitLabel = FindStringLinkage(e, 19).substr(0, 31);
  m.subUnitLabel = FindStringLinkage(e, 20).substr(0, 31);
  m.muNumerator = v.F64(80);
  m.muDenominator = v.F64(88);
  m.suNumerator = v.F64(96);
  m.suDenominator = v.F64(104);
  for (int i = 0; i < 3; ++i) m.globalOrigin[i] = v.F64(112 + 8 * i);
  m.lastModified = v.F64(136);
  for (int i = 0; i < 6; ++i) m.range[i] = v.I64(144 + 8 * i);
  m.uorsPerStorage = v.F64(224);
  m.stNumerator = v.F64(232);
  m.stDenominator = v.F64(240);
  const double storage = m.stNumerator / m.stDenominator * m.uorsPerStorage;
  m.uorsPerMaster = storage / (m.muNumerator / m.muDenominator);
  m.uorsPerSub = storage / (m.suNumerator / m.suDenominator);
  m.subPerMaster = (m.suNumerator / m.suDenominator) / (m.muNumerator / m.muDenominator);

  // The side file with the raw header values.
  std::FILE* f = win::OpenFile(LoosePath("modelelm." + std::to_string(modelNumber)), "w");
  if (f) {
    for (int line = 0; line < 3; ++line)
      std::fprintf(f, "%ld, %ld, %ld, %ld\n", long(v.U32(32 + 16 * line)), long(v.U32(36 + 16 * line)),
                   long(v.U32(40 + 16 * line)), long(v.U32(44 + 16 * line)));
    std::fprintf(f, "muNumerator=%lf\nmuDenominator=%lf\nsuNumerator=%lf\nsuDenominator=%lf\n", m.muNumerator,
                 m.muDenominator, m.suNumerator, m.suDenominator);
    std::fprintf(f, "stNumerator=%lf\nstDenominator=%lf\nuorsPerMaster=%lf\nuorsPerStorage=%lf\n", m.stNumerator,
                 m.stDenominator, m.uorsPerMaster, m.uorsPerStorage);
    std::fprintf(f, "uorsPerSub=%lf\nsubPerMaster=%lf\nglobalOrigin=(%lf, %lf, %lf)\nlastModified=%s\n", m.uorsPerSub,
                 m.subPerMaster, m.globalOrigin[0], m.globalOrigin[1], m.globalOrigin[2],
                 DateText(m.lastModified).c_str());
    for (int i = 0; i < 10; ++i) {
      int64_t y = v.I64(144 + 8 * i);
      std::fprintf(f, "y[%02d]=%" PRIX64 "\ny[%02d]=%" PRId64 "\n", i, uint64_t(y), i, y);
    }
    for (int i = 0; i < 31; ++i) std::fprintf(f, "z[%02d]=%lf\n", i, v.F64(248 + 8 * i));
    std::fclose(f);
  }
  return m;
}

// ---- thumbnail -------------------------------------------------------------------------------

int DesignFileReader::WriteThumbnail(const std::string& bitmapPath) {
  if (!win::IsFile(LoosePath("$SummaryInformation"))) return 0;
  Cache c;
  if (!ReadLoose("$SummaryInformation", c)) return kDamaged;
  ByteView v{reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()};
  if (v.n < 56 || uint64_t(v.U32(48)) + 48 != v.n) return 0;
  const uint64_t count = v.U32(52);
  for (uint64_t k = 0; k < count && 56 + 8 * k + 8 <= v.n; ++k) {
    if (v.U32(size_t(56 + 8 * k)) != 17) continue;
    const uint64_t at = 48 + uint64_t(v.U32(size_t(60 + 8 * k)));
    if (at + 16 > v.n || v.U32(size_t(at)) != 71) return 0;
    const uint64_t cfSize = v.U32(size_t(at + 4));
    // Clipboard data: a format tag, the format (8: a device-independent bitmap) and the bitmap.
    if (cfSize < 8 + 40 || at + 8 + cfSize > v.n || v.U32(size_t(at + 12)) != 8) return 0;
    ByteView dib{v.p + at + 16, size_t(cfSize - 8)};
    const uint32_t headerSize = dib.U32(0), compression = dib.U32(16), colorsUsed = dib.U32(32);
    const uint16_t bitCount = dib.U16(14);
    if (headerSize < 40 || headerSize > dib.n || colorsUsed > 256) return 0;
    uint64_t palette = colorsUsed ? colorsUsed : (bitCount <= 8 ? (1u << bitCount) : 0);
    uint64_t offBits = 14 + uint64_t(headerSize) + palette * 4 + (compression == 3 && headerSize == 40 ? 12 : 0);
    if (offBits > 14 + dib.n) return 0;
    std::FILE* f = win::OpenFile(bitmapPath, "wb");
    if (!f) return -1;
    uint32_t fileSize = uint32_t(14 + dib.n), reserved = 0, off = uint32_t(offBits);
    std::fwrite("BM", 1, 2, f);
    std::fwrite(&fileSize, 4, 1, f);
    std::fwrite(&reserved, 4, 1, f);
    std::fwrite(&off, 4, 1, f);
    std::fwrite(dib.p, 1, dib.n, f);
    const bool written = !std::ferror(f);
    return std::fclose(f) == 0 && written ? 1 : -1;
  }
  return 0;
}

// ---- clean-up --------------------------------------------------------------------------------

void DesignFileReader::DeleteMatching(const std::string& pattern) {
  for (const std::string& name : Find(pattern)) win::DeleteFile(LoosePath(name));
}

void DesignFileReader::CleanUp() {
  fileInfo.files.clear();
  for (const char* p : {"$*.*", "dgn~*.*", "dgn_*.*", "dgn-*.*", "modelelm.*", ".Logfile*.*", "dgnwalk.log"})
    DeleteMatching(p);
  // The folder belongs to this run alone: whatever else extraction wrote goes too.
  DeleteMatching("*");
  win::RemoveFolder(work_);
}

}  // namespace dgnwalk
