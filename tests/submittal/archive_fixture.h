// Submittal archives for tests: the files of a small submittal, its properties file (".P01", in
// the full or the older layout), and the zip made from them by Info-ZIP's zip.
#pragma once

#include <sys/wait.h>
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

// Makes the CRC field at `at` hold the CRC-32 of the whole buffer (which includes the field):
// the CRC is affine in the field's bits, so x = CRC(x) is a 32-bit linear system. Another byte
// of the unread header is changed until the system has a solution.
inline bool ForgeSelfCrc(std::string& b, size_t at) {
  for (int tweak = 0; tweak < 64; ++tweak) {
    b[2000] = char(tweak);
    Put32(b, at, 0);
    const uint32_t base = Crc(b);
    std::array<uint32_t, 32> rows{};  // column i of (L + I): CRC change of bit i, plus bit i
    for (int i = 0; i < 32; ++i) {
      Put32(b, at, 1u << i);
      rows[i] = (Crc(b) ^ base) ^ (1u << i);
    }
    // Solve sum x_i * rows[i] = base over GF(2).
    std::array<uint32_t, 32> basis{};   // pivot bit -> combined column
    std::array<uint32_t, 32> which{};   // pivot bit -> the x bits that make it
    std::array<bool, 32> used{};
    for (int i = 0; i < 32; ++i) {
      uint32_t v = rows[i], w = 1u << i;
      for (int bit = 31; bit >= 0 && v; --bit) {
        if (!(v >> bit & 1)) continue;
        if (!used[bit]) {
          used[bit] = true;
          basis[bit] = v;
          which[bit] = w;
          v = 0;
          break;
        }
        v ^= basis[bit];
        w ^= which[bit];
      }
    }
    uint32_t target = base, x = 0;
    for (int bit = 31; bit >= 0; --bit)
      if (target >> bit & 1) {
        if (!used[bit]) break;
        target ^= basis[bit];
        x ^= which[bit];
      }
    if (target != 0) continue;
    Put32(b, at, x);
    if (Crc(b) == x) return true;
  }
  return false;
}

struct Props {
  std::array<std::string, 5> lines{"SUBMITTAL 42", "Plant 660", "Issued for review", "Consultant A", "2026-12-01"};
  std::vector<std::pair<std::string, uint32_t>> entries;
  uint32_t reportCrc = 0, totalCrc = 0;
  std::optional<int32_t> count;   // else the number of entries
  bool oldLayout = false;
  std::string self;               // the entry whose CRC is the properties file's own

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
    for (size_t k = 0; k < entries.size(); ++k)
      if (!self.empty() && entries[k].first == self)
        ForgeSelfCrc(b, oldLayout ? 2392 + 256 * 200 + k * 4 : 2392 + k * 260 + 256);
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
    if (listSelf) {
      p.entries.push_back({propsName, 0});
      p.self = propsName;
    }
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

}  // namespace submittal_test
