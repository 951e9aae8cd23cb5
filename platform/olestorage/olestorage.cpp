#include "olestorage/olestorage.h"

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
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Open(std::move(bytes));
}

bool CompoundFile::Open(std::string bytes) {
  data_ = std::move(bytes);
  open_ = Parse();
  if (!open_) {
    data_.clear();
    fat_.clear();
    miniFat_.clear();
    dir_.clear();
    miniStream_.clear();
  }
  return open_;
}

const char* CompoundFile::Sector(uint32_t sector) const {
  uint64_t off = (uint64_t(sector) + 1) * sectorSize_;
  if (off + sectorSize_ > data_.size()) return nullptr;
  return data_.data() + off;
}

// Follows a sector chain; stops at its end, at a sector outside the table and on a loop.
bool CompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& fat,
                         std::vector<uint32_t>& out) const {
  out.clear();
  std::vector<bool> seen(fat.size(), false);
  uint32_t s = start;
  while (s != kEndOfChain) {
    if (s >= fat.size() || seen[s]) return false;
    seen[s] = true;
    out.push_back(s);
    s = fat[s];
  }
  return true;
}

bool CompoundFile::Parse() {
  if (data_.size() < 512 || std::memcmp(data_.data(), kSignature, 8) != 0) return false;
  const char* h = data_.data();
  uint16_t major = U16(h + 26), shift = U16(h + 30), miniShift = U16(h + 32);
  if (U16(h + 28) != 0xFFFE) return false;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return false;
  if (miniShift != 6) return false;
  sectorSize_ = 1u << shift;
  miniSectorSize_ = 1u << miniShift;
  miniCutoff_ = U32(h + 56);
  if (data_.size() < sectorSize_) return false;
  const uint64_t sectorCount = data_.size() / sectorSize_;  // header included: an upper bound

  // FAT sector ids: 109 in the header, then the extension (DIFAT) chain.
  std::vector<uint32_t> fatSectors;
  uint32_t fatCount = U32(h + 44);
  if (fatCount > sectorCount) return false;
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
    if (!p || ++steps > sectorCount) return false;
    for (uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i) {
      uint32_t s = U32(p + 4 * i);
      if (s != kFreeSect) fatSectors.push_back(s);
    }
    difat = U32(p + 4 * perDifat);
  }
  fat_.clear();
  fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
  for (uint32_t s : fatSectors) {
    const char* p = Sector(s);
    if (!p) return false;
    for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(U32(p + 4 * i));
  }

  // Directory.
  std::vector<uint32_t> chain;
  Chain(U32(h + 48), fat_, chain);
  if (chain.empty()) return false;
  dir_.clear();
  for (uint32_t s : chain) {
    const char* p = Sector(s);
    if (!p) break;
    for (uint32_t off = 0; off + 128 <= sectorSize_; off += 128) {
      const char* d = p + off;
      Entry e;
      uint16_t nameBytes = U16(d + 64);
      if (nameBytes > 64) nameBytes = 64;
      for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
        char16_t c = char16_t(U16(d + i));
        if (c == 0) break;
        e.name.push_back(c);
      }
      uint8_t t = uint8_t(d[66]);
      e.type = t <= 5 ? EntryType(t) : EntryType::Empty;
      e.left = U32(d + 68);
      e.right = U32(d + 72);
      e.child = U32(d + 76);
      e.start = U32(d + 116);
      e.size = major == 3 ? U32(d + 120) : U64(d + 120);
      dir_.push_back(std::move(e));
    }
  }
  if (dir_.empty() || dir_[0].type != EntryType::Root) return false;

  // Mini FAT and mini stream.
  miniFat_.clear();
  if (Chain(U32(h + 60), fat_, chain) || !chain.empty()) {
    for (uint32_t s : chain) {
      const char* p = Sector(s);
      if (!p) break;
      for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(U32(p + 4 * i));
    }
  }
  miniStream_.clear();
  uint64_t miniSize = std::min<uint64_t>(dir_[0].size, data_.size());
  Chain(dir_[0].start, fat_, chain);
  for (uint32_t s : chain) {
    if (miniStream_.size() >= miniSize) break;
    const char* p = Sector(s);
    if (!p) break;
    miniStream_.append(p, sectorSize_);
  }
  if (miniStream_.size() > miniSize) miniStream_.resize(miniSize);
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
  out.clear();
  if (streamId >= dir_.size() || dir_[streamId].type != EntryType::Stream) return false;
  const Entry& e = dir_[streamId];
  uint64_t size = std::min<uint64_t>(e.size & 0xFFFFFFFFu, data_.size());
  if (size == 0) return true;
  out.reserve(size);
  std::vector<uint32_t> chain;
  bool whole;
  if (size < miniCutoff_) {
    whole = Chain(e.start, miniFat_, chain);
    for (uint32_t s : chain) {
      uint64_t off = uint64_t(s) * miniSectorSize_;
      if (off + miniSectorSize_ > miniStream_.size() || out.size() >= size) {
        whole = whole && out.size() >= size;
        break;
      }
      out.append(miniStream_, off, miniSectorSize_);
    }
  } else {
    whole = Chain(e.start, fat_, chain);
    for (uint32_t s : chain) {
      const char* p = Sector(s);
      if (!p || out.size() >= size) {
        whole = whole && out.size() >= size;
        break;
      }
      out.append(p, sectorSize_);
    }
  }
  if (out.size() < size) whole = false;
  out.resize(size, '\0');
  return whole;
}

}  // namespace ole
