// The list syntax both test-fault switches share: $CORVANE_FAULT (the stand-ins, siblings/common/
// fault.h) and $CORVANE_DS_FAULT (the datasource client, platform/pwclient/faults.cpp). Items are
// separated by ';', each is HEAD:BODY with neither part empty, and numbers are plain decimal digits
// (a '-' before them only where negative numbers are allowed): no blank, sign or other character.
// Whatever is not of that form is refused with the reason; each switch then refuses to run loudly.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace win {

struct FaultItem {
  std::string head, body;
};

// The items of `list`; false with the reason in `why` at the first item not of the syntax
// (`form` names the switch's item form in that reason, e.g. "<program>:<fault>").
inline bool SplitFaultList(std::string_view list, std::string_view form, std::vector<FaultItem>& items,
                           std::string& why) {
  items.clear();
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(';', at), list.size());
    const std::string item(list.substr(at, end - at));
    at = end + 1;
    const size_t colon = item.find(':');
    if (item.find_first_of(" \t\r\n") != std::string::npos) return why = "\"" + item + "\" holds a blank", false;
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size())
      return why = "\"" + item + "\" is not " + std::string(form), false;
    items.push_back({item.substr(0, colon), item.substr(colon + 1)});
  }
  return true;
}

// The number `text` as the switches write numbers; false when it is not one or lies outside
// min..max.
inline bool FaultNumber(std::string_view text, long min, long max, long& out) {
  const bool negative = min < 0 && !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 9) return false;
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  out = negative ? -n : n;
  return out >= min && out <= max;
}

}  // namespace win
