#include "olestorage/olestorage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ole {
namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kNoStream = 0xFFFFFFFF;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

uint16_t U16(const char* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
uint32_t U32(const char* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
uint64_t U64(const char* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }

}  // namespace

bool CompoundFile::OpenFile(const std::string& linuxPath) {
  std::ifstream in(linuxPath, std::ios::binary);
  if (!in) return Refuse(Refusal::NotCompound, "cannot be opened for reading");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Open(std::move(bytes));
}

bool CompoundFile::Refuse(Refusal kind, std::string why) {
  refusal_ = kind;
  error_ = std::move(why);
  open_ = false;
  data_.clear();
  fat_.clear();
  miniFat_.clear();
  dir_.clear();
  miniStream_.clear();
  return false;
}

bool CompoundFile::Open(std::string bytes) {
  data_ = std::move(bytes);
  fileSize_ = data_.size();
  error_.clear();
  refusal_ = Refusal::None;
  names_.clear();
  open_ = Parse();
  return open_;
}

const char* CompoundFile::Sector(uint32_t sector) const {
  uint64_t off = (uint64_t(sector) + 1) * sectorSize_;
  if (off >= fileSize_ || off + sectorSize_ > data_.size()) return nullptr;
  return data_.data() + off;
}

bool CompoundFile::SectorHolds(bool mini, uint32_t sector, uint64_t used) const {
  if (mini) return uint64_t(sector) * miniSectorSize_ + used <= miniPresent_;
  return Sector(sector) != nullptr && (uint64_t(sector) + 1) * sectorSize_ + used <= fileSize_;
}

uint64_t CompoundFile::UsedOf(uint64_t size, size_t k, uint64_t unit) {
  return std::min<uint64_t>(unit, size - std::min<uint64_t>(size, uint64_t(k) * unit));
}

uint32_t CompoundFile::TableEntry(const char* sector, uint32_t index) const {
  const uint64_t at = uint64_t(sector - data_.data()) + 4 * uint64_t(index);
  return at + 4 <= fileSize_ ? U32(sector + 4 * index) : kFreeSect;
}

bool CompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& fat, std::vector<uint32_t>& out,
                         std::string* why) const {
  out.clear();
  std::vector<bool> seen(fat.size(), false);
  uint32_t s = start;
  while (s != kEndOfChain) {
    if (s >= fat.size() || seen[s]) {
      if (why)
        *why = s < fat.size() ? "loops back to sector " + std::to_string(s)
                              : "leads to sector " + std::to_string(s) + ", outside the allocation table";
      return false;
    }
    seen[s] = true;
    out.push_back(s);
    s = fat[s];
  }
  return true;
}

bool CompoundFile::Parse() {
  using std::to_string;
  if (data_.size() < 512)
    return Refuse(Refusal::NotCompound, "too short for a compound file (" + to_string(data_.size()) + " bytes)");
  if (std::memcmp(data_.data(), kSignature, 8) != 0) return Refuse(Refusal::NotCompound, "no compound-file signature");
  const char* h = data_.data();
  uint16_t major = U16(h + 26), shift = U16(h + 30), miniShift = U16(h + 32);
  if (U16(h + 28) != 0xFFFE) return Refuse(Refusal::NotCompound, "byte-order mark is not FFFE");
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || miniShift != 6)
    return Refuse(Refusal::NotCompound, "unknown header version " + to_string(major) + " with sector shift " +
                                            to_string(shift) + " and mini sector shift " + to_string(miniShift));
  sectorSize_ = 1u << shift;
  miniSectorSize_ = 1u << miniShift;
  miniCutoff_ = U32(h + 56);
  if (data_.size() < sectorSize_)
    return Refuse(Refusal::Damaged, "cut within its first sector (" + to_string(data_.size()) + " bytes)");
  // Writers may leave the last sector short of its size. The bytes past the file read as zeros
  // (an entry of a table there as a free sector), and every byte a stream uses must be in the file.
  if (data_.size() % sectorSize_) {
    data_.resize(data_.size() + sectorSize_ - data_.size() % sectorSize_, '\0');
    h = data_.data();   // the bytes moved
  }
  const uint64_t sectorCount = data_.size() / sectorSize_;  // header included: an upper bound

  // FAT sector ids: 109 in the header, then the extension (DIFAT) chain.
  std::vector<uint32_t> fatSectors;
  uint32_t fatCount = U32(h + 44);
  if (fatCount > sectorCount)
    return Refuse(Refusal::Damaged, "the header names " + to_string(fatCount) + " FAT sectors in a file of " +
                                        to_string(sectorCount) + " sectors");
  for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i) {
    uint32_t s = U32(h + 76 + 4 * i);
    if (s == kFreeSect) break;
    fatSectors.push_back(s);
  }
  uint32_t difat = U32(h + 68);
  uint64_t steps = 0;
  const uint32_t perDifat = sectorSize_ / 4 - 1;
  while (fatSectors.size() < fatCount && difat != kEndOfChain && difat != kFreeSect) {
    const char* p = Sector(difat);
    if (!p) return Refuse(Refusal::Damaged, "FAT extension sector " + to_string(difat) + " lies outside the file");
    if (++steps > sectorCount) return Refuse(Refusal::Damaged, "the FAT extension chain loops");
    for (uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i) {
      uint32_t s = TableEntry(p, i);
      if (s != kFreeSect) fatSectors.push_back(s);
    }
    difat = TableEntry(p, perDifat);
  }
  if (fatSectors.size() < fatCount)
    return Refuse(Refusal::Damaged, "the header names " + to_string(fatCount) + " FAT sectors, its lists hold " +
                                        to_string(fatSectors.size()));
  fat_.clear();
  fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
  for (uint32_t s : fatSectors) {
    const char* p = Sector(s);
    if (!p) return Refuse(Refusal::Damaged, "FAT sector " + to_string(s) + " lies outside the file");
    for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(TableEntry(p, i));
  }

  // Directory.
  std::vector<uint32_t> chain;
  std::string why;
  if (!Chain(U32(h + 48), fat_, chain, &why)) return Refuse(Refusal::Damaged, "the directory chain " + why);
  if (chain.empty()) return Refuse(Refusal::Damaged, "the directory is empty");
  dir_.clear();
  // Every entry is read before any is judged, so that a refused file still lists its names.
  std::vector<uint8_t> types;
  std::vector<uint16_t> nameLengths;
  std::vector<bool> cut;
  for (uint32_t s : chain) {
    const char* p = Sector(s);
    if (!p) return Refuse(Refusal::Damaged, "directory sector " + to_string(s) + " lies outside the file");
    for (uint32_t off = 0; off + 128 <= sectorSize_; off += 128) {
      const char* d = p + off;
      Entry e;
      // The name runs to its terminating zero, within the 64 name bytes.
      for (uint16_t i = 0; i < 64; i += 2) {
        char16_t c = char16_t(U16(d + i));
        if (c == 0) break;
        e.name.push_back(c);
      }
      types.push_back(uint8_t(d[66]));
      nameLengths.push_back(U16(d + 64));
      cut.push_back(uint64_t(d - data_.data()) + 128 > fileSize_);
      e.left = U32(d + 68);
      e.right = U32(d + 72);
      e.child = U32(d + 76);
      e.start = U32(d + 116);
      e.size = major == 3 ? U32(d + 120) : U64(d + 120);
      names_.push_back(e.name);
      dir_.push_back(std::move(e));
    }
  }
  for (uint32_t id = 0; id < dir_.size(); ++id) {
    Entry& e = dir_[id];
    // The format knows four entry types: unused, storage, stream and (the first entry only) root.
    const uint8_t t = types[id];
    if (!(t == 0 || t == 1 || t == 2 || t == 5) || (t == 5) != (id == 0))
      return Refuse(Refusal::Damaged, "directory entry " + to_string(id) + " has the type " + to_string(t) +
                                          (t == 5 ? ", which only the first entry has" :
                                           id == 0 ? ", not the root's" : ", which no entry has"));
    e.type = EntryType(t);
    if (e.type != EntryType::Empty && cut[id])
      return Refuse(Refusal::Damaged, "directory entry " + to_string(id) + " is cut short by the file's end");
    // The stored length counts the name and its terminating zero. One that would end the name
    // before its zero (a flipped bit) would cut it short, and so hide or rename a stream. The
    // root's name names nothing the reader looks up, and writers leave its length as they like.
    if (e.type != EntryType::Empty && id != kRoot &&
        nameLengths[id] < std::min<size_t>(64, 2 * (e.name.size() + 1)))
      return Refuse(Refusal::Damaged, "directory entry " + to_string(id) + ": its name length (" +
                                          to_string(nameLengths[id]) + " bytes) cuts its name short");
  }

  // Mini FAT and mini stream: both must be there whole, as far as the header and the root say.
  miniFat_.clear();
  const uint32_t miniFatStart = U32(h + 60);
  if (miniFatStart != kEndOfChain && miniFatStart != kFreeSect) {
    if (!Chain(miniFatStart, fat_, chain, &why)) return Refuse(Refusal::Damaged, "the mini FAT chain " + why);
    for (uint32_t s : chain) {
      const char* p = Sector(s);
      if (!p) return Refuse(Refusal::Damaged, "mini FAT sector " + to_string(s) + " lies outside the file");
      for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(TableEntry(p, i));
    }
  }
  miniStream_.clear();
  miniPresent_ = 0;
  const uint64_t miniSize = dir_[0].size;
  if (miniSize > fileSize_)
    return Refuse(Refusal::Damaged, "the mini stream's size (" + to_string(miniSize) + " bytes) is past the file (" +
                                        to_string(fileSize_) + " bytes)");
  if (miniSize > 0) {
    if (!Chain(dir_[0].start, fat_, chain, &why)) return Refuse(Refusal::Damaged, "the mini stream's chain " + why);
    for (uint32_t s : chain) {
      if (miniStream_.size() >= miniSize) break;
      const char* p = Sector(s);
      if (!p) return Refuse(Refusal::Damaged, "mini stream sector " + to_string(s) + " lies outside the file");
      // In a last sector cut short only the bytes in the file count as present.
      if (miniPresent_ == miniStream_.size())
        miniPresent_ += std::min<uint64_t>(sectorSize_, fileSize_ - (uint64_t(s) + 1) * sectorSize_);
      miniStream_.append(p, sectorSize_);
    }
    if (miniStream_.size() < miniSize)
      return Refuse(Refusal::Damaged, "the mini stream's chain ends after " + to_string(miniStream_.size()) + " of " +
                                          to_string(miniSize) + " bytes");
    // The mini stream's size need not be a whole number of mini sectors: its last one may be short.
    miniStream_.resize(miniSize);
    miniPresent_ = std::min<uint64_t>(miniPresent_, miniSize);
  }
  return Tree() && StreamsWhole();
}

namespace {
// An entry's name for a reason text: printable ASCII as it is, anything else as \xNN.
std::string NameText(const std::u16string& name) {
  std::string s;
  for (char16_t c : name) {
    if (c >= 0x20 && c < 0x7F) {
      s.push_back(char(c));
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      s += hex;
    }
  }
  return s;
}
}  // namespace

std::string CompoundFile::EntryText(uint32_t id) const {
  return "directory entry " + std::to_string(id) + " (" + NameText(dir_[id].name) + ")";
}

bool CompoundFile::Tree() {
  using std::to_string;
  const uint32_t count = uint32_t(dir_.size());
  // Every link of an entry in use names an entry or "no stream".
  for (uint32_t id = 0; id < count; ++id) {
    const Entry& e = dir_[id];
    if (e.type == EntryType::Empty) continue;
    const struct { const char* what; uint32_t to; } links[] = {
        {"left sibling", e.left}, {"right sibling", e.right}, {"child", e.child}};
    for (const auto& l : links)
      if (l.to != kNoStream && l.to >= count)
        return Refuse(Refusal::Damaged, EntryText(id) + ": its " + l.what + " id " + to_string(l.to) +
                                            " is neither an entry of the " + to_string(count) + " nor \"no stream\"");
  }
  // Every entry in use is reached from the root exactly once: no loop, no entry linked twice, no
  // unused entry linked, none left out.
  std::vector<bool> reached(count, false);
  reached[kRoot] = true;
  std::vector<std::pair<uint32_t, uint32_t>> pending;   // (linked entry, the entry linking it)
  auto follow = [&](uint32_t from) {
    const Entry& e = dir_[from];
    for (uint32_t to : {e.left, e.right, e.child})
      if (to != kNoStream) pending.push_back({to, from});
  };
  follow(kRoot);
  while (!pending.empty()) {
    const auto [id, from] = pending.back();
    pending.pop_back();
    if (dir_[id].type == EntryType::Empty)
      return Refuse(Refusal::Damaged, EntryText(from) + " links entry " + to_string(id) + ", which is unused");
    if (reached[id])
      return Refuse(Refusal::Damaged, EntryText(from) + " links " + EntryText(id) +
                                          ", which the tree reaches already (a loop or an entry held twice)");
    reached[id] = true;
    follow(id);
  }
  for (uint32_t id = 0; id < count; ++id)
    if (dir_[id].type != EntryType::Empty && !reached[id])
      return Refuse(Refusal::Damaged, EntryText(id) + " is in use but not reached from the root");
  return true;
}

bool CompoundFile::StreamsWhole() {
  using std::to_string;
  std::vector<uint32_t> chain;
  // Each sector (and mini sector) belongs to one chain at most: a stream whose chain runs into
  // another's would read that stream's bytes as its own.
  std::vector<std::string> owner(fat_.size()), miniOwner(miniFat_.size());
  const char* h = data_.data();
  const struct { uint32_t start; const char* what; } tables[] = {
      {U32(h + 48), "the directory"}, {U32(h + 60), "the mini FAT"},
      {dir_[kRoot].size ? dir_[kRoot].start : kEndOfChain, "the mini stream"}};
  for (const auto& t : tables)
    if (t.start != kEndOfChain && t.start != kFreeSect && Chain(t.start, fat_, chain))
      for (uint32_t s : chain) owner[s] = t.what;
  for (uint32_t id = 0; id < dir_.size(); ++id) {
    const Entry& e = dir_[id];
    const uint64_t size = e.size & 0xFFFFFFFFu;
    if (e.type != EntryType::Stream || size == 0) continue;
    // A stream under the cut-off lives in the mini stream, in mini sectors; others in sectors.
    const bool mini = size < miniCutoff_;
    std::string why;
    if (!Chain(e.start, mini ? miniFat_ : fat_, chain, &why))
      return Refuse(Refusal::Damaged, EntryText(id) + ": its " + (mini ? "mini sector" : "sector") + " chain " + why);
    const uint64_t unit = mini ? miniSectorSize_ : sectorSize_;
    // Each sector holds the bytes of the stream it is used for; a last one may be short of its size.
    for (size_t k = 0; k < chain.size(); ++k)
      if (!SectorHolds(mini, chain[k], UsedOf(size, k, unit)))
        return Refuse(Refusal::Damaged, EntryText(id) + ": its chain leads to " + (mini ? "mini sector " : "sector ") +
                                            to_string(chain[k]) + ", past the " + (mini ? "mini stream" : "file"));
    std::vector<std::string>& owners = mini ? miniOwner : owner;
    for (uint32_t s : chain) {
      if (!owners[s].empty())
        return Refuse(Refusal::Damaged, EntryText(id) + ": its chain shares " + (mini ? "mini sector " : "sector ") +
                                            to_string(s) + " with " + owners[s]);
      owners[s] = EntryText(id);
    }
    if (uint64_t(chain.size()) * unit < size)
      return Refuse(Refusal::Damaged, EntryText(id) + ": its size (" + to_string(size) +
                                          " bytes) is past what its chain holds (" +
                                          to_string(uint64_t(chain.size()) * unit) + " bytes)");
  }
  return true;
}

std::vector<uint32_t> CompoundFile::Children(uint32_t storageId) const {
  std::vector<uint32_t> out;
  if (storageId >= dir_.size()) return out;
  const Entry& s = dir_[storageId];
  if (s.type != EntryType::Storage && s.type != EntryType::Root) return out;
  // In-order walk of the sibling tree with an explicit stack; an id met twice is not followed.
  std::vector<bool> seen(dir_.size(), false);
  std::vector<uint32_t> stack;
  uint32_t cur = s.child;
  while (true) {
    while (cur < dir_.size() && !seen[cur]) {
      seen[cur] = true;
      stack.push_back(cur);
      cur = dir_[cur].left;
    }
    if (stack.empty()) break;
    uint32_t id = stack.back();
    stack.pop_back();
    if (dir_[id].type != EntryType::Empty && dir_[id].type != EntryType::Root) out.push_back(id);
    cur = dir_[id].right;
  }
  return out;
}

bool CompoundFile::ReadStream(uint32_t streamId, std::string& out) const {
  using std::to_string;
  out.clear();
  error_.clear();
  if (streamId >= dir_.size() || dir_[streamId].type != EntryType::Stream) {
    error_ = "no stream with id " + to_string(streamId);
    return false;
  }
  const Entry& e = dir_[streamId];
  const uint64_t size = e.size & 0xFFFFFFFFu;
  if (size > fileSize_) {
    // Never more than the file holds: what the chain gives up to the file's size, zero-padded.
    error_ = "its size (" + to_string(size) + " bytes) is past the file (" + to_string(fileSize_) + " bytes)";
  }
  const uint64_t want = std::min<uint64_t>(size, fileSize_);
  if (want == 0) return error_.empty();
  out.reserve(want);
  std::vector<uint32_t> chain;
  std::string why;
  const bool mini = size < miniCutoff_;
  const uint64_t unit = mini ? miniSectorSize_ : sectorSize_;
  Chain(e.start, mini ? miniFat_ : fat_, chain, &why);
  for (size_t k = 0; k < chain.size() && out.size() < want; ++k) {
    const uint32_t s = chain[k];
    const uint64_t used = UsedOf(want, k, unit);
    if (!SectorHolds(mini, s, used)) {
      why = mini ? "leads to mini sector " + to_string(s) + ", past the mini stream's " + to_string(miniPresent_) +
                       " bytes"
                 : "leads to sector " + to_string(s) + ", outside the file";
      break;
    }
    out.append(mini ? miniStream_.data() + uint64_t(s) * unit : Sector(s), used);
  }
  if (out.size() < want && error_.empty()) {
    if (why.empty()) why = "ends";
    error_ = std::string(mini ? "its mini sector chain " : "its sector chain ") + why + " after " +
             to_string(out.size()) + " of " + to_string(size) + " bytes";
  }
  out.resize(want, '\0');
  return error_.empty();
}

}  // namespace ole
