// Private header of the dgnwalk library: what its own .cpp files share and no user calls. Others
// include dgnwalk/dgnwalk.h.
#pragma once

#ifndef DGNWALK_INTERNAL
#error "a private header of the dgnwalk library; include dgnwalk/dgnwalk.h"
#endif

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "dgnwalk.h"

namespace dgnwalk {

// ---- zlib streams: the candidate rule of the reader and the editor ----------------------------
constexpr size_t kInflateLimit = 20000000;   // a stream inflates to less than this
constexpr int kMaxCandidates = 8;            // candidate zlib headers tried per stream
inline bool IsZlibHeader(unsigned char cmf, unsigned char flg) {
  return cmf == 0x78 && ((cmf << 8) | flg) % 31 == 0 && !(flg & 0x20);
}
// The 16-byte header a cache stream starts with, alone: its element counts (first and last word)
// zero and no compressed data after it. The CAD program writes the cache of a model without
// elements so; it is an empty cache, not a damaged one.
bool IsBareEmptyCache(std::string_view stream);

// ---- the directory of a design file ------------------------------------------------------------
// 0 when the compound file holds a design file whose directory is whole where the reader needs
// it; kNotV8 when it is no V8 design file; kDamaged when its names are damaged, a model lacks its
// header or the file its non-model caches. `why` then says which.
int CheckDesignDirectory(const ole::CompoundFile& cf, std::string& why);
// A compound file that Open refused as damaged: kDamaged when it is a design file (a name of its
// directory begins with "Dgn", as all a design file's own names do), kNotV8 when its directory
// holds no such name (another program's file), or could not be read at all (kDamaged: nothing
// tells it is not a design file).
int RefusedCompoundFile(const ole::CompoundFile& cf);

// ---- elements --------------------------------------------------------------------------------
// The longest element the walk reads (and the writer builds).
constexpr size_t kMaxElementBytes = 131072;
// True when the element chain of a cache runs whole to its end (an empty cache is whole);
// otherwise `brokenAt` is the byte where the walk stops.
bool ChainIsWhole(const Cache& cache, size_t& brokenAt);
const char* ElementTypeName(uint16_t type);
bool IsInroadsElement(const Element& e);
std::string DateText(double milliseconds);
int64_t PowerOf2(int n);   // 1 for n <= 0; saturates past 62
int64_t PowerOf4(int n);   // 1 for n <= 0; saturates past 31
// Windows wildcard test as the platform's file search applies it.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// ---- levels and views ------------------------------------------------------------------------
// Appends the tables (ids 1 and 7) and level entries (under id 1) of one cache.
void ReadLevelTables(const Cache& cache, std::vector<LevelTable>& tables);
void PrintLevels(Report& r, const std::vector<LevelTable>& tables);
ViewRecord ReadViewRecord(const Element& e);

// ---- watermarks ------------------------------------------------------------------------------
std::string WatermarkTypeText(const WatermarkRecord& rec);
std::string ExpiryText(const WatermarkRecord& rec);
// The date form "Wed Jan 02 02:03:55 1980" in local time.
std::string CtimeText(std::time_t t);

// ---- linkages as bytes (the element writer) --------------------------------------------------
// A linkage of `identifier` whose bytes after the identifier word are `payload`, padded to whole
// words; its header word gives its length so that both linkage walks step over it exactly.
std::string LinkageBytes(uint16_t identifier, std::string_view payload);
// A string linkage (0x56D2): string id, length, the 8-bit text and a terminating zero.
std::string StringLinkageBytes(uint32_t stringId, std::string_view text);

}  // namespace dgnwalk
