// The bounds of a test's waits. A test that waits on a child, a pipe, a file or a terminal waits
// for that event, never for a time, but never past these bounds: past one the test fails at once
// saying what it waited for, and what it started is killed, so a hang shows as its reason instead
// of as CTest's time-out. A bound ends a hang, never a slow run: the bounds are many times what
// the slowest run takes on a machine with several times more jobs than cores, and the one setting
// $CORVANE_TEST_WAIT_SCALE (a positive factor, default 1) stretches every bound of every test
// alike for a machine slower still.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace corvane_test {

// A command or child the test started: its end (an end-to-end run takes seconds alone, and
// rarely more than a minute with the machine's jobs at six times its cores under the sanitizers).
inline constexpr int kEndSeconds = 600;
// A file, a text on a terminal or a line on a pipe that a running child is to give.
inline constexpr int kShowSeconds = 300;

// The factor of $CORVANE_TEST_WAIT_SCALE, read at each wait; 1 when unset. A value that is not a
// positive number up to 1000 (a bound still fits a poll's milliseconds) fails the test saying so,
// and the bounds stay as they are.
inline double WaitScale() {
  const char* text = std::getenv("CORVANE_TEST_WAIT_SCALE");
  if (!text || !*text) return 1;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  if (*end != '\0' || !(scale > 0) || scale > 1000) {
    ADD_FAILURE() << "CORVANE_TEST_WAIT_SCALE=\"" << text << "\" is not a positive factor up to 1000; the bounds stay as they are";
    return 1;
  }
  return scale;
}

// A bound of `seconds` under the setting, in milliseconds.
inline long long BoundMillis(int seconds) { return static_cast<long long>(seconds * 1000.0 * WaitScale()); }

// A bound of `seconds` under the setting, as a failure says it ("120 s", "1.5 s").
inline std::string BoundText(int seconds) {
  std::ostringstream text;
  text << static_cast<double>(BoundMillis(seconds)) / 1000 << " s";
  return text.str();
}

using WaitClock = std::chrono::steady_clock;

// The end of a bound of `seconds` (under the setting) from now.
inline WaitClock::time_point DeadlineIn(int seconds) {
  return WaitClock::now() + std::chrono::milliseconds(BoundMillis(seconds));
}

// Milliseconds until `deadline`, 0 once it has passed.
inline int MillisLeft(WaitClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WaitClock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Waits for the end of the child `pid` (its wait status in `status`) until `deadline`; past that
// kills it and its process group (when it leads one), fails the test saying it waited `seconds`
// for `what` to end, and returns false.
inline bool WaitForEndUntil(pid_t pid, int& status, const std::string& what, WaitClock::time_point deadline,
                            int seconds) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      ADD_FAILURE() << "cannot wait for " << what << " to end: " << std::strerror(errno);
      status = -1;
      return false;
    }
    if (MillisLeft(deadline) == 0) break;
    ::usleep(2000);
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "waited " << BoundText(seconds) << " for " << what << " to end; killed it";
  status = -1;
  return false;
}

// The same, at most `seconds` from now.
inline bool WaitForEnd(pid_t pid, int& status, const std::string& what, int seconds = kEndSeconds) {
  return WaitForEndUntil(pid, status, what, DeadlineIn(seconds), seconds);
}

// Waits until `ready()` holds (a file a child writes has its text, say), at most `seconds`; past
// that fails the test saying it waited for `what` and returns false.
inline bool WaitUntil(const std::function<bool()>& ready, const std::string& what, int seconds = kShowSeconds) {
  const auto deadline = DeadlineIn(seconds);
  while (!ready()) {
    if (MillisLeft(deadline) == 0) {
      ADD_FAILURE() << "waited " << BoundText(seconds) << " for " << what;
      return false;
    }
    ::usleep(2000);
  }
  return true;
}

// Waits until `file` exists (true), at most `seconds`; past that fails the test saying it waited
// for the file and returns false.
inline bool WaitForFile(const std::filesystem::path& file, const std::string& what, int seconds = kShowSeconds) {
  return WaitUntil([&] { return std::filesystem::exists(file); }, file.string() + " (" + what + ")", seconds);
}

// Waits until `fd` (a pipe or terminal a child writes to) has something to read or is closed,
// at most `seconds`; past that fails the test saying it waited for `what` and returns false.
inline bool WaitForReadable(int fd, const std::string& what, int seconds = kShowSeconds) {
  const auto deadline = DeadlineIn(seconds);
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, MillisLeft(deadline));
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    ADD_FAILURE() << "waited " << BoundText(seconds) << " for " << what;
    return false;
  }
}

// Runs `line` with /bin/sh in a process group of its own without standard input, its standard
// output into `out` (null: the test's own), and waits at most `seconds` for its output to close
// and for its end. Returns its wait status, or -1 when it could not be started or did not end in
// time (then its group is killed and the test fails saying which command it waited for).
inline int RunShell(const std::string& line, std::string* out = nullptr, int seconds = kEndSeconds) {
  int fds[2] = {-1, -1};
  if (out && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (out) ::close(fds[0]), ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    // A group of its own to end whole; no standard input (outside the terminal's foreground group
    // a read there would stop it).
    ::setpgid(0, 0);
    const int none = ::open("/dev/null", O_RDONLY);
    if (none >= 0) ::dup2(none, 0);
    if (out) ::dup2(fds[1], 1);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  const auto deadline = DeadlineIn(seconds);
  bool late = false;
  if (out) {
    ::close(fds[1]);
    char buffer[4096];
    for (;;) {
      if (MillisLeft(deadline) == 0) {
        late = true;
        break;
      }
      struct pollfd p = {fds[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, MillisLeft(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        late = true;
        break;
      }
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->append(buffer, size_t(n));
    }
    ::close(fds[0]);
  }
  int status = -1;
  const std::string what = "the command " + line;
  if (late) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "waited " << BoundText(seconds) << " for " << what << " to end; killed it. Its output so far:\n" << *out;
    return -1;
  }
  return WaitForEndUntil(pid, status, what, deadline, seconds) ? status : -1;
}

}  // namespace corvane_test
