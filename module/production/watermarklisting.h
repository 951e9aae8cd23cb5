// The reader of the watermark lister's listing (WatermarkListing, written by stampfind): its first
// non-empty line says "NOT A v8 DGN" or "NOT v8 DGN" for a file that is not a V8 design file; the
// next two carry nothing that is read (the second is "Watermark Start" when a block follows); then
// come watermark blocks in the line format of the design-file report, "Watermark Start" to
// "Watermark End". Only the first block is read. Lines are read as ReadLine reads them (non-empty,
// at most 512 characters); a key counts only at the start of a line of the listing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct WatermarkListingInfo {
  bool notV8 = false;
  bool watermarkFound = false;            // the third non-empty line starts "Watermark Start"
  std::vector<std::string> statusLines;   // the first block's lines starting "Watermark Status=", in order
  bool dictionariesSeen = false;          // a key line "Watermark ...Following Dictionaries=" was met
  std::vector<std::string> dictionaries;  // the lines after it: up to 40, until one starting "Watermark"
  bool endSeen = false;                   // the first block's "Watermark End" was read
};

// false when the listing cannot be opened.
bool ReadWatermarkListing(const std::string& path, WatermarkListingInfo& info);

// How a status line judges the drawing. Only the status "OK" passes; "Invalid", "???" and any
// other word are Other.
enum class WatermarkVerdict { Ok, FileModified, ConformFailed, Expired, Other };
WatermarkVerdict JudgeWatermarkStatus(std::string_view statusLine);
// The word after "Watermark Status=" without trailing blanks and control characters.
std::string WatermarkStatusWord(std::string_view statusLine);
