// Writes that fail part-way, race with another connection, are killed, or are not allowed:
// each leaves the datasource and its files as a whole, and says why.
#include <signal.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "common/bounded_wait.h"
#include "fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int code = -1;        // exit status, -1 when killed by a signal
  int signal = 0;
  std::string out;      // standard output and error
};

// Runs a program with extra environment entries; uid > 0: as that user (when root).
ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               uid_t uid = 0) {
  ProgramRun r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (uid && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  // Its output and its end, within one bound of common/bounded_wait.h.
  const auto deadline = corvane_test::DeadlineIn(corvane_test::kEndSeconds);
  char buf[512];
  ssize_t n;
  while (corvane_test::MillisLeft(deadline) > 0 &&
         corvane_test::WaitForReadable(fds[0], args[0] + " closing its output", corvane_test::kEndSeconds) &&
         (n = read(fds[0], buf, sizeof buf)) > 0)
    r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (!corvane_test::WaitForEndUntil(pid, status, args[0], deadline, corvane_test::kEndSeconds)) return r;
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

LONG CountRows(const char* sql) {
  sqlite3_stmt* st = nullptr;
  LONG n = -1;
  if (sqlite3_prepare_v2(pwc::Db(), sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return n;
}

LONG UserId(const std::string& name) {
  return CountRows(("SELECT id FROM users WHERE name = '" + name + "'").c_str());
}

void Sql(const std::string& sql) {
  char* msg = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(pwc::Db(), sql.c_str(), nullptr, nullptr, &msg)) << (msg ? msg : "");
}

class Integrity : public DatasourceTest {
 protected:
  std::string Storage() { return ds_ + "/storage"; }
  std::string Staging() { return ds_ + "/staging"; }
  std::string Detail() { return U(aaApi_GetLastErrorDetail()); }
  // Creates a document with content in the test folder, left checked out when leaveOut.
  BOOL Create(const wchar_t* name, const std::string& content, bool leaveOut, LONG* doc) {
    std::string src = root_ + "/src.bin";
    WriteAll(src, content);
    std::wstring wsrc = W(src), file = std::wstring(name) + L".dgn";
    LONG rec = 0;
    wchar_t working[512] = L"";
    return aaApi_CreateDocument(doc, folder_, 0, 0, 0, 1, 0, 0, wsrc.c_str(), file.c_str(), name,
                                nullptr, nullptr, leaveOut, 0, working, 512, &rec);
  }
  std::string Content(LONG folder, LONG doc) {
    wchar_t out[512];
    return aaApi_CopyOutDocument(folder, doc, nullptr, out, 512) ? ReadAll(U(out)) : "<no copy: " + Detail() + ">";
  }
};

// A write that fails inside its transaction (a trigger refuses the last statement) leaves no
// row and no file, reports the failing statement's own message, and the next write works.
TEST_F(Integrity, AFailurePartWayLeavesNothingAndTheNextWriteWorks) {
  LONG doc = Doc("ABC_1/B");
  struct Case {
    const char* what;
    const char* trigger;
    std::function<BOOL()> write;
    std::function<void()> nothingWritten;
  } cases[] = {
      {"document with its record, file and working copy",
       "BEFORE UPDATE OF out_user_id ON documents",
       [&] { LONG d = 0; return Create(L"PART-1", "part one", true, &d); },
       [&] {
         EXPECT_EQ(0, Doc("PART-1"));
         EXPECT_FALSE(fs::exists(pwc::WorkingFolder() + "/PART-1.dgn"));
       }},
      {"saved search with its criteria",
       "BEFORE INSERT ON query_criteria",
       [&] {
         HAADMSBUFFER c = aaApi_SQueryCriDataBufferAddCriterion(nullptr, 0, 0x10, nullptr, nullptr, 6, 11, 0, L"A|B");
         bool made = aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), L"Mine", L"From Search List", c) != 0;
         aaApi_DmsDataBufferFree(c);
         return made;
       },
       [&] { EXPECT_EQ(0, CountRows("SELECT count(*) FROM saved_queries")); }},
      {"flat set with its set document",
       "BEFORE INSERT ON set_members",
       [&] {
         LONG setDoc = 0, setId = 0;
         return aaApi_CreateFlatSet(folder_, &setDoc, &setId, 0, L"ABC/3_DOCSET", L"Document Set - Volumes",
                                    folder_, doc, 1) != 0;
       },
       [&] {
         EXPECT_EQ(0, CountRows("SELECT count(*) FROM sets"));
         EXPECT_EQ(0, Doc("ABC/3_DOCSET"));
       }},
      {"move of a document and its record link",
       "BEFORE UPDATE ON links",
       [&] {
         LONG moved = 0;
         return aaApi_MoveDocument(folder_, doc, aaApi_GetProjectIdByNamePath(L"Projects\\Other"), &moved,
                                   nullptr, nullptr, nullptr, nullptr, 0);
       },
       [&] { EXPECT_EQ(doc, Doc("ABC_1/B")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LONG before = CountRows("SELECT count(*) FROM documents");
    auto storage = Names(Storage());
    Sql(std::string("CREATE TEMP TRIGGER refuse ") + c.trigger +
        " BEGIN SELECT RAISE(ABORT, 'refused by the test trigger'); END");
    EXPECT_FALSE(c.write());
    EXPECT_EQ(AAERR_DATABASE, aaApi_GetLastErrorId());
    EXPECT_NE(std::string::npos, Detail().find("refused by the test trigger")) << Detail();
    c.nothingWritten();
    EXPECT_EQ(before, CountRows("SELECT count(*) FROM documents"));
    EXPECT_EQ(storage, Names(Storage()));
    EXPECT_TRUE(Names(Staging()).empty());
    Sql("DROP TRIGGER refuse");
    EXPECT_TRUE(c.write()) << Detail();
  }
  // The document made after the failure has its own file.
  EXPECT_EQ("part one", Content(folder_, Doc("PART-1")));
}

TEST_F(Integrity, AFailedSeedRemovesTheFilesItWrote) {
  auto storage = Names(Storage());
  LONG before = CountRows("SELECT count(*) FROM documents");
  std::string error;
  EXPECT_FALSE(pwc::ApplySeed("document | Projects\\Other | S1 | file=s1.dgn | content=one | holder=tester\n"
                              "document | Projects\\Other | S2 | file=s2.dgn | content=two\n"
                              "version | B\n"
                              "document | Projects\\Other | S3 | app=NoSuchApp\n",
                              root_, &error));
  EXPECT_NE(std::string::npos, error.find("line 4")) << error;
  EXPECT_EQ(before, CountRows("SELECT count(*) FROM documents"));
  EXPECT_EQ(storage, Names(Storage()));
  EXPECT_TRUE(Names(Staging()).empty());
  // A later document takes the next id and reads its own content, not a leftover.
  LONG doc = 0;
  ASSERT_TRUE(Create(L"LATER", "later", false, &doc)) << Detail();
  EXPECT_EQ("later", Content(folder_, doc));
  // pwadmin's seed that fails on a datasource it was making leaves none behind.
  WriteAll(root_ + "/bad.seed", std::string(kTestSeed) + "document | Projects | X | app=NoSuchApp\n");
  ProgramRun r = RunProgram({PWADMIN, "--datasource", root_ + "/fresh", "seed", root_ + "/bad.seed"});
  EXPECT_EQ(1, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("unknown application")) << r.out;
  EXPECT_FALSE(fs::exists(root_ + "/fresh"));
}

// pwadmin seed killed part-way (the library kills the process after its N-th document, inside
// the seed's transaction): no document file stays behind once the datasource is opened again.
TEST_F(Integrity, AKilledSeedLeavesNoOrphansForALaterDocument) {
  pwc::CloseDatasource();
  auto storage = Names(Storage());
  std::string seed;
  for (int i = 0; i < 30; ++i)
    seed += "document | Projects\\Other | K" + std::to_string(i) + " | file=k" + std::to_string(i) +
            ".dgn | content=killed " + std::to_string(i) + "\n";
  WriteAll(root_ + "/kill.seed", seed);
  ProgramRun r = RunProgram({PWADMIN, "--datasource", ds_, "seed", root_ + "/kill.seed"},
                     {"CORVANE_DS_FAULT=kill@document:20"});
  ASSERT_EQ(SIGKILL, r.signal) << r.out;
  EXPECT_EQ(storage, Names(Storage()));
  EXPECT_FALSE(Names(Staging()).empty());   // what the killed process left
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << error;
  ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
  EXPECT_TRUE(Names(Staging()).empty());
  EXPECT_EQ(0, CountRows("SELECT count(*) FROM documents WHERE name LIKE 'K%'"));
  // Later documents, with and without content, get the killed ones' ids and only their own files.
  WriteAll(root_ + "/later.seed",
           "document | Projects\\Other | L0 | file=l0.dgn\n"
           "document | Projects\\Other | L1 | file=l1.dgn | content=later one\n");
  ProgramRun later = RunProgram({PWADMIN, "--datasource", ds_, "seed", root_ + "/later.seed"});
  ASSERT_EQ(0, later.code) << later.out;
  LONG other = aaApi_GetProjectIdByNamePath(L"Projects\\Other");
  LONG l0 = Doc("L0", other), l1 = Doc("L1", other);
  EXPECT_FALSE(aaApi_CopyOutDocument(other, l0, nullptr, nullptr, 0));
  EXPECT_EQ(AAERR_NO_CONTENT, aaApi_GetLastErrorId());
  EXPECT_FALSE(fs::exists(Storage() + "/" + std::to_string(l0)));
  EXPECT_EQ("later one", Content(other, l1));
}

// $CORVANE_DS_FAULT, read when the datasource opens: each kind strikes at its point's passes,
// counted from that opening, and the note gets a line at each strike. Six description changes
// in a row: "x" where one failed as injected, "." where it was made.
TEST_F(Integrity, TheFaultSwitchStrikesAtItsPointsPasses) {
  const std::string note = root_ + "/fault.note";
  const struct Case {
    std::string spec, calls, noted;
  } cases[] = {
      {"fail:2,4;note=" + note, ".x.x..", "fault 2 aaApi_ModifyDocument\nfault 4 aaApi_ModifyDocument\n"},
      {"failfrom:3", "..xxxx", ""},
      {"fail@aaApi_ModifyDocument:5", "....x.", ""},
      {"fail@aaApi_CopyDocument:1", "......", ""},   // another call's count
      {"fail@commit:1;fail@aaApi_ModifyDocument:6;note=" + note, "x....x",
       "fault 1 commit\nfault 6 aaApi_ModifyDocument\n"},
  };
  const LONG doc = Doc("ABC_1/B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    fs::remove(note);
    pwc::CloseDatasource();
    setenv("CORVANE_DS_FAULT", c.spec.c_str(), 1);
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << error;
    ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
    std::string calls;
    for (int i = 0; i < 6; ++i) {
      const std::wstring description = L"changed " + std::to_wstring(i);
      const bool made = aaApi_ModifyDocument(folder_, doc, 0, 0, 0, 0, 0, nullptr, nullptr, description.c_str());
      if (!made) {
        EXPECT_EQ(AAERR_INJECTED, aaApi_GetLastErrorId()) << i;
      }
      calls += made ? "." : "x";
    }
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(c.noted, ReadAll(note));
  }
  unsetenv("CORVANE_DS_FAULT");
}

// A switch not of the syntax: the datasource does not open, and the error says what is wrong.
TEST_F(Integrity, AFaultSwitchNotOfItsSyntaxKeepsTheDatasourceShut) {
  const std::string noFolder = root_ + "/no such folder/fault.note";
  const struct Case {
    std::string spec, why;
  } cases[] = {
      {"fial:1", "unknown kind \"fial\""},
      {"fail", "\"fail\" is not KIND[@POINT]:N[,M...]"},
      {"fail:1;;kill:2", "\"\" is not KIND[@POINT]:N[,M...]"},
      {"fail:0", "bad call number \"0\""},
      {"kill:2,", "bad call number \"\""},
      {"kill: 3", "\"kill: 3\" holds a blank"},
      {"kill:+3", "bad call number \"+3\""},
      {"fail:3x", "bad call number \"3x\""},
      {"fail@comit:1", "unknown point \"comit\""},
      // A call that does not exist, and one that writes nothing: neither would ever strike.
      {"kill@aaApi_NoSuchCall:1", "unknown point \"aaApi_NoSuchCall\""},
      {"fail@aaApi_GetDocumentName:1", "unknown point \"aaApi_GetDocumentName\""},
      {"failfrom:1,2", "failfrom takes one call number"},
      {"fail@document:1", "the document point takes kill only"},
      {"note=/tmp/x", "no fault given"},
      {"fail:1;note=", "note= needs a file"},
      {"kill:1;note=" + noFolder, "the note file " + noFolder + " cannot be written: No such file or directory"},
  };
  pwc::CloseDatasource();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    setenv("CORVANE_DS_FAULT", c.spec.c_str(), 1);
    std::string error;
    EXPECT_FALSE(pwc::OpenDatasource(ds_, false, &error));
    EXPECT_NE(error.find("bad $CORVANE_DS_FAULT \"" + c.spec + "\": " + c.why), std::string::npos) << error;
    EXPECT_FALSE(pwc::IsOpen());
  }
  unsetenv("CORVANE_DS_FAULT");
}

// A note that can no longer take a strike's line (its folder gone since the opening): the strike
// says so on standard error, so a sweep's missing note does not pass for a fault never reached.
TEST_F(Integrity, AStrikeThatCannotWriteItsNoteSaysSo) {
  const std::string folder = root_ + "/notes";
  fs::create_directories(folder);
  const LONG doc = Doc("ABC_1/B");
  pwc::CloseDatasource();
  setenv("CORVANE_DS_FAULT", ("fail:1;note=" + folder + "/fault.note").c_str(), 1);
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << error;
  unsetenv("CORVANE_DS_FAULT");
  ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
  fs::remove_all(folder);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(aaApi_ModifyDocument(folder_, doc, 0, 0, 0, 0, 0, nullptr, nullptr, L"changed"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(AAERR_INJECTED, aaApi_GetLastErrorId());
  EXPECT_EQ(said, "CORVANE_DS_FAULT: cannot write the note file " + folder +
                      "/fault.note: No such file or directory\n");
}

// A content staged by a process that ended between its commit and the rename into storage
// is put in place by the next open; one of a transaction that never committed is dropped.
TEST_F(Integrity, StagedContentsOfEndedProcessesAreSettledOnOpen) {
  LONG doc = Doc("ABC_1/B");
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  int goneStatus = 0;
  corvane_test::WaitForEnd(gone, goneStatus, "a child that ends at once");
  std::string prefix = Staging() + "/" + std::to_string(gone);
  fs::create_directories(Staging());
  fs::remove(Storage() + "/" + std::to_string(doc));
  WriteAll(prefix + "-1-" + std::to_string(doc), "committed content");
  WriteAll(prefix + "-2-99999", "never committed");
  pwc::CloseDatasource();
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << error;
  EXPECT_TRUE(Names(Staging()).empty());
  EXPECT_EQ("committed content", ReadAll(Storage() + "/" + std::to_string(doc)));
  EXPECT_FALSE(fs::exists(Storage() + "/99999"));
}

TEST_F(Integrity, AMovedDocumentIsFoundInItsNewFolder) {
  LONG doc = Doc("ABC_1/B"), rec = Record(doc);
  LONG target = aaApi_GetProjectIdByNamePath(L"Projects\\Other");
  LONG moved = 0;
  ASSERT_TRUE(aaApi_MoveDocument(folder_, doc, target, &moved, nullptr, nullptr, nullptr, nullptr, 0)) << Detail();
  EXPECT_EQ(doc, moved);
  // Read back over a new connection: the move is committed, not only reported.
  pwc::CloseDatasource();
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << error;
  EXPECT_EQ(doc, Doc("ABC_1/B", target));
  EXPECT_EQ(0, Doc("ABC_1/B"));
  ASSERT_EQ(1, aaApi_SelectDocument(target, doc));
  EXPECT_EQ(target, aaApi_GetDocumentNumericProperty(DOC_PROP_PROJECTID, 0));
  EXPECT_EQ(rec, Record(doc, target));
  wchar_t path[512];
  ASSERT_TRUE(aaApi_GetDocumentNamePath(target, doc, 0, L'\\', path, 512));
  EXPECT_EQ("Projects\\Other\\ABC_1/B", U(path));
  EXPECT_EQ("alpha", Content(target, doc));
}

TEST_F(Integrity, CheckInAndFreeByANonHolderAreRefusedWhileTheHoldersFileExists) {
  LONG doc = Doc("ABC_1/B");
  wchar_t out[512];
  ASSERT_TRUE(aaApi_CheckOutDocument(folder_, doc, nullptr, out, 512)) << Detail();
  std::string working = U(out);
  WriteAll(working, "edited by tester");
  LONG tester = aaApi_GetCurrentUserId();
  std::string error;
  ASSERT_TRUE(pwc::SetCurrentUser("other", false, &error)) << error;
  LONG other = aaApi_GetCurrentUserId();
  // Given with another folder's id the document is not found: the holder is not even looked at.
  const LONG elsewhere = aaApi_GetProjectIdByNamePath(L"Projects\\Other");
  ASSERT_GT(elsewhere, 0);
  ASSERT_NE(elsewhere, folder_);
  struct Case {
    const char* what;
    std::function<BOOL()> run;
    LONG error;
  } cases[] = {
      {"check-in", [&] { return aaApi_CheckInDocument(folder_, doc); }, AAERR_ACCESS_DENIED},
      {"free for the holder", [&] { return aaApi_FreeDocument(folder_, doc, tester); }, AAERR_ACCESS_DENIED},
      {"free for oneself", [&] { return aaApi_FreeDocument(folder_, doc, other); }, AAERR_ACCESS_DENIED},
      {"check-out", [&] { return aaApi_CheckOutDocument(folder_, doc, nullptr, nullptr, 0); }, AAERR_CHECKED_OUT},
      {"check-in in another folder", [&] { return aaApi_CheckInDocument(elsewhere, doc); }, AAERR_NOT_FOUND},
      {"free for the holder in another folder", [&] { return aaApi_FreeDocument(elsewhere, doc, tester); },
       AAERR_NOT_FOUND},
      {"free for oneself in another folder", [&] { return aaApi_FreeDocument(elsewhere, doc, other); },
       AAERR_NOT_FOUND},
      {"check-out in another folder", [&] { return aaApi_CheckOutDocument(elsewhere, doc, nullptr, nullptr, 0); },
       AAERR_NOT_FOUND},
      {"checked-out test in another folder", [&] { return aaApi_IsDocumentCheckedOut(elsewhere, doc); },
       AAERR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(c.error, aaApi_GetLastErrorId()) << c.what << ": " << Detail();
    ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
    EXPECT_EQ(tester, aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0)) << c.what;
  }
  EXPECT_EQ("alpha", ReadAll(Storage() + "/" + std::to_string(doc)));
  EXPECT_EQ("edited by tester", ReadAll(working));
  ASSERT_TRUE(pwc::SetCurrentUser("tester", false, &error)) << error;
  ASSERT_TRUE(aaApi_CheckInDocument(folder_, doc)) << Detail();
  EXPECT_EQ("edited by tester", Content(folder_, doc));
}

// The checks of a write call read inside its write transaction: a failing check, or a free of
// a document no one holds, ends it with nothing changed, no transaction left open and the
// datasource free for another writer at once.
TEST_F(Integrity, FailedChecksOfAWriteLeaveNothingAndNoLock) {
  const LONG locked = Doc("LOCKED"), free = Doc("ABC%1/B");
  const std::string missing = root_ + "/missing.bin";
  const std::wstring wmissing = W(missing);
  auto create = [&](LONG folder, const wchar_t* source, const wchar_t* file, const wchar_t* name) {
    LONG doc = 0, rec = 0;
    return aaApi_CreateDocument(&doc, folder, 0, 0, 0, 1, 0, 0, source, file, name, nullptr, nullptr, 1, 0, nullptr,
                                0, &rec);
  };
  AALINK elsewhere{1, aaApi_GetProjectIdByNamePath(L"Projects\\Other"), free};
  struct Case {
    const char* what;
    std::function<BOOL()> run;
    BOOL result;
    LONG error;   // 0: not looked at
  } cases[] = {
      {"creation under a taken name", [&] { return create(folder_, nullptr, L"new.dgn", L"abc_1/b"); }, 0,
       AAERR_DUPLICATE},
      {"creation under a taken file name", [&] { return create(folder_, nullptr, L"ABC_1_B.dgn", L"New"); }, 0,
       AAERR_DUPLICATE},
      {"creation in a missing folder", [&] { return create(99999, nullptr, L"new.dgn", L"New"); }, 0, AAERR_NOT_FOUND},
      {"creation from a missing file", [&] { return create(folder_, wmissing.c_str(), L"new.dgn", L"New"); }, 0,
       AAERR_FILE},
      {"free of another user's document", [&] { return aaApi_FreeDocument(folder_, locked, aaApi_GetCurrentUserId()); },
       0, AAERR_ACCESS_DENIED},
      {"free of a document no one holds", [&] { return aaApi_FreeDocument(folder_, free, aaApi_GetCurrentUserId()); },
       1, 0},
      {"free in the wrong folder", [&] { return aaApi_FreeDocument(elsewhere.lProjectId, free, 1); }, 0,
       AAERR_NOT_FOUND},
      {"record linked to a document of another folder", [&] { return aaApi_CreateEnvAttr(table_, &elsewhere, nullptr); },
       0, AAERR_NOT_FOUND},
  };
  ASSERT_GT(elsewhere.lProjectId, 0);
  const LONG documents = CountRows("SELECT count(*) FROM documents"), links = CountRows("SELECT count(*) FROM links");
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(sqlite3_db_filename(pwc::Db(), "main"), &other));
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.run()) << c.what;
    if (c.error) {
      EXPECT_EQ(c.error, aaApi_GetLastErrorId()) << c.what << ": " << Detail();
    }
    EXPECT_TRUE(sqlite3_get_autocommit(pwc::Db())) << c.what;
    // No busy wait: the other connection gets the write lock now or fails.
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr)) << c.what;
  }
  sqlite3_close(other);
  EXPECT_EQ(documents, CountRows("SELECT count(*) FROM documents"));
  EXPECT_EQ(links, CountRows("SELECT count(*) FROM links"));
  EXPECT_EQ(UserId("other"), CountRows(("SELECT out_user_id FROM documents WHERE id = " + std::to_string(locked)).c_str()));
  EXPECT_EQ(std::set<std::string>{}, Names(pwc::WorkingFolder()));
}

// The other connection is another process (the ds_checkout helper), run at the moment this
// connection has read the document as free and written nothing yet.
TEST_F(Integrity, TwoConnectionsCheckingOutOneDocumentExactlyOneWins) {
  LONG doc = Doc("ABC_1/B");
  struct Race {
    std::vector<std::string> args;
    ProgramRun other;
  } race{{DS_CHECKOUT, ds_, "other", std::to_string(folder_), std::to_string(doc)}, {}};
  pwc::SetTestHook("aaApi_CheckOutDocument:read",
                   [](void* r) { static_cast<Race*>(r)->other = RunProgram(static_cast<Race*>(r)->args); }, &race);
  wchar_t out[512] = L"";
  BOOL mine = aaApi_CheckOutDocument(folder_, doc, nullptr, out, 512);
  pwc::SetTestHook("aaApi_CheckOutDocument:read", nullptr, nullptr);
  EXPECT_EQ(0, race.other.code) << race.other.out;
  EXPECT_FALSE(mine);
  EXPECT_EQ(AAERR_CHECKED_OUT, aaApi_GetLastErrorId());
  EXPECT_FALSE(fs::exists(pwc::WorkingFolder() + "/ABC_1_B.dgn"));
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, doc));
  EXPECT_EQ(UserId("other"), aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0));

  // Two processes at once on a free document: one gets it, the other is told it is taken.
  LONG free = Doc("ABC%1/B");
  ProgramRun a, b;
  std::thread ta([&] { a = RunProgram({DS_CHECKOUT, ds_, "tester", std::to_string(folder_), std::to_string(free)}); });
  std::thread tb([&] { b = RunProgram({DS_CHECKOUT, ds_, "other", std::to_string(folder_), std::to_string(free)}); });
  ta.join();
  tb.join();
  std::multiset<int> codes{a.code, b.code};
  EXPECT_EQ((std::multiset<int>{0, 3}), codes) << a.out << b.out;
  ASSERT_EQ(1, aaApi_SelectDocument(folder_, free));
  EXPECT_EQ(UserId(a.code == 0 ? "tester" : "other"),
            aaApi_GetDocumentNumericProperty(DOC_PROP_OUTTOUSERID, 0));
}

// Whether a user who is neither owner nor group may run the program: every folder on its path
// searchable and the file executable by others.
bool OthersMayRun(const std::string& program) {
  struct stat st;
  if (stat(program.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  for (fs::path p = fs::path(program).parent_path(); !p.empty(); p = p.parent_path()) {
    if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

// A user who may read the datasource but not write it: reading commands of pwadmin and
// pwexplorer work, writing ones say that write access is missing. As root the tools run as
// "nobody" (uid 65534).
TEST_F(Integrity, AReadOnlyDatasourceSaysSoAndStillReads) {
  if (geteuid() == 0)
    for (const char* program : {PWADMIN, PWEXPLORER})
      if (!OthersMayRun(program))
        GTEST_SKIP() << "the unprivileged user cannot reach " << program << " (a checkout under a private home folder)";
  HAADMSBUFFER criteria = aaApi_SQueryCriDataBufferAddCriterion(nullptr, 0, 0x10, nullptr, nullptr, 6, 11, 0, L"ABC_1/B");
  const LONG made = aaApi_SQueryCreate(0, aaApi_GetCurrentUserId(), L"Mine", L"From Search List", criteria);
  aaApi_DmsDataBufferFree(criteria);
  ASSERT_NE(0, made) << Detail();
  pwc::CloseDatasource();
  std::string seed = root_ + "/more.seed";
  WriteAll(seed, "folder | Another\n");
  uid_t uid = geteuid() == 0 ? 65534 : 0;
  for (const std::string& p : {root_, ds_, Storage()}) chmod(p.c_str(), uid ? 0755 : 0555);
  for (auto& e : fs::directory_iterator(ds_))
    if (e.is_regular_file()) chmod(e.path().c_str(), 0444);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string expect;
  } cases[] = {
      {{"ls", "Projects\\Area\\Drawings"}, 0, "ABC_1/B  [ABC_1_B.dgn]"},
      {{"show", "Projects\\Area\\Drawings\\LOCKED"}, 0, "checked out:  by other"},
      {{"seed", seed}, 1, "no write access"},
      {{"create"}, 1, "exists already"},
      {{PWEXPLORER, "--user", "tester", "search", "Mine"}, 0, "Projects\\Area\\Drawings\\ABC_1/B"},
      {{PWEXPLORER, "ls", "Projects\\Area"}, 0, "Drawings"},
  };
  for (const Case& c : cases) {
    // pwadmin unless the case names pwexplorer first.
    bool explorer = c.args[0] == PWEXPLORER;
    std::vector<std::string> args{explorer ? PWEXPLORER : PWADMIN, "--datasource", ds_};
    args.insert(args.end(), c.args.begin() + (explorer ? 1 : 0), c.args.end());
    ProgramRun r = RunProgram(args, {"CORVANE_PREFIX=" + root_}, uid);
    EXPECT_EQ(c.code, r.code) << c.args[0] << ": " << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.expect)) << c.args[0] << ": " << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("not a Corvane datasource")) << r.out;
  }
  // In this process too, when it cannot write: every write is refused with the reason.
  if (!uid) {
    std::string error;
    ASSERT_TRUE(pwc::OpenDatasource(ds_, false, &error)) << error;
    EXPECT_TRUE(pwc::IsReadOnly());
    EXPECT_NE(0, Doc("ABC_1/B"));
    LONG doc = 0, rec = 0;
    EXPECT_FALSE(aaApi_CreateDocument(&doc, folder_, 0, 0, 0, 1, 0, 0, nullptr, L"ro.dgn", L"RO", nullptr,
                                      nullptr, 0, 0, nullptr, 0, &rec));
    EXPECT_EQ(AAERR_ACCESS_DENIED, aaApi_GetLastErrorId());
    EXPECT_NE(std::string::npos, Detail().find("no write access")) << Detail();
  }
  for (const std::string& p : {root_, ds_, Storage()}) chmod(p.c_str(), 0755);
  for (auto& e : fs::directory_iterator(ds_))
    if (e.is_regular_file()) chmod(e.path().c_str(), 0644);
}

}  // namespace
