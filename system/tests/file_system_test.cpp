#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "system/error.h"
#include "system/file_system.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace fs = std::filesystem;
using bastrel::FileSystem;
using bastrel::SystemError;

namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bastrel-fs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    start_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(root_);
  }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  static bool IsDir(const std::string& p) { return fs::is_directory(p); }

  fs::path root_;
  fs::path start_;
};

template <typename F>
uint32_t SystemErrorCode(F f) {
  try {
    f();
  } catch (const SystemError& e) {
    return e.Code();
  }
  ADD_FAILURE() << "no SystemError";
  return 0;
}

}  // namespace

TEST(FileSystemPaths, LocalPath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\data\\logs", "/data/logs"},
      {"d:/x", "/x"},
      {"C:", "."},
      {"a\\b/c", "a/b/c"},
      {"/var/lib", "/var/lib"},
      {"\\\\host\\c$\\x", "//host/c$/x"},
      {"1:\\x", "1:/x"},  // not a drive
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileSystem::LocalPath(c.in), c.out) << c.in;
  EXPECT_EQ(FileSystem::LocalPath(nullptr), "");
}

TEST(FileSystemPaths, DrivesNameTheOneTree) {
  EXPECT_EQ(FileSystem::drive(), 3);
  EXPECT_NO_THROW(FileSystem::chdrive(1));
  EXPECT_NO_THROW(FileSystem::chdrive(26));
  EXPECT_EQ(SystemErrorCode([] { FileSystem::chdrive(0); }), bastrel::ERR_INVALID_DRIVE);
  EXPECT_EQ(SystemErrorCode([] { FileSystem::chdrive(27); }), bastrel::ERR_INVALID_DRIVE);
  EXPECT_EQ(FileSystem::dpwd(0), FileSystem::pwd());
  EXPECT_EQ(FileSystem::dpwd(3), FileSystem::pwd());
  EXPECT_EQ(SystemErrorCode([] { FileSystem::dpwd(-1); }), bastrel::ERR_INVALID_DRIVE);
}

TEST_F(FileSystemTest, AbsolutePathAndDirExists) {
  fs::current_path(root_);
  std::string here = FileSystem::pwd();
  EXPECT_EQ(FileSystem::AbsolutePath("a\\b\\..\\c"), here + "/a/c");
  EXPECT_EQ(FileSystem::AbsolutePath("/x/./y/../z"), "/x/z");
  EXPECT_EQ(FileSystem::AbsolutePath("/x/y/"), "/x/y/");
  EXPECT_EQ(FileSystem::AbsolutePath(""), here);

  EXPECT_TRUE(FileSystem::dir_exists(here.c_str()));
  EXPECT_FALSE(FileSystem::dir_exists(Path("missing").c_str()));
  std::ofstream(Path("file")) << "x";
  EXPECT_FALSE(FileSystem::dir_exists(Path("file").c_str()));
  EXPECT_FALSE(FileSystem::dir_exists(nullptr));
  EXPECT_EQ(FileSystem::pwd(), here);
}

TEST_F(FileSystemTest, EnsurePathCreatesMissingLevelsWithoutMovingTheCurrentDirectory) {
  std::string before = FileSystem::pwd();

  FileSystem::EnsurePath(root_.string().c_str());  // exists: nothing happens
  EXPECT_EQ(FileSystem::pwd(), before);

  fs::create_directory(Path("one"));
  FileSystem::EnsurePath(Path("one/two").c_str());
  EXPECT_TRUE(IsDir(Path("one/two")));

  // Backslashes, a doubled separator and a trailing one.
  FileSystem::EnsurePath((root_.string() + "\\three\\\\four\\").c_str());
  EXPECT_TRUE(IsDir(Path("three/four")));

  // Relative to the current directory.
  fs::current_path(root_);
  FileSystem::EnsurePath("rel\\deep");
  EXPECT_TRUE(IsDir(Path("rel/deep")));
  EXPECT_EQ(fs::current_path(), root_);
  fs::current_path(before);
  EXPECT_EQ(FileSystem::pwd(), before);

  FileSystem::EnsurePath("");
  FileSystem::EnsurePath(nullptr);
}

TEST_F(FileSystemTest, EnsurePathFailsOnAFileInTheWay) {
  std::ofstream(Path("blocker")) << "x";
  EXPECT_EQ(SystemErrorCode([&] { FileSystem::EnsurePath(Path("blocker/below").c_str()); }),
            bastrel::ERR_ALREADY_EXISTS);
  EXPECT_FALSE(IsDir(Path("blocker/below")));
}

TEST_F(FileSystemTest, EnsurePathFromManyThreadsAtOnce) {
  std::string deep = Path("p/q/r/s/t/u/v/w");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      try {
        FileSystem::EnsurePath(deep.c_str());
      } catch (const std_error::Error&) {
        failures[i] = 1;
      }
    });
  for (auto& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_TRUE(IsDir(deep));
}

TEST_F(FileSystemTest, PushdPopdAndDestructor) {
  std::string start = FileSystem::pwd();
  fs::create_directories(Path("a/b"));
  std::string a = fs::canonical(Path("a")).string();
  std::string b = fs::canonical(Path("a/b")).string();
  {
    FileSystem dirs;
    EXPECT_EQ(dirs.pushd(a.c_str()), start);
    EXPECT_EQ(FileSystem::pwd(), a);
    EXPECT_EQ(dirs.pushd("b"), a);
    EXPECT_EQ(FileSystem::pwd(), b);

    // A failed pushd remembers nothing and stays put.
    EXPECT_EQ(SystemErrorCode([&] { dirs.pushd("nowhere"); }), bastrel::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(FileSystem::pwd(), b);

    dirs.popd();
    EXPECT_EQ(FileSystem::pwd(), a);
    dirs.pushd(b.c_str());
    // Destroyed with entries left: back to the first remembered directory.
  }
  EXPECT_EQ(FileSystem::pwd(), start);

  FileSystem idle;
  idle.popd();  // nothing remembered: nothing happens
  EXPECT_EQ(FileSystem::pwd(), start);

  // A remembered directory that has gone: popd throws and keeps the entry.
  fs::create_directory(Path("gone"));
  {
    FileSystem dirs;
    fs::current_path(Path("gone"));
    dirs.pushd(root_.string().c_str());
    fs::remove(Path("gone"));
    EXPECT_EQ(SystemErrorCode([&] { dirs.popd(); }), bastrel::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(fs::current_path(), root_);
    fs::create_directory(Path("gone"));
    dirs.popd();
    EXPECT_EQ(fs::current_path(), fs::path(Path("gone")));
  }
}

TEST_F(FileSystemTest, DirectoryOperations) {
  FileSystem::mkdir(Path("m").c_str());
  EXPECT_TRUE(IsDir(Path("m")));
  EXPECT_EQ(SystemErrorCode([&] { FileSystem::mkdir(Path("m").c_str()); }), bastrel::ERR_ALREADY_EXISTS);
  FileSystem::chdir(Path("m").c_str());
  EXPECT_EQ(fs::current_path(), fs::path(Path("m")));
  FileSystem::chdir(root_.string().c_str());
  FileSystem::rmdir(Path("m").c_str());
  EXPECT_FALSE(fs::exists(Path("m")));
  EXPECT_EQ(SystemErrorCode([&] { FileSystem::rmdir(Path("m").c_str()); }), bastrel::ERR_FILE_NOT_FOUND);
}

TEST_F(FileSystemTest, EnsureRemotePath) {
  auto driveError = [](const std::string& path) -> std::string {
    try {
      FileSystem::EnsureRemotePath(path.c_str());
    } catch (const SystemError& e) {
      return std::string("SystemError ") + e.Message();
    } catch (const std_error::Error& e) {
      EXPECT_EQ(e.Code(), 0u);
      EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
      return e.Message();
    }
    return "";
  };

  // No "$": nothing happens.
  EXPECT_EQ(driveError(Path("plain/dir/")), "");
  EXPECT_FALSE(fs::exists(Path("plain")));

  // Another machine's share cannot be reached.
  EXPECT_EQ(driveError("\\\\no-such-machine\\x$\\data\\"), "Drive x: does not exist");
  EXPECT_EQ(driveError("//no-such-machine/d$/data/"), "Drive d: does not exist");

  // This machine's share is its root: every level that ends in a separator
  // is made, the last part is not.
  std::string local = "\\\\localhost\\c$" + root_.string() + "/l1\\l2\\file.txt";
  EXPECT_EQ(driveError(local), "");
  EXPECT_TRUE(IsDir(Path("l1/l2")));
  EXPECT_FALSE(fs::exists(Path("l1/l2/file.txt")));
  EXPECT_EQ(driveError(local), "");  // again: levels that exist are passed over

  // A share reached through a folder of this tree (a mounted share).
  fs::create_directory(Path("pc$"));
  EXPECT_EQ(driveError(Path("pc$\\in\\side\\")), "");
  EXPECT_TRUE(IsDir(Path("pc$/in/side")));
  EXPECT_EQ(driveError(Path("none$/in/")), "Drive e: does not exist");

  // A level that cannot be made is reported, not passed over in silence.
  std::ofstream(Path("pc$/blocker")) << "x";
  EXPECT_EQ(driveError(Path("pc$/blocker/below/")).rfind("SystemError ", 0), 0u);
}
