/*
 * Checks the binary archive from single values up to whole files. The first tests write into an
 * archive in memory and compare its bytes, or feed it hand-made bytes and read them back,
 * including wide strings and damaged lengths. Others cover the count check and the direction an
 * archive works in. The file tests, each in a fresh temporary folder, show that what is stored
 * reaches the target path at Close, so an archive dropped before that leaves the former file in
 * place.
 */
#include "core/model/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/system_error.h"

namespace {

using _data::Archive;
using _data::ArchiveException;
using Bytes = std::vector<uint8_t>;

// Takes a plain function pointer, so the lambdas passed here and to CauseOf must not capture
// anything.
Bytes Stored(void (*write)(Archive&)) {
  Archive archive;
  write(archive);
  return archive.Bytes();
}

// Gives "none" when the read succeeds, so a case that wrongly loads fails its comparison.
// Exceptions of other types are not caught and fail the test themselves.
ArchiveException::Cause CauseOf(const Bytes& bytes, void (*read)(Archive&)) {
  Archive archive(bytes);
  try {
    read(archive);
  } catch (const ArchiveException& e) {
    return e.GetCause();
  }
  return ArchiveException::none;
}

TEST(ArchiveTest, PrimitivesAreLittleEndianWithoutPadding) {
  Bytes bytes = Stored([](Archive& ar) {
    ar << uint8_t{0xAB} << int16_t{-2} << uint16_t{0x1234} << int32_t{-1} << uint32_t{0x01020304}
       << uint64_t{0x1122334455667788ull} << 1.5f << 2.25;
  });
  // The bytes follow the order of writing with the lowest byte first: -2 as a 16-bit value is FE
  // FF, and 1.5f, 0x3FC00000, becomes 00 00 C0 3F. The total is 33 bytes with no gaps between the
  // values.
  EXPECT_EQ(bytes,
            (Bytes{0xAB, 0xFE, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55,
                   0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40}));

  Archive in(bytes);
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  uint64_t u64;
  float f;
  double d;
  in >> u8 >> i16 >> u16 >> i32 >> u32 >> u64 >> f >> d;
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(u64, 0x1122334455667788ull);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(in.Remaining(), 0u);
}

// The length prefix of each size class, and the text read back unchanged.
TEST(ArchiveTest, StringLengthFormsAtEveryBoundary) {
  struct Case {
    size_t length;
    Bytes prefix;
  };
  // Lengths up to 254 take one byte, up to 0xFFFD an FF and a word, and from there on FF FF FF and
  // a dword. 0xFFFE cannot use the word form, because its bytes FF FE FF are the mark that opens a
  // wide string.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // A different last character reveals a text that is cut or shifted by one at its end.
    if (!text.empty()) text.back() = 'y';
    Archive out;
    out << text;
    const Bytes& bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.prefix.size())), c.prefix);

    Archive in(bytes);
    EXPECT_EQ(in.ReadString(), text);
    EXPECT_EQ(in.Remaining(), 0u);
  }

  // UTF-8 goes out as its bytes.
  Archive out;
  out << "Zürich";
  // The length counts bytes and not letters: six letters, but 7 bytes, as the ü takes two.
  EXPECT_EQ(out.Bytes(), (Bytes{7, 'Z', 0xC3, 0xBC, 'r', 'i', 'c', 'h'}));
}

TEST(ArchiveTest, WideStringsAreReadAsUtf8) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  };
  // After the mark FF FE FF comes a length in the same three sizes, counted in 16-bit units. The
  // pair D83D DE00 therefore has length 2 and becomes one four-byte UTF-8 character. Half a pair
  // has no meaning of its own and is read as the replacement character U+FFFD.
  const Case cases[] = {
      {"short", {0xFF, 0xFE, 0xFF, 2, 'A', 0, 0xFC, 0x00}, "A\xC3\xBC"},
      {"word length", {0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'B', 0}, "B"},
      {"dword length", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 'C', 0}, "C"},
      {"surrogate pair", {0xFF, 0xFE, 0xFF, 2, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"lone surrogate", {0xFF, 0xFE, 0xFF, 1, 0x00, 0xD8}, "\xEF\xBF\xBD"},
      {"empty", {0xFF, 0xFE, 0xFF, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Archive in(c.bytes);
    EXPECT_EQ(in.ReadString(), c.text);
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(ArchiveTest, DamagedStringsEndInAnArchiveError) {
  struct Case {
    const char* name;
    Bytes bytes;
    ArchiveException::Cause cause;
  };
  // The cause tells where the data ended: endOfFile when the length itself is cut off, badIndex
  // when a complete length claims more than is left. In the last case one unit needs two bytes and
  // one is there.
  const Case cases[] = {
      {"nothing", {}, ArchiveException::endOfFile},
      {"half a word length", {0xFF, 0x10}, ArchiveException::endOfFile},
      {"text shorter than its length", {5, 'a', 'b'}, ArchiveException::badIndex},
      {"4 GiB claimed", {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, ArchiveException::badIndex},
      {"reserved 32-bit length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ArchiveException::badIndex},
      {"wide, 2 GiB claimed", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, ArchiveException::badIndex},
      {"wide, odd byte left", {0xFF, 0xFE, 0xFF, 1, 'A'}, ArchiveException::badIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CauseOf(c.bytes, [](Archive& ar) { (void)ar.ReadString(); }), c.cause);
  }
}

TEST(ArchiveTest, CountsAreCheckedAgainstTheRest) {
  Archive in(Bytes(24, 0));
  // Two entries of 12 bytes fill the 24 exactly and are accepted; three would need 36.
  EXPECT_NO_THROW(in.CheckCount(2, 12));
  EXPECT_NO_THROW(in.CheckCount(0, 12));
  EXPECT_THROW(in.CheckCount(3, 12), ArchiveException);
  EXPECT_THROW(in.CheckCount(0xFFFFFFFFull, 4), ArchiveException);
  EXPECT_THROW(in.CheckCount(~0ull, 1), ArchiveException);
}

TEST(ArchiveTest, ModesAreEnforcedAndErrorsAreClear) {
  Archive out;
  uint32_t value;
  try {
    out >> value;
    FAIL();
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.GetCause(), ArchiveException::writeOnly);
    EXPECT_EQ(e.Code(), 4u);
  }
  // Three bytes for a four-byte read, so the value is cut short. The name given here has to come
  // back from the exception's FileName.
  Archive in(Bytes{1, 2, 3}, "sample.kvd");
  EXPECT_THROW(in << uint8_t{1}, ArchiveException);
  try {
    in >> value;
    FAIL();
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.GetCause(), ArchiveException::endOfFile);
    EXPECT_STREQ(e.Message(), "Unexpected end of file.");
    EXPECT_EQ(e.FileName(), "sample.kvd");
    EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
  }
  EXPECT_EQ(in.Remaining(), 3u);  // a failed read consumes nothing
}

class ArchiveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/archive_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/data.kvd";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Counts every entry of the folder, so a temporary file left by a save would be noticed.
  int FilesInFolder() const {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(folder_); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(ArchiveFileTest, FileRoundTripAndAtomicReplacement) {
  {
    Archive out = Archive::OpenFile(path_, Archive::store);
    out << uint32_t{7} << std::string("first");
    out.Close();
  }
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);

  {
    Archive in = Archive::OpenFile(path_, Archive::load);
    EXPECT_TRUE(in.IsLoading());
    EXPECT_EQ(in.ReadU32(), 7u);
    EXPECT_EQ(in.ReadString(), "first");
  }

  // A save that fails half-way (never closed) leaves the last good file.
  {
    Archive out = Archive::OpenFile(path_, Archive::store);
    out << uint32_t{8};
  }
  // The explicit length of 10 is needed because the content holds zero bytes, where a plain
  // literal would end. The literal is split because the "f" of "first" would otherwise be read as
  // part of the hex escape.
  EXPECT_EQ(Contents(), std::string("\x07\x00\x00\x00\x05"
                                    "first",
                                    10));

  {
    Archive out = Archive::OpenFile(path_, Archive::store);
    out << "second";
    out.Close();
    out.Close();  // a second close does nothing
  }
  EXPECT_EQ(Contents(), "\x06second");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions stay
  EXPECT_EQ(FilesInFolder(), 1);        // no temporary file left behind
}

TEST_F(ArchiveFileTest, MissingFileIsASystemError) {
  try {
    Archive::OpenFile(folder_ + "/missing.kvd", Archive::load);
    FAIL();
  } catch (const bastrel::SystemError& e) {
    EXPECT_EQ(e.Code(), 2u);
  }
  // Opening for storing works even though the folder does not exist; the error appears at Close.
  // Code that saves must therefore call Close itself to learn of a failure.
  Archive out = Archive::OpenFile(folder_ + "/no/such/folder.kvd", Archive::store);
  out << uint8_t{1};
  EXPECT_THROW(out.Close(), bastrel::SystemError);
  EXPECT_EQ(FilesInFolder(), 0);
}

}  // namespace
