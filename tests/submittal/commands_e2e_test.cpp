// "Upload Submittal" and "Verify Submittal" end to end: pwexplorer loads the add-in from the
// prefix, the upload unpacks archives made by Info-ZIP's zip with the installed unzip tool, and
// the tests read the folder's documents and attributes back with pwadmin.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <set>
#include <sstream>

#include "archive_fixture.h"
#include "common/fault_sweep.h"
#include "common/host_run.h"

namespace fs = std::filesystem;
using namespace submittal_test;

namespace {

class SubmittalRun : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "projZpUploadSub\nprojVmVerify\ndocVmVerifyFile\n");
    fs::copy_file(VELMORA_UNZIP, home / "sys" / "VelmoraUnZip");
    setenv("USERNAME", "tester", 1);
    unsetenv("CORVANE_FAULT");
    Seed("");
  }

  void Seed(const std::string& documents) {
    SeedText("user | designer | Demo designer\n"
             "application | 1 | MicroStation\n"
             "application | 2 | Acrobat PDF\n"
             "application | 3 | Microsoft Excel\n"
             "application | 4 | Text\n"
             "environment | 1 | Documents | 1 | dms_docs\n"
             "columns | Documents | text | TITLE1, TITLE2, FILENAME\n"
             "folder | Projects | env=Documents\n"
             "folder | Projects\\Vault | env=Documents\n" +
                 documents,
             "seed.txt");
  }

  // The command line of a folder item run on Projects\Vault, answering from the script named
  // (written here) and writing the transcript named.
  std::string Command(const std::string& label, const std::string& script, const std::string& name = "ui") {
    return HostLine("run " + Quote(label) + " --folder 'Projects\\Vault'", script, "", "", name);
  }
  // Runs a folder item on Projects\Vault, answering from the script; pwexplorer's exit code.
  int Run(const std::string& label, const std::string& script) {
    return RunHost("run " + Quote(label) + " --folder 'Projects\\Vault'", script);
  }

  std::set<std::string> Documents() {
    int code = 0;
    std::string out = Admin("ls 'Projects\\Vault'", code);
    EXPECT_EQ(code, 0) << out;
    return corvane_test::ListedDocuments(out);
  }
  std::string Show(const std::string& name) { return HostRunTest::Show("Projects\\Vault\\" + name); }

  // Whether this machine gives a test a private mount namespace (unshare -rm) to make a full TEMP in.
  static bool HaveMountNamespace() {
    return std::system("unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs /mnt' >/dev/null 2>&1") == 0;
  }
  // The start of a shell line run with "unshare -rm sh -c": the run journals' folder in TEMP becomes
  // a file system of one page (4 KB).
  std::string OnePageJournals() {
    fs::create_directories(C("Temp/corvane-runs"));
    return "mount -t tmpfs -o size=4k tmpfs " + Quote(C("Temp/corvane-runs").string()) + " && ";
  }

  // The archive of a submittal; its properties file made from its files unless given.
  std::string Archive(const Submittal& s, const std::string& password = "", std::optional<Props> props = {},
                      const std::string& name = "sub.zip") {
    std::map<std::string, std::string> files = s.files;
    files[s.propsName] = (props ? *props : s.MakeProps()).Bytes();
    std::string archive = root + "/" + name;
    fs::create_directories(fs::path(archive).parent_path());
    std::string failed = ZipFiles(root + "/zipsrc", files, archive, password);
    EXPECT_EQ(failed, "");
    return archive;
  }
};

std::string Pick(const std::string& archive) {
  return std::string(corvane_test::kMaybeTakeBackBox) + "file | title=Upload Submittal Archive | path=" + archive +
         " | press=OK\n";
}
const char kConfirm[] = "box | caption=Corvane | text~UPLOAD ARCHIVE | text~SUBMITTAL 42 | press=OK\n";
const std::set<std::string> kUploaded = {"SUB001.P01", "DRAWING1.DGN", "SPEC.PDF", "_Report_001.xls", "INDEX.SET"};

TEST_F(SubmittalRun, IntactArchiveIsUploadedWithItsAttributes) {
  Submittal s;
  s.files["SPEC.PDF.XML"] = "<dmsDocRecord>\n\t<Description>Pump specification</Description>\n</dmsDocRecord>\n";
  std::string archive = Archive(s);
  WriteText(fs::path(root) / "drive_c" / "Temp" / "tabulon_default_tester.pth", root);

  EXPECT_EQ(Run("Upload Submittal", Pick(archive) + kConfirm), 0) << output << Transcript();
  EXPECT_EQ(Documents(), kUploaded);
  std::string drawing = Show("DRAWING1.DGN");
  EXPECT_NE(drawing.find("description:  Pump house plan"), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("application:  MicroStation"), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("PUMP HOUSE"), std::string::npos) << drawing;
  EXPECT_NE(drawing.find("GENERAL ARRANGEMENT"), std::string::npos) << drawing;
  std::string spec = Show("SPEC.PDF");
  EXPECT_NE(spec.find("description:  Pump specification"), std::string::npos) << spec << Logs();
  EXPECT_NE(spec.find("application:  Acrobat PDF"), std::string::npos) << spec;
  EXPECT_NE(Show("INDEX.SET").find("application:  Text"), std::string::npos);
  // The remembered folder was offered and is gone after the run.
  EXPECT_FALSE(fs::exists(fs::path(root) / "drive_c" / "Temp" / "tabulon_default_tester.pth"));
  EXPECT_NE(Logs().find("Files Selected for Upload"), std::string::npos);

  // The same archive again: the first document cannot be created twice, and the box names the one in
  // the way and what to do should a run that ended have left it half made; Cancel keeps what is there.
  EXPECT_EQ(Run("Upload Submittal", Pick(archive) + kConfirm +
                                        "box | caption=SUB001.P01 | text~Unable to create SUB001.P01 in PW, continue?\\n\\n | "
                                        "text~SUB001.P01 is there already. Should a run that ended have left it "
                                        "unfinished, check it, or delete it by hand, and run this again. | press=Cancel\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Documents(), kUploaded);
  EXPECT_NE(Show("DRAWING1.DGN").find("Pump house plan"), std::string::npos);

  // The vault it made verifies silently.
  EXPECT_EQ(Run("Verify Submittal", ""), 0) << output << Transcript();
  EXPECT_NE(Transcript().find("Archive OK"), std::string::npos) << Transcript();
}

// A document whose attributes did not go in and which the run's own take-back then cannot delete is
// named as left; its note stays in the run journal, and the next command deletes it.
TEST_F(SubmittalRun, ADocumentItsOwnTakeBackCannotDeleteIsNamedAndTheNextCommandDeletesIt) {
  Submittal s;
  const std::string archive = Archive(s);
  int code = 0;
  output = Shell("CORVANE_DS_FAULT='fail@aaApi_UpdateEnvAttr:1;fail@aaApi_DeleteDocument:1' " +
                     Command("Upload Submittal", Pick(archive) + kConfirm + "defaults\n"),
                 code);
  ASSERT_EQ(code, 0) << output << Transcript();
  EXPECT_NE(Transcript().find("Projects\\Vault\\DRAWING1.DGN may be unfinished: check it"), std::string::npos)
      << Transcript();
  ASSERT_EQ(Documents().count("DRAWING1.DGN"), 1u);
  ASSERT_EQ(Run("Upload Submittal", "box | caption=Corvane - work of an ended run | text~deleted "
                                    "Projects\\Vault\\DRAWING1.DGN (made but not finished) | press=OK\n"
                                    "file | title=Upload Submittal Archive | press=Cancel\ndefaults\n"),
            0)
      << output << Transcript();
  EXPECT_EQ(Documents().count("DRAWING1.DGN"), 0u);
}

// A UTF-8 record of another program: the description comes whole (letters outside the code page
// included), and a FILENAME among the attributes is the attribute, not the document's file name.
TEST_F(SubmittalRun, AnotherProgramsRecordGivesItsDescriptionWholeAndFilenameAsAttribute) {
  const std::string description = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x9CNord\xE2\x80\x9D plant";
  Submittal s;
  s.files["DRAWING1.XML"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dmsDocRecord>\n\t<Description>" + description +
                            "</Description>\n\t<TITLE1>PUMP HOUSE</TITLE1>\n\t<FILENAME>legacy_name.dwg</FILENAME>\n"
                            "</dmsDocRecord>\n";
  EXPECT_EQ(Run("Upload Submittal", Pick(Archive(s)) + kConfirm), 0) << output << Transcript();
  const std::string drawing = Show("DRAWING1.DGN");
  EXPECT_NE(drawing.find("file name:    DRAWING1.DGN\ndescription:  " + description + "\n"), std::string::npos)
      << drawing << Logs();
  EXPECT_EQ(Attributes("Projects\\Vault\\DRAWING1.DGN")["FILENAME"], "legacy_name.dwg") << drawing;
}

// Upload Submittal while TEMP is full (the journals' folder there has no room left): the run journal
// cannot take the run's first note, so the upload makes no document and says why, in the log and on
// screen; once there is room the same upload makes every document.
TEST_F(SubmittalRun, AnUploadIntoAFullTempMakesNothingAndSaysSo) {
  if (!HaveMountNamespace()) GTEST_SKIP() << "no private mount namespace here (unshare -rm): a full TEMP cannot be made";
  const std::string archive = Archive(Submittal());
  // Filled: every write to a journal there fails as on a full disk.
  const std::string full = OnePageJournals() + "head -c 4096 /dev/zero > " +
                           Quote(C("Temp/corvane-runs/filler").string()) + " && ";
  int code = 0;
  output = Shell("unshare -rm sh -c " + Quote(full + Command("Upload Submittal", Pick(archive) + kConfirm + "defaults\n")),
                 code);
  EXPECT_EQ(Documents(), std::set<std::string>{}) << output << Logs();
  EXPECT_NE(Logs().find("the run journal cannot be written: this run makes and changes no further document"),
            std::string::npos)
      << Logs();
  EXPECT_NE(Transcript().find("the run journal could not be written (No space left on device)"), std::string::npos)
      << Transcript();

  EXPECT_EQ(Run("Upload Submittal", Pick(archive) + kConfirm), 0) << output << Transcript();
  EXPECT_EQ(Documents(), kUploaded);
}

// Upload Submittal of a large submittal while TEMP fills up: the journals' folder has room for one
// page, so part way through the upload a note cannot be written. The run stops there and says why;
// what it made is whole, and the same user's next command (TEMP still full) takes nothing back and
// names nothing.
TEST_F(SubmittalRun, AnUploadWhoseTempFillsUpStopsAndTheNextCommandTakesNothingBack) {
  if (!HaveMountNamespace()) GTEST_SKIP() << "no private mount namespace here (unshare -rm): a full TEMP cannot be made";
  Submittal s;
  std::set<std::string> all = kUploaded;
  for (int i = 10; i < 50; ++i) {
    const std::string name = "SHEET" + std::to_string(i) + ".PDF";
    s.files[name] = "%PDF-1.4 sheet " + std::to_string(i);
    all.insert(name);
  }
  const std::string archive = Archive(s);
  const std::string small = OnePageJournals();
  const std::string next = std::string(corvane_test::kMaybeTakeBackBox) +
                           "box? | caption=Corvane - documents to check | press=OK\n"
                           "file | title=Upload Submittal Archive | press=Cancel\ndefaults\n";
  int code = 0;
  output = Shell("unshare -rm sh -c " +
                     Quote(small + Command("Upload Submittal", Pick(archive) + kConfirm + "defaults\n") + "; " +
                           Command("Upload Submittal", next, "next")),
                 code);
  const std::set<std::string> made = Documents();
  EXPECT_LT(made.size(), all.size()) << "the upload stopped part way";
  EXPECT_GT(made.size(), 1u) << "the journal took the first notes";
  for (const std::string& name : made) EXPECT_TRUE(all.count(name)) << name;
  if (made.count("DRAWING1.DGN")) {
    EXPECT_NE(Show("DRAWING1.DGN").find("GENERAL ARRANGEMENT"), std::string::npos);
  }
  EXPECT_NE(Transcript().find("the run journal could not be written (No space left on device)"), std::string::npos)
      << Transcript();
  const std::string logs = Logs();
  EXPECT_EQ(logs.find("may be unfinished"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("deleted Projects"), std::string::npos) << logs;
  EXPECT_NE(logs.find("the run journal cannot be written: this run makes and changes no further document"),
            std::string::npos)
      << logs;
}

// One archive change each, with the boxes it raises and what is uploaded.
TEST_F(SubmittalRun, ChecksAgainstThePropertiesFile) {
  struct Case {
    const char* what;
    std::function<void(Submittal&, Props&)> change;  // after the properties were made
    std::string script;                               // after the pick and the confirmation
    std::set<std::string> uploaded;
  };
  std::set<std::string> withExtra = kUploaded;
  withExtra.insert("ZZ_EXTRA.TXT");
  std::set<std::string> withPercent = kUploaded;
  withPercent.insert("ZZ_100%s%n.TXT");
  std::set<std::string> withoutSpec = kUploaded;
  withoutSpec.erase("SPEC.PDF");
  const char kCksumCancel[] = "box | caption=Corvan Upload Submittal | text=Warning - Cksum error, continue? | press=Cancel\n";
  const char kCksumOk[] = "box | caption=Corvan Upload Submittal | text=Warning - Cksum error, continue? | press=OK\n";
  const Case cases[] = {
      {"altered, Cancel", [](Submittal& s, Props&) { s.files["SPEC.PDF"] += "x"; }, kCksumCancel, {}},
      // OK once: the missing file and the added one pass silently after it.
      {"altered, OK", [](Submittal& s, Props&) {
         s.files["SPEC.PDF"] += "x";
         s.files["ZZ_EXTRA.TXT"] = "added";
       }, kCksumOk, withExtra},
      {"added", [](Submittal& s, Props&) { s.files["ZZ_EXTRA.TXT"] = "added"; },
       "box | caption=Submittal has been Altered | text=UNZIP mismatch, ZZ_EXTRA.TXT has been added | press=OK\n", withExtra},
      // A name is shown as it is, never read as a format.
      {"added, a percent sign in its name", [](Submittal& s, Props&) { s.files["ZZ_100%s%n.TXT"] = "added"; },
       "box | caption=Submittal has been Altered | text=UNZIP mismatch, ZZ_100%s%n.TXT has been added | press=OK\n",
       withPercent},
      {"report altered", [](Submittal& s, Props&) { s.files["_Report_001.xls"] += "x"; },
       "box | caption=Corvan Upload Submittal | text=Warning - Cksum mismatch, continue? | press=Cancel\n", {}},
      // A listed file the archive lacks, first, in the middle and last in the list.
      {"first listed file missing", [](Submittal& s, Props& p) {
         ASSERT_EQ(p.entries.front().first, "DRAWING1.DGN");
         s.files.erase("DRAWING1.DGN");
       }, kCksumCancel, {}},
      {"listed file missing, Cancel", [](Submittal& s, Props&) { s.files.erase("SPEC.PDF"); }, kCksumCancel, {}},
      {"last listed file missing", [](Submittal& s, Props& p) {
         std::rotate(p.entries.begin(), p.entries.end() - 1, p.entries.end());  // the properties file first
         ASSERT_EQ(p.entries.back().first, "SPEC.PDF");
         s.files.erase("SPEC.PDF");
       }, kCksumCancel, {}},
      {"listed file missing, OK", [](Submittal& s, Props&) { s.files.erase("SPEC.PDF"); }, kCksumOk, withoutSpec},
      // The older layout has no report CRC: the report always asks.
      {"older layout", [](Submittal&, Props& p) { p.oldLayout = true; },
       "box | caption=Corvan Upload Submittal | text=Warning - Cksum mismatch, continue? | press=OK\n", kUploaded},
      {"Count 256: only the report is checked", [](Submittal& s, Props& p) {
         p.count = 256;
         s.files["SPEC.PDF"] += "x";
       }, "", kUploaded},
      {"properties file not listed in itself", [](Submittal&, Props& p) { p.entries.pop_back(); },
       "box | caption=Submittal has been Altered | text=UNZIP mismatch, SUB001.P01 has been added | press=OK\n", kUploaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root + "/ds");
    Seed("");
    Submittal s;
    Props p = s.MakeProps();
    c.change(s, p);
    std::string archive = Archive(s, "", p);
    EXPECT_EQ(Run("Upload Submittal", Pick(archive) + kConfirm + c.script), 0) << output << Transcript();
    EXPECT_EQ(Documents(), c.uploaded);
  }
}

// The check and the upload take the unpacked files in the order the folder lists them, without
// regard to case: the archive's total CRC is chained in that order, and the documents are made in it.
TEST_F(SubmittalRun, TheFolderIsTakenInItsOrderWithoutRegardToCase) {
  Submittal s;
  s.files["b.txt"] = "lower case";
  s.files["C.TXT"] = "upper case";
  s.listSelf = false;   // so that the total the properties file holds is not a CRC of itself
  Props p = s.MakeProps();
  // Chained: the report and the listed files (not the index, not the unlisted properties file).
  uint32_t total = 0;
  for (const char* name : {"_Report_001.xls", "b.txt", "C.TXT", "DRAWING1.DGN", "DRAWING1.XML", "SPEC.PDF"}) {
    const std::string& bytes = s.files.at(name);
    total = static_cast<uint32_t>(crc32(total, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
  }
  p.totalCrc = total;
  std::string archive = Archive(s, "", p);
  EXPECT_EQ(Run("Upload Submittal",
                Pick(archive) + kConfirm +
                    "box | caption=Submittal has been Altered | text=UNZIP mismatch, SUB001.P01 has been added | press=OK\n"),
            0)
      << output << Transcript();
  const std::string logs = Logs();
  EXPECT_EQ(logs.find("Global Checksum mismatch"), std::string::npos) << logs;
  size_t previous = logs.find("\t\t SUB001.P01");
  ASSERT_NE(previous, std::string::npos) << logs;
  for (const char* name : {"_Report_001.xls", "b.txt", "C.TXT", "DRAWING1.DGN", "INDEX.SET", "SPEC.PDF"}) {
    const size_t at = logs.find(std::string("\t\t ") + name);
    EXPECT_NE(at, std::string::npos) << name << "\n" << logs;
    EXPECT_GT(at, previous) << name << " is uploaded out of order\n" << logs;
    previous = at;
  }
}

TEST_F(SubmittalRun, UnpackFailuresEndTheUploadWithNothingUploaded) {
  int code = 0;
  Shell("cd " + Quote(root) + " && /usr/bin/python3 -c \"import zipfile\n"
        "z=zipfile.ZipFile('slip.zip','w'); z.writestr('SUB001.P01','x'); z.writestr('../../evil.txt','x'); z.close()\"",
        code);
  ASSERT_EQ(code, 0);
  WriteText(root + "/notzip.zip", "not a zip archive at all");
  Submittal s;
  Props bad = s.MakeProps();
  bad.count = -7;
  std::string badCount = Archive(s, "", bad, "badcount.zip");
  // An archive of one file and no properties file: not a submittal archive (no password asked).
  std::string oneFile = root + "/one.zip";
  ASSERT_EQ(ZipFiles(root + "/onesrc", {{"README.TXT", "just a file"}}, oneFile), "");
  // An AES-encrypted archive.
  WriteText(root + "/aessrc/SUB001.P01", s.MakeProps().Bytes());
  Shell("cd " + Quote(root + "/aessrc") + " && 7z a -tzip -mem=AES256 -ppw " + Quote(root + "/aes.zip") + " SUB001.P01", code);
  ASSERT_EQ(code, 0);
  // A path that cannot go onto the tool's command line.
  std::string quoted = Archive(s, "", std::nullopt, "with\"quote.zip");
  const std::string cant = "box | caption=Submittal | text~Cant open as Submittal Archive | press=OK\n";
  struct Case {
    std::string archive, script, logged;
  };
  const Case cases[] = {
      {root + "/slip.zip", cant, "the unzip tool refused the archive (exit code 1)"},
      {root + "/notzip.zip", cant, "the unzip tool refused the archive (exit code 1)"},
      {badCount, "box | caption=Corvane | text~Error reading | press=OK\n", ""},
      {oneFile, cant, "the archive holds no properties file (*.P01): not a submittal archive"},
      {root + "/aes.zip", cant, "the archive is encrypted with AES, which the unzip tool does not support"},
      {quoted,
       "box | text=The archive path \"" + quoted +
           "\" holds a double quote or a control character; it cannot be passed to a program. | press=OK\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(Run("Upload Submittal", Pick(c.archive) + c.script), 0) << output << Transcript();
    EXPECT_TRUE(Documents().empty());
    EXPECT_NE(Logs().find(c.logged), std::string::npos) << Logs();
  }
  EXPECT_FALSE(fs::exists(fs::path(root) / "drive_c" / "evil.txt"));
  EXPECT_FALSE(fs::exists(fs::path(root) / "evil.txt"));

  // The command goes by the tool's exit code, not only by a properties file having appeared.
  const fs::path tool = home / "sys" / "VelmoraUnZip";
  fs::rename(tool, home / "sys" / "VelmoraUnZip.real");
  WriteText(tool, "#!/bin/sh\n" + Quote((home / "sys" / "VelmoraUnZip.real").string()) + " \"$@\"\nexit 1\n");
  fs::permissions(tool, fs::perms::owner_all);
  std::string good = Archive(s);
  EXPECT_EQ(Run("Upload Submittal", Pick(good) + cant), 0) << output << Transcript();
  EXPECT_TRUE(Documents().empty());
  fs::remove(tool);
  fs::rename(home / "sys" / "VelmoraUnZip.real", tool);

  // A hung unzip tool is ended by the time-out, however much it had put into the folder.
  setenv("CORVANE_FAULT", "VelmoraUnZip:hang", 1);
  setenv("CORVANE_TIMEOUT_SCALE", "0", 1);   // ended after the scaled polls, no real time added
  EXPECT_EQ(Run("Upload Submittal", Pick(good) + cant), 0) << output << Transcript();
  unsetenv("CORVANE_FAULT");
  unsetenv("CORVANE_TIMEOUT_SCALE");
  EXPECT_TRUE(Documents().empty());
}

TEST_F(SubmittalRun, EncryptedArchivesAskForThePasswordOnce) {
  Submittal s;
  const std::string pw = "dialog | title=Upload Submittal Archive | Password=";
  const std::string unable = "box | caption=Submittal Upload | text=Unable to open Submittal Archive | press=OK\n";
  struct Case {
    const char* what;
    std::string folder, script;
    bool uploaded;
  };
  const Case cases[] = {
      {"right password", "a", pw + "opensesame | press=OK\n" + kConfirm, true},
      {"Cancel", "b", pw + "opensesame | press=Cancel\n", false},
      {"empty password", "c", pw + " | press=OK\n", false},
      {"wrong password", "d", pw + "wrong | press=OK\n" + unable, false},
      // A path holding "-p" still gets its prompt.
      {"path with -p", "sub-p", pw + "opensesame | press=OK\n" + kConfirm, true},
      {"password with a double quote", "e",
       pw + "open\"sesame | press=OK\nbox | caption=Submittal Upload | text~double quote | press=OK\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root + "/ds");
    Seed("");
    std::string archive = Archive(s, "opensesame", std::nullopt, c.folder + "/enc.zip");
    EXPECT_EQ(Run("Upload Submittal", Pick(archive) + c.script), 0) << output << Transcript();
    EXPECT_EQ(Documents(), c.uploaded ? kUploaded : std::set<std::string>{});
    // The password is in no log and no transcript.
    EXPECT_EQ(Logs().find("opensesame"), std::string::npos);
    EXPECT_EQ(Transcript().find("opensesame"), std::string::npos);
    EXPECT_EQ(Transcript().find("open\"sesame"), std::string::npos);
  }
}

// Two uploads of one user at once: the second is refused while the first unpacks into the shared
// work folder (its unzip tool held until the second has ended), and the first uploads the whole
// archive. Slow waits for the first, so that its unzip time-out cannot end it meanwhile.
TEST_F(SubmittalRun, SecondUploadAtOnceIsRefusedWhileTheFirstWorks) {
  Submittal s;
  std::string archive = Archive(s);
  HeldRun first(fs::path(root) / "hold",
                "CORVANE_SLEEP_SCALE=0.05 " + Command("Upload Submittal", Pick(archive) + kConfirm, "first"));
  ASSERT_TRUE(first.WaitHeld()) << first.Output() << Transcript("first");
  int code = 0;
  std::string second = Shell(Command("Upload Submittal",
                                     "box | caption=Submittal | text~Another Upload Submittal run is working in | "
                                     "press=OK\n",
                                     "second"),
                             code);
  EXPECT_EQ(code, 0) << second << Transcript("second");
  EXPECT_EQ(first.Wait(), 0) << first.Output() << Transcript("first");
  EXPECT_EQ(Documents(), kUploaded) << Logs();
  EXPECT_NE(Transcript("second").find("text=Another Upload Submittal run is working in C:\\Temp\\submittal\\"),
            std::string::npos)
      << Transcript("second");
  EXPECT_EQ(Transcript("second").find("file |"), std::string::npos) << Transcript("second");
  EXPECT_NE(Logs().find("ANOTHER UPLOAD SUBMITTAL RUN IS USING C:\\Temp\\submittal\\"), std::string::npos) << Logs();
  EXPECT_EQ(Logs().find("Unable to create"), std::string::npos) << Logs();
}

// Vaults seeded as an upload leaves them, then changed.
TEST_F(SubmittalRun, VerifyFindsWhatChanged) {
  struct Case {
    const char* what;
    std::function<void(Submittal&, Props&)> change;  // the vault's files after the properties
    std::string result;                               // a box fragment, or "" for "Archive OK"
  };
  const Case cases[] = {
      {"intact", [](Submittal&, Props&) {}, ""},
      {"altered", [](Submittal& s, Props&) { s.files["SPEC.PDF"] += "x"; }, "SPEC.PDF =>ALTERED"},
      {"missing", [](Submittal& s, Props&) { s.files.erase("SPEC.PDF"); }, "SPEC.PDF =>MISSING"},
      {"added", [](Submittal& s, Props&) { s.files["Extra.txt"] = "x"; }, "EXTRA.TXT =>ADDED"},
      {"z_ and .xml added", [](Submittal& s, Props&) {
         s.files["z_more.txt"] = "x";
         s.files["OTHER.xml"] = "x";
       }, ""},
      {"report altered", [](Submittal& s, Props&) { s.files["_Report_001.xls"] += "x"; }, "_Report_001.xls =>ALTERED"},
      {"properties file unlisted", [](Submittal&, Props& p) { p.entries.pop_back(); }, "SUB001.P01 =>ADDED"},
      {"no report", [](Submittal& s, Props&) { s.files.erase("_Report_001.xls"); }, ""},
      // More findings than the box holds: it ends with "...".
      {"many missing", [](Submittal&, Props& p) {
         for (int i = 0; i < 150; ++i) p.entries.push_back({"MISSING_DRAWING_NUMBER_" + std::to_string(1000 + i) + ".DGN", 1});
       }, "MISSING_DRAWING_NUMBER_1000.DGN =>MISSING \n"},
      {"no properties file", [](Submittal& s, Props&) { s.propsName.clear(); }, "Not a Submittal-Archive Vault"},
      {"Count 200", [](Submittal&, Props& p) { p.count = 200; }, "Not a Submittal-Archive Vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Submittal s;
    Props p = s.MakeProps();
    c.change(s, p);
    fs::remove_all(root + "/ds");
    fs::remove_all(root + "/vault");
    std::string docs;
    if (!s.propsName.empty()) s.files[s.propsName] = p.Bytes();
    for (const auto& [name, bytes] : s.files) {
      WriteText(fs::path(root) / "vault" / name, bytes);
      docs += "document | Projects\\Vault | " + name + " | file=" + name + " | source=" + root + "/vault/" + name + "\n";
    }
    Seed(docs);
    std::string script;
    if (std::string(c.what) == "Count 200")
      script += "box | caption=Submittal Properties | text~Error reading | press=OK\n";
    if (c.result.rfind("Not a", 0) == 0)
      script += "box | caption=Submittal Verify | text=" + c.result + " | press=OK\n";
    else if (!c.result.empty())
      script += "box | caption=Submittal Verify Failed | text~" + c.result + " | press=OK\n";
    EXPECT_EQ(Run("Verify Submittal", script), 0) << output << Transcript();
    if (std::string(c.what) == "many missing") {
      std::string t = Transcript();
      size_t box = t.find("box | caption=Submittal Verify Failed");
      ASSERT_NE(box, std::string::npos);
      std::string line = t.substr(box, t.find('\n', box) - box);
      EXPECT_NE(line.find("=>MISSING \\n... | buttons=OK"), std::string::npos) << line;
      EXPECT_NE(Logs().find("MISSING_DRAWING_NUMBER_1149.DGN\tMISSING"), std::string::npos);
    }
    if (c.result.empty()) {
      EXPECT_NE(Transcript().find("Archive OK"), std::string::npos) << Transcript();
    }
  }
}

}  // namespace

// A fault sweep over one upload: the client's 1st, 2nd, ... write call fails, or the process is
// killed just before it. After each, the datasource is sound and nothing is checked out; after a
// failed call every document the run made is whole (its file and, for the drawing, its attributes
// and description). A rerun of the archive then completes the vault: a killed run's unfinished
// document is taken back by the next run, and the documents made whole before are left as they are.
TEST_F(SubmittalRun, AFaultAtAnyStepLeavesOnlyWholeDocumentsAndARerunCompletes) {
  Submittal s;
  const std::string archive = Archive(s);
  const fs::path db = fs::path(root) / "ds" / "datasource.db";
  auto wholeDrawing = [&] {
    const std::string drawing = Show("DRAWING1.DGN");
    EXPECT_NE(drawing.find("Pump house plan"), std::string::npos) << drawing;
    EXPECT_NE(drawing.find("GENERAL ARRANGEMENT"), std::string::npos) << drawing;
  };
  std::string rerun = Pick(archive) + kConfirm;
  rerun += "defaults\n";   // "Unable to create <a document made before>, continue?": OK
  // What the vault holds: every document row with its holder, and every attribute record.
  auto state = [&] {
    return corvane_test::QueryLines(db, "SELECT id, name, file_name, description, out_user_id FROM documents ORDER BY id") +
           corvane_test::QueryLines(db, "SELECT * FROM dms_docs ORDER BY 1");
  };
  // A command of this user at this workstation that does nothing itself: what runs is the take-back.
  auto cancelled = [&] {
    int code = 0;
    output = Shell(Command("Upload Submittal", std::string(corvane_test::kMaybeTakeBackBox) +
                                                   "file | title=Upload Submittal Archive | press=Cancel\ndefaults\n",
                           "other"),
                   code);
  };
  // The vault and the run journals as the killed run left them, kept aside and put back after a case
  // tried at one step, so that the sweep's own checks meet them as they were.
  const fs::path journals = C("Temp/corvane-runs"), kept = fs::path(root) / "kept-step";
  auto keep = [&] {
    fs::remove_all(kept);
    fs::create_directories(kept);
    fs::copy(fs::path(root) / "ds", kept / "ds", fs::copy_options::recursive);
    if (fs::exists(journals)) fs::copy(journals, kept / "runs", fs::copy_options::recursive);
  };
  auto putBack = [&] {
    fs::remove_all(fs::path(root) / "ds");
    fs::copy(kept / "ds", fs::path(root) / "ds", fs::copy_options::recursive);
    fs::remove_all(journals);
    if (fs::exists(kept / "runs")) fs::copy(kept / "runs", journals, fs::copy_options::recursive);
  };
  bool metHalfDrawing = false;
  int secondWorkstations = 0;
  for (corvane_test::Fault fault : {corvane_test::Fault::Fail, corvane_test::Fault::Kill}) {
    SCOPED_TRACE(fault == corvane_test::Fault::Kill ? "kill" : "fail");
    const int faulted = corvane_test::FaultSweep(
        fault, fs::path(root) / "fault.note", 80,
        [&](const std::string& env) {
          fs::remove_all(fs::path(root) / "ds");   // each run starts from the empty vault
          Seed("");
          int code = 0;
          // Boxes after a fault take their default answer, as a user pressing Enter would.
          output = Shell(env + Command("Upload Submittal", Pick(archive) + kConfirm + "defaults\n"), code);
        },
        [&](int) {
          // Struck after a creation made its document: that document is no run's provably, so it is
          // left as made and named for the user, never deleted (a rerun cannot complete it).
          const bool unproven = corvane_test::StruckAfterACreation(fs::path(root) / "fault.note");
          EXPECT_EQ(corvane_test::IntegrityCheck(db), "ok");
          EXPECT_EQ(corvane_test::CheckedOutDocuments(db), "");
          const std::set<std::string> made = Documents();
          for (const std::string& name : made) EXPECT_TRUE(kUploaded.count(name)) << name;
          if (fault == corvane_test::Fault::Fail && made.count("DRAWING1.DGN") && !unproven) wholeDrawing();
          // The steps where people meet the run. Right after the drawing's creation (made, its
          // attributes not yet written) a colleague edits it: the next command leaves the colleague's
          // work and names it. As the first creation begins, the same user uploads the archive whole
          // from a second workstation: this workstation's next command deletes none of it.
          if (fault == corvane_test::Fault::Kill && !::testing::Test::HasFatalFailure()) {
            const bool halfDrawing =
                made.count("DRAWING1.DGN") && Show("DRAWING1.DGN").find("GENERAL ARRANGEMENT") == std::string::npos;
            if (halfDrawing && !metHalfDrawing) {
              SCOPED_TRACE("a colleague edits the half-made drawing");
              metHalfDrawing = true;
              keep();
              const std::string edit = "UPDATE documents SET description = 'the colleague''s' WHERE name = 'DRAWING1.DGN'";
              sqlite3* handle = nullptr;
              ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
              ASSERT_EQ(sqlite3_exec(handle, edit.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
              sqlite3_close(handle);
              const std::string edited = state();
              cancelled();
              EXPECT_EQ(state(), edited) << Logs();
              EXPECT_NE(Logs().find("Projects\\Vault\\DRAWING1.DGN may be unfinished: check it"), std::string::npos)
                  << Logs();
              putBack();
            }
            if (secondWorkstations == 0 &&
                corvane_test::ReadText(fs::path(root) / "fault.note").find("aaApi_CreateDocument\n") != std::string::npos) {
              ++secondWorkstations;
              SCOPED_TRACE("the same user uploads the archive from a second workstation");
              keep();
              int code = 0;
              output = Shell("TEMP='C:\\Users\\tester\\Other' " + Command("Upload Submittal", rerun, "second"), code);
              EXPECT_EQ(Documents(), kUploaded) << output;
              const std::string uploaded = state();
              cancelled();
              EXPECT_EQ(state(), uploaded) << Logs();
              putBack();
            }
          }
          int code = 0;
          output = Shell(Command("Upload Submittal", rerun), code);
          EXPECT_EQ(code, 0) << output << Transcript();
          EXPECT_EQ(Documents(), kUploaded);
          if (unproven) {
            EXPECT_NE(Logs().find(" may be unfinished: check it"), std::string::npos) << Logs();
          } else {
            wholeDrawing();
          }
        });
    EXPECT_GE(faulted, int(kUploaded.size())) << "a write call a document at least";
    if (fault == corvane_test::Fault::Kill) {
      EXPECT_TRUE(metHalfDrawing) << "a colleague met the drawing right after its creation";
      EXPECT_EQ(secondWorkstations, 1) << "a second workstation as the first creation begins";
    }
    EXPECT_EQ(Documents(), kUploaded);
  }
}
