/*
 * Turns a tree of named storages and streams into the bytes of a compound file, and an opened
 * compound file back into such a tree. WriteCompoundFile flattens the tree into directory entries,
 * splits streams by size between the shared mini stream and sectors of their own, sizes the
 * allocation table and numbers the sectors, and only then appends bytes. Sector numbers must be
 * handed out in the order in which the parts are appended. Directory entries borrow stream bytes
 * from the caller's nodes, which must stay unchanged until the call returns.
 */
#include "olestorage/olewriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace ole {
namespace {

// The value goes in with the host's byte order, which has to be little-endian as the format is.
void Put(std::string& bytes, size_t offset, const void* value, size_t n) {
  if (bytes.size() < offset + n) bytes.resize(offset + n, '\0');
  std::memcpy(&bytes[offset], value, n);
}

constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
constexpr uint32_t kSector = 512, kMini = 64, kCutoff = 4096;

void PadTo(std::string& s, size_t multiple) {
  while (s.size() % multiple) s.push_back('\0');
}

// Directory entries are kept in one flat list while the tree is laid out.
struct DirEntry {
  std::u16string name;
  uint8_t type = 0;          // 1 storage, 2 stream, 5 root
  const std::string* data = nullptr;
  uint32_t left = kFree, right = kFree, child = kFree, start = kEnd, size = 0;
};

// Shorter names come first, as the format's directory trees demand; equal lengths compare by code
// unit with ASCII letters upper-cased. So "Z" sorts before "AA", and "b" compares as "B" would.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return x < y;
  }
  return false;
}

// Adds the children of one storage and links them as a balanced tree; returns the tree's root.
uint32_t AddChildren(std::vector<DirEntry>& dir, const std::vector<Node>& nodes) {
  std::vector<const Node*> sorted;
  for (const Node& n : nodes) sorted.push_back(&n);
  std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) { return NameLess(a->name, b->name); });
  std::vector<uint32_t> ids;
  for (const Node* n : sorted) {
    DirEntry e;
    e.name = n->name;
    e.type = n->storage ? 1 : 2;
    if (!n->storage) e.data = &n->data, e.size = uint32_t(n->data.size());
    ids.push_back(uint32_t(dir.size()));
    dir.push_back(e);
  }
  // Children are added only after all siblings are in the list. The recursive call can reallocate
  // dir, so entries are reached through saved indexes, not references, and c is taken before dir
  // is indexed.
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i]->storage) {
      uint32_t c = AddChildren(dir, sorted[i]->children);
      dir[ids[i]].child = c;
    }
  // Takes the middle of the sorted range as the subtree's root, which keeps the name order and a
  // low depth. Three ids give mid 1, with ids[0] on its left and ids[2] on its right; an empty
  // range gives kFree.
  std::function<uint32_t(size_t, size_t)> link = [&](size_t lo, size_t hi) -> uint32_t {
    if (lo >= hi) return kFree;
    size_t mid = (lo + hi) / 2;
    dir[ids[mid]].left = link(lo, mid);
    dir[ids[mid]].right = link(mid + 1, hi);
    return ids[mid];
  };
  return link(0, ids.size());
}

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
template <class T> std::string Le(T v) { return Bytes(&v, sizeof v); }

}  // namespace

Node StreamNode(std::u16string name, std::string data) {
  Node n;
  n.name = std::move(name);
  n.data = std::move(data);
  return n;
}
Node StorageNode(std::u16string name) {
  Node n;
  n.name = std::move(name);
  n.storage = true;
  return n;
}

std::u16string U16(std::string_view ascii) {
  std::u16string s;
  for (unsigned char c : ascii) s.push_back(char16_t(c));
  return s;
}

std::string WriteCompoundFile(const std::vector<Node>& rootChildren) {
  std::vector<DirEntry> dir(1);
  dir[0].name = u"Root Entry";
  dir[0].type = 5;
  // C++17 evaluates the right side first, so dir[0] is looked up after the vector has grown.
  dir[0].child = AddChildren(dir, rootChildren);

  // Mini stream and regular streams.
  std::string mini;
  std::vector<uint32_t> miniFat;
  struct Big { uint32_t id; uint32_t sectors; };
  std::vector<Big> big;
  for (uint32_t id = 1; id < dir.size(); ++id) {
    DirEntry& e = dir[id];
    if (e.type != 2 || e.size == 0) continue;
    if (e.size < kCutoff) {
      uint32_t first = uint32_t(mini.size() / kMini);
      // A first stream of 100 bytes is padded to 128, takes mini sectors 0 and 1 and adds 1 and
      // kEnd to the mini FAT; the next stream starts at 2.
      mini += *e.data;
      PadTo(mini, kMini);
      uint32_t count = uint32_t(mini.size() / kMini) - first;
      for (uint32_t i = 0; i < count; ++i) miniFat.push_back(i + 1 < count ? first + i + 1 : kEnd);
      e.start = first;
    } else {
      big.push_back({id, (e.size + kSector - 1) / kSector});
    }
  }
  const uint32_t dirSectors = uint32_t((dir.size() * 128 + kSector - 1) / kSector);
  const uint32_t miniFatSectors = uint32_t((miniFat.size() * 4 + kSector - 1) / kSector);
  const uint32_t miniSectors = uint32_t((mini.size() + kSector - 1) / kSector);
  uint64_t other = dirSectors + miniFatSectors + miniSectors;
  for (const Big& b : big) other += b.sectors;
  uint32_t fatSectors = 1, difatSectors = 0;
  // The table must also cover its own sectors and those of its extension, so it grows until it
  // fits. With 127 other sectors one FAT sector is enough (128 slots), with 128 it takes two. The
  // extension starts with the 110th FAT sector, and its second sector with the 237th.
  while (true) {
    difatSectors = fatSectors > 109 ? (fatSectors - 109 + 126) / 127 : 0;
    if (uint64_t(fatSectors) * 128 >= other + fatSectors + difatSectors) break;
    ++fatSectors;
  }
  const uint32_t total = uint32_t(other) + fatSectors + difatSectors;
  std::vector<uint32_t> fat(size_t(fatSectors) * 128, kFree);
  uint32_t next = 0;
  for (uint32_t i = 0; i < fatSectors; ++i) fat[next++] = kFatSect;
  const uint32_t difatStart = next;
  for (uint32_t i = 0; i < difatSectors; ++i) fat[next++] = kDifSect;
  // Links count consecutive sectors from next on and returns the first: three sectors from 5 store
  // 6, 7 and kEnd. A count of zero uses no sector and returns kEnd.
  auto chain = [&](uint32_t count) {
    uint32_t first = next;
    for (uint32_t i = 0; i < count; ++i, ++next) fat[next] = i + 1 < count ? next + 1 : kEnd;
    return count ? first : kEnd;
  };
  const uint32_t dirStart = chain(dirSectors);
  const uint32_t miniFatStart = chain(miniFatSectors);
  const uint32_t miniStart = chain(miniSectors);
  dir[0].start = mini.empty() ? kEnd : miniStart;
  dir[0].size = uint32_t(mini.size());
  for (const Big& b : big) dir[b.id].start = chain(b.sectors);

  std::string out;
  out.reserve((size_t(total) + 1) * kSector);
  // Header.
  const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  out += Bytes(sig, 8);
  out += std::string(16, '\0');
  out += Le<uint16_t>(0x3E) + Le<uint16_t>(3) + Le<uint16_t>(0xFFFE) + Le<uint16_t>(9) + Le<uint16_t>(6);
  out += std::string(6, '\0');
  out += Le<uint32_t>(0) + Le<uint32_t>(fatSectors) + Le<uint32_t>(dirStart) + Le<uint32_t>(0) +
         Le<uint32_t>(kCutoff) + Le<uint32_t>(miniFatSectors ? miniFatStart : kEnd) + Le<uint32_t>(miniFatSectors) +
         Le<uint32_t>(difatSectors ? difatStart : kEnd) + Le<uint32_t>(difatSectors);
  // FAT sectors were numbered first, from 0, so slot i simply holds i; the header has room for
  // 109.
  for (uint32_t i = 0; i < 109; ++i) out += Le<uint32_t>(i < fatSectors ? i : kFree);
  // FAT and its extension.
  for (uint32_t v : fat) out += Le<uint32_t>(v);
  // Each extension sector lists 127 FAT sectors and ends with the number of the next one. With 240
  // FAT sectors the first lists 109 to 235, the second 236 to 239 and then kFree.
  for (uint32_t d = 0; d < difatSectors; ++d) {
    for (uint32_t i = 0; i < 127; ++i) {
      uint32_t idx = 109 + d * 127 + i;
      out += Le<uint32_t>(idx < fatSectors ? idx : kFree);
    }
    out += Le<uint32_t>(d + 1 < difatSectors ? difatStart + d + 1 : kEnd);
  }
  // Directory.
  std::string dirBytes;
  for (const DirEntry& e : dir) {
    std::string d(128, '\0');
    size_t n = std::min<size_t>(e.name.size(), 31);
    for (size_t i = 0; i < n; ++i) Put(d, i * 2, &e.name[i], 2);
    // The length is in bytes and counts the terminator: "Root Entry" gives 22.
    uint16_t nameLen = uint16_t((n + 1) * 2);
    Put(d, 64, &nameLen, 2);
    d[66] = char(e.type);
    d[67] = 1;  // black
    Put(d, 68, &e.left, 4);
    Put(d, 72, &e.right, 4);
    Put(d, 76, &e.child, 4);
    uint32_t start = e.type == 1 ? 0 : e.start;
    Put(d, 116, &start, 4);
    Put(d, 120, &e.size, 4);
    dirBytes += d;
  }
  while (dirBytes.size() % kSector) {
    std::string d(128, '\0');
    uint32_t none = kFree;
    Put(d, 68, &none, 4), Put(d, 72, &none, 4), Put(d, 76, &none, 4);
    dirBytes += d;
  }
  out += dirBytes;
  std::string mf;
  for (uint32_t v : miniFat) mf += Le<uint32_t>(v);
  while (mf.size() % kSector) mf += Le<uint32_t>(kFree);
  out += mf;
  PadTo(mini, kSector);
  out += mini;
  for (const Big& b : big) {
    out += *dir[b.id].data;
    // Earlier parts all end on a sector boundary, so padding out pads just this stream.
    PadTo(out, kSector);
  }
  return out;
}

bool ReadTree(const CompoundFile& file, std::vector<Node>& out) {
  out.clear();
  if (!file.IsOpen()) return false;
  std::set<uint32_t> seen;
  std::function<bool(uint32_t, std::vector<Node>&, int)> walk = [&](uint32_t storage, std::vector<Node>& into,
                                                                     int depth) {
    for (uint32_t id : file.Children(storage)) {
      const Entry& e = file.At(id);
      if (e.type == EntryType::Stream) {
        Node n = StreamNode(e.name, std::string());
        if (!file.ReadStream(id, n.data)) return false;
        into.push_back(std::move(n));
      } else if (e.type == EntryType::Storage) {
        // A storage seen before would mean a loop or a shared branch; with the depth limit this
        // also bounds the recursion. Storages may nest 32 deep, and one more level fails the whole
        // read.
        if (depth >= 32 || !seen.insert(id).second) return false;
        Node n = StorageNode(e.name);
        if (!walk(id, n.children, depth + 1)) return false;
        into.push_back(std::move(n));
      }
    }
    return true;
  };
  if (walk(CompoundFile::kRoot, out, 0)) return true;
  out.clear();
  return false;
}

// The pointer goes into the vector and is lost when that reallocates. Unlike the sort order, the
// match is case-sensitive.
Node* FindChild(std::vector<Node>& children, std::u16string_view name) {
  for (Node& n : children)
    if (n.name == name) return &n;
  return nullptr;
}

}  // namespace ole
