/*
 * Holds a shared flock on a lock file while an object lives; a static probe detects holders by
 * briefly trying for an exclusive one.
 */
#include "uninstall_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "runtime_folder.h"

namespace ipc {

namespace {

int OpenLock(const std::string& folder) {
  const std::string path = folder + "/" + kUninstallMutexName + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno(errno, "cannot open " + path);
  return fd;
}

}  // namespace

UninstallLock::UninstallLock(const std::string& folder) : fd_(OpenLock(folder)) {
  int rc;
  do rc = ::flock(fd_, LOCK_SH);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close() may overwrite errno, so the reason is saved first.
    const int err = errno;
    ::close(fd_);
    ThrowErrno(err, "cannot lock " + std::string(kUninstallMutexName));
  }
}

UninstallLock::~UninstallLock() { ::close(fd_); }

bool UninstallLock::Held(const std::string& folder) {
  const int fd = OpenLock(folder);
  // The fresh descriptor conflicts even with a shared lock taken in this same process; any flock
  // failure counts as held.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

}  // namespace ipc
