// The attribute editor's readers and its in-place record edit: the job file the add-in hands it
// ("tpl:<record path>" CR LF, then option tokens such as "ERR:1SUP:1"), the document record
// (one "<TAG>value</TAG>" element a line between "<dmsDocRecord>" and "</dmsDocRecord>") and the
// NAME=VALUE edit lines. Every reader is bounded; an edit replaces only the element text of the
// lines it names, so the declaration, line ends, indentation and every other byte stay as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

constexpr size_t kMaxJobBytes = 64 * 1024;
constexpr size_t kMaxRecordBytes = 1 << 20;
constexpr size_t kMaxPath = 1024;
constexpr size_t kMaxValue = 255;   // characters; the add-in's reader keeps no more
constexpr size_t kMaxEdits = 4096;

struct Job {
  std::string recordPath;       // Windows path text as written after "tpl:"
  bool reportErrors = true;     // ERR:1 (default): reasons go to standard error
  bool quiet = false;           // SUP:1: no summary of the changes on standard output
};
// False with a reason for a job without its "tpl:" line, with an empty or over-long path, or with
// an option that is not LETTERS:DIGITS. Unknown option names are ignored.
bool ParseJob(std::string_view bytes, Job& job, std::string& error);

// One editable element: the byte span of "<tag>value</tag>" (or "<tag/>") inside the record.
struct Element {
  std::string tag;      // as written
  std::string value;    // references decoded, Windows-1252
  size_t begin = 0;
  size_t end = 0;
};
struct Record {
  bool utf8 = false;    // the declaration names UTF-8; otherwise the text is Windows-1252
  std::vector<Element> elements;
};
// False with a reason when the bytes are over kMaxRecordBytes, hold no "<dmsDocRecord>" line or
// no "</dmsDocRecord>" after it (a cut-off record). Lines inside that are no simple element are
// kept but cannot be edited.
bool ParseRecord(std::string_view bytes, Record& record, std::string& error);

struct Edit {
  std::string name;
  std::string value;
};
// NAME=VALUE lines (CR LF or LF; blank lines skipped; the value may hold '='). False with a
// reason for a line without '=' or with an empty name, or for more than kMaxEdits lines.
bool ParseEdits(std::string_view text, std::vector<Edit>& edits, std::string& error);

// Element text as the add-in's record writer escapes it (',', '&', '<', '>' and line
// breaks as references, data/xmlrecord.h), from 8-bit text cut to kMaxValue characters; UTF-8
// for a record that declares it.
std::string EscapeValue(std::string_view value, bool utf8);
// Element text decoded as the add-in's reader does it: to 8-bit (Windows-1252) text, references
// resolved.
std::string DecodeValue(std::string_view text, bool utf8);

// Applies the edits to every element of each named tag (names without regard to case; a
// repeated tag is the last one the add-in reads, so all of them change). The record's own lines
// (its file name, export file name and description, DocRecordOwnLines) are no attributes: no edit
// changes them, a later element of such a name is the attribute. False with the unknown name in
// `error`, bytes unchanged, when a name matches no element.
bool ApplyEdits(std::string& bytes, const Record& record, const std::vector<Edit>& edits, std::string& error);

// The index of the first attribute element of that tag (without regard to case), or -1.
int FindElement(const Record& record, std::string_view name);
// Whether the element at index is one of the record's own lines (DocRecordOwnLines).
bool IsRecordOwnLine(const Record& record, size_t index);

}  // namespace tabulon
