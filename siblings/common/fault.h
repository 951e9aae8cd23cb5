// The stand-ins' test faults, all switched by one variable:
//   CORVANE_FAULT=<program>:<fault>[=<value>][,<program>:<fault>[=<value>]...]
// e.g. "ustation:nooutput,stampfind:stall=30". Program and fault names compare without regard to
// case; an item that is not of that form is named on standard error and ignored.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "winapi/winapi.h"

namespace sibling {

// The faults `list` switches on for `program`: fault name (lower case) -> its value ("" when none).
inline std::map<std::string, std::string> ParseFaults(std::string_view list, std::string_view program) {
  std::map<std::string, std::string> faults;
  const std::string wanted = win::Lower(std::string(program));
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == item.size()) {
      std::fprintf(stderr, "CORVANE_FAULT: \"%.*s\" is not <program>:<fault>; ignored\n", int(item.size()),
                   item.data());
      continue;
    }
    if (win::Lower(std::string(item.substr(0, colon))) != wanted) continue;
    const std::string_view fault = item.substr(colon + 1);
    const size_t eq = fault.find('=');
    if (eq == std::string_view::npos) faults[win::Lower(std::string(fault))] = std::string();
    else faults[win::Lower(std::string(fault.substr(0, eq)))] = std::string(fault.substr(eq + 1));
  }
  return faults;
}

// The faults $CORVANE_FAULT switches on for `program`.
inline std::map<std::string, std::string> Faults(std::string_view program) {
  const char* list = std::getenv("CORVANE_FAULT");
  return list ? ParseFaults(list, program) : std::map<std::string, std::string>();
}

}  // namespace sibling
