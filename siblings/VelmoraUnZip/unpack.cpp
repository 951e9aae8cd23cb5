#include "unpack.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "winapi/winapi.h"

namespace fs = std::filesystem;

namespace velmora_unzip {

namespace {

// CP437's upper half as Unicode code points (the names of archives made without the UTF-8 flag).
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr size_t kNameMax = 4096;
constexpr size_t kBlock = 1 << 16;

struct Entry {
  std::string base1252;
  bool encrypted = false;
};

// Removes a folder and everything in it; quiet when it is not there.
void RemoveTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The staging folder beside the target, locked for the run (the lock dies with the process,
// however it ends) and removed with everything in it at the end.
class StagingFolder {
 public:
  enum class Take { Held, Busy, Failed };
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  ~StagingFolder() {
    if (fd_ < 0) return;
    RemoveTree(path_);  // removed while still locked, so no other run finds it half gone
    ::close(fd_);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  Take Acquire(std::string& reason) {
    // A run that ends removes the folder it held: a lock taken on a folder that is no longer
    // the one under the name is given up and taken again on the new one.
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::error_code ec;
      fs::create_directories(path_, ec);
      int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Take::Busy;
        reason = "cannot lock " + path_.string();
        return Take::Failed;
      }
      struct stat held, named;
      if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        fd_ = fd;
        // What a killed run left.
        for (auto it = fs::directory_iterator(path_, ec); !ec && it != fs::directory_iterator(); ++it)
          RemoveTree(it->path());
        return Take::Held;
      }
      ::close(fd);
    }
    reason = "cannot create " + path_.string();
    return Take::Failed;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// The test switch of Options::holdFifo (nothing happens when no one reads the FIFO).
void HoldForTest(const std::string& fifo) {
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, "held\n", 5) == 5) {
    pollfd p{fd, 0, 0};
    while (::poll(&p, 1, -1) >= 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
  }
  ::close(fd);
}

class Archive {
 public:
  explicit Archive(const std::string& path) : zip_(unzOpen64(path.c_str())) {}
  ~Archive() {
    if (zip_) unzClose(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  unzFile get() const { return zip_; }

 private:
  unzFile zip_;
};

enum class Copy { Ok, Damaged, BadPassword, WriteFailed };

// The traditional zip encryption's key stream (the archive format's own published scheme).
class ZipCrypto {
 public:
  explicit ZipCrypto(const std::string& password) : table_(get_crc_table()) {
    for (unsigned char c : password) Update(c);
  }
  // Decrypts n bytes in place; the keys live in locals meanwhile, since the bytes may alias them.
  void Decrypt(unsigned char* p, size_t n) {
    uint32_t k0 = k0_, k1 = k1_, k2 = k2_;
    const z_crc_t* t = table_;
    for (size_t i = 0; i < n; ++i) {
      unsigned temp = (k2 | 2) & 0xFFFF;
      unsigned char plain = static_cast<unsigned char>(p[i] ^ ((temp * (temp ^ 1)) >> 8));
      p[i] = plain;
      k0 = static_cast<uint32_t>(t[(k0 ^ plain) & 0xFF]) ^ (k0 >> 8);
      k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
      k2 = static_cast<uint32_t>(t[(k2 ^ (k1 >> 24)) & 0xFF]) ^ (k2 >> 8);
    }
    k0_ = k0;
    k1_ = k1;
    k2_ = k2;
  }

 private:
  uint32_t Crc(uint32_t crc, unsigned char c) const { return static_cast<uint32_t>(table_[(crc ^ c) & 0xFF]) ^ (crc >> 8); }
  void Update(unsigned char c) {
    k0_ = Crc(k0_, c);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = Crc(k2_, static_cast<unsigned char>(k1_ >> 24));
  }
  const z_crc_t* table_;
  uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

// Two blocks kept for the whole run: allocating them per entry made the heap grow and shrink
// with every file.
std::vector<unsigned char>& Buffer(int which) {
  static std::vector<unsigned char> blocks[2] = {std::vector<unsigned char>(kBlock), std::vector<unsigned char>(kBlock)};
  return blocks[which];
}

// Writes the entry's bytes and keeps their CRC.
struct Sink {
  std::FILE* f;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool Put(const unsigned char* p, size_t n) {
    crc = crc32(crc, p, static_cast<uInt>(n));
    return std::fwrite(p, 1, n, f) == n;
  }
};

// An encrypted entry: its raw bytes are decrypted here (the zip library leaves that out), then
// stored or inflated; the check byte and the CRC tell a wrong password.
Copy CopyEncrypted(unzFile zip, const unz_file_info64& info, const Options& options, Sink& sink) {
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) return Copy::Damaged;
  if (method != 0 && method != Z_DEFLATED) {
    unzCloseCurrentFile(zip);
    return Copy::Damaged;
  }
  ZipCrypto keys(options.password);
  std::vector<unsigned char>& in = Buffer(0);
  std::vector<unsigned char>& out = Buffer(1);
  size_t header = 0;
  unsigned char check = 0;
  z_stream z{};
  bool inflating = method == Z_DEFLATED;
  if (inflating && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    unzCloseCurrentFile(zip);
    return Copy::Damaged;
  }
  Copy result = Copy::Ok;
  bool ended = !inflating;
  for (;;) {
    int n = unzReadCurrentFile(zip, in.data(), static_cast<unsigned>(in.size()));
    if (n < 0) {
      result = Copy::Damaged;
      break;
    }
    if (n == 0) break;
    size_t start = 0;
    keys.Decrypt(in.data(), static_cast<size_t>(n));
    while (header < 12 && start < static_cast<size_t>(n)) {
      check = in[start++];
      if (++header == 12) {
        // The last header byte repeats the CRC's high byte, or the time's when a data descriptor follows.
        unsigned char want = (info.flag & 8) ? static_cast<unsigned char>((info.dosDate >> 8) & 0xFF)
                                             : static_cast<unsigned char>(info.crc >> 24);
        if (check != want) result = Copy::BadPassword;
      }
    }
    if (result != Copy::Ok) break;
    if (!inflating) {
      if (!sink.Put(in.data() + start, static_cast<size_t>(n) - start)) result = Copy::WriteFailed;
      if (result != Copy::Ok) break;
      continue;
    }
    z.next_in = in.data() + start;
    z.avail_in = static_cast<uInt>(static_cast<size_t>(n) - start);
    while (z.avail_in > 0 && !ended) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        result = Copy::BadPassword;
        break;
      }
      if (!sink.Put(out.data(), out.size() - z.avail_out)) result = Copy::WriteFailed;
      if (rc == Z_STREAM_END) ended = true;
      if (result != Copy::Ok) break;
    }
    if (result != Copy::Ok) break;
  }
  if (inflating) inflateEnd(&z);
  unzCloseCurrentFile(zip);
  if (result == Copy::Ok && (header < 12 || !ended || sink.crc != info.crc)) result = Copy::BadPassword;
  return result;
}

// Copies the current entry into out; the CRC is checked at the end.
Copy CopyEntry(unzFile zip, const unz_file_info64& info, const Options& options, const fs::path& out) {
  bool encrypted = (info.flag & 1) != 0;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return Copy::WriteFailed;
  Sink sink{f};
  Copy result = Copy::Ok;
  if (encrypted) {
    result = CopyEncrypted(zip, info, options, sink);
  } else if (unzOpenCurrentFile(zip) != UNZ_OK) {
    result = Copy::Damaged;
  } else {
    std::vector<unsigned char>& buf = Buffer(0);
    for (;;) {
      int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
      if (n < 0) {
        result = Copy::Damaged;
        break;
      }
      if (n == 0) break;
      if (!sink.Put(buf.data(), static_cast<size_t>(n))) {
        result = Copy::WriteFailed;
        break;
      }
    }
    int closed = unzCloseCurrentFile(zip);
    if (result == Copy::Ok && (closed != UNZ_OK || sink.crc != info.crc)) result = Copy::Damaged;
  }
  if (std::fclose(f) != 0 && result == Copy::Ok) result = Copy::WriteFailed;
  return result;
}

// The entry's name as Windows-1252: the UTF-8 name of an Info-ZIP Unicode-path extra field when
// one matches the stored name's CRC, else the stored name (UTF-8 by the flag, else CP437).
std::string EntryName(unzFile zip, unz_file_info64& info, bool& ok) {
  char name[kNameMax + 1];
  unsigned char extra[65536];
  ok = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, extra, sizeof extra, nullptr, 0) == UNZ_OK &&
       info.size_filename <= kNameMax;
  if (!ok) return {};
  std::string raw(name, info.size_filename);
  size_t size = std::min<size_t>(info.size_file_extra, sizeof extra);
  for (size_t p = 0; p + 4 <= size;) {
    unsigned tag = extra[p] | (extra[p + 1] << 8), len = extra[p + 2] | (extra[p + 3] << 8);
    if (p + 4 + len > size) break;
    if (tag == 0x7075 && len >= 5 && extra[p + 4] == 1) {
      uint32_t crc = extra[p + 5] | (extra[p + 6] << 8) | (extra[p + 7] << 16) | (uint32_t(extra[p + 8]) << 24);
      uLong own = crc32(0L, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
      if (crc == own) return EntryNameTo1252(std::string(reinterpret_cast<char*>(extra) + p + 9, len - 5), true);
    }
    p += 4 + len;
  }
  return EntryNameTo1252(raw, (info.flag & 0x800) != 0);
}

}  // namespace

std::string EntryNameTo1252(const std::string& raw, bool utf8Flag) {
  if (utf8Flag) return win::Utf8ToCp1252(raw);
  std::wstring wide;
  for (unsigned char c : raw) wide += c < 0x80 ? wchar_t(c) : wchar_t(kCp437High[c - 0x80]);
  return win::Narrow(wide);
}

std::string SafeBaseName(const std::string& name, std::string& reason) {
  reason.clear();
  if (name.empty()) {
    reason = "an entry without a name";
    return {};
  }
  if (name[0] == '/' || name[0] == '\\') {
    reason = "an absolute entry name: " + name;
    return {};
  }
  if (name.find(':') != std::string::npos) {
    reason = "an entry name with a drive: " + name;
    return {};
  }
  std::string base;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    std::string part = name.substr(start, i - start);
    if (part == "..") {
      reason = "an entry name with a \"..\" component: " + name;
      return {};
    }
    if (!part.empty()) base = part;
    else if (i == name.size()) base.clear();  // a trailing separator: a folder entry
    start = i + 1;
  }
  if (base == ".") {
    reason = "an entry named \".\": " + name;
    return {};
  }
  for (unsigned char c : base)
    if (c < 0x20) {
      reason = "an entry name with a control character";
      return {};
    }
  return base;
}

Result Unpack(const std::string& archive, const std::string& target, const Options& options, std::string& reason) {
  fs::path targetPath = fs::path(target);
  if (targetPath.has_filename() == false) targetPath = targetPath.parent_path();
  fs::path stagingPath = targetPath;
  stagingPath += "~unpacking";
  StagingFolder staging(stagingPath);
  switch (staging.Acquire(reason)) {
    case StagingFolder::Take::Held:
      break;
    case StagingFolder::Take::Busy:
      reason = "another run is unpacking into " + targetPath.string() + "; try again when it has finished";
      return Result::Busy;
    case StagingFolder::Take::Failed:
      return Result::Refused;
  }
  if (!options.holdFifo.empty()) HoldForTest(options.holdFifo);

  Archive zip(archive);
  if (!zip.get()) {
    reason = "not a zip archive: " + archive;
    return Result::Refused;
  }

  // First pass: every name is checked before anything is written.
  std::vector<Entry> entries;
  std::set<std::string> seen;
  for (int rc = unzGoToFirstFile(zip.get()); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip.get())) {
    if (rc != UNZ_OK) {
      reason = "the archive's directory is damaged";
      return Result::Refused;
    }
    unz_file_info64 info;
    bool ok;
    std::string name = EntryName(zip.get(), info, ok);
    if (!ok) {
      reason = "an entry's header is damaged or its name too long";
      return Result::Refused;
    }
    std::string why;
    std::string base = SafeBaseName(name, why);
    if (!why.empty()) {
      reason = why;
      return Result::Refused;
    }
    if (base.empty()) continue;  // a folder entry
    // Method 99 is the AES encryption: its entries cannot be read here, whatever the password.
    if (info.compression_method == 99) {
      reason = "the entry " + base + " is encrypted with AES, an encryption this tool does not support";
      return Result::Unsupported;
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
      reason = "the entry " + base + " is compressed with method " + std::to_string(info.compression_method) +
               ", which this tool does not support";
      return Result::Refused;
    }
    if (!seen.insert(win::Lower(base)).second) {
      reason = "two entries have the base name " + base;
      return Result::Refused;
    }
    entries.push_back({base, (info.flag & 1) != 0});
  }

  // Second pass: the same order, each entry read whole into the staging folder.
  size_t k = 0;
  for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK && k < entries.size(); rc = unzGoToNextFile(zip.get())) {
    unz_file_info64 info;
    bool ok;
    std::string name = EntryName(zip.get(), info, ok);
    if (!ok) break;
    std::string why;
    if (SafeBaseName(name, why).empty()) continue;
    const Entry& e = entries[k++];
    if (e.encrypted && !options.havePassword) {
      reason = "an encrypted entry and no password: " + e.base1252;
      return Result::PasswordNeeded;
    }
    switch (CopyEntry(zip.get(), info, options, stagingPath / win::Cp1252ToUtf8(e.base1252))) {
      case Copy::Ok:
        break;
      case Copy::BadPassword:
        reason = "the password does not open " + e.base1252 + " (or its bytes are damaged)";
        return Result::PasswordNeeded;
      case Copy::Damaged:
        reason = "a damaged entry: " + e.base1252;
        return Result::Refused;
      case Copy::WriteFailed:
        reason = "cannot write " + e.base1252;
        return Result::Refused;
    }
  }
  if (k != entries.size()) {
    reason = "the archive's directory is damaged";
    return Result::Refused;
  }

  std::error_code ec;
  fs::create_directories(targetPath, ec);
  if (!fs::is_directory(targetPath, ec)) {
    reason = "cannot create the target folder " + targetPath.string();
    return Result::Refused;
  }
  // A file of the target that an entry replaces waits in the staging folder until every entry
  // is in, so that a refusal can put it back.
  const fs::path kept = stagingPath / "~replaced";
  std::vector<bool> replaced(entries.size(), false);
  auto takeBack = [&](size_t moved) {
    for (size_t j = 0; j < moved; ++j) {
      const std::string file = win::Cp1252ToUtf8(entries[j].base1252);
      fs::remove(targetPath / file, ec);
      if (replaced[j]) fs::rename(kept / file, targetPath / file, ec);
    }
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    if (options.hangMidway && i == entries.size() / 2)
      for (;;) pause();
    const std::string file = win::Cp1252ToUtf8(entries[i].base1252);
    const fs::path to = targetPath / file;
    bool failed = false;
    if (fs::is_regular_file(fs::symlink_status(to, ec))) {
      fs::create_directories(kept, ec);
      fs::rename(to, kept / file, ec);
      failed = static_cast<bool>(ec);
      replaced[i] = !failed;
    }
    if (!failed) {
      fs::rename(stagingPath / file, to, ec);
      failed = static_cast<bool>(ec);
    }
    if (failed) {
      if (replaced[i]) fs::rename(kept / file, to, ec);
      takeBack(i);
      reason = "cannot move " + entries[i].base1252 + " into the target folder";
      return Result::Refused;
    }
  }
  return Result::Unpacked;
}

}  // namespace velmora_unzip
