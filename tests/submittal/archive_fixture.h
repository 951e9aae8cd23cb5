// Submittal archives for tests: the files of a small submittal, its properties file (".P01", in
// the full or the older layout), and the zip made from them by Info-ZIP's zip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/e2e_shell.h"

namespace submittal_test {

inline uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

struct Props {
  std::array<std::string, 5> lines{"SUBMITTAL 42", "Plant 660", "Issued for review", "Consultant A", "2026-12-01"};
  std::vector<std::pair<std::string, uint32_t>> entries;
  uint32_t reportCrc = 0, totalCrc = 0;
  std::optional<int32_t> count;   // else the number of entries
  bool oldLayout = false;

  std::string Bytes() const {
    static const size_t kLine[] = {0, 1536, 1024, 1280, 1792};
    const int32_t n = count.value_or(int32_t(entries.size()));
    std::string b;
    if (!oldLayout) {
      b.assign(1042400, '\0');
      for (size_t k = 0; k < entries.size() && k < 4000; ++k) {
        std::memcpy(&b[2392 + k * 260], entries[k].first.data(), std::min<size_t>(entries[k].first.size(), 255));
        Put32(b, 2392 + k * 260 + 256, entries[k].second);
      }
      Put32(b, 1042392, reportCrc);
      Put32(b, 1042396, totalCrc);
    } else {
      b.assign(2392 + 256 * 200 + 4 * entries.size(), '\0');
      for (size_t k = 0; k < entries.size() && k < 256; ++k) {
        std::memcpy(&b[2392 + k * 200], entries[k].first.data(), std::min<size_t>(entries[k].first.size(), 199));
        Put32(b, 2392 + 256 * 200 + k * 4, entries[k].second);
      }
    }
    for (int i = 0; i < 5; ++i) std::memcpy(&b[kLine[i]], lines[size_t(i)].data(), lines[size_t(i)].size());
    Put32(b, 2388, uint32_t(n));
    return b;
  }
};

// A submittal's files by name; Props() lists them as an intact archive's properties would.
struct Submittal {
  std::string propsName = "SUB001.P01";
  std::map<std::string, std::string> files = {
      {"DRAWING1.DGN", std::string("design file bytes \x01\x02\x03", 21) + std::string(3000, 'd')},
      {"DRAWING1.XML",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<dmsDocRecord>\n\t<Description>Pump house plan</Description>\n"
       "\t<TITLE1>PUMP HOUSE</TITLE1>\n\t<TITLE2>GENERAL ARRANGEMENT</TITLE2>\n</dmsDocRecord>\n"},
      {"SPEC.PDF", "%PDF-1.4 specification " + std::string(500, 's')},
      {"_Report_001.xls", "report bytes"},
      {"INDEX.SET", "DRAWING1.DGN\r\nSPEC.PDF\r\n"},
      {"z_readme.txt", "not checked, not uploaded"},
  };
  // Props() leaves these out of the list (as made by a tool that did not list them).
  std::vector<std::string> unlisted = {"_Report_001.xls", "z_readme.txt"};
  bool listSelf = true;

  Props MakeProps() const {
    Props p;
    for (const auto& [name, bytes] : files) {
      if (std::find(unlisted.begin(), unlisted.end(), name) != unlisted.end()) continue;
      p.entries.push_back({name, Crc(bytes)});
    }
    // The properties file lists itself; the CRC a maker writes there cannot be its own.
    if (listSelf) p.entries.push_back({propsName, 0x5EEDF00Du});
    for (const auto& [name, bytes] : files)
      if (name.rfind("_Report", 0) == 0) p.reportCrc = Crc(bytes);
    return p;
  }
};

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

// Writes the files (and the properties file) into dir and zips them flat into archive with
// Info-ZIP's zip (with -P password when one is given). Returns zip's output on failure.
inline std::string ZipFiles(const std::filesystem::path& dir, const std::map<std::string, std::string>& files,
                            const std::filesystem::path& archive, const std::string& password = "") {
  std::filesystem::remove_all(dir);
  std::string cmd = "cd " + Quote(dir.string()) + " && zip -q -X " + (password.empty() ? "" : "-P " + Quote(password) + " ") +
                    Quote(archive.string());
  for (const auto& [name, bytes] : files) {
    WriteText(dir / name, bytes);
    cmd += " " + Quote(name);
  }
  std::filesystem::remove(archive);
  int code = 0;
  std::string out = Shell(cmd, code);
  return code == 0 ? std::string() : out;
}

// A command run in the background with $CORVANE_UNZIP_HOLD naming a FIFO: the unzip tool it
// starts stops once it holds its target and goes on when the FIFO is closed here, so a second run
// can be made while the first surely holds the target.
class HeldRun {
 public:
  HeldRun(const std::filesystem::path& fifo, const std::string& command) {
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    fifo_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::setenv("CORVANE_UNZIP_HOLD", fifo.c_str(), 1);
      ::execl("/bin/sh", "sh", "-c", (command + " >" + Quote(fifo.string() + ".out") + " 2>&1 </dev/null").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    output_ = fifo.string() + ".out";
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~HeldRun() {
    Release();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits until the tool says it holds the target (true), or the command ended first (false);
  // at most kShowSeconds, past which the test fails saying so.
  bool WaitHeld() {
    if (fifo_ < 0 || pidfd_ < 0) return false;
    std::string got;
    const auto deadline = corvane_test::DeadlineIn(corvane_test::kShowSeconds);
    for (;;) {
      pollfd p[2] = {{fifo_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
      if (corvane_test::MillisLeft(deadline) == 0 || ::poll(p, 2, corvane_test::MillisLeft(deadline)) <= 0) {
        ADD_FAILURE() << "waited " << corvane_test::kShowSeconds << " s for the tool's word that it holds the target";
        return false;
      }
      if (p[0].revents & POLLIN) {
        char c[16];
        ssize_t n = ::read(fifo_, c, sizeof c);
        if (n > 0) got.append(c, size_t(n));
        if (got.find("held\n") != std::string::npos) return true;
        continue;
      }
      return false;  // the command ended, or the FIFO's writer went away without a word
    }
  }
  void Release() {
    if (fifo_ >= 0) ::close(fifo_);
    fifo_ = -1;
  }
  // The command's exit code (-1 when it did not exit).
  int Wait() {
    Release();
    if (pid_ <= 0) return -1;
    if (!waited_) {
      corvane_test::WaitForEnd(pid_, status_, "the held command");
      waited_ = true;
    }
    return status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  std::string Output() const { return ReadText(output_); }

 private:
  int fifo_ = -1, pidfd_ = -1, status_ = 0;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string output_;
};

}  // namespace submittal_test
