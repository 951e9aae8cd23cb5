// Read-only compound-file (structured storage) reader: the header of versions 3 and 4, the FAT
// with its extension chain, the directory tree listed in order and the mini stream.
//
// Every read is bounds-checked against the file: sector chains that loop or leave the file end
// the chain, directory cycles are cut, and a stream's size never exceeds the file's own size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ole {

enum class EntryType : uint8_t { Empty = 0, Storage = 1, Stream = 2, LockBytes = 3, Property = 4, Root = 5 };

struct Entry {
  std::u16string name;        // as stored (may hold 0x05, '^', '~', '$')
  EntryType type = EntryType::Empty;
  uint64_t size = 0;          // as stored (version 3 keeps the low 32 bits)
  uint32_t start = 0;
  uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
};

class CompoundFile {
 public:
  // Takes the whole file. False (and an empty reader) when it is not a compound file.
  bool Open(std::string bytes);
  bool OpenFile(const std::string& linuxPath);

  bool IsOpen() const { return open_; }
  static constexpr uint32_t kRoot = 0;
  const Entry& At(uint32_t id) const { return dir_[id]; }
  // Ids of the direct elements of a storage (or the root) in the order the tree sorts them.
  std::vector<uint32_t> Children(uint32_t storageId) const;
  // The stream's bytes (at most the low 32 bits of its size, never more than the file holds).
  // False when the chain ends early; `out` then holds what could be read, zero-padded.
  bool ReadStream(uint32_t streamId, std::string& out) const;

 private:
  bool Parse();
  bool Chain(uint32_t start, const std::vector<uint32_t>& fat, std::vector<uint32_t>& out) const;
  const char* Sector(uint32_t sector) const;

  std::string data_;
  bool open_ = false;
  uint32_t sectorSize_ = 512, miniSectorSize_ = 64, miniCutoff_ = 4096;
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<Entry> dir_;
  std::string miniStream_;
};

}  // namespace ole
