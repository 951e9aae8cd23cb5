// A command's work folder held for one run, and the check-outs a dead run left behind taken back by
// the next run (and only those: a live run's and a document checked out anew stay held).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "data/docs.h"
#include "data_fixture.h"
#include "pwclient/aaapi.h"
#include "shell/workfolder.h"
#include "winapi/folderlock.h"
#include "winapi/winapi.h"

class RunJournalTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    setenv("TEMP", "C:\\Users\\t\\Temp", 1);
    ResetRunJournalForTest();
    win::CreateFolderTree("C:\\w");
  }
  void TearDown() override {
    unsetenv("TEMP");
    ResetRunJournalForTest();
    DataTest::TearDown();
  }
  bool HeldByMe(const Doc& d) {
    return aaApi_SelectDocument(d.projectId, d.documentId) == 1 &&
           aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0) == aaApi_GetCurrentUserId();
  }
  // A run folder as a run leaves it: its journal lines; `locked` keeps it held as a live run does.
  std::string MakeRun(const char* name, const std::string& lines) {
    const std::string folder = RunJournalFolder() + name + "\\";
    Put(folder + "checkouts.txt", lines);
    return folder;
  }
  static std::string Line(char kind, const Doc& d, const std::string& path = {}) {
    return std::string(1, kind) + " " + std::to_string(d.projectId) + " " + std::to_string(d.documentId) +
           (path.empty() ? "" : " " + path) + "\n";
  }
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
  ASSERT_TRUE(CheckOutDoc(c.projectId, c.documentId, "C:\\w", pathC));
  // This process noted them as its own live run: nothing is taken back while it lives.
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);

  // A dead run held a (noted before the call only) and b; a live run holds c; a dead run whose
  // document was checked out anew at another path since leaves it alone.
  MakeRun("run-dead", Line('+', a) + Line('+', b) + Line('+', b, pathB));
  const std::string live = MakeRun("run-live", Line('+', c, pathC));
  win::FolderLock liveLock;
  ASSERT_EQ(liveLock.Acquire(live), win::FolderLock::Result::Held);
  MakeRun("run-older", Line('+', c, "/elsewhere/NB12-M-001_A.dgn"));

  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 2);
  EXPECT_FALSE(HeldByMe(a));
  EXPECT_FALSE(HeldByMe(b));
  EXPECT_TRUE(HeldByMe(c));
  EXPECT_FALSE(win::Exists(RunJournalFolder() + "run-dead"));   // done with
  EXPECT_TRUE(win::Exists(RunJournalFolder() + "run-live"));

  // A run that gave its documents back leaves nothing to take back.
  ASSERT_TRUE(FreeDoc(c.projectId, c.documentId));
  liveLock.Release();
  EXPECT_EQ(TakeBackDeadRunCheckOuts(), 0);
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
  NoteNewDoc(2, 0, "a.dgn");
  const std::vector<win::FindEntry> runs = win::FindFiles(RunJournalFolder() + "run-*");
  ASSERT_EQ(runs.size(), 1u);
  const std::string journal = RunJournalFolder() + runs[0].name + "\\checkouts.txt";
  const std::string onDisk = win::MapPath(journal);
  EXPECT_EQ(Slurp(onDisk), "n 2 0 a.dgn\n");

  ASSERT_TRUE(win::DeleteFile(journal));
  NoteNewDoc(2, 7, "a.dgn");
  EXPECT_EQ(Slurp(onDisk), "n 2 7 a.dgn\n");   // made again

  Put(journal + ".new", "n 2 8 b.dgn\n");
  std::filesystem::rename(onDisk + ".new", onDisk);   // another file under the journal's name
  NoteNewDocDone(2, 8, "b.dgn");
  EXPECT_EQ(Slurp(onDisk), "n 2 8 b.dgn\nN 2 8 b.dgn\n");

  ASSERT_TRUE(win::SetReadOnly(journal, true));
  NoteNewDocDone(2, 7);
  EXPECT_EQ(Slurp(onDisk), "n 2 8 b.dgn\nN 2 8 b.dgn\n");   // refused, as a read-only file is
  EXPECT_NE(Slurp(win::MapPath(LogFilePath)).find("\tcould not write " + journal + "\n"), std::string::npos);
  ASSERT_TRUE(win::SetReadOnly(journal, false));
  NoteNewDocDone(2, 7);
  EXPECT_EQ(Slurp(onDisk), "n 2 8 b.dgn\nN 2 8 b.dgn\nN 2 7\n");
}
