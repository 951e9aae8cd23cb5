// Tabulon (also installed as CorvaneTabulon): the attribute editor the add-in's Edit command runs.
// `Tabulon -job:<job file>` reads the job ("tpl:<record>" and its options), edits the named
// document record in place and ends with the code that tells the add-in whether to apply it
// (1: apply). Edits come from $TABULON_EDITS (NAME=VALUE lines), else, on a terminal, from name
// and value prompts. Exit codes: CORVANE_FAULT "Tabulon:exit=<code>" (default 1) after an edit or none; 0 when the
// prompt is left with end of input; 2 for an attribute the record does not hold (record
// untouched); 3 when the job or the record cannot be read or the record cannot be written; 64 for a
// bad CORVANE_FAULT (siblings/common/fault.h).
// CORVANE_FAULT "Tabulon:hang" makes it wait for ever once the record is read (the add-in's time-out), or until
// the program that started it ends.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "record.h"
#include "siblings/common/fault.h"
#include "winapi/winapi.h"

namespace {

constexpr int kFailed = 3;
constexpr int kUnknownName = 2;

bool reportErrors = true;

int Fail(int code, const std::string& reason) {
  if (reportErrors) std::fprintf(stderr, "Tabulon: %s\n", reason.c_str());
  return code;
}

// Reads at most limit + 1 bytes, so that an over-long file shows as such to the parser.
bool ReadBounded(const std::string& path, size_t limit, std::string& bytes) {
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return false;
  bytes.clear();
  char buf[65536];
  size_t n;
  while (bytes.size() <= limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (bytes.size() > limit + 1) bytes.resize(limit + 1);
  return ok;
}

// Writes the record through a new file beside it renamed over it, with the old file's rights, so
// that a failed write never leaves half a record.
bool WriteRecord(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string real = win::MapPath(path);
  struct stat st {};
  if (real.empty() || ::stat(real.c_str(), &st) != 0) {
    error = "cannot find the record " + path;
    return false;
  }
  const size_t slash = real.rfind('/');
  std::string tmp = (slash == std::string::npos ? std::string(".") : real.substr(0, slash)) + "/.tabulon.XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot write beside the record " + path + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(tmp.c_str(), real.c_str()) != 0) {
    error = "cannot write the record " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Text typed or given in the environment (UTF-8 on Linux) as the record's 8-bit text, and back;
// tags stay in the record's own encoding.
std::string ToRecord(const std::string& text) { return win::IsValidUtf8(text) ? win::Utf8ToCp1252(text) : text; }
std::string ToTerminal(const std::string& text) { return win::Cp1252ToUtf8(text); }
std::string TagToTerminal(const std::string& tag, bool utf8) { return utf8 ? tag : win::Cp1252ToUtf8(tag); }

// One typed line without its line end; false at the end of input. A line longer than the
// buffer is read whole and cut.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  char buf[1024];
  bool any = false;
  while (std::fgets(buf, sizeof buf, in)) {
    any = true;
    if (line.size() < 4096) line += buf;
    if (std::strchr(buf, '\n')) break;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return any;
}

// The prompts on the terminal: the record's attributes, then a name and its value until an empty
// name. False when the input ends first (the user left the editor).
bool AskEdits(const tabulon::Record& record, std::FILE* in, std::FILE* out, std::vector<tabulon::Edit>& edits) {
  std::fputs("Attributes of the record:\n", out);
  for (const tabulon::Element& e : record.elements)
    std::fprintf(out, "  %s = %s\n", TagToTerminal(e.tag, record.utf8).c_str(), ToTerminal(e.value).c_str());
  for (;;) {
    std::fputs("Attribute name (empty line to save): ", out);
    std::fflush(out);
    std::string name;
    if (!ReadLine(in, name)) return false;
    if (name.empty()) return true;
    const std::string recordName = record.utf8 ? name : ToRecord(name);
    if (tabulon::FindElement(record, recordName) < 0) {
      std::fprintf(out, "The record holds no attribute %s\n", name.c_str());
      continue;
    }
    std::fprintf(out, "New value of %s: ", name.c_str());
    std::fflush(out);
    std::string value;
    if (!ReadLine(in, value)) return false;
    edits.push_back({recordName, ToRecord(value)});
  }
}

// The terminal to ask on: standard input when it is one, else the controlling terminal (the
// add-in starts the editor with its input from nowhere). Null without a terminal.
struct Terminal {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  bool owned = false;
  ~Terminal() {
    if (!owned) return;
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
};
bool OpenTerminal(Terminal& t) {
  if (::isatty(STDIN_FILENO)) {
    t.in = stdin;
    t.out = stdout;
    return true;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const int second = ::isatty(fd) ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  t.owned = true;
  if (second < 0 || !(t.in = ::fdopen(fd, "r")) || !(t.out = ::fdopen(second, "w"))) {
    if (!t.in) ::close(fd);
    if (second >= 0 && !t.out) ::close(second);
    return false;
  }
  return true;
}

// The test faults, read once at the start: a bad $CORVANE_FAULT ends the run before any work.
std::map<std::string, std::string> faults;

// The exit code after an edit or none: Tabulon:exit=<code>, else 1.
int ExitCode() { return faults.count("exit") ? std::atoi(faults.at("exit").c_str()) : 1; }

}  // namespace

int main(int argc, char** argv) {
  faults = sibling::Faults("Tabulon");
  std::string jobPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 5 && win::EqualNoCase(std::string_view(arg).substr(0, 5), "-job:")) {
      jobPath = arg.substr(5);
    } else {
      return Fail(kFailed, "unknown argument " + arg + " (usage: Tabulon -job:<job file>)");
    }
  }
  if (jobPath.empty()) {
    // Without -job: the job the add-in writes under TEMP for this user.
    std::string temp, user;
    if (!win::GetEnv("TEMP", temp)) return Fail(kFailed, "no -job: given and TEMP is not set");
    win::GetEnv("USERNAME", user);
    jobPath = temp + "\\tabulon_default_" + user + ".job";
  }

  std::string bytes, error;
  if (!ReadBounded(jobPath, tabulon::kMaxJobBytes, bytes)) return Fail(kFailed, "cannot read the job " + jobPath);
  tabulon::Job job;
  if (!tabulon::ParseJob(bytes, job, error)) return Fail(kFailed, jobPath + ": " + error);
  reportErrors = job.reportErrors;

  std::string record;
  if (!ReadBounded(job.recordPath, tabulon::kMaxRecordBytes, record))
    return Fail(kFailed, "cannot read the record " + job.recordPath);
  tabulon::Record parsed;
  if (!tabulon::ParseRecord(record, parsed, error)) return Fail(kFailed, job.recordPath + ": " + error);

  // A test's editor that never ends: the add-in's time-out has to end it. It goes with the program
  // that started it, so a host that died first leaves no editor behind.
  if (faults.count("hang")) {
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return Fail(kFailed, "the program that started the editor has ended");
    for (;;) ::pause();
  }

  std::vector<tabulon::Edit> edits;
  std::string given;
  if (win::GetEnv("TABULON_EDITS", given)) {
    if (!tabulon::ParseEdits(given, edits, error)) return Fail(kUnknownName, "TABULON_EDITS: " + error);
    for (tabulon::Edit& e : edits) {
      if (!parsed.utf8) e.name = ToRecord(e.name);
      e.value = ToRecord(e.value);
    }
  } else if (Terminal terminal; OpenTerminal(terminal)) {
    if (!AskEdits(parsed, terminal.in, terminal.out, edits)) {
      std::fputs("\nLeft without saving\n", terminal.out);
      return 0;
    }
  }

  if (!edits.empty()) {
    std::string edited = record;
    if (!tabulon::ApplyEdits(edited, parsed, edits, error))
      return Fail(kUnknownName, "the record " + job.recordPath + " holds no attribute " + error);
    if (!WriteRecord(job.recordPath, edited, error)) return Fail(kFailed, error);
    if (!job.quiet) {
      for (const tabulon::Edit& e : edits) {
        const tabulon::Element& old = parsed.elements[static_cast<size_t>(tabulon::FindElement(parsed, e.name))];
        std::printf("%s: %s -> %s\n", TagToTerminal(old.tag, parsed.utf8).c_str(), ToTerminal(old.value).c_str(),
                    ToTerminal(e.value).c_str());
      }
    }
  }
  return ExitCode();
}
