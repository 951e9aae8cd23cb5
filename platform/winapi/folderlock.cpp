/*
 * Locks a folder through flock on its own descriptor, which fd_ keeps open while the lock is held.
 * Acquire first releases what the object held, so a failed attempt leaves it holding nothing.
 */
#include "winapi/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "winapi/winapi.h"

namespace win {

FolderLock::Result FolderLock::Acquire(std::string_view folder) {
  Release();
  std::string path = MapPath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close, which may change errno.
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::Busy : Result::Unavailable;
  }
  fd_ = fd;
  return Result::Held;
}

void FolderLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);   // closing the only descriptor drops the lock
  fd_ = -1;
}

}  // namespace win
