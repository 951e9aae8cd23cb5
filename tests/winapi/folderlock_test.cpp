// The folder lock: one holder at a time, whether the second comes from another process or from
// another lock in the same one; a release or the holder's death (however it dies) lets the next in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/bounded_wait.h"
#include "winapi/folderlock.h"

namespace {

using Result = win::FolderLock::Result;

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-folderlock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // What a fresh process gets when it tries the folder: its exit code names the result.
  Result TryInAChild() {
    pid_t pid = fork();
    if (pid == 0) {
      win::FolderLock lock;
      _exit(static_cast<int>(lock.Acquire(folder_)));
    }
    int status = 0;
    EXPECT_TRUE(corvane_test::WaitForEnd(pid, status, "a child trying the folder lock"));
    EXPECT_TRUE(WIFEXITED(status));
    return static_cast<Result>(WEXITSTATUS(status));
  }

  std::string folder_;
};

TEST_F(FolderLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
  win::FolderLock first, second;
  ASSERT_EQ(first.Acquire(folder_), Result::Held);
  EXPECT_TRUE(first.Holding());
  EXPECT_EQ(second.Acquire(folder_), Result::Busy);         // another descriptor in this process
  EXPECT_EQ(second.Acquire(folder_ + "/"), Result::Busy);   // the same folder spelt otherwise
  EXPECT_FALSE(second.Holding());
  EXPECT_EQ(TryInAChild(), Result::Busy);                   // another process

  first.Release();
  EXPECT_FALSE(first.Holding());
  EXPECT_EQ(TryInAChild(), Result::Held);
  ASSERT_EQ(second.Acquire(folder_), Result::Held);
  EXPECT_EQ(first.Acquire(folder_), Result::Busy);
  EXPECT_EQ(TryInAChild(), Result::Busy);
  ASSERT_EQ(second.Acquire(folder_), Result::Held) << "the holder may take its folder again";
  EXPECT_EQ(first.Acquire(folder_), Result::Busy);
  {
    win::FolderLock scoped;
    second.Release();
    ASSERT_EQ(scoped.Acquire(folder_), Result::Held);
    EXPECT_EQ(first.Acquire(folder_), Result::Busy);
  }
  EXPECT_EQ(first.Acquire(folder_), Result::Held);   // the destructor released
}

TEST_F(FolderLockTest, HolderKilledFreesTheFolder) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    win::FolderLock lock;
    char r = static_cast<char>(lock.Acquire(folder_));
    if (write(ready[1], &r, 1) != 1) _exit(1);
    for (;;) pause();   // holds until killed
  }
  close(ready[1]);
  char r = -1;
  if (!corvane_test::WaitForReadable(ready[0], "the child's word that it tried the lock")) kill(pid, SIGKILL);
  ASSERT_EQ(read(ready[0], &r, 1), 1);   // the child holds the lock once it has written
  close(ready[0]);
  ASSERT_EQ(static_cast<Result>(r), Result::Held);

  win::FolderLock mine;
  EXPECT_EQ(mine.Acquire(folder_), Result::Busy);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_TRUE(corvane_test::WaitForEnd(pid, status, "the killed lock holder"));   // reaped: its descriptors are closed
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(mine.Acquire(folder_), Result::Held);
}

TEST_F(FolderLockTest, FolderThatCannotBeOpenedIsUnavailable) {
  const std::string file = folder_ + "/plain.txt";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  for (const std::string& path : {std::string(), folder_ + "/missing", file}) {
    win::FolderLock lock;
    EXPECT_EQ(lock.Acquire(path), Result::Unavailable) << path;
    EXPECT_FALSE(lock.Holding()) << path;
  }
}

}  // namespace
