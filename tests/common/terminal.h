// A conversation with a program on a pseudo-terminal, as a person has it: each turn waits until
// its text has shown (after what the earlier turns waited for), then types its keys.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/bounded_wait.h"

namespace corvane_test {

// One turn: wait until `waitFor` has shown, do `meanwhile` (what happens while the program waits
// there; none: nothing), type `keys`.
struct Turn {
  std::string waitFor, keys;
  std::function<void()> meanwhile = nullptr;
};

// Turns on the terminal `master` until it closes; everything shown goes to out, line ends as "\n".
// After the turns, each `thereafter.first` that shows is answered with `thereafter.second` (an
// empty first: none are). Each turn's text must show within `showSeconds` and the terminal close
// within `endSeconds` after the last turn (a program that waits for something the turns do not
// give, or that goes on showing other text, or never ends): otherwise the test fails saying what
// it waited for, and the result is false, as it is when the terminal closes before a turn's text
// showed.
inline bool Converse(int master, const std::vector<Turn>& turns, std::string& out,
                     const std::pair<std::string, std::string>& thereafter, int showSeconds = kShowSeconds,
                     int endSeconds = kEndSeconds) {
  size_t from = 0;
  char buf[4096];
  auto take = [&] {
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  };
  // Reads what shows until `deadline`: false when nothing more comes in time or the terminal closed.
  auto more = [&](WaitClock::time_point deadline, bool& closed) {
    struct pollfd p = {master, POLLIN, 0};
    closed = false;
    if (MillisLeft(deadline) == 0 || ::poll(&p, 1, MillisLeft(deadline)) <= 0) return false;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return !(closed = true);
    out.append(buf, size_t(n));
    take();
    return true;
  };
  auto type = [&](const std::string& keys) {
    return ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  };
  bool closed = false;
  for (const Turn& turn : turns) {
    const auto deadline = DeadlineIn(showSeconds);
    size_t at;
    while ((at = out.find(turn.waitFor, from)) == std::string::npos) {
      if (more(deadline, closed)) continue;
      if (closed) {
        ADD_FAILURE() << "the terminal closed before \"" << turn.waitFor << "\" showed; shown:\n" << out;
      } else {
        ADD_FAILURE() << "waited " << BoundText(showSeconds) << " for \"" << turn.waitFor << "\" on the terminal; shown:\n"
                      << out;
      }
      return false;
    }
    from = at + turn.waitFor.size();
    if (turn.meanwhile) turn.meanwhile();
    if (!type(turn.keys)) return false;
  }
  const auto deadline = DeadlineIn(endSeconds);
  auto answer = [&] {
    if (thereafter.first.empty()) return true;
    for (size_t at; (at = out.find(thereafter.first, from)) != std::string::npos;) {
      from = at + thereafter.first.size();
      if (!type(thereafter.second)) return false;
    }
    return true;
  };
  while (answer() && more(deadline, closed)) {
  }
  if (!closed) {
    ADD_FAILURE() << "waited " << BoundText(endSeconds) << " for the program to close the terminal; shown:\n" << out;
    return false;
  }
  return true;
}

// The same with turns of text and keys alone, and nothing answered after them.
inline bool Converse(int master, const std::vector<std::pair<std::string, std::string>>& turns, std::string& out,
                     int showSeconds = kShowSeconds, int endSeconds = kEndSeconds) {
  std::vector<Turn> plain;
  for (const auto& [waitFor, keys] : turns) plain.push_back({waitFor, keys});
  return Converse(master, plain, out, {}, showSeconds, endSeconds);
}

}  // namespace corvane_test
