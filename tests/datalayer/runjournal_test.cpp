// A command's work folder held for one run, and what a run that died left (check-outs, documents
// made but not finished) taken back by the next command: only the dead run's own, on its own
// datasource and for its own user, and only what is provably its.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/docs.h"
#include "common/creation_race.h"
#include "data_fixture.h"
#include "pwclient/aaapi.h"
#include "pwclient/datasource.h"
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
  // Waits for the journals' clock to pass its present millisecond, so that what follows is later.
  static void NextMs() {
    for (const int64_t now = JournalNow(); JournalNow() == now;) {
    }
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

TEST_F(RunJournalTest, CheckOutsOfADeadRunAreTakenBackAndALiveRunsAreNot) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0");
  const Doc c = Find("Projects\\Plant\\Drawings\\Reference Drawings", "NB12-M-001/A");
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
  EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("FREED doc " + std::to_string(a.documentId)), std::string::npos);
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
      ASSERT_TRUE(CreateDoc(half.projectId, 0, 1, "", name, name, "twin", 0, twinDoc, twinRecord));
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

// A name noted before a creation the run died in: a document of that name is deleted only when this
// user made it after the note, and no one changed it or checked it out since.
TEST_F(RunJournalTest, ADocumentFoundByNameIsDeletedOnlyWhenProvablyTheDeadRuns) {
  struct Case {
    const char* what;
    bool otherUserMakesIt;   // after the note, another user makes the name
    bool madeBeforeNote;     // this user made it before the note
    bool changedSince;       // its description changed after it was made
    bool outToOther;         // another user checked it out (and freed it) since
    bool deleted;
  };
  const Case cases[] = {
      {"made by the dead run", false, false, false, false, true},
      {"another user's, made after the note", true, false, false, false, false},
      {"this user's, made before the note", false, true, false, false, false},
      {"changed since it was made", false, false, true, false, false},
      {"checked out by another user since", false, false, false, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "NAMED" + std::to_string(++n) + ".dgn";
    const int32_t folder = FindProjectByPath(kDrawings);
    int32_t doc = 0, record = 0;
    if (c.madeBeforeNote) {
      ASSERT_TRUE(CreateDoc(folder, 0, 1, "", name, name, "", 0, doc, record));
    }
    NextMs();
    ResetRunJournalForTest();
    NoteNewDoc(folder, 0, name);
    Die();
    if (c.otherUserMakesIt) BecomeUser("someone-else");
    if (!c.madeBeforeNote) {
      Put("C:\\src\\named.dgn", "a design file");
      ASSERT_TRUE(CreateDoc(folder, 0, 1, "C:\\src\\named.dgn", name, name, "", 0, doc, record));
    }
    if (c.otherUserMakesIt) BecomeUser(myName.c_str());
    ASSERT_EQ(aaApi_GetCurrentUserId(), me);
    if (c.changedSince) {
      ASSERT_TRUE(aaApi_ModifyDocument(folder, doc, 0, 0, 0, 0, 0, nullptr, nullptr, L"changed"));
    }
    if (c.outToOther) {
      BecomeUser("someone-else");
      std::string path;
      ASSERT_TRUE(aaApi_CheckOutDocument(folder, doc, L"C:\\x", nullptr, 0));
      ASSERT_TRUE(aaApi_FreeDocument(folder, doc, aaApi_GetCurrentUserId()));
      BecomeUser(myName.c_str());
    }
    TakeBackDeadRunCheckOuts();
    EXPECT_EQ(aaApi_SelectDocument(folder, doc) != 1, c.deleted);
    if (!c.deleted) {
      EXPECT_NE(NextLogLines().find("LEFT doc " + std::to_string(doc)), std::string::npos);
    }
    EXPECT_TRUE(RunFolders().empty());   // decided once: the journal is done with
    NextLogLines().clear();
  }
}

// A creation reported failed: a document of that name another user made meanwhile (the duplicate
// that made it fail) stays; one the failed creation made all the same is this run's and goes.
TEST_F(RunJournalTest, AFailedCreationTakesBackOnlyWhatItMadeItself) {
  const int32_t folder = FindProjectByPath(kDrawings);
  int32_t doc = 0, record = 0;
  {
    corvane_test::CreationRace race(folder, "RACE.dgn");   // another user makes the name as the creation starts
    EXPECT_FALSE(CreateNewDoc(folder, 0, 1, "", "RACE.dgn", "RACE.dgn", "mine", doc, record));
  }
  int32_t theirs = 0;
  Finddocname("RACE.dgn", folder, nullptr, nullptr, theirs);
  EXPECT_GT(theirs, 0);

  pwc::InjectFailure("aaApi_CreateDocument+created");
  EXPECT_FALSE(CreateNewDoc(folder, 0, 1, "", "MADE.dgn", "MADE.dgn", "mine", doc, record));
  int32_t left = 0;
  Finddocname("MADE.dgn", folder, nullptr, nullptr, left);
  EXPECT_EQ(left, 0);
  EndRunJournal();
  EXPECT_TRUE(RunFolders().empty());   // nothing of either creation is still open
}

// A document created checked out (the rev-up copy) is a check-out of the run from its creation on.
TEST_F(RunJournalTest, ADocumentMadeCheckedOutIsFreedAfterTheRunDied) {
  const int32_t folder = FindProjectByPath(kDrawings);
  int32_t doc = 0, record = 0;
  ASSERT_TRUE(CreateDoc(folder, 0, 1, "", "OUT.dgn", "OUT.dgn", "", 1, doc, record));
  Die();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(HeldByMe({folder, doc, record}));
}

// A check-out noted before the call only: freed when this user holds it in the folder the run asked
// for, checked out after the note; another folder's or an older check-out is left.
TEST_F(RunJournalTest, ACheckOutNotedBeforeTheCallIsFreedOnlyWhenTheRunMadeIt) {
  const Doc a = Find("Projects\\Plant\\Drawings", "NB12-M-457/B");
  const Doc b = Find("Projects\\Plant\\Native\\Drawings", "NB12-E-100/0");
  const Doc c = Find("Projects\\Plant\\Drawings\\Reference Drawings", "NB12-M-001/A");
  ASSERT_TRUE(aaApi_CheckOutDocument(c.projectId, c.documentId, L"C:\\w", nullptr, 0));
  NextMs();
  for (const Doc& d : {a, b, c}) NoteCheckOutInto(d.projectId, d.documentId, "C:\\w");
  Die();
  ASSERT_TRUE(aaApi_CheckOutDocument(a.projectId, a.documentId, L"C:\\w", nullptr, 0));
  ASSERT_TRUE(aaApi_CheckOutDocument(b.projectId, b.documentId, L"C:\\x", nullptr, 0));
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
  EXPECT_FALSE(HeldByMe(a));
  EXPECT_TRUE(HeldByMe(b));   // another folder
  EXPECT_TRUE(HeldByMe(c));   // out before the note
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
  NextMs();
  NoteCheckOutInto(a.projectId, a.documentId, "C:\\w");   // as a run that died inside the refused call
  Die();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(HeldByMe(a));
}

// A free or delete that fails keeps the journal; the next command tries again and succeeds.
TEST_F(RunJournalTest, AFailedTakeBackIsTriedAgainByTheNextCommand) {
  for (const char* call : {"aaApi_FreeDocument", "aaApi_DeleteDocument"}) {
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
    EXPECT_EQ(TakeBackDeadRunCheckOuts(), 1);
    EXPECT_TRUE(RunFolders().empty());
    EXPECT_FALSE(HeldByMe(a));
    if (made.documentId) {
      EXPECT_FALSE(Exists(made));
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
  EXPECT_NE(NextLogLines().find("LEFT doc " + std::to_string(made.documentId)), std::string::npos);
  NextLogLines().clear();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
  EXPECT_TRUE(TakenBackSummary().empty());
  EXPECT_EQ(NextLogLines(), "");
}

// Only whole, well-formed lines count: a line cut short, run into the next, changed, with an id out
// of range or longer than any line written is skipped (and counted in the log), whatever id it
// seems to name; the whole lines around it still count.
TEST_F(RunJournalTest, DamagedJournalLinesAreSkippedAndLogged) {
  // The victim: a document this user made, which a line naming it by id would delete.
  Doc victim;
  victim.projectId = FindProjectByPath(kDrawings);
  ASSERT_TRUE(CreateDoc(victim.projectId, 0, 1, "", "VICTIM.dgn", "VICTIM.dgn", "", 0, victim.documentId,
                        victim.attRecordId));
  const std::string p = std::to_string(victim.projectId), d = std::to_string(victim.documentId);
  // A line with the check sum the journal writes (so that only the damage named is wrong).
  auto summed = [](const std::string& body) {
    uint32_t h = 2166136261u;
    for (unsigned char c : body) h = (h ^ c) * 16777619u;
    char sum[16];
    std::snprintf(sum, sizeof sum, " *%08x\n", h);
    return body + sum;
  };
  const std::string whole = summed("n " + p + " " + d + " 1");
  struct Damage {
    const char* what;
    std::string text;   // appended to a journal that names its run and one half-made document
  };
  const Damage damages[] = {
      {"cut short before its line end", whole.substr(0, whole.size() - 1)},
      {"cut short inside its check sum", whole.substr(0, whole.size() - 4) + "\n"},
      {"without a check sum", "n " + p + " " + d + " 1\n"},
      {"changed after it was summed", "n " + p + " " + d + "0" + whole.substr(whole.find(" 1 *"))},
      {"project id out of range", summed("n " + std::to_string(victim.projectId + 4294967296LL) + " " + d + " 1")},
      {"document id out of range", summed("n " + p + " " + std::to_string(victim.documentId + 4294967296LL) + " 1")},
      {"a number where none may be", summed("n " + p + " " + d + "x 1")},
      {"longer than any line written", summed("n " + p + " " + d + " 1 " + std::string(5000, 'x'))},
      {"two lines run together", "n " + p + " 1" + whole},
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
  NoteNewDoc(victim.projectId, 0, "unrelated");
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
  NoteNewDoc(2, 0, "a.dgn");
  const std::vector<win::FindEntry> runs = win::FindFiles(RunJournalFolder() + "run-*");
  ASSERT_EQ(runs.size(), 1u);
  const std::string journal = RunJournalFolder() + runs[0].name + "\\checkouts.txt";
  const std::string onDisk = win::MapPath(journal);
  EXPECT_EQ(lines(Slurp(onDisk)), 2);   // the line naming the run's owner, and the note
  EXPECT_NE(Slurp(onDisk).find(" a.dgn *"), std::string::npos);

  ASSERT_TRUE(win::DeleteFile(journal));
  NoteNewDoc(2, 7, "a.dgn");
  EXPECT_EQ(lines(Slurp(onDisk)), 2);   // made again, with its owner first

  Put(journal + ".new", "another file\n");
  std::filesystem::rename(onDisk + ".new", onDisk);   // another file under the journal's name
  NoteNewDocDone(2, 8, "b.dgn");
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
}
