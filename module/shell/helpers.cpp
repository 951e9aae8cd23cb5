// File, text and folder helpers shared by every command.
#include "shell/helpers.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "shell/log.h"
#include "mfc/afxwin.h"
#include "winapi/winapi.h"

namespace {

// Gives the commands their path splitting, file copying, folder emptying, line reading and text
// cleaning, on 8-bit texts and through the win layer. The line readers share ReadRawLine, which
// takes a file byte by byte; ReadLineBytes skips empty lines on top of it, and ReadLine widens the
// result. Because empty lines are skipped, an empty text from those two means the end of the file.
// The one piece of shared state is the KeepJournalledFiles hook, which EmptyFolder consults before
// it deletes.
constexpr size_t kTextMax = 511;   // paths and texts live in 512-byte buffers

void CutTo(std::string& text, size_t max) {
  if (text.size() > max) text.resize(max);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Builds a new text in one pass, so inserted text is not searched again. `from` must not be empty,
// or the position would never advance.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

// Reads one line of at most `max` bytes: LF, CR and NUL end it; a full line ends before the
// next character, which starts the following line (`cut`, when given, tells which). False at
// the end of the file with nothing read.
bool ReadRawLine(std::FILE* file, std::string& line, size_t max, bool stopAtCrNul, bool* cut = nullptr) {
  line.clear();
  if (cut) *cut = false;
  int c;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    // Set before the end-of-line test, so an empty line still returns true and only the end of the
    // file returns false.
    any = true;
    if (c == '\n' || (stopAtCrNul && (c == '\r' || c == 0))) return true;
    // Tested after the line end, so a line of exactly `max` bytes followed by its LF is not a cut
    // one. The extra byte is pushed back to start the next read.
    if (line.size() >= max) {
      std::ungetc(c, file);
      if (cut) *cut = true;
      return true;
    }
    line += (char)c;
  }
  return any;
}

}  // namespace

// "C:\data\a.b.txt" gives "C:", "\data\", "a.b" and ".txt". A path ending in a separator has an
// empty name and extension.
PathParts SplitPath(std::string_view path) {
  PathParts parts;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, 2));
    pos = 2;
  }
  size_t lastSep = std::string_view::npos;
  for (size_t i = pos; i < path.size(); ++i)
    if (IsSeparator(path[i])) lastSep = i;
  if (lastSep != std::string_view::npos) {
    parts.folder = std::string(path.substr(pos, lastSep + 1 - pos));
    pos = lastSep + 1;
  }
  // The dot is looked for only after the last separator, so the one in "C:\v1.2\file" is not taken
  // for an extension.
  std::string_view rest = path.substr(pos);
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(rest);
  } else {
    parts.name = std::string(rest.substr(0, dot));
    parts.ext = std::string(rest.substr(dot));
  }
  return parts;
}

std::string WithSlash(std::string_view folder) {
  std::string base(folder);
  if (!base.empty() && !IsSeparator(base.back())) base += '\\';
  return base;
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

// While this is null, EmptyFolder deletes without asking.
std::vector<std::string> (*KeepJournalledFiles)(std::string_view folder) = nullptr;

int EmptyFolder(std::string_view folder) {
  if (folder.empty()) return 0;
  const std::string base = WithSlash(folder);
  std::set<std::string> leave;
  if (KeepJournalledFiles)
    for (const std::string& path : KeepJournalledFiles(base)) leave.insert(win::MapPath(path));
  // Listed only after the hook has run, so files it moved out are no longer found.
  for (const win::FindEntry& e : win::FindFiles(base + "*.*")) {
    if (e.isFolder) continue;
    std::string path = base + e.name;
    if (leave.count(win::MapPath(path))) continue;
    // Windows refuses to delete a read-only file, so the flag is cleared first. A file that still
    // cannot be deleted does not change the result.
    if (e.readOnly) win::SetReadOnly(path, false);
    win::DeleteFile(path);
  }
  return 1;
}

int FileExists(std::string_view path) {
  if (path.empty()) return 0;
  if (path.find_first_of("*?") != std::string_view::npos) return win::FindFiles(path).empty() ? 0 : 1;
  return win::Exists(path) ? 1 : 0;
}

std::string FileErrorText() {
  // Copied at once, since later calls may change errno.
  const int error = errno;
  return error != 0 ? std::strerror(error) : "reason unknown";
}

int CopyFileAndWait(std::string_view source, std::string_view destination, int failIfExists) {
  std::string src(source), dst(destination);
  if (!win::CopyFile(src, dst, failIfExists != 0)) {
    WriteLog("\tcant copyfileA %s to %s: %s\n", src.c_str(), dst.c_str(), FileErrorText().c_str());
    return 0;
  }
  // Waits at most about 30 seconds (100 x 300 ms). A result of 0 after that leaves the copy in
  // place, so 0 does not prove that the destination is missing.
  for (int tries = 0; tries < 100; ++tries) {
    if (std::FILE* f = win::OpenFile(dst, "rb")) {
      std::fclose(f);
      return 1;
    }
    win::Sleep(300);
  }
  WriteLog("\ttook too long to copy %s\n", src.c_str());
  return 0;
}

int AppendFile(std::string_view source, std::string_view destination) {
  // The source is opened first, so a missing source does not create an empty destination.
  std::FILE* in = win::OpenFile(source, "rb");
  if (in == nullptr) return 0;
  std::FILE* out = win::OpenFile(destination, "ab");
  if (out == nullptr) {
    std::fclose(in);
    return 0;
  }
  char block[512];
  int ok = 1;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
    if (std::fwrite(block, 1, n, out) != n) {
      ok = 0;
      break;
    }
  }
  std::fclose(in);
  // Buffered bytes may be written only at the close, so its failure counts as a failed append.
  // Bytes already appended stay.
  if (std::fclose(out) != 0) ok = 0;
  return ok;
}

int RenameFile(std::string_view oldPath, std::string_view newPath) {
  return win::MoveFile(oldPath, newPath) ? 1 : 0;
}

// The result is always 1, even when a path such as "C:\a\" leaves the name empty.
int FileNameFromPath(std::string_view path, std::string& name) {
  size_t cut = path.find_last_of("\\/:");
  name = std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  CutTo(name, kTextMax);
  return 1;
}

int GetFileExtension(std::string_view path, std::string& extension) {
  PathParts parts = SplitPath(path);
  // A name ending in a dot has the extension ".", which becomes empty here and returns 0.
  extension = parts.ext.empty() ? "" : parts.ext.substr(1);
  return extension.empty() ? 0 : 1;
}

// The extension may come with or without its dot. "report.txt" with "csv" becomes "report.csv";
// "C:\a.b\report" becomes "C:\a.b\report.csv", as the search stops at the separator.
int SetFileExtension(std::string& path, std::string_view extension) {
  std::string ext(extension);
  if (ext.empty() || ext[0] != '.') ext.insert(ext.begin(), '.');
  if (path.size() < 2) return 0;
  size_t i = path.size() - 1;
  // Stops at index 1, so a dot that opens the whole text is not taken for an extension.
  for (; i >= 1; --i) {
    if (path[i] == '.') {
      path.resize(i);
      break;
    }
    if (IsSeparator(path[i])) break;   // the last component has no extension
  }
  path += ext;
  CutTo(path, kTextMax);
  return 1;
}

int IsInStringList(std::string_view text, const StringList& list) {
  std::wstring wide = win::Widen(text);
  for (const std::wstring& item : list)
    if (item == wide) return 1;
  return 0;
}

int LoadStringList(std::string_view path, StringList& list) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (f == nullptr) return 0;
  list.clear();
  std::string line;
  // Only LF ends a line here; the CR of a CR LF pair stays on the line and is removed by the
  // trimming below. Bytes beyond 510 become a further entry.
  while (ReadRawLine(f, line, 510, false)) {
    line.resize(std::strlen(line.c_str()));   // the text ends at a NUL
    // Removes up to three trailing control characters; blanks are kept and count in the exact
    // comparison of IsInStringList.
    for (int k = 0; k < 3 && !line.empty() && (unsigned char)line.back() < 32; ++k) line.pop_back();
    if (!line.empty()) list.push_back(win::Widen(line));
  }
  std::fclose(f);
  return 1;
}

void ReadLineBytes(std::FILE* file, std::string& text) {
  LineCursor cursor;
  ReadLineBytes(file, text, cursor);
}

void ReadLineBytes(std::FILE* file, std::string& text, LineCursor& cursor) {
  text.clear();
  std::string line;
  bool cut = false;
  while (ReadRawLine(file, line, 512, true, &cut)) {
    if (!line.empty()) {
      // Must read the old cut flag before the next statement replaces it. A 600-byte line arrives
      // as 512 bytes with lineStart true, then as 88 bytes with lineStart false.
      cursor.lineStart = !cursor.cut;
      cursor.cut = cut;
      text = std::move(line);
      return;
    }
    // An empty line, such as the one between CR and LF, has its own line end, so what follows
    // begins a new line.
    cursor.cut = false;
  }
}

// The cursor must be the one that the read of this line updated.
bool KeyLine(std::string_view line, const LineCursor& cursor, std::string_view key) {
  return cursor.lineStart && line.substr(0, key.size()) == key;
}

void ReadLine(std::FILE* file, std::wstring& text) {
  std::string line;
  ReadLineBytes(file, line);
  text = win::Widen(line);
}

// The copy is not byte for byte: empty lines vanish, each line ends in LF, and a line over 512
// bytes is split. The output stays open for the caller.
int CopyLinesToFile(std::string_view path, std::FILE* output) {
  std::FILE* in = win::OpenFile(path, "rb");
  if (in == nullptr) return 0;
  std::string line;
  for (ReadLineBytes(in, line); !line.empty(); ReadLineBytes(in, line)) {
    std::fputs(line.c_str(), output);
    std::fputs("\n", output);
  }
  std::fclose(in);
  return 1;
}

// In a,"b,c",d field 2 is b,c and field 3 is d: the skip jumps from the opening quote to the
// closing one before it looks for a comma. The first quote after the opening one closes the field,
// even if it is doubled.
int GetCsvField(std::string_view line, int n, std::string& field) {
  field.clear();
  size_t p = 0;
  for (int k = 1; k < n; ++k) {
    if (p < line.size() && line[p] == '"') {
      size_t close = line.find('"', p + 1);
      if (close == std::string_view::npos) return 0;   // an unclosed quote holds the rest
      p = close;
    }
    size_t comma = line.find(',', p);
    if (comma == std::string_view::npos) return 0;
    // May land on the end of the line: field 2 of "a," is empty and still returns 1.
    p = comma + 1;
  }
  size_t end;
  if (p < line.size() && line[p] == '"') {
    ++p;
    end = line.find('"', p);
    if (end == std::string_view::npos) end = line.size();
  } else {
    end = line.find(',', p);
    if (end == std::string_view::npos) end = line.find('\n', p);
    if (end == std::string_view::npos) end = line.size();
  }
  if (p > line.size()) p = line.size();
  field = std::string(line.substr(p, end - p));
  // Drops up to two trailing control characters, such as the CR left before a line end.
  for (int k = 0; k < 2 && !field.empty() && (unsigned char)field.back() < 32; ++k) field.pop_back();
  return 1;
}

void SanitizeText(std::string& text) {
  ReplaceAll(text, ",", "_");
  ReplaceAll(text, "%", "pc");
  ReplaceAll(text, "&", "_");
  ReplaceAll(text, ";", "_");
  ReplaceAll(text, "'", "_");
  ReplaceAll(text, "\"", "_");
  ReplaceAll(text, "@", "at");
  // The cut comes last because "%" and "@" each grow to two characters.
  CutTo(text, kTextMax);
}

void CommasToSemicolons(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') continue;
    text[i] = ';';
    // When 255 or more characters follow a replaced comma, the text ends at that semicolon. In a
    // 300-character text, a first comma at index 10 leaves 11 characters; one at index 100 has 199
    // after it and nothing is cut.
    if (text.size() - (i + 1) >= 255) {
      text.resize(i + 1);
      break;
    }
  }
}

void XmlUnescape(std::string& text) {
  // One pass, so an escaped escape ("&amp;amp;") is undone once only.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Only these two escapes are undone, in exactly this spelling; others pass through unchanged.
    // The second becomes the single byte for the degree sign.
    if (text.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 5;
    } else if (text.compare(i, 8, "&#x00b0;") == 0) {
      out += '\xB0';
      i += 8;
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

int BrowseForFolder(std::string& path, std::string_view /*initialPath: the picker starts at the desktop*/,
                    const char* title) {
  std::string chosen;
  // When the picker reports no choice, path keeps its old text.
  if (!PickFolder(title ? title : "", chosen)) return 0;
  CutTo(chosen, 255);
  path = chosen;
  return path.empty() ? 0 : 1;
}
