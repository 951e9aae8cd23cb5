// "Upload File(s)" under a fault sweep: the client's 1st, 2nd, ... write call of a run fails (or the
// process is killed just before it). Whatever the step, the datasource stays sound, nothing is left
// checked out once the next run has started, and each record's document is either absent or whole
// (its file, description and attributes as the record gives them). A partly made document would not
// be completed by the next run: its check pass refuses the whole choice once one name exists.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <iterator>
#include <map>
#include <set>

#include "common/fault_sweep.h"
#include "common/host_run.h"

namespace {

namespace fs = std::filesystem;

using corvane_test::Quote;
using corvane_test::ReadText;
using corvane_test::Shell;
using corvane_test::WriteText;

struct Upload {
  const char* record;    // the record file under C:\Up
  const char* document;  // the document it makes in Projects\Vault
  const char* fields;    // the record's fields besides its file name
  std::map<std::string, std::string> atts;  // the attributes the document gets
};

const Upload kUploads[] = {
    {"r1.xml", "ONE", "\t<DocumentName>ONE</DocumentName>\n\t<Description>First</Description>\n\t<TITLE1>T ONE</TITLE1>\n",
     {{"TITLE1", "T ONE"}}},
    {"r2.xml", "two.dgn", "\t<TITLE1>T TWO</TITLE1>\n\t<TITLE2>SECOND</TITLE2>\n", {{"TITLE1", "T TWO"}, {"TITLE2", "SECOND"}}},
    {"r3.xml", "three.dgn", "\t<TITLE1>T THREE</TITLE1>\n", {{"TITLE1", "T THREE"}}},
};

class UploadSweep : public corvane_test::HostRunTest, public ::testing::WithParamInterface<corvane_test::Fault> {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    home = corvane_test::InstallModuleHome(root, CORVANE_DLL, "projZpUploadFile\n");
    setenv("USERNAME", "tester", 1);
    unsetenv("VELMORA_TABULON_DATA");
    SeedText("user | designer | Demo designer\n"
             "application | 1 | MicroStation\n"
             "environment | 1 | Drawings | 1 | dms_drawings\n"
             "columns | Drawings | text | TITLE1, TITLE2\n"
             "folder | Projects | env=Drawings\n"
             "folder | Projects\\Vault\n");
    for (const char* file : {"one.dgn", "two.dgn", "three.dgn"}) WriteText(C(std::string("Up/") + file), file);
    const char* files[] = {"one.dgn", "two.dgn", "three.dgn"};
    for (int i = 0; i < 3; ++i)
      WriteText(C(std::string("Up/") + kUploads[i].record),
                "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<Filename>" + std::string(files[i]) + "</Filename>\n" +
                    kUploads[i].fields + "</dmsDocRecord>\n");
  }
  std::string Script() const {
    std::string script = std::string(corvane_test::kMaybeTakeBackBox) + "file | title=Upload - Select Files";
    for (const Upload& u : kUploads) script += std::string(" | path=C:\\Up\\") + u.record;
    return script + " | press=OK\ndefaults\n";
  }
  void Run(const std::string& env) {
    // Boxes after a fault take their default answer, as a user pressing Enter would.
    RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'", Script(), "", env);
  }
  // A command that changes nothing itself (the file choice cancelled): what runs before it is the
  // take-back of dead runs. `env` names the user and TEMP; `datasource` the one it opens.
  void RunCancelled(const std::string& env, const std::string& datasource) {
    std::string line = HostLine("run 'Upload File(s)' --folder 'Projects\\Vault'",
                                std::string(corvane_test::kMaybeTakeBackBox) +
                                    "file | title=Upload - Select Files | press=Cancel\ndefaults\n",
                                "", env, "other");
    const std::string own = "--datasource " + Quote(Datasource());
    line.replace(line.find(own), own.size(), "--datasource " + Quote(datasource));
    int code = 0;
    output = Shell(line, code);
  }
  // What a datasource holds: every document row with its holder, and every attribute record.
  static std::string State(const std::string& datasource) {
    const fs::path db = fs::path(datasource) / "datasource.db";
    return corvane_test::QueryLines(db, "SELECT id, name, file_name, description, out_user_id, out_path "
                                        "FROM documents ORDER BY id") +
           corvane_test::QueryLines(db, "SELECT * FROM dms_drawings ORDER BY 1");
  }
  std::set<std::string> Documents() { return HostRunTest::Documents("Projects\\Vault"); }
  std::string Show(const std::string& doc) { return HostRunTest::Show("Projects\\Vault\\" + doc); }

  // The made documents that do not yet hold all their record gives (half made).
  std::set<std::string> HalfMade() {
    std::set<std::string> half;
    const std::set<std::string> made = Documents();
    for (const Upload& u : kUploads) {
      if (!made.count(u.document)) continue;
      const std::string shown = Show(u.document);
      auto atts = corvane_test::ShownAttributes(shown);
      bool whole = true;
      for (const auto& [name, value] : u.atts) whole = whole && atts[name] == value;
      if (std::string(u.document) == "ONE") whole = whole && shown.find("description:  First") != std::string::npos;
      if (!whole) half.insert(u.document);
    }
    return half;
  }
  // The datasource and the run journals as a killed run left them, kept aside and put back, so that a
  // case tried at one step of a sweep leaves the sweep's own checks as they were.
  fs::path Journals() const { return C("Temp/corvane-runs"); }
  void Keep(const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(fs::path(root) / "ds", to / "ds", fs::copy_options::recursive);
    if (fs::exists(Journals())) fs::copy(Journals(), to / "runs", fs::copy_options::recursive);
  }
  void PutBack(const fs::path& from) {
    fs::remove_all(fs::path(root) / "ds");
    fs::copy(from / "ds", fs::path(root) / "ds", fs::copy_options::recursive);
    fs::remove_all(Journals());
    if (fs::exists(from / "runs")) fs::copy(from / "runs", Journals(), fs::copy_options::recursive);
  }
  // Right after a killed run made `doc`: a colleague edits it (its description), and this user's next
  // command leaves it with the colleague's work, naming it.
  void ColleagueEditsHalfMade(const std::string& doc) {
    SCOPED_TRACE("a colleague edits " + doc + ", made by the killed run");
    const fs::path kept = fs::path(root) / "kept-step";
    Keep(kept);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(root) / "ds" / "datasource.db").c_str(), &handle), SQLITE_OK);
    const std::string sql = "UPDATE documents SET description = 'the colleague''s' WHERE name = '" + doc + "'";
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    const std::string edited = State(Datasource());
    RunCancelled("", Datasource());
    EXPECT_EQ(State(Datasource()), edited) << Logs();
    EXPECT_NE(Logs().find("Projects\\Vault\\" + doc + " may be unfinished: check it"), std::string::npos) << Logs();
    PutBack(kept);
  }
  // The killed run was entering a creation: the same user at a second workstation (another TEMP)
  // uploads the whole choice; this workstation's next command deletes none of it.
  void SecondWorkstationUploads() {
    SCOPED_TRACE("the same user uploads the choice from a second workstation");
    const fs::path kept = fs::path(root) / "kept-step";
    Keep(kept);
    RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'", Script(), "", "TEMP='C:\\Users\\tester\\Other' ");
    const std::string uploaded = State(Datasource());
    RunCancelled("", Datasource());
    EXPECT_EQ(State(Datasource()), uploaded) << Logs();
    PutBack(kept);
  }

  // Each made document holds every attribute its record gives; ONE its description too. When
  // `unproven` (the fault struck after a creation made its document, which no run can prove its own)
  // that one document may be left as made, and then the log names it for the user to check.
  void ExpectEachAbsentOrWhole(bool unproven = false) {
    const std::set<std::string> half = HalfMade();
    std::string names;
    for (const std::string& doc : half) names += doc + " ";
    EXPECT_LE(half.size(), unproven ? 1u : 0u) << "not whole: " << names << "\n" << output;
    for (const std::string& doc : half) {
      if (unproven) {
        EXPECT_NE(Logs().find("Projects\\Vault\\" + doc + " may be unfinished: check it"), std::string::npos) << Logs();
      }
    }
    EXPECT_LE(Documents().size(), std::size(kUploads));
  }
};

// A failed call takes the run's half-made document back at once; a killed run's is deleted by the
// next run (the run journal), so after it each document is absent or whole; integrity and
// check-outs hold at every step.
// After each faulted run, before the next run of its user on its datasource: the same user's command
// on a twin datasource made from the same seed (whose documents have the ids the run's have), and
// another user's command on the run's datasource (with a TEMP of their own, and with the same one),
// take nothing back: neither datasource changes.
TEST_P(UploadSweep, EachDocumentIsAbsentOrWholeAfterAFaultAtAnyStep) {
  const fs::path db = fs::path(root) / "ds" / "datasource.db";
  const fs::path start = fs::path(root) / "ds.start";
  fs::copy(fs::path(root) / "ds", start, fs::copy_options::recursive);
  const std::string twin = root + "/ds2";
  fs::copy(start, twin, fs::copy_options::recursive);
  {
    int code = 0;
    const std::string line = HostLine("run 'Upload File(s)' --folder 'Projects\\Vault'", Script(), "", "", "twin");
    const std::string own = "--datasource " + Quote(Datasource());
    std::string onTwin = line;
    onTwin.replace(onTwin.find(own), own.size(), "--datasource " + Quote(twin));
    output = Shell(onTwin, code);
  }
  const std::string twinState = State(twin);
  std::set<std::string> metHalfMade;   // the documents a colleague has edited, right after their creation
  int secondWorkstations = 0;          // the creations entered when a second workstation uploaded
  ASSERT_NE(twinState.find("three.dgn"), std::string::npos) << twinState << output;
  const int faulted = corvane_test::FaultSweep(
      GetParam(), fs::path(root) / "fault.note", 60,
      [&](const std::string& env) {
        fs::remove_all(fs::path(root) / "ds");   // each run starts from the empty folder
        fs::copy(start, fs::path(root) / "ds", fs::copy_options::recursive);
        Run(env);
      },
      [&](int call) {
        const bool unproven = corvane_test::StruckAfterACreation(fs::path(root) / "fault.note");
        EXPECT_EQ(corvane_test::IntegrityCheck(db), "ok");
        if (GetParam() == corvane_test::Fault::Fail) {
          EXPECT_EQ(corvane_test::CheckedOutDocuments(db), "");
          ExpectEachAbsentOrWhole(unproven);   // a failure takes its half-made document back at once
        }
        // The steps where people meet the run: right after each creation a colleague edits the new
        // document; entering a creation, the same user uploads from a second workstation.
        if (GetParam() == corvane_test::Fault::Kill && !::testing::Test::HasFatalFailure()) {
          for (const std::string& doc : HalfMade())
            if (metHalfMade.insert(doc).second) ColleagueEditsHalfMade(doc);
          if (corvane_test::ReadText(fs::path(root) / "fault.note").find("aaApi_CreateDocument\n") != std::string::npos) {
            ++secondWorkstations;
            SecondWorkstationUploads();
          }
        }
        const std::string left = State(Datasource());
        RunCancelled("", twin);
        EXPECT_EQ(State(twin), twinState) << "the same user's command on the twin datasource\n" << Logs();
        // Another user: with a TEMP of their own at odd steps, with the same one at even steps.
        const bool ownTemp = call % 2 == 1;
        RunCancelled(std::string("USER=designer ") + (ownTemp ? "TEMP='C:\\Users\\designer\\Temp' " : ""),
                     Datasource());
        EXPECT_EQ(State(Datasource()), left) << "another user's command, " << (ownTemp ? "own TEMP" : "same TEMP");
        // The next run takes back what a killed run left checked out or half made; with a whole
        // document already there its check pass refuses the choice, so it makes nothing more.
        Run("");
        EXPECT_EQ(corvane_test::IntegrityCheck(db), "ok");
        EXPECT_EQ(corvane_test::CheckedOutDocuments(db), "") << "after the next run";
        ExpectEachAbsentOrWhole(unproven);
      });
  EXPECT_GE(faulted, int(std::size(kUploads))) << "a write call a document at least";
  if (GetParam() == corvane_test::Fault::Kill) {
    EXPECT_EQ(metHalfMade.size(), std::size(kUploads)) << "a colleague met each document right after its creation";
    EXPECT_EQ(secondWorkstations, int(std::size(kUploads))) << "a second workstation at each creation";
  }
  std::set<std::string> all;
  for (const Upload& u : kUploads) all.insert(u.document);
  EXPECT_EQ(Documents(), all) << output;
  ExpectEachAbsentOrWhole();
}

// Cancel confirmed once the record is made, before its attributes: the new document is taken back.
TEST_F(UploadSweep, CancelBeforeTheAttributesLeavesNoNewDocument) {
  RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'",
          "file | title=Upload - Select Files | path=C:\\Up\\r1.xml | press=OK\n"
          "progress | text~Upload - Creating Record | press=Cancel\n"
          "box | caption=Corvane FieldFill | text~Do you really want to cancel the Upload | press=Yes\n"
          "defaults\n");
  EXPECT_NE(Transcript().find("Do you really want to cancel the Upload"), std::string::npos) << Transcript();
  EXPECT_TRUE(Documents().empty()) << Logs();
  EXPECT_NE(Logs().find("Cancelled before its attributes were set: the new record ONE is taken back"),
            std::string::npos)
      << Logs();
}

// Two records of one choice whose data files share a file name (in different folders) refuse the
// whole choice before anything is made.
TEST_F(UploadSweep, RecordsWhoseFilesShareAFileNameAreRefusedBeforeAnythingIsMade) {
  WriteText(C("Up2/one.dgn"), "another one\n");
  WriteText(C("Up/r6.xml"), "<?xml version=\"1.0\"?>\n<dmsDocRecord>\n\t<Filename>C:\\Up2\\one.dgn</Filename>\n"
                            "\t<DocumentName>SIX</DocumentName>\n</dmsDocRecord>\n");
  RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'",
          "file | title=Upload - Select Files | path=C:\\Up\\r3.xml | path=C:\\Up\\r1.xml | path=C:\\Up\\r6.xml "
          "| press=OK\ndefaults\n");
  EXPECT_TRUE(Documents().empty()) << Logs();
  EXPECT_NE(Logs().find("SIX\tRECORD ALREADY EXISTS"), std::string::npos) << Logs();
}

// What a run that ended left is told before the next command's own work, in that command's log and
// on screen, by folder and document name: a killed upload's half-made document, taken back by the
// next command (its box comes before the command's file dialog), and by "external Test" too.
TEST_F(UploadSweep, TheTakeBackIsToldBeforeTheCommandByFolderAndName) {
  const std::string killed = "CORVANE_DS_FAULT='kill@aaApi_UpdateEnvAttr:1' ";
  const std::string box = "box | caption=Corvane - work of an ended run | text~deleted Projects\\Vault\\ONE (made but "
                          "not finished) | press=OK\n";
  Run(killed);
  ASSERT_EQ(Documents(), std::set<std::string>{"ONE"}) << output;
  RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'",
          box + "file | title=Upload - Select Files | press=Cancel\ndefaults\n");
  EXPECT_TRUE(Documents().empty()) << output << Transcript();
  EXPECT_NE(Transcript().find("deleted Projects\\Vault\\ONE"), std::string::npos) << Transcript();
  EXPECT_NE(Logs().find("\tDELETED Projects\\Vault\\ONE: made by a run that ended"), std::string::npos) << Logs();

  Run(killed);
  ASSERT_EQ(Documents(), std::set<std::string>{"ONE"}) << output;
  RunHost("external Test --folder 'Projects\\Vault'", box + "defaults\n");
  EXPECT_TRUE(Documents().empty()) << output << Transcript();
  EXPECT_NE(Transcript().find("deleted Projects\\Vault\\ONE"), std::string::npos) << Transcript();
}

// A take-back whose deletion fails keeps its journal, and the same user's next command deletes the
// half-made document.
TEST_F(UploadSweep, ATakeBackWhoseDeletionFailsIsFinishedByTheNextCommand) {
  Run("CORVANE_DS_FAULT='kill@aaApi_UpdateEnvAttr:1' ");
  ASSERT_EQ(Documents(), std::set<std::string>{"ONE"}) << output;
  RunCancelled("CORVANE_DS_FAULT='fail@aaApi_DeleteDocument:1' ", Datasource());
  EXPECT_EQ(Documents(), std::set<std::string>{"ONE"}) << output;
  RunCancelled("", Datasource());
  EXPECT_TRUE(Documents().empty()) << output << Logs();
}

// One user at two workstations (two TEMP folders): an upload killed before its first creation at
// one, the whole upload made at the other; the first workstation's next command deletes nothing of
// it (a name and a creator prove nothing), and names the document it had been about to make.
TEST_F(UploadSweep, AnUploadFromASecondWorkstationIsNeverTakenBack) {
  Run("CORVANE_DS_FAULT='kill@aaApi_CreateDocument:1' ");
  ASSERT_TRUE(Documents().empty()) << output;
  RunHost("run 'Upload File(s)' --folder 'Projects\\Vault'", Script(), "", "TEMP='C:\\Users\\tester\\Other' ");
  const std::set<std::string> all = {"ONE", "two.dgn", "three.dgn"};
  ASSERT_EQ(Documents(), all) << output;
  const std::string whole = State(Datasource());
  RunCancelled("", Datasource());
  EXPECT_EQ(State(Datasource()), whole) << Logs();
  ExpectEachAbsentOrWhole();
  EXPECT_NE(Logs().find("Projects\\Vault\\ONE may be unfinished: check it"), std::string::npos) << Logs();
}

// A colleague who edits a half-made document (its description), or checks it out and back in, after
// the run that made it was killed: the next command leaves it with the colleague's work, and names it.
TEST_F(UploadSweep, AColleaguesWorkOnAHalfMadeDocumentIsKept) {
  const fs::path db = fs::path(root) / "ds" / "datasource.db";
  const fs::path start = fs::path(root) / "ds.start";
  fs::copy(fs::path(root) / "ds", start, fs::copy_options::recursive);
  for (const bool checkOutIn : {false, true}) {
    SCOPED_TRACE(checkOutIn ? "checked out and in" : "description edited");
    fs::remove_all(fs::path(root) / "ds");
    fs::copy(start, fs::path(root) / "ds", fs::copy_options::recursive);
    Run("CORVANE_DS_FAULT='kill@aaApi_UpdateEnvAttr:1' ");
    ASSERT_EQ(Documents(), std::set<std::string>{"ONE"}) << output;
    // The colleague's client writes the document row (the datasource's own triggers note the change).
    const std::string sql = checkOutIn ? "UPDATE documents SET out_user_id = (SELECT id FROM users WHERE name = "
                                         "'designer'), out_path = 'x'; UPDATE documents SET out_user_id = NULL, "
                                         "out_path = NULL, has_content = 1;"
                                       : "UPDATE documents SET description = 'the colleague''s';";
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    const std::string edited = State(Datasource());
    RunCancelled("", Datasource());
    EXPECT_EQ(State(Datasource()), edited) << Logs();
    EXPECT_NE(Logs().find("Projects\\Vault\\ONE may be unfinished: check it"), std::string::npos) << Logs();
  }
}

INSTANTIATE_TEST_SUITE_P(FailOrKill, UploadSweep,
                         ::testing::Values(corvane_test::Fault::Fail, corvane_test::Fault::Kill),
                         [](const auto& info) { return info.param == corvane_test::Fault::Kill ? "Kill" : "Fail"; });

}  // namespace
