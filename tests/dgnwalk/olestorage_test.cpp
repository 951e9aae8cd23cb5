// The compound-file reader against an independent writer (gsf) and the builder's writer against an
// independent reader (olefile), plus damaged containers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "dgnbuild.h"
#include "olestorage/olestorage.h"
#include "testutil.h"

using namespace testutil;

namespace {

std::string Utf8(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) o.push_back(char(c));  // names here are ASCII plus 0x05
  return o;
}

// "path<TAB>size<TAB>crc32" for every stream, in the reader's order.
std::string Listing(const ole::CompoundFile& cf) {
  std::ostringstream os;
  std::function<void(uint32_t, std::string)> walk = [&](uint32_t id, std::string prefix) {
    for (uint32_t c : cf.Children(id)) {
      std::string name = prefix + Utf8(cf.At(c).name);
      if (cf.At(c).type == ole::EntryType::Storage) {
        walk(c, name + "/");
      } else {
        std::string bytes;
        EXPECT_TRUE(cf.ReadStream(c, bytes)) << name;
        os << name << '\t' << bytes.size() << '\t'
           << crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())) << '\n';
      }
    }
  };
  walk(ole::CompoundFile::kRoot, "");
  return os.str();
}

// The lines of a text, sorted: olefile lists depth-first in its own order.
std::vector<std::string> SortedLines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream is(s);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  std::sort(v.begin(), v.end());
  return v;
}

// Listing's lines as olefile reads the compound file at `path`, sorted.
std::vector<std::string> OlefileListing(const TempDir& t, const std::string& path) {
  const char* script =
      "import olefile,zlib,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for p in o.listdir():\n"
      "  d=o.openstream(p).read()\n"
      "  print('/'.join(p)+'\\t'+str(len(d))+'\\t'+str(zlib.crc32(d)))\n";
  WriteFile(t / "l.py", script);
  return SortedLines(Shell("/usr/bin/python3 " + t.path + "/l.py " + path + " 2>&1"));
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = uint32_t(seed) * 2654435761u + 1;
  for (char& c : s) x = x * 1103515245u + 12345u, c = char(x >> 24);
  return s;
}

}  // namespace

// Streams in the mini stream, in normal sectors, and one big enough to need the FAT extension.
TEST(CompoundFile, ReadsWhatGsfWrites) {
  if (!HaveTool("/usr/bin/gsf")) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
  TempDir t;
  namespace fs = std::filesystem;
  const std::vector<std::pair<std::string, size_t>> files = {
      {"Dgn-Md/#000000/Dgn~Mh", 700},   {"Dgn-Md/#000000/Dgn^G/\x05" "1", 5000},
      {"Dgn-Md/#000000/Dgn^G/\x05" "2", 64}, {"Dgn^Nm/\x05" "1", 4095},
      {"\x05SummaryInformation", 4096},  {"big", 8u << 20}, {"empty", 0}};
  std::string expected;
  int seed = 0;
  for (const auto& [name, size] : files) {
    fs::create_directories(fs::path(t / ("tree/" + name)).parent_path());
    ASSERT_TRUE(WriteFile(t / ("tree/" + name), Pattern(size, ++seed)));
  }
  fs::create_directories(t / "tree/Dgn-Md/#000000/Dgn^C");   // an empty storage
  int rc = 0;
  Shell("cd '" + t.path + "/tree' && gsf createole ../c.ole * 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  ole::CompoundFile cf;
  ASSERT_TRUE(cf.OpenFile(t / "c.ole"));
  std::string ours = Listing(cf);
  for (const auto& [name, size] : files) {
    std::string bytes = ReadFile(t / ("tree/" + name));
    std::ostringstream line;
    line << name << '\t' << size << '\t' << crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    EXPECT_NE(ours.find(line.str() + "\n"), std::string::npos) << line.str() << "\nin\n" << ours;
  }
}

// The builder's compound files read the same with olefile as with our reader, in the same order.
TEST(CompoundFile, BuilderOutputReadsTheSameWithOlefile) {
  if (Shell("/usr/bin/python3 -c 'import olefile' 2>&1").size()) GTEST_SKIP() << "python3-olefile not installed";
  using dgnbuild::Node;
  auto stream = [](std::string name, std::string data) { return dgnbuild::StreamNode(dgnbuild::U16(name), data); };
  Node storage = dgnbuild::StorageNode(u"Dgn-Md");
  storage.children = {stream("b", Pattern(100, 1)), stream("A", Pattern(4096, 2)), stream("\x05" "1", "")};
  std::vector<Node> root = {storage, stream("big", Pattern(7500000, 3)), stream("Dgn~H", Pattern(68, 4))};
  TempDir t;
  ASSERT_TRUE(WriteFile(t / "b.ole", dgnbuild::WriteCompoundFile(root)));
  ole::CompoundFile cf;
  ASSERT_TRUE(cf.OpenFile(t / "b.ole"));
  EXPECT_EQ(OlefileListing(t, t / "b.ole"), SortedLines(Listing(cf)));
}

// Damaged containers: chains and trees that loop, sizes past the file, a cut file. None may hang or
// read out of bounds; a stream never comes back longer than the file.
TEST(CompoundFile, DamagedContainersStayBounded) {
  using dgnbuild::Node;
  Node s1 = dgnbuild::StreamNode(u"one", Pattern(5000, 1)), s2 = dgnbuild::StreamNode(u"two", Pattern(300, 2));
  const std::string good = dgnbuild::WriteCompoundFile({s1, s2});
  auto put32 = [](std::string& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
  auto dirEntry = [&](const std::string& b, int id) {
    uint32_t dirStart;
    std::memcpy(&dirStart, &b[48], 4);
    return size_t(dirStart + 1) * 512 + size_t(id) * 128;
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"fat self loop", [&](std::string& b) { put32(b, 512 + 4 * 10, 10); }},
      {"directory sibling cycle", [&](std::string& b) {
         size_t e1 = dirEntry(b, 1), e2 = dirEntry(b, 2);
         put32(b, e1 + 68, 2), put32(b, e1 + 72, 2), put32(b, e2 + 68, 1), put32(b, e2 + 72, 1);
       }},
      {"stream size past the file", [&](std::string& b) { put32(b, dirEntry(b, 1) + 120, 0xFFFFFFF0u); }},
      {"sector past the end", [&](std::string& b) { put32(b, dirEntry(b, 1) + 116, 0x00FFFFFFu); }},
      {"cut file", [&](std::string& b) { b.resize(b.size() - 3000); }},
      {"fat count huge", [&](std::string& b) { put32(b, 44, 0x7FFFFFFFu); }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    const size_t fileSize = bytes.size();
    ole::CompoundFile cf;
    if (!cf.Open(bytes)) continue;
    for (uint32_t id : cf.Children(ole::CompoundFile::kRoot)) {
      std::string out;
      cf.ReadStream(id, out);
      EXPECT_LE(out.size(), fileSize) << c.name;
    }
  }
}

// A directory entry's name takes at most its 64 name bytes, whatever length the entry claims: a
// name of 32 characters without a terminating zero and a length of 66 or more never takes the
// length word or the bytes after it as characters, and the rest of the entry still reads.
TEST(CompoundFile, NameLengthOverSixtyFourStaysInItsEntry) {
  const std::string good = dgnbuild::WriteCompoundFile({dgnbuild::StreamNode(u"s", Pattern(300, 3))});
  uint32_t dirStart;
  std::memcpy(&dirStart, &good[48], 4);
  const size_t entry = size_t(dirStart + 1) * 512 + 128;   // entry 1: the stream
  const std::u16string full(32, u'N');
  for (uint16_t length : {66, 68, 200, 0xFFFF}) {
    std::string bytes = good;
    std::memcpy(&bytes[entry], full.data(), 64);
    std::memcpy(&bytes[entry + 64], &length, 2);
    ole::CompoundFile cf;
    ASSERT_TRUE(cf.Open(bytes)) << length;
    const std::vector<uint32_t> children = cf.Children(ole::CompoundFile::kRoot);
    ASSERT_EQ(children.size(), 1u) << length;
    EXPECT_EQ(cf.At(children[0]).name, full) << length;
    std::string out;
    EXPECT_TRUE(cf.ReadStream(children[0], out)) << length;
    EXPECT_EQ(out, Pattern(300, 3)) << length;
  }
}

// Open says why it refused a file, and whether it is no compound file at all or a damaged one;
// a stream cut short comes back false with the reason.
TEST(CompoundFile, RefusalsAndShortStreamsSayWhy) {
  using dgnbuild::Node;
  Node big = dgnbuild::StreamNode(u"big", Pattern(5000, 1)), small = dgnbuild::StreamNode(u"small", Pattern(300, 2));
  const std::string good = dgnbuild::WriteCompoundFile({big, small});
  auto put32 = [](std::string& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
  auto get32 = [](const std::string& b, size_t off) { uint32_t v; std::memcpy(&v, &b[off], 4); return v; };
  const size_t fat = (size_t(get32(good, 76)) + 1) * 512, dir = (size_t(get32(good, 48)) + 1) * 512;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    ole::Refusal refusal;
    const char* why;
  } cases[] = {
      {"short", [](std::string& b) { b.resize(100); }, ole::Refusal::NotCompound,
       "too short for a compound file (100 bytes)"},
      {"no signature", [](std::string& b) { b[0] = 'X'; }, ole::Refusal::NotCompound, "no compound-file signature"},
      {"fat count", [&](std::string& b) { put32(b, 44, 1000); }, ole::Refusal::Damaged,
       "the header names 1000 FAT sectors in a file of"},
      {"directory loop", [&](std::string& b) { put32(b, fat + 4 * get32(b, 48), get32(b, 48)); },
       ole::Refusal::Damaged, "the directory chain loops back to sector"},
      {"root size past the file", [&](std::string& b) { put32(b, dir + 120, 0x7FFFFFFF); }, ole::Refusal::Damaged,
       "the mini stream's size (2147483647 bytes) is past the file"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    ole::CompoundFile cf;
    EXPECT_FALSE(cf.Open(bytes)) << c.name;
    EXPECT_EQ(cf.Refused(), c.refusal) << c.name;
    EXPECT_EQ(cf.Error().rfind(c.why, 0), 0u) << c.name << ": " << cf.Error();
  }

  ole::CompoundFile cf;
  ASSERT_TRUE(cf.Open(good));
  EXPECT_EQ(cf.Refused(), ole::Refusal::None);
  std::string out;
  EXPECT_FALSE(cf.ReadStream(0, out));
  EXPECT_EQ(cf.Error(), "no stream with id 0");
  // The big stream's chain cut after its first sector: the file is refused as it opens.
  std::string cut = good;
  std::vector<uint32_t> ids = cf.Children(ole::CompoundFile::kRoot);
  ASSERT_EQ(ids.size(), 2u);
  put32(cut, fat + 4 * cf.At(ids[0]).start, 0xFFFFFFFE);
  EXPECT_FALSE(cf.Open(cut));
  EXPECT_EQ(cf.Refused(), ole::Refusal::Damaged);
  EXPECT_EQ(cf.Error(), "directory entry 1 (big): its size (5000 bytes) is past what its chain holds (512 bytes)");
}

// The directory and the streams by the format's own rules: each broken rule refuses the file as
// damaged and names the rule. Fields the format leaves unread (a storage's start sector and size,
// the high half of a version 3 size) change nothing.
TEST(CompoundFile, DirectoryAndChainsFollowTheFormatsRules) {
  dgnbuild::Node storage = dgnbuild::StorageNode(u"st");
  storage.children.push_back(dgnbuild::StreamNode(u"in", Pattern(300, 4)));
  // Entries: 0 root, 1 st, 2 big (the root's child, between st and small), 3 small, 4 in; 5-7 unused.
  const std::string good = dgnbuild::WriteCompoundFile(
      {storage, dgnbuild::StreamNode(u"big", Pattern(5000, 1)), dgnbuild::StreamNode(u"small", Pattern(300, 2))});
  auto get32 = [](const std::string& b, size_t off) { uint32_t v; std::memcpy(&v, &b[off], 4); return v; };
  auto put32 = [](std::string& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
  const size_t fat = (size_t(get32(good, 76)) + 1) * 512, dir = (size_t(get32(good, 48)) + 1) * 512;
  auto entry = [&](int id) { return dir + size_t(id) * 128; };
  ole::CompoundFile whole;
  ASSERT_TRUE(whole.Open(good)) << whole.Error();
  ASSERT_EQ(whole.At(2).name, u"big");
  ASSERT_EQ(whole.At(4).name, u"in");
  ASSERT_EQ(get32(good, entry(0) + 76), 2u);
  ASSERT_EQ(get32(good, entry(1) + 76), 4u);
  const std::string listing = Listing(whole);
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    const char* why;   // empty: the file reads as before
  } cases[] = {
      {"a link past the directory", [&](std::string& b) { put32(b, entry(2) + 68, 100); },
       "directory entry 2 (big): its left sibling id 100 is neither an entry of the 8 nor \"no stream\""},
      {"a child id past the directory", [&](std::string& b) { put32(b, entry(4) + 76, 0x7FFFFFFF); },
       "directory entry 4 (in): its child id 2147483647 is neither an entry of the 8 nor \"no stream\""},
      {"an unused entry linked", [&](std::string& b) { put32(b, entry(3) + 72, 6); },
       "directory entry 3 (small) links entry 6, which is unused"},
      {"a loop", [&](std::string& b) { put32(b, entry(4) + 68, 2); },
       "directory entry 4 (in) links directory entry 2 (big), which the tree reaches already (a loop or an entry "
       "held twice)"},
      {"an entry linked twice", [&](std::string& b) { put32(b, entry(3) + 68, 4); },
       "directory entry 1 (st) links directory entry 4 (in), which the tree reaches already"},
      {"an entry left out", [&](std::string& b) { put32(b, entry(2) + 72, 0xFFFFFFFF); },
       "directory entry 3 (small) is in use but not reached from the root"},
      {"an unused entry typed as a stream", [&](std::string& b) { b[entry(6) + 66] = 2, b[entry(6) + 64] = 2; },
       "directory entry 6 () is in use but not reached from the root"},
      {"a type the format does not know", [&](std::string& b) { b[entry(3) + 66] = 3; },
       "directory entry 3 has the type 3, which no entry has"},
      {"a second root", [&](std::string& b) { b[entry(1) + 66] = 5; },
       "directory entry 1 has the type 5, which only the first entry has"},
      {"a first entry that is no root", [&](std::string& b) { b[entry(0) + 66] = 1; },
       "directory entry 0 has the type 1, not the root's"},
      {"a stream's size past its mini sectors", [&](std::string& b) { put32(b, entry(3) + 120, 1000); },
       "directory entry 3 (small): its size (1000 bytes) is past what its chain holds (320 bytes)"},
      {"a stream's chain that loops", [&](std::string& b) {
         const uint32_t first = get32(b, entry(2) + 116);
         put32(b, fat + 4 * first, first);
       }, "directory entry 2 (big): its sector chain loops back to sector"},
      {"a mini chain that leaves the mini FAT", [&](std::string& b) { put32(b, entry(3) + 116, 20); },
       "directory entry 3 (small): its mini sector chain leads to sector 4294967295, outside the allocation table"},
      {"a name length that cuts the name short", [&](std::string& b) { b[entry(3) + 64] = 6; },
       "directory entry 3: its name length (6 bytes) cuts its name short"},
      {"a storage's start sector", [&](std::string& b) { put32(b, entry(1) + 116, 12345); }, ""},
      {"a storage's size", [&](std::string& b) { put32(b, entry(1) + 120, 777); }, ""},
      {"the high half of a stream's size", [&](std::string& b) { put32(b, entry(3) + 124, 1); }, ""},
      {"an unused entry's links", [&](std::string& b) { put32(b, entry(6) + 68, 3); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.change(bytes);
    ole::CompoundFile cf;
    const bool opened = cf.Open(bytes);
    if (*c.why == '\0') {
      ASSERT_TRUE(opened) << cf.Error();
      EXPECT_EQ(Listing(cf), listing);
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(cf.Refused(), ole::Refusal::Damaged);
    EXPECT_EQ(cf.Error().rfind(c.why, 0), 0u) << cf.Error();
  }
}

// What real writers leave and a generic reader (olefile) reads: a root whose name length does not
// match its name, a last sector cut short after the bytes its stream uses, a mini stream whose
// size is not a whole number of mini sectors. Each reads exactly as the file it was made from, and
// as olefile reads it; one byte fewer than a stream uses is still refused.
TEST(CompoundFile, WritersLeewayReadsAndEveryByteAStreamUsesMustBeThere) {
  dgnbuild::Node storage = dgnbuild::StorageNode(u"st");
  storage.children.push_back(dgnbuild::StreamNode(u"in", Pattern(300, 4)));
  // Sectors: header, FAT, directory, mini FAT, mini stream (small, then in), big (5000 bytes: its
  // last sector, the file's last, holds 392 bytes of it).
  const std::string good = dgnbuild::WriteCompoundFile(
      {storage, dgnbuild::StreamNode(u"big", Pattern(5000, 1)), dgnbuild::StreamNode(u"small", Pattern(300, 2))});
  // Only the mini stream: its sector is the file's last, and `small` ends 300 bytes into it.
  const std::string miniOnly = dgnbuild::WriteCompoundFile({dgnbuild::StreamNode(u"small", Pattern(300, 2))});
  auto get32 = [](const std::string& b, size_t off) { uint32_t v; std::memcpy(&v, &b[off], 4); return v; };
  auto put32 = [](std::string& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
  auto root = [&](const std::string& b) { return (size_t(get32(b, 48)) + 1) * 512; };
  ASSERT_EQ(get32(good, root(good) + 120), 640u);
  ASSERT_EQ(good.size() % 512, 0u);
  struct Case {
    const char* name;
    const std::string* base;
    std::function<void(std::string&)> change;
    const char* why;   // empty: reads as the base file
  } cases[] = {
      {"a root name length of 0", &good, [&](std::string& b) { b[root(b) + 64] = 0; }, ""},
      {"a root name length of 2", &good, [&](std::string& b) { b[root(b) + 64] = 2; }, ""},
      {"the last sector cut after the big stream's bytes", &good, [](std::string& b) { b.resize(b.size() - 120); },
       ""},
      {"the last sector cut one byte into the big stream's bytes", &good,
       [](std::string& b) { b.resize(b.size() - 121); },
       "directory entry 2 (big): its chain leads to sector 15, past the file"},
      {"a mini stream size of 620", &good, [&](std::string& b) { put32(b, root(b) + 120, 620); }, ""},
      {"a mini stream size of 619", &good, [&](std::string& b) { put32(b, root(b) + 120, 619); },
       "directory entry 4 (in): its chain leads to mini sector 9, past the mini stream"},
      {"the mini stream's sector cut after the bytes its streams use", &miniOnly,
       [](std::string& b) { b.resize(b.size() - 212); }, ""},
      {"the mini stream's sector cut one byte short of them", &miniOnly,
       [](std::string& b) { b.resize(b.size() - 213); },
       "directory entry 1 (small): its chain leads to mini sector 4, past the mini stream"},
  };
  const bool withOlefile = Shell("/usr/bin/python3 -c 'import olefile' 2>&1").empty();
  TempDir t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ole::CompoundFile base;
    ASSERT_TRUE(base.Open(*c.base)) << base.Error();
    std::string bytes = *c.base;
    c.change(bytes);
    ole::CompoundFile cf;
    const bool opened = cf.Open(bytes);
    if (*c.why == '\0') {
      EXPECT_TRUE(opened) << cf.Error();
      if (opened) {
        EXPECT_EQ(Listing(cf), Listing(base));
      }
      if (withOlefile) {
        ASSERT_TRUE(WriteFile(t / "c.ole", bytes));
        EXPECT_EQ(OlefileListing(t, t / "c.ole"), SortedLines(Listing(base)));
      }
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(cf.Refused(), ole::Refusal::Damaged);
    EXPECT_EQ(cf.Error(), c.why);
  }
}
