// The lock that tells an installer a monitor of this user runs.
#pragma once

#include <string>

namespace ipc {

inline constexpr char kUninstallMutexName[] = "MUTEX_Corvane_Uninstall";

// A shared lock on <runtime folder>/MUTEX_Corvane_Uninstall.lock, held while
// the object lives (every monitor holds one for its whole life).
class UninstallLock {
 public:
  // Throws bastrel::SystemError.
  explicit UninstallLock(const std::string& folder);
  ~UninstallLock();
  UninstallLock(const UninstallLock&) = delete;
  UninstallLock& operator=(const UninstallLock&) = delete;

  // Whether some monitor holds the lock of a runtime folder.
  static bool Held(const std::string& folder);

 private:
  int fd_ = -1;
};

}  // namespace ipc
