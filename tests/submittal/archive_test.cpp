// The submittal pieces on their own: the properties-file reader, FileCrc32 and the folder
// emptier in process, and the unzip tool run as a program.
#include <gtest/gtest.h>

#include <climits>

#include "archive_fixture.h"
#include "common/temp_prefix.h"
#include "production/submittal.h"
#include "shell/environment.h"
#include "shell/log.h"
#include "winapi/winapi.h"

namespace fs = std::filesystem;
using namespace submittal_test;
using corvane_test::TempPrefixTest;

namespace {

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
  EXPECT_EQ(SetUpSubmittalFolder("submittal"), root + "/temp\\submittal\\");
  EXPECT_EQ(TempDir, root + "/temp\\submittal\\");
  EXPECT_EQ(Read("mine/keep.txt"), "user's");
  EXPECT_FALSE(fs::exists(root + "/temp/submittal/old.txt"));
  // Without TEMP: under the home folder.
  unsetenv("TEMP");
  EXPECT_EQ(SetUpSubmittalFolder("verify"), HomeDir + "temp\\verify\\");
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
  Shell("python3 -c \"import zipfile; z=zipfile.ZipFile('" + root + "/flag.zip','w'); "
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

TEST_F(UnzipTool, RefusalsLeaveTheTargetAsItWas) {
  int code = 0;
  Shell("cd " + Quote(root) + " && python3 -c \"import zipfile\n"
        "def mk(n, names):\n  z=zipfile.ZipFile(n,'w')\n  [z.writestr(a, 'x') for a in names]\n  z.close()\n"
        "mk('slip.zip', ['ok.txt', '../evil.txt'])\nmk('abs.zip', ['ok.txt', '/etc/evil.txt'])\n"
        "mk('drive.zip', ['ok.txt', 'C:/evil.txt'])\nmk('dup.zip', ['a/x.txt', 'b/X.TXT'])\n\"",
        code);
  ASSERT_EQ(code, 0);
  WriteText(root + "/notzip.zip", "PK\x03\x04 this is not a zip archive");
  // A stored entry with one byte of its data changed: its CRC no longer matches.
  Shell("cd " + Quote(root) + " && python3 -c \"import zipfile\n"
        "z=zipfile.ZipFile('damaged.zip','w'); z.writestr('a.txt','A'*100); z.writestr('b.txt','B'*100); z.close()\"",
        code);
  ASSERT_EQ(code, 0);
  std::string damaged = ReadText(root + "/damaged.zip");
  size_t at = damaged.find(std::string(100, 'B'));
  ASSERT_NE(at, std::string::npos);
  damaged[at + 50] = 'X';
  WriteText(root + "/damaged.zip", damaged);

  for (const char* name : {"slip.zip", "abs.zip", "drive.zip", "dup.zip", "notzip.zip", "damaged.zip", "none.zip"}) {
    SCOPED_TRACE(name);
    fs::create_directories(root + "/t");
    WriteText(root + "/t/user.txt", "kept");
    EXPECT_EQ(Unzip(root + "/" + name, root + "/t"), 1);
    EXPECT_NE(output.find("VelmoraUnZip: "), std::string::npos) << output;
    EXPECT_EQ(Listing(root + "/t"), std::vector<std::string>{"user.txt"});
    EXPECT_FALSE(fs::exists(root + "/evil.txt"));
    EXPECT_FALSE(fs::exists(root + "/t~unpacking"));
  }
}

TEST_F(UnzipTool, EncryptedArchiveWithoutTheRightPasswordLeavesOnlyTheNote) {
  Submittal s;
  for (int i = 0; i < 40; ++i) s.files["F" + std::to_string(i) + ".TXT"] = std::string(size_t(i * 37), char('a' + i % 26));
  ASSERT_EQ(ZipFiles(root + "/src", s.files, root + "/enc.zip", "right"), "");
  const std::vector<std::pair<std::string, bool>> tries = {{"", false}, {"wrong", true}, {"", true}, {"Right", true}};
  for (const auto& [password, given] : tries) {
    SCOPED_TRACE(password);
    fs::remove_all(root + "/t");
    EXPECT_EQ(Unzip(root + "/enc.zip", root + "/t", password, given), 2) << output;
    EXPECT_EQ(Listing(root + "/t"), std::vector<std::string>{"z_password_needed.txt"});
  }
  for (int i = 0; i < 64; ++i) {
    // A wrong password passes an entry's one-byte header check one time in 256 (the header bytes
    // are random, so over many runs every case comes up); the inflate or the CRC must catch it.
    std::string pw = "try" + std::to_string(i);
    fs::remove_all(root + "/t");
    EXPECT_EQ(Unzip(root + "/enc.zip", root + "/t", pw, true), 2) << pw;
  }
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
