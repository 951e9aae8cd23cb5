// Stand-in for the parts of Win32 the system uses: Windows path texts mapped to Linux files,
// the registry (a text file in the registry export format), the user's language, the file
// version block, the scaled sleep and the one Windows-1252 <-> wchar_t codec.
//
// Every file access of the module and the tools goes through here. Path texts are 8-bit
// Windows-1252 Windows paths ("C:\temp\x.txt", "..\a/b"); see MapPath.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// ---- texts ---------------------------------------------------------------------------------
std::wstring Widen(std::string_view cp1252);          // Windows-1252 -> wide
std::string Narrow(std::wstring_view wide);            // wide -> Windows-1252, '?' where unmappable
std::string Cp1252ToUtf8(std::string_view cp1252);
std::string Utf8ToCp1252(std::string_view utf8);       // '?' where unmappable
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view utf8);        // invalid bytes become U+FFFD
char ToLower1252(char c);                              // also the accented capitals
char ToUpper1252(char c);
int CompareNoCase(std::string_view a, std::string_view b);   // <0, 0, >0 like _stricmp
bool EqualNoCase(std::string_view a, std::string_view b);
std::string Upper(std::string text);                   // every character by ToUpper1252
bool StartsWith(std::string_view text, std::string_view prefix);   // case counts
std::string BaseName(std::string_view name);           // the part after the last "\\", "/" or ":"
bool IsValidUtf8(std::string_view s);
// The text toolkit (textkit.cpp): the one lower-casing, trimming, case-blind prefix and suffix
// test and CSV field quoting of the module's Windows-1252 texts.
std::string Lower(std::string text);                   // every character by ToLower1252
// text without its leading and trailing characters found in chars.
std::string Trim(std::string_view text, std::string_view chars = " \t");
// Trim for a line read from a text file: blanks, tabs and the CR of a CR LF line end.
inline std::string TrimLine(std::string_view text) { return Trim(text, " \t\r"); }
bool StartsWithNoCase(std::string_view text, std::string_view prefix);   // as EqualNoCase compares
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// A field of a CSV line as RFC 4180 writes it: in double quotes, its quotes doubled, when it
// holds a comma, a double quote, a CR or an LF; otherwise as it is.
std::string CsvField(std::string_view text);

// ---- paths ---------------------------------------------------------------------------------
// The prefix the drive folders live under: $CORVANE_PREFIX, else $HOME/.corvane.
std::string Prefix();
// Windows path text -> Linux path. "X:" -> <prefix>/drive_x (made on first use, as a drive's
// root always exists); "\" and "/" both separate; each existing component is matched without
// regard to case (an entry of exactly that name wins, else the first match in sorted order), a
// missing one keeps the case it is given. A path starting with "/" is a Linux path already
// (its components are matched the same way). Windows-1252 bytes become UTF-8; a text that is
// valid UTF-8 already, as a Linux shell passes it, is kept. "." and ".." are resolved on the
// text, as Windows does. A path starting with one "\" is on drive C:, "\\server\share\..."
// maps to <prefix>/unc/server/share/... A relative path stays relative.
std::string MapPath(std::string_view winPath);

// ---- files and folders ---------------------------------------------------------------------
bool Exists(std::string_view path);                    // file or folder
bool IsFolder(std::string_view path);
bool IsFile(std::string_view path);
bool CreateFolder(std::string_view path);              // one level; true when it exists afterwards
bool CreateFolderTree(std::string_view path);          // all missing levels
bool RemoveFolder(std::string_view path);              // empty folder only
bool DeleteFile(std::string_view path);
// The copy keeps the source's last write time unless keepTimes is false (then it has the time
// it was written).
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists, bool keepTimes = true);
bool MoveFile(std::string_view from, std::string_view to);   // also across file systems
int64_t FileSize(std::string_view path);               // -1 when missing
bool IsReadOnly(std::string_view path);
bool SetReadOnly(std::string_view path, bool readOnly);
std::time_t FileTime(std::string_view path);           // last write, 0 when missing
// fopen through the mapping; mode as fopen's ("rb", "w", "a+"...). Creating a file creates it
// with the case it is given in a folder found without regard to case.
std::FILE* OpenFile(std::string_view path, const char* mode);
// OpenFile for a path MapPath gave already, so a caller that keeps a mapped path opens it again
// without walking its folders; refused as OpenFile refuses. The mode may also hold "e": the file
// is not inherited by programs started later.
std::FILE* OpenMappedFile(const std::string& mapped, const char* mode);
// A file only its owner may read or write, never opened through a symbolic link in its last
// component: "rb" opens it for reading, "wb" makes or empties it (mode 0600 when made).
std::FILE* OpenPrivateFile(std::string_view path, const char* mode);

struct FindEntry {
  std::string name;      // Windows-1252 file name without folder
  bool isFolder = false;
  int64_t size = 0;
  std::time_t mtime = 0;
  bool readOnly = false;
};
// Entries of the folder of `pattern` whose names match its last component with Windows
// wildcards ('*', '?', no regard to case; "*.*" also matches names without a dot). "." and
// ".." are not listed. Sorted without regard to case.
std::vector<FindEntry> FindFiles(std::string_view pattern);
// The names FindFiles lists, regular files only, without sizes, times and attributes: a look-up
// of its own only for a link or where the file system does not tell a file from a folder.
std::vector<std::string> FindFileNames(std::string_view pattern);
bool WildcardMatch(std::string_view pattern, std::string_view name);

// ---- environment, registry, language, version, sleep ---------------------------------------
bool GetEnv(const char* name, std::string& value);     // false when unset or empty (as on Windows)
// HKEY_LOCAL_MACHINE only. Key paths like "SOFTWARE\Bentley\MicroStation"; names compare
// without regard to case. The registry file: $CORVANE_REGISTRY, else <prefix>/system.reg.
bool RegKeyExists(std::string_view keyPath);
bool RegReadString(std::string_view keyPath, std::string_view valueName, std::string& value);
bool RegReadDword(std::string_view keyPath, std::string_view valueName, uint32_t& value);
// Direct subkey names of keyPath in the order the file lists them; false past the end.
bool RegEnumSubkey(std::string_view keyPath, int index, std::string& name);
std::string RegistryFile();

// German when $CORVANE_LANG (else $LANG) starts with "de".
bool UserLanguageIsGerman();

// The fixed file version of a module or program file: the four 16-bit parts, most
// significant first. False when the file has no version block.
bool GetFileVersion(std::string_view path, uint16_t parts[4]);

// Sleep scaled by $CORVANE_SLEEP_SCALE (default 1; 0 does not sleep).
void Sleep(unsigned milliseconds);
double SleepScale();
// The real time a child-process time-out stands for, as a factor: $CORVANE_TIMEOUT_SCALE (default
// 1). Waits scaled by $CORVANE_SLEEP_SCALE make the polls quick; the time-out still waits this
// share of the real time its polls stand for, so a slow child on a busy machine is not ended early.
double TimeoutScale();

}  // namespace win

// The version block a module or program carries (the fixed-file-info layout), placed in the
// binary with CORVANE_VERSION_BLOCK(a, b, c, d) in one of its source files.
#define CORVANE_VERSION_BLOCK(a, b, c, d)                                                      \
  extern "C" __attribute__((used)) const uint32_t corvane_fixed_file_info[5] = {            \
      0xFEEF04BDu, 0x00010000u, ((uint32_t)(a) << 16) | (uint32_t)(b),                         \
      ((uint32_t)(c) << 16) | (uint32_t)(d), 0x56435256u}
