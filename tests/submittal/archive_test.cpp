// The submittal pieces on their own: the properties-file reader, FileCrc32 and the folder
// emptier in process, and the unzip tool run as a program.
#include <gtest/gtest.h>

#include <climits>

#include "archive_fixture.h"
#include "common/temp_prefix.h"
#include "production/submittal.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "unpack.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;
using namespace submittal_test;
using corvane_test::TempPrefixTest;

namespace {

// An entry name flagged as UTF-8 whose bytes hold an overlong form ('/' as C0 AF or E0 80 AF, '.'
// as C0 AE, NUL as C0 80) is refused by the decoder: the form never becomes the character, so it
// cannot make a path or end the name early.
TEST(UnzipNames, OverlongUtf8NeverBecomesTheCharacter) {
  const struct {
    const char* raw;
    const char* name;
  } cases[] = {
      {"..\xC0\xAF..\xC0\xAF" "evil.txt", "..??..??evil.txt"},
      {"\xC0\xAE\xC0\xAE/evil.txt", "??" "??" "/evil.txt"},
      {"a\xC0\x80" "b.txt", "a??b.txt"},
      {"a\xE0\x80\xAF" "b.txt", "a???b.txt"},
  };
  for (const auto& c : cases) {
    const std::string name = velmora_unzip::EntryNameTo1252(c.raw, true);
    EXPECT_EQ(name, c.name) << c.raw;
    std::string reason;
    const std::string base = velmora_unzip::SafeBaseName(name, reason);
    EXPECT_TRUE(reason.empty()) << c.raw << ": " << reason;
    EXPECT_EQ(base.find_first_of(std::string("/\\\0", 3)), std::string::npos) << c.raw;
    EXPECT_NE(base, "..");
  }
}

class PropsReader : public TempPrefixTest {
 protected:
  void SetUp() override {
    TempPrefixTest::SetUp();
    HomeDir = root + "/home/";
    fs::create_directories(root + "/home/logs");
    CreateLogFile("SUBMITTAL_TEST");
  }
  std::string path() const { return root + "/SUB.P01"; }
};

TEST_F(PropsReader, ReadsBothLayoutsAndRefusesCountsPastTheirCapacity) {
  Props p;
  p.entries = {{"A.DGN", 0x11111111u}, {"dir\\B.PDF", 0x22222222u}};
  p.reportCrc = 0xABCDEF01u;
  struct Case {
    bool old;
    std::optional<int32_t> count;
    int result;
  };
  const Case cases[] = {{false, std::nullopt, 1}, {true, std::nullopt, 1}, {false, -1, 0},  {false, 4001, 0},
                        {false, 4000, 1},         {true, 257, 0},          {true, INT_MIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "old " << c.old << " count " << c.count.value_or(99));
    p.oldLayout = c.old;
    p.count = c.count;
    WriteText(path(), p.Bytes());
    int old = 0;
    ASSERT_EQ(ReadSubmittalProps(path(), old), c.result);
    if (!c.result) continue;
    EXPECT_EQ(old, c.old ? 1 : 0);
    EXPECT_EQ(SubmittalProps.Line(1), "SUBMITTAL 42");
    EXPECT_EQ(SubmittalProps.Line(5), "2026-12-01");
    EXPECT_EQ(SubmittalProps.Name(1), "dir\\B.PDF");
    EXPECT_EQ(SubmittalProps.Crc(1), 0x22222222u);
    if (!c.old) {
      EXPECT_EQ(SubmittalProps.ReportCrc(), 0xABCDEF01u);
    }
  }
  p.count.reset();
  // A short file of neither layout, and a missing one.
  p.oldLayout = true;
  std::string cut = p.Bytes();
  WriteText(path(), cut.substr(0, cut.size() - 3));
  int old = 0;
  EXPECT_EQ(ReadSubmittalProps(path(), old), 0);
  EXPECT_EQ(ReadSubmittalProps(root + "/none.P01", old), 0);
}

TEST_F(PropsReader, NamesEndAtTheirFieldsEnd) {
  Props p;
  p.entries = {{std::string(300, 'N'), 1}, {"NEXT.DGN", 2}};
  std::string bytes = p.Bytes();
  std::memset(&bytes[2392], 'N', 256);  // no NUL in the whole name field
  WriteText(path(), bytes);
  int old = 0;
  ASSERT_EQ(ReadSubmittalProps(path(), old), 1);
  EXPECT_EQ(SubmittalProps.Name(0), std::string(256, 'N'));
  EXPECT_EQ(SubmittalProps.Name(1), "NEXT.DGN");
  EXPECT_EQ(SubmittalProps.Name(4000), "");
  // Older layout: a 200-byte name without NUL.
  p.oldLayout = true;
  bytes = p.Bytes();
  std::memset(&bytes[2392], 'O', 200);
  WriteText(path(), bytes);
  ASSERT_EQ(ReadSubmittalProps(path(), old), 1);
  EXPECT_EQ(SubmittalProps.Name(0), std::string(200, 'O'));
  EXPECT_EQ(SubmittalProps.Name(1), "NEXT.DGN");
}

TEST_F(PropsReader, FileCrc32MatchesUnzipsCrcColumn) {
  Submittal s;
  s.files["BIG.BIN"] = std::string(70000, '\0') + "tail";
  s.files["EMPTY.TXT"] = "";
  ASSERT_EQ(ZipFiles(root + "/src", s.files, root + "/a.zip"), "");
  int code = 0;
  std::string listing = Shell("unzip -v " + Quote(root + "/a.zip"), code);
  ASSERT_EQ(code, 0) << listing;
  for (const auto& [name, bytes] : s.files) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", FileCrc32(0, root + "/src/" + name));
    EXPECT_NE(listing.find(std::string(hex) + "  " + name), std::string::npos) << name << " " << hex;
  }
  // Continued CRCs chain as zlib's do; a missing file gives 0.
  std::string a = root + "/src/SPEC.PDF", b = root + "/src/INDEX.SET";
  EXPECT_EQ(FileCrc32(FileCrc32(0, a), b), Crc(s.files["SPEC.PDF"] + s.files["INDEX.SET"]));
  EXPECT_EQ(FileCrc32(0, root + "/missing"), 0u);
}

TEST_F(PropsReader, DeleteFolderFilesDeletesReadOnlyFilesAndKeepsFolders) {
  Touch("work/a.txt");
  Touch("work/b.txt");
  Touch("work/sub/c.txt");
  win::SetReadOnly(root + "/work/b.txt", true);
  EXPECT_EQ(DeleteFolderFiles(root + "/work"), 1);
  EXPECT_FALSE(fs::exists(root + "/work/a.txt"));
  EXPECT_FALSE(fs::exists(root + "/work/b.txt"));
  EXPECT_TRUE(fs::exists(root + "/work/sub/c.txt"));
  EXPECT_EQ(DeleteFolderFiles(""), 0);
}

TEST_F(PropsReader, WorkFolderIsTheCommandsOwnNotTheOneLeftBefore) {
  // An earlier command left TempDir on a folder of the user's.
  Touch("mine/keep.txt", "user's");
  TempDir = root + "/mine/";
  setenv("TEMP", (root + "/temp").c_str(), 1);
  Touch("temp/submittal/old.txt");
  {
    WorkFolder work;
    ASSERT_TRUE(EnterRunFolder(work, RunFolder::UploadSubmittal));
    EXPECT_EQ(TempDir, root + "/temp\\submittal\\");
    ClearSubmittalFolder();
    EXPECT_EQ(Read("mine/keep.txt"), "user's");
    EXPECT_FALSE(fs::exists(root + "/temp/submittal/old.txt"));
    // Held while the first lives: a second taker is refused and empties nothing.
    Touch("temp/submittal/unpacked.txt");
    WorkFolder second;
    EXPECT_FALSE(EnterRunFolder(second, RunFolder::UploadSubmittal));
    EXPECT_TRUE(fs::exists(root + "/temp/submittal/unpacked.txt"));
  }
  // Without TEMP: under the home folder.
  unsetenv("TEMP");
  WorkFolder work;
  ASSERT_TRUE(EnterRunFolder(work, RunFolder::VerifySubmittal));
  EXPECT_EQ(TempDir, HomeDir + "temp\\verify\\");
  EXPECT_TRUE(fs::is_directory(root + "/home/temp/verify"));
}

// ---- the unzip tool --------------------------------------------------------------------------

class UnzipTool : public TempPrefixTest {
 protected:
  int Unzip(const std::string& archive, const std::string& target, const std::string& password = "",
            bool withPassword = false) {
    std::string cmd = std::string(VELMORA_UNZIP) + " " + Quote(archive) + " " + Quote(target);
    if (withPassword) cmd += " -p " + Quote(password);
    int code = 0;
    output = Shell(cmd, code);
    return code;
  }
  std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string output;
};

TEST_F(UnzipTool, UnpacksFlatAndEqualsUnzip) {
  Submittal s;
  ASSERT_EQ(ZipFiles(root + "/src2", s.files, root + "/enc.zip", "s3cret"), "");
  // Info-ZIP stores a name's bytes as they are, without the UTF-8 flag: read as CP437 (0x94 o
  // umlaut, 0xE1 sharp s). Python's zipfile sets the flag for a non-ASCII name.
  s.files["Gr\x94\xE1" "e.txt"] = "umlaut";
  ASSERT_EQ(ZipFiles(root + "/src", s.files, root + "/plain.zip"), "");
  WriteText(root + "/src/deep/NESTED.TXT", "nested");
  int code = 0;
  Shell("cd " + Quote(root + "/src") + " && zip -q " + Quote(root + "/plain.zip") + " deep/NESTED.TXT", code);
  ASSERT_EQ(code, 0);
  Shell("/usr/bin/python3 -c \"import zipfile; z=zipfile.ZipFile('" + root + "/flag.zip','w'); "
        "z.writestr('dir/\\u00c4rger \\u00e9t\\u00e9.txt','x'); z.close()\"", code);
  ASSERT_EQ(code, 0);

  ASSERT_EQ(Unzip(root + "/plain.zip", root + "/out"), 0) << output;
  EXPECT_EQ(ReadText(root + "/out/Gr\xC3\xB6\xC3\x9F" "e.txt"), "umlaut");
  EXPECT_EQ(ReadText(root + "/out/NESTED.TXT"), "nested");
  EXPECT_EQ(Listing(root + "/out").size(), s.files.size() + 1);
  EXPECT_FALSE(fs::exists(root + "/out~unpacking"));

  ASSERT_EQ(Unzip(root + "/enc.zip", root + "/outp", "s3cret", true), 0) << output;
  Shell("unzip -q -j -o -P s3cret " + Quote(root + "/enc.zip") + " -d " + Quote(root + "/ref"), code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Listing(root + "/outp"), Listing(root + "/ref"));
  for (const std::string& name : Listing(root + "/ref")) EXPECT_EQ(ReadText(root + "/outp/" + name), ReadText(root + "/ref/" + name)) << name;

  ASSERT_EQ(Unzip(root + "/flag.zip", root + "/outf"), 0) << output;
  EXPECT_EQ(Listing(root + "/outf"), std::vector<std::string>{"\xC3\x84rger \xC3\xA9t\xC3\xA9.txt"});
}

// Each refusal: its exit code, a reason on stderr, and the target as it was (nothing written
// beside it either).
TEST_F(UnzipTool, RefusalsLeaveTheTargetAsItWas) {
  int code = 0;
  Shell("cd " + Quote(root) + " && /usr/bin/python3 -c \"import zipfile\n"
        "def mk(n, names, how=zipfile.ZIP_STORED):\n  z=zipfile.ZipFile(n,'w')\n"
        "  [z.writestr(a, 'x', compress_type=how) for a in names]\n  z.close()\n"
        "mk('slip.zip', ['ok.txt', '../evil.txt'])\nmk('abs.zip', ['ok.txt', '/etc/evil.txt'])\n"
        "mk('drive.zip', ['ok.txt', 'C:/evil.txt'])\nmk('dup.zip', ['a/x.txt', 'b/X.TXT'])\n"
        "mk('dot.zip', ['ok.txt', '.'])\nmk('dirdot.zip', ['ok.txt', 'sub/.'])\n"
        "mk('bzip2.zip', ['ok.txt'], zipfile.ZIP_BZIP2)\n"
        "mk('order.zip', ['user.txt', 'held.txt'])\n\"",
        code);
  ASSERT_EQ(code, 0);
  WriteText(root + "/notzip.zip", "PK\x03\x04 this is not a zip archive");
  // A stored entry with one byte of its data changed: its CRC no longer matches.
  Shell("cd " + Quote(root) + " && /usr/bin/python3 -c \"import zipfile\n"
        "z=zipfile.ZipFile('damaged.zip','w'); z.writestr('a.txt','A'*100); z.writestr('b.txt','B'*100); z.close()\"",
        code);
  ASSERT_EQ(code, 0);
  std::string damaged = ReadText(root + "/damaged.zip");
  size_t at = damaged.find(std::string(100, 'B'));
  ASSERT_NE(at, std::string::npos);
  damaged[at + 50] = 'X';
  WriteText(root + "/damaged.zip", damaged);
  // A stored entry whose data ends before its declared size (the archive ends first), its CRC
  // that of no bytes at all: only the short read tells it is damaged.
  Shell("cd " + Quote(root) + " && /usr/bin/python3 -c \"import zipfile, struct\n"
        "z=zipfile.ZipFile('short.zip','w'); z.writestr('ok.txt','fine'); z.writestr('short.txt','A'*100); z.close()\n"
        "b=bytearray(open('short.zip','rb').read())\n"
        "struct.pack_into('<III', b, b.rfind(b'PK\\x03\\x04') + 14, 0, 100000, 100000)\n"
        "struct.pack_into('<III', b, b.rfind(b'PK\\x01\\x02') + 16, 0, 100000, 100000)\n"
        "open('short.zip','wb').write(b)\"",
        code);
  ASSERT_EQ(code, 0);
  // AES, whatever the password.
  WriteText(root + "/aes/plain.txt", "secret");
  Shell("cd " + Quote(root + "/aes") + " && 7z a -tzip -mem=AES256 -ppw " + Quote(root + "/aes.zip") + " plain.txt", code);
  ASSERT_EQ(code, 0);

  struct Case {
    const char* archive;
    bool password;
    int exit;
    const char* reason;
  };
  const Case cases[] = {
      {"slip.zip", false, 1, "\"..\""},
      {"abs.zip", false, 1, "absolute"},
      {"drive.zip", false, 1, "drive"},
      {"dup.zip", false, 1, "two entries"},
      {"dot.zip", false, 1, "an entry named \".\""},
      {"dirdot.zip", false, 1, "an entry named \".\""},
      {"bzip2.zip", false, 1, "method 12"},
      {"notzip.zip", false, 1, "not a zip archive"},
      {"damaged.zip", false, 1, "damaged"},
      {"short.zip", false, 1, "a damaged entry: short.txt"},
      {"none.zip", false, 1, "not a zip archive"},
      {"aes.zip", false, 3, "AES"},
      {"aes.zip", true, 3, "AES"},
      // The first entry replaces a file of the target, the second meets a folder of its name:
      // the move fails part-way and the replaced file comes back.
      {"order.zip", false, 1, "cannot move held.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(root + "/t");
    WriteText(root + "/t/user.txt", "kept");
    WriteText(root + "/t/held.txt/inside.txt", "a folder with the name of an entry");
    EXPECT_EQ(Unzip(root + "/" + c.archive, root + "/t", "pw", c.password), c.exit) << output;
    EXPECT_NE(output.find("VelmoraUnZip: "), std::string::npos) << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    EXPECT_EQ(Listing(root + "/t"), (std::vector<std::string>{"held.txt", "user.txt"}));
    EXPECT_EQ(ReadText(root + "/t/user.txt"), "kept");
    EXPECT_EQ(Listing(root + "/t/held.txt"), std::vector<std::string>{"inside.txt"});
    EXPECT_FALSE(fs::exists(root + "/evil.txt"));
    EXPECT_FALSE(fs::exists(root + "/t~unpacking"));
  }
}

// The traditional encryption's keys after a password (the archive format's published scheme):
// whether the password passes the one-byte check of the entry whose data starts at `data`.
bool PassesCheckByte(const std::string& zip, size_t data, uint8_t want, const std::string& password) {
  const z_crc_t* t = get_crc_table();
  uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  auto update = [&](unsigned char c) {
    k[0] = uint32_t(t[(k[0] ^ c) & 0xFF]) ^ (k[0] >> 8);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = uint32_t(t[(k[2] ^ (k[1] >> 24)) & 0xFF]) ^ (k[2] >> 8);
  };
  for (unsigned char c : password) update(c);
  unsigned char plain = 0;
  for (size_t i = 0; i < 12; ++i) {
    unsigned temp = (k[2] | 2) & 0xFFFF;
    plain = static_cast<unsigned char>(zip[data + i] ^ ((temp * (temp ^ 1)) >> 8));
    update(plain);
  }
  return plain == want;
}

// Decrypted bytes that fail the entry's CRC are refused, and nothing of the archive is left in
// the target: a stored entry with a changed byte under the right password, and a wrong password
// that passes the one-byte check.
TEST_F(UnzipTool, EncryptedBytesFailingTheirCrcAreRefused) {
  const std::string body(4000, 'Q');
  WriteText(root + "/src/A.TXT", "first entry");
  WriteText(root + "/src/B.TXT", body);
  int code = 0;
  Shell("cd " + Quote(root + "/src") + " && zip -q -X -0 -P right " + Quote(root + "/enc.zip") + " A.TXT B.TXT", code);
  ASSERT_EQ(code, 0);
  const std::string zip = ReadText(root + "/enc.zip");
  auto u16 = [&](size_t at) { return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8; };
  // Each entry's data follows its local header's 30 fixed bytes, name and extra field; its check
  // byte is the CRC's high byte, or the time's when a data descriptor follows.
  struct Local {
    size_t data;
    uint8_t check;
  };
  std::vector<Local> locals;
  const std::string bodies[] = {"first entry", body};
  for (size_t header = zip.find("PK\x03\x04"); header != std::string::npos && locals.size() < 2;
       header = zip.find("PK\x03\x04", header + 4))
    locals.push_back({header + 30 + u16(header + 26) + u16(header + 28),
                      (u16(header + 6) & 8) ? uint8_t(zip[header + 11]) : uint8_t(Crc(bodies[locals.size()]) >> 24)});
  ASSERT_EQ(locals.size(), 2u);
  auto passes = [&](const std::string& password) {
    return PassesCheckByte(zip, locals[0].data, locals[0].check, password);
  };
  ASSERT_TRUE(passes("right"));
  std::string wrong;
  for (int i = 0; i < 100000 && wrong.empty(); ++i)
    if (passes("w" + std::to_string(i))) wrong = "w" + std::to_string(i);
  ASSERT_FALSE(wrong.empty());
  const size_t data = locals[1].data;

  std::string altered = zip;
  altered[data + 12 + 2000] ^= 0x20;
  WriteText(root + "/altered.zip", altered);
  // The wrong password passes the first entry's check byte; its CRC catches it.
  const std::array<std::string, 3> cases[] = {{"altered.zip", "right", "B.TXT"}, {"enc.zip", wrong, "A.TXT"}};
  for (const auto& [archive, password, entry] : cases) {
    SCOPED_TRACE(archive + " " + password);
    fs::remove_all(root + "/t");
    EXPECT_EQ(Unzip(root + "/" + archive, root + "/t", password, true), 2) << output;
    EXPECT_NE(output.find("does not open " + entry), std::string::npos) << output;
    EXPECT_TRUE(Listing(root + "/t").empty());
    EXPECT_FALSE(fs::exists(root + "/t~unpacking"));
  }
  fs::remove_all(root + "/t");
  ASSERT_EQ(Unzip(root + "/enc.zip", root + "/t", "right", true), 0) << output;
  EXPECT_EQ(ReadText(root + "/t/B.TXT"), body);
}

// Two runs into one target at once: the second is refused and touches nothing; the first,
// held while the second ran, then unpacks its own archive alone.
TEST_F(UnzipTool, SecondRunIntoTheSameTargetIsRefused) {
  Submittal s;
  ASSERT_EQ(ZipFiles(root + "/src", s.files, root + "/first.zip"), "");
  ASSERT_EQ(ZipFiles(root + "/src2", {{"OTHER.TXT", "the second archive"}}, root + "/second.zip"), "");
  HeldRun first(root + "/hold", std::string(VELMORA_UNZIP) + " " + Quote(root + "/first.zip") + " " + Quote(root + "/t"));
  ASSERT_TRUE(first.WaitHeld()) << first.Output();
  EXPECT_EQ(Unzip(root + "/second.zip", root + "/t"), 4) << output;
  EXPECT_NE(output.find("another run is unpacking into"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(root + "/t/OTHER.TXT"));
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_EQ(Listing(root + "/t").size(), s.files.size());
  EXPECT_FALSE(fs::exists(root + "/t/OTHER.TXT"));
  EXPECT_FALSE(fs::exists(root + "/t~unpacking"));
  // Once the first has ended, the target is free again.
  EXPECT_EQ(Unzip(root + "/second.zip", root + "/t"), 0) << output;
  EXPECT_EQ(ReadText(root + "/t/OTHER.TXT"), "the second archive");
}

TEST_F(UnzipTool, LeftoverStagingFolderIsRemoved) {
  Submittal s;
  ASSERT_EQ(ZipFiles(root + "/src", s.files, root + "/good.zip"), "");
  WriteText(root + "/t~unpacking/stale.bin", "from a killed run");
  ASSERT_EQ(Unzip(root + "/good.zip", root + "/t"), 0) << output;
  EXPECT_FALSE(fs::exists(root + "/t~unpacking"));
  EXPECT_EQ(Listing(root + "/t").size(), s.files.size());
}

}  // namespace
