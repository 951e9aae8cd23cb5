// A conversation with a program on a pseudo-terminal, as a person has it: each turn waits until
// its text has shown (after what the earlier turns waited for), then types its keys.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace corvane_test {

// Turns on the terminal `master` until it closes; everything shown goes to out, line ends as "\n".
// False when a turn's text never shows (nothing shown for a minute: the program waits for
// something the turns do not give) or the terminal closed first.
inline bool Converse(int master, const std::vector<std::pair<std::string, std::string>>& turns, std::string& out) {
  size_t from = 0;
  char buf[4096];
  auto take = [&] {
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  };
  for (const auto& [waitFor, keys] : turns) {
    size_t at;
    while ((at = out.find(waitFor, from)) == std::string::npos) {
      struct pollfd p = {master, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return false;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      out.append(buf, size_t(n));
      take();
    }
    from = at + waitFor.size();
    if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
  }
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  take();
  return true;
}

}  // namespace corvane_test
