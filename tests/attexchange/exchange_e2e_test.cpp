// Attribute download end to end: pwexplorer loads the add-in from a temporary prefix, runs the
// document command on seeded documents with a UI script, and the tests read the copied files and
// attribute records in the target folder.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/host_run.h"
#include "common/terminal.h"

namespace {

namespace fs = std::filesystem;

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

class Exchange : public corvane_test::HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "docZpDownloadFile\n");
    setenv("USERNAME", "tester", 1);
    unsetenv("TABULON_DOWNLOAD_DIR");
    unsetenv("VELMORA_TABULON_DATA");
    WriteText(fs::path(root) / "seed" / "a.src", "drawing A\n");
    WriteText(fs::path(root) / "seed" / "b.src", "<index/>\n");
    SeedText("user | designer | Demo designer\n"
             "application | 1 | MicroStation\n"
             "environment | 1 | Drawings | 1 | dms_drawings\n"
             "columns | Drawings | text | TITLE1, TITLE2\n"
             "attrdef | Drawings | TITLE1 | label=Title 1\n"
             "folder | Projects | env=Drawings\n"
             "folder | Projects\\Plant\n"
             "folder | Projects\\Vault\n"
             "folder | Yard | env=Drawings\n"
             "document | Projects\\Plant | A-001 | file=A.dgn | app=MicroStation | source=a.src\n"
             "attr | TITLE1 | PUMP HOUSE & YARD\n"
             "attr | TITLE2 | GENERAL ARRANGEMENT\n"
             "document | Projects\\Plant | B-001 | file=B.XML | source=b.src\n"
             "attr | TITLE1 | INDEX\n");
  }
  void TearDown() override {
    for (const char* v : {"TABULON_DOWNLOAD_DIR", "VELMORA_TABULON_DATA"}) unsetenv(v);
    HostRunTest::TearDown();
  }

  int Run(const std::string& item, const std::vector<std::string>& docs, const std::string& script) {
    return RunHost("run " + Quote(item) + " " + OnDocs(docs), script);
  }
  int RunFolder(const std::string& item, const std::string& folder, const std::string& script) {
    return RunHost("run " + Quote(item) + " " + OnFolder(folder), script);
  }
  bool WellFormed(const fs::path& xml) {
    int code = 0;
    Shell("xmllint --noout " + Quote(xml.string()), code);
    return code == 0;
  }
};

TEST_F(Exchange, DownloadWritesFilesAndRecordsIntoTheTargetFolder) {
  // The target as given and with a trailing backslash: the same paths either way.
  for (const char* target : {"C:\\Out", "C:\\Out\\"}) {
    SCOPED_TRACE(target);
    const fs::path out = fs::path(root) / "drive_c" / "Out";
    fs::remove_all(out);
    fs::create_directories(out);
    setenv("TABULON_DOWNLOAD_DIR", target, 1);
    EXPECT_EQ(Run("Download", {"Projects\\Plant\\A-001"}, ""), 0) << output;
    EXPECT_EQ(ReadText(out / "A.dgn"), "drawing A\n");
    const fs::path record = out / "A.dgn.xml";
    ASSERT_TRUE(fs::exists(record)) << output << Logs();
    EXPECT_TRUE(WellFormed(record)) << ReadText(record);
    const std::string xml = ReadText(record);
    EXPECT_NE(xml.find("GENERAL ARRANGEMENT"), std::string::npos) << xml;
    EXPECT_NE(xml.find("PUMP HOUSE &#38; YARD"), std::string::npos) << xml;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    const std::string logs = Logs();
    EXPECT_NE(logs.find("\t\tSAVE PATH " + std::string(target) + "\n"), std::string::npos) << logs;
    EXPECT_NE(logs.find("ATTRIBUTES COPIED\n\t\tto C:\\Out\\A.dgn.xml"), std::string::npos) << logs;
    EXPECT_NE(logs.find("Download Complete"), std::string::npos) << logs;
  }
}

// A document whose file cannot be copied out gets no record beside the missing file; the run goes
// on with the others and ends with a box that names it.
TEST_F(Exchange, DownloadWritesNoRecordForAFileItCouldNotCopyOut) {
  SeedText("document | Projects\\Plant | N-001 | file=N.dgn\nattr | TITLE1 | NO FILE\n", "seed/more.seed");
  const fs::path out = fs::path(root) / "drive_c" / "Out";
  fs::create_directories(out);
  setenv("TABULON_DOWNLOAD_DIR", "C:\\Out", 1);
  EXPECT_EQ(Run("Download", {"Projects\\Plant\\N-001", "Projects\\Plant\\A-001"},
                "box | caption=Corvane Download | text~N-001: the data file could not be copied out | press=OK\n"),
            0)
      << output;
  EXPECT_FALSE(fs::exists(out / "N.dgn.xml"));
  EXPECT_FALSE(fs::exists(out / "N.dgn"));
  EXPECT_TRUE(fs::exists(out / "A.dgn.xml")) << Logs();
  EXPECT_EQ(ReadText(out / "A.dgn"), "drawing A\n");
  EXPECT_NE(Transcript().find("N-001: the data file could not be copied out"), std::string::npos) << Transcript();
  EXPECT_EQ(Transcript().find("A-001:"), std::string::npos) << Transcript();
}

TEST_F(Exchange, DownloadWithoutTargetAsksForAFolderAndEndsOnCancel) {
  const fs::path out = fs::path(root) / "drive_c" / "Picked";
  fs::create_directories(out);
  EXPECT_EQ(Run("Download", {"Projects\\Plant\\A-001"}, "folder | press=Cancel\n"), 0) << output;
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(Logs().find("SAVE PATH"), std::string::npos);
  EXPECT_NE(Logs().find("1 Items Selected for Download"), std::string::npos) << Logs();
}

// The second family writes a record named like an .XML file over that file, and leaves no
// record file name ending in ".XML.xml".
TEST_F(Exchange, DownloadOfTheIndexFamilyWritesOverAnXmlFile) {
  WriteText(home / "sys" / "Commands.txt", "docVmDownloadFile\n");
  const fs::path out = fs::path(root) / "drive_c" / "Out";
  fs::create_directories(out / "DMS");
  setenv("TABULON_DOWNLOAD_DIR", "C:\\Out", 1);
  EXPECT_EQ(Run("Download", {"Projects\\Plant\\A-001", "Projects\\Plant\\B-001"}, ""), 0) << output;
  EXPECT_TRUE(fs::exists(out / "A.dgn.xml"));
  EXPECT_FALSE(fs::exists(out / "B.XML.xml"));
  EXPECT_NE(ReadText(out / "B.XML").find("INDEX"), std::string::npos) << ReadText(out / "B.XML");
  EXPECT_FALSE(fs::exists(out / "DMS"));   // the empty work folder goes
  EXPECT_EQ(Logs().find("GUID"), std::string::npos);
}

// The attribute editor for the tests: reads the job file named by "-job:", checks its lines,
// applies $EDITS (NAME=VALUE, one pair) to the record in place and ends with $EDITOR_EXIT.
const char kEditor[] =
    "#!/bin/sh\n"
    "win() { printf '%s' \"$1\" | sed -e \"s|^[Cc]:|$CORVANE_PREFIX/drive_c|\" -e 's|\\\\|/|g'; }\n"
    "case \"$1\" in -job:*) job=$(win \"${1#-job:}\") ;; *) exit 9 ;; esac\n"
    "[ \"$(sed -n 2p \"$job\")\" = 'ERR:1SUP:1' ] || exit 8\n"
    "rec=$(win \"$(sed -n 1p \"$job\" | tr -d '\\r' | sed 's/^tpl://')\")\n"
    "cp -p \"$job\" \"$CORVANE_PREFIX/job.seen\"\n"
    "if [ -n \"$EDITS\" ]; then n=${EDITS%%=*}; v=${EDITS#*=};\n"
    "  sed -i \"s|<$n>[^<]*</$n>|<$n>$v</$n>|\" \"$rec\"; fi\n"
    "exit ${EDITOR_EXIT:-1}\n";

std::string Record(const std::string& file, const std::string& more = "") {
  return "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<Filename>" + file + "</Filename>\n" + more + "</dmsDocRecord>\n";
}

std::string Pick(const std::vector<std::string>& records) {
  std::string s = "file | title=Upload - Select Files";
  for (const std::string& r : records) s += " | path=C:\\Up\\" + r;
  return s + " | press=OK\n";
}

// The one box that ends an Upload which refused records.
std::string Refused(const std::string& text) {
  return "box | caption=Corvane Upload | text~" + text + " | press=OK\n";
}

// The check pass refuses the whole choice at the first faulty record; a sound choice is uploaded
// whole, names and descriptions defaulted.
TEST_F(Exchange, UploadIsAllOrNothing) {
  WriteText(home / "sys" / "Commands.txt", "projZpUploadFile\n");
  WriteText(C("Up/one.dgn"), "one\n");
  WriteText(C("Up/three.dgn"), "three\n");
  WriteText(C("Up/r1.xml"), Record("one.dgn", "\t<DocumentName>ONE</DocumentName>\n\t<Description>First</Description>\n\t<TITLE1>T ONE</TITLE1>\n"));
  WriteText(C("Up/r2.xml"), Record("two.dgn", "\t<TITLE1>T TWO</TITLE1>\n"));
  WriteText(C("Up/r3.xml"), Record("C:\\Up\\three.dgn", "\t<TITLE1>T THREE</TITLE1>\n"));
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"r1.xml", "r2.xml", "r3.xml"}) + Refused("r2.xml")), 0)
      << output;
  EXPECT_TRUE(Documents("Projects\\Vault").empty());
  EXPECT_NE(Logs().find("two.dgn\tUNABLE TO FIND FILE IN PATH C:\\Up\\two.dgn"), std::string::npos) << Logs();

  WriteText(C("Up/two.dgn"), "two\n");
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"r1.xml", "r2.xml", "r3.xml"})), 0) << output;
  EXPECT_EQ(Documents("Projects\\Vault"), (std::set<std::string>{"ONE", "two.dgn", "three.dgn"})) << Logs();
  EXPECT_EQ(Attributes("Projects\\Vault\\ONE")["TITLE1"], "T ONE");
  EXPECT_EQ(Attributes("Projects\\Vault\\three.dgn")["TITLE1"], "T THREE");
  EXPECT_NE(Show("Projects\\Vault\\ONE").find("description:  First"), std::string::npos) << Show("Projects\\Vault\\ONE");

  // A new record beside one whose name exists, or one whose file name is taken: nothing more is made.
  WriteText(C("Up/four.dgn"), "four\n");
  WriteText(C("Up/r4.xml"), Record("four.dgn"));
  WriteText(C("Up/r5.xml"), Record("one.dgn", "\t<DocumentName>FIVE</DocumentName>\n"));
  for (const char* other : {"r1.xml", "r5.xml"}) {
    EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"r4.xml", other}) + Refused(other)), 0) << output;
    EXPECT_EQ(Documents("Projects\\Vault").size(), 3u) << other;
  }
  EXPECT_NE(Logs().find("RECORD ALREADY EXISTS"), std::string::npos);
}

// A choice with several faulty records ends with one box that names each of them and why; the sound
// record among them is not uploaded either.
TEST_F(Exchange, UploadNamesEveryRefusedRecordInOneBox) {
  WriteText(home / "sys" / "Commands.txt", "projZpUploadFile\n");
  WriteText(C("Up/good.dgn"), "good\n");
  WriteText(C("Up/good.xml"), Record("good.dgn"));
  WriteText(C("Up/nofile.xml"), "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<TITLE1>X</TITLE1>\n</dmsDocRecord>\n");
  WriteText(C("Up/gone.xml"), Record("gone.dgn"));
  WriteText(C("Up/away.xml"), Record("good.dgn", "\t<DocumentName>AWAY</DocumentName>\n\t<PWProject>Nowhere</PWProject>\n"));
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault",
                      Pick({"good.xml", "nofile.xml", "gone.xml", "away.xml"}) + Refused("Nothing was uploaded")),
            0)
      << output;
  EXPECT_TRUE(Documents("Projects\\Vault").empty());
  const std::string shown = Transcript();
  for (const char* line : {"nofile.xml: the record names no data file", "gone.xml: its data file C:\\Up\\gone.dgn is missing",
                           "away.xml: it names the project Nowhere, which does not exist"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  EXPECT_EQ(shown.find("good.xml:"), std::string::npos) << shown;
  EXPECT_NE(Logs().find("NOTHING UPLOADED"), std::string::npos) << Logs();
}

// Each record goes into the project it names, else into the chosen folder; an unknown project or
// two records for one name refuse the whole choice.
TEST_F(Exchange, UploadTargetsEachRecordsOwnProject) {
  WriteText(home / "sys" / "Commands.txt", "projVmUploadFile\n");
  WriteText(C("Up/a.dgn"), "a\n");
  WriteText(C("Up/b.dgn"), "b\n");
  WriteText(C("Up/ra.xml"), Record("a.dgn", "\t<PWProject>Yard</PWProject>\n"));
  WriteText(C("Up/rb.xml"), Record("b.dgn"));
  WriteText(C("Up/rx.xml"), Record("b.dgn", "\t<PWProject>Nowhere</PWProject>\n"));
  WriteText(C("Up/rb2.xml"), Record("a.dgn", "\t<DocumentName>b.dgn</DocumentName>\n"));

  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"ra.xml", "rx.xml"}) + Refused("rx.xml")), 0) << output;
  EXPECT_NE(Logs().find("UNKNOWN PROJECT Nowhere"), std::string::npos) << Logs();
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"rb.xml", "rb2.xml"}) + Refused("rb2.xml")), 0) << output;
  EXPECT_TRUE(Documents("Projects\\Vault").empty());
  EXPECT_TRUE(Documents("Yard").empty());

  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"ra.xml", "rb.xml"})), 0) << output;
  EXPECT_EQ(Documents("Yard"), std::set<std::string>{"a.dgn"}) << Logs();
  EXPECT_EQ(Documents("Projects\\Vault"), std::set<std::string>{"b.dgn"});
}

// With VELMORA_TABULON_DATA set the chosen folder is remembered during the run and the file goes
// at its end; a file planted there as a link is never written through.
TEST_F(Exchange, UploadRemembersTheFolderOnlyInItsOwnFile) {
  WriteText(home / "sys" / "Commands.txt", "projZpUploadFile\n");
  setenv("VELMORA_TABULON_DATA", "C:\\tabulon", 1);
  WriteText(C("Up/a.dgn"), "a\n");
  WriteText(C("Up/ra.xml"), Record("a.dgn"));
  WriteText(C("Up/rb.xml"), Record("missing.dgn"));
  const fs::path pth = C("Temp/tabulon_default_tester.pth");
  // A run stopped in the check pass leaves the folder it went through.
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"rb.xml"}) + Refused("rb.xml")), 0) << output;
  EXPECT_EQ(ReadText(pth), "C:\\Up\\\n");
  EXPECT_EQ(fs::status(pth).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"ra.xml"})), 0) << output;
  EXPECT_FALSE(fs::exists(pth));
  EXPECT_EQ(Documents("Projects\\Vault"), std::set<std::string>{"a.dgn"});

  const fs::path victim = fs::path(root) / "victim.txt";
  WriteText(victim, "keep\n");
  fs::create_symlink(victim, pth);
  WriteText(C("Up/c.dgn"), "c\n");
  WriteText(C("Up/rc.xml"), Record("c.dgn", "\t<DocumentName>A2</DocumentName>\n"));
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"rc.xml"})), 0) << output;
  EXPECT_EQ(ReadText(victim), "keep\n");
  EXPECT_TRUE(fs::is_symlink(pth));
  EXPECT_EQ(Documents("Projects\\Vault"), (std::set<std::string>{"a.dgn", "A2"}));
  unsetenv("VELMORA_TABULON_DATA");
}

TEST_F(Exchange, DownloadThenUploadKeepsTheAttributes) {
  WriteText(home / "sys" / "Commands.txt", "docZpDownloadFile\nprojZpUploadFile\n");
  fs::create_directories(C("Up"));
  setenv("TABULON_DOWNLOAD_DIR", "C:\\Up", 1);
  ASSERT_EQ(Run("Download", {"Projects\\Plant\\A-001"}, ""), 0) << output;
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"A.dgn.xml"})), 0) << output;
  // The record names no document: the new one is called after its file.
  EXPECT_EQ(Documents("Projects\\Vault"), std::set<std::string>{"A.dgn"}) << Logs();
  EXPECT_EQ(Attributes("Projects\\Vault\\A.dgn"), Attributes("Projects\\Plant\\A-001"));
  EXPECT_EQ(Attributes("Projects\\Vault\\A.dgn")["TITLE1"], "PUMP HOUSE & YARD");
  EXPECT_NE(Show("Projects\\Vault\\A.dgn").find("A.dgn"), std::string::npos);
}

class EditRun : public Exchange {
 protected:
  void SetUp() override {
    Exchange::SetUp();
    WriteText(home / "sys" / "Commands.txt", "docZpEditFile\ndocVmEditFile\n");
    setenv("CORVANE_SLEEP_SCALE", "0.01", 1);
    unsetenv("EDITS");
    unsetenv("EDITOR_EXIT");
  }
  void TearDown() override {
    for (const char* v : {"EDITS", "EDITOR_EXIT"}) unsetenv(v);
    Exchange::TearDown();
  }
  void InstallEditor(const std::string& name) {
    const fs::path editor = C("tabulon/" + name);
    WriteText(editor, kEditor);
    fs::permissions(editor, fs::perms::owner_all);
  }
  fs::path Job() const { return C("Temp/tabulon_default_tester.job"); }
  // An editor that touches `started` once it runs and goes on with the edit once `go` exists.
  void InstallWaitingEditor(const fs::path& started, const fs::path& go) {
    InstallEditor("Tabulon.real");
    WriteText(C("tabulon/Tabulon.exe"), "#!/bin/sh\ntouch " + Quote(started.string()) + "\nwhile [ ! -e " +
                                            Quote(go.string()) + " ]; do sleep 0.05; done\nexec " +
                                            Quote(C("tabulon/Tabulon.real").string()) + " \"$@\"\n");
    fs::permissions(C("tabulon/Tabulon.exe"), fs::perms::owner_all);
  }
};

// The editor's exit code decides: 1 applies the edit and removes the work files, anything else
// leaves the attributes and the record file.
TEST_F(EditRun, EditorExitCodeDecidesWhetherTheEditIsApplied) {
  InstallEditor("Tabulon.exe");
  setenv("EDITS", "TITLE1=NEW TITLE", 1);
  setenv("EDITOR_EXIT", "0", 1);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, ""), 0) << output;
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "PUMP HOUSE & YARD");
  EXPECT_NE(Logs().find("EDIT CANCELLED BY OPERATOR"), std::string::npos) << Logs() << output;
  EXPECT_TRUE(fs::exists(C("Temp/corvanne/A.xml"))) << Logs();
  EXPECT_FALSE(fs::exists(Job()));
  const std::string seen = ReadText(fs::path(root) / "job.seen");
  EXPECT_EQ(seen, "tpl:C:\\Temp\\corvanne\\A.xml\r\nERR:1SUP:1");
  EXPECT_EQ(fs::status(fs::path(root) / "job.seen").permissions() & fs::perms::others_read, fs::perms::none);

  setenv("EDITOR_EXIT", "1", 1);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, ""), 0) << output;
  const auto atts = Attributes("Projects\\Plant\\A-001");
  EXPECT_EQ(atts.at("TITLE1"), "NEW TITLE") << Logs();
  EXPECT_EQ(atts.at("TITLE2"), "GENERAL ARRANGEMENT");
  // The edit changed an attribute, not the file name: it stays as it was.
  EXPECT_NE(Show("Projects\\Plant\\A-001").find("file name:    A.dgn\n"), std::string::npos) << Show("Projects\\Plant\\A-001");
  EXPECT_FALSE(fs::exists(C("Temp/corvanne/A.xml")));
  EXPECT_FALSE(fs::exists(Job()));
  EXPECT_NE(Logs().find("Edit Complete"), std::string::npos);
}

// A file name the editor changed on a document another user holds cannot be stored: the box names
// it, the document keeps its file name, and the run does not end "Complete".
TEST_F(EditRun, AFileNameChangeThatCannotBeStoredIsNamed) {
  SeedText("user | other\ndocument | Projects\\Plant | HELD-1 | file=HELD-1_A.dgn | app=MicroStation | source=a.src "
           "| holder=other\n",
           "seed/held.seed");
  InstallEditor("Tabulon.exe");
  setenv("EDITS", "filename=renamed.dgn", 1);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\HELD-1"},
                "box | caption=Tabulon | text~HELD-1 were not set in PW: the file name renamed.dgn | press=OK\n"),
            0)
      << output << Logs();
  EXPECT_NE(Show("Projects\\Plant\\HELD-1").find("file name:    HELD-1_A.dgn\n"), std::string::npos)
      << Show("Projects\\Plant\\HELD-1");
  EXPECT_EQ(Logs().find("Edit Complete"), std::string::npos) << Logs();
}

TEST_F(EditRun, MissingEditorIsShownAndNothingChanges) {
  setenv("EDITS", "TITLE1=NEW TITLE", 1);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, "box | caption=Tabulon | text~VELMORA_TABULON_DATA | press=OK\n"), 0)
      << output;
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "PUMP HOUSE & YARD");
  EXPECT_FALSE(fs::exists(Job()));
}

// An editor file that is no program cannot be started: shown as such, nothing changes.
TEST_F(EditRun, EditorThatCannotStartIsShownAsSuch) {
  WriteText(C("tabulon/Tabulon.exe"), "not a program\n");
  fs::permissions(C("tabulon/Tabulon.exe"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, "box | caption=Tabulon | text~could not be started | press=OK\n"), 0)
      << output;
  EXPECT_NE(Logs().find("EDITOR COULD NOT BE STARTED"), std::string::npos) << Logs();
  EXPECT_EQ(Logs().find("EDIT CANCELLED BY OPERATOR"), std::string::npos);
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "PUMP HOUSE & YARD");
}

// The index family names its record with the extension and finds its own editor.
TEST_F(EditRun, IndexFamilyEditsThroughItsOwnEditor) {
  InstallEditor("CorvaneTabulon.exe");
  setenv("EDITS", "TITLE1=REVISED", 1);
  EXPECT_EQ(Run("Edit Index", {"Projects\\Plant\\B-001"}, ""), 0) << output;
  EXPECT_EQ(Attributes("Projects\\Plant\\B-001")["TITLE1"], "REVISED") << Logs();
  EXPECT_NE(ReadText(fs::path(root) / "job.seen").find("tpl:C:\\Temp\\corvanne\\B.XML.xml"), std::string::npos);
  EXPECT_NE(Show("Projects\\Plant\\B-001").find("file name:    B.XML\n"), std::string::npos) << Show("Projects\\Plant\\B-001");
}

// A job file path planted as a link is refused: nothing is written through it.
TEST_F(EditRun, PlantedLinkAtTheJobFileIsRefused) {
  InstallEditor("Tabulon.exe");
  setenv("EDITS", "TITLE1=NEW TITLE", 1);
  const fs::path victim = fs::path(root) / "victim.txt";
  WriteText(victim, "keep\n");
  fs::create_symlink(victim, Job());
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, ""), 0) << output;
  EXPECT_EQ(ReadText(victim), "keep\n");
  EXPECT_NE(Logs().find("ERROR WRITING DEFAULT.JOB"), std::string::npos) << Logs();
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "PUMP HOUSE & YARD");
}

// A live Edit holds its work folder while its editor runs (the editor waits for a file): a second
// host starting up leaves the record there, and its Edit, Download and Upload are refused with a
// box before anything is picked or written; the first edit then goes in from its record.
TEST_F(EditRun, ALiveEditKeepsItsRecordAndASecondRunIsRefused) {
  WriteText(home / "sys" / "Commands.txt", "docZpEditFile\ndocZpDownloadFile\nprojZpUploadFile\n");
  const fs::path started = fs::path(root) / "started", go = fs::path(root) / "go";
  InstallWaitingEditor(started, go);
  setenv("EDITS", "TITLE1=NEW TITLE", 1);
  setenv("EDITOR_EXIT", "1", 1);
  const pid_t pid = corvane_test::StartShell(
      HostLine("run 'Edit ' " + OnDocs({"Projects\\Plant\\A-001"}), "", "", "", "first"), fs::path(root) / "first.out");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  const bool editing = corvane_test::WaitForFileOrEnd(pid, started, ended, status, "the first run's editor started");
  struct Second {
    const char* item;
    bool folder;
    const char* box;
  } seconds[] = {
      {"Edit ", false, "box | caption=Tabulon | text~Another Edit run is working in C:\\Temp\\corvanne\\ | press=OK\n"},
      {"Download", false, "box | caption=Corvane | text~Another Download run is working in | press=OK\n"},
      {"Upload File(s)", true, "box | caption=Corvane | text~Another Upload run is working in | press=OK\n"},
  };
  std::vector<std::string> refusals;
  bool recordKept = true;
  if (editing)
    for (const Second& second : seconds) {
      const int code = second.folder ? RunFolder(second.item, "Projects\\Vault", second.box)
                                     : Run(second.item, {"Projects\\Plant\\A-001"}, second.box);
      refusals.push_back(std::string(second.item) + " exit " + std::to_string(code) + ":\n" + Transcript());
      recordKept = recordKept && fs::exists(C("Temp/corvanne/A.xml"));
    }
  WriteText(go, "");
  if (!ended) corvane_test::WaitForEnd(pid, status, "the first Edit run");
  ASSERT_TRUE(editing) << ReadText(fs::path(root) / "first.out");
  for (const std::string& refusal : refusals) {
    EXPECT_NE(refusal.find(" exit 0:\n"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Try again when it has finished."), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("folder |"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("file |"), std::string::npos) << refusal;
  }
  EXPECT_TRUE(recordKept) << "a second host's start-up emptied the live edit's work folder";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(fs::path(root) / "first.out");
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "NEW TITLE") << Logs();
  // Once the first run has ended, the next start-up empties the folder again and a run goes.
  EXPECT_EQ(Run("Download", {"Projects\\Plant\\A-001"}, "folder | press=Cancel\n"), 0) << output << Transcript();
  EXPECT_EQ(Transcript().find("Another"), std::string::npos) << Transcript();
}

// An Edit after another command in the same host holds its own folder (start-up's), not the one
// that command left: while the edit waits for its editor, a second host runs that command.
TEST_F(EditRun, AnEditHoldsItsOwnFolderNotTheOneAnEarlierCommandLeft) {
  WriteText(home / "sys" / "Commands.txt", "docZpEditFile\ndocKRLPopulateFromEDF\n");
  const fs::path started = fs::path(root) / "started", go = fs::path(root) / "go";
  InstallWaitingEditor(started, go);
  setenv("EDITS", "TITLE1=NEW TITLE", 1);
  setenv("EDITOR_EXIT", "1", 1);
  const std::string cancelPopulate = "dialog | title~Populate FROM EDF | press=Cancel\n";
  const fs::path commands = fs::path(root) / "first.commands";
  WriteText(commands, "cd \"Projects\\Plant\"\nselect A-001\nrun \"Populate from EDF to PW\"\nrun \"Edit \"\nquit\n");
  const pid_t pid = corvane_test::StartShell(
      "( " + HostLine("shell", cancelPopulate, "", "", "first") + " < " + Quote(commands.string()) + " )",
      fs::path(root) / "first.out");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  const bool editing = corvane_test::WaitForFileOrEnd(pid, started, ended, status);   // its editor has started
  int second = -1;
  bool recordInOwnFolder = false;
  if (editing) {
    recordInOwnFolder = fs::exists(C("Temp/corvanne/A.xml"));
    second = Run("Populate from EDF to PW", {"Projects\\Plant\\A-001"}, cancelPopulate);
  }
  WriteText(go, "");
  if (!ended) corvane_test::WaitForEnd(pid, status, "the first host's Edit run");
  ASSERT_TRUE(editing) << "the first host's editor never started\n" << ReadText(fs::path(root) / "first.out");
  EXPECT_TRUE(recordInOwnFolder) << Logs();
  EXPECT_EQ(second, 0) << output << Transcript();
  EXPECT_EQ(Transcript().find("Another"), std::string::npos) << Transcript();
  EXPECT_NE(Transcript().find("Populate FROM EDF"), std::string::npos) << Transcript();   // its dialog showed
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(fs::path(root) / "first.out");
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "NEW TITLE") << Logs();
}

// The editor stand-in itself, where the add-in looks for it beside its home folder.
class StandInEdit : public EditRun {
 protected:
  void SetUp() override {
    EditRun::SetUp();
    ClearEditor();
    fs::create_directories(C("tabulon"));
    for (const char* name : {"Tabulon.exe", "CorvaneTabulon.exe"}) fs::copy_file(TABULON, C("tabulon") / name);
  }
  void TearDown() override {
    ClearEditor();
    EditRun::TearDown();
  }
  static void ClearEditor() {
    for (const char* v : {"TABULON_EDITS", "CORVANE_FAULT"}) unsetenv(v);
  }
  // Adds documents to the seeded datasource.
  void SeedMore(const std::string& lines) { SeedText(lines, "seed/more.seed"); }
};

// The editor's end decides: exit 1 applies the edit and removes the record; exit 0, an unknown
// attribute and an editor still running at the time-out leave the attributes and the record,
// which stays well-formed.
TEST_F(StandInEdit, EditorOutcomes) {
  struct {
    const char* name;
    const char* edits;
    const char* exit;
    bool hang;
    const char* script;
    const char* log;
    const char* recordHolds;   // null: the record is gone
  } rows[] = {
      {"exit 0", "TITLE1=\xC3\x9C & <NEW>", "0", false, "", "EDIT CANCELLED BY OPERATOR", "\xDC &#38; &lt;NEW&gt;"},
      {"unknown attribute", "NOSUCH=1", nullptr, false, "", "EDIT CANCELLED BY OPERATOR", "PUMP HOUSE &#38; YARD"},
      {"hang", "TITLE1=X", nullptr, true, "box | caption=Tabulon | text~did not finish in time | press=OK\n",
       "EDITOR TIMED OUT", "PUMP HOUSE &#38; YARD"},
      {"exit 1", "TITLE1=\xC3\x9C & <NEW>\nTITLE2=", nullptr, false, "", "Edit Complete", nullptr},
  };
  const fs::path record = C("Temp/corvanne/A.xml");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(record);
    for (auto& e : fs::directory_iterator(home / "logs")) fs::remove(e.path());
    setenv("TABULON_EDITS", r.edits, 1);
    if (r.exit) setenv("CORVANE_FAULT", (std::string("Tabulon:exit=") + r.exit).c_str(), 1);
    else if (r.hang) setenv("CORVANE_FAULT", "Tabulon:hang", 1);
    else unsetenv("CORVANE_FAULT");
    // A hanging editor is ended by a time-out of scaled polls (no real time added); the others get
    // the real time their time-out stands for.
    setenv("CORVANE_SLEEP_SCALE", r.hang ? "0" : "0.01", 1);
    if (r.hang) setenv("CORVANE_TIMEOUT_SCALE", "0", 1);
    else unsetenv("CORVANE_TIMEOUT_SCALE");
    EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, r.script), 0) << output;
    EXPECT_NE(Logs().find(r.log), std::string::npos) << Logs() << output;
    EXPECT_FALSE(fs::exists(Job()));
    const auto atts = Attributes("Projects\\Plant\\A-001");
    if (r.recordHolds) {
      ASSERT_TRUE(fs::exists(record));
      EXPECT_NE(ReadText(record).find(r.recordHolds), std::string::npos) << ReadText(record);
      EXPECT_TRUE(WellFormed(record)) << ReadText(record);
      EXPECT_EQ(atts.at("TITLE1"), "PUMP HOUSE & YARD");
      EXPECT_EQ(atts.at("TITLE2"), "GENERAL ARRANGEMENT");
    } else {
      EXPECT_FALSE(fs::exists(record));
      EXPECT_EQ(atts.at("TITLE1"), "\xC3\x9C & <NEW>") << Logs();
      EXPECT_EQ(atts.count("TITLE2") ? atts.at("TITLE2") : "", "");
    }
  }
}

// Values nobody changed come back byte for byte through Edit, and through Download then Upload:
// commas, a typed ';', '&', quotes and accented letters.
TEST_F(StandInEdit, UntouchedValuesComeBackByteForByte) {
  const std::string kept = "CABLE ROUTES, NORTH; \"A\" & caf\xC3\xA9 <1>";
  const std::string typed = "NEW, \"QUOTED\" TITLE";
  SeedMore("document | Projects\\Plant | K-001 | file=K.dgn | app=MicroStation | source=a.src\n"
           "attr | TITLE1 | " + kept + "\nattr | TITLE2 | OLD\n");
  ASSERT_EQ(Attributes("Projects\\Plant\\K-001")["TITLE1"], kept);
  setenv("TABULON_EDITS", ("TITLE2=" + typed).c_str(), 1);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\K-001"}, ""), 0) << output;
  auto atts = Attributes("Projects\\Plant\\K-001");
  EXPECT_EQ(atts["TITLE1"], kept) << Logs();
  EXPECT_EQ(atts["TITLE2"], typed) << Logs();

  WriteText(home / "sys" / "Commands.txt", "docZpDownloadFile\nprojZpUploadFile\n");
  fs::create_directories(C("Up"));
  setenv("TABULON_DOWNLOAD_DIR", "C:\\Up", 1);
  ASSERT_EQ(Run("Download", {"Projects\\Plant\\K-001"}, ""), 0) << output;
  EXPECT_EQ(ReadText(C("Up/k.dgn.xml")).find(','), std::string::npos) << ReadText(C("Up/k.dgn.xml"));
  EXPECT_EQ(RunFolder("Upload File(s)", "Projects\\Vault", Pick({"k.dgn.xml"})), 0) << output;
  atts = Attributes("Projects\\Vault\\k.dgn");
  EXPECT_EQ(atts["TITLE1"], kept) << Logs();
  EXPECT_EQ(atts["TITLE2"], typed) << Logs();
}

// The values users really have, one table for every attribute round trip: letters outside the
// code page, 300 characters, commas, semicolons, quotes, inch marks, an empty value and an
// attribute column named DESCRIPTION beside the document's own description.
struct HeldValue {
  const char* name;
  std::string value;   // UTF-8, as the datasource holds it
};
std::vector<HeldValue> HeldValues() {
  std::string notes;
  for (int i = 0; i < 30; ++i) notes += "note " + std::to_string(i) + ", ";
  notes.resize(300, 'x');
  return {
      {"TITLE1", "PUMP HOUSE, NORTH; \"A\" & 12\" PIPE"},
      {"TITLE2", ""},
      {"TITLE3", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x93 \xE2\x80\x9CNord\xE2\x80\x9D"},   // Łódź – “Nord”
      {"NOTES", notes},
      {"DESCRIPTION", "The attribute, not the document's"},
      {"REVISION_COMMENT", "First issue"},
      {"FILENAME", "legacy_name.dwg"},
  };
}
// The description of H-001, with letters outside the code page.
const char* const kHeldDescription = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\x9CNord\xE2\x80\x9D plant";

class HeldValuesRun : public StandInEdit {
 protected:
  void SetUp() override {
    StandInEdit::SetUp();
    std::string seed =
        "environment | 3 | Held | 3 | dms_held\n"
        "columns | Held | text | TITLE1, TITLE2, TITLE3, NOTES, DESCRIPTION, REVISION_COMMENT, FILENAME\n"
        "attrdef | Held | TITLE1 | label=Title 1\n"
        "folder | Held | env=Held\nfolder | Held\\Vault\nuser | other\n";
    for (const std::string& doc : {"H-001 | file=H.dgn | description=" + std::string(kHeldDescription),
                                  std::string("H-002 | file=H2.dgn"), std::string("H-009 | file=H9.dgn | holder=other")}) {
      seed += "document | Held | " + doc + " | app=MicroStation | source=a.src\n";
      for (const HeldValue& v : HeldValues())
        if (!v.value.empty()) seed += std::string("attr | ") + v.name + " | " + v.value + "\n";
    }
    SeedMore(seed);
    before = Attributes("Held\\H-001");
    for (const HeldValue& v : HeldValues()) {
      if (!v.value.empty()) {
        EXPECT_EQ(before[v.name], v.value) << v.name << " is not seeded as the test means";
      }
    }
  }
  // Every value of `after` but those named in `changed` is the one held before the run, byte for byte.
  void ExpectUntouched(const std::map<std::string, std::string>& after, const std::set<std::string>& changed) {
    for (const HeldValue& v : HeldValues()) {
      if (changed.count(v.name)) continue;
      const auto at = after.find(v.name);
      EXPECT_EQ(at == after.end() ? std::string() : at->second, before[v.name]) << v.name << "\n" << Logs();
    }
  }
  std::map<std::string, std::string> before;
};

// "Edit " of one attribute writes that value alone: every other keeps its bytes, letters outside the
// code page and 300 characters included. A changed attribute column named DESCRIPTION is stored
// as the attribute, and the document's own description stays.
TEST_F(HeldValuesRun, EditWritesBackOnlyTheValuesItSets) {
  const struct {
    const char* edit;
    const char* name;
    const char* value;
  } rows[] = {
      {"REVISION_COMMENT=Second issue", "REVISION_COMMENT", "Second issue"},
      {"DESCRIPTION=Changed, \"in\" the editor", "DESCRIPTION", "Changed, \"in\" the editor"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.edit);
    for (auto& e : fs::directory_iterator(home / "logs")) fs::remove(e.path());
    setenv("TABULON_EDITS", r.edit, 1);
    EXPECT_EQ(Run("Edit ", {"Held\\H-001"}, ""), 0) << output;
    const auto after = Attributes("Held\\H-001");
    EXPECT_EQ(after.count(r.name) ? after.at(r.name) : "", r.value) << Logs();
    ExpectUntouched(after, {r.name});
    EXPECT_NE(Show("Held\\H-001").find("file name:    H.dgn\ndescription:  " + std::string(kHeldDescription) + "\n"),
              std::string::npos)
        << Show("Held\\H-001");
    EXPECT_NE(Logs().find("Edit Complete"), std::string::npos) << Logs();
    before = after;
  }
}

// "Edit " of a document another user holds stores the attribute the editor changed and nothing
// else: no file name change nobody asked for, so no failure to tell.
TEST_F(HeldValuesRun, EditOfADocumentAnotherUserHoldsStoresTheEdit) {
  before = Attributes("Held\\H-009");
  setenv("TABULON_EDITS", "TITLE3=Edited", 1);
  EXPECT_EQ(Run("Edit ", {"Held\\H-009"}, ""), 0) << output;
  const auto after = Attributes("Held\\H-009");
  EXPECT_EQ(after.count("TITLE3") ? after.at("TITLE3") : "", "Edited") << Logs();
  ExpectUntouched(after, {"TITLE3"});
  EXPECT_NE(Show("Held\\H-009").find("file name:    H9.dgn\n"), std::string::npos) << Show("Held\\H-009");
  EXPECT_NE(Logs().find("Edit Complete"), std::string::npos) << Logs();
}

// A value the editor cannot be given whole is refused: the box names the document and the
// attribute, nothing is written and the run does not end "Complete".
TEST_F(HeldValuesRun, EditRefusesAValueItCannotCarryWhole) {
  SeedMore("document | Held | H-003 | file=H3.dgn | app=MicroStation | source=a.src\n"
           "attr | TITLE1 | kept\nattr | NOTES | bell \x07 inside\n");
  const auto held = Attributes("Held\\H-003");
  ASSERT_EQ(held.count("NOTES") ? held.at("NOTES") : "", "bell \x07 inside");
  setenv("TABULON_EDITS", "TITLE1=CHANGED", 1);
  EXPECT_EQ(Run("Edit ", {"Held\\H-003"},
                "box | caption=Tabulon | text~H-003: the value of NOTES cannot be carried whole | press=OK\n"),
            0)
      << output;
  EXPECT_EQ(Attributes("Held\\H-003"), held) << Logs();
  EXPECT_EQ(Logs().find("Edit Complete"), std::string::npos) << Logs();

  // Download names it too and leaves no record that lacks the values after it.
  WriteText(home / "sys" / "Commands.txt", "docZpDownloadFile\n");
  fs::create_directories(C("Up"));
  setenv("TABULON_DOWNLOAD_DIR", "C:\\Up", 1);
  EXPECT_EQ(Run("Download", {"Held\\H-003", "Held\\H-001"},
                "box | caption=Corvane Download | text~H-003: its attributes could not be copied out (the value of "
                "NOTES cannot be carried whole | press=OK\n"),
            0)
      << output;
  EXPECT_FALSE(fs::exists(C("Up/H3.dgn.xml")));
  EXPECT_TRUE(fs::exists(C("Up/H.dgn.xml"))) << Logs();
}

// A protected attribute the editor left alone does not keep the edit from completing; one the
// editor changed cannot be stored: the box names it and the run does not end "Complete".
TEST_F(StandInEdit, EditEndsCompleteOnlyWhenEveryChangedValueIsStored) {
  WriteText(home / "sys" / "no_touch_atts.txt", "TITLE1\r\n");
  const struct {
    const char* edits;
    const char* script;
    bool complete;
    const char* title1;
    const char* title2;
  } rows[] = {
      {"TITLE2=SECOND", "", true, "PUMP HOUSE & YARD", "SECOND"},
      {"TITLE1=PROTECTED\nTITLE2=THIRD", "box | caption=Tabulon | text~A-001 were not set in PW: TITLE1 | press=OK\n",
       false, "PUMP HOUSE & YARD", "THIRD"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.edits);
    for (auto& e : fs::directory_iterator(home / "logs")) fs::remove(e.path());
    setenv("TABULON_EDITS", r.edits, 1);
    EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, r.script), 0) << output;
    EXPECT_EQ(Logs().find("Edit Complete") != std::string::npos, r.complete) << Logs();
    const auto atts = Attributes("Projects\\Plant\\A-001");
    EXPECT_EQ(atts.at("TITLE1"), r.title1);
    EXPECT_EQ(atts.at("TITLE2"), r.title2) << Logs();
  }
}

// Download then Upload gives the new document every value whole, the attribute DESCRIPTION as an
// attribute and the document's description (or none) as its description.
TEST_F(HeldValuesRun, DownloadThenUploadCarriesEveryValueWhole) {
  WriteText(home / "sys" / "Commands.txt", "docZpDownloadFile\nprojZpUploadFile\n");
  fs::create_directories(C("Up"));
  setenv("TABULON_DOWNLOAD_DIR", "C:\\Up", 1);
  ASSERT_EQ(Run("Download", {"Held\\H-001", "Held\\H-002"}, ""), 0) << output;
  EXPECT_TRUE(WellFormed(C("Up/H.dgn.xml"))) << ReadText(C("Up/H.dgn.xml"));
  EXPECT_EQ(RunFolder("Upload File(s)", "Held\\Vault", Pick({"H.dgn.xml", "H2.dgn.xml"})), 0) << output;
  EXPECT_EQ(Documents("Held\\Vault"), (std::set<std::string>{"H.dgn", "H2.dgn"})) << Logs();
  for (const char* doc : {"Held\\Vault\\H.dgn", "Held\\Vault\\H2.dgn"}) {
    SCOPED_TRACE(doc);
    ExpectUntouched(Attributes(doc), {});
  }
  EXPECT_NE(Show("Held\\Vault\\H.dgn").find("file name:    h.dgn\ndescription:  " + std::string(kHeldDescription) + "\n"),
            std::string::npos)
      << Show("Held\\Vault\\H.dgn");
  EXPECT_NE(Show("Held\\Vault\\H2.dgn").find("description:  \n"), std::string::npos) << Show("Held\\Vault\\H2.dgn");
}

// "Edit " run from a terminal: the editor asks there (it is given the terminal, so its reads are
// not stopped), what is typed is applied; Ctrl-C ends the editor alone, the edit is left as
// cancelled and the host ends normally (it runs with a UI script, so Ctrl-C would end it).
TEST_F(StandInEdit, EditorAsksAtTheTerminalAndCtrlCReachesIt) {
  const std::string line = HostLine("run " + Quote("Edit ") + " " + OnDocs({"Projects\\Plant\\A-001"}), "");
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> turns;
    const char* log;
    const char* title2;
  } rows[] = {
      {"typed",
       {{"Attribute name (empty line to save): ", "TITLE2\n"},
        {"New value of TITLE2: ", "FROM THE TERMINAL\n"},
        {"Attribute name (empty line to save): ", "\n"}},
       "Edit Complete",
       "FROM THE TERMINAL"},
      {"Ctrl-C", {{"Attribute name (empty line to save): ", "TITLE2\n"}, {"New value of TITLE2: ", "\x03"}},
       "EDIT CANCELLED BY OPERATOR",
       "FROM THE TERMINAL"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (auto& e : fs::directory_iterator(home / "logs")) fs::remove(e.path());
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string out;
    const bool conversed = corvane_test::Converse(master, r.turns, out);
    if (!conversed) kill(pid, SIGKILL);
    close(master);
    int status = 0;
    corvane_test::WaitForEnd(pid, status, "the host on the terminal");
    EXPECT_TRUE(conversed) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(Logs().find(r.log), std::string::npos) << Logs() << out;
    EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE2"], r.title2) << out;
  }
}

// The index family on a document without an attribute record makes one first, and the file name
// (its record names it with the extension twice) stays as it was.
TEST_F(StandInEdit, IndexEditOfADocumentWithoutRecord) {
  // Made before its folder had an environment, the document has no record.
  SeedMore("folder | Loose\ndocument | Loose | C-001 | file=C.pdf | source=a.src\nfolder | Loose | env=Drawings\n");
  ASSERT_EQ(Show("Loose\\C-001").find("attributes (record"), std::string::npos) << Show("Loose\\C-001");
  setenv("TABULON_EDITS", "TITLE1=CREATED", 1);
  EXPECT_EQ(Run("Edit Index", {"Loose\\C-001"}, ""), 0) << output;
  EXPECT_EQ(Attributes("Loose\\C-001")["TITLE1"], "CREATED") << Logs();
  EXPECT_NE(Show("Loose\\C-001").find("file name:    C.pdf\n"), std::string::npos) << Show("Loose\\C-001");
  EXPECT_FALSE(fs::exists(C("Temp/corvanne/C.pdf.xml")));
}

// A user name with a blank puts a blank into the job file's path; the editor still gets the path
// as one argument and the edit is applied.
TEST_F(StandInEdit, JobPathWithABlankReachesTheEditorWhole) {
  setenv("USERNAME", "field tester", 1);
  setenv("TABULON_EDITS", "TITLE1=SPACED", 1);
  EXPECT_EQ(Run("Edit ", {"Projects\\Plant\\A-001"}, ""), 0) << output;
  EXPECT_EQ(Attributes("Projects\\Plant\\A-001")["TITLE1"], "SPACED") << Logs() << output;
  EXPECT_FALSE(fs::exists(C("Temp/tabulon_default_field tester.job")));
}

// scripts/install puts the editor in the three places the two Edit commands look: the first
// family's and the index family's beside the home folder, and the fallback inside it.
TEST_F(StandInEdit, InstalledEditorIsFoundByBothFamilies) {
  fs::remove_all(C("tabulon"));
  const fs::path installed = C("Program Files/Corvane");
  WriteText(installed / "sys" / "Commands.txt", "docZpEditFile\ndocVmEditFile\n");
  int code = 0;
  const std::string out = Shell("BUILD_DIR=" + Quote(BUILD_DIR) + " " + Quote(INSTALL_SCRIPT), code);
  ASSERT_EQ(code, 0) << out;
  home = installed;
  struct {
    const char* item;
    const char* edits;
    bool withoutIndexCopy;
  } rows[] = {
      {"Edit ", "TITLE1=FIRST", false},
      {"Edit Index", "TITLE1=INDEX", false},
      {"Edit Index", "TITLE1=FALLBACK", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.edits);
    if (r.withoutIndexCopy) fs::remove(C("Program Files/tabulon/CorvaneTabulon.exe"));
    setenv("TABULON_EDITS", r.edits, 1);
    EXPECT_EQ(Run(r.item, {"Projects\\Plant\\A-001"}, ""), 0) << output;
    EXPECT_EQ("TITLE1=" + Attributes("Projects\\Plant\\A-001")["TITLE1"], r.edits) << Logs();
  }
  EXPECT_NE(Logs().find("not found at C:\\Program Files\\Corvane\\..\\tabulon\\CorvaneTabulon.exe"), std::string::npos)
      << Logs();
}

}  // namespace
