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

// Every file below root, relative path to bytes (links as "-> target").
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      found[name + "/"] = "";
    } else {
      std::ifstream in(entry.path());
      found[name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  return found;
}

class FileTransactionTest : public AtomicFileTest {
 protected:
  void SetUp() override {
    AtomicFileTest::SetUp();
    fs::create_directories(root_ / "files");
    fs::create_directories(root_ / "state");
    std::ofstream(Path("files/kept")) << "old kept";
    std::ofstream(Path("files/gone")) << "old gone";
    ::chmod(Path("files/kept").c_str(), 0640);
    before_ = Tree(root_ / "files");
  }
  std::string Journal() const { return Path("state/journal"); }
  // The caller's undo: its notes, in the order it got them.
  bastrel::FileTransaction::Undo Recorder() {
    return [this](const bastrel::FileTransaction::Notes& notes) { undone_.push_back(notes); };
  }
  // Stages the change the tests make: kept replaced, new made in a new
  // folder, gone removed.
  void Stage(bastrel::FileTransaction& tx) const {
    const size_t kept = tx.Stage(Path("files/kept"), 0644, 8);
    tx.Write(kept, "new ", 4);
    tx.Write(kept, "kept", 4);
    tx.Finish(kept);
    const size_t made = tx.Stage(Path("files/deep/new"), 0644, 3);
    tx.Write(made, "new", 3);
    tx.Finish(made);
    tx.Remove(Path("files/gone"));
    tx.Note("settings", std::string("old\0settings", 12));
  }
  const std::map<std::string, std::string> after_ = {{"kept", "new kept"}, {"deep/", ""}, {"deep/new", "new"}};
  std::map<std::string, std::string> before_;
  std::vector<bastrel::FileTransaction::Notes> undone_;
};

TEST_F(FileTransactionTest, CommitPutsEveryFileInPlaceAndLeavesNothingBehind) {
  {
    // A journal's missing folder is made for its owner alone.
    bastrel::FileTransaction first(Path("private/journal"), nullptr);
    EXPECT_EQ(0700u, ModeOf(Path("private")));
  }
  {
    bastrel::FileTransaction tx(Journal(), Recorder());
    Stage(tx);
    EXPECT_EQ("old kept", Tree(root_ / "files")["kept"]) << "nothing changes before the commit";
    tx.Begin();
    tx.Commit();
  }
  EXPECT_EQ(after_, Tree(root_ / "files"));
  EXPECT_EQ(0640u, ModeOf(Path("files/kept"))) << "the replaced file keeps its mode";
  EXPECT_EQ(0644u, ModeOf(Path("files/deep/new"))) << "a new one gets the mode asked for";
  EXPECT_TRUE(undone_.empty());
  EXPECT_EQ((std::map<std::string, std::string>{{"journal.lock", ""}}), Tree(root_ / "state"));
}

TEST_F(FileTransactionTest, AFailureOrAnEndWithoutCommitPutsEverythingBack) {
  const struct {
    const char* name;
    int how;  // 0 no commit, 1 a rename fails half-way, 2 a staged file is a folder
    bool undoCalled;
  } cases[] = {{"ended before Begin", 0, false}, {"a rename fails after another", 1, true}, {"a folder", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    undone_.clear();
    try {
      bastrel::FileTransaction tx(Journal(), Recorder());
      Stage(tx);
      if (c.how == 2) tx.Stage(Path("files"), 0644, 0);
      if (c.how == 1) {
        const size_t last = tx.Stage(Path("files/blocked"), 0644, 1);
        tx.Write(last, "x", 1);
        tx.Finish(last);
        tx.Begin();
        // A folder takes its place after Begin: its rename fails at Commit,
        // after the others were renamed.
        fs::create_directories(root_ / "files/blocked/in");
        tx.Commit();
      }
    } catch (const bastrel::SystemError& error) {
      EXPECT_NE(std::string::npos, std::string(error.Message()).find(c.how == 1 ? "blocked" : "files\" is a folder"))
          << error.Message();
    }
    fs::remove_all(root_ / "files/blocked");
    EXPECT_EQ(before_, Tree(root_ / "files"));
    ASSERT_EQ(c.undoCalled ? 1u : 0u, undone_.size());
    if (c.undoCalled) {
      EXPECT_EQ((bastrel::FileTransaction::Notes{{"settings", std::string("old\0settings", 12)}}), undone_[0]);
    }
    EXPECT_FALSE(fs::exists(Journal()));
  }
}

TEST_F(FileTransactionTest, ADeadTransactionIsUndoneOrKeptByTheNextOne) {
  const struct {
    const char* name;
    int stage;  // where the process ends: 0 staged, 1 begun, 2 committed
    bool undone;
  } cases[] = {{"staged", 0, false}, {"begun", 1, true}, {"committed", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    undone_.clear();
    const pid_t child = ::fork();
    if (child == 0) {
      bastrel::FileTransaction tx(Journal(), nullptr);
      Stage(tx);
      if (c.stage >= 1) tx.Begin();
      if (c.stage >= 2) tx.Commit();
      // Ends without its destructors, as a killed process would.
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_EQ(c.stage < 2, fs::exists(Journal()));
    // Recover finds the journal; a new transaction would too.
    bastrel::FileTransaction::Recover(Journal(), Recorder());
    EXPECT_EQ(c.stage == 2 ? after_ : before_, Tree(root_ / "files"));
    EXPECT_EQ(c.undone ? 1u : 0u, undone_.size());
    EXPECT_FALSE(fs::exists(Journal()));
    // Back to the old files for the next case.
    if (c.stage == 2) {
      fs::remove_all(root_ / "files/deep");
      std::ofstream(Path("files/kept")) << "old kept";
      std::ofstream(Path("files/gone")) << "old gone";
    }
  }
}

}  // namespace
