// The XML document record: writer, readers and the shared content-line reader.
#include "data/xmlrecord.h"

#include <cstdio>
#include <cstring>

#include "shell/helpers.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace {

std::FILE* DocRecordOut = nullptr;   // the one open writer
std::FILE* DocRecordIn = nullptr;    // the one open reader
bool DocRecordInUtf8 = false;        // the open record declares UTF-8
bool DocRecordInEnded = false;       // the open reader has met the end tag

constexpr size_t kLineBytes = 512;       // content lines of list and settings files
constexpr size_t kRecordLineBytes = 8192;  // element lines: long values grow by escaping
constexpr size_t kMaxText = 255;

// Reads the next content line (empty lines and ';' lines skipped). False only at the end
// of the file with nothing read.
bool NextContentLine(std::FILE* file, std::string& line, size_t maxBytes) {
  for (;;) {
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c < 0x20) c = std::fgetc(file);   // a leading control byte is dropped once
    while (c != EOF) {
      if (c == '\n') break;
      if (c < 0x20 && c != '\t') {
        if (c != 0) line.push_back(static_cast<char>(c));
        break;
      }
      line.push_back(static_cast<char>(c));
      if (line.size() >= maxBytes) break;
      c = std::fgetc(file);
    }
    // A lone CR is the blank line of a CR LF file: passed over like any empty line.
    if (line.empty() || line == "\r" || line[0] == ';') {
      if (c == EOF) return false;
      continue;
    }
    return true;
  }
}

// Bytes the Windows-1252 code page leaves undefined: written as character references so that
// a decoder of that code page accepts the file.
bool UndefinedIn1252(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// Escapes a value for an element line. A comma in an attribute value is carried as the character
// reference "&#44;": no bare comma reaches the peers that read these files, and every reader gives
// the ',' back.
std::string EscapeText(std::string_view text, bool attributeValue) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char ch : text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    switch (ch) {
      case ',': out += attributeValue ? "&#44;" : ","; break;
      case '&': out += "&#38;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += '\t'; break;
      default:
        if (b < 0x20) {
          out += ' ';   // XML cannot carry other control characters at all
        } else if (UndefinedIn1252(b)) {
          out += "&#" + std::to_string(b) + ";";
        } else {
          out += ch;
        }
    }
  }
  return out;
}

bool IsXmlName(std::string_view tag) {
  if (tag.empty()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(tag[i]);
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
                        (b >= 0xC0 && b != 0xD7 && b != 0xF7);
    const bool other = (b >= '0' && b <= '9') || b == '-' || b == '.';
    if (!(letter || (i > 0 && other))) return false;
  }
  return true;
}

// Appends one character code: its 8-bit form to 8-bit text, the code itself to wide text.
void AppendCode(std::string& out, unsigned long code) {
  if (code < 0x100) {
    out.push_back(static_cast<char>(code));
  } else {
    out += win::Narrow(std::wstring(1, static_cast<wchar_t>(code)));
  }
}
void AppendCode(std::wstring& out, unsigned long code) { out.push_back(static_cast<wchar_t>(code)); }

// Decodes the predefined entities and character references; any other '&' stays as it is.
template <typename Char>
std::basic_string<Char> DecodeReferences(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != Char('&')) {
      out.push_back(text[i]);
      continue;
    }
    const size_t semi = text.find(Char(';'), i);
    if (semi == std::basic_string_view<Char>::npos || semi - i > 10) {
      out.push_back(Char('&'));
      continue;
    }
    // The reference's name as plain text (it is ASCII or no reference at all).
    std::string name;
    for (const Char c : text.substr(i + 1, semi - i - 1))
      name.push_back(static_cast<unsigned long>(c) < 0x80 ? static_cast<char>(c) : '\x7f');
    static const struct { const char* name; char ch; } kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& n : kNamed) {
      if (name == n.name) {
        out.push_back(Char(n.ch));
        done = true;
        break;
      }
    }
    if (!done && name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits = name.substr(hex ? 2 : 1);
      // Digits only: strtoul would also take leading blanks and a sign.
      const bool allDigits =
          !digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
      char* end = nullptr;
      const unsigned long code = allDigits ? std::strtoul(digits.c_str(), &end, hex ? 16 : 10) : 0;
      if (end && *end == '\0' && code > 0 && code <= 0x10FFFF) {
        AppendCode(out, code);
        done = true;
      }
    }
    if (done) {
      i = semi;
    } else {
      out.push_back(Char('&'));
    }
  }
  return out;
}

std::string DecodeText(std::string_view text) { return DecodeReferences(text); }

// Whether XML can carry the character at all (a control character other than TAB, LF and CR
// cannot be written, not even as a reference).
bool XmlCarries(unsigned long c) {
  return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

// Escapes a wide value for an element line as EscapeText escapes 8-bit text; a character outside
// the code page is written as its character reference. False when a character cannot be carried.
bool EscapeWide(std::wstring_view value, std::string& out, bool attributeValue = true) {
  out.clear();
  out.reserve(value.size() + 16);
  for (const wchar_t ch : value) {
    const unsigned long code = static_cast<unsigned long>(ch);
    if (!XmlCarries(code) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF)
      return false;
    const std::string narrow = win::Narrow(std::wstring_view(&ch, 1));
    if (narrow == "?" && ch != L'?') {
      out += "&#" + std::to_string(code) + ";";
    } else {
      out += EscapeText(narrow, attributeValue);
    }
  }
  return true;
}

void CutText(std::string& text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
}

}  // namespace

// ---- writer ----------------------------------------------------------------------------------

namespace {

// Writes lines 1 to 5; `description` is the description line's text as it goes into the file.
int CreateRecordFile(std::string_view recordPath, std::string_view exportFileName, const std::string& description,
                     bool descriptionLine) {
  if (DocRecordOut) return 0;
  std::FILE* f = win::OpenFile(recordPath, "wb");
  if (!f) return 0;
  // A buffer of its own (one writer is open at a time): the stream asks the file for none.
  static char buffer[8192];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  const std::string fileName = SplitPath(recordPath).name + SplitPath(exportFileName).ext;
  std::fputs("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<dmsDocRecord>\r\n", f);
  std::fprintf(f, "\t<filename>%s</filename>\r\n", EscapeText(fileName, false).c_str());
  if (!exportFileName.empty())
    std::fprintf(f, "\t<exportFilename>%s</exportFilename>\r\n",
                 EscapeText(exportFileName, false).c_str());
  if (!description.empty() || descriptionLine)
    std::fprintf(f, "\t<description>%s</description>\r\n", description.c_str());
  if (std::ferror(f)) {
    std::fclose(f);
    return 0;
  }
  DocRecordOut = f;
  return 1;
}

}  // namespace

int CreateDocRecord(std::string_view recordPath, std::string_view exportFileName,
                    std::string_view description, bool descriptionLine) {
  return CreateRecordFile(recordPath, exportFileName, EscapeText(description, false), descriptionLine);
}

int CreateDocRecord(std::string_view recordPath, std::string_view exportFileName,
                    std::wstring_view description, bool descriptionLine) {
  std::string text;
  if (DocRecordOut || !EscapeWide(description, text, false) || text.size() + 32 > kRecordLineBytes) return 0;
  return CreateRecordFile(recordPath, exportFileName, text, descriptionLine);
}

int WriteDocRecordItem(std::string_view tag, std::string_view value) {
  if (!DocRecordOut || !IsXmlName(tag)) return 0;
  const std::string t(tag);
  const int n = std::fprintf(DocRecordOut, "\t<%s>%s</%s>\r\n", t.c_str(),
                             EscapeText(value, true).c_str(), t.c_str());
  return n > 0 ? 1 : 0;
}

int WriteDocRecordItemW(std::string_view tag, std::wstring_view value) {
  if (!DocRecordOut || !IsXmlName(tag)) return 0;
  std::string text;
  // The readers take a line of kRecordLineBytes at most: a longer one could not be read back whole.
  if (!EscapeWide(value, text) || text.size() + 2 * tag.size() + 8 > kRecordLineBytes) return 0;
  const std::string t(tag);
  const int n = std::fprintf(DocRecordOut, "\t<%s>%s</%s>\r\n", t.c_str(), text.c_str(), t.c_str());
  return n > 0 ? 1 : 0;
}

int FinishDocRecord() {
  if (!DocRecordOut) return 0;
  std::fputs("</dmsDocRecord>\r\n", DocRecordOut);
  const bool ok = !std::ferror(DocRecordOut);
  const bool closed = std::fclose(DocRecordOut) == 0;
  DocRecordOut = nullptr;
  return ok && closed ? 1 : 0;
}

// ---- readers ---------------------------------------------------------------------------------

int OpenDocRecord(std::string_view recordPath) {
  if (DocRecordIn) return 0;
  std::FILE* f = win::OpenFile(recordPath, "rb");
  if (!f) return 0;
  DocRecordInUtf8 = false;
  DocRecordInEnded = false;
  std::string line;
  while (NextContentLine(f, line, kLineBytes)) {
    if (win::StartsWithNoCase(line, "<?xml")) {
      DocRecordInUtf8 = win::Lower(line).find("utf-8") != std::string::npos;
    }
    if (win::StartsWithNoCase(line, "<dmsDocRecord>")) {
      DocRecordIn = f;
      return 1;
    }
  }
  std::fclose(f);
  return 0;
}

namespace {

// The next element of the open reader: its tag and the bytes of its value as they stand in the
// file. 0 at the end tag, at the end of the file and for a line that is no element.
int ReadRawItem(std::string& tag, std::string& raw) {
  tag.clear();
  raw.clear();
  if (!DocRecordIn) return 0;
  std::string line;
  if (!NextContentLine(DocRecordIn, line, kRecordLineBytes)) return 0;
  if (win::StartsWithNoCase(line, "</dmsDocRecord>")) {
    DocRecordInEnded = true;
    return 0;
  }
  if (line.size() < 3) return 0;
  size_t p = line.find('<');
  if (p != std::string::npos && p + 1 < line.size() && line[p + 1] == '/') p = line.find('<', p + 1);
  if (p == std::string::npos) return 0;
  const size_t close = line.find('>', p + 1);
  if (close == std::string::npos) return 0;
  std::string t = line.substr(p + 1, close - p - 1);
  if (!t.empty() && t.back() == '/') {
    t.pop_back();   // an empty element written as <tag/>
  } else {
    const size_t end = line.find('<', close + 1);
    if (end == std::string::npos) return 0;
    raw = line.substr(close + 1, end - close - 1);
  }
  CutText(t);
  tag = std::move(t);
  return 1;
}

}  // namespace

int ReadDocRecordItem(std::string& tag, std::string& value) {
  value.clear();
  std::string raw;
  if (!ReadRawItem(tag, raw)) return 0;
  // Bytes to 8-bit text first, then the references, which name characters, not bytes.
  if (DocRecordInUtf8) raw = win::Utf8ToCp1252(raw);
  value = DecodeText(raw);
  CutText(value);
  return 1;
}

int ReadDocRecordItemW(std::string& tag, std::wstring& value) {
  value.clear();
  std::string raw;
  if (!ReadRawItem(tag, raw)) return 0;
  const std::wstring wide = DocRecordInUtf8 ? win::Utf8ToWide(raw) : win::Widen(raw);
  value = DecodeReferences(std::wstring_view(wide));
  return 1;
}

int ReadDocRecordElements(std::string_view recordPath, DocRecordElements& elements) {
  elements.items.clear();
  if (!OpenDocRecord(recordPath)) return 0;
  DocRecordElement e;
  while (ReadDocRecordItemW(e.tag, e.value)) elements.items.push_back(e);
  const int whole = DocRecordEnded();
  CloseDocRecord();
  if (!whole) elements.items.clear();
  return whole;
}

int DocRecordEnded() { return DocRecordIn && DocRecordInEnded ? 1 : 0; }

int CloseDocRecord() {
  if (!DocRecordIn) return 0;
  std::fclose(DocRecordIn);
  DocRecordIn = nullptr;
  return 1;
}

namespace {

// What a search of the open record looks for: the element of that name as gettok finds it (the
// record's own line for an own line's name), or the attribute of that name.
enum class Seek { kAsNamed, kAttribute };

// Reads elements of the open record until one of tag matches; closes the record.
int FindRecordValue(std::string_view tag, std::string& value, Seek seek) {
  const bool ownName = DocRecordOwnLines::Named(tag) != DocRecordOwnLines::kNone;
  DocRecordOwnLines lines;
  std::string t, v;
  while (ReadDocRecordItem(t, v)) {
    const bool own = lines.Own(t) != DocRecordOwnLines::kNone;
    if (!win::EqualNoCase(t, tag) || own != (ownName && seek == Seek::kAsNamed)) continue;
    value = v;
    CloseDocRecord();
    return 1;
  }
  CloseDocRecord();
  return 0;
}
}  // namespace

int gettok(std::string_view recordPath, std::string_view tag, std::string& value) {
  value.clear();
  if (!OpenDocRecord(recordPath)) {
    // A failed open leaves nothing of ours open; another caller's reader stays untouched.
    WriteLog("\t\tfailed to startered tokfile - gettok %.*s\n", static_cast<int>(tag.size()), tag.data());
    return 0;
  }
  return FindRecordValue(tag, value, Seek::kAsNamed);
}

int GetDocRecordValue(std::string_view tag, std::string& value, std::string_view recordPath) {
  value.clear();
  if (!OpenDocRecord(recordPath)) return 0;
  return FindRecordValue(tag, value, Seek::kAsNamed);
}

int GetDocRecordAttValue(std::string_view tag, std::string& value, std::string_view recordPath) {
  value.clear();
  if (!OpenDocRecord(recordPath)) return 0;
  return FindRecordValue(tag, value, Seek::kAttribute);
}

int GetDocRecordDescription(std::string_view recordPath, std::wstring& description) {
  description.clear();
  if (!OpenDocRecord(recordPath)) return 0;
  DocRecordOwnLines lines;
  std::string tag;
  std::wstring value;
  while (ReadDocRecordItemW(tag, value)) {
    if (lines.Own(tag) != DocRecordOwnLines::kDescription) continue;
    description = value;
    CloseDocRecord();
    return 1;
  }
  CloseDocRecord();
  return 0;
}

// ---- the record's own lines ------------------------------------------------------------------

DocRecordOwnLines::Line DocRecordOwnLines::Named(std::string_view tag) {
  if (win::EqualNoCase(tag, "filename")) return kFileName;
  if (win::EqualNoCase(tag, "exportFilename")) return kExportFileName;
  if (win::EqualNoCase(tag, "description")) return kDescription;
  return kNone;
}

DocRecordOwnLines::Line DocRecordOwnLines::Own(std::string_view tag) {
  const Line line = Named(tag);
  if (line != kNone && !attributes_ && !seen_[line]) {
    seen_[line] = true;
    return line;
  }
  if (!win::EqualNoCase(tag, "DocumentName") && !win::EqualNoCase(tag, "PWProject") &&
      !win::EqualNoCase(tag, "File_format"))
    attributes_ = true;
  return kNone;
}

// ---- element text ----------------------------------------------------------------------------

bool DocRecordCanCarry(std::wstring_view value) {
  std::string text;
  return EscapeWide(value, text);
}

std::string EscapeDocRecordValue(std::string_view value) { return EscapeText(value, true); }
std::string DecodeDocRecordText(std::string_view text) { return DecodeText(text); }

// ---- content lines ---------------------------------------------------------------------------

bool ReadContentLine(std::FILE* file, std::string& line) {
  std::string next;
  if (!file || !NextContentLine(file, next, kLineBytes)) return false;
  line = std::move(next);
  return line.size() > 2;
}

bool ReadContentLine(std::FILE* file, std::wstring& line) {
  std::string narrow;
  if (!file || !NextContentLine(file, narrow, kLineBytes)) return false;
  line = win::Widen(narrow);
  return narrow.size() > 2;
}
