/*
 * Turns a watermark listing into a WatermarkListingInfo, then grades its status lines. One forward
 * pass fills the info, with a shared line buffer and cursor carrying the position from read to
 * read. The judging functions keep no state and work on any one collected status line.
 */
#include "production/watermarklisting.h"

#include <cstdio>

#include "shell/helpers.h"
#include "winapi/winapi.h"

namespace {

constexpr size_t kMaxDictionaries = 40;
constexpr const char* kStatusKey = "Watermark Status=";

bool Holds(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

}  // namespace

bool ReadWatermarkListing(const std::string& path, WatermarkListingInfo& info) {
  // Reset before the open, so a failed open leaves defaults, not an earlier listing's results.
  info = WatermarkListingInfo();
  std::FILE* file = win::OpenFile(path, "rb");
  if (!file) return false;
  std::string line;
  // Keys count only where the listing writes them, at the start of a line: a text of the
  // drawing inside a line (a watermark's user or cell name) is never taken for one.
  LineCursor cursor;
  auto key = [&](const char* k) { return KeyLine(line, cursor, k); };
  ReadLineBytes(file, line, cursor);
  if (Holds(line, "NOT A v8 DGN") || Holds(line, "NOT v8 DGN")) {
    info.notV8 = true;
    std::fclose(file);
    // True means only that the listing was opened; callers must test notV8 themselves.
    return true;
  }
  ReadLineBytes(file, line, cursor);
  ReadLineBytes(file, line, cursor);
  info.watermarkFound = key("Watermark Start");
  bool pending = false;   // `line` already holds the next line to look at
  for (;;) {
    // A line that ended the dictionary list is examined here without a new read, so a "Watermark
    // End" or status line straight after the list is not lost.
    if (!pending) ReadLineBytes(file, line, cursor);
    pending = false;
    if (line.empty()) break;
    if (key("Watermark End")) {
      info.endSeen = true;
      break;
    }
    if (key(kStatusKey)) info.statusLines.push_back(line);
    if (key("Watermark ") && Holds(line, "Following Dictionaries=") && !info.dictionariesSeen) {
      info.dictionariesSeen = true;
      // At the 40th entry pending stays false and the outer loop reads on; surplus entries match
      // no key and are dropped.
      while (info.dictionaries.size() < kMaxDictionaries) {
        ReadLineBytes(file, line, cursor);
        if (line.empty()) break;
        if (key("Watermark")) {
          pending = true;
          break;
        }
        info.dictionaries.push_back(line);
      }
      if (!pending && line.empty()) break;
    }
  }
  std::fclose(file);
  return true;
}

std::string WatermarkStatusWord(std::string_view statusLine) {
  const size_t at = statusLine.find(kStatusKey);
  if (at == std::string_view::npos) return {};
  // "Watermark Status=OK" plus a trailing space and carriage return yields "OK".
  std::string word(statusLine.substr(at + std::char_traits<char>::length(kStatusKey)));
  while (!word.empty() && ((unsigned char)word.back() <= 32)) word.pop_back();
  return word;
}

WatermarkVerdict JudgeWatermarkStatus(std::string_view statusLine) {
  const std::string word = WatermarkStatusWord(statusLine);
  // Matching is exact and case-sensitive; a line without the key gives an empty word, hence Other.
  if (word == "OK") return WatermarkVerdict::Ok;
  if (word == "File Modified") return WatermarkVerdict::FileModified;
  if (word == "Conform Failed") return WatermarkVerdict::ConformFailed;
  if (word == "Watermark Expired") return WatermarkVerdict::Expired;
  return WatermarkVerdict::Other;
}
