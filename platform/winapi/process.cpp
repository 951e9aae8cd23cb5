/*
 * Starts, waits for and ends child processes behind Windows-style handles, and finds the program
 * or opener to run for a name. StartProcess puts each child in a ProcessState, shared by the
 * handle and a watcher thread if there is one. Once watched is set, the watcher reaps the child;
 * until then the handle's own calls do so through TryReap. The state's mutex guards the end of the
 * child and its exit code. CloseHandle passes a child that is still running to a watcher, so it is
 * reaped after the handle is gone.
 */
#include "winapi/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "winapi/winapi.h"

extern char** environ;

#ifndef SYS_pidfd_open
// For system headers that lack the number. A kernel without the call fails it, which leaves pidfd
// at -1.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace win {

// Held by shared_ptr, so it lives until both the handle and the detached watcher have let go of
// it.
struct ProcessState {
  pid_t pid = -1;
  int pidfd = -1;  // -1 where the kernel has no process descriptors: then waits poll waitpid
  int ttyfd = -1;  // the terminal the child was given (giveTerminal), taken back at its end
  struct termios ttyModes {};
  // Set once and not cleared: from then on waitpid belongs to the watcher, and TryReap must not be
  // called.
  bool watched = false;
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  // Set by TerminateProcess, so that the caller's exit code is reported instead of the one decoded
  // from SIGKILL.
  bool forced = false;
  int forcedCode = 0;
  int code = 0;
  ~ProcessState() {
    if (pidfd >= 0) ::close(pidfd);
  }
};

struct ProcessRecord {
  std::shared_ptr<ProcessState> s;
};

namespace {

// Exit codes are read as signed bytes, so 255 becomes -1 and 200 becomes -56. A child ended by
// signal 9 gives -137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return static_cast<int>(static_cast<signed char>(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return -(128 + WTERMSIG(status));
  return -1;
}

// The terminal a child was given comes back to this process's group, with the modes it had
// before the child ran (a killed child may leave echo off). The call is made from the background,
// so SIGTTOU is blocked around it.
void TakeBackTerminal(ProcessState& s) {
  // ttyfd is reset to -1 below, so a second call does nothing.
  if (s.ttyfd < 0) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(s.ttyfd, ::getpgrp());
  ::tcsetattr(s.ttyfd, TCSADRAIN, &s.ttyModes);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(s.ttyfd);
  s.ttyfd = -1;
}

// Caller holds s.m. Records the end of a reaped child.
void MarkEnded(ProcessState& s, int status) {
  // The terminal comes back before the waiters wake, so a caller that goes on to use it is in the
  // foreground again.
  TakeBackTerminal(s);
  s.ended = true;
  s.code = s.forced ? s.forcedCode : DecodeStatus(status);
  s.cv.notify_all();
}

// Unwatched children only: reaps the child when it has ended. Caller holds s.m.
bool TryReap(ProcessState& s, bool block) {
  // After the reap the system may give the pid to another process, so it must not be waited for
  // again.
  if (s.ended) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(s.pid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == s.pid) {
    MarkEnded(s, status);
    return true;
  }
  if (r < 0 && errno == ECHILD) {  // reaped elsewhere (the host ignores SIGCHLD): treat as ended
    TakeBackTerminal(s);
    s.ended = true;
    // The real status is lost here, so -1 stands in for it unless the end was forced.
    s.code = s.forced ? s.forcedCode : -1;
    s.cv.notify_all();
    return true;
  }
  return false;
}

// Locks s.m itself, so the caller must not hold it. A second call, or one for an ended child, does
// nothing.
void StartWatcher(const std::shared_ptr<ProcessState>& sp) {
  {
    std::lock_guard<std::mutex> lock(sp->m);
    if (sp->ended || sp->watched) return;
    // Set under the lock before the thread exists, so two callers cannot both start a watcher.
    sp->watched = true;
  }
  // The copy of sp keeps the state alive after the handle is deleted. waitpid blocks without the
  // lock, leaving other threads free to wait or to terminate the child.
  std::thread([sp] {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(sp->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    std::lock_guard<std::mutex> lock(sp->m);
    if (r == sp->pid) {
      MarkEnded(*sp, status);
    } else {
      TakeBackTerminal(*sp);
      sp->ended = true;
      sp->code = sp->forced ? sp->forcedCode : -1;
      sp->cv.notify_all();
    }
  }).detach();
}

// The colon counts as a separator too, so "C:tool.exe" gives "tool.exe".
std::string LastComponent(std::string_view path) {
  size_t at = path.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// Without the dot: "a.tar.gz" gives "gz", while "name" and "name." both give an empty text.
std::string Extension(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// A name (Windows-1252) without folder on $PATH (and first in the current folder), matched
// exactly, else without regard to case.
std::string FindOnPath(const std::string& name, bool currentFirst) {
  // FindFiles would take these characters as a pattern and could return some other file.
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return {};
  std::vector<std::string> dirs;
  if (currentFirst) dirs.push_back(".");
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Empty entries in $PATH are skipped; they do not stand for the current folder here.
    if (!dir.empty()) dirs.push_back(dir);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Both matches are tried in one folder before the next, so a match by another case in an earlier
  // folder wins over an exact one in a later folder.
  for (const std::string& dir : dirs) {
    std::string exact = dir + "/" + Cp1252ToUtf8(name);
    struct stat st;
    if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    // The search gets an absolute folder, so a relative one is joined to the working folder first.
    std::string abs = dir[0] == '/' ? dir : std::string();
    if (abs.empty()) {
      char cwd[4096];
      if (!::getcwd(cwd, sizeof cwd)) continue;
      abs = std::string(cwd) + (dir == "." ? "" : "/" + dir);
    }
    for (const FindEntry& e : FindFiles(abs + "/" + name))
      if (!e.isFolder) return abs + "/" + Cp1252ToUtf8(e.name);
  }
  return {};
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view parameters) {
  std::vector<std::string> args;
  std::string cur;
  // inArg tells an empty quoted argument from no argument: a "b c" "" gives three, the last one
  // empty. A backslash is an ordinary character.
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    // Must be tested before the single quote below. "a ""b""" becomes a "b": two pairs give a
    // quote each and the last quote closes.
    if (c == '"' && quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
      cur += '"';   // "" inside quotes: one double quote
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(cur);
  return args;
}

// Returns the reason, or an empty text when there is none. A tab is allowed because
// SplitCommandLine takes it as a separator.
std::string CommandLineFault(std::string_view text) {
  size_t quotes = 0;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) return "it holds a control character";
    if (c == '"') ++quotes;
  }
  // A doubled quote inside quotes adds two to the count, so it leaves the parity as it was.
  if (quotes % 2) return "it holds a double quote that is not closed";
  return {};
}

ProgramKind ResolveProgram(std::string_view program, std::string& linuxPath) {
  linuxPath.clear();
  if (program.empty()) return ProgramKind::Missing;
  std::vector<std::string> candidates{std::string(program)};
  std::string ext = Extension(LastComponent(program));
  bool exe = EqualNoCase(ext, "exe");
  // The name without its ".exe" is tried second, so "tool.exe" can find a Linux program called
  // "tool".
  if (exe) candidates.push_back(std::string(program.substr(0, program.size() - 4)));
  // A name with a folder is mapped as a path; a bare one is looked for in the current folder and
  // then on $PATH.
  bool hasFolder = program.find_first_of("\\/:") != std::string_view::npos;
  for (const std::string& cand : candidates) {
    std::string path = hasFolder ? MapPath(cand) : FindOnPath(cand, true);
    if (path.empty()) continue;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    std::string candExt = Extension(LastComponent(cand));
    bool programName = candExt.empty() || EqualNoCase(candExt, "exe");
    if (S_ISDIR(st.st_mode)) {
      linuxPath = path;
      return ProgramKind::Document;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (programName && ::access(path.c_str(), X_OK) == 0) {
      linuxPath = path;
      return ProgramKind::Program;
    }
    // An .exe file without execute permission matches neither case, so the loop goes on to the
    // name without extension.
    if (!programName || candExt.empty()) {  // a data file, or a plain file without a name extension
      linuxPath = path;
      return ProgramKind::Document;
    }
  }
  return ProgramKind::Missing;
}

namespace {

// The controlling terminal, when this process's group is its foreground (so it is ours to
// lend); -1 otherwise. Its modes go to `modes`.
int ForegroundTerminal(struct termios& modes) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::tcgetpgrp(fd) != ::getpgrp() || ::tcgetattr(fd, &modes) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// exe is a Linux path and is not searched for on $PATH. The result is null on failure, with the
// reason in error; otherwise the caller must pass it to CloseHandle.
ProcessHandle StartProcess(const std::string& exe, const std::vector<std::string>& args, bool hidden, bool watched,
                           std::string* error, const std::string& outputFile, bool giveTerminal) {
  // These pointers lead into exe and args, which outlive the spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (hidden) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!outputFile.empty()) {
    // Output is opened first and then duplicated onto the error stream, so both append to the same
    // open file in the order written.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked or ignored signal would be inherited by the new program. The child therefore starts
  // with an empty mask and default handling, whatever the host has set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A hidden child runs in a process group of its own: Ctrl-C at the terminal is the host's to
  // handle (it cancels the command, which then ends or waits for the child itself).
  // One that talks to the user at the terminal (giveTerminal) has its group made the terminal's
  // foreground before it starts: it may read and write the terminal, and Ctrl-C reaches it alone.
  struct termios modes {};
  const int ttyfd = hidden && giveTerminal ? ForegroundTerminal(modes) : -1;
  if (hidden) {
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
    if (ttyfd >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions, ttyfd);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  auto s = std::make_shared<ProcessState>();
  // Stored before the result is looked at, so that a failed start also gives the terminal back.
  s->ttyfd = ttyfd;
  s->ttyModes = modes;
  if (rc != 0) {
    TakeBackTerminal(*s);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error) *error = std::strerror(rc);
    return nullptr;
  }
  s->pid = pid;
  // The child is ours and not yet reaped, so its pid cannot have been reused here.
  s->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (s->pidfd >= 0) ::fcntl(s->pidfd, F_SETFD, FD_CLOEXEC);
  auto* h = new ProcessRecord{s};
  if (watched) StartWatcher(s);
  return h;
}

// False means a null handle or a child still running after ms milliseconds; exitCode is then left
// untouched. With ms 0 the state is checked once.
bool WaitForProcess(ProcessHandle h, unsigned ms, int& exitCode) {
  if (!h) return false;
  ProcessState& s = *h->s;
  // A fixed end time keeps early wake-ups from lengthening the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(s.m);
  if (s.watched) {
    s.cv.wait_until(lock, deadline, [&] { return s.ended; });
  } else {
    while (!TryReap(s, false)) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // Rounded up: with 0.4 ms left, poll gets 1 and sleeps, where 0 would make the loop spin.
      int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
      // Released while sleeping, so that another thread can terminate the child meanwhile.
      lock.unlock();
      // A process descriptor becomes readable when the child ends. Without one, the loop sleeps a
      // millisecond at a time.
      if (s.pidfd >= 0) {
        struct pollfd p = {s.pidfd, POLLIN, 0};
        ::poll(&p, 1, left);
      } else {
        ::usleep(static_cast<useconds_t>(std::min(left, 1) * 1000));
      }
      lock.lock();
    }
  }
  if (!s.ended) return false;
  exitCode = s.code;
  return true;
}

bool GetExitCodeProcess(ProcessHandle h, int& exitCode) {
  if (!h) return false;
  if (!WaitForProcess(h, 0, exitCode)) exitCode = STILL_ACTIVE;
  return true;
}

bool TerminateProcess(ProcessHandle h, int exitCode) {
  if (!h) return false;
  ProcessState& s = *h->s;
  std::unique_lock<std::mutex> lock(s.m);
  // A child that has already ended keeps its own exit code.
  if (s.ended) return false;
  // Set before the signal goes out and under the lock, so whoever records the end finds the forced
  // code.
  s.forced = true;
  s.forcedCode = exitCode;
  if (s.pidfd < 0 || ::syscall(SYS_pidfd_send_signal, s.pidfd, SIGKILL, nullptr, 0) != 0) ::kill(s.pid, SIGKILL);
  // The wait gives up the lock, which the watcher needs to record the end. An unwatched child is
  // reaped right here instead.
  if (s.watched) s.cv.wait(lock, [&] { return s.ended; });
  else TryReap(s, true);
  return true;
}

void CloseHandle(ProcessHandle h) {
  if (!h) return;
  bool running;
  {
    std::lock_guard<std::mutex> lock(h->s->m);
    // TryReap is skipped for a watched child, whose watcher does the reaping.
    running = !h->s->watched && !TryReap(*h->s, false);
  }
  // Called after the lock is dropped, since StartWatcher takes the same mutex, and before the
  // delete, so the watcher gets its share of the state.
  if (running) StartWatcher(h->s);
  delete h;
}

int ProcessId(ProcessHandle h) { return h ? h->s->pid : 0; }

bool LookAtFile(const std::string& linuxPath, FileLook& look) {
  look = FileLook{};
  struct stat st;
  // Checking for a regular file before the open keeps it from blocking on a named pipe.
  if (::stat(linuxPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  look.size = static_cast<unsigned long long>(st.st_size);
  int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[8192];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 0) return false;
  size_t controls = 0;
  bool nul = false;
  for (ssize_t i = 0; i < n; ++i) {
    unsigned char c = head[i];
    // Bytes from 128 up are not counted, so accented text in Windows-1252 or UTF-8 still passes as
    // text.
    if (c == 0) nul = true;
    else if ((c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 127) ++controls;
  }
  // Up to one control character in a hundred bytes is allowed: 81 in a full 8192, none in 50. An
  // empty file counts as text.
  look.text = !nul && controls * 100 <= static_cast<size_t>(n);
  // The length is given explicitly because the TIFF marks contain a zero byte.
  auto starts = [&](const char* magic, size_t len) { return static_cast<size_t>(n) >= len && std::memcmp(head, magic, len) == 0; };
  if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) look.kind = "compound document";
  else if (starts("%PDF", 4)) look.kind = "PDF document";
  else if (starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4)) look.kind = "zip archive";
  else if (starts("II*\0", 4) || starts("MM\0*", 4)) look.kind = "TIFF image";
  else if (starts("\x89PNG", 4)) look.kind = "PNG image";
  else look.kind = look.text ? "text" : "binary file";
  std::string ext = Extension(LastComponent(linuxPath));
  if (!ext.empty() && ext.size() <= 8) look.kind += " (." + ext + ")";
  return true;
}

// "plan.pdf" gives CORVANE_OPEN_PDF. An extension that is missing, longer than 8 or not purely
// alphanumeric gives an empty text.
std::string OpenerVariableFor(std::string_view name) {
  std::string ext = Extension(LastComponent(name));
  if (ext.empty() || ext.size() > 8) return {};
  std::string var = "CORVANE_OPEN_";
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return var + Upper(ext);
}

// The variable for the file's extension comes first, then $CORVANE_OPEN, then xdg-open, which is
// used for text files alone.
ProcessHandle ShellOpen(const std::string& linuxPath, std::string* error) {
  std::string opener;
  std::string byKind = OpenerVariableFor(linuxPath);
  const char* named = byKind.empty() ? nullptr : std::getenv(byKind.c_str());
  std::string variable = byKind;
  // A variable that is set but empty counts as unset.
  if (!named || !*named) {
    named = std::getenv("CORVANE_OPEN");
    variable = "CORVANE_OPEN";
  }
  if (named && *named) {
    // A value with a slash is used as a path as it stands. The whole value is one program name, so
    // it cannot carry arguments.
    opener = std::strchr(named, '/') ? std::string(named) : FindOnPath(named, false);
    if (opener.empty()) {
      if (error) *error = std::string("the opener \"") + named + "\" ($" + variable + ") was not found";
      return nullptr;
    }
    // Started as watched, so the child is reaped even if the caller does not wait for it.
    return StartProcess(opener, {linuxPath}, false, true, error);
  }
  FileLook look;
  if (!LookAtFile(linuxPath, look)) {
    if (error) *error = "cannot read " + linuxPath;
    return nullptr;
  }
  if (!look.text) {
    if (error)
      *error = "no program is named for a " + look.kind + " ($" + (byKind.empty() ? "" : byKind + " or $") +
               "CORVANE_OPEN)";
    return nullptr;
  }
  opener = FindOnPath("xdg-open", false);
  if (opener.empty()) {
    if (error) *error = "no opener: $CORVANE_OPEN is unset and xdg-open is not installed";
    return nullptr;
  }
  return StartProcess(opener, {linuxPath}, false, true, error);
}

}  // namespace win
