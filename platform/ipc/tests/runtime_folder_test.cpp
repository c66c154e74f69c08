#include "platform/ipc/runtime_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ipc/uninstall_lock.h"
#include "system/system_error.h"
#include "tests/support/peers/process_peer.h"

namespace {

TEST(RuntimeFolderTest, IsAPrivateFolderUnderTheUsersRuntimeFolder) {
  peers_test::TempDir runtime;
  const char* saved = ::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::string folder = ipc::RuntimeFolder();
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");

  EXPECT_EQ(folder, runtime.Path() + "/corvane");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder that somebody else could reach or hand us is refused, never used.
TEST(RuntimeFolderTest, RefusesAFolderOthersCanReach) {
  peers_test::TempDir runtime;
  const std::string open = runtime / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  const std::string target = runtime / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  const std::string link = runtime / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::vector<std::string> refused{open, link};
  if (::geteuid() == 0) {
    const std::string foreign = runtime / "foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    refused.push_back(foreign);
  }
  for (const std::string& folder : refused)
    EXPECT_THROW(ipc::EnsurePrivateFolder(folder), bastrel::SystemError) << folder;
}

TEST(UninstallLockTest, TellsWhileAMonitorHoldsIt) {
  peers_test::TempDir runtime;
  EXPECT_FALSE(ipc::UninstallLock::Held(runtime.Path()));
  {
    ipc::UninstallLock one(runtime.Path());
    ipc::UninstallLock two(runtime.Path());  // shared: every instance holds one
    EXPECT_TRUE(ipc::UninstallLock::Held(runtime.Path()));
  }
  EXPECT_FALSE(ipc::UninstallLock::Held(runtime.Path()));
}

}  // namespace
