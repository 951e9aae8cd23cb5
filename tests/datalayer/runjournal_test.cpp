// A command's work folder held for one run, and what a run that died left (check-outs, documents
// made but not finished) taken back by the next command: only the dead run's own, on its own
// datasource and for its own user, and only what the journal and the change stamps prove its own.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "data/docs.h"
#include "common/creation_race.h"
#include "data_fixture.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
#include "data/runjournal.h"
#include "data/takeback.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/workfolder.h"
#include "winapi/folderlock.h"
#include "winapi/winapi.h"

namespace {

constexpr const char* kDrawings = "Projects\\Plant\\Drawings";

}  // namespace

class RunJournalTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    setenv("TEMP", "C:\\Users\\t\\Temp", 1);
    ResetRunJournalForTest();
    GuardFolderEmptying();   // as start-up does
    win::CreateFolderTree("C:\\w");
    win::CreateFolderTree("C:\\x");
    me = aaApi_GetCurrentUserId();
    myName = pwc::CurrentUserName();
    NextLogLines().clear();
    TakenBackSummary();
  }
  void TearDown() override {
    unsetenv("TEMP");
    ResetRunJournalForTest();
    NextLogLines().clear();
    TakenBackSummary();
    DataTest::TearDown();
  }
  bool HeldByMe(const Doc& d) {
    return aaApi_SelectDocument(d.projectId, d.documentId) == 1 &&
           aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0) == aaApi_GetCurrentUserId();
  }
  bool Exists(const Doc& d) { return aaApi_SelectDocument(d.projectId, d.documentId) == 1; }
  // The run "dies": its journal stays as written and its folder is no longer held.
  void Die() { ResetRunJournalForTest(); }
  std::vector<std::string> RunFolders() {
    std::vector<std::string> names;
    for (const win::FindEntry& e : win::FindFiles(RunJournalFolder() + "run-*")) names.push_back(e.name);
    return names;
  }
  std::string JournalText() {
    const std::vector<std::string> runs = RunFolders();
    return runs.size() == 1 ? Slurp(win::MapPath(RunJournalFolder() + runs[0] + "\\checkouts.txt")) : "";
  }
  // Makes a document as a command does, left unfinished (the run dies before its attributes).
  Doc MakeNew(const char* name, const char* folder = kDrawings) {
    Doc d;
    d.projectId = FindProjectByPath(folder);
    Put("C:\\src\\new.dgn", "a new design file");
    EXPECT_TRUE(CreateNewDoc(d.projectId, 0, 1, "C:\\src\\new.dgn", name, name, "new", d.documentId, d.attRecordId));
    return d;
  }
  // Another user, or this one again (made on first use).
  void BecomeUser(const char* name) {
    std::string error;
    ASSERT_TRUE(pwc::SetCurrentUser(name, true, &error)) << error;
  }
  // The rows of the attribute table of the folder's environment that hold this record.
  int RecordRows(int32_t projectId, int32_t record) {
    LONG env = 0, table = 0, column = 0;
    if (aaApi_GetEnvTableInfoByProject(projectId, &env, &table, &column) != 1) return -1;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(pwc::Db(), "SELECT name FROM env_tables WHERE id = ?1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, table);
    std::string name = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    const std::string sql = "SELECT count(*) FROM \"" + name + "\" WHERE A_ATTRNO = ?1";
    sqlite3_prepare_v2(pwc::Db(), sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_int(st, 1, record);
    const int rows = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return rows;
  }
  // A second datasource made from the same seeds (so the ids match), opened in place of the first.
  void OpenTwin(bool seed) {
    pwc::CloseDatasource();
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds2", true, &error)) << error;
    if (seed) {
      ASSERT_TRUE(pwc::ApplySeed(pwc::DemoSeed(), root, &error)) << error;
      ASSERT_TRUE(pwc::ApplySeed(kTestSeed, root, &error)) << error;
    }
  }
  void OpenFirst() {
    pwc::CloseDatasource();
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(root + "/ds", false, &error)) << error;
  }
  // A journal line body with the check sum the journal writes after it.
  static std::string Summed(const std::string& body) {
    uint32_t h = 2166136261u;
    for (unsigned char c : body) h = (h ^ c) * 16777619u;
    char sum[16];
    std::snprintf(sum, sizeof sum, " *%08x\n", h);
    return body + sum;
  }
  // Three drawings of the demo seed, each in a folder of its own.
  Doc DocA() { return Find("Projects\\Plant\\Drawings", "NB12-M-457/B"); }
  Doc DocB() { return Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0"); }
  Doc DocC() { return Find("Projects\\Plant\\Drawings\\Reference Drawings", "NB12-M-001/A"); }
  // What the screen is told, all in one text.
  static std::string SaidText() {
    std::string text;
    for (const std::string& line : TakenBackSummary()) text += line + "\n";
    return text;
  }
  // Acts as another user of the datasource (a colleague), then comes back.
  template <typename F>
  void AsColleague(F act) {
    BecomeUser("someone-else");
    act();
    BecomeUser(myName.c_str());
  }
  static int64_t Stamp(const Doc& d) {
    return aaApi_SelectDocument(d.projectId, d.documentId) == 1 ? aaApi_GetDocumentNumericProperty(DOC_PROP_CHANGESTAMP, 0)
                                                                : -1;
  }
  // Where the journal that reads `text` still is, empty when none does.
  std::string JournalReading(const std::string& text) {
    for (const std::string& run : RunFolders())
      if (Slurp(win::MapPath(RunJournalFolder() + run + "\\checkouts.txt")) == text) return run;
    return {};
  }
  int32_t me = 0;
  std::string myName;
};

TEST_F(RunJournalTest, SecondRunOfAWorkFolderIsRefusedUntilTheFirstEnds) {
  Put("C:\\Users\\t\\Temp\\legacyOnly\\old.txt", "left by an earlier run");
  WorkFolder first;
  ASSERT_TRUE(first.Enter("legacyOnly"));
  EXPECT_EQ(TempDir, "C:\\Users\\t\\Temp\\legacyOnly\\");
  EXPECT_FALSE(win::Exists("C:\\Users\\t\\Temp\\legacyOnly\\old.txt"));   // emptied once held
  Put("C:\\Users\\t\\Temp\\legacyOnly\\mine.txt", "the first run's file");
  WorkFolder second;
  EXPECT_FALSE(second.Enter("legacyOnly"));
  EXPECT_TRUE(win::Exists("C:\\Users\\t\\Temp\\legacyOnly\\mine.txt"));   // untouched by the refusal
  first.Leave();
  EXPECT_TRUE(second.Enter("legacyOnly"));
  WorkFolder other;
  EXPECT_TRUE(other.Enter("submittal"));   // another folder is another run's business
}

// Every command's row of the run-folder table: its folder is taken, and while it is held a second
// run of that command, or of a command that shares the folder, is refused with the box.
TEST_F(RunJournalTest, EveryCommandsRunFolderIsTakenOnceAndSharedFoldersRefuseEachOther) {
  HomeDir = "C:\\home\\";
  StartUpTempDir = "C:\\Users\\t\\Temp\\corvanne\\";
  for (int c = 0; c <= static_cast<int>(RunFolder::SelectFromList); ++c) {
    const RunFolder command = static_cast<RunFolder>(c);
    WorkFolder first, second;
    ASSERT_TRUE(EnterRunFolder(first, command, "C:\\own\\")) << c;
    const std::string held = TempDir;
    EXPECT_FALSE(EnterRunFolder(second, command, "C:\\own\\")) << c;
    EXPECT_EQ(TempDir, held) << c;
  }
  const std::pair<RunFolder, RunFolder> shared[] = {
      {RunFolder::CheckAttsReport, RunFolder::BulkCheckAtts},
      {RunFolder::UpdateCompliance, RunFolder::ConformCompliance},
      {RunFolder::PopulateFromEdf, RunFolder::PopulateFromEdfEdf},
      {RunFolder::Download, RunFolder::Edit},
  };
  for (const auto& [one, other] : shared) {
    WorkFolder first, second;
    ASSERT_TRUE(EnterRunFolder(first, one));
    EXPECT_FALSE(EnterRunFolder(second, other)) << static_cast<int>(other);
  }
  WorkFolder first, second;
  ASSERT_TRUE(EnterRunFolder(first, RunFolder::CheckCad));
  EXPECT_TRUE(EnterRunFolder(second, RunFolder::CreateLegacy));   // another folder, another run's business
}

TEST_F(RunJournalTest, CheckOutsOfADeadRunAreTakenBackAndALiveRunsAreNot) {
  const Doc a = DocA(), b = DocB(), c = DocC();
  std::string pathA, pathB, pathC;
  ASSERT_TRUE(CheckOutDoc(a.projectId, a.documentId, "C:\\w", pathA));
  ASSERT_TRUE(CheckOutDoc(b.projectId, b.documentId, "C:\\w", pathB));
  // This process's own live run: nothing is taken back while it lives.
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  Die();
  // A live run holds c.
  ASSERT_TRUE(CheckOutDoc(c.projectId, c.documentId, "C:\\w", pathC));
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 2);
  EXPECT_FALSE(HeldByMe(a));
  EXPECT_FALSE(HeldByMe(b));
  EXPECT_TRUE(HeldByMe(c));
  EXPECT_EQ(RunFolders().size(), 1u);   // the dead run's folder is done with, the live one's stays
  // The freed working file is kept where no command's emptying reaches it, and the log says where.
  const std::string kept = RunJournalFolder() + "kept\\" + win::BaseName(pathA);
  EXPECT_TRUE(win::IsFile(kept)) << kept;
  EXPECT_NE(NextLogLines().find("working file " + kept + " kept"), std::string::npos) << NextLogLines();
  // The command's log gets the lines after its header; the screen summary names both.
  CreateLogFile("NEXT");
  EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("FREED " + DocLabel(a.projectId, "NB12-M-457/B") + ": "), std::string::npos);
  EXPECT_TRUE(NextLogLines().empty());
  EXPECT_EQ(TakenBackSummary().size(), 2u);

  // A run that gave everything back removes its journal when it ends; one still holding keeps it.
  EndRunJournal();
  EXPECT_EQ(RunFolders().size(), 1u);
  ASSERT_TRUE(FreeDoc(c.projectId, c.documentId));
  EndRunJournal();
  EXPECT_TRUE(RunFolders().empty());
}

// A dead run's journal names its datasource and user: a command on a twin datasource (same seed, same
// ids) or another user's command takes nothing back and leaves the journal for a command on its own.
// With TEMP unset every user's journals share the install's temp folder.
TEST_F(RunJournalTest, AJournalIsTakenBackOnlyOnItsDatasourceAndForItsUser) {
  for (const bool sharedTemp : {false, true}) {
    SCOPED_TRACE(sharedTemp ? "TEMP unset" : "TEMP set");
    if (sharedTemp) {
      unsetenv("TEMP");
      HomeDir = "C:\\Corvane\\";
    }
    ResetRunJournalForTest();
    const std::string name = sharedTemp ? "HALF2.dgn" : "HALF1.dgn";
    const Doc half = MakeNew(name.c_str());
    const Doc held = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
    std::string path;
    ASSERT_TRUE(CheckOutDoc(held.projectId, held.documentId, "C:\\w", path));
    Die();
    const std::string journal = JournalText();
    ASSERT_FALSE(journal.empty());

    // The twin holds a document of the same id (made by the same steps) and the same check-out.
    if (!sharedTemp) {
      OpenTwin(true);
      int32_t twinDoc = 0, twinRecord = 0;
      ASSERT_TRUE(CreateByHand(half.projectId, 0, 1, "", name, name, "twin", 0, twinDoc, twinRecord));
      ASSERT_EQ(twinDoc, half.documentId);
      ASSERT_TRUE(aaApi_CheckOutDocument(held.projectId, held.documentId, L"C:\\w", nullptr, 0));
      EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
      EXPECT_TRUE(Exists(half));
      EXPECT_TRUE(HeldByMe(held));
      EXPECT_NE(JournalReading(journal), "");   // untouched
    }

    // Another user of the dead run's datasource.
    OpenFirst();
    BecomeUser("someone-else");
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
    EXPECT_EQ(JournalText(), journal);
    EXPECT_TRUE(Exists(half));

    // The dead run's own user and datasource: both taken back, the document with its record.
    BecomeUser(myName.c_str());
    ASSERT_EQ(aaApi_GetCurrentUserId(), me);
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 2);
    EXPECT_FALSE(Exists(half));
    EXPECT_EQ(RecordRows(half.projectId, half.attRecordId), 0);
    EXPECT_FALSE(HeldByMe(held));
    EXPECT_TRUE(RunFolders().empty());
  }
}

// A name noted before a creation the run died in proves nothing: whatever bears the name (the dead
// run's own, another user's, this user's from before or from another workstation) is named for the
// user and never deleted; the journal is done with once said.
TEST_F(RunJournalTest, ADocumentFoundOnlyByItsNameIsNamedAndNeverDeleted) {
  struct Case {
    const char* what;
    bool otherUserMakesIt;   // after the note, another user makes the name
    bool madeBeforeNote;     // this user made it before the note
  };
  const Case cases[] = {
      {"made by this user after the note (the dead run, or a second workstation)", false, false},
      {"another user's, made after the note", true, false},
      {"this user's, made before the note", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "NAMED" + std::to_string(++n) + ".dgn";
    const int32_t folder = FindProjectByPath(kDrawings);
    int32_t doc = 0, record = 0;
    if (c.madeBeforeNote) {
      ASSERT_TRUE(CreateByHand(folder, 0, 1, "", name, name, "", 0, doc, record));
    }
    ResetRunJournalForTest();
    NoteMaking(folder, name);
    Die();
    if (!c.madeBeforeNote) {
      Put("C:\\src\\named.dgn", "a design file");
      if (c.otherUserMakesIt) BecomeUser("someone-else");
      ASSERT_TRUE(CreateByHand(folder, 0, 1, "C:\\src\\named.dgn", name, name, "", 0, doc, record));
      if (c.otherUserMakesIt) BecomeUser(myName.c_str());
    }
    ASSERT_EQ(aaApi_GetCurrentUserId(), me);
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
    EXPECT_EQ(aaApi_SelectDocument(folder, doc), 1);
    EXPECT_NE(SaidText().find(DocLabel(folder, name) + " may be unfinished: check it"), std::string::npos);
    EXPECT_TRUE(RunFolders().empty());   // decided once: the journal is done with
    NextLogLines().clear();
  }
}

// A document the dead run made is deleted only when its id, GUID and change stamp still are what the
// run noted after its own last write, and nobody holds it: a colleague's edit of its attributes or
// description, a check-out and check-in, putting it into a set, this user's own check-out from
// another workstation, another user's hold, all leave it, named. Writes the run made itself (through the data layer) were noted.
TEST_F(RunJournalTest, ADocumentTheDeadRunMadeIsDeletedOnlyWhenUntouchedSince) {
  struct Case {
    const char* what;
    std::function<void(RunJournalTest&, const Doc&)> after;   // what happens once the run died
    std::function<void(const Doc&)> runWrites;                // the run's own writes before it died
    bool deleted;
  };
  const Case cases[] = {
      {"untouched", nullptr, nullptr, true},
      {"the run wrote its attributes and file name", nullptr,
       [](const Doc& d) {
         SetDocAtt(d.projectId, d.documentId, d.attRecordId, "TITLE1", "by the run");
         ASSERT_TRUE(FlushDocAtts(d.projectId, d.documentId, d.attRecordId));
         ASSERT_TRUE(ChangeDocFileName(d.projectId, d.documentId, "renamed.dgn"));
       },
       true},
      {"a colleague set its TITLE1",
       [this](RunJournalTest&, const Doc& d) {
         AsColleague([&] {
           SetDocAtt(d.projectId, d.documentId, d.attRecordId, "TITLE1", "colleague's title");
           ASSERT_TRUE(FlushDocAtts(d.projectId, d.documentId, d.attRecordId));
         });
       },
       nullptr, false},
      {"a colleague changed its description",
       [this](RunJournalTest&, const Doc& d) {
         AsColleague([&] {
           ASSERT_TRUE(aaApi_ModifyDocument(d.projectId, d.documentId, 0, 0, 0, 0, 0, nullptr, nullptr, L"theirs"));
         });
       },
       nullptr, false},
      {"a colleague checked it out and back in",
       [this](RunJournalTest&, const Doc& d) {
         AsColleague([&] {
           ASSERT_TRUE(aaApi_CheckOutDocument(d.projectId, d.documentId, L"C:\\x", nullptr, 0));
           ASSERT_TRUE(aaApi_CheckInDocument(d.projectId, d.documentId));
         });
       },
       nullptr, false},
      {"a colleague made his set of it",
       [this](RunJournalTest&, const Doc& d) {
         AsColleague([&] {
           LONG setDoc = 0, setId = 0;
           ASSERT_TRUE(aaApi_CreateFlatSet(d.projectId, &setDoc, &setId, 0, L"HIS SET", L"", d.projectId,
                                           d.documentId, 1));
         });
       },
       nullptr, false},
      {"a colleague added it to his set",
       [this](RunJournalTest&, const Doc& d) {
         AsColleague([&] {
           int32_t his = 0, record = 0;
           ASSERT_TRUE(CreateByHand(d.projectId, 0, 1, "", "HIS.dgn", "HIS.dgn", "", 0, his, record));
           LONG setDoc = 0, setId = 0;
           ASSERT_TRUE(aaApi_CreateFlatSet(d.projectId, &setDoc, &setId, 0, L"HIS OTHER SET", L"", d.projectId, his, 1));
           ASSERT_TRUE(aaApi_AddFlatSetMember(setId, d.projectId, d.documentId, 1));
         });
       },
       nullptr, false},
      {"this user holds it now (from another workstation)",
       [](RunJournalTest&, const Doc& d) {
         ASSERT_TRUE(aaApi_CheckOutDocument(d.projectId, d.documentId, L"C:\\x", nullptr, 0));
       },
       nullptr, false},
      {"another user holds it",
       [this](RunJournalTest&, const Doc& d) {
         AsColleague([&] { ASSERT_TRUE(aaApi_CheckOutDocument(d.projectId, d.documentId, L"C:\\x", nullptr, 0)); });
       },
       nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunJournalForTest();
    const std::string name = "PROOF" + std::to_string(++n) + ".dgn";
    const Doc made = MakeNew(name.c_str());
    if (c.runWrites) c.runWrites(made);
    Die();
    if (c.after) c.after(*this, made);
    const int64_t before = Stamp(made);
    TakeBackDeadRunCheckOuts();
    const std::string said = SaidText();
    EXPECT_EQ(!Exists(made), c.deleted) << said;
    if (c.deleted) {
      EXPECT_EQ(RecordRows(made.projectId, made.attRecordId), 0);
      EXPECT_NE(said.find("deleted " + DocLabel(made.projectId, name) + " (made but not finished)"), std::string::npos)
          << said;
    } else {
      EXPECT_EQ(Stamp(made), before) << "left as it was";
      EXPECT_NE(said.find(" may be unfinished: check it"), std::string::npos) << said;
      EXPECT_NE(NextLogLines().find(DocLabel(made.projectId, name) + " may be unfinished: check it ("), std::string::npos)
          << NextLogLines();
    }
    EXPECT_TRUE(RunFolders().empty());
    NextLogLines().clear();
    if (Exists(made)) {
      const LONG holder = aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0);
      if (holder != 0 && holder != me) AsColleague([&] { aaApi_FreeDocument(made.projectId, made.documentId, holder); });
      if (holder == me) aaApi_FreeDocument(made.projectId, made.documentId, me);
    }
  }
}

// A journal line whose id now names another document leaves that document alone, and says nothing
// of it: the document was deleted and its id given to one made later (another GUID), as a datasource
// did before it kept the highest id it gave (the mark is set back here to make it so).
TEST_F(RunJournalTest, AnIdThatNowNamesAnotherDocumentIsLeftAlone) {
  const Doc made = MakeNew("GONE.dgn");
  Die();
  ASSERT_TRUE(aaApi_DeleteDocument(0, made.projectId, made.documentId));
  ASSERT_EQ(sqlite3_exec(pwc::Db(), "UPDATE id_marks SET high = 0", nullptr, nullptr, nullptr), SQLITE_OK);
  int32_t again = 0, record = 0;
  AsColleague([&] { ASSERT_TRUE(CreateByHand(made.projectId, 0, 1, "", "LATER.dgn", "LATER.dgn", "", 0, again, record)); });
  ASSERT_EQ(again, made.documentId) << "the datasource gives the freed id again";
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_EQ(aaApi_SelectDocument(made.projectId, again), 1);
  EXPECT_EQ(SaidText(), "");
  EXPECT_TRUE(RunFolders().empty());
}

// A live run's own take-back obeys the same proof: a document a colleague changed since the run made
// it is left and named, never deleted with the colleague's work.
TEST_F(RunJournalTest, ALiveRunTakesBackOnlyWhatIsUntouchedSince) {
  const Doc mine = MakeNew("LIVE1.dgn");
  EXPECT_EQ(DropNewDoc(mine.projectId, mine.documentId, mine.attRecordId), 1);
  EXPECT_FALSE(Exists(mine));
  const Doc edited = MakeNew("LIVE2.dgn");
  AsColleague([&] {
    ASSERT_TRUE(aaApi_ModifyDocument(edited.projectId, edited.documentId, 0, 0, 0, 0, 0, nullptr, nullptr, L"theirs"));
  });
  EXPECT_EQ(DropNewDoc(edited.projectId, edited.documentId, edited.attRecordId), 0);
  EXPECT_TRUE(Exists(edited));
  EXPECT_NE(SaidText().find(DocLabel(edited.projectId, "LIVE2.dgn") + " may be unfinished: check it"),
            std::string::npos);
  EndRunJournal();
  EXPECT_TRUE(RunFolders().empty());   // said once; nothing of the run is open
}

// A run that ends with a made document still unfinished keeps its journal (and the next command then
// takes the document back).
TEST_F(RunJournalTest, ARunEndingWithAnUnfinishedDocumentKeepsItsJournal) {
  const Doc made = MakeNew("OPEN.dgn");
  EndRunJournal();
  EXPECT_EQ(RunFolders().size(), 1u);
  EXPECT_NE(JournalText().find(" OPEN.dgn *"), std::string::npos);
  Die();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(Exists(made));
}

// A journal that cannot be written (TEMP full: every write to it fails as on a full disk, from the
// line that would close a finished document on) stops the run: said in the log and for the screen,
// nothing more is made or checked out, and the finished document is never taken back, whether the
// run ends (taking back its own unfinished one) or is killed right after the lost line.
TEST_F(RunJournalTest, AJournalThatCannotBeWrittenStopsTheRunAndLosesNoFinishedDocument) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed after the lost line" : "ended");
    const std::string tag = killed ? "K" : "E";
    const Doc finished = MakeNew(("FIN" + tag + ".dgn").c_str());
    const Doc unfinished = MakeNew(("OPEN" + tag + ".dgn").c_str());
    const std::vector<std::string> runs = RunFolders();
    ASSERT_EQ(runs.size(), 1u);
    const std::string onDisk = win::MapPath(RunJournalFolder() + runs[0] + "\\checkouts.txt");
    std::filesystem::remove(onDisk);
    std::filesystem::create_symlink("/dev/full", onDisk);   // every write: "No space left on device"
    KeepNewDoc(finished.projectId, finished.documentId);
    if (!killed) {
      int32_t doc = 0, record = 0;
      Put("C:\\src\\next.dgn", "the next file of the upload");
      EXPECT_EQ(CreateNewDoc(finished.projectId, 0, 1, "C:\\src\\next.dgn", "NEXT.dgn", "NEXT.dgn", "", doc, record), 0);
      EXPECT_EQ(aaApi_SelectDocumentsByNameProp(finished.projectId, nullptr, L"NEXT.dgn", nullptr, nullptr), 0);
      std::string out;
      EXPECT_EQ(CheckOutDoc(DocA().projectId, DocA().documentId, "C:\\w", out), 0);
      EXPECT_FALSE(HeldByMe(DocA()));
      EXPECT_EQ(DropNewDoc(unfinished.projectId, unfinished.documentId, unfinished.attRecordId), 1);
      EXPECT_NE(SaidText().find("the run journal could not be written (No space left on device)"), std::string::npos);
      EndRunJournal();
      EXPECT_TRUE(RunFolders().empty());
      // The next command of the same process, with room again, makes its documents.
      const Doc later = MakeNew("LATER.dgn");
      EXPECT_TRUE(Exists(later));
      KeepNewDoc(later.projectId, later.documentId);
      EndRunJournal();
    }
    EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("the run journal cannot be written"), std::string::npos);
    Die();
    TakeBackDeadRunCheckOuts();
    EXPECT_TRUE(Exists(finished));
    // A killed run's own unfinished one is left, never a finished one taken (by name: an id comes back).
    EXPECT_EQ(aaApi_SelectDocumentsByNameProp(unfinished.projectId, nullptr, win::Widen("OPEN" + tag + ".dgn").c_str(),
                                              nullptr, nullptr),
              killed ? 1 : 0);
    for (const std::string& run : RunFolders()) std::filesystem::remove_all(win::MapPath(RunJournalFolder() + run));
  }
}

// A creation reported failed deletes nothing: refused as a duplicate (another user made the name
// meanwhile) it made nothing; after any other failure a document of that name may be the run's or
// not (a name proves nothing) and is named for the user, whether one or several bear it.
TEST_F(RunJournalTest, AFailedCreationDeletesNothing) {
  const int32_t folder = FindProjectByPath(kDrawings);
  int32_t doc = 0, record = 0;
  {
    corvane_test::CreationRace race(folder, "RACE.dgn");   // another user makes the name as the creation starts
    EXPECT_FALSE(CreateNewDoc(folder, 0, 1, "", "RACE.dgn", "RACE.dgn", "mine", doc, record));
  }
  int32_t theirs = 0;
  Finddocname("RACE.dgn", folder, nullptr, nullptr, theirs);
  EXPECT_GT(theirs, 0);
  EXPECT_EQ(SaidText(), "");   // a duplicate made nothing: nothing to check
  // This user's own document of the name (made at another workstation, whatever its clock said): the
  // creation refused as a duplicate leaves it.
  int32_t mine = 0;
  ASSERT_TRUE(CreateByHand(folder, 0, 1, "", "MINE.dgn", "MINE.dgn", "from the other workstation", 0, mine, record));
  EXPECT_FALSE(CreateNewDoc(folder, 0, 1, "", "MINE.dgn", "MINE.dgn", "mine", doc, record));
  EXPECT_EQ(aaApi_SelectDocument(folder, mine), 1);
  EXPECT_EQ(SaidText(), "");

  pwc::InjectFailure("aaApi_CreateDocument+created");
  EXPECT_FALSE(CreateNewDoc(folder, 0, 1, "", "MADE.dgn", "MADE.dgn", "mine", doc, record));
  int32_t left = 0;
  Finddocname("MADE.dgn", folder, nullptr, nullptr, left);
  EXPECT_GT(left, 0);
  EXPECT_NE(SaidText().find(DocLabel(folder, "MADE.dgn") + " may be unfinished: check it"), std::string::npos);

  // Several documents of one name (the datasource let a second one take it).
  int32_t first = 0, second = 0;
  ASSERT_TRUE(CreateByHand(folder, 0, 1, "", "TWICE.dgn", "TWICE.dgn", "", 0, first, record));
  ASSERT_TRUE(CreateByHand(folder, 0, 1, "", "TWICE-2.dgn", "TWICE-2.dgn", "", 0, second, record));
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(pwc::Db(), "UPDATE documents SET name = 'TWICE.dgn' WHERE id = ?1", -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_int(st, 1, second);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  pwc::InjectFailure("aaApi_CreateDocument");
  EXPECT_FALSE(CreateNewDoc(folder, 0, 1, "", "TWICE.dgn", "TWICE.dgn", "mine", doc, record));
  EXPECT_EQ(aaApi_SelectDocument(folder, first), 1);
  EXPECT_EQ(aaApi_SelectDocument(folder, second), 1);
  EndRunJournal();
  EXPECT_TRUE(RunFolders().empty());   // nothing of either creation is still open
}

// A document created checked out (the rev-up copy) is a check-out of the run from its creation on.
TEST_F(RunJournalTest, ADocumentMadeCheckedOutIsFreedAfterTheRunDied) {
  const int32_t folder = FindProjectByPath(kDrawings);
  int32_t doc = 0, record = 0;
  std::string working;
  ASSERT_TRUE(CreateByHand(folder, 0, 1, "", "OUT.dgn", "OUT.dgn", "", 1, doc, record, &working));
  NoteCheckOut(folder, doc, working);   // as a creation that leaves the document checked out notes it
  Die();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(HeldByMe({folder, doc, record}));
}

// A check-out noted before the call only (the run died inside it) is never freed: this user may hold
// the document from another workstation, in a folder of the same name. It is named for the user.
TEST_F(RunJournalTest, ACheckOutNotedOnlyBeforeTheCallIsNamedNotFreed) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0");
  for (const Doc& d : {a, b}) NoteCheckOutInto(d.projectId, d.documentId, "C:\\w");
  Die();
  ASSERT_TRUE(aaApi_CheckOutDocument(a.projectId, a.documentId, L"C:\\w", nullptr, 0));
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(HeldByMe(a));
  EXPECT_FALSE(HeldByMe(b));
  EXPECT_NE(SaidText().find(DocLabel(a.projectId, "NB12-M-457/B") + " may be unfinished: check it"), std::string::npos);
  EXPECT_TRUE(RunFolders().empty());
}

// A check-out refused because this user holds the document already leaves nothing in the journal:
// the next command leaves that earlier check-out alone.
TEST_F(RunJournalTest, ACheckOutRefusedAsHeldAlreadyLeavesTheEarlierOneAlone) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  ASSERT_TRUE(aaApi_CheckOutDocument(a.projectId, a.documentId, L"C:\\w", nullptr, 0));
  std::string path;
  EXPECT_FALSE(CheckOutDoc(a.projectId, a.documentId, "C:\\w", path));
  EndRunJournal();
  EXPECT_TRUE(RunFolders().empty());   // nothing of the refused check-out is still open
  NoteCheckOutInto(a.projectId, a.documentId, "C:\\w");   // as a run that died inside the refused call
  Die();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(HeldByMe(a));
}

// A free or delete that fails keeps the journal; the next command tries again and succeeds.
TEST_F(RunJournalTest, AFailedTakeBackIsTriedAgainByTheNextCommand) {
  for (const char* call : {"aaApi_FreeDocument", "aaApi_DeleteDocument", "aaApi_DeleteEnvAttr"}) {
    SCOPED_TRACE(call);
    ResetRunJournalForTest();
    const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
    std::string path;
    Doc made;
    if (std::string(call) == "aaApi_FreeDocument") {
      ASSERT_TRUE(CheckOutDoc(a.projectId, a.documentId, "C:\\w", path));
    } else {
      made = MakeNew("RETRY.dgn");
    }
    Die();
    pwc::InjectFailure(call);
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
    EXPECT_EQ(RunFolders().size(), 1u);
    EXPECT_NE(NextLogLines().find("could not"), std::string::npos);
    if (made.documentId) {   // named for the user; a record that could not go stays linked to its document
      EXPECT_NE(SaidText().find(DocLabel(made.projectId, "RETRY.dgn") + " may be unfinished: check it"),
                std::string::npos);
      if (std::string(call) == "aaApi_DeleteEnvAttr") {
        EXPECT_EQ(RecordRows(made.projectId, made.attRecordId), 1);
        EXPECT_EQ(pwc::AttRecordOf(made.projectId, made.documentId), made.attRecordId);
      }
    }
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
    EXPECT_TRUE(RunFolders().empty());
    EXPECT_FALSE(HeldByMe(a));
    if (made.documentId) {
      EXPECT_FALSE(Exists(made));
      EXPECT_EQ(RecordRows(made.projectId, made.attRecordId), 0);
    }
    NextLogLines().clear();
  }
}

// A document the dead run made that another user holds now is left, said once, and not again.
TEST_F(RunJournalTest, ADocumentAnotherUserHoldsNowIsLeftAndSaidOnce) {
  const Doc made = MakeNew("HELD.dgn");
  Die();
  BecomeUser("someone-else");
  ASSERT_TRUE(aaApi_CheckOutDocument(made.projectId, made.documentId, L"C:\\x", nullptr, 0));
  BecomeUser(myName.c_str());
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(Exists(made));
  EXPECT_EQ(TakenBackSummary().size(), 1u);
  EXPECT_NE(NextLogLines().find(DocLabel(made.projectId, "HELD.dgn") + " may be unfinished: check it ("),
            std::string::npos);
  NextLogLines().clear();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(TakenBackSummary().empty());
  EXPECT_EQ(NextLogLines(), "");
}

// Only whole, well-formed lines count: a line cut short, run into the next, changed, with an id out
// of range, longer than any line written, or whose name holds a NUL or another control character is
// skipped (and counted in the log), whatever document it seems to name; the whole lines around it
// still count.
TEST_F(RunJournalTest, DamagedJournalLinesAreSkippedAndLogged) {
  // The victim: a document this user made, which a whole line naming it (id, GUID and stamp) would
  // delete.
  Doc victim;
  victim.projectId = FindProjectByPath(kDrawings);
  ASSERT_TRUE(CreateByHand(victim.projectId, 0, 1, "", "VICTIM.dgn", "VICTIM.dgn", "", 0, victim.documentId,
                        victim.attRecordId));
  ASSERT_EQ(aaApi_SelectDocument(victim.projectId, victim.documentId), 1);
  std::string guid;
  const auto* bytes = reinterpret_cast<const unsigned char*>(aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0));
  for (size_t i = 0; i < sizeof(GUID); ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    guid += two;
  }
  const std::string stamp = std::to_string(Stamp(victim));
  const std::string p = std::to_string(victim.projectId), d = std::to_string(victim.documentId);
  // A line with the check sum the journal writes (so that only the damage named is wrong).
  const auto summed = Summed;
  const std::string tail = " " + stamp + " " + guid + " VICTIM.dgn";
  const std::string whole = summed("m " + p + " " + d + " 1" + tail);
  struct Damage {
    const char* what;
    std::string text;   // appended to a journal that names its run and one half-made document
  };
  const Damage damages[] = {
      {"cut short before its line end", whole.substr(0, whole.size() - 1)},
      {"cut short inside its check sum", whole.substr(0, whole.size() - 4) + "\n"},
      {"without a check sum", "m " + p + " " + d + " 1" + tail + "\n"},
      {"changed after it was summed", "m " + p + " " + d + "0" + whole.substr(whole.find(" 1 " + stamp))},
      {"project id out of range", summed("m " + std::to_string(victim.projectId + 4294967296LL) + " " + d + " 1" + tail)},
      {"document id out of range", summed("m " + p + " " + std::to_string(victim.documentId + 4294967296LL) + " 1" + tail)},
      {"a number where none may be", summed("m " + p + " " + d + "x 1" + tail)},
      {"longer than any line written", summed("m " + p + " " + d + " 1" + tail + std::string(5000, 'x'))},
      {"two lines run together", "m " + p + " 1" + whole},
      {"a NUL in its name", summed("m " + p + " " + d + " 1" + tail + std::string(1, '\0') + "older")},
      {"a control character in its name", summed("m " + p + " " + d + " 1" + tail + "\x1b")},
      {"a stamp of 0", summed("m " + p + " " + d + " 1 0 " + guid + " VICTIM.dgn")},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    ResetRunJournalForTest();
    const Doc half = MakeNew(("DMG" + std::to_string(&damage - damages) + ".dgn").c_str());
    Die();
    const std::string journal = RunJournalFolder() + RunFolders()[0] + "\\checkouts.txt";
    std::ofstream(win::MapPath(journal), std::ios::app | std::ios::binary) << damage.text;
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
    EXPECT_FALSE(Exists(half));    // the whole lines still count
    EXPECT_TRUE(Exists(victim));   // the damaged one names nothing
    EXPECT_NE(NextLogLines().find("1 damaged line(s) skipped"), std::string::npos) << NextLogLines();
    NextLogLines().clear();
  }
  // The same line whole deletes it: the table above is damage, not a line the reader ignores anyway.
  ResetRunJournalForTest();
  NoteMaking(victim.projectId, "unrelated");
  Die();
  std::ofstream(win::MapPath(RunJournalFolder() + RunFolders()[0] + "\\checkouts.txt"), std::ios::app) << whole;
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(Exists(victim));
}

TEST_F(RunJournalTest, WithoutTempOrHomeNoJournalIsKeptAnywhere) {
  unsetenv("TEMP");
  HomeDir.clear();
  ResetRunJournalForTest();
  EXPECT_EQ(RunJournalFolder(), "");   // never a folder relative to the current one
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  std::string path;
  ASSERT_TRUE(CheckOutDoc(a.projectId, a.documentId, "C:\\w", path));   // the check-out itself still works
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(FreeDoc(a.projectId, a.documentId));
}

// The run keeps its journal open between lines: a journal removed, renamed over or made read-only
// meanwhile is treated as a fresh open of its path would treat it, and no line goes into a file
// that no longer has the journal's name.
TEST_F(RunJournalTest, AJournalChangedDuringTheRunIsOpenedAgainByItsPath) {
  auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  NoteMaking(2, "a.dgn");
  const std::vector<win::FindEntry> runs = win::FindFiles(RunJournalFolder() + "run-*");
  ASSERT_EQ(runs.size(), 1u);
  const std::string journal = RunJournalFolder() + runs[0].name + "\\checkouts.txt";
  const std::string onDisk = win::MapPath(journal);
  EXPECT_EQ(lines(Slurp(onDisk)), 2);   // the line naming the run's owner, and the note
  EXPECT_NE(Slurp(onDisk).find(" a.dgn *"), std::string::npos);

  ASSERT_TRUE(win::DeleteFile(journal));
  NoteMaking(2, "a.dgn");
  EXPECT_EQ(lines(Slurp(onDisk)), 3);   // made again whole: its owner first, then both open notes

  Put(journal + ".new", "another file\n");
  std::filesystem::rename(onDisk + ".new", onDisk);   // another file under the journal's name
  NoteMakingEnded(2, "b.dgn");
  EXPECT_EQ(lines(Slurp(onDisk)), 2);
  EXPECT_EQ(Slurp(onDisk).rfind("another file\n", 0), 0u);

  ASSERT_TRUE(win::SetReadOnly(journal, true));
  NoteNewDocDone(2, 7);
  EXPECT_EQ(lines(Slurp(onDisk)), 2);   // refused, as a read-only file is
  EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("\tcould not write " + journal + " (Permission denied)\n"),
            std::string::npos);
  ASSERT_TRUE(win::SetReadOnly(journal, false));
  NoteNewDocDone(2, 7);
  EXPECT_EQ(lines(Slurp(onDisk)), 3);

  // Written whole again while another datasource is open: its notes stay the first one's.
  const std::string first = ReadJournalHead(journal).datasource;
  OpenTwin(true);
  ASSERT_TRUE(win::DeleteFile(journal));
  NoteMaking(2, "c.dgn");
  EXPECT_EQ(ReadJournalHead(journal).datasource, first);
  EXPECT_EQ(ReadJournal(journal).making.size(), 2u);   // a.dgn (twice) and c.dgn
  OpenFirst();
}

// Two runs that ended holding check-outs whose working files share a name: both freed, each working
// file kept under a name of its own (A.dgn, A_2.dgn) with its own content, and each said where.
TEST_F(RunJournalTest, FreedCheckOutsWhoseWorkingFilesShareANameAreEachKept) {
  const int32_t first = FindProjectByPath(kDrawings);
  const int32_t second = FindProjectByPath("Projects\\Plant\\Native\\Drawings");
  std::vector<Doc> docs;
  for (const int32_t folder : {first, second}) {
    Doc d;
    d.projectId = folder;
    Put("C:\\src\\A.dgn", "as stored");
    ASSERT_TRUE(CreateByHand(folder, 0, 1, "C:\\src\\A.dgn", "A.dgn", "A-" + std::to_string(folder), "", 0, d.documentId,
                          d.attRecordId));
    docs.push_back(d);
  }
  std::vector<std::string> contents;
  for (const Doc& d : docs) {
    ResetRunJournalForTest();
    const std::string into = d.projectId == first ? "C:\\w" : "C:\\x";
    std::string path;
    ASSERT_TRUE(CheckOutDoc(d.projectId, d.documentId, into.c_str(), path));
    ASSERT_EQ(win::BaseName(path), "A.dgn");
    contents.push_back("edited in " + into);
    Put(path, contents.back());
    Die();
  }
  ASSERT_EQ(RunFolders().size(), 2u);
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 2);
  const std::string kept = RunJournalFolder() + "kept\\";
  const std::string a = Slurp(win::MapPath(kept + "A.dgn")), a2 = Slurp(win::MapPath(kept + "A_2.dgn"));
  EXPECT_TRUE((a == contents[0] && a2 == contents[1]) || (a == contents[1] && a2 == contents[0])) << a << " / " << a2;
  const std::string said = SaidText();
  EXPECT_NE(said.find("(working file " + kept + "A.dgn kept)"), std::string::npos) << said;
  EXPECT_NE(said.find("(working file " + kept + "A_2.dgn kept)"), std::string::npos) << said;
  for (const Doc& d : docs) EXPECT_FALSE(HeldByMe(d));
}

// A folder about to be emptied never loses a working file an unfinished journal names: an ended
// run's is moved into kept\ first (and its journal says where, so that the take-back says "kept" of
// the file that is there), a live run's stays; "kept" is said only of a file that is there.
TEST_F(RunJournalTest, EmptyingAFolderKeepsTheWorkingFilesOfUnfinishedRuns) {
  const Doc a = DocA(), b = DocB(), c = DocC();
  std::string pathA, pathB, pathC;
  ASSERT_TRUE(CheckOutDoc(a.projectId, a.documentId, "C:\\w", pathA));
  Put(pathA, "unsaved work of the ended run");
  ASSERT_TRUE(CheckOutDoc(b.projectId, b.documentId, "C:\\x", pathB));
  Die();
  ASSERT_TRUE(CheckOutDoc(c.projectId, c.documentId, "C:\\w", pathC));   // this live run's
  Put("C:\\w\\stale.txt", "an earlier command's file");
  ASSERT_TRUE(win::DeleteFile(pathB));   // gone before anyone kept it
  EmptyFolder("C:\\w");
  EXPECT_FALSE(win::Exists("C:\\w\\stale.txt"));
  EXPECT_FALSE(win::Exists(pathA));
  EXPECT_TRUE(win::IsFile(pathC));
  const std::string kept = RunJournalFolder() + "kept\\" + win::BaseName(pathA);
  EXPECT_EQ(Slurp(win::MapPath(kept)), "unsaved work of the ended run");
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 2);
  const std::string said = SaidText();
  EXPECT_NE(said.find("(working file " + kept + " kept)"), std::string::npos) << said;
  EXPECT_NE(said.find("its working file " + pathB + " is gone"), std::string::npos) << said;
  EXPECT_EQ(said.find(pathB + " kept"), std::string::npos) << said;
  EXPECT_EQ(Slurp(win::MapPath(kept)), "unsaved work of the ended run");
}

// The journal's first line decides whether it is read at all: one of a later format is another
// program's and is left exactly as it is, whatever it names; one that is cut, ends in CR LF, is of
// an older format or names no owner is moved aside once, said so, and read no more.
TEST_F(RunJournalTest, AJournalWhoseFirstLineIsNoOwnerLineIsMovedAsideOnce) {
  const Doc made = MakeNew("FORMAT.dgn");
  Die();
  const std::string run = RunFolders()[0];
  const std::string path = win::MapPath(RunJournalFolder() + run + "\\checkouts.txt");
  const std::string written = Slurp(path);
  const size_t firstEnd = written.find('\n');
  const std::string rest = written.substr(firstEnd + 1);
  const auto summed = Summed;
  wchar_t ds[1024] = {};
  ASSERT_TRUE(aaApi_GetActiveDatasourceName(ds, 1023));
  const std::string owner = std::to_string(me) + " 1 " + win::Narrow(ds);
  {
    SCOPED_TRACE("a later format");
    const std::string later = summed("J 4 " + owner) + rest;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << later;
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
    EXPECT_TRUE(Exists(made));
    EXPECT_EQ(Slurp(path), later);
    EXPECT_EQ(SaidText(), "");
    EXPECT_EQ(NextLogLines(), "");
  }
  const std::string firstLine = written.substr(0, firstEnd);
  struct Head {
    const char* what;
    std::string text;
  } heads[] = {
      {"an older format", summed("J 2 " + owner) + rest},
      {"CR LF line ends", firstLine + "\r\n" + rest},
      {"cut short", firstLine.substr(0, firstLine.size() - 3)},
      {"no owner line", rest},
  };
  for (const Head& head : heads) {
    SCOPED_TRACE(head.what);
    for (const std::string& folder : RunFolders()) win::RemoveFolder(RunJournalFolder() + folder);
    win::CreateFolderTree(RunJournalFolder() + run);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << head.text;
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
    EXPECT_TRUE(Exists(made));
    EXPECT_TRUE(RunFolders().empty());
    const std::string aside = RunJournalFolder() + "unread-" + run;
    EXPECT_EQ(Slurp(win::MapPath(aside + "\\checkouts.txt")), head.text);
    EXPECT_NE(SaidText().find("moved aside to " + aside), std::string::npos);
    EXPECT_NE(NextLogLines().find("moved aside"), std::string::npos);
    NextLogLines().clear();
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);   // read no more, said no more
    EXPECT_EQ(SaidText(), "");
    EXPECT_EQ(NextLogLines(), "");
    std::filesystem::remove_all(win::MapPath(aside));
  }
}

// A take-back deletes the attribute record before the document, noting the stamp that gave the
// document, so that a deletion that fails half way leaves no record without its document, keeps the
// journal, and the next command finishes it.
TEST_F(RunJournalTest, ADeletionThatFailsHalfWayIsFinishedByTheNextCommand) {
  const Doc made = MakeNew("HALFWAY.dgn");
  Die();
  pwc::InjectFailure("aaApi_DeleteDocument");
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(Exists(made));
  EXPECT_EQ(RecordRows(made.projectId, made.attRecordId), 0);   // the record went first
  EXPECT_EQ(RunFolders().size(), 1u);
  TakenBackSummary();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(Exists(made));
  EXPECT_TRUE(RunFolders().empty());
}

// With TEMP unset the journals live in the home folder's temp, which start-up empties: an ended
// run's working file there is moved into kept\ first, and the take-back says "kept" of it.
TEST_F(RunJournalTest, StartUpsEmptyingOfTheHomeTempKeepsAnEndedRunsWorkingFile) {
  unsetenv("TEMP");
  HomeDir = "C:\\Corvane\\";
  ResetRunJournalForTest();
  const Doc a = DocA();
  std::string path;
  ASSERT_TRUE(CheckOutDoc(a.projectId, a.documentId, (HomeDir + "temp").c_str(), path));
  Put(path, "work of the ended run");
  Die();
  EmptyFolder(HomeDir + "temp");   // as start-up does
  const std::string kept = HomeDir + "temp\\corvane-runs\\kept\\" + win::BaseName(path);
  EXPECT_EQ(Slurp(win::MapPath(kept)), "work of the ended run");
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_NE(SaidText().find("(working file " + kept + " kept)"), std::string::npos);
  EXPECT_FALSE(HeldByMe(a));
}

// A check-out of a run that ended is freed only while the document still bears the change stamp the
// run noted after its own last write: the same user's check-out made since, at another workstation
// whose TEMP and working file have the same path text (its install prefix stands at the same path;
// each workstation sees its own tree there), or into another folder here, is named and left to its
// holder, whose check-in then goes through.
TEST_F(RunJournalTest, AnEndedRunFreesOnlyItsOwnCheckOutWhateverThePathText) {
  const std::string folder = "C:\\Users\\t\\Temp\\FieldFill";
  // The workstation sitting at the prefix path; the other one's tree is parked beside it.
  std::string sitting = "A";
  auto sitAt = [&](const std::string& who) {
    if (who == sitting) return;
    std::filesystem::rename(root + "/ws", root + "/ws-" + sitting);
    if (std::filesystem::exists(root + "/ws-" + who)) std::filesystem::rename(root + "/ws-" + who, root + "/ws");
    else std::filesystem::create_directories(root + "/ws");
    sitting = who;
  };
  std::filesystem::create_directories(root + "/ws");
  setenv("CORVANE_PREFIX", (root + "/ws").c_str(), 1);
  auto text = [](const wchar_t* wide) { return wide ? win::Narrow(wide) : std::string(); };
  struct Case {
    const char* what;
    bool runWrites;        // the run wrote the document's attributes after its check-out
    const char* again;     // the workstation of the user's check-out since, by a run there (null: none)
    const char* into;      // into this folder (null: the same folder text)
    bool freed;
  };
  const Case cases[] = {
      {"untouched since", false, nullptr, nullptr, true},
      {"the run wrote its attributes", true, nullptr, nullptr, true},
      {"freed and checked out again at another workstation, same TEMP text", false, "B", nullptr, false},
      {"freed and checked out again into another folder here", false, "A", "C:\\x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sitAt("A");
    ResetRunJournalForTest();
    win::CreateFolderTree(folder);
    const Doc d = DocA();
    std::string pathA;
    ASSERT_TRUE(CheckOutDoc(d.projectId, d.documentId, folder.c_str(), pathA));
    Put(pathA, "work of the run that ended");
    if (c.runWrites) {
      SetDocAtt(d.projectId, d.documentId, d.attRecordId, "TITLE1", "by the run");
      ASSERT_TRUE(FlushDocAtts(d.projectId, d.documentId, d.attRecordId));
    }
    Die();
    const std::string ended = RunFolders().at(0);
    std::string pathAgain;
    if (c.again) {
      sitAt(c.again);
      const std::string into = c.into ? c.into : folder;
      win::CreateFolderTree(into);
      ASSERT_TRUE(aaApi_FreeDocument(d.projectId, d.documentId, me));   // by hand, in the explorer
      ASSERT_TRUE(CheckOutDoc(d.projectId, d.documentId, into.c_str(), pathAgain));
      if (!c.into) {
        ASSERT_EQ(pathAgain, pathA) << "the same working file text";
      }
      Put(pathAgain, "work going on");
      sitAt("A");
    }
    TakeBackDeadRunCheckOuts();
    const std::string said = SaidText(), label = DocLabel(d.projectId, "NB12-M-457/B");
    const std::vector<std::string> runs = RunFolders();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), ended), 0);   // decided: the journal is done with
    if (c.freed) {
      EXPECT_FALSE(HeldByMe(d));
      EXPECT_NE(said.find("freed " + label), std::string::npos) << said;
      continue;
    }
    EXPECT_EQ(said, label + " checked out to you elsewhere: check it\n");
    ASSERT_TRUE(HeldByMe(d));
    EXPECT_EQ(text(aaApi_GetDocumentStringProperty(DOC_PROP_OUTTONODE, 0)), pathAgain);
    sitAt(c.again);
    EXPECT_EQ(Slurp(win::MapPath(pathAgain)), "work going on");
    EXPECT_TRUE(CheckInDoc(d.projectId, d.documentId)) << text(aaApi_GetLastErrorDetail());
    EndRunJournal();
    NextLogLines().clear();
  }
  sitAt("A");
}

// The take-back reads the proof right before each deleting call and stops where a deleting call finds
// the document taken or changed: a colleague's attribute write while it looks the record up, or a
// colleague's check-out as the document's deletion starts, leaves the document to the colleague
// (with its record and the colleague's value in the first case), named at once, the journal done
// with. The same for a live run's own take-back.
TEST_F(RunJournalTest, ATakeBackStopsWhereAColleagueActsDuringIt) {
  // The colleague's act, run once when the take-back passes the point.
  struct Act {
    const char* point;
    std::function<void()> act;
  };
  static auto run = [](void* context) {
    Act& act = *static_cast<Act*>(context);
    pwc::SetTestHook(act.point, nullptr, nullptr);
    act.act();
  };
  struct Case {
    const char* what;
    const char* point;
    bool checkOut;
    bool liveRun;
  };
  const Case cases[] = {
      {"a colleague's attribute write as the record is looked up", "aaApi_SelectLinkDataByObject:start", false, false},
      {"a colleague's check-out as the document's deletion starts", "aaApi_DeleteDocument:start", true, false},
      {"the same, in a live run's own take-back", "aaApi_DeleteDocument:start", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunJournalForTest();
    const std::string name = "RACED" + std::to_string(++n) + ".dgn";
    const Doc made = MakeNew(name.c_str());
    if (!c.liveRun) Die();
    Act act{c.point, [&] {
              AsColleague([&] {
                if (c.checkOut) {
                  ASSERT_TRUE(aaApi_CheckOutDocument(made.projectId, made.documentId, L"C:\\x", nullptr, 0));
                } else {
                  SetDocAtt(made.projectId, made.documentId, made.attRecordId, "TITLE1", "colleague's title");
                  ASSERT_TRUE(FlushDocAtts(made.projectId, made.documentId, made.attRecordId));
                }
              });
            }};
    pwc::SetTestHook(c.point, run, &act);
    if (c.liveRun) {
      EXPECT_EQ(DropNewDoc(made.projectId, made.documentId, made.attRecordId), 0);
      EndRunJournal();
    } else {
      EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
    }
    pwc::SetTestHook(c.point, nullptr, nullptr);
    ASSERT_TRUE(Exists(made));
    EXPECT_NE(SaidText().find(DocLabel(made.projectId, name) + " may be unfinished: check it"), std::string::npos);
    EXPECT_TRUE(RunFolders().empty());   // decided at once
    if (!c.checkOut) {
      EXPECT_EQ(RecordRows(made.projectId, made.attRecordId), 1);
      EXPECT_EQ(Att(made, "TITLE1"), "colleague's title");
    } else {
      AsColleague([&] { ASSERT_TRUE(aaApi_FreeDocument(made.projectId, made.documentId, aaApi_GetCurrentUserId())); });
    }
    NextLogLines().clear();
  }
}

// A live run's take-back that cannot delete its new document names it as left and keeps its note:
// the next command deletes it with its record.
TEST_F(RunJournalTest, ALiveRunsFailedTakeBackIsNamedAndFinishedByTheNextCommand) {
  const Doc made = MakeNew("KEPTNOTE.dgn");
  pwc::InjectFailure("aaApi_DeleteDocument");
  EXPECT_EQ(DropNewDoc(made.projectId, made.documentId, made.attRecordId), 0);
  EXPECT_NE(SaidText().find(DocLabel(made.projectId, "KEPTNOTE.dgn") + " may be unfinished: check it"),
            std::string::npos);
  EndRunJournal();
  ASSERT_EQ(RunFolders().size(), 1u);
  Die();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(Exists(made));
  EXPECT_EQ(RecordRows(made.projectId, made.attRecordId), 0);
}

// Held by someone while its stamp is still the noted one: the run's own check-out only when the
// holder is this user; another user's hold is never the run's.
TEST_F(RunJournalTest, AHoldWithTheNotedStampIsTheRunsOnlyWhenItIsThisUsers) {
  BecomeUser("someone-else");
  const int32_t other = aaApi_GetCurrentUserId();
  BecomeUser(myName.c_str());
  for (const auto& [holder, standing] : {std::pair{me, Standing::OursHeldByMe}, std::pair{other, Standing::Changed}}) {
    SCOPED_TRACE(holder == me ? "this user" : "another user");
    ResetRunJournalForTest();
    const Doc made = MakeNew(holder == me ? "HOLD1.dgn" : "HOLD2.dgn");
    ASSERT_EQ(aaApi_SelectDocument(made.projectId, made.documentId), 1);
    MadeNote note;
    note.stamp = Stamp(made);
    for (const std::string& run : RunFolders()) {
      const JournalRead r = ReadJournal(RunJournalFolder() + run + "\\checkouts.txt");
      if (r.made.count({made.projectId, made.documentId})) note.guid = r.made.at({made.projectId, made.documentId}).guid;
    }
    ASSERT_EQ(note.guid.size(), 32u);
    // The hold written straight into the datasource, its stamp put back as it was.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(pwc::Db(), "UPDATE documents SET out_user_id = ?1, out_path = 'C:\\x\\h.dgn' WHERE id = ?2",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(st, 1, holder);
    sqlite3_bind_int(st, 2, made.documentId);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(pwc::Db(), "UPDATE doc_stamps SET stamp = ?1 WHERE document_id = ?2", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(st, 1, note.stamp);
    sqlite3_bind_int(st, 2, made.documentId);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    ASSERT_EQ(Stamp(made), note.stamp);
    EXPECT_EQ(ProveMade(made.projectId, made.documentId, note), standing);
  }
}
