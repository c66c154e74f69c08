#include "system/atomic_file.h"

#include "system/system_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bastrel-atomic-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::remove_all(root_);
  }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  static void Touch(const std::string& path) { std::ofstream(path) << "left"; }
  // The id of a process that has ended.
  static pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
  }

  fs::path root_;
  mode_t oldMask_ = 0;
};

TEST_F(AtomicFileTest, NewFilesTakeTheCallersModeAndExistingFilesKeepTheirs) {
  struct Case {
    const char* name;
    int existing;  // -1: no file yet
    mode_t asked;
    mode_t expected;
  };
  const Case cases[] = {
      {"new private", -1, bastrel::kPrivateFileMode, 0600},
      {"new shared", -1, bastrel::kSharedFileMode, 0644},  // less the umask
      {"existing 0640 asked private", 0640, bastrel::kPrivateFileMode, 0640},
      {"existing 0644 asked private", 0644, bastrel::kPrivateFileMode, 0644},
      {"existing 0600 asked shared", 0600, bastrel::kSharedFileMode, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    if (c.existing >= 0) {
      Touch(path);
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    bastrel::AtomicFile::Replace(path, std::string("new"), c.asked);
    EXPECT_EQ(ModeOf(path), c.expected);
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
  }
}

TEST_F(AtomicFileTest, TemporariesOfGoneProcessesAreRemovedOthersStay) {
  const std::string gone = std::to_string(GonePid());
  const std::string self = std::to_string(::getpid());
  const std::string stale = Path("data.kvd.tmp-" + gone + "-7");
  const std::string own = Path("data.kvd.tmp-" + self + "-900");  // a save of this process under way
  const std::string running = Path("data.kvd.tmp-1-3");           // init never ends
  const std::string otherFile = Path("other.kvd.tmp-" + gone + "-1");
  const std::string lookalike = Path("data.kvd.tmp-" + gone + "-x");
  for (const std::string& path : {stale, own, running, otherFile, lookalike}) Touch(path);

  bastrel::AtomicFile::Replace(Path("data.kvd"), std::string("model"), bastrel::kPrivateFileMode);
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& path : {own, running, otherFile, lookalike}) EXPECT_TRUE(fs::exists(path)) << path;

  // A batch clears those of its own targets when it commits.
  {
    bastrel::AtomicFileBatch batch;
    batch.Add(Path("other.kvd"), std::string("page"));
    EXPECT_TRUE(fs::exists(otherFile));
    batch.Commit();
  }
  EXPECT_FALSE(fs::exists(otherFile));
  EXPECT_TRUE(fs::exists(own));
}

// A batch replaces a file only when its bytes differ: one that holds them
// already keeps its inode (a reader that has it open, or a server that
// caches by inode and time, sees no change), anything else is replaced; the
// same for a file given in pieces.
TEST_F(AtomicFileTest, ABatchLeavesAFileThatHoldsTheBytesAlready) {
  struct Case {
    const char* name;
    const char* old;                      // null: no file yet
    std::vector<std::string_view> added;  // the pieces of the new bytes
    bool link;                            // the target is a link to a file holding old
    bool kept;
  };
  const Case cases[] = {
      {"same", "page", {"page"}, false, true},
      {"empty", "", {""}, false, true},
      {"same size", "pagf", {"page"}, false, false},
      {"longer", "pages", {"page"}, false, false},
      {"shorter", "pag", {"page"}, false, false},
      {"missing", nullptr, {"page"}, false, false},
      {"link to the same", "page", {"page"}, true, false},
      {"same in pieces", "page", {"pa", "", "ge"}, false, true},
      {"pieces differing at a seam", "page", {"pa", "gf"}, false, false},
      {"pieces longer", "page", {"page", "s"}, false, false},
  };
  bastrel::AtomicFileBatch batch;
  std::map<std::string, ino_t> before;
  auto inode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    if (c.old != nullptr) {
      std::ofstream(c.link ? path + ".real" : path) << c.old;
      if (c.link) fs::create_symlink(path + ".real", path);
      before[c.name] = inode(path);
    }
    batch.Add(path, c.added);
  }
  EXPECT_EQ(batch.size(), 7u);
  batch.Commit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string added;
    for (std::string_view piece : c.added) added += piece;
    EXPECT_EQ(text, added);
    EXPECT_FALSE(fs::is_symlink(path));
    if (c.old != nullptr) {
      EXPECT_EQ(inode(path) == before[c.name], c.kept);
    }
  }
}

// Pieces kept packed are compared with the file and written as they
// unpack: a file holding the unpacked bytes is left alone, one holding the
// packed ones is replaced.
TEST_F(AtomicFileTest, PackedPiecesAreComparedAndWrittenAsTheyUnpack) {
  const std::string packed = "#1";
  const std::vector<std::string_view> pieces = {"page ", packed};
  const bastrel::AtomicFileBatch::Decode decode = [&](std::string_view piece, std::string& buffer) {
    if (piece.data() != packed.data()) return piece;
    buffer = "one";
    return std::string_view(buffer);
  };
  std::ofstream(Path("unpacked")) << "page one";
  std::ofstream(Path("packed")) << "page #1";
  struct stat before {};
  ASSERT_EQ(::stat(Path("unpacked").c_str(), &before), 0);
  bastrel::AtomicFileBatch batch;
  for (const char* name : {"unpacked", "packed", "new"}) batch.Add(Path(name), pieces, decode);
  EXPECT_EQ(batch.size(), 2u);
  batch.Commit();
  for (const char* name : {"unpacked", "packed", "new"}) {
    std::ifstream in(Path(name));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "page one") << name;
  }
  struct stat after {};
  ASSERT_EQ(::stat(Path("unpacked").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A batch may hold files of several folders (an export's pages and those
// of another folder): each lands where it was named, no temporary stays in
// any of them, and a file that cannot be put in place is named in full.
TEST_F(AtomicFileTest, ABatchWritesIntoSeveralFoldersAndNamesTheFileThatFailed) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b" / "taken");
  Touch(Path("b/taken/inside"));
  {
    bastrel::AtomicFileBatch batch;
    batch.Add(Path("a/one"), std::string("1"));
    batch.Add(Path("b/two"), std::string("2"));
    batch.Add(Path("a/three"), std::string("3"));
    batch.Add(Path("top"), std::string("4"));
    batch.Commit();
  }
  const std::map<std::string, std::string> expected = {
      {"a/one", "1"}, {"a/three", "3"}, {"b/two", "2"}, {"b/taken/inside", "left"}, {"top", "4"}};
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    found[fs::relative(entry.path(), root_).string()] = {std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>()};
  }
  EXPECT_EQ(found, expected);

  bastrel::AtomicFileBatch batch;
  batch.Add(Path("a/one"), std::string("again"));
  batch.Add(Path("b/taken"), std::string("a folder is in the way"));
  try {
    batch.Commit();
    ADD_FAILURE() << "committed";
  } catch (const bastrel::SystemError& error) {
    EXPECT_NE(std::string(error.Message()).find("\"" + Path("b/taken") + "\" cannot be written"), std::string::npos)
        << error.Message();
  }
  for (const char* folder : {"a", "b"})
    for (const auto& entry : fs::directory_iterator(root_ / folder))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
