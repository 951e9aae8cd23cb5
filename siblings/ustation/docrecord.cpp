#include "docrecord.h"

#include "winapi/winapi.h"

namespace ustation {
namespace {

// A decimal reference to a character outside the code page (the add-in writes a letter the
// code page lacks that way): its length, with the character's 8-bit form ('?') in `text`; 0 for
// anything else.
size_t WideReference(std::string_view v, std::string& text) {
  if (v.substr(0, 2) != "&#") return 0;
  size_t end = 2;
  unsigned long code = 0;
  while (end < v.size() && end < 10 && v[end] >= '0' && v[end] <= '9') code = code * 10 + unsigned(v[end++] - '0');
  if (end == 2 || end >= v.size() || v[end] != ';' || code < 0x100 || code > 0x10FFFF) return 0;
  text = win::Narrow(std::wstring(1, static_cast<wchar_t>(code)));
  return end + 1;
}

std::string Decode(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size();) {
    std::string wide;
    if (const size_t n = WideReference(v.substr(i), wide)) out += wide, i += n;
    else if (v.substr(i, 5) == "&#38;") out += '&', i += 5;
    else if (v.substr(i, 5) == "&#44;") out += ',', i += 5;
    else if (v.substr(i, 4) == "&lt;") out += '<', i += 4;
    else if (v.substr(i, 4) == "&gt;") out += '>', i += 4;
    else out += v[i++];
  }
  return out;
}

std::string Upper(std::string_view s) { return win::Upper(std::string(s)); }

}  // namespace

bool ParseDocRecord(std::string_view bytes, std::map<std::string, std::string>& values) {
  values.clear();
  bytes = bytes.substr(0, kRecordMaxBytes);
  bool inRecord = false;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find_first_of(std::string_view("\r\n\0", 3), at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    const std::string head = Upper(line.substr(0, 15));
    if (!inRecord) {
      if (head.compare(0, 14, "<DMSDOCRECORD>") == 0) inRecord = true;
      continue;
    }
    if (head == "</DMSDOCRECORD>") break;
    if (line.empty() || line[0] != '<' || (line.size() > 1 && (line[1] == '/' || line[1] == '?'))) continue;
    size_t close = line.find('>');
    if (close == std::string_view::npos || close < 2) continue;
    std::string_view tag = line.substr(1, close - 1);
    std::string_view rest = line.substr(close + 1);
    size_t valueEnd = rest.find('<');
    if (valueEnd == std::string_view::npos) continue;
    std::string value = Decode(rest.substr(0, valueEnd));
    if (value.size() > kRecordMaxText) value.resize(kRecordMaxText);
    values.emplace(Upper(tag.substr(0, kRecordMaxText)), value);
  }
  return inRecord;
}

}  // namespace ustation
