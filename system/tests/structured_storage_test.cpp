#include "system/structured_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/error.h"

namespace fs = std::filesystem;
using namespace bastrel;

namespace {

// The result code a call throws; 0 when it throws nothing.
uint32_t CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std_error::Error& e) {
    return e.Code();
  }
  return 0;
}

std::string ReadAll(DocStream& stream) {
  stream.Seek(0, STREAM_SEEK_SET);
  std::string out;
  char buffer[1000];
  for (uint32_t n; (n = stream.Read(buffer, sizeof buffer)) != 0;) out.append(buffer, n);
  return out;
}

void WriteText(DocStream& stream, const std::string& text) {
  EXPECT_EQ(stream.Write(text.data(), static_cast<uint32_t>(text.size())), text.size());
}

// Names and types of a storage's elements, in enumeration order.
std::string List(DocStorage& storage) {
  std::string out;
  DocStorageEnum& e = storage.EnumElements();
  while (e.Next()) {
    EXPECT_TRUE(e.IsValid());
    out += e.Current().get_Name() + (e.Current().get_Type() == STGTY_STORAGE ? "/ " : " ");
  }
  EXPECT_FALSE(e.IsValid());
  return out;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr int kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr int kTransacted = kWrite | STGM_TRANSACTED;
constexpr int kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

class StructuredStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bastrel-stg-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A document with a stream in the root and a storage holding a large
  // stream (past the small-block limit), an empty one and a storage.
  void MakeSample(const std::string& path) {
    DocStorage root(path.c_str(), kWrite);
    DocStream note = root.OpenStream("Note", kWrite);
    WriteText(note, "hello");
    DocStorage data = root.OpenStorage("Data", kWrite);
    DocStream big = data.OpenStream("\005Big stream", kWrite);
    for (int i = 0; i < 3000; ++i) WriteText(big, std::to_string(i) + ",");
    data.OpenStream("Empty", kWrite);
    data.OpenStorage("Inner", kWrite).OpenStream("caf\xC3\xA9", kWrite).Write("x", 1);
    root.Commit();
  }
  static std::string BigText() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",";
    return text;
  }

  fs::path dir_;
};

TEST_F(StructuredStorageTest, ADocumentRoundTripsThroughItsFile) {
  const std::string path = Path("sample.stg");
  {
    // Opening a file that is not there creates it, empty, at once.
    DocStorage created(path.c_str(), kWrite);
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(FileBytes(path).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");  // a compound file's signature
    DocStorage again(path.c_str(), kRead);
    DocStorageEnum& e = again.EnumElements();
    EXPECT_FALSE(e.Next());
    EXPECT_FALSE(e.IsValid());
    EXPECT_EQ(e.Current().get_Name(), "");
  }
  const CTime before = CTime::GetCurrentTime() - 1;
  MakeSample(path);

  DocStorage root(path.c_str(), kRead);
  EXPECT_EQ(root.get_Name(), path);
  EXPECT_EQ(root.get_Parent(), nullptr);
  EXPECT_EQ(List(root), "Data/ Note ");
  DocStorage data = root.OpenStorage("data", kRead);  // names ignore case
  EXPECT_EQ(data.get_Parent()->get_Name(), path);
  EXPECT_EQ(List(data), "\005Big stream Empty Inner/ ");
  DocStream big = data.OpenStream("\005BIG STREAM", kRead);
  EXPECT_EQ(ReadAll(big), BigText());
  EXPECT_EQ(big.Stat().get_Size(), BigText().size());
  EXPECT_EQ(big.Stat().get_Type(), static_cast<uint32_t>(STGTY_STREAM));
  EXPECT_EQ(big.Stat().get_Mode(), static_cast<uint32_t>(kRead));
  EXPECT_EQ(data.OpenStream("Empty", kRead).Stat().get_Size(), 0u);
  DocStream note = root.OpenStream("Note", kRead);
  EXPECT_EQ(ReadAll(note), "hello");
  DocStream inner = data.OpenStorage("Inner", kRead).OpenStream("CAF\xC3\xA9", kRead);
  EXPECT_EQ(ReadAll(inner), "x");
  const DocStat& stat = data.Stat();
  EXPECT_GE(stat.get_MTime(), before);  // kept in the file
  EXPECT_EQ(stat.get_Name(), "Data");
  EXPECT_EQ(stat.get_Type(), static_cast<uint32_t>(STGTY_STORAGE));
  EXPECT_EQ(List(root), "Data/ Note ");  // reading changed nothing
}

TEST_F(StructuredStorageTest, AClassIdInTheFileIsKept) {
  const std::string path = Path("class.stg");
  MakeSample(path);
  // The root's directory entry is the first of the directory, whose first
  // sector the header names; its class identifier sits at offset 0x50.
  std::string bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 0x34u);
  uint32_t sector = 0;
  memcpy(&sector, &bytes[0x30], 4);
  size_t at = (static_cast<size_t>(sector) + 1) * 512 + 0x50;
  ASSERT_LT(at + 16, bytes.size());
  const DocClassId id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  memcpy(&bytes[at], id.data(), id.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  {
    DocStorage root(path.c_str(), kWrite);
    EXPECT_EQ(root.Stat().get_CLSID(), id);
    root.OpenStream("More", kWrite).Write("m", 1);
    root.Commit();
  }
  DocStorage root(path.c_str(), kRead);
  EXPECT_EQ(root.Stat().get_CLSID(), id);
  EXPECT_EQ(List(root), "Data/ More Note ");
}

TEST_F(StructuredStorageTest, StreamsSeekReadWriteAndCopy) {
  DocStorage root(Path("s.stg").c_str(), kWrite);
  DocStream a = root.OpenStream("A", kWrite);
  WriteText(a, "0123456789");
  EXPECT_EQ(a.Seek(-3, STREAM_SEEK_END), 7u);
  char two[2];
  EXPECT_EQ(a.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "78");
  EXPECT_EQ(a.Seek(1, STREAM_SEEK_CUR), 10u);
  EXPECT_EQ(a.Read(two, 2), 0u);  // at the end
  EXPECT_EQ(CodeOf([&] { a.Seek(-11, STREAM_SEEK_END); }), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(a.Seek(0, STREAM_SEEK_CUR), 10u);  // a refused seek moves nothing
  a.Seek(12, STREAM_SEEK_SET);
  WriteText(a, "Z");  // past the end: the gap is zeros
  EXPECT_EQ(ReadAll(a), std::string("0123456789\0\0Z", 13));
  a.SetSize(4);
  EXPECT_EQ(ReadAll(a), "0123");

  // Copies of an object share the seek position.
  DocStream same = a;
  a.Seek(1, STREAM_SEEK_SET);
  EXPECT_EQ(same.Seek(0, STREAM_SEEK_CUR), 1u);

  DocStream b = root.OpenStream("B", kWrite);
  WriteText(b, "bb");
  uint64_t read = 0, written = 0;
  a.CopyTo(b, 100, &read, &written);  // from 1 to the end, after "bb"
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(ReadAll(b), "bb123");
  b.Seek(1, STREAM_SEEK_SET);
  DocStream b2 = root.OpenStream("B", kWrite);  // the same stream, a position of its own
  b2.Seek(3, STREAM_SEEK_SET);
  b.CopyTo(b2, 2, &read, &written);  // onto itself: "b1" read, then written at 3
  EXPECT_EQ(ReadAll(b), "bb1b1");
}

// CloneFromSelf is for the classes built on the stream.
class ClonableStream : public DocStream {
 public:
  using DocStream::DocStream;
  void Clone() { CloneFromSelf(); }
};

TEST_F(StructuredStorageTest, AClonedStreamHasItsOwnPosition) {
  DocStorage root(Path("c.stg").c_str(), kWrite);
  ClonableStream one("S", root, kWrite);
  WriteText(one, "abcdef");
  one.Seek(2, STREAM_SEEK_SET);
  ClonableStream two = one;
  two.Clone();
  EXPECT_EQ(two.Seek(0, STREAM_SEEK_CUR), 2u);
  two.Seek(5, STREAM_SEEK_SET);
  EXPECT_EQ(one.Seek(0, STREAM_SEEK_CUR), 2u);
  WriteText(two, "F");  // one element: the other sees the change
  EXPECT_EQ(ReadAll(one), "abcdeF");
}

TEST_F(StructuredStorageTest, RevertGoesBackToTheLastCommit) {
  const std::string path = Path("r.stg");
  MakeSample(path);
  const std::string onDisk = FileBytes(path);
  DocStorage root(path.c_str(), kTransacted);
  DocStorage data = root.OpenStorage("Data", kWrite);
  DocStream note = root.OpenStream("Note", kWrite);
  DocStream added = root.OpenStream("Added", kWrite);
  WriteText(note, "HE");
  DocStorage inner = data.OpenStorage("Inner", kWrite);
  EXPECT_TRUE(inner.Rename("Renamed"));
  EXPECT_EQ(inner.get_Name(), "Renamed");
  data.OpenStream("Empty", kWrite).Destroy();
  EXPECT_EQ(List(data), "\005Big stream Renamed/ ");
  EXPECT_EQ(FileBytes(path), onDisk);  // nothing reaches the file before a commit

  data.Revert();  // any element reverts the whole document
  EXPECT_EQ(List(root), "Data/ Note ");
  DocStorage freshData = root.OpenStorage("Data", kWrite);
  EXPECT_EQ(List(freshData), "\005Big stream Empty Inner/ ");
  DocStream freshNote = root.OpenStream("Note", kRead);
  EXPECT_EQ(ReadAll(freshNote), "hello");
  // What the revert took away fails from then on; the root goes on.
  for (auto call :
       std::vector<std::function<void()>>{[&] { ReadAll(note); }, [&] { added.Write("x", 1); }, [&] { inner.Stat(); },
                                          [&] { data.EnumElements(); }, [&] { data.OpenStream("New", kWrite); }}) {
    EXPECT_EQ(CodeOf(call), STG_E_REVERTED);
  }
  EXPECT_EQ(List(root), "Data/ Note ");
}

TEST_F(StructuredStorageTest, OnlyCommittedOrDirectChangesReachTheFile) {
  const std::string path = Path("d.stg");
  MakeSample(path);
  const std::string onDisk = FileBytes(path);
  {
    DocStorage root(path.c_str(), kTransacted);
    root.OpenStream("Lost", kWrite).Write("x", 1);
  }
  EXPECT_EQ(FileBytes(path), onDisk);
  {
    // Direct mode: kept when the document's last element goes.
    DocStorage root(path.c_str(), kWrite);
    DocStream kept = root.OpenStream("Kept", kWrite);
    WriteText(kept, "k");
    DocStorage data = root.OpenStorage("Data", kWrite);
    EXPECT_TRUE(data.Destroy());
  }
  {
    DocStorage root(path.c_str(), kTransacted);
    EXPECT_EQ(List(root), "Kept Note ");
    DocStream kept = root.OpenStream("Kept", kWrite);
    kept.Seek(0, STREAM_SEEK_END);
    WriteText(kept, "2");
    root.Commit();
    // Another writer replaces the file: a commit only if current refuses.
    { DocStorage other(path.c_str(), kWrite | STGM_CREATE); }
    kept.Write("3", 1);
    EXPECT_EQ(CodeOf([&] { root.Commit(STGC_ONLYIFCURRENT); }), STG_E_NOTCURRENT);
    root.Commit(STGC_OVERWRITE);
  }
  DocStorage root(path.c_str(), kRead);
  DocStream kept = root.OpenStream("Kept", kRead);
  EXPECT_EQ(ReadAll(kept), "k23");
}

TEST_F(StructuredStorageTest, RenameDestroyAndCopy) {
  const std::string path = Path("e.stg");
  MakeSample(path);
  DocStorage root(path.c_str(), kWrite);
  // The root has no parent to rename or destroy it.
  EXPECT_FALSE(root.Rename("Other"));
  EXPECT_FALSE(root.Destroy());
  EXPECT_EQ(root.get_Name(), path);
  EXPECT_TRUE(fs::is_regular_file(path));

  DocStream note = root.OpenStream("Note", kWrite);
  EXPECT_EQ(CodeOf([&] { note.Rename("DATA"); }), STG_E_FILEALREADYEXISTS);
  EXPECT_TRUE(note.Rename("NOTE"));  // only its case changes
  EXPECT_EQ(List(root), "Data/ NOTE ");

  // Never into itself or below itself.
  DocStorage data = root.OpenStorage("Data", kWrite);
  EXPECT_EQ(CodeOf([&] { root.CopyTo(data); }), STG_E_ACCESSDENIED);
  EXPECT_EQ(CodeOf([&] { root.CopyTo(root); }), STG_E_ACCESSDENIED);

  // Into another document: storages merge, streams are replaced (in place,
  // so an open stream sees the copy), an element of the other kind goes.
  const std::string otherPath = Path("other.stg");
  DocStorage other(otherPath.c_str(), kWrite);
  DocStream oldNote = other.OpenStream("Note", kWrite);
  WriteText(oldNote, "old text");
  DocStream dataStream = other.OpenStream("Data", kWrite);  // a stream where the source has a storage
  other.OpenStorage("Own", kWrite);
  data.CopyTo(other);  // Data's elements into other's root
  root.CopyTo(other);
  EXPECT_EQ(List(other), "\005Big stream Data/ Empty Inner/ Note Own/ ");
  EXPECT_EQ(ReadAll(oldNote), "hello");
  EXPECT_EQ(CodeOf([&] { dataStream.Stat(); }), STG_E_REVERTED);
  other.Commit();
  EXPECT_EQ(List(root), "Data/ NOTE ");  // the source stays as it was

  DocStorage reread(otherPath.c_str(), kRead);
  DocStorage copiedData = reread.OpenStorage("Data", kRead);
  EXPECT_EQ(List(copiedData), "\005Big stream Empty Inner/ ");
  DocStream copiedBig = copiedData.OpenStream("\005Big stream", kRead);
  EXPECT_EQ(ReadAll(copiedBig), BigText());
}

TEST_F(StructuredStorageTest, EdgeCasesFailWithTheirCodes) {
  const std::string path = Path("g.stg");
  MakeSample(path);
  const std::string textPath = Path("text.txt"), fifoPath = Path("fifo"), missing = Path("missing.stg");
  std::ofstream(textPath) << "not a compound file";
  ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
  DocStorage root(path.c_str(), kWrite);
  DocStorage readOnly(path.c_str(), kRead);
  DocStorage data = root.OpenStorage("Data", kWrite);
  DocStorage dataRead = root.OpenStorage("Data", kRead);
  DocStream destroyed = data.OpenStream("Empty", kWrite);
  ASSERT_TRUE(destroyed.Destroy());
  const std::string longName(32, 'n');
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t code;
  } cases[] = {
      // Files that are not compound files are refused, never replaced.
      {"a text file", [&] { DocStorage(textPath.c_str(), kWrite); }, STG_E_INVALIDHEADER},
      {"a FIFO (without hanging)", [&] { DocStorage(fifoPath.c_str(), kWrite); }, STG_E_INVALIDHEADER},
      {"a folder", [&] { DocStorage(dir_.c_str(), kWrite); }, STG_E_INVALIDHEADER},
      {"a missing file, read-only", [&] { DocStorage(missing.c_str(), kRead); }, STG_E_FILENOTFOUND},
      {"read and write-only at once", [&] { DocStorage(path.c_str(), STGM_READWRITE | STGM_WRITE); },
       STG_E_INVALIDFLAG},
      {"a read-only document made afresh", [&] { DocStorage(path.c_str(), kRead | STGM_CREATE); }, STG_E_INVALIDFLAG},
      // Names.
      {"an empty name", [&] { root.OpenStream("", kWrite); }, STG_E_INVALIDNAME},
      {"a slash", [&] { root.OpenStream("a/b", kWrite); }, STG_E_INVALIDNAME},
      {"a backslash", [&] { root.OpenStorage("a\\b", kWrite); }, STG_E_INVALIDNAME},
      {"32 characters", [&] { root.OpenStream(longName.c_str(), kWrite); }, STG_E_INVALIDNAME},
      {"not UTF-8", [&] { root.OpenStream("caf\xE9", kWrite); }, STG_E_INVALIDNAME},
      {"a rename to a bad name", [&] { data.Rename("a:b"); }, STG_E_INVALIDNAME},
      // Kinds.
      {"a storage opened as a stream", [&] { root.OpenStream("Data", kWrite); }, STG_E_FILEALREADYEXISTS},
      {"a stream opened as a storage", [&] { root.OpenStorage("Note", kWrite); }, STG_E_FILEALREADYEXISTS},
      // Access.
      {"a write to a read-only document", [&] { readOnly.OpenStream("Note", kWrite); }, STG_E_ACCESSDENIED},
      {"a missing element in a read-only document", [&] { readOnly.OpenStream("New", kRead); }, STG_E_ACCESSDENIED},
      {"a write through a read-only storage", [&] { dataRead.OpenStream("\005Big stream", kWrite); },
       STG_E_ACCESSDENIED},
      {"a write to a stream opened read-only", [&] { root.OpenStream("Note", kRead).Write("x", 1); },
       STG_E_ACCESSDENIED},
      {"a read of a write-only stream",
       [&] {
         char c;
         root.OpenStream("Note", STGM_WRITE | STGM_SHARE_EXCLUSIVE).Read(&c, 1);
       },
       STG_E_ACCESSDENIED},
      {"a destroy in a read-only document", [&] { readOnly.OpenStream("Note", kRead).Destroy(); }, STG_E_ACCESSDENIED},
      // Elements that are gone.
      {"a destroyed stream", [&] { destroyed.Write("x", 1); }, STG_E_REVERTED},
      {"a second destroy", [&] { destroyed.Destroy(); }, STG_E_REVERTED},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.call), c.code) << c.what;
  EXPECT_EQ(FileBytes(textPath), "not a compound file");
  EXPECT_FALSE(fs::exists(missing));

  // The message names the file.
  try {
    DocStorage(textPath.c_str(), kWrite);
  } catch (const std_error::Error& e) {
    EXPECT_EQ(std::string(e.Message()), "Cannot open " + textPath + ". The file is not a valid compound file.");
  }
  // STGM_CREATE starts an element (or a file) afresh.
  DocStream fresh = root.OpenStream("Note", kWrite | STGM_CREATE);
  EXPECT_EQ(fresh.Stat().get_Size(), 0u);
  DocStorage replaced(path.c_str(), kWrite | STGM_CREATE);
  EXPECT_EQ(List(replaced), "");
}

TEST_F(StructuredStorageTest, DamagedFilesAreRefusedWithoutHarm) {
  const std::string path = Path("h.stg"), damaged = Path("damaged.stg");
  MakeSample(path);
  const std::string bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 1024u);
  // Cut short anywhere, or with bytes overwritten in the header, the FAT and
  // the directory: an error or a readable tree, never a crash.
  std::vector<std::string> variants;
  for (size_t cut :
       {size_t{0}, size_t{8}, size_t{100}, size_t{511}, size_t{512}, size_t{1000}, bytes.size() / 2, bytes.size() - 1})
    variants.push_back(bytes.substr(0, cut));
  for (size_t at = 0; at < bytes.size(); at += 97) {
    std::string flipped = bytes;
    for (size_t i = at; i < std::min(at + 8, flipped.size()); ++i) flipped[i] = static_cast<char>(0xFF);
    variants.push_back(flipped);
  }
  int refused = 0;
  for (const std::string& variant : variants) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << variant;
    uint32_t code = CodeOf([&] {
      DocStorage root(damaged.c_str(), kRead);
      List(root);
    });
    if (code != 0) {
      ++refused;
      EXPECT_TRUE(code == STG_E_INVALIDHEADER || code == STG_E_DOCFILECORRUPT) << std::hex << code;
    }
    EXPECT_EQ(FileBytes(damaged), variant);  // refused files are left as they are
  }
  EXPECT_GE(refused, 8);  // at least every cut one
}

TEST_F(StructuredStorageTest, TreesHaveABoundedDepth) {
  DocStorage root(Path("deep.stg").c_str(), kWrite);
  std::vector<DocStorage> chain{root};
  uint32_t code = 0;
  for (int level = 0; level < 1000 && code == 0; ++level)
    code = CodeOf([&] { chain.push_back(chain.back().OpenStorage("L", kWrite)); });
  EXPECT_EQ(code, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(chain.size(), 101u);  // the root and 100 levels
  // Copying a deep tree below itself cannot pass the bound either.
  DocStorage side = root.OpenStorage("Side", kWrite);
  DocStorage below = side.OpenStorage("Below", kWrite);
  EXPECT_EQ(CodeOf([&] { chain[1].CopyTo(below); }), STG_E_INVALIDFUNCTION);
  root.Commit();
  DocStorage reread(Path("deep.stg").c_str(), kRead);
  DocStorage walk = reread;
  for (int level = 0; level < 100; ++level) walk = walk.OpenStorage("L", kRead);
  EXPECT_EQ(List(walk), "");
}

TEST_F(StructuredStorageTest, ThreadsShareADocument) {
  const std::string path = Path("threads.stg");
  {
    DocStorage root(path.c_str(), kWrite);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([root, t]() mutable {
        DocStream stream = root.OpenStream(("T" + std::to_string(t)).c_str(), kWrite);
        for (int i = 0; i < 200; ++i) {
          stream.Write("x", 1);
          if (i % 50 == 0) root.Commit();
        }
      });
    for (auto& thread : threads) thread.join();
    root.Commit();
  }
  DocStorage root(path.c_str(), kRead);
  EXPECT_EQ(List(root), "T0 T1 T2 T3 ");
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(root.OpenStream(("T" + std::to_string(t)).c_str(), kRead).Stat().get_Size(), 200u);
}

}  // namespace
