/*
 * Checks which folder the runtime folder code picks, which folders it refuses, and when the
 * uninstall lock counts as held. The tests work in temporary directories, handed over through
 * XDG_RUNTIME_DIR, a RuntimePlaces value or a plain path. Cases that need a folder of another user
 * are added only when running as root, since chown to a foreign id needs that right.
 */
#include "platform/ipc/runtime_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc/uninstall_lock.h"
#include "platform/logger/logger_manager.h"
#include "system/system_error.h"
#include "tests/support/peers/process_peer.h"

namespace {

TEST(RuntimeFolderTest, IsAPrivateFolderUnderTheUsersRuntimeFolder) {
  peers_test::TempDir runtime;
  const char* saved = ::getenv("XDG_RUNTIME_DIR");
  // Copied before setenv, which may invalidate the pointer from getenv; afterwards saved only
  // tells whether the variable was set at all.
  const std::string restore = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::string folder = ipc::RuntimeFolder();
  // Put back before the first assertion, because a failing ASSERT leaves the test at once and
  // later tests would see the changed variable.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");

  EXPECT_EQ(folder, runtime.Path() + "/corvane");
  struct stat st {};
  // lstat does not follow a link, so a link to a directory would fail the S_ISDIR check.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder that somebody else could reach or hand us is refused, never used.
TEST(RuntimeFolderTest, RefusesAFolderOthersCanReach) {
  peers_test::TempDir runtime;
  const std::string open = runtime / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask: under 077 the 0755 would become 0700, a private folder.
  // chmod sets the bits exactly.
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  const std::string target = runtime / "target";
  // The target is private itself, so only the link can be the reason for the refusal.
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

// Anybody can take /tmp/corvane-<uid> before us. Without a runtime folder
// the start then goes on in a private folder of the user's cache, the same
// for every start, and the log says why.
TEST(RuntimeFolderTest, ATemporaryNameTakenByOthersFallsBackToThePrivateCache) {
  struct Collector : Logger::CommonLogger {
    Collector() { Logger::LoggerManager::GetInstance()->RegisterLogger(this); }
    // The body runs before the members are destroyed, so the logger is deregistered while mutex
    // and texts still exist.
    ~Collector() override { Logger::LoggerManager::GetInstance()->RemoveLogger(this); }
    using Logger::CommonLogger::LogEvent;
    bool LogEvent(Logger::LogItem* item) override {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(item->Message());
      return true;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
  };
  const std::string uid = std::to_string(::geteuid());
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> takers = {
      {"an open folder",
       [](const std::string& p) {
         // A failing ASSERT returns from the lambda only: the test is marked failed, but the loop
         // below goes on.
         ASSERT_EQ(::mkdir(p.c_str(), 0777), 0);
         ::chmod(p.c_str(), 0777);
       }},
      {"a link", [](const std::string& p) { ASSERT_EQ(::symlink("/", p.c_str()), 0); }},
      {"a file", [](const std::string& p) { peers_test::WriteText(p, ""); }},
  };
  if (::geteuid() == 0)
    takers.emplace_back("another user's folder", [](const std::string& p) {
      ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    });
  for (const auto& [what, take] : takers) {
    SCOPED_TRACE(what);
    peers_test::TempDir tmp;
    peers_test::TempDir home;
    const std::string taken = tmp / ("corvane-" + uid);
    take(taken);
    ipc::RuntimePlaces places;
    places.temporary = tmp.Path();
    places.cache = home / "cache";
    // A new collector each round, so texts.front() is the first message of this round and not of
    // an earlier taker.
    Collector log;
    const std::string folder = ipc::RuntimeFolder(places);
    // rfind with position 0 matches only at the start, making this a prefix test; what follows
    // "runtime-" is left open.
    EXPECT_EQ(folder.rfind(home / "cache/corvane/runtime-", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(ipc::RuntimeFolder(places), folder) << "a second start meets the first";
    // Must stop here when empty, as front() on an empty vector is undefined.
    ASSERT_FALSE(log.texts.empty());
    EXPECT_NE(log.texts.front().find(taken), std::string::npos) << log.texts.front();
    EXPECT_NE(log.texts.front().find(folder), std::string::npos) << log.texts.front();
  }
  // Free, the name in the temporary folder is made and used as before.
  peers_test::TempDir tmp;
  ipc::RuntimePlaces places;
  places.temporary = tmp.Path();
  places.cache = tmp / "cache";
  EXPECT_EQ(ipc::RuntimeFolder(places), tmp / ("corvane-" + uid));
}

TEST(UninstallLockTest, TellsWhileAMonitorHoldsIt) {
  peers_test::TempDir runtime;
  EXPECT_FALSE(ipc::UninstallLock::Held(runtime.Path()));
  {
    ipc::UninstallLock one(runtime.Path());
    ipc::UninstallLock two(runtime.Path());  // shared: every instance holds one
    EXPECT_TRUE(ipc::UninstallLock::Held(runtime.Path()));
  }
  // Both locks were destroyed at the end of the block.
  EXPECT_FALSE(ipc::UninstallLock::Held(runtime.Path()));
}

}  // namespace
