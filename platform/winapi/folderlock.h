// One run at a time in a folder: an exclusive lock on the folder itself, which the system drops
// when the holder ends, however it ends (no lock file is left behind).
#pragma once

#include <string_view>

namespace win {

class FolderLock {
 public:
  enum class Result { Held, Busy, Unavailable };
  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on a folder (Windows path text) without waiting. Busy: another process holds
  // it. Unavailable: the folder cannot be opened (it is then not held).
  Result Acquire(std::string_view folder);
  void Release();
  bool Holding() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace win
