// The XML document record (dmsDocRecord): one document's file name, description and
// attribute values, one element a line, 8-bit Windows-1252 text. One writer and one reader
// can be open at a time for the whole module. Also the content-line reader that the record
// readers and several list and settings readers share.
// Results are 1 for success and 0 for failure unless said.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---- writer ----------------------------------------------------------------------------------
// Creates (replaces) the record file and writes the declaration, the root's start tag, the
// file name line (the record's own base name with the export file's extension), and the
// export file name and description lines when they are not empty (the description line also
// when empty with descriptionLine: a record whose attributes include one named description says
// that its first description element is the document's). 0 when a writer is open already or the
// file cannot be created.
int CreateDocRecord(std::string_view recordPath, std::string_view exportFileName,
                    std::string_view description, bool descriptionLine = false);
// The same with the description whole: a character outside the code page is written as its
// character reference. 0 also for a description XML cannot carry (a control character other than
// TAB, LF and CR).
int CreateDocRecord(std::string_view recordPath, std::string_view exportFileName,
                    std::wstring_view description, bool descriptionLine = false);
// Writes one element line. The value is escaped (',', '&', '<', '>' and line breaks as
// character references: ',' as "&#44;", '&' as "&#38;"), so it reads back byte for byte. 0
// without an open writer or for a tag that is not a plain XML name; the writer stays open
// either way.
int WriteDocRecordItem(std::string_view tag, std::string_view value);
// The same for a wide value, carried whole: a character outside the code page is written as its
// character reference. 0 also for a value XML cannot carry (a control character other than TAB,
// LF and CR) or one whose line the readers could not read back whole.
int WriteDocRecordItemW(std::string_view tag, std::wstring_view value);
// Writes the root's end tag and closes the file.
int FinishDocRecord();

// ---- readers ---------------------------------------------------------------------------------
// Opens a record and positions after the line that starts with "<dmsDocRecord>" (without
// regard to case). 0 when a reader is open already, the file cannot be opened or holds no
// such line (the file is closed again).
int OpenDocRecord(std::string_view recordPath);
// The next element: tag and the value with its references decoded, each at most 255
// characters. 0 at "</dmsDocRecord>", at the end of the file and for a line that is no element.
int ReadDocRecordItem(std::string& tag, std::string& value);
// The next element with its value whole as wide text (no cut; the bytes by the record's declared
// encoding, references as the characters they name); 0 as ReadDocRecordItem.
int ReadDocRecordItemW(std::string& tag, std::wstring& value);
// One element of a record as ReadDocRecordItemW gives it.
struct DocRecordElement {
  std::string tag;
  std::wstring value;
};
struct DocRecordElements {
  std::vector<DocRecordElement> items;   // in the order of the file
};
// Reads every element of a record (opened and closed here): 1 when it was read to its end tag,
// else 0 with no elements.
int ReadDocRecordElements(std::string_view recordPath, DocRecordElements& elements);
// 1 when the open reader has read the record up to its end tag (0 when a line that is no
// element or the end of the file stopped it earlier).
int DocRecordEnded();
// 1 when a reader was open and is closed now.
int CloseDocRecord();
// Opens the record, finds the first element whose tag equals tag (without regard to case),
// closes the record; value is empty when not found. A tag of the record's own lines (filename,
// exportFilename, description) finds the record's own line only, never the attribute of that
// name (DocRecordOwnLines).
int gettok(std::string_view recordPath, std::string_view tag, std::string& value);
// The same search without the log line.
int GetDocRecordValue(std::string_view tag, std::string& value, std::string_view recordPath);
// The value of the attribute named tag: the first element of that name that is not one of the
// record's own lines.
int GetDocRecordAttValue(std::string_view tag, std::string& value, std::string_view recordPath);
// The record's own description line whole (as ReadDocRecordItemW gives it). 1 when the record has
// one; 0 when it has none or cannot be opened.
int GetDocRecordDescription(std::string_view recordPath, std::wstring& description);

// ---- the record's own lines ------------------------------------------------------------------
// The record's own lines (filename, exportFilename, description: the document's file name, export
// file name and description) stand first, before the attributes. Fed the tags in file order, Own
// tells an element of one of those names (any case) as the record's own line when it is the first
// of its name and no attribute came before it; a later one stands among the attributes and is the
// attribute of that name. The lines other writers put beside the own ones (DocumentName,
// PWProject, File_format) end no run of own lines.
class DocRecordOwnLines {
 public:
  enum Line { kNone = -1, kFileName, kExportFileName, kDescription };
  // Which own line the element is; kNone for an attribute or another writer's line.
  Line Own(std::string_view tag);
  // The own line a tag names, whether or not an element of it is the record's own; kNone for any
  // other tag.
  static Line Named(std::string_view tag);

 private:
  bool attributes_ = false;   // an attribute came
  bool seen_[3] = {};         // an own line of each name came
};

// Whether a wide value can go into a record whole (XML can carry each of its characters).
bool DocRecordCanCarry(std::wstring_view value);

// ---- element text ----------------------------------------------------------------------------
// The writer's escape of a value (',', '&', '<', '>' and line breaks as references) and the
// readers' decoding of references into 8-bit text, for a program that edits a record in place.
std::string EscapeDocRecordValue(std::string_view value);
std::string DecodeDocRecordText(std::string_view text);

// ---- content lines ---------------------------------------------------------------------------
// The next content line of an 8-bit text file, skipping empty lines (a lone CR included) and
// lines that start with ';'. A leading control byte (the element lines' TAB, the LF of a CR LF
// pair) is dropped; LF ends a line and is not kept; any other control byte except TAB ends the
// line and stays as its last character; bytes from 0x80 up are text. A line of 512 bytes ends
// there. False at the end of the file (line unchanged) and for a line of 1 or 2 characters
// (which is stored); true otherwise.
bool ReadContentLine(std::FILE* file, std::wstring& line);
bool ReadContentLine(std::FILE* file, std::string& line);
