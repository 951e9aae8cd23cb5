/*
 * Turns the job text, the document record and the edit lines into structures, and splices new
 * values into the record's bytes. ParseRecord reads line by line and stores with each element the
 * byte span it covers; ApplyEdits replaces those spans, so it must get the very bytes that were
 * parsed. Values are held as Windows-1252 text and pass through DecodeValue and EscapeValue on the
 * way in and out, while tags keep the record's own encoding. The parsers return false with a
 * reason in error, whereas ApplyEdits puts only the unknown name there.
 */
#include "record.h"

#include <algorithm>
#include <cstdlib>

#include "data/xmlrecord.h"
#include "winapi/winapi.h"

namespace tabulon {
namespace {

std::string_view TrimLeft(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  // A line of blanks alone gives npos, and substr would throw on that, so it becomes an empty
  // view.
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

// Takes unsigned char because plain char may be signed, and then no byte would reach 0x80. Those
// high bytes cover accented letters in Windows-1252 as well as the parts of UTF-8 sequences.
bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || c >= 0x80;
}

bool IsName(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsNameChar(static_cast<unsigned char>(c)); });
}

// Parses one line as "<tag>value</tag>" or "<tag/>"; `offset` is the line's place in the record.
bool ParseElement(std::string_view line, size_t offset, bool utf8, Element& element) {
  // The span starts at "<", so an edit leaves the indentation alone. For "  <A>xy</A>" at offset
  // 10, lead is 2, begin becomes 12 and end 12 + 5 + 1 + 3 = 21, just past the closing ">".
  const size_t lead = line.size() - TrimLeft(line).size();
  line.remove_prefix(lead);
  offset += lead;
  if (line.size() < 3 || line[0] != '<') return false;
  const size_t close = line.find('>');
  if (close == std::string_view::npos) return false;
  std::string_view tag = line.substr(1, close - 1);
  if (!tag.empty() && tag.back() == '/') {
    tag.remove_suffix(1);
    if (!IsName(tag)) return false;
    element.tag = std::string(tag);
    element.value.clear();
    element.begin = offset;
    element.end = offset + close + 1;
    return true;
  }
  if (!IsName(tag)) return false;
  // The value ends at the first "<", which must open the matching end tag on the same line; an
  // element holding another element is therefore refused. Text after the end tag stays outside the
  // span.
  const size_t valueEnd = line.find('<', close + 1);
  if (valueEnd == std::string_view::npos) return false;
  const std::string_view rest = line.substr(valueEnd);
  // The size test comes first, as it makes the reads of rest[1] and rest[tag.size() + 2] valid.
  if (rest.size() < tag.size() + 3 || rest[1] != '/' || !win::EqualNoCase(rest.substr(2, tag.size()), tag) ||
      rest[tag.size() + 2] != '>')
    return false;
  element.tag = std::string(tag);
  element.value = DecodeValue(line.substr(close + 1, valueEnd - close - 1), utf8);
  element.begin = offset;
  element.end = offset + valueEnd + tag.size() + 3;
  return true;
}

}  // namespace

bool ParseJob(std::string_view bytes, Job& job, std::string& error) {
  job = Job();
  if (bytes.size() > kMaxJobBytes) {
    error = "the job file is too large";
    return false;
  }
  size_t at = bytes.find_first_not_of("\r\n \t");
  if (at == std::string_view::npos || !win::StartsWithNoCase(bytes.substr(at), "tpl:")) {
    error = "the job file has no tpl: line";
    return false;
  }
  at += 4;
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // stop before it.
  size_t eol = bytes.find_first_of(std::string_view("\r\n\0", 3), at);
  if (eol == std::string_view::npos) eol = bytes.size();
  std::string_view path = bytes.substr(at, eol - at);
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.remove_suffix(1);
  if (path.empty() || path.size() > kMaxPath) {
    error = path.empty() ? "the job names no record" : "the record path in the job is too long";
    return false;
  }
  job.recordPath = std::string(path);
  // The options: LETTERS:DIGITS tokens, written one after another or a line each.
  for (size_t i = eol; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < bytes.size() && ((bytes[j] >= 'A' && bytes[j] <= 'Z') || (bytes[j] >= 'a' && bytes[j] <= 'z'))) ++j;
    if (j == i || j >= bytes.size() || bytes[j] != ':') {
      error = "the job holds an option that is not NAME:NUMBER";
      return false;
    }
    const std::string_view name = bytes.substr(i, j - i);
    // At most nine digits are taken, so the number fits a long. A tenth digit would start the next
    // token and fail there for want of a letter. Since a token ends with its digits, "ERR:1SUP:0"
    // reads as two options.
    size_t k = ++j;
    while (k < bytes.size() && bytes[k] >= '0' && bytes[k] <= '9' && k - j < 9) ++k;
    if (k == j) {
      error = "the job holds an option that is not NAME:NUMBER";
      return false;
    }
    const bool on = std::strtol(std::string(bytes.substr(j, k - j)).c_str(), nullptr, 10) != 0;
    // Other option names are accepted and ignored; of a repeated option the last one counts.
    if (win::EqualNoCase(name, "ERR")) job.reportErrors = on;
    else if (win::EqualNoCase(name, "SUP")) job.quiet = on;
    i = k;
  }
  return true;
}

// Succeeds only when the end tag is met, and whatever follows it is not read. Without it the
// elements are dropped, so a cut-off record can't be edited.
bool ParseRecord(std::string_view bytes, Record& record, std::string& error) {
  record = Record();
  if (bytes.size() > kMaxRecordBytes) {
    error = "the record is too large";
    return false;
  }
  bool inRecord = false;
  for (size_t at = 0; at < bytes.size();) {
    size_t eol = bytes.find_first_of(std::string_view("\r\n\0", 3), at);
    if (eol == std::string_view::npos) eol = bytes.size();
    const std::string_view line = bytes.substr(at, eol - at);
    const std::string_view text = TrimLeft(line);
    const size_t offset = at;
    at = eol + 1;
    if (!inRecord) {
      if (win::StartsWithNoCase(text, "<?xml")) {
        // The encoding has to be known before the first element, because ParseElement decodes
        // values with it.
        record.utf8 = win::Lower(std::string(text)).find("utf-8") != std::string::npos;
      }
      inRecord = win::StartsWithNoCase(text, "<dmsDocRecord>");
      continue;
    }
    if (win::StartsWithNoCase(text, "</dmsDocRecord>")) return true;
    Element element;
    // Lines that are not a whole element are passed over without an error; ApplyEdits keeps them
    // since no span covers them.
    if (ParseElement(line, offset, record.utf8, element)) record.elements.push_back(std::move(element));
  }
  error = inRecord ? "the record has no end tag (cut off?)" : "the file is no document record";
  record.elements.clear();
  return false;
}

// Splits at the first "=", trimming the name but not the value: "A = b=c" gives the name "A" and
// the value " b=c". A line with nothing after the "=" sets an empty value.
bool ParseEdits(std::string_view text, std::vector<Edit>& edits, std::string& error) {
  edits.clear();
  for (size_t at = 0; at < text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimLeft(line).empty()) continue;
    const size_t eq = line.find('=');
    std::string_view name = eq == std::string_view::npos ? line : line.substr(0, eq);
    name = TrimLeft(name);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (eq == std::string_view::npos || name.empty()) {
      error = "the edit line \"" + std::string(line.substr(0, 80)) + "\" is not NAME=VALUE";
      return false;
    }
    if (edits.size() == kMaxEdits) {
      error = "too many edit lines";
      return false;
    }
    edits.push_back({std::string(name), std::string(line.substr(eq + 1))});
  }
  return true;
}

std::string EscapeValue(std::string_view value, bool utf8) {
  // The cut comes before the escaping, so it can't split a character reference. The escaped text
  // may be longer than kMaxValue.
  const std::string text = EscapeDocRecordValue(value.substr(0, kMaxValue));
  return utf8 ? win::Cp1252ToUtf8(text) : text;
}

std::string DecodeValue(std::string_view text, bool utf8) {
  // Bytes to 8-bit text first, then the references, as the add-in's reader does.
  return DecodeDocRecordText(utf8 ? win::Utf8ToCp1252(text) : std::string(text));
}

// Replays the tags from the first one through a fresh DocRecordOwnLines, so the answer for a line
// can take the lines before it into account. An index past the end gives false.
bool IsRecordOwnLine(const Record& record, size_t index) {
  DocRecordOwnLines lines;
  for (size_t i = 0; i < record.elements.size(); ++i) {
    const bool own = lines.Own(record.elements[i].tag) != DocRecordOwnLines::kNone;
    if (i == index) return own;
  }
  return false;
}

// Gives the first match that is not one of the record's own lines; a name found only on such a
// line counts as not held.
int FindElement(const Record& record, std::string_view name) {
  for (size_t i = 0; i < record.elements.size(); ++i)
    if (win::EqualNoCase(record.elements[i].tag, name) && !IsRecordOwnLine(record, i))
      return static_cast<int>(i);
  return -1;
}

bool ApplyEdits(std::string& bytes, const Record& record, const std::vector<Edit>& edits, std::string& error) {
  // Every name first: an unknown one leaves the record as it was.
  for (const Edit& e : edits) {
    if (FindElement(record, e.name) < 0) {
      error = e.name;
      return false;
    }
  }
  // The last edit of a name wins; the elements are rewritten from the end so earlier spans hold.
  std::string out = bytes;
  for (size_t n = record.elements.size(); n-- > 0;) {
    const Element& el = record.elements[n];
    if (IsRecordOwnLine(record, n)) continue;
    const Edit* edit = nullptr;
    // No break here: running through all edits is what lets the last one of a name win.
    for (const Edit& e : edits)
      if (win::EqualNoCase(el.tag, e.name)) edit = &e;
    if (!edit || el.end > out.size() || el.begin > el.end) continue;
    // Both tags are written from the stored one, so the record's spelling survives an edit name in
    // other case. An element written as "<A/>" comes out as "<A>value</A>".
    out.replace(el.begin, el.end - el.begin,
                "<" + el.tag + ">" + EscapeValue(edit->value, record.utf8) + "</" + el.tag + ">");
  }
  bytes = std::move(out);
  return true;
}

}  // namespace tabulon
