#include "docrecord.h"

#include "winapi/winapi.h"

namespace ustation {
namespace {

std::string Decode(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size();) {
    if (v.substr(i, 5) == "&#38;") out += '&', i += 5;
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
