// The stand-ins' test faults, all switched by one variable:
//   CORVANE_FAULT=<program>:<fault>[=<value>][;<program>:<fault>[=<value>]...]
// e.g. "ustation:nooutput;stampfind:stall=30", in the list syntax of platform/winapi/faultlist.h.
// Program and fault names compare without regard to case; every item must name a program and one
// of its faults below, with a value exactly where the fault takes one. A list with an item that
// does not is refused whole: the stand-in says why on standard error and ends with kBadFaultList,
// so a test's typo never runs as a run without its fault.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/faultlist.h"
#include "winapi/winapi.h"

namespace sibling {

// The exit code of a stand-in whose $CORVANE_FAULT is refused (EX_USAGE).
constexpr int kBadFaultList = 64;

// Every fault a stand-in knows; its value, where it takes one, is a number from min to max.
struct KnownFault {
  const char* program;
  const char* fault;
  bool takesValue;
  long min, max;
};
inline constexpr KnownFault kKnownFaults[] = {
    {"ustation", "nooutput", false, 0, 0},    {"ustation", "keepsentinel", false, 0, 0},
    {"ustation", "hang", false, 0, 0},        {"ustation", "diewriting", false, 0, 0},
    {"VelmoraUnZip", "hang", false, 0, 0},    {"stampfind", "stall", true, 0, 86400},
    {"Tabulon", "hang", false, 0, 0},         {"Tabulon", "exit", true, -255, 255},
};

// The faults `list` switches on for `program`: fault name (lower case) -> its value ("" when none).
// False with the reason in `why` when an item of the list, whichever program it names, is not of
// the syntax or names no known fault.
inline bool ParseFaults(std::string_view list, std::string_view program, std::map<std::string, std::string>& faults,
                        std::string& why) {
  faults.clear();
  if (list.empty()) return true;
  std::vector<win::FaultItem> items;
  if (!win::SplitFaultList(list, "<program>:<fault>[=<value>]", items, why)) return false;
  for (const win::FaultItem& item : items) {
    const size_t eq = item.body.find('=');
    const std::string fault = item.body.substr(0, eq);
    const KnownFault* known = nullptr;
    for (const KnownFault& k : kKnownFaults)
      if (win::EqualNoCase(k.program, item.head) && win::EqualNoCase(k.fault, fault)) known = &k;
    const std::string text = item.head + ":" + item.body;
    if (!known) return why = "\"" + text + "\" names no fault a stand-in knows", false;
    const std::string value = eq == std::string::npos ? "" : item.body.substr(eq + 1);
    long n = 0;
    if (known->takesValue && !win::FaultNumber(value, known->min, known->max, n))
      return why = "\"" + text + "\" needs a number from " + std::to_string(known->min) + " to " +
                   std::to_string(known->max), false;
    if (!known->takesValue && eq != std::string::npos) return why = "\"" + text + "\" takes no value", false;
    if (win::EqualNoCase(item.head, program)) faults[win::Lower(fault)] = value;
  }
  return true;
}

// The faults $CORVANE_FAULT switches on for `program`; a list refused ends the program.
inline std::map<std::string, std::string> Faults(std::string_view program) {
  const char* list = std::getenv("CORVANE_FAULT");
  std::map<std::string, std::string> faults;
  if (std::string why; list && !ParseFaults(list, program, faults, why)) {
    std::fprintf(stderr, "%.*s: bad CORVANE_FAULT \"%s\": %s\n", int(program.size()), program.data(), list,
                 why.c_str());
    std::exit(kBadFaultList);
  }
  return faults;
}

}  // namespace sibling
