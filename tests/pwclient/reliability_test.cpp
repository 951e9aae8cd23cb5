// Reliability: a writer killed mid-write, two processes on one datasource, and files that are
// not datasources of this schema.
#include <signal.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/bounded_wait.h"
#include "fixture.h"

// Passed to posix_spawn so that the writer runs with the test's own environment.
extern char** environ;

namespace {

// A child process whose standard output the test reads line by line, each line and its end
// waited for within the bounds of common/bounded_wait.h.
struct Child {
  // Stays -1 when the child could not be started, so a test checks it before sending a signal:
  // kill with -1 would go to every process it may reach.
  pid_t pid = -1;
  int out = -1;
  std::string pending;   // read but not yet taken as a line
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end of the pipe becomes the child's standard output. The child has no use for the
    // read end, so it is closed there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which last through the spawn call. The list must
    // end with a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The first argument must be a path, since posix_spawn does not search PATH. After a failure
    // the content of pid is not defined, so it is set back to -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The test must give up its own write end, or a read would not see the end of the output after
    // the child is gone.
    close(fds[1]);
    out = fds[0];
  }
  // The next line with its "\n"; "" at the end of the output or when none came in time.
  std::string Line() {
    size_t end;
    // A read can bring part of a line or several. After "round 1\nrou" the call returns "round
    // 1\n" and keeps "rou" for the next one.
    while ((end = pending.find('\n')) == std::string::npos) {
      char buf[256];
      if (out < 0 || !corvane_test::WaitForReadable(out, "a line from the writer")) return "";
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return "";
      pending.append(buf, size_t(n));
    }
    std::string line = pending.substr(0, end + 1);
    pending.erase(0, end + 1);
    return line;
  }
  int Wait() {
    int status = 0;
    // The pipe is closed after the child has ended, because writing to a pipe without a reader
    // would kill it with SIGPIPE.
    corvane_test::WaitForEnd(pid, status, "the writer");
    if (out >= 0) close(out);
    out = -1;
    return status;
  }
};

class Reliability : public DatasourceTest {
 protected:
  // Creates `count` documents with records; their record ids are first..last.
  void MakeRecords(int count) {
    first_ = last_ = 0;
    for (int i = 0; i < count; ++i) {
      LONG doc = 0, rec = 0;
      std::wstring name = L"REL-" + std::to_wstring(i);
      ASSERT_TRUE(aaApi_CreateDocument(&doc, folder_, 0, 0, 10, 1, 0, 0, L"", nullptr, name.c_str(),
                                       nullptr, nullptr, 0, 0, nullptr, 0, &rec));
      if (!first_) first_ = rec;
      last_ = rec;
    }
    // The writers and CheckWhole are given just the first and last id, so the ids must have no
    // gaps: 300 records starting at 5 have to end at 304.
    ASSERT_EQ(count, last_ - first_ + 1);
  }
  std::vector<std::string> Writer(LONG first, LONG last, int rounds) {
    return {DS_WRITER, ds_, std::to_string(table_), std::to_string(first), std::to_string(last), std::to_string(rounds)};
  }
  // Every record's ten columns hold one value: "", or "rN". Returns the highest N seen.
  int CheckWhole() {
    int highest = 0;
    for (LONG rec = first_; rec <= last_; ++rec) {
      LONG cols = 0;
      EXPECT_EQ(1, aaApi_SelectLinkDataByObject(table_, LINKDATA_OBJECT_RECORD, rec, 0, nullptr, &cols, nullptr, 0));
      std::string v = U(aaApi_GetLinkDataColumnValue(0, 1));
      // Positions 1 to 10 are compared with position 1. A record caught halfway through a write
      // would show two different values.
      for (LONG c = 2; c <= 10; ++c) EXPECT_EQ(v, U(aaApi_GetLinkDataColumnValue(0, c))) << "record " << rec;
      // "r12" counts as 12. An empty value means the record has not been written yet and leaves
      // highest alone.
      if (v.size() > 1 && v[0] == 'r') highest = std::max(highest, std::stoi(v.substr(1)));
    }
    return highest;
  }
  LONG first_ = 0, last_ = 0;
};

TEST_F(Reliability, AKilledWriterLeavesEachRecordWhollyOldOrNew) {
  MakeRecords(300);
  // Far more rounds than can finish before the kill, so the writer is still at work when it comes.
  Child child(Writer(first_, last_, 100000));
  ASSERT_GT(child.pid, 0);
  std::string line;
  // Also ends on "", so a writer that stopped early fails the next check instead of keeping the
  // loop going.
  while ((line = child.Line()) != "" && line != "round 3\n") {
  }
  ASSERT_EQ("round 3\n", line);
  // SIGKILL cannot be caught, so the writer gets no chance to finish or undo its write.
  kill(child.pid, SIGKILL);
  int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  // A lower bound, because the writer may get further between printing the line and being killed.
  EXPECT_GE(CheckWhole(), 3);
  sqlite3_stmt* st = nullptr;
  // SQLite answers with the single row "ok" when it finds no damage in the file.
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(pwc::Db(), "PRAGMA integrity_check", -1, &st, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
  EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
}

TEST_F(Reliability, TwoProcessesWriteOneDatasource) {
  MakeRecords(100);
  Child a(Writer(first_, last_, 20)), b(Writer(first_, last_, 20));
  // This process writes too, between them.
  LONG title1 = 2;
  for (int i = 0; i < 50; ++i) {
    // Ids 2 to 11 are the positions 1 to 10 that CheckWhole reads. The ten values go out in one
    // flush, so the record changes as a whole.
    for (LONG c = title1; c <= 11; ++c) ASSERT_TRUE(aaApi_UpdateLinkDataColumnValue(table_, c, L"r0"));
    ASSERT_TRUE(aaApi_UpdateEnvAttr(table_, first_ + i));
  }
  int sa = a.Wait(), sb = b.Wait();
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  // This process writes "r0" to the first 50 records alone, so the other 50 must end at r20
  // whatever the timing.
  EXPECT_EQ(20, CheckWhole());
}

TEST_F(Reliability, FilesThatAreNotDatasourcesAreLeftUntouched) {
  pwc::CloseDatasource();
  // A datasource of another schema version.
  std::string other = root_ + "/old";
  std::string error;
  ASSERT_TRUE(pwc::OpenDatasource(other, true, &error)) << error;
  pwc::CloseDatasource();
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((other + "/datasource.db").c_str(), &db));
  // In this journal mode no -wal or -shm file stays beside the database, so the listings below
  // start from a plain folder.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99", nullptr, nullptr, nullptr));
  sqlite3_close(db);
  // Another program's SQLite file, and a plain text file.
  std::string foreign = root_ + "/foreign.db";
  ASSERT_EQ(SQLITE_OK, sqlite3_open(foreign.c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1)", nullptr, nullptr, nullptr));
  sqlite3_close(db);
  std::string text = root_ + "/text/datasource.db";
  std::filesystem::create_directories(root_ + "/text");
  WriteAll(text, "this is not a database, just some text that is long enough to have a header....");

  // A datasource can be given as its folder or, as with the foreign file, as the database file
  // itself.
  struct Case { std::string open, file, expect; } cases[] = {
      {other, other + "/datasource.db", "schema version 99"},
      {foreign, foreign, "not a Corvane datasource"},
      {root_ + "/text", text, "not a Corvane datasource"},
  };
  for (const Case& c : cases) {
    std::string before = ReadAll(c.file);
    // Lists the folder around the file to catch journals or other files an attempt leaves behind.
    // The names are sorted because the iterator's order is not fixed.
    auto listing = [&] {
      std::vector<std::string> names;
      for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(c.file).parent_path()))
        names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    auto filesBefore = listing();
    // With create set, an existing file must still be refused and not be turned into a new
    // datasource.
    for (bool create : {false, true}) {
      error.clear();
      EXPECT_FALSE(pwc::OpenDatasource(c.open, create, &error)) << c.open;
      EXPECT_NE(std::string::npos, error.find(c.expect)) << error;
      EXPECT_FALSE(pwc::IsOpen());
    }
    EXPECT_EQ(before, ReadAll(c.file)) << c.file;
    EXPECT_EQ(filesBefore, listing()) << c.file;
  }
}

}  // namespace
