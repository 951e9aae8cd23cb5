// Small helpers on 8-bit Windows path texts and texts: work folders, file tests, copies,
// line and comma-separated field readers, and the cleaning of texts for report files.
// Results are 1 for success and 0 for failure unless said.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "shell/environment.h"   // StringList

// The folder with a separator at its end ('\\' added when it has none); empty stays empty.
std::string WithSlash(std::string_view folder);
// The folder without the separators at its end (a lone "\\" or "/" stays).
std::string WithoutSlash(std::string folder);
// Deletes every file directly in the folder (sub-folders stay); 0 only for an empty path. The
// files KeepJournalledFiles names (when set) are first moved out or left.
int EmptyFolder(std::string_view folder);
// The emptying's guard, set by the data layer: moves out of the folder the working files that
// journals of runs that ended name in it, and gives those to leave (a live run's).
extern std::vector<std::string> (*KeepJournalledFiles)(std::string_view folder);
// 1 when a file or folder matches the path; wildcards allowed in the last component.
int FileExists(std::string_view path);
// The system's reason for the last failed file operation (the text of errno, "Permission
// denied"), for its log line; "reason unknown" when none was left. Call it before anything else
// touches a file.
std::string FileErrorText();
// Copies, then waits (up to 100 x 300 ms) until the copy can be opened for reading.
int CopyFileAndWait(std::string_view source, std::string_view destination, int failIfExists);
// Appends the bytes of source to destination (created when missing).
int AppendFile(std::string_view source, std::string_view destination);
int RenameFile(std::string_view oldPath, std::string_view newPath);
// The text after the last '\', '/' or ':'; the whole path when there is none.
int FileNameFromPath(std::string_view path, std::string& name);
// The last component's extension without its dot; empty and 0 when there is none.
int GetFileExtension(std::string_view path, std::string& extension);
// Replaces the last component's extension (or appends one); 0 for a path under 2 characters.
int SetFileExtension(std::string& path, std::string_view extension);

int IsInStringList(std::string_view text, const StringList& list);
// Replaces the list by the file's names: one a line, up to 510 bytes, trailing control
// characters cut, empty lines skipped. 0 (list unchanged) when the file cannot be opened.
int LoadStringList(std::string_view path, StringList& list);

// The next non-empty line of an open 8-bit text file; empty at the end of the file. CR, LF
// and NUL end a line; a line of 512 characters ends there and the rest starts the next.
void ReadLine(std::FILE* file, std::wstring& text);
// The same line rules, the line kept as 8-bit text.
void ReadLineBytes(std::FILE* file, std::string& text);
// The same, for a reader that matches a key only where the file writes it, at the start of a
// line: the cursor (kept by the reader from one line to the next, fresh for a new file) tells
// whether the line read begins a line of the file. The rest of a line cut at 512 characters
// begins inside that line, so a text in it can never be taken for a key.
struct LineCursor {
  bool lineStart = true;   // the last line read begins a line of the file
  bool cut = false;        // the last line read was cut at 512 characters
};
void ReadLineBytes(std::FILE* file, std::string& text, LineCursor& cursor);
// True when the line begins a line of the file and starts with `key`.
bool KeyLine(std::string_view line, const LineCursor& cursor, std::string_view key);
int CopyLinesToFile(std::string_view path, std::FILE* output);

// Field n (from 1) of a comma-separated line; a quoted field may hold commas, and one whose
// closing quote is missing runs to the end of the line. 0 when the line has fewer fields.
int GetCsvField(std::string_view line, int n, std::string& field);

// Report-file cleaning. Results are cut at 511 characters.
void SanitizeText(std::string& text);
void CommasToSemicolons(std::string& text);
void XmlUnescape(std::string& text);

// The folder picker; 1 when a folder was chosen (path at most 255 characters).
int BrowseForFolder(std::string& path, std::string_view initialPath, const char* title);

// Splits a Windows path text as _splitpath does ('\' and '/' separate folders, ':' ends the
// drive): drive ("C:"), folder (ending in a separator), base name, extension (with its dot).
struct PathParts {
  std::string drive, folder, name, ext;
};
PathParts SplitPath(std::string_view path);
