// VelmoraZip: packs the files named in a list file into one zip archive.
//
// The list and the archive path are Windows-1252 path texts; every file is reached through
// platform/winapi. Entries are raw deflate at level 5 under the file's base name, with the
// file's local last-write time as DOS date and time, in zip64 form from 4 GiB - 1 bytes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <minizip/zip.h>

namespace velmora {

constexpr std::size_t kMaxLineChars = 255;
constexpr std::size_t kMaxArchivePathChars = 255;
constexpr std::size_t kCopyBufferSize = 16384;
constexpr int kDeflateLevel = 5;
constexpr uint64_t kZip64Threshold = 0xFFFFFFFFull;

// The entries of a list file's bytes, as a text-mode read sees them: CR LF counts as LF,
// lines split at LF, the first byte 0xFF ends the list, each line at most 255 characters
// (a longer line is cut; a NUL ends its line's text). Every line counts, however many: a
// list is never cut short silently. A last line without line end is an entry; the end of a
// list that ends with a line end is not (no empty entry after it).
std::vector<std::string> ParseZipFileList(std::string_view bytes);

// Reads the list file through the path mapping; false when it cannot be opened.
bool ReadZipFileList(std::string_view listPath, std::vector<std::string>& entries);

// A line of exactly two characters beginning with '-' or '/' reads as an option.
bool IsOptionEntry(std::string_view entry);

// The name an entry is stored under: leading '\' and '/' skipped, then the text after the
// last '\' or '/'.
std::string EntryName(std::string_view path);

// The entry name as the archive stores it: UTF-8 (a Windows-1252 text is converted, UTF-8 as a
// Linux shell gives it is kept), with `utf8Flag` set when it holds any non-ASCII character so
// that readers take the bytes as UTF-8 (general-purpose bit 11).
std::string StoredName(std::string_view name, bool& utf8Flag);
constexpr unsigned long kUtf8NameFlag = 1ul << 11;

// The archive path: the first 255 characters, with ".zip" appended when there is no '.'.
std::string ArchivePath(std::string_view given);

// Local DOS date and time of a last-write time, held to the range the format can carry
// (1980-01-01 00:00:00 to 2107-12-31 23:59:58); all zero for time 0 (file not found).
tm_zip DosTime(std::time_t mtime);

// Whether a file of this size goes in as a zip64 entry.
inline bool NeedsZip64(uint64_t size) { return size >= kZip64Threshold; }

// Exit code of a run in which a listed file could not be packed, the archive could not be
// created or closed, or nothing was packed.
constexpr int kPackingFailed = 2;

// Compression runs on several threads, each entry whole on one of them; the archive takes the
// entries in list order from a window of at most kEntriesInFlightPerThread entries a thread, and
// an entry holds at most kHeldOutputBytes of compressed data not yet written (plus one output
// chunk) before its thread waits (for its turn, or for the writer). So at most that many entries
// are in flight, a file is never held whole, and the archive is the same for any thread count.
constexpr std::size_t kEntriesInFlightPerThread = 2;
constexpr std::size_t kHeldOutputBytes = std::size_t{4} << 20;
constexpr std::size_t kOutputChunkBytes = std::size_t{64} << 10;
constexpr unsigned kMaxPackThreads = 256;

// The number of compressing threads: $VELMORAZIP_THREADS when it is a whole number from 1 to 256,
// else the number of cores this process may run on (1 on a machine with one core). A value that
// is set but not such a number is named on `err` and the default is used.
unsigned PackThreads(std::FILE* err);

// The whole program short of the closing key wait: banner, argument and list checks,
// packing, messages on `out`. Returns the exit code; `packed` is set when the packing
// step ran (the caller then waits for a key press when standard input is a terminal).
// The archive is written to a temporary file beside it, which replaces an earlier archive of
// that name only when it holds at least one entry.
int Run(int argc, const char* const* argv, std::FILE* out, bool& packed);

}  // namespace velmora
