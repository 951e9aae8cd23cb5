#include "velmorazip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <zlib.h>

#include "winapi/winapi.h"

namespace velmora {

tm_zip DosTime(std::time_t mtime) {
  tm_zip z{};
  if (mtime == 0) return z;
  std::tm t{};
  if (!localtime_r(&mtime, &t)) return z;
  const int year = t.tm_year + 1900;
  if (year < 1980) {
    z.tm_year = 1980;
    z.tm_mday = 1;
    return z;
  }
  if (year > 2107) {
    z = tm_zip{58, 59, 23, 31, 11, 2107};
    return z;
  }
  z.tm_sec = static_cast<uInt>(t.tm_sec > 59 ? 59 : t.tm_sec);
  z.tm_min = static_cast<uInt>(t.tm_min);
  z.tm_hour = static_cast<uInt>(t.tm_hour);
  z.tm_mday = static_cast<uInt>(t.tm_mday);
  z.tm_mon = static_cast<uInt>(t.tm_mon);
  z.tm_year = static_cast<uInt>(year);
  return z;
}

namespace {

// minizip's stdio file functions with the archive's path taken through the path mapping.
voidpf ZCALLBACK OpenMapped(voidpf, const void* filename, int mode) {
  if (!filename) return nullptr;
  const char* how = nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    how = "rb";
  else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    how = "r+b";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    how = "wb";
  return how ? win::OpenFile(static_cast<const char*>(filename), how) : nullptr;
}

// Opens a listed file for binary reading. Folders and other non-regular files count as
// files that cannot be opened (fopen on Linux would open a folder, and wait on a pipe).
std::FILE* OpenSource(const std::string& path, struct stat& st) {
  if (!win::IsFile(path)) return nullptr;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return nullptr;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// An entry with a UTF-8 name is marked as made on NTFS (host 11, version 2.0): Info-ZIP's
// unzip takes the names of entries made on MS-DOS as OEM code page text whatever bit 11 says.
constexpr uLong kMadeByNtfs = (11u << 8) | 20u;

// Packs one listed file; false after an error (the packing then stops). The source file is
// opened before its archive entry, so a file that cannot be read leaves no entry behind.
bool PackEntry(zipFile zf, const std::string& path, char* buffer, std::FILE* out) {
  struct stat st {};
  std::FILE* src = OpenSource(path, st);
  if (src) std::fprintf(out, "File : %s is %lld bytes\n", path.c_str(), static_cast<long long>(st.st_size));
  if (!src) {
    std::fprintf(out, "error in opening %s for reading\n", path.c_str());
    return false;
  }

  // The first block is read before the entry is opened: a file that opens but cannot be read
  // at all leaves no empty entry either.
  auto readBlock = [&](bool& error) {
    std::size_t n = std::fread(buffer, 1, kCopyBufferSize, src);
    error = n < kCopyBufferSize && !std::feof(src);
    if (error) std::fprintf(out, "error in reading %s\n", path.c_str());
    return n;
  };
  bool error = false;
  std::size_t got = readBlock(error);
  if (error && got == 0) {
    std::fclose(src);
    return false;
  }

  zip_fileinfo info{};
  info.tmz_date = DosTime(st.st_mtime);
  bool utf8 = false;
  const std::string name = StoredName(EntryName(path), utf8);
  const int zip64 = NeedsZip64(static_cast<uint64_t>(st.st_size)) ? 1 : 0;
  if (zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              kDeflateLevel, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                              utf8 ? kMadeByNtfs : 0 /* MS-DOS */, utf8 ? kUtf8NameFlag : 0,
                              zip64) != ZIP_OK) {
    std::fprintf(out, "error in opening %s in zipfile\n", path.c_str());
    std::fclose(src);
    return false;
  }

  // Every block of one or more bytes is written; a written block clears a short read's error.
  for (;;) {
    if (got > 0) {
      error = zipWriteInFileInZip(zf, buffer, static_cast<unsigned>(got)) != ZIP_OK;
      if (error) std::fprintf(out, "error in writing %s in the zipfile\n", path.c_str());
    }
    if (error || got == 0) break;
    got = readBlock(error);
  }
  std::fclose(src);
  if (error) return false;

  if (zipCloseFileInZip(zf) != ZIP_OK) {
    std::fprintf(out, "error in closing %s in the zipfile\n", path.c_str());
    return false;
  }
  return true;
}

// An empty file of this run's own in the archive's folder, named after the archive; its Linux
// path, or empty when the folder cannot take it. It gets the mode a new archive would get.
std::string CreateTempBeside(const std::string& archive) {
  const std::string target = win::MapPath(archive);
  if (target.empty()) return {};
  std::string folder = ".", base = target;
  const std::size_t slash = target.find_last_of('/');
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  std::string path = folder + "/." + base + ".XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return path;
}

}  // namespace

int Run(int argc, const char* const* argv, std::FILE* out, bool& packed) {
  packed = false;
  std::fprintf(out, "Velmora Zip Utility v.1.0\n");
  if (argc < 3) {
    std::fprintf(out, "USAGE: VelmoraZip.exe [zip file path] [path to filelist]");
    return 0;
  }
  const char* listPath = argv[2];
  std::vector<std::string> entries;
  if (!ReadZipFileList(listPath, entries)) {
    std::fprintf(out, "Error opening %s\n", listPath);
    return 1;
  }
  // A list of options alone names no file either.
  bool namesAFile = false;
  for (const std::string& e : entries) namesAFile = namesAFile || !IsOptionEntry(e);
  if (!namesAFile) {
    std::fprintf(out, "error: no files listed in %s\n", listPath);
    return 1;
  }
  char* buffer = static_cast<char*>(std::malloc(kCopyBufferSize));
  if (!buffer) {
    std::fprintf(out, "Error allocating memory\n");
    return -104;
  }

  const std::string archive = ArchivePath(argv[1]);
  const std::string temp = CreateTempBeside(archive);
  zlib_filefunc64_def io;
  fill_fopen64_filefunc(&io);
  io.zopen64_file = OpenMapped;
  zipFile zf = temp.empty() ? nullptr : zipOpen2_64(temp.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (zf)
    std::fprintf(out, "creating %s\n", archive.c_str());
  else
    std::fprintf(out, "error opening %s\n", archive.c_str());

  bool failed = zf == nullptr;
  std::size_t packedEntries = 0;
  for (std::size_t i = 0; zf && i < entries.size(); ++i) {
    if (IsOptionEntry(entries[i])) continue;
    if (!PackEntry(zf, entries[i], buffer, out)) {
      failed = true;
      break;
    }
    ++packedEntries;
  }
  bool closed = zipClose(zf, nullptr) == ZIP_OK;
  // Only an archive with at least one entry replaces the one that may be there already.
  if (closed && packedEntries > 0) closed = std::rename(temp.c_str(), win::MapPath(archive).c_str()) == 0;
  if (!closed) std::fprintf(out, "error in closing %s\n", archive.c_str());
  if (!temp.empty()) ::unlink(temp.c_str());   // gone already when it was renamed
  std::fflush(out);
  packed = true;
  std::free(buffer);
  return failed || !closed || packedEntries == 0 ? kPackingFailed : 0;
}

}  // namespace velmora
