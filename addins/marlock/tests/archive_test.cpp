/*
 * Tests the archive readers: listing members, extracting one to a fixed path, name matching, times
 * and error texts. ZIP files come from minizip or the zip program, while RAR 4 and RAR 5 files are
 * put together byte by byte with their data stored uncompressed. The fixture builds plain.zip and
 * plain.rar in a new temporary directory for each of its tests, and its Extract helper opens an
 * archive, extracts to dest_ and returns what that file then holds.
 */
#include "addins/marlock/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "system/error.h"
#include "tests/support/error_text.h"

namespace fs = std::filesystem;
using marlock::ArchiveEntries;
using marlock::OpenArchive;

namespace {

// 2021-06-15 13:45:30 as an MS-DOS date/time.
constexpr uint32_t kDosTime = (((41u << 9) | (6u << 5) | 15u) << 16) | ((13u << 11) | (45u << 5) | 15u);

const std::string kUmlautName = "\xC3\x84rger.txt";         // "Ärger.txt"
const std::string kUmlautLower = "\xC3\xA4rger.TXT";        // "ärger.TXT"
// 70003 bytes take four full blocks of 16000 and a fifth of 6003; the different ending shows
// whether that last part arrived.
const std::string kLong = std::string(70000, 'x') + "end";  // several 16000-byte blocks

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = true;
  bool directory = false;
};

// A failed ASSERT leaves only this helper, not the test that called it, so a later failure to open
// the archive can have its cause here.
void MakeZip(const fs::path& path, const std::vector<ZipMember>& members) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& m : members) {
    zip_fileinfo fi{};
    fi.dosDate = kDosTime;
    fi.external_fa = m.directory ? 0x10 : 0x20;
    // Negative window bits make zlib write a bare deflate stream without its own header, which is
    // what a ZIP member holds.
    ASSERT_EQ(
        zipOpenNewFileInZip4_64(z, m.name.c_str(), &fi, nullptr, 0, nullptr, 0, nullptr, m.deflate ? Z_DEFLATED : 0,
                                m.deflate ? 6 : 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0x800, 0),
        ZIP_OK);
    if (!m.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(z, m.data.data(), static_cast<unsigned>(m.data.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
  }
  ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// A RAR 4 archive of stored members, written from the format's block layout:
// marker, main header, one file header (+ data) per member, end block.
struct RarMember {
  std::string name;
  std::string data;
  bool directory = false;
  // Only sets a flag in the header; the data is written as it stands, so a reader has to go by the
  // flag to ask for a password.
  bool encrypted = false;
};

// Appends the n lowest bytes, least significant first, and drops the rest: Put(s, 0x1234, 2) adds
// 0x34 and then 0x12.
void Put(std::string& s, uint64_t v, int n) {
  for (int k = 0; k < n; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// The size counts the whole header: 2 bytes of CRC, 1 of type, 2 of flags, 2 of size and the body,
// so a 6-byte body gives 13. The CRC is the low half of a CRC-32 over everything after itself.
// Member data is in neither; the caller appends it.
std::string RarBlock(unsigned type, unsigned flags, const std::string& body) {
  std::string rest;
  Put(rest, type, 1);
  Put(rest, flags, 2);
  Put(rest, 7 + body.size(), 2);
  rest += body;
  std::string block;
  Put(block, crc32(0, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size())) & 0xFFFF, 2);
  return block + rest;
}

std::string MakeRar(const std::vector<RarMember>& members) {
  // The length is given because the marker ends in a zero byte, which would otherwise be taken as
  // the end of the literal.
  std::string out("Rar!\x1A\x07\x00", 7);
  out += RarBlock(0x73, 0, std::string(6, '\0'));
  for (const auto& m : members) {
    std::string body;
    Put(body, m.data.size(), 4);  // packed
    Put(body, m.data.size(), 4);  // unpacked
    Put(body, 2, 1);              // host: Win32 attributes
    Put(body, crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())), 4);
    Put(body, kDosTime, 4);
    Put(body, 29, 1);    // version to unpack
    Put(body, 0x30, 1);  // stored
    Put(body, m.name.size(), 2);
    Put(body, m.directory ? 0x10 : 0x20, 4);
    body += m.name;
    unsigned flags = 0x8000 | (m.directory ? 0xE0 : 0) | (m.encrypted ? 0x04 : 0);
    out += RarBlock(0x74, flags, body) + m.data;
  }
  out += RarBlock(0x7B, 0x4000, "");
  return out;
}

// A RAR 5 archive of stored members: marker, main header, file headers each
// followed by its data, end header. Every header is CRC32(4) SIZE(vint) and
// then TYPE, FLAGS, [DATA_SIZE] and the type's fields.
std::string Vint(uint64_t v) {
  std::string s;
  // Seven bits a byte, lowest first, with the high bit set when more follow: 300 becomes AC 02.
  // The loop body runs before the test so that 0 still gives one byte.
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    s.push_back(static_cast<char>(b));
  } while (v != 0);
  return s;
}

// A null data pointer leaves out the data size, an empty string writes it as 0. The header's size
// counts the body alone, while the CRC covers the size too: type 1 with one zero field has the
// body 01 00 00 and the size 03, which makes 8 bytes with the CRC.
std::string Rar5Header(uint64_t type, const std::string& fields, const std::string* data = nullptr) {
  std::string body = Vint(type) + Vint(data != nullptr ? 2 : 0) + (data != nullptr ? Vint(data->size()) : "") + fields;
  std::string sized = Vint(body.size()) + body;
  std::string out;
  Put(out, crc32(0, reinterpret_cast<const Bytef*>(sized.data()), static_cast<uInt>(sized.size())), 4);
  return out + sized;
}

constexpr int64_t kRar5Time = 1623764730;  // 2021-06-15 13:45:30 UTC

std::string MakeRar5(const std::vector<RarMember>& members) {
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  out += Rar5Header(1, Vint(0));
  for (const auto& m : members) {
    // The first value tells which fields follow: 2 goes with the time and 4 with the CRC, which is
    // written for files only, so a file gets 6 and a directory 3.
    std::string fields = Vint((m.directory ? 1 : 4) | 2) + Vint(m.data.size()) + Vint(m.directory ? 0x10 : 0x20);
    Put(fields, static_cast<uint64_t>(kRar5Time), 4);
    if (!m.directory)
      Put(fields, crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())), 4);
    fields += Vint(0) + Vint(0) + Vint(m.name.size()) + m.name;  // stored, Windows host
    out += Rar5Header(2, fields, &m.data) + m.data;              // directories too carry an (empty) data area
  }
  return out + Rar5Header(5, Vint(0));
}

class ArchiveTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into its argument, hence the local array. Output has a directory
  // of its own, so a test can count what lands in it, and the member "../escape.txt" would show up
  // in dir_ if its name were used as a path.
  void SetUp() override {
    char tmpl[] = "/tmp/marlock-archive-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "out");
    dest_ = dir_ / "out" / "CVChckFile1.tmp";
    MakeZip(dir_ / "plain.zip", {{"a.txt", "stored text", false},
                                 {"Dir/", "", false, true},
                                 {"Dir/B.txt", kLong, true},
                                 {kUmlautName, "umlaut", true},
                                 {"../escape.txt", "outside", true}});
    WriteFile(dir_ / "plain.rar", MakeRar({{"hello.txt", "hello rar"},
                                           {"sub", "", true},
                                           {"sub/Inner.TXT", kLong},
                                           {"locked.txt", "ciphertext", false, true}}));
    WriteFile(dir_ / "text.txt", "neither a RAR nor a ZIP archive\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Errors from opening and from extracting both reach the caller as exceptions. dest_ is not
  // removed between calls, so two calls in a row should expect different texts, or an extraction
  // that wrote nothing would go unnoticed.
  std::string Extract(const fs::path& archive, const std::string& member, const std::string& password = "") {
    auto a = OpenArchive(archive, marlock::ARCHIVE_EXTRACT, password);
    a->extract(member, dest_);
    return ReadFile(dest_);
  }

  fs::path dir_;
  fs::path dest_;
};

TEST_F(ArchiveTest, ZipListIsInArchiveOrderWithoutDirectories) {
  auto a = OpenArchive(dir_ / "plain.zip", marlock::ARCHIVE_LIST, "");
  ASSERT_NE(dynamic_cast<marlock::ZipArchive*>(a.get()), nullptr);  // the RAR attempt failed first
  ArchiveEntries entries{{"kept", 1, 2, 3}};
  a->list(entries);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, "kept");  // list appends
  EXPECT_EQ(entries[1].name, "a.txt");
  EXPECT_EQ(entries[1].unpackedSize, 11u);
  EXPECT_EQ(entries[1].packedSize, 11u);  // stored
  EXPECT_EQ(entries[1].time, kDosTime);
  EXPECT_EQ(entries[2].name, "Dir/B.txt");
  EXPECT_EQ(entries[2].unpackedSize, kLong.size());
  EXPECT_LT(entries[2].packedSize, 1000u);  // deflated
  EXPECT_EQ(entries[3].name, kUmlautName);
  EXPECT_EQ(entries[4].name, "../escape.txt");
  // A second list reads the same members again.
  ArchiveEntries again;
  a->list(again);
  EXPECT_EQ(again.size(), 4u);
}

TEST_F(ArchiveTest, ZipExtractMatchesNamesWithoutCaseAndSetsTheMemberTime) {
  EXPECT_EQ(Extract(dir_ / "plain.zip", "A.TXT"), "stored text");
  EXPECT_EQ(Extract(dir_ / "plain.zip", "dir/b.TXT"), kLong);  // deflated, many blocks
  struct stat st {};
  ASSERT_EQ(stat(dest_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, marlock::TimeFromDosTime(kDosTime));
  EXPECT_EQ(Extract(dir_ / "plain.zip", kUmlautLower), "umlaut");  // non-ASCII letters fold too
  // A password given for an unencrypted member is not in the way.
  EXPECT_EQ(Extract(dir_ / "plain.zip", "a.txt", "unused"), "stored text");
}

TEST_F(ArchiveTest, MemberNamesNeverChooseTheOutputPath) {
  EXPECT_EQ(Extract(dir_ / "plain.zip", "../escape.txt"), "outside");
  EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 1);
  // A link planted at the destination is refused, not followed.
  fs::remove(dest_);
  // The link's target doesn't exist, so following the link would create dir_/victim; the last
  // check shows that it wasn't.
  fs::create_symlink(dir_ / "victim", dest_);
  auto a = OpenArchive(dir_ / "plain.zip", marlock::ARCHIVE_EXTRACT, "");
  EXPECT_THROW(a->extract("a.txt", dest_), std_error::Error);
  EXPECT_FALSE(fs::exists(dir_ / "victim"));
}

// Debian's minizip writes ZipCrypto headers that no reader accepts; the zip
// program writes good ones.
TEST_F(ArchiveTest, EncryptedZipMembers) {
  WriteFile(dir_ / "secret.txt", "the secret " + kLong);
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    // zip updates an archive that already exists, so each round starts without one.
    fs::remove(dir_ / "locked.zip");
    std::string command =
        "cd '" + dir_.string() + "' && /usr/bin/zip -q -P right " + (deflate ? "" : "-0 ") + "locked.zip secret.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Without the password a stored member would read as ciphertext.
    EXPECT_EQ(support_test::ErrorText([&] { Extract(dir_ / "locked.zip", "secret.txt"); }), "Password required");
    EXPECT_EQ(support_test::ErrorText([&] { Extract(dir_ / "locked.zip", "secret.txt", "wrong"); }),
              "Password required");
    std::string text;
    EXPECT_EQ(support_test::ErrorText([&] { text = Extract(dir_ / "locked.zip", "SECRET.txt", "right"); }),
              support_test::kNoError);
    EXPECT_EQ(text, "the secret " + kLong);
  }
}

TEST_F(ArchiveTest, OpenAndExtractFailures) {
  WriteFile(dir_ / "empty.bin", "");
  std::string zip = ReadFile(dir_ / "plain.zip");
  // A ZIP file keeps its directory at the end, so the first half holds member data but nothing to
  // find it by.
  WriteFile(dir_ / "truncated.zip", zip.substr(0, zip.size() / 2));
  struct Case {
    const char* what;
    fs::path archive;
    std::string member;
    std::string text;
  } cases[] = {
      {"neither RAR nor ZIP", dir_ / "text.txt", "a.txt", "Cannot open archive file\n"},
      {"empty file", dir_ / "empty.bin", "a.txt", "Cannot open archive file\n"},
      {"missing file", dir_ / "missing.zip", "a.txt", "Cannot open archive file\n"},
      {"ZIP without its central directory", dir_ / "truncated.zip", "a.txt", "Cannot open archive file\n"},
      {"ZIP member not there", dir_ / "plain.zip", "b.txt", "File not found"},
      {"ZIP empty member name", dir_ / "plain.zip", "", "Invalid file name"},
      {"RAR member not there", dir_ / "plain.rar", "nothere.txt", "File not found"},
      {"RAR empty member name", dir_ / "plain.rar", "", "Invalid file name"},
      {"RAR encrypted member", dir_ / "plain.rar", "locked.txt", "Password required"},
      {"RAR directory member", dir_ / "plain.rar", "SUB", "Invalid file name"},
  };
  // The first four rows fail while opening, the others in extract on an archive that opened. "SUB"
  // matches the directory "sub" without regard to case and is then refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(support_test::ErrorText([&] { Extract(c.archive, c.member); }), c.text);
  }
}

TEST_F(ArchiveTest, DamagedZipDataIsAnErrorNotTheMember) {
  std::string zip = ReadFile(dir_ / "plain.zip");
  // a.txt is stored, so its text can be found in the file; swapping one letter keeps the length,
  // which leaves the CRC to give the damage away.
  size_t at = zip.find("stored text");
  ASSERT_NE(at, std::string::npos);
  zip[at] = 'S';
  WriteFile(dir_ / "damaged.zip", zip);
  EXPECT_EQ(support_test::ErrorText([&] { Extract(dir_ / "damaged.zip", "a.txt"); }), "CRC error");

  MakeZip(dir_ / "deflated.zip", {{"d.txt", kLong, true}});
  std::string deflated = ReadFile(dir_ / "deflated.zip");
  // The local header's 30 bytes and the 5 of the name put the start of the stream at offset 35.
  for (size_t i = 40; i < 60; ++i) deflated[i] = static_cast<char>(0xFF);  // inside the deflate stream
  WriteFile(dir_ / "deflated.zip", deflated);
  // Whether inflate or the CRC trips first depends on the damaged bytes, so no exact text is
  // expected.
  std::string text = support_test::ErrorText([&] { Extract(dir_ / "deflated.zip", "d.txt"); });
  EXPECT_NE(text, support_test::kNoError);
  EXPECT_NE(text, "Password required");  // the member is not encrypted
}

TEST_F(ArchiveTest, RarListGivesNamesSizesTimesAndDirectories) {
  auto a = OpenArchive(dir_ / "plain.rar", marlock::ARCHIVE_LIST, "");
  ASSERT_NE(dynamic_cast<marlock::RarArchive*>(a.get()), nullptr);
  ArchiveEntries entries;
  a->list(entries);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "hello.txt");
  EXPECT_EQ(entries[0].unpackedSize, 9u);
  EXPECT_EQ(entries[0].packedSize, 9u);
  EXPECT_EQ(entries[0].time, kDosTime);
  EXPECT_EQ(entries[1].name, "sub");  // directories are listed
  EXPECT_EQ(entries[2].name, "sub/Inner.TXT");
  EXPECT_EQ(entries[2].packedSize, kLong.size());
  EXPECT_EQ(entries[3].name, "locked.txt");
  // Listing, then extracting on the same object starts over at the first header.
  a->extract("SUB/inner.txt", dest_);
  EXPECT_EQ(ReadFile(dest_), kLong);
  struct stat st {};
  ASSERT_EQ(stat(dest_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, marlock::TimeFromDosTime(kDosTime));
  EXPECT_EQ(Extract(dir_ / "plain.rar", "HELLO.txt"), "hello rar");
}

TEST_F(ArchiveTest, Rar5ListAndExtract) {
  WriteFile(dir_ / "five.rar", MakeRar5({{"docs", "", true}, {"docs/Notes.txt", kLong}, {kUmlautName, "umlaut"}}));
  auto a = OpenArchive(dir_ / "five.rar", marlock::ARCHIVE_EXTRACT, "");
  ArchiveEntries entries;
  a->list(entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "docs");
  EXPECT_EQ(entries[1].name, "docs/Notes.txt");
  EXPECT_EQ(entries[1].unpackedSize, kLong.size());
  EXPECT_EQ(entries[1].packedSize, kLong.size());
  // RAR 5 holds an absolute time, while a DOS time has no zone; converting kRar5Time instead of
  // expecting kDosTime keeps the test independent of the machine's time zone.
  EXPECT_EQ(entries[1].time, marlock::DosTimeFromTime(kRar5Time));
  EXPECT_EQ(entries[2].name, kUmlautName);
  EXPECT_EQ(entries[2].packedSize, 6u);
  a->extract(kUmlautLower, dest_);
  EXPECT_EQ(ReadFile(dest_), "umlaut");
  EXPECT_EQ(Extract(dir_ / "five.rar", "DOCS/notes.TXT"), kLong);
}

TEST_F(ArchiveTest, RarOpenAndHeaderTexts) {
  // Used directly because OpenArchive gives one text for the failed opens tested above, which
  // hides the RAR reader's own.
  marlock::RarArchive rar;
  EXPECT_EQ(support_test::ErrorText([&] { rar.open(dir_ / "plain.zip", marlock::ARCHIVE_LIST, ""); }),
            "File is not RAR archive");
  EXPECT_EQ(support_test::ErrorText([&] { rar.open(dir_ / "missing.rar", marlock::ARCHIVE_LIST, ""); }),
            "Cannot open file");

  std::string damaged = MakeRar({{"hello.txt", "hello rar"}});
  damaged[damaged.find("hello.txt")] = 'j';  // the file header's CRC no longer holds
  WriteFile(dir_ / "damaged.rar", damaged);
  // Opening still works, since the marker and the main header are whole; the damage shows when
  // list or extract reads the file header, and each has its own text for it.
  rar.open(dir_ / "damaged.rar", marlock::ARCHIVE_LIST, "");
  ArchiveEntries entries;
  EXPECT_EQ(support_test::ErrorText([&] { rar.list(entries); }), "Archive header broken");
  EXPECT_EQ(support_test::ErrorText([&] { rar.extract("hello.txt", dest_); }), "File header broken");

  // Stored data that no longer matches its CRC is not handed out as the member.
  for (bool five : {false, true}) {
    SCOPED_TRACE(five ? "RAR 5" : "RAR 4");
    std::vector<RarMember> members{{"a.txt", "first"}, {"b.txt", "second member"}};
    std::string bad = five ? MakeRar5(members) : MakeRar(members);
    bad[bad.find("second member")] = 'S';
    WriteFile(dir_ / "baddata.rar", bad);
    EXPECT_EQ(Extract(dir_ / "baddata.rar", "a.txt"), "first");
    EXPECT_EQ(support_test::ErrorText([&] { Extract(dir_ / "baddata.rar", "b.txt"); }), "CRC error");
  }
}

TEST(ArchiveNames, CompareWithoutCase) {
  // Folding goes beyond ASCII but keeps accents: Ä equals ä, not A. Text that isn't UTF-8 is
  // compared by bytes, with ASCII letters still folded. The last row splits its literals because
  // \xFFA would be read as a single escape.
  struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Dir/File.TXT", "dir/file.txt", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},  // Ärger / äRGER
      {"\xD0\x96", "\xD0\xB6", true},          // Cyrillic Zhe
      {"a.txt", "a.txt2", false},
      {"\xC3\x84", "A", false},
      {"\xFF\xFE", "\xFF\xFE", true},  // not UTF-8: bytes compare
      {"\xFF"
       "A",
       "\xFF"
       "a",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(marlock::ArchiveNameEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(ArchiveTimes, DosPackingRoundTrips) {
  // DOS times count seconds in steps of two, so only an even second such as 30 survives the trip.
  EXPECT_EQ(marlock::DosTimeFromTime(marlock::TimeFromDosTime(kDosTime)), kDosTime);
  EXPECT_EQ(marlock::TimeFromDosTime(0), -1);  // month 0 is no date
}

}  // namespace
