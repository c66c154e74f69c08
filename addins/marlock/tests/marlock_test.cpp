// The file check add-in, loaded as the monitor loads it: registered into the
// test's own hives and created by its ProgID.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addins/marlock/marlock.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/addin_component.h"
#include "platform/registry/registry.h"
#include "system/system_error.h"
#include "tests/support/temporary_hives.h"

namespace fs = std::filesystem;

namespace {

// Tests the file check library from outside, through registration, COM interfaces and the files it
// watches. Marlock gives a test its own hives, directory and TMPDIR, and registers the library
// before New creates an object by ProgID. The file tests put settings, call Reset to take a
// baseline, change the file and compare the text that Check leaves as error information; Outcome
// turns that into a string, empty for a pass. Further tests pin the registry keys, the saved
// stream byte by byte and use from two threads, and the last one runs the check through the
// engine's worker.
std::optional<std::string> RegText(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != 0) return std::nullopt;
  // The zeroed buffer ends the text of a shorter value even if it was stored without a terminator.
  char data[1024] = {};
  uint32_t size = sizeof data;
  const uint32_t err = RegQueryValueEx(key, name, nullptr, reinterpret_cast<unsigned char*>(data), &size);
  // Closed before the result is looked at, so both ways out release the key.
  RegCloseKey(key);
  if (err != 0) return std::nullopt;
  return std::string(data);
}

// A key that cannot be opened for reading counts as absent, whatever the reason.
bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// Replaces the whole file and writes by length, so zero bytes are kept. Writing also moves the
// last write time; tests that need a known time call SetWriteTime afterwards.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Gives a file a last write time of its own (seconds since 1970).
void SetWriteTime(const fs::path& p, time_t seconds) {
  // Access and write time get the same value with no fraction of a second, so setting the same
  // second again gives an identical time.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Writes an archive with one deflated member, replacing a file already there. The calls must keep
// this order, and the archive can be read only after zipClose, which writes its directory. The
// function returns void because the ASSERT macros need that.
void MakeZip(const fs::path& path, const std::string& member, const std::string& data) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  zip_fileinfo fi{};
  // A DOS date counts years from 1980 and seconds in twos: 41 is 2021 and the last 15 is 30
  // seconds. The stamp is fixed, so two archives made here differ in content but not in member
  // time.
  fi.dosDate = (((41u << 9) | (6u << 5) | 15u) << 16) | ((13u << 11) | (45u << 5) | 15u);  // 2021-06-15 13:45:30
  ASSERT_EQ(zipOpenNewFileInZip(z, member.c_str(), &fi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
  ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte such as 0xC3 gives the indexes 12 and 3; a signed char would be
  // negative and index outside the table.
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// The outcome of one call through IAddinCheckRun: "" when it passed, else
// the description of the error information it left.
std::string Outcome(IAddinCheckRun* run, HRESULT hr) {
  if (hr == S_OK) return "";
  // A failed check must answer E_FAIL; another code fails the test even if the text is right.
  EXPECT_EQ(hr, E_FAIL);
  // COM's rule for rich errors: the object must first say that this interface leaves error
  // information, else what GetErrorInfo returns may belong to an earlier call.
  ComPtr<ISupportErrorInfo> support;
  EXPECT_EQ(ComPtr<IAddinCheckRun>(run).As(IID_ISupportErrorInfo, support), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAddinCheckRun), S_OK);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so a text is read once and
  // cannot turn up again after a later call.
  if (GetErrorInfo(0, info.Put()) != S_OK) return "<no error information>";
  BStr text, source;
  info->GetDescription(text.Put());
  info->GetSource(source.Put());
  EXPECT_EQ(source.str(), kMarlockVersionedProgId);
  return text.str();
}

// Builds the expected text from the errno value, so the tests do not depend on the system's
// wording.
std::string SystemText(int err) { return bastrel::SystemError::FromErrno(err).Message(); }

class Marlock : public ::testing::Test {
 protected:
  Marlock() {
    // The process id separates test runs going on at once, and the counter separates tests within
    // one process.
    dir_ = fs::temp_directory_path() / ("marlock-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial_));
    fs::create_directories(dir_ / "tmp");
    const char* tmp = getenv("TMPDIR");
    // Kept as an optional so that an unset TMPDIR is told from an empty one and is unset again at
    // the end.
    if (tmp) savedTmp_ = tmp;
    // Points temporary files at a folder that starts empty, which lets TempFilesLeft see what a
    // check left behind.
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  ~Marlock() override {
    if (savedTmp_)
      setenv("TMPDIR", savedTmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    // The overload with an error code does not throw, which matters in a destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Runs for each test because the hives are new each time; without it New would find no class for
  // the ProgID.
  void SetUp() override { ASSERT_EQ(CallRegistrationEntry(CORVANE_MARLOCK, true), S_OK); }

  // Three interfaces of one check object, each holding a reference. Assigning an empty Object
  // releases them, which the unload test relies on.
  struct Object {
    ComPtr<ICVMarlock> settings;
    ComPtr<IAddinCheckRun> run;
    ComPtr<IPersistStreamInit> persist;
    // The call is an argument, so it has finished before Outcome asks for the error information it
    // left.
    std::string Check() { return Outcome(run.Get(), run->Check()); }
    std::string Reset() { return Outcome(run.Get(), run->Reset()); }
    std::string Target() {
      BStr text;
      EXPECT_EQ(run->GetTargetText(text.Put()), S_OK);
      return text.str();
    }
    // Saves with clear-dirty set, so calling this also makes the object report itself unchanged.
    std::string Saved() {
      ComPtr<IStream> stream;
      EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
      EXPECT_EQ(persist->Save(stream.Get(), true), S_OK);
      return MemoryStreamBytes(stream.Get());
    }
    // Hands back the result instead of expecting success, because some tests feed it streams that
    // must be refused.
    HRESULT Load(const std::string& bytes) {
      ComPtr<IStream> stream;
      EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
      stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
      // Writing leaves the position at the end; without going back, Load would find nothing to
      // read.
      stream->Seek(0, STREAM_SEEK_SET, nullptr);
      return persist->Load(stream.Get());
    }
  };

  // A new check object, made as the host makes it.
  static Object New() {
    Object o;
    ComPtr<IAddinCheckInfo> info;
    EXPECT_EQ(CoCreateInstanceByText(kMarlockProgId, CLSCTX_INPROC_SERVER, IID_IAddinCheckInfo, info.PutVoid()), S_OK);
    // After a failed creation the caller gets an Object with null interfaces, and the failure is
    // already recorded.
    if (!info) return o;
    EXPECT_EQ(info.As(IID_ICVMarlock, o.settings), S_OK);
    EXPECT_EQ(info.As(IID_IAddinCheckRun, o.run), S_OK);
    EXPECT_EQ(info.As(IID_IPersistStreamInit, o.persist), S_OK);
    return o;
  }

  // An object testing path for existence and the given changes.
  Object ForFile(const fs::path& path, bool time, bool sum) {
    // Sets only the path and the two change tests. FailIfNotExist keeps its default, which is
    // true, and no baseline is taken: the caller calls Reset when it wants one.
    Object o = New();
    o.settings->put_Path(path.c_str());
    o.settings->put_ChangeLastWriteTime(time ? VARIANT_TRUE : VARIANT_FALSE);
    o.settings->put_CheckChecksum(sum ? VARIANT_TRUE : VARIANT_FALSE);
    return o;
  }

  // Counts files whose name begins with the prefix: rfind from position 0 can match only at the
  // start, and the true or false result adds 1 or 0.
  size_t TempFilesLeft() const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "tmp"))
      n += entry.path().filename().string().rfind("CVChckFile", 0) == 0;
    return n;
  }

  support_test::TemporaryHives hives_;
  fs::path dir_;
  std::optional<std::string> savedTmp_;
  static inline int serial_ = 0;
};

TEST(MarlockRegistration, ToolWritesAndRemovesTheModulesKeys) {
  support_test::TemporaryHives hives;
  // The tool runs as a process of its own and its keys are read here, so this also shows that both
  // see the same hives.
  const std::string tool = std::string(CORVANE_REGSVR) + " -s " + CORVANE_MARLOCK + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(tool.c_str()), 0);

  // The ids are written out, not taken from the header, so a changed constant there would fail
  // this test.
  const std::string clsid = "{1A3BE939-3E8C-4AD6-88A4-EF480BF3EE2D}";
  const std::string page = "{8488C78B-0745-4E44-BE67-F0A0FDF00F6F}";
  const std::string key = "CLSID\\" + clsid;
  const std::string addinKey = "Software\\Halvex\\Corvane\\Addins\\Checks\\" + clsid;
  EXPECT_EQ(RegText(HKEY_CURRENT_USER, addinKey, ""), "Check File Existence");
  EXPECT_EQ(RegText(HKEY_CURRENT_USER, addinKey, "Icon"), "345") << "the file check's own picture";
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key, ""), "CVMarlock Class");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + "\\ProgID", ""), "Marlock.CVMarlock.1");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID", ""), "Marlock.CVMarlock");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + "\\InprocServer32", ""), fs::canonical(CORVANE_MARLOCK).string());
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, key + "\\TypeLib", ""), "{84CFC4BF-8F24-47D3-ACE3-42844D49CC53}");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key + "\\Programmable"));
  // The AppID is not pinned; it is read from the class and must lead to the same entry from both
  // sides. The assertion guards the dereference that follows.
  const auto appId = RegText(HKEY_CLASSES_ROOT, key, "AppID");
  ASSERT_TRUE(appId);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "AppID\\" + *appId, ""), "Marlock");
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "AppID\\Marlock.DLL", "AppID"), appId);
  for (const char* progId : {"Marlock.CVMarlock", "Marlock.CVMarlock.1"}) {
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, progId, ""), "CVMarlock Class") << progId;
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", ""), clsid) << progId;
  }
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "Marlock.CVMarlock\\CurVer", ""), "Marlock.CVMarlock.1");
  // The page class: same shape, neither programmable nor an add-in.
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "CLSID\\" + page, ""), "CVMarlockProperties Class");
  // The page's versioned name ends in "Pr.1" while the plain one ends in "Prop", so neither can be
  // derived from the other.
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "Marlock.CVMarlockPr.1\\CLSID", ""), page);
  EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, "Marlock.CVMarlockProp\\CurVer", ""), "Marlock.CVMarlockPr.1");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + page + "\\Programmable"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Addins\\Checks\\" + page));

  const std::string untool = std::string(CORVANE_REGSVR) + " -u -s " + CORVANE_MARLOCK + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(untool.c_str()), 0);
  for (const std::string& gone :
       {key, "CLSID\\" + page, std::string("Marlock.CVMarlock"), std::string("Marlock.CVMarlock.1"),
        std::string("Marlock.CVMarlockProp"), std::string("Marlock.CVMarlockPr.1"), "AppID\\" + *appId,
        std::string("AppID\\Marlock.DLL")})
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, gone)) << gone;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, addinKey));
  // Unregistering takes the module's own entry only; the parent key, under which checks are
  // listed, must stay.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane\\Addins\\Checks"));
}

TEST_F(Marlock, AnswersItsNamesAndInterfaces) {
  Object o = New();
  ASSERT_TRUE(o.run);
  BStr text;
  EXPECT_EQ(o.run->GetDisplayName(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "File Existing");
  EXPECT_EQ(o.run->GetDescription(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Check file existing and modification");
  EXPECT_EQ(o.run->GetVersionText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "1.2 Build 65");
  EXPECT_EQ(o.run->GetVersionText(nullptr), E_POINTER);
  // Starts from 7, so the 0 expected below must have been written by the call.
  int32_t flags = 7;
  EXPECT_EQ(o.run->GetCheckFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(o.run->ShowModuleDialog(nullptr), E_NOTIMPL);
  EXPECT_EQ(o.run->Stop(), S_OK);

  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(o.run.As(IID_ISupportErrorInfo, support), S_OK);
  // Only IAddinCheckRun promises error information. Outcome depends on this answer, and the other
  // two interfaces must say no.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAddinCheckRun), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICVMarlock), S_FALSE);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IAddinCheckInfo), S_FALSE);

  ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(o.run.As(IID_ISpecifyPropertyPages, pages), S_OK);
  CAUUID list;
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_TRUE(list.pElems[0] == CLSID_CVMarlockProperties);
  // The array from GetPages belongs to the caller, who has to free it.
  free(list.pElems);

  CLSID id{};
  EXPECT_EQ(o.persist->GetClassID(&id), S_OK);
  EXPECT_TRUE(id == CLSID_CVMarlock);
  BSTR none = nullptr;
  // The two interfaces answer a null out pointer differently: E_INVALIDARG from this settings
  // getter, E_POINTER from the text methods of the run interface tested here.
  EXPECT_EQ(o.settings->get_Path(nullptr), E_INVALIDARG);
  EXPECT_EQ(o.settings->get_Path(&none), S_OK);
  EXPECT_EQ(none, nullptr) << "an unset text reads back as null";
  EXPECT_EQ(o.run->GetCompanyText(nullptr), E_POINTER);
  EXPECT_EQ(o.run->GetCompanyText(text.Put()), S_OK);

  // The module may go once no object is left.
  void* library = dlopen(CORVANE_MARLOCK, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so null would mean
  // that creating the object had not loaded it. The handle adds a reference, which dlclose gives
  // back at the end.
  ASSERT_NE(library, nullptr);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(library, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);
  // The check object is held by o, pages and support. All of them must let go before the library
  // may report that it can be unloaded.
  o = Object();
  pages.Reset();
  support.Reset();
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(library);
}

TEST_F(Marlock, SettingsStreamHasTheStoredLayoutAndReadsBack) {
  Object fresh = New();
  EXPECT_EQ(fresh.persist->IsDirty(), S_OK) << "a new object is dirty";
  // Version, three null texts, ChangeAttributes and five booleans
  // (FailIfNotExist set), the term, a null text.
  const std::string empty = fresh.Saved();
  // Numbers are little-endian, so 00070000 is version 0x700. Then each field has a two-byte type,
  // 8 for text, 0x0B for a boolean and 3 for the term. A text adds a four-byte length, which is 0
  // for null.
  EXPECT_EQ(Hex(empty),
            "00070000"
            "080000000000"
            "080000000000"
            "080000000000"
            "0B000000"
            "0B000000"
            "0B000000"
            "0B000000"
            "0B00FFFF"
            "0B000000"
            "030000000000"
            "080000000000");
  EXPECT_EQ(fresh.persist->IsDirty(), S_FALSE) << "saving with clear-dirty cleans it";

  Object o = New();
  o.settings->put_Path("/d/\xC3\xA4");  // "ä": two UTF-16 units with the terminator
  o.settings->put_ArchivePassword("");  // empty, not null
  o.settings->put_ArchivePath("m");
  // The booleans alternate in stored order, so two neighbours written in the wrong order would
  // change the bytes below.
  o.settings->put_ChangeLastWriteTime(VARIANT_TRUE);
  o.settings->put_CheckChecksum(VARIANT_FALSE);
  o.settings->put_CheckFileInArchive(VARIANT_TRUE);
  o.settings->put_FailIfNotExist(VARIANT_FALSE);
  o.settings->put_CheckContent(VARIANT_TRUE);
  o.settings->put_ContantTerm(termFailIfNotContainAll);
  o.settings->put_ContantStrings("a\nb");
  const std::string bytes = o.Saved();
  // The length counts bytes with the terminator: "/d/ä" is four units and one more, so 10 or 0x0A.
  // An empty text has length 2, which tells it from null.
  EXPECT_EQ(Hex(bytes),
            "00070000"
            "08000A0000002F0064002F00E4000000"  // Path
            "0800020000000000"                  // ArchivePassword: terminator only
            "0800040000006D000000"              // ArchivePath
            "0B000000"
            "0B00FFFF"
            "0B000000"
            "0B00FFFF"
            "0B000000"
            "0B00FFFF"
            "030003000000"
            "0800080000006100"
            "0A0062000000");  // ContantStrings
  // The size is exact for the current settings, here 4 + 16 + 8 + 10 + 24 + 6 + 14 = 82 bytes.
  uint64_t size = 0;
  EXPECT_EQ(o.persist->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size, bytes.size());

  Object copy = New();
  ASSERT_EQ(copy.Load(bytes), S_OK);
  EXPECT_EQ(copy.persist->IsDirty(), S_FALSE);
  // Saving the copy must give the same bytes, which covers every stored field at once; the getters
  // below then look at single values.
  EXPECT_EQ(copy.Saved(), bytes);
  BStr text;
  copy.settings->get_Path(text.Put());
  EXPECT_EQ(text.str(), "/d/\xC3\xA4");
  copy.settings->get_ArchivePassword(text.Put());
  EXPECT_FALSE(text.is_null());
  VARIANT_BOOL flag = 0;
  // The default is true, so reading false shows that the value came from the stream.
  copy.settings->get_FailIfNotExist(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
  int32_t term = 0;
  copy.settings->get_ContantTerm(&term);
  EXPECT_EQ(term, termFailIfNotContainAll);
  copy.settings->put_Path("x");
  EXPECT_EQ(copy.persist->IsDirty(), S_OK) << "a changed setting makes it dirty";

  // Refused streams leave the settings as they were.
  std::string newer = bytes;
  newer[0] = 0x01;  // 0x701
  std::string oddCount = bytes;
  // Byte 6 is the low byte of the path's length. 0x0B makes it 11, which is no whole number of
  // UTF-16 units.
  oddCount[6] = 0x0B;
  std::string noTerminator = bytes;
  // The path's text starts at byte 10 and is 10 bytes long, so bytes 18 and 19 are its terminator.
  noTerminator[18] = 'x';
  std::string huge = bytes;
  // Byte 9 is the high byte of the length, which becomes 0x7F00000A, far more than the stream
  // holds.
  huge[9] = static_cast<char>(0x7F);
  // The shortened stream breaks off only in the last text, after the other fields have been read,
  // and the last one has a boolean where the path belongs. Load therefore has to read everything
  // before it changes a setting.
  for (const std::string& bad : {newer, bytes.substr(0, bytes.size() - 3), oddCount, noTerminator, huge,
                                 std::string("\x00\x07\x00\x00\x0B\x00", 6)}) {
    Object target = New();
    target.settings->put_Path("kept");
    EXPECT_EQ(target.Load(bad), E_FAIL) << Hex(bad);
    target.settings->get_Path(text.Put());
    EXPECT_EQ(text.str(), "kept");
  }
}

TEST_F(Marlock, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
  // An overlong zero must not end the stored text early: what follows it
  // would be lost when the settings are read back.
  Object o = New();
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
  o.settings->put_Path(
      "a\xC0\x80"
      "b");
  const std::string bytes = o.Saved();
  // Skips the four version bytes and takes the whole first field: 2 for the type, 4 for the length
  // and 10 for the text. The two invalid bytes become one U+FFFD each, so five units are stored
  // with the terminator.
  EXPECT_EQ(Hex(bytes.substr(4, 16)),
            "0800"
            "0A000000"
            "6100FDFFFDFF6200"
            "0000");
  Object copy = New();
  ASSERT_EQ(copy.Load(bytes), S_OK);
  BStr text;
  copy.settings->get_Path(text.Put());
  // The replacement is permanent: the path reads back with U+FFFD in UTF-8, not with the bytes
  // that were put.
  EXPECT_EQ(text.str(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
}

TEST_F(Marlock, ExistenceDecidesAndNamesTheSystemError) {
  const fs::path present = dir_ / "present.txt";
  WriteFile(present, "data\n");
  struct Case {
    fs::path path;
    bool failIfNotExist;
    std::string expected;
  } cases[] = {
      {present, true, ""},
      {dir_ / "absent.txt", true, SystemText(ENOENT)},
      {present, false, "File exists"},
      {dir_ / "absent.txt", false, ""},
      {dir_, false, ""},  // a folder is not a file
  };
  for (const Case& c : cases) {
    Object o = ForFile(c.path, true, true);  // the change tests never run here
    o.settings->put_FailIfNotExist(c.failIfNotExist ? VARIANT_TRUE : VARIANT_FALSE);
    // Taking a baseline succeeds even when the file is absent; only Check decides about existence.
    EXPECT_EQ(o.Reset(), "");
    EXPECT_EQ(o.Check(), c.expected) << c.path << c.failIfNotExist;
  }
  // An empty system text would look the same as a pass and make the case of the absent file
  // meaningless.
  EXPECT_FALSE(SystemText(ENOENT).empty());
}

TEST_F(Marlock, WriteTimeAndChecksumChangesFailOnceAgainstTheBaseline) {
  const fs::path file = dir_ / "watched.bin";
  WriteFile(file, std::string(2500, 'a'));  // more than two blocks
  // A fixed time lets later steps rewrite the file and put the same time back, so that one
  // property changes at a time.
  SetWriteTime(file, 1000000000);

  // Without Reset there is nothing to compare with, so both tests differ. One Check reports one
  // difference, the write time first, and takes up the new value; the third call therefore passes.
  Object noBaseline = ForFile(file, true, true);
  EXPECT_EQ(noBaseline.Check(), "Last write time changed");
  EXPECT_EQ(noBaseline.Check(), "Check sum changed");
  EXPECT_EQ(noBaseline.Check(), "");

  Object o = ForFile(file, true, true);
  EXPECT_EQ(o.Reset(), "");
  EXPECT_EQ(o.Check(), "");
  EXPECT_EQ(o.Check(), "");

  // Same time, other bytes: the checksum sees it.
  WriteFile(file, std::string(2499, 'a') + "b");
  // Only the last of the 2500 bytes differs and the time is put back, so the checksum must reach
  // the end of the file to notice.
  SetWriteTime(file, 1000000000);
  EXPECT_EQ(o.Check(), "Check sum changed");
  EXPECT_EQ(o.Check(), "");
  // Same bytes, other time.
  SetWriteTime(file, 1000000001);
  EXPECT_EQ(o.Check(), "Last write time changed");
  EXPECT_EQ(o.Check(), "");

  // Only the tests that are set run.
  Object timeOnly = ForFile(file, true, false);
  EXPECT_EQ(timeOnly.Reset(), "");
  // Content and length both change but the time goes back to the baseline's, so a pass shows that
  // no checksum was compared.
  WriteFile(file, "other");
  SetWriteTime(file, 1000000001);
  EXPECT_EQ(timeOnly.Check(), "");
}

// Each choice does what its label says ("Fail if file <choice> following
// strings"), a string counting wherever it stands in the file; the stored
// numbers keep their labels.
TEST_F(Marlock, ContentTestReadsAsItsLabel) {
  // The two "does not contain" choices over three strings, none to all of
  // them present, each on a line of its own.
  const char* const present[] = {"nothing here\n", "alpha\n", "alpha\nsome beta\n", "alpha\nbeta\n-- gamma --\n"};
  // The index n picks both the file text and the expected outcome, and equals the number of
  // strings present. For n = 2, alpha and beta are there and gamma is not: "contains all" passes,
  // and "does not contain" names gamma, the first one missing.
  const struct {
    tagContantTerms term;
    const char* expected[4];  // by the count of strings present
  } modes[] = {
      {termFailIfNotContainAll, {"does not contain 'alpha'", "does not contain 'beta'", "does not contain 'gamma'", ""}},
      {termFailIfNotContainAny, {"does not contain any of the strings", "", "", ""}},
      {termFailIfContainAll, {"", "", "", "contains all strings"}},
      {termFailIfContainAny, {"", "contains 'alpha'", "contains 'alpha'", "contains 'alpha'"}},
  };
  const fs::path file = dir_ / "content.txt";
  for (const auto& mode : modes) {
    for (int n = 0; n < 4; ++n) {
      WriteFile(file, present[n]);
      // A new object for each pairing, so no baseline or string list carries over from the one
      // before.
      Object o = ForFile(file, false, false);
      o.settings->put_CheckContent(VARIANT_TRUE);
      o.settings->put_ContantTerm(mode.term);
      o.settings->put_ContantStrings("alpha\nbeta\ngamma");
      // Reset takes over the strings but does not judge the content: it passes even where the
      // Check after it must fail.
      EXPECT_EQ(o.Reset(), "");
      EXPECT_EQ(o.Check(), mode.expected[n]) << "choice " << mode.term << ", " << n << " present";
    }
  }

  // A line far longer than one read, the string across the cut.
  const std::string longLine = std::string(4990, 'x') + "dump completed\n";
  // Further edges. With a single string, termFailIfNotContainAny names that string instead of
  // using the general text. An empty file contains nothing, so it fails the two "does not contain"
  // choices and passes "contains all". A term outside the four choices fails nothing.
  struct Case {
    const char* content;
    const char* strings;
    tagContantTerms term;
    const char* expected;
  } cases[] = {
      {"x alpha\nbeta\n", "beta\nalpha", termFailIfContainAny,
       "contains 'alpha'"},  // first line, first hit in list order
      {"alpha beta\nbeta\n", "alpha\nbeta", termFailIfContainAll, "contains all strings"},
      {"", "alpha", termFailIfContainAll, ""},
      {"", "alpha", termFailIfNotContainAll, "does not contain 'alpha'"},
      {"", "alpha", termFailIfNotContainAny, "does not contain 'alpha'"},
      {"other\nalpha\n", "alpha", termFailIfNotContainAll, ""},
      {"no end of line: alpha", "alpha", termFailIfNotContainAny, ""},
      // No strings: nothing to find, nothing fails.
      {"alpha\n", "\n \n", termFailIfNotContainAll, ""},
      {"alpha\n", "", termFailIfContainAll, ""},
      {longLine.c_str(), "dump completed", termFailIfNotContainAll, ""},
      // Trimmed strings: a carriage return and blanks go, empty lines are skipped.
      {"one two words\n", "one\r\n\n  two words \t", termFailIfContainAll, "contains all strings"},
      {"one two\n", "one\r\n\n  two words \t", termFailIfNotContainAll, "does not contain 'two words'"},
      {"\xC3\xA4rger\n", "\xC3\xA4rg", termFailIfContainAny, "contains '\xC3\xA4rg'"},
      {"alpha\n", "alpha", static_cast<tagContantTerms>(7), ""},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.content);
    Object o = ForFile(file, false, false);
    o.settings->put_CheckContent(VARIANT_TRUE);
    o.settings->put_ContantTerm(c.term);
    o.settings->put_ContantStrings(c.strings);
    EXPECT_EQ(o.Reset(), "");
    // The content is cut to 40 characters in the message, so the case with the very long line
    // stays readable.
    EXPECT_EQ(o.Check(), c.expected) << std::string(c.content).substr(0, 40) << " / " << c.strings << " / " << c.term;
  }
}

// Check searches a list that Reset builds from ContantStrings, not the setting itself. Changing
// the setting alone has no effect until the next Reset, and Reset replaces the list instead of
// adding to it.
TEST_F(Marlock, ResetTakesTheEditedStringsAfresh) {
  const fs::path file = dir_ / "content.txt";
  WriteFile(file, "alpha\n");
  Object o = ForFile(file, false, false);
  o.settings->put_CheckContent(VARIANT_TRUE);
  o.settings->put_ContantTerm(termFailIfContainAny);
  o.settings->put_ContantStrings("alpha");
  EXPECT_EQ(o.Check(), "") << "without a baseline the list is empty";
  EXPECT_EQ(o.Reset(), "");
  EXPECT_EQ(o.Check(), "contains 'alpha'");
  o.settings->put_ContantStrings("beta");
  EXPECT_EQ(o.Check(), "contains 'alpha'") << "the list is the baseline's";
  EXPECT_EQ(o.Reset(), "");
  EXPECT_EQ(o.Check(), "") << "the old string is gone after a new baseline";
}

TEST_F(Marlock, ArchiveMemberIsExtractedTestedAndRemoved) {
  const fs::path zip = dir_ / "files.zip";
  MakeZip(zip, "Docs/Report.txt", "status: green\n");
  // With the archive setting on, the time, checksum and content tests apply to the member, while
  // the path still names the archive.
  Object o = ForFile(zip, true, true);
  o.settings->put_CheckFileInArchive(VARIANT_TRUE);
  o.settings->put_ArchivePath("docs/report.TXT");  // letter case does not matter
  o.settings->put_CheckContent(VARIANT_TRUE);
  o.settings->put_ContantTerm(termFailIfNotContainAny);
  o.settings->put_ContantStrings("green");
  EXPECT_EQ(o.Reset(), "");
  EXPECT_EQ(o.Check(), "");
  EXPECT_EQ(o.Check(), "");
  // A member is unpacked to a temporary file for testing, and none may remain after a Reset or a
  // Check.
  EXPECT_EQ(TempFilesLeft(), 0u);

  // The member keeps its date, so the write time test stays quiet. The first Check reports the
  // checksum and takes up the new one, which lets the second get as far as the content.
  MakeZip(zip, "Docs/Report.txt", "status: red\n");
  EXPECT_EQ(o.Check(), "Check sum changed");
  EXPECT_EQ(o.Check(), "does not contain 'green'");
  EXPECT_EQ(TempFilesLeft(), 0u);

  o.settings->put_ArchivePath("missing.txt");
  EXPECT_EQ(o.Check(), "File not found");
  // A missing member fails Reset as well, unlike a missing plain file, for which Reset passes.
  EXPECT_EQ(o.Reset(), "File not found");
  o.settings->put_ArchivePath("Docs/Report.txt");
  o.settings->put_Path((dir_ / "no.zip").c_str());
  // Only a failure is asked for; the text for an archive that cannot be opened is left open.
  EXPECT_NE(o.Check(), "");
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Marlock, TargetTextSummarisesTheSettings) {
  Object o = New();
  // A new object has no path and expects its file to exist, hence the empty brackets.
  EXPECT_EQ(o.Target(), "<> exists");
  o.settings->put_Path("/var/a.zip");
  o.settings->put_ArchivePath("in/b.txt");
  o.settings->put_CheckChecksum(VARIANT_TRUE);
  o.settings->put_ChangeLastWriteTime(VARIANT_TRUE);
  o.settings->put_CheckContent(VARIANT_TRUE);
  o.settings->put_ContantStrings("x\ny");
  // The parts come in a fixed order, checksum before write time, although the settings were put
  // the other way round.
  EXPECT_EQ(o.Target(), "</var/a.zip:in/b.txt> exists, checksum, write time, string(s):x\ny");
  o.settings->put_FailIfNotExist(VARIANT_FALSE);
  // The change and content tests have no meaning for a file that must be absent, so the text
  // leaves them out although they are still set.
  EXPECT_EQ(o.Target(), "</var/a.zip:in/b.txt> does not exist");

  // Too long for the buffer: cut to 991 units, never in a character.
  o.settings->put_ArchivePath(nullptr);
  o.settings->put_Path(("/" + std::string(988, 'p') + "\xF0\x9F\x98\x80").c_str());  // the last needs two units
  // The bracket, the slash and 988 letters make 990 units. The last character would need units 991
  // and 992, so a cut at 991 would split it; it is dropped whole, and the closing bracket with it.
  EXPECT_EQ(o.Target(), "</" + std::string(988, 'p'));
}

TEST_F(Marlock, SettingsChangeWhileTheCheckThreadRuns) {
  // The page writes settings on its thread while the worker checks.
  const fs::path file = dir_ / "shared.txt";
  WriteFile(file, "alpha\n");
  Object o = ForFile(file, true, true);
  o.settings->put_CheckContent(VARIANT_TRUE);
  o.settings->put_ContantTerm(termFailIfNotContainAny);
  // The lambda uses o and file by reference, so the thread has to be joined before they go out of
  // scope.
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      // Switches between a present and a missing file, so the worker's calls meet both outcomes.
      // The temporary string lives until the call returns.
      o.settings->put_Path(i % 2 ? file.c_str() : (file.string() + "-gone").c_str());
      o.settings->put_ContantStrings(i % 2 ? "alpha" : "beta\nalpha");
      ComPtr<IStream> stream;
      // Saves without clearing the dirty state, which adds a reader of the settings on this
      // thread.
      if (SUCCEEDED(CreateMemoryStream(stream.Put()))) o.persist->Save(stream.Get(), false);
    }
  });
  // The outcomes are not compared, since they depend on which settings a call happens to meet;
  // what counts here is that the calls run to their end.
  for (int i = 0; i < 200; ++i) {
    o.run->Reset();
    o.run->Check();
  }
  writer.join();
  // With the writer gone the settings are put once more, and a Reset and a Check must pass as if
  // nothing had run at the same time.
  o.settings->put_Path(file.c_str());
  o.settings->put_ContantStrings("alpha");
  EXPECT_EQ(o.Reset(), "");
  EXPECT_EQ(o.Check(), "");
}

// The whole way through the monitor: a custom check naming the module, run
// by its worker.
class MarlockInHost : public engine_test::ActiveEngine {};

TEST_F(MarlockInHost, CustomCheckPassesAndFailsThroughTheWorker) {
  ASSERT_EQ(CallRegistrationEntry(CORVANE_MARLOCK, true), S_OK);
  const fs::path dir = fs::temp_directory_path() / ("marlock-host-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "watched.txt";
  WriteFile(file, "ok\n");

  auto* check = New<CustomProto>(otAddin);
  check->put_ModuleCLSID4380(StringFromCLSID(CLSID_CVMarlock));
  // The object comes from the engine's own check, so the settings put here are the ones its worker
  // will use.
  ComPtr<IUnknown> object = check->addin().GetObject();
  ComPtr<ICVMarlock> settings;
  ASSERT_TRUE(object);
  ASSERT_EQ(object.As(IID_ICVMarlock, settings), S_OK);
  settings->put_Path(file.c_str());
  settings->put_CheckChecksum(VARIANT_TRUE);
  EXPECT_EQ(check->GetTypeName(), "File Existing");

  // The test itself never calls Reset. A checksum test without a baseline would fail, so a pass
  // means that the engine took one on the way.
  auto [status, error] = RunOnce(check);
  EXPECT_EQ(status, osOk) << error;

  fs::remove(file);
  std::tie(status, error) = RunOnce(check);
  EXPECT_EQ(status, osError);
  // Searches for the system's text instead of comparing the whole, which leaves room for words the
  // engine may add.
  EXPECT_NE(error.find(SystemText(ENOENT)), std::string::npos) << error;

  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
