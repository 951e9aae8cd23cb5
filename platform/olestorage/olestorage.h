// Read-only compound-file (structured storage) reader: the header of versions 3 and 4, the FAT
// with its extension chain, the directory tree listed in order and the mini stream.
//
// Every read is bounds-checked against the file. A file whose directory or chains break the
// format's own rules (see Tree and StreamsWhole) is refused as damaged, and a stream's size never
// exceeds the file's own size. A refused file and a stream that cannot be read whole say why
// (Error()).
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

// Why Open refused a file: no compound file at all, or one whose own tables cannot be read whole.
enum class Refusal : uint8_t { None = 0, NotCompound, Damaged };

class CompoundFile {
 public:
  // Takes the whole file. False (and an empty reader) when it is not a compound file, or when its
  // FAT, directory, mini FAT or mini stream cannot be read whole or it breaks the format's rules
  // for the directory and the streams' chains; Error() and Refused() say why.
  bool Open(std::string bytes);
  bool OpenFile(const std::string& linuxPath);
  // What the last refused Open or short ReadStream met, as one line; empty when nothing failed.
  const std::string& Error() const { return error_; }
  Refusal Refused() const { return refusal_; }
  // The names of every directory entry, unused ones included, in directory order: kept when Open
  // refused a file whose directory it could read, so that a caller can tell what kind of file
  // it was; empty when the directory itself could not be read.
  const std::vector<std::u16string>& DirectoryNames() const { return names_; }

  bool IsOpen() const { return open_; }
  static constexpr uint32_t kRoot = 0;
  const Entry& At(uint32_t id) const { return dir_[id]; }
  // Ids of the direct elements of a storage (or the root) in the order the tree sorts them.
  std::vector<uint32_t> Children(uint32_t storageId) const;
  // The stream's bytes (at most the low 32 bits of its size, never more than the file holds).
  // False when the stream cannot be read whole (its chain ends early, loops or leaves the file,
  // or its size is past the file); `out` then holds what could be read, zero-padded, and Error()
  // says what was met.
  bool ReadStream(uint32_t streamId, std::string& out) const;

 private:
  bool Parse();
  // The directory by the format's own rules: every link of an entry in use names an entry or "no
  // stream", and every entry in use is reached from the root exactly once (no loop, no entry
  // linked twice, no unused entry linked, none left out).
  bool Tree();
  // Every stream's chain in range and free of loops (the mini sector chains too), no sector in
  // two chains (the directory's, the mini FAT's and the mini stream's included), and each
  // stream's size within what its chain holds.
  bool StreamsWhole();
  std::string EntryText(uint32_t id) const;
  bool Refuse(Refusal kind, std::string why);
  // Follows a sector chain; false (with `why`) when it leaves the table or loops.
  bool Chain(uint32_t start, const std::vector<uint32_t>& fat, std::vector<uint32_t>& out,
             std::string* why = nullptr) const;
  // A sector that starts in the file (its bytes past a short last sector read as zeros).
  const char* Sector(uint32_t sector) const;
  // Whether the first `used` bytes of a sector (mini sector) lie in the file (the mini stream's
  // bytes in the file).
  bool SectorHolds(bool mini, uint32_t sector, uint64_t used) const;
  // How many bytes of its k-th sector a stream of `size` bytes uses.
  static uint64_t UsedOf(uint64_t size, size_t k, uint64_t unit);
  // Entry `index` of a table sector (FAT, mini FAT, extension); a free sector past the file's end.
  uint32_t TableEntry(const char* sector, uint32_t index) const;

  std::string data_;            // the file, padded with zeros to whole sectors
  uint64_t fileSize_ = 0;       // the file's own size
  uint64_t miniPresent_ = 0;    // how much of the mini stream lies in the file
  std::vector<std::u16string> names_;
  bool open_ = false;
  uint32_t sectorSize_ = 512, miniSectorSize_ = 64, miniCutoff_ = 4096;
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<Entry> dir_;
  std::string miniStream_;
  mutable std::string error_;
  Refusal refusal_ = Refusal::None;
};

}  // namespace ole
