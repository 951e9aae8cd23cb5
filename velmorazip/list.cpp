// The list reader and the name rules: no archive work here, so the fuzz target needs no minizip.
#include <cstdio>
#include <string>

#include "velmorazip.h"
#include "winapi/winapi.h"

namespace velmora {

namespace {

// The list reader's state, fed block by block so a list of any size is read in bounded memory.
struct ListReader {
  std::vector<std::string> entries;
  std::string line;
  bool cut = false;        // the rest of the current line is dropped (after a NUL or 255 characters)
  bool pendingCr = false;  // a CR whose successor is not known yet
  bool any = false;        // at least one byte before the end
  bool done = false;       // 0xFF met
  bool atLineEnd = false;  // the last byte that counted ended a line

  void Put(char c) {
    if (!cut && line.size() < kMaxLineChars) line += c;
  }
  // Returns false once nothing further can count.
  bool Feed(std::string_view bytes) {
    for (char c : bytes) {
      if (done) break;
      if (c == '\xFF') {  // reads as the end of the file
        done = true;
        break;
      }
      any = true;
      atLineEnd = false;
      if (pendingCr) {
        pendingCr = false;
        if (c != '\n') Put('\r');  // text mode turns only CR LF into LF
      }
      if (c == '\r') {
        pendingCr = true;
      } else if (c == '\n') {
        entries.push_back(line);
        line.clear();
        cut = false;
        atLineEnd = true;
      } else {
        if (c == '\0') cut = true;
        Put(c);
      }
    }
    return !done;
  }
  std::vector<std::string> Finish() {
    if (pendingCr) Put('\r');
    // A last line without line end is an entry; the empty text after a final line end is none.
    if (any && !(atLineEnd && line.empty())) entries.push_back(line);
    return std::move(entries);
  }
};

}  // namespace

std::vector<std::string> ParseZipFileList(std::string_view bytes) {
  ListReader reader;
  reader.Feed(bytes);
  return reader.Finish();
}

bool ReadZipFileList(std::string_view listPath, std::vector<std::string>& entries) {
  std::FILE* f = win::OpenFile(listPath, "rb");
  if (!f) return false;
  ListReader reader;
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0 && reader.Feed(std::string_view(block, n))) {
  }
  std::fclose(f);
  entries = reader.Finish();
  return true;
}

bool IsOptionEntry(std::string_view entry) {
  return entry.size() == 2 && (entry[0] == '-' || entry[0] == '/');
}

std::string EntryName(std::string_view path) {
  std::size_t start = path.find_first_not_of("\\/");
  if (start == std::string_view::npos) return {};
  path.remove_prefix(start);
  std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string StoredName(std::string_view name, bool& utf8Flag) {
  std::string stored = win::IsValidUtf8(name) ? std::string(name) : win::Cp1252ToUtf8(name);
  utf8Flag = false;
  for (char c : stored)
    if (static_cast<unsigned char>(c) >= 0x80) utf8Flag = true;
  return stored;
}

std::string ArchivePath(std::string_view given) {
  std::string path(given.substr(0, kMaxArchivePathChars));
  if (path.find('.') == std::string::npos) path += ".zip";
  return path;
}

}  // namespace velmora
