#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/bounded_wait.h"
#include "common/temp_prefix.h"
#include "velmorazip.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;
using velmora::ParseZipFileList;
using Lines = std::vector<std::string>;

// ---- list reader and name rules ----------------------------------------------------------

TEST(ZipFileList, ReadsLinesAsATextModeReadSeesThem) {
  const std::string longLine(300, 'x');
  std::string many;
  for (int i = 0; i < 300; ++i) many += "f" + std::to_string(i) + "\n";
  struct Case {
    std::string bytes;
    Lines entries;
  } cases[] = {
      {"", {}},
      {"\xFF" "a.txt\n", {}},
      {"a.txt\nsub\\b.txt\n", {"a.txt", "sub\\b.txt"}},     // the end after a line end is no entry
      {"a.txt\r\nb.txt", {"a.txt", "b.txt"}},
      {"a\rb\n", {"a\rb"}},                           // a lone CR is part of the name
      {"\n", {""}},                                    // one empty line
      {"a\n\nb\n", {"a", "", "b"}},                     // an empty line within the list counts
      {"a\n\xFF" "b\n", {"a"}},                        // 0xFF is the end of the file
      {longLine + "\nc", {std::string(255, 'x'), "c"}},  // cut, not split
      {std::string("a\0b\nc", 5), {"a", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseZipFileList(c.bytes), c.entries) << testing::PrintToString(c.bytes);

  // Lines past the 256th are packed too, not dropped without a word.
  Lines all = ParseZipFileList(many);
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all[299], "f299");
}

TEST(ZipNames, EntryNamesOptionsAndArchivePaths) {
  const std::pair<std::string, std::string> names[] = {
      {"a.txt", "a.txt"},         {"sub\\b.txt", "b.txt"}, {"C:\\x\\y/z.dgn", "z.dgn"},
      {"\\\\srv\\s\\f.pdf", "f.pdf"}, {"/tmp/q.bin", "q.bin"},  {"dir\\", ""},
      {"", ""},
  };
  for (const auto& [path, name] : names) EXPECT_EQ(velmora::EntryName(path), name) << path;

  const std::pair<std::string, bool> options[] = {
      {"-o", true}, {"/x", true}, {"-", false}, {"-ab", false}, {"a-", false}, {"/", false},
  };
  for (const auto& [entry, isOption] : options) EXPECT_EQ(velmora::IsOptionEntry(entry), isOption) << entry;

  const std::pair<std::string, std::string> archives[] = {
      {"out", "out.zip"},
      {"out.v1", "out.v1"},
      {"./out", "./out"},
      {"", ".zip"},
      {std::string(300, 'a'), std::string(255, 'a') + ".zip"},
      {std::string(254, 'a') + ".zip", std::string(254, 'a') + "."},
  };
  for (const auto& [given, path] : archives) EXPECT_EQ(velmora::ArchivePath(given), path) << given;

  EXPECT_FALSE(velmora::NeedsZip64(0xFFFFFFFEull));
  EXPECT_TRUE(velmora::NeedsZip64(0xFFFFFFFFull));
  EXPECT_TRUE(velmora::NeedsZip64(5ull << 30));
}

// A name whose bytes hold an overlong UTF-8 form ('/' as C0 AF, NUL as C0 80) is no UTF-8 name: it
// is taken as Windows-1252 text and stored as that text's UTF-8, so that no reader of the archive
// finds a separator or a NUL in the entry's name.
TEST(ZipNames, OverlongUtf8IsNoUtf8Name) {
  for (const std::string name : {"..\xC0\xAF..\xC0\xAF" "evil.txt", "a\xC0\x80" "b.txt", "a\xE0\x80\xAF" "b.txt"}) {
    bool flag = false;
    const std::string stored = velmora::StoredName(name, flag);
    EXPECT_EQ(stored, win::Cp1252ToUtf8(name)) << name;
    EXPECT_TRUE(flag) << name;
    EXPECT_EQ(stored.find_first_of(std::string("/\0", 2)), std::string::npos) << name;
  }
}

TEST(DosTime, LocalTimeHeldToTheFormatsRange) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::time_t t;
    tm_zip z;  // sec, min, hour, mday, mon, year
  } cases[] = {
      {1623764730, {30, 45, 13, 15, 5, 2021}},  // 2021-06-15 13:45:30
      {315532800, {0, 0, 0, 1, 0, 1980}},       // the first DOS time
      {86400, {0, 0, 0, 1, 0, 1980}},           // 1970 is held to 1980
      {4354819200, {58, 59, 23, 31, 11, 2107}}, // 2108 is held to the last DOS time
      {0, {0, 0, 0, 0, 0, 0}},                  // no file: zero
  };
  for (const auto& c : cases) {
    tm_zip z = velmora::DosTime(c.t);
    EXPECT_EQ(std::vector<uInt>({z.tm_sec, z.tm_min, z.tm_hour, z.tm_mday, z.tm_mon, z.tm_year}),
              std::vector<uInt>({c.z.tm_sec, c.z.tm_min, c.z.tm_hour, c.z.tm_mday, c.z.tm_mon, c.z.tm_year}))
        << c.t;
  }
}

// ---- whole runs --------------------------------------------------------------------------

struct Result {
  int code = -1;
  std::string out;
};

// Runs a program without a shell in `cwd`, standard input an open pipe (so a key wait would
// hang and be killed), standard output and error captured. With dropRead the child loses the
// capabilities that let root read any file; `env` is set in the child (an empty value unsets).
using Env = std::vector<std::pair<std::string, std::string>>;
Result Spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& prefix, bool dropRead = false,
             const Env& env = {}) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    if (chdir(cwd.c_str()) != 0) _exit(97);
    setenv("CORVANE_PREFIX", prefix.c_str(), 1);
    setenv("TZ", "UTC", 1);
    for (const auto& [name, value] : env) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    if (dropRead && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, 1 /* CAP_DAC_OVERRIDE */) != 0 || prctl(PR_CAPBSET_DROP, 2 /* CAP_DAC_READ_SEARCH */) != 0))
      _exit(99);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(98);
  }
  close(in[0]);
  close(out[1]);
  Result r;
  char buf[4096];
  // Its output and its end, each waited for at most the bounds of common/bounded_wait.h (the
  // long 4 GiB run gets ten times as long).
  const int seconds = std::getenv("CORVANE_LONG_TESTS") ? 10 * corvane_test::kEndSeconds : corvane_test::kEndSeconds;
  const auto deadline = corvane_test::DeadlineIn(seconds);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (corvane_test::MillisLeft(deadline) == 0 || poll(&p, 1, corvane_test::MillisLeft(deadline)) <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "waited " << seconds << " s for " << args[0] << " to close its output; killed it";
      r.out += "<killed: no end>";
      break;
    }
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  corvane_test::WaitForEndUntil(pid, status, args[0], deadline, seconds);
  close(in[1]);
  close(out[0]);
  r.code = status != -1 && WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
  return r;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, const std::string& bytes, std::time_t mtime = 1623764730) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  timeval tv[2] = {{mtime, 0}, {mtime, 0}};
  utimes(p.c_str(), tv);
}

// With `text`: whether deflate took the data for text (what the central directory records).
std::string RawDeflate5(const std::string& data, bool* text = nullptr) {
  z_stream s{};
  deflateInit2(&s, 5, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  if (text) *text = s.data_type == Z_TEXT;
  deflateEnd(&s);
  return out;
}

// One entry as its local header gives it.
struct ZipEntry {
  std::string name;
  unsigned version = 0, flag = 0, method = 0, time = 0, date = 0;
  uint64_t compressed = 0, size = 0;
  std::string extra, data;
};

uint64_t Le(const std::string& s, std::size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

std::vector<ZipEntry> LocalEntries(const std::string& zip) {
  std::vector<ZipEntry> entries;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && Le(zip, at, 4) == 0x04034b50) {
    ZipEntry e;
    e.version = Le(zip, at + 4, 2);
    e.flag = Le(zip, at + 6, 2);
    e.method = Le(zip, at + 8, 2);
    e.time = Le(zip, at + 10, 2);
    e.date = Le(zip, at + 12, 2);
    e.compressed = Le(zip, at + 18, 4);
    e.size = Le(zip, at + 22, 4);
    std::size_t nameLen = Le(zip, at + 26, 2), extraLen = Le(zip, at + 28, 2);
    e.name = zip.substr(at + 30, nameLen);
    e.extra = zip.substr(at + 30 + nameLen, extraLen);
    if (e.compressed == 0xFFFFFFFF && extraLen >= 20 && Le(e.extra, 0, 2) == 1) {
      e.size = Le(e.extra, 4, 8);
      e.compressed = Le(e.extra, 12, 8);
    }
    at += 30 + nameLen + extraLen;
    if (e.compressed < (64u << 20)) e.data = zip.substr(at, e.compressed);
    at += e.compressed;
    entries.push_back(std::move(e));
  }
  return entries;
}

// The internal file attributes of the central directory's entries (bit 0: text).
std::vector<unsigned> CentralInternalAttributes(const std::string& zip) {
  std::vector<unsigned> attributes;
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > zip.size()) return attributes;
  const uint64_t count = Le(zip, end + 10, 2);
  std::size_t at = Le(zip, end + 16, 4);
  for (uint64_t i = 0; i < count && at + 46 <= zip.size() && Le(zip, at, 4) == 0x02014b50; ++i) {
    attributes.push_back(static_cast<unsigned>(Le(zip, at + 36, 2)));
    at += 46 + Le(zip, at + 28, 2) + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
  }
  return attributes;
}

std::vector<std::string> Names(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

class VelmoraZipRun : public testing::Test {
 protected:
  std::unique_ptr<corvane_test::TempFolder> folder;
  fs::path dir, prefix;
  void SetUp() override {
    folder = std::make_unique<corvane_test::TempFolder>("velmorazip_test");
    dir = folder->root();
    prefix = dir / "prefix";
    fs::create_directories(prefix);
  }
  void TearDown() override { folder.reset(); }
  Result Zip(const std::string& archive, const std::string& list, bool dropRead = false, const Env& env = {}) {
    return Spawn({VELMORAZIP_EXE, archive, list}, dir, prefix, dropRead, env);
  }
  // unzip, zipinfo and 7z all accept the archive.
  void ExpectToolsAccept(const fs::path& zip) {
    Result t = Spawn({"unzip", "-t", zip.string()}, dir, prefix);
    EXPECT_EQ(t.code, 0) << t.out;
    Result i = Spawn({"zipinfo", zip.string()}, dir, prefix);
    EXPECT_EQ(i.code, 0) << i.out;
    Result s = Spawn({"7z", "t", zip.string()}, dir, prefix);
    EXPECT_EQ(s.code, 0) << s.out;
    EXPECT_NE(s.out.find("Everything is Ok"), std::string::npos) << s.out;
  }
};

TEST_F(VelmoraZipRun, PacksListedFilesIntoAnArchiveOtherToolsAccept) {
  std::mt19937 rng(7);
  std::string binary(300000, '\0');
  for (auto& c : binary) c = static_cast<char>(rng());
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the drawing register\r\n";
  const std::string small = "three\nlines\nhere\n";
  WriteFile(dir / "text.txt", text);
  WriteFile(dir / "sub" / "data.bin", binary, 1700000001);  // odd seconds: DOS time keeps 2-second steps
  WriteFile(dir / "empty.dat", "");
  WriteFile(prefix / "drive_c" / "Data" / "report.txt", small);
  WriteFile(dir / "list.txt",
            "text.txt\r\n-o\r\nsub\\data.bin\r\n" + (dir / "empty.dat").string() + "\r\nC:\\DATA\\Report.TXT");

  Result r = Zip("out", "list.txt");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Velmora Zip Utility v.1.0\ncreating out.zip\n"
                   "File : text.txt is " + std::to_string(text.size()) + " bytes\n"
                   "File : sub\\data.bin is 300000 bytes\n"
                   "File : " + (dir / "empty.dat").string() + " is 0 bytes\n"
                   "File : C:\\DATA\\Report.TXT is " + std::to_string(small.size()) + " bytes\n");

  const fs::path zip = dir / "out.zip";
  ExpectToolsAccept(zip);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"text.txt", text}, {"data.bin", binary}, {"empty.dat", ""}, {"Report.TXT", small}};
  auto entries = LocalEntries(ReadAll(zip));
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, expected[i].first);
    EXPECT_EQ(e.method, 8u);
    EXPECT_EQ(e.flag, 0u);       // no password, no data descriptor, 8-bit name
    EXPECT_EQ(e.version, 20u);
    EXPECT_EQ(e.extra, "");
    EXPECT_EQ(e.size, expected[i].second.size());
    EXPECT_EQ(e.data, RawDeflate5(expected[i].second));  // deflate level 5, window 15, memory level 8
  }
  EXPECT_EQ(entries[0].date, ((2021u - 1980) << 9) | (6 << 5) | 15);
  EXPECT_EQ(entries[0].time, (13u << 11) | (45 << 5) | 15);
  EXPECT_EQ(entries[1].time, (22u << 11) | (13 << 5) | 10);  // 2023-11-14 22:13:21 -> :20

  // Every entry extracts to the bytes it was packed from.
  fs::create_directories(dir / "x");
  Result u = Spawn({"unzip", "-q", zip.string(), "-d", (dir / "x").string()}, dir, prefix);
  ASSERT_EQ(u.code, 0) << u.out;
  for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadAll(dir / "x" / name), bytes) << name;
  Result s = Spawn({"7z", "x", "-y", "-o" + (dir / "y").string(), zip.string()}, dir, prefix);
  ASSERT_EQ(s.code, 0) << s.out;
  for (const auto& [name, bytes] : expected) EXPECT_EQ(ReadAll(dir / "y" / name), bytes) << name;
}

TEST_F(VelmoraZipRun, UnreadableLinesStopThePackingAndLeaveNoEntry) {
  WriteFile(dir / "a.txt", "first file\n");
  WriteFile(dir / "b.txt", "second file\n");
  WriteFile(dir / "locked.txt", "no access\n");
  chmod((dir / "locked.txt").c_str(), 0);
  fs::create_directories(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);  // opening it for reading would wait for a writer
  struct Case {
    std::string bad;  // the list line that cannot be read
    bool dropRead;
    std::string messages;  // what the run prints for it
  } cases[] = {
      {"missing.txt", false, "error in opening missing.txt for reading\n"},
      {"folder", false, "error in opening folder for reading\n"},
      {"pipe", false, "error in opening pipe for reading\n"},
      // Opens, but no byte of it can be read.
      {"/proc/self/mem", false, "File : /proc/self/mem is 0 bytes\nerror in reading /proc/self/mem\n"},
      {"", false, "error in opening  for reading\n"},
      {"locked.txt", true, "error in opening locked.txt for reading\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line '" + c.bad + "'");
    const std::string list = "a.txt\n" + c.bad + "\nb.txt\n";
    WriteFile(dir / "list.txt", list);
    fs::remove(dir / "out.zip");
    Result r = Zip("out.zip", "list.txt", c.dropRead);
    if (r.code == 99) GTEST_SKIP() << "cannot drop the capabilities that let root read any file";
    EXPECT_EQ(r.code, velmora::kPackingFailed);
    EXPECT_EQ(r.out, "Velmora Zip Utility v.1.0\ncreating out.zip\nFile : a.txt is 11 bytes\n" + c.messages);
    ExpectToolsAccept(dir / "out.zip");
    EXPECT_EQ(Names(LocalEntries(ReadAll(dir / "out.zip"))), Lines({"a.txt"}));
  }
}

TEST_F(VelmoraZipRun, ExitCodesAndMessages) {
  WriteFile(dir / "a.txt", "x");
  WriteFile(dir / "ff.lst", "\xFF" "a.txt\n");
  WriteFile(dir / "empty.lst", "");
  WriteFile(dir / "options.lst", "-o\n/x\n");
  WriteFile(dir / "ok.lst", "a.txt");
  const std::string banner = "Velmora Zip Utility v.1.0\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      {{}, 0, banner + "USAGE: VelmoraZip.exe [zip file path] [path to filelist]"},
      {{"out"}, 0, banner + "USAGE: VelmoraZip.exe [zip file path] [path to filelist]"},
      {{"out", "nolist.txt"}, 1, banner + "Error opening nolist.txt\n"},
      {{"out", "ff.lst"}, 1, banner + "error: no files listed in ff.lst\n"},
      {{"out", "empty.lst"}, 1, banner + "error: no files listed in empty.lst\n"},
      {{"out", "options.lst"}, 1, banner + "error: no files listed in options.lst\n"},
      {{"nodir\\out.zip", "ok.lst"}, velmora::kPackingFailed,
       banner + "error opening nodir\\out.zip\nerror in closing nodir\\out.zip\n"},
      {{"out.v1", "ok.lst"}, 0, banner + "creating out.v1\nFile : a.txt is 1 bytes\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {VELMORAZIP_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Spawn(args, dir, prefix);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
  EXPECT_FALSE(fs::exists(dir / "out.zip"));  // no list, no archive
  ExpectToolsAccept(dir / "out.v1");
}

TEST_F(VelmoraZipRun, WaitsForAKeyOnlyAtATerminal) {
  WriteFile(dir / "a.txt", "x");
  WriteFile(dir / "ok.lst", "a.txt");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(97);
    execl(VELMORAZIP_EXE, VELMORAZIP_EXE, "out", "ok.lst", static_cast<char*>(nullptr));
    _exit(98);
  }
  // Read until the archive is done; the program then sits at its key wait.
  std::string seen;
  char buf[256];
  const auto deadline = corvane_test::DeadlineIn(corvane_test::kShowSeconds);
  while (seen.find("bytes") == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (corvane_test::MillisLeft(deadline) == 0 || poll(&p, 1, corvane_test::MillisLeft(deadline)) <= 0)
      kill(pid, SIGKILL);
    ssize_t n = read(master, buf, sizeof buf);
    ASSERT_GT(n, 0) << "waited " << corvane_test::kShowSeconds << " s for \"bytes\" on the terminal: " << seen;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  usleep(200000);
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without waiting for a key";
  ASSERT_EQ(write(master, "\n", 1), 1);
  ASSERT_TRUE(corvane_test::WaitForEnd(pid, status, "VelmoraZip after the key"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
}

// Packing and checking 4 GiB takes about a minute, so this runs only when asked for.
TEST_F(VelmoraZipRun, FileOfFourGibGoesInAsZip64) {
  if (!std::getenv("CORVANE_LONG_TESTS")) GTEST_SKIP() << "set CORVANE_LONG_TESTS=1 to pack a 4 GiB file";
  const uint64_t size = 4ull << 30;
  {
    std::ofstream(dir / "big.bin", std::ios::binary) << "head";
  }
  fs::resize_file(dir / "big.bin", size);  // sparse: zeros after the first bytes
  WriteFile(dir / "small.txt", "tail file\n");
  WriteFile(dir / "list.txt", "big.bin\nsmall.txt");
  Result r = Zip("big.zip", "list.txt");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Velmora Zip Utility v.1.0\ncreating big.zip\nFile : big.bin is 4294967296 bytes\n"
                   "File : small.txt is 10 bytes\n");
  auto entries = LocalEntries(ReadAll(dir / "big.zip"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].version, 45u);
  EXPECT_EQ(Le(entries[0].extra, 0, 2), 1u);  // the zip64 extra field
  EXPECT_EQ(entries[0].size, size);
  EXPECT_EQ(entries[1].version, 20u);
  EXPECT_EQ(entries[1].extra, "");
  ExpectToolsAccept(dir / "big.zip");
}

// The archive is written beside its place and replaces the one there only when it holds an entry;
// a run that packed nothing or stopped at a file says so in its exit code.
TEST_F(VelmoraZipRun, FailedRunsKeepTheEarlierArchiveAndSaySo) {
  WriteFile(dir / "a.txt", "first file\n");
  WriteFile(dir / "b.txt", "second file\n");
  const fs::path zip = dir / "out.zip";
  auto listing = [&] {
    Result l = Spawn({"zipinfo", "-1", zip.string()}, dir, prefix);
    EXPECT_EQ(l.code, 0) << l.out;
    return l.out;
  };
  auto folder = [&] {
    Lines names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const Lines files = {"a.txt", "b.txt", "list.txt", "out.zip", "prefix"};

  // A list ending in a line end packs its files and prints nothing for the end.
  WriteFile(dir / "list.txt", "a.txt\nb.txt\n");
  Result r = Zip("out.zip", "list.txt");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Velmora Zip Utility v.1.0\ncreating out.zip\nFile : a.txt is 11 bytes\nFile : b.txt is 12 bytes\n");
  EXPECT_EQ(listing(), "a.txt\nb.txt\n");
  const std::string good = ReadAll(zip);

  struct Case {
    std::string list;
    std::string entries;   // of the archive afterwards, as zipinfo -1 lists them
  } cases[] = {
      {"missing.txt\n", "a.txt\nb.txt\n"},             // nothing packed: the earlier archive stays
      {"-o\nmissing.txt\na.txt\n", "a.txt\nb.txt\n"},
      {"b.txt\nmissing.txt\na.txt\n", "b.txt\n"},     // stopped after one entry: that archive replaces it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    WriteFile(dir / "list.txt", c.list);
    r = Zip("out.zip", "list.txt");
    EXPECT_EQ(r.code, velmora::kPackingFailed) << r.out;
    EXPECT_NE(r.out.find("error in opening missing.txt for reading\n"), std::string::npos) << r.out;
    Result t = Spawn({"unzip", "-t", zip.string()}, dir, prefix);
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_EQ(listing(), c.entries);
    EXPECT_EQ(folder(), files);   // no temporary file left beside it
    WriteFile(dir / "list.txt", "a.txt\nb.txt\n");
    ASSERT_EQ(Zip("out.zip", "list.txt").code, 0);
  }
  EXPECT_EQ(ReadAll(zip), good);

  // Nothing packed and no archive there before: none is left behind.
  WriteFile(dir / "list.txt", "missing.txt\n");
  r = Zip("new.zip", "list.txt");
  EXPECT_EQ(r.code, velmora::kPackingFailed);
  EXPECT_FALSE(fs::exists(dir / "new.zip"));
  EXPECT_EQ(folder(), files);
}

// Names with an umlaut and an accent (a UTF-8 list line, and a Windows-1252 one) are stored as
// UTF-8 with bit 11 set, and unzip, zipinfo and 7z show and extract them as they are.
TEST_F(VelmoraZipRun, NonAsciiNamesAreStoredAsFlaggedUtf8) {
  WriteFile(dir / "Gr\xC3\xB6\xC3\x9F" "e.txt", "umlaut\n");   // Größe.txt
  WriteFile(dir / "caf\xC3\xA9.txt", "accent\n");                 // café.txt
  WriteFile(dir / "plain.txt", "ascii\n");
  WriteFile(dir / "list.txt", "Gr\xC3\xB6\xC3\x9F" "e.txt\ncaf\xE9.txt\nplain.txt\n");
  ASSERT_EQ(Zip("names.zip", "list.txt").code, 0);
  const fs::path zip = dir / "names.zip";
  const Lines names = {"Gr\xC3\xB6\xC3\x9F" "e.txt", "caf\xC3\xA9.txt", "plain.txt"};
  auto entries = LocalEntries(ReadAll(zip));
  ASSERT_EQ(Names(entries), names);
  EXPECT_EQ(entries[0].flag, 0x800u);
  EXPECT_EQ(entries[1].flag, 0x800u);
  EXPECT_EQ(entries[2].flag, 0u);

  const char* oldLocale = std::getenv("LC_ALL");
  const std::string saved = oldLocale ? oldLocale : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  Result list = Spawn({"unzip", "-l", zip.string()}, dir, prefix);
  Result info = Spawn({"zipinfo", "-1", zip.string()}, dir, prefix);
  Result seven = Spawn({"7z", "l", zip.string()}, dir, prefix);
  Result x = Spawn({"unzip", "-q", zip.string(), "-d", (dir / "x").string()}, dir, prefix);
  Result y = Spawn({"7z", "x", "-y", "-o" + (dir / "y").string(), zip.string()}, dir, prefix);
  if (oldLocale) setenv("LC_ALL", saved.c_str(), 1); else unsetenv("LC_ALL");

  EXPECT_EQ(info.out, names[0] + "\n" + names[1] + "\n" + names[2] + "\n");
  for (const auto& name : names) {
    EXPECT_NE(list.out.find("   " + name + "\n"), std::string::npos) << list.out;
    EXPECT_NE(seven.out.find("  " + name + "\n"), std::string::npos) << seven.out;
  }
  ASSERT_EQ(x.code, 0) << x.out;
  ASSERT_EQ(y.code, 0) << y.out;
  for (const fs::path& out : {dir / "x", dir / "y"}) {
    EXPECT_EQ(ReadAll(out / names[0]), "umlaut\n");
    EXPECT_EQ(ReadAll(out / names[1]), "accent\n");
  }
}

// The archive does not depend on the number of compressing threads: one, several and the default
// give the same bytes and messages, whether the run packs every file or stops at one. Entries come
// in list order, each the raw deflate of its file, marked as text where deflate took it for text.
TEST_F(VelmoraZipRun, ThreadCountChangesNothing) {
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, std::string>> files;   // name, bytes
  for (int i = 0; i < 48; ++i) {
    std::string bytes;
    const std::size_t size = i % 7 == 6 ? 0 : std::size_t{1} << (4 + i % 14);
    if (i % 3 == 0) {
      while (bytes.size() < size) bytes += "line " + std::to_string(rng() % 1000) + " of sheet " + std::to_string(i) + "\r\n";
      bytes.resize(size);
    } else {
      bytes.resize(size);
      for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k % 5 == 0 ? rng() : k / 64);
    }
    files.emplace_back("f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".bin"), bytes);
  }
  // Files whose compressed bytes exceed what a file ahead of the one being written may hold.
  for (int i : {4, 9}) {
    files[i].second.resize(velmora::kHeldOutputBytes + (1 << 20));
    for (char& c : files[i].second) c = static_cast<char>(rng());
  }
  std::string all, stopping;
  for (std::size_t i = 0; i < files.size(); ++i) {
    WriteFile(dir / files[i].first, files[i].second);
    all += files[i].first + "\n";
    if (i == 30) stopping += "missing.txt\n";
    stopping += files[i].first + "\n";
  }
  WriteFile(dir / "all.lst", all);
  WriteFile(dir / "stopping.lst", stopping);

  for (const std::string list : {"all.lst", "stopping.lst"}) {
    SCOPED_TRACE(list);
    Result one = Zip("one.zip", list, false, {{"VELMORAZIP_THREADS", "1"}});
    const std::string archive = ReadAll(dir / "one.zip");
    for (const std::string threads : {"2", "7", "", "many"}) {
      SCOPED_TRACE("VELMORAZIP_THREADS=" + threads);
      fs::remove(dir / "n.zip");
      Result n = Zip("n.zip", list, false, {{"VELMORAZIP_THREADS", threads}});
      EXPECT_EQ(n.code, one.code);
      std::string out = n.out;
      if (threads == "many") {
        const std::string said = "VelmoraZip: VELMORAZIP_THREADS=many is not a whole number from 1 to 256; using ";
        const std::size_t at = out.find(said);
        ASSERT_NE(at, std::string::npos) << out;
        out.erase(at, out.find('\n', at) + 1 - at);
      }
      EXPECT_EQ(out, std::regex_replace(one.out, std::regex("one\\.zip"), "n.zip"));
      EXPECT_TRUE(ReadAll(dir / "n.zip") == archive) << "archives differ";
    }

    const std::size_t packed = list == "all.lst" ? files.size() : 30;
    EXPECT_EQ(one.code, list == "all.lst" ? 0 : velmora::kPackingFailed);
    std::string expected = "Velmora Zip Utility v.1.0\ncreating one.zip\n";
    for (std::size_t i = 0; i < packed; ++i)
      expected += "File : " + files[i].first + " is " + std::to_string(files[i].second.size()) + " bytes\n";
    if (packed < files.size()) expected += "error in opening missing.txt for reading\n";
    EXPECT_EQ(one.out, expected);
    const auto entries = LocalEntries(archive);
    const auto attributes = CentralInternalAttributes(archive);
    ASSERT_EQ(entries.size(), packed);
    ASSERT_EQ(attributes.size(), packed);
    for (std::size_t i = 0; i < packed; ++i) {
      SCOPED_TRACE(files[i].first);
      bool text = false;
      EXPECT_EQ(entries[i].name, files[i].first);
      EXPECT_TRUE(entries[i].data == RawDeflate5(files[i].second, &text)) << "entry data differs";
      EXPECT_EQ(attributes[i], text ? 1u : 0u);
    }
  }
}
