// The printer check module: its objects, its settings stream, its
// registration, and its checks against a private print server.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "addins/quenby/printer.h"
#include "addins/quenby/quenby.h"
#include "addins/quenby/tests/cups_server.h"
#include "platform/registry/registry.h"
#include "system/system_error.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

using namespace quenby;
using cups_test::CupsServer;
using cups_test::FreePort;

namespace {

// ---- the module ----

ComPtr<ICVQuenby> NewCheck() {
  // The handle is static and is not closed, so the module is loaded once and its code stays mapped
  // for as long as objects made from it may live. If loading fails, the caller gets an empty
  // pointer along with the recorded failure.
  static void* const library = dlopen(CORVANE_QUENBY_MODULE, RTLD_NOW);
  EXPECT_NE(library, nullptr) << dlerror();
  ComPtr<ICVQuenby> check;
  if (!library) return check;
  const auto entry = reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  // Takes the route a host takes: the exported entry point gives a class factory, and the factory
  // makes a new check object with each call.
  EXPECT_EQ(entry(CLSID_CVQuenby, IID_IClassFactory, factory.PutVoid()), S_OK);
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICVQuenby, check.PutVoid()), S_OK);
  }
  return check;
}

// Asks the check for another of its interfaces. They reach the same object, so a value put through
// ICVQuenby is what IPersistStreamInit saves and IAddinCheckRun tests.
template <class T>
ComPtr<T> As(const ComPtr<ICVQuenby>& check, const IID& iid) {
  ComPtr<T> result;
  EXPECT_EQ(check.As(iid, result), S_OK);
  return result;
}

// Takes the getter as a member pointer and calls it through the interface, so a text property can
// be read and its result code checked in one expression.
std::string Str(HRESULT (ICVQuenby::*get)(BSTR*), ICVQuenby* check) {
  BStr text;
  EXPECT_EQ((check->*get)(text.Put()), S_OK);
  return text.str();
}

// Check's result and the failure text it left (empty when it passed).
struct Outcome {
  HRESULT hr;
  std::string text;
};
// Runs the check and collects its error information straight afterwards on the same thread,
// because COM keeps that information per thread and another failing call could replace it.
Outcome RunCheck(const ComPtr<ICVQuenby>& check) {
  auto run = As<IAddinCheckRun>(check, IID_IAddinCheckRun);
  const HRESULT hr = run->Check();
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Put());
  BStr text;
  if (info) info->GetDescription(text.Put());
  // These expectations apply to each failing run made through this helper: E_FAIL, error
  // information present, the version-independent ProgID as its source and a null interface id.
  // Tests that use it need to compare only the text.
  if (FAILED(hr)) {
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_TRUE(info) << "a failed check leaves error information";
    if (info) {
      BStr source;
      GUID iid{};
      info->GetSource(source.Put());
      info->GetGUID(&iid);
      EXPECT_EQ(source.str(), kQuenbyProgId);
      EXPECT_TRUE(iid == GUID_NULL);
    }
  }
  return {hr, text.str()};
}

// By default the save leaves the dirty state alone, so a test can look at the stored bytes without
// changing what IsDirty answers next.
std::string Bytes(const ComPtr<ICVQuenby>& check, bool clearDirty = false) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  EXPECT_EQ(As<IPersistStreamInit>(check, IID_IPersistStreamInit)->Save(stream.Get(), clearDirty), S_OK);
  return MemoryStreamBytes(stream.Get());
}

HRESULT LoadBytes(const ComPtr<ICVQuenby>& check, const std::string& bytes) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  EXPECT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), S_OK);
  // Writing leaves the position at the end of the stream; without going back to the start, Load
  // would find nothing to read.
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  // The result is handed back unchecked, because some tests expect the load to be refused.
  return As<IPersistStreamInit>(check, IID_IPersistStreamInit)->Load(stream.Get());
}

// Gives each test a print server of its own, since GoogleTest builds a new fixture object per
// test. Queues and jobs made by one test are therefore not seen by the next. Skipping in SetUp
// keeps the test body from running where no server can be started.
class Printers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!cups_.Start(why)) GTEST_SKIP() << "no private cupsd here: " << why;
  }

  // A check on printer with the status test and every selector set.
  static ComPtr<ICVQuenby> StatusCheck(const char* printer) {
    auto check = NewCheck();
    check->put_PrinterName(printer);
    check->put_CheckStatus(VARIANT_TRUE);
// Sets the 21 selectors one by one through their setters. With all of them on, the failure text
// names the first raised condition in table order, and a test can clear selectors to uncover the
// ones behind it.
#define QUENBY_SET_SELECTOR(name) check->put_##name(VARIANT_TRUE);
    QUENBY_SELECTORS(QUENBY_SET_SELECTOR)
#undef QUENBY_SET_SELECTOR
    return check;
  }

  CupsServer cups_;
};

}  // namespace

// ---- the module's objects ----

TEST(Quenby, AnswersTheAddinInterfacesWithItsTexts) {
  auto check = NewCheck();
  ASSERT_TRUE(check);
  auto info = As<IAddinCheckInfo>(check, IID_IAddinCheckInfo);
  BStr text;
  ASSERT_EQ(info->GetDisplayName(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Printer Status");
  ASSERT_EQ(info->GetDescription(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Check printer status or job count");
  ASSERT_EQ(info->GetVersionText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "1.1 Build 26");
  ASSERT_EQ(info->GetTargetText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Printer <>");
  check->put_PrinterName("lab-laser");
  ASSERT_EQ(info->GetTargetText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Printer <lab-laser>");

  // Starts at a value other than the expected one, so the 0 below must have been written by the
  // call. The flag further down starts at VARIANT_TRUE for the same reason.
  int32_t flags = 7;
  EXPECT_EQ(info->GetCheckFlags(&flags), S_OK);
  EXPECT_EQ(flags, 0);
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(info->GetModuleFlag(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(info->ShowModuleDialog(nullptr), E_NOTIMPL);
  EXPECT_EQ(info->GetCheckFlags(nullptr), E_POINTER);
  EXPECT_EQ(info->GetModuleFlag(nullptr), E_POINTER);
  EXPECT_EQ(info->GetVersionText(nullptr), E_POINTER);

  auto errors = As<ISupportErrorInfo>(check, IID_ISupportErrorInfo);
  // Only the run interface is announced as a source of error information; the settings and info
  // interfaces answer S_FALSE, which is a plain no and not an error.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IAddinCheckRun), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ICVQuenby), S_FALSE);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IAddinCheckInfo), S_FALSE);

  auto pages = As<ISpecifyPropertyPages>(check, IID_ISpecifyPropertyPages);
  CAUUID list;
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_TRUE(list.pElems[0] == CLSID_CVCheckProperty);
  // The array was allocated by GetPages and belongs to the caller, who has to free it.
  std::free(list.pElems);

  auto run = As<IAddinCheckRun>(check, IID_IAddinCheckRun);
  // Stop and Reset are accepted even though no check has been run on this object.
  EXPECT_EQ(run->Stop(), S_OK);
  EXPECT_EQ(run->Reset(), S_OK);
}

TEST(Quenby, SettingsStartEmptyAndKeepWhatIsStored) {
  auto check = NewCheck();
  BStr name;
  ASSERT_EQ(check->get_PrinterName(name.Put()), S_OK);
  // A new check has no name at all, which the getter reports as a null text.
  EXPECT_TRUE(name.is_null());
  VARIANT_BOOL flag = 1;
  EXPECT_EQ(check->get_IsLowOnToner(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(check->get_JobCount(nullptr), E_POINTER);
  EXPECT_EQ(check->get_IsBusy(nullptr), E_POINTER);
  EXPECT_EQ(check->get_PrinterName(nullptr), E_POINTER);

  // No setter checks its value.
  check->put_CheckJobCondition(9);
  check->put_JobCount(-4);
  // 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). It has to come back unchanged, although
  // the check treats it as not set.
  check->put_IsPaused(1);
  int32_t number = 0;
  check->get_CheckJobCondition(&number);
  EXPECT_EQ(number, 9);
  check->get_JobCount(&number);
  EXPECT_EQ(number, -4);
  check->get_IsPaused(&flag);
  EXPECT_EQ(flag, 1);
  check->put_PrinterName("");
  ASSERT_EQ(check->get_PrinterName(name.Put()), S_OK);
  EXPECT_FALSE(name.is_null());
  check->put_PrinterName(nullptr);
  ASSERT_EQ(check->get_PrinterName(name.Put()), S_OK);
  EXPECT_TRUE(name.is_null());
}

// Spells out the stored bytes by hand, so that a change to the format shows up even if Save and
// Load still agree with each other. After a 4-byte version, each value is a 2-byte type tag
// followed by its data, low byte first. The whole is 4 + 12 + 2 * 4 + 2 * 6 + 21 * 4 = 120 bytes.
TEST(Quenby, SavesItsSettingsInTheStoredLayout) {
  auto check = NewCheck();
  check->put_PrinterName(
      "\xC3\x9C"
      "1");  // "Ü1"
  check->put_CheckStatus(VARIANT_TRUE);
  check->put_CheckJobCondition(cjcFailIfMore);
  // Four different bytes make the byte order visible: they are expected in the stream as 04 03 02
  // 01.
  check->put_JobCount(0x01020304);
  check->put_IsBusy(VARIANT_TRUE);                                      // id 6
  // Ids 16 and 17 are both set because they sit on either side of the jump in the stored order: 17
  // is written directly after 15, and 16 goes to the end.
  check->put_HasAnErrorThatRequiresTheUserToDoSomething(VARIANT_TRUE);  // id 16
  check->put_IsPaperJammedInThePrinter(VARIANT_TRUE);                   // id 17

  // The lengths are passed explicitly because the literals hold zero bytes, at which a plain C
  // string would end.
  std::string want("\x00\x07\x00\x00", 4);                                      // version 0x700
  // The two UTF-8 bytes of the first letter become one UTF-16 unit, 0x00DC. With the digit 0x0031
  // and the terminating zero that makes three units, hence the size of 6.
  want += std::string("\x08\x00\x06\x00\x00\x00\xDC\x00\x31\x00\x00\x00", 12);  // text, 6 bytes
  want += std::string("\x0B\x00\xFF\xFF", 4);                                   // CheckStatus
  want += std::string("\x0B\x00\x00\x00", 4);                                   // CheckJobs
  want += std::string("\x03\x00\x01\x00\x00\x00", 6);                           // CheckJobCondition
  want += std::string("\x03\x00\x04\x03\x02\x01", 6);                           // JobCount
  const std::string yes("\x0B\x00\xFF\xFF", 4), no("\x0B\x00\x00\x00", 4);
  want += yes;  // 6
  // Nine flags on each side of id 17, plus the three that are set, give the 21 selectors.
  for (int id = 7; id <= 15; ++id) want += no;
  want += yes;  // 17
  for (int id = 18; id <= 26; ++id) want += no;
  want += yes;  // 16, last

  EXPECT_EQ(Bytes(check), want);
  uint64_t size = 0;
  ASSERT_EQ(As<IPersistStreamInit>(check, IID_IPersistStreamInit)->GetSizeMax(&size), S_OK);
  // The size has to be exact here, although the name GetSizeMax would allow an upper bound.
  EXPECT_EQ(size, want.size());

  // Read back into a fresh object, the same bytes come out.
  auto copy = NewCheck();
  ASSERT_EQ(LoadBytes(copy, want), S_OK);
  EXPECT_EQ(Bytes(copy), want);
  EXPECT_EQ(Str(&ICVQuenby::get_PrinterName, copy.Get()),
            "\xC3\x9C"
            "1");
  VARIANT_BOOL flag = 0;
  copy->get_HasAnErrorThatRequiresTheUserToDoSomething(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // Id 15 is the neighbour just before the selector that is stored last, so a load that slipped by
  // one place at the jump would be likely to show here.
  copy->get_CanPrintTheCurrentPage(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);
}

// The two names differ in the size field: an unset name has size 0 and no data, an empty one has
// size 2 and holds just its terminating zero.
TEST(Quenby, KeepsAnUnsetNameApartFromAnEmptyOne) {
  auto check = NewCheck();
  const std::string unset = Bytes(check);
  EXPECT_EQ(unset.substr(4, 6), std::string("\x08\x00\x00\x00\x00\x00", 6));
  // The sum is 4 + 6 + 8 + 12 + 84 = 114 bytes, the smallest stream a check writes.
  EXPECT_EQ(unset.size(), 4u + 6 + 2 * 4 + 2 * 6 + 21 * 4);  // version, text, 2 booleans, 2 numbers, selectors
  check->put_PrinterName("");
  const std::string empty = Bytes(check);
  EXPECT_EQ(empty.substr(4, 8), std::string("\x08\x00\x02\x00\x00\x00\x00\x00", 8));

  auto copy = NewCheck();
  // Gives the copy a name first, so that loading an unset name must actively clear it.
  copy->put_PrinterName("old");
  ASSERT_EQ(LoadBytes(copy, unset), S_OK);
  BStr name;
  copy->get_PrinterName(name.Put());
  EXPECT_TRUE(name.is_null());
  ASSERT_EQ(LoadBytes(copy, empty), S_OK);
  copy->get_PrinterName(name.Put());
  EXPECT_FALSE(name.is_null());
  EXPECT_EQ(name.str(), "");
}

TEST(Quenby, RefusesNewerOrDamagedStreamsAndKeepsItsSettings) {
  auto source = NewCheck();
  source->put_PrinterName("next");
  source->put_JobCount(5);
  // In these bytes the version takes 0 to 3, the text tag 4 and 5, the text size 6 to 9, and
  // "next" with its terminating zero 10 to 19. The damaged copies below change one byte at one of
  // these places.
  const std::string good = Bytes(source);

  std::string newer = good;
  newer[0] = 0x01;  // 0x701
  std::string wrongKind = good;
  // Replaces the text tag 8 by 3, the tag that the two numbers carry.
  wrongKind[4] = 0x03;
  std::string oddText = good;
  // The size was 10; with 5 it no longer covers whole 2-byte units.
  oddText[6] = 0x05;
  std::string huge = good;
  // Byte 9 is the highest byte of the size, which becomes 0x7F00000A. The stream holds nowhere
  // near that much, so the load must fail on the size rather than trust it.
  huge[9] = 0x7F;  // a text of about 2 GB
  std::string noTerminator = good;
  noTerminator[18] = 'x';  // "next" and its terminating zero end at byte 20
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"version 0x701", newer},
               {"truncated", good.substr(0, good.size() - 1)},
               {"empty", ""},
               {"name not a text", wrongKind},
               {"odd text size", oddText},
               {"oversized text", huge},
               {"text without its terminating zero", noTerminator}};
  for (const auto& c : cases) {
    auto check = NewCheck();
    // Values that differ from the ones in the stream, so a partly applied load would be noticed.
    check->put_PrinterName("mine");
    check->put_JobCount(3);
    EXPECT_EQ(LoadBytes(check, c.bytes), E_FAIL) << c.what;
    EXPECT_EQ(Str(&ICVQuenby::get_PrinterName, check.Get()), "mine") << c.what;
    int32_t count = 0;
    check->get_JobCount(&count);
    EXPECT_EQ(count, 3) << c.what;
  }

  // An older version is read with the same layout.
  std::string older = good;
  // Turns the version 0x700 into 0x600.
  older[1] = 0x06;
  auto check = NewCheck();
  EXPECT_EQ(LoadBytes(check, older), S_OK);
  EXPECT_EQ(Str(&ICVQuenby::get_PrinterName, check.Get()), "next");
}

TEST(Quenby, TracksWhetherItNeedsSaving) {
  auto check = NewCheck();
  auto persist = As<IPersistStreamInit>(check, IID_IPersistStreamInit);
  // A new object reports itself as unsaved before any setter has been called.
  EXPECT_EQ(persist->IsDirty(), S_OK);  // new
  // Saving without clearDirty writes a copy and leaves the object dirty; the next save passes true
  // and clears the state.
  Bytes(check, false);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  const std::string bytes = Bytes(check, true);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  check->put_IsOffline(VARIANT_TRUE);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  // Loading makes the settings equal to the stored ones, so it clears the state that put_IsOffline
  // has just set.
  ASSERT_EQ(LoadBytes(check, bytes), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // InitNew puts the object back into the state of a new one, which counts as unsaved.
  EXPECT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  CLSID id{};
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_TRUE(id == CLSID_CVQuenby);
}

// A stream that takes at most room bytes, or fails every write with fail.
class NarrowStream final : public IStream {
 public:
  // The room is a total for the life of the stream and shrinks with each write. The fail code is
  // what each Write returns, S_OK included.
  NarrowStream(uint32_t room, HRESULT fail) : room_(room), fail_(fail) {}
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The streams live on the stack of the test, so references are not counted and Release deletes
  // nothing.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT Read(void*, uint32_t, uint32_t* read) override {
    if (read) *read = 0;
    return S_FALSE;
  }
  HRESULT Write(const void*, uint32_t size, uint32_t* written) override {
    // Accepts as much as still fits. With room for 10 bytes, a write of 4 reports 4, and a
    // following write of 12 reports 6.
    const uint32_t n = size < room_ ? size : room_;
    room_ -= n;
    // A failing write reports that nothing was taken, whatever room was left.
    if (written) *written = FAILED(fail_) ? 0 : n;
    return fail_;
  }
  // The roomy case below succeeds with this stream, so Save has to manage without seeking or
  // resizing.
  HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }

 private:
  uint32_t room_;
  HRESULT fail_;
};

// A stream may answer S_OK and still take less than it was given; Save must notice this from the
// count and return STG_E_WRITEFAULT. A failure code from the stream itself is passed on as it is.
// Clearing the dirty state is asked for in each case and must not happen until the save has
// succeeded.
TEST(Quenby, ASaveThatDoesNotWriteEverythingFailsAndStaysDirty) {
  auto check = NewCheck();
  auto persist = As<IPersistStreamInit>(check, IID_IPersistStreamInit);
  const struct {
    const char* what;
    uint32_t room;
    HRESULT fail;
    HRESULT want;
  } cases[] = {{"short write", 10, S_OK, STG_E_WRITEFAULT},
               {"nothing written", 0, S_OK, STG_E_WRITEFAULT},
               {"failed write", 1000, E_ABORT, E_ABORT}};
  for (const auto& c : cases) {
    NarrowStream stream(c.room, c.fail);
    EXPECT_EQ(persist->Save(&stream, true), c.want) << c.what;
    EXPECT_EQ(persist->IsDirty(), S_OK) << c.what;
  }
  // A new check needs 114 bytes, so 1000 leaves plenty of room.
  NarrowStream roomy(1000, S_OK);
  EXPECT_EQ(persist->Save(&roomy, true), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST(Quenby, SavesAndLoadsFromTwoThreadsAtOnce) {
  // The page or a copy loads settings while the data file saves them: each
  // save holds the one or the other setting, never a mixture.
  auto a = NewCheck();
  a->put_PrinterName("front-desk");
  a->put_JobCount(3);
  auto b = NewCheck();
  b->put_PrinterName("the-printer-in-the-basement-lab");
  b->put_CheckJobs(VARIANT_TRUE);
  b->put_IsOffline(VARIANT_TRUE);
  const std::string first = Bytes(a), second = Bytes(b);
  // The names have 10 and 31 characters, which makes streams of 136 and 178 bytes. Unequal sizes
  // are needed for the size check in the loop to mean anything, and they expose a save that
  // combines one setting's name with the other's values.
  ASSERT_NE(first.size(), second.size());

  auto shared = NewCheck();
  auto persist = As<IPersistStreamInit>(shared, IID_IPersistStreamInit);
  // Counts the two threads that call work, so that neither starts its rounds before the other is
  // ready.
  std::latch start(2);
  // Each thread has streams of its own and shares just the check object. Problems are recorded as
  // marker texts, which match neither stream, and are judged after the threads have finished.
  const auto work = [&](const std::string& mine, std::vector<std::string>& seen) {
    ComPtr<IStream> in, out;
    CreateMemoryStream(in.Put());
    in->Write(mine.data(), static_cast<uint32_t>(mine.size()), nullptr);
    start.arrive_and_wait();
    for (int i = 0; i < 500; ++i) {
      in->Seek(0, STREAM_SEEK_SET, nullptr);
      if (persist->Load(in.Get()) != S_OK) seen.push_back("<load failed>");
      // A fresh stream per round, so the bytes collected below come from a single save.
      CreateMemoryStream(out.Put());
      if (persist->Save(out.Get(), i % 2 == 0) != S_OK) seen.push_back("<save failed>");
      // The bytes may be the other thread's settings, because it can load between this thread's
      // Load and Save.
      seen.push_back(MemoryStreamBytes(out.Get()));
      uint64_t size = 0;
      persist->GetSizeMax(&size);
      if (size != first.size() && size != second.size()) seen.push_back("<size " + std::to_string(size) + ">");
    }
  };
  std::vector<std::string> seenA, seenB;
  std::thread other([&] { work(second, seenB); });
  // The test's own thread is the second worker; without it the latch would not open.
  work(first, seenA);
  // After the join, seenB is no longer being written and can be read here.
  other.join();
  for (const auto* seen : {&seenA, &seenB})
    for (const std::string& bytes : *seen) ASSERT_TRUE(bytes == first || bytes == second) << bytes;
}

TEST(Quenby, RegistersItsClassesAndTheAddinEntry) {
  support_test::TemporaryHives hives;
  ASSERT_EQ(CallRegistrationEntry(CORVANE_QUENBY_MODULE, true), S_OK);
  const std::string clsid = StringFromCLSID(CLSID_CVQuenby);
  // Reads one registry value as text, or its key's default value when name is null. A missing key
  // and a missing value give different answers, so the tests can tell them apart.
  auto text = [](HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != 0) return std::string("<no key>");
    char data[512] = {};
    uint32_t size = sizeof data;
    uint32_t type = 0;
    const uint32_t err = RegQueryValueEx(key, name, &type, reinterpret_cast<unsigned char*>(data), &size);
    RegCloseKey(key);
    return err == 0 ? std::string(data) : std::string("<no value>");
  };
  EXPECT_EQ(text(HKEY_CURRENT_USER, AddinRootPath("Checks") + "\\" + clsid, nullptr), "Check Printer");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, nullptr), "CVQuenby Class");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\TypeLib", nullptr), StringFromCLSID(LIBID_QuenbyLib));
  // Asks just whether the key exists; it may well have no default value.
  EXPECT_NE(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\Programmable", nullptr), "<no key>");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "Quenby.CVQuenby\\CurVer", nullptr), "Quenby.CVQuenby.1");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "Quenby.CVCheckProperty.1", nullptr), "CVCheckProperty Class");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "AppID\\Quenby.DLL", "AppID"), StringFromCLSID(APPID_Quenby));
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "AppID\\" + StringFromCLSID(APPID_Quenby), nullptr), "Quenby");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "TypeLib\\" + StringFromCLSID(LIBID_QuenbyLib) + "\\1.0", nullptr),
            "Quenby 1.0 Type Library");

  // The host creates it by ProgID.
  ComPtr<IAddinCheckInfo> info;
  ASSERT_EQ(CoCreateInstanceByText("Quenby.CVQuenby", CLSCTX_INPROC_SERVER, IID_IAddinCheckInfo, info.PutVoid()), S_OK);
  BStr name;
  info->GetDisplayName(name.Put());
  EXPECT_EQ(name.str(), "Printer Status");

  // The same entry point takes the registration back when called with false. The expectations
  // after it check that the class, the add-in entry and the AppID value are gone.
  ASSERT_EQ(CallRegistrationEntry(CORVANE_QUENBY_MODULE, false), S_OK);
  EXPECT_EQ(text(HKEY_CURRENT_USER, AddinRootPath("Checks") + "\\" + clsid, nullptr), "<no key>");
  EXPECT_NE(text(HKEY_CURRENT_USER, AddinRootPath("Checks"), nullptr), "<no key>");  // parents stay
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, nullptr), "<no key>");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "AppID\\Quenby.DLL", "AppID"), "<no key>");
}

// ---- the mapping from IPP onto status bits ----

TEST(PrinterStatus, MapsIppStatesAndReasons) {
  // Each row gives the printer state, its reason keywords and whether it accepts jobs, with the
  // exact set of bits expected. A severity ending changes the result: media-jam-error adds the
  // error and user-intervention bits to the jam, while media-jam-warning raises the jam alone. Two
  // keywords with the same meaning, such as the two for low toner, give one bit.
  const struct {
    int state;
    std::vector<std::string> reasons;
    bool accepting;
    uint32_t want;
  } cases[] = {
      {kIppIdle, {"none"}, true, 0},
      {kIppProcessing, {}, true, PRINTER_STATUS_BUSY | PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING},
      {kIppStopped, {"paused"}, true, PRINTER_STATUS_PAUSED},
      {kIppIdle, {"moving-to-paused"}, true, PRINTER_STATUS_PAUSED},
      {kIppIdle, {}, false, PRINTER_STATUS_NOT_AVAILABLE},
      {kIppIdle,
       {"media-jam-error"},
       true,
       PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR | PRINTER_STATUS_USER_INTERVENTION},
      {kIppIdle, {"media-jam-warning"}, true, PRINTER_STATUS_PAPER_JAM},
      {kIppIdle,
       {"media-empty-error"},
       true,
       PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_ERROR | PRINTER_STATUS_USER_INTERVENTION},
      {kIppIdle, {"media-needed"}, true, PRINTER_STATUS_PAPER_OUT},
      {kIppIdle, {"input-tray-missing-warning", "media-low-report"}, true, PRINTER_STATUS_PAPER_PROBLEM},
      {kIppIdle, {"offline-report"}, true, PRINTER_STATUS_OFFLINE},
      {kIppIdle, {"shutdown"}, true, PRINTER_STATUS_OFFLINE},
      {kIppIdle, {"connecting-to-device"}, true, PRINTER_STATUS_OFFLINE},
      {kIppIdle, {"timed-out"}, true, PRINTER_STATUS_OFFLINE},
      {kIppIdle, {"toner-low-report", "marker-supply-low-warning"}, true, PRINTER_STATUS_TONER_LOW},
      {kIppIdle,
       {"toner-empty-error"},
       true,
       PRINTER_STATUS_NO_TONER | PRINTER_STATUS_ERROR | PRINTER_STATUS_USER_INTERVENTION},
      {kIppIdle, {"cover-open-warning"}, true, PRINTER_STATUS_DOOR_OPEN},
      {kIppIdle,
       {"door-open-error"},
       true,
       PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_ERROR | PRINTER_STATUS_USER_INTERVENTION},
      {kIppIdle, {"output-area-full"}, true, PRINTER_STATUS_OUTPUT_BIN_FULL},
      {kIppIdle, {"spool-area-full"}, true, PRINTER_STATUS_OUT_OF_MEMORY},
      {kIppIdle, {"fuser-under-temp-report"}, true, PRINTER_STATUS_INITIALIZING},
      {kIppIdle, {"sleep"}, true, PRINTER_STATUS_POWER_SAVE},
      // An error nobody needs to clear by hand, and keywords we do not know.
      {kIppIdle, {"fuser-over-temp-error"}, true, PRINTER_STATUS_ERROR},
      {kIppIdle, {"cups-missing-filter-warning", "other"}, true, 0},
      {0, {}, true, PRINTER_STATUS_SERVER_UNKNOWN},
      {9, {}, true, PRINTER_STATUS_SERVER_UNKNOWN},
  };
  for (const auto& c : cases) {
    // The first reason is read only if there is one, as several rows have an empty list.
    const std::string label = std::to_string(c.state) + " " + (c.reasons.empty() ? "" : c.reasons[0]);
    EXPECT_EQ(StatusFromIpp(c.state, c.reasons, c.accepting), c.want) << label;
  }
}

TEST(PrinterStatus, ReadsPrinterNamesAndNetworkPaths) {
  // Both slash styles are accepted for a network path, and in the source each backslash is
  // doubled. Port 0 in the result stands for a path without a port, while a port written out as 0
  // is refused. A plain name with a space, slash or hash is refused too.
  const struct {
    const char* name;
    bool ok;
    const char* host;
    int port;
    const char* queue;
  } cases[] = {
      {"laser", true, "", 0, "laser"},
      {"\\\\print01\\laser", true, "print01", 0, "laser"},
      {"//print01:8631/laser", true, "print01", 8631, "laser"},
      {"\\\\[::1]\\laser", true, "[::1]", 0, "laser"},
      {"", false, "", 0, ""},
      {"\\\\print01\\", false, "", 0, ""},
      {"\\\\\\laser", false, "", 0, ""},
      {"//print01:0/laser", false, "", 0, ""},
      {"//print01:http/laser", false, "", 0, ""},
      {"two words", false, "", 0, ""},
      {"a/b", false, "", 0, ""},
      {"a#b", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    PrinterAddress address;
    EXPECT_EQ(ParsePrinterName(c.name, address), c.ok) << c.name;
    // After a refusal the address is not looked at, so the rows that fail make no statement about
    // what it holds.
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host) << c.name;
    EXPECT_EQ(address.port, c.port) << c.name;
    EXPECT_EQ(address.queue, c.queue) << c.name;
  }
}

// ---- checks against a running print server ----

TEST_F(Printers, StatusTestPassesOnAnIdlePrinterAndNamesTheFirstSelectedCondition) {
  cups_.AddPrinter("idle");
  auto check = StatusCheck("idle");
  // Passes with all selectors set, so an idle queue that accepts jobs raises none of the tested
  // bits.
  EXPECT_EQ(RunCheck(check).hr, S_OK);

  // A selector holding 1 instead of VARIANT_TRUE is not set.
  cups_.AddPrinter("stopped");
  ASSERT_TRUE(cups_.Admin("/usr/sbin/cupsdisable -h " + cups_.Server() + " stopped"));
  auto paused = NewCheck();
  paused->put_PrinterName("stopped");
  paused->put_CheckStatus(VARIANT_TRUE);
  // The queue really is paused, so a pass here can come only from the value 1 being treated as not
  // set.
  paused->put_IsPaused(1);
  EXPECT_EQ(RunCheck(paused).hr, S_OK);
  paused->put_IsPaused(VARIANT_TRUE);
  EXPECT_EQ(RunCheck(paused).text, "The printer's status: is paused");
  // Without CheckStatus nothing is tested; with it but no selector, nothing fires.
  paused->put_CheckStatus(VARIANT_FALSE);
  EXPECT_EQ(RunCheck(paused).hr, S_OK);
  auto none = NewCheck();
  none->put_PrinterName("stopped");
  none->put_CheckStatus(VARIANT_TRUE);
  EXPECT_EQ(RunCheck(none).hr, S_OK);

  // Rejecting jobs comes before paused in the table.
  ASSERT_TRUE(cups_.Admin("/usr/sbin/cupsreject -h " + cups_.Server() + " stopped"));
  // The queue is now both paused and rejecting jobs. Their table indexes are 14 and 5, so the
  // second condition is the one named.
  const Outcome both = RunCheck(StatusCheck("stopped"));
  EXPECT_EQ(both.hr, E_FAIL);
  EXPECT_EQ(both.text, "The printer's status: is not available for printing");
}

TEST_F(Printers, JobCountTestComparesTheQueuedJobsWithTheLimit) {
  cups_.AddPrinter("held");
  // Disabling the queue before printing keeps the jobs waiting in it, so the count stays at 2 for
  // the whole table below.
  ASSERT_TRUE(cups_.Admin("/usr/sbin/cupsdisable -h " + cups_.Server() + " held"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(cups_.Admin("echo job | /usr/bin/lp -h " + cups_.Server() + " -d held"));

  const struct {
    int32_t condition;
    int32_t limit;
    const char* failure;  // null: passes
  } cases[] = {
      {cjcFailIfMore, 1, "Number of jobs (2) is more then 1"},
      {cjcFailIfMore, 2, nullptr},
      {cjcFailIfLess, 3, "Number of jobs (2) is less then 3"},
      {cjcFailIfLess, 2, nullptr},
      {cjcFailIfLess, 0, nullptr},
      {2, 100, nullptr},  // no such condition: no test
      {-1, -5, nullptr},
  };
  // Uses a new check per row with the status test off, as the paused queue would otherwise fail
  // for a different reason.
  for (const auto& c : cases) {
    auto check = NewCheck();
    check->put_PrinterName("held");
    check->put_CheckJobs(VARIANT_TRUE);
    check->put_CheckJobCondition(c.condition);
    check->put_JobCount(c.limit);
    const Outcome outcome = RunCheck(check);
    EXPECT_EQ(outcome.hr, c.failure ? E_FAIL : S_OK) << c.condition << " " << c.limit;
    if (c.failure) {
      EXPECT_EQ(outcome.text, c.failure);
    }
  }

  // Both tests set: the status failure is the one reported.
  auto both = NewCheck();
  both->put_PrinterName("held");
  both->put_CheckStatus(VARIANT_TRUE);
  both->put_IsPaused(VARIANT_TRUE);
  both->put_CheckJobs(VARIANT_TRUE);
  // The limit is left at its default of 0, so the two waiting jobs would fail the count test as
  // well if the status test did not end the check first.
  both->put_CheckJobCondition(cjcFailIfMore);
  EXPECT_EQ(RunCheck(both).text, "The printer's status: is paused");
  // One job over a limit of 0.
  cups_.AddPrinter("one");
  ASSERT_TRUE(cups_.Admin("/usr/sbin/cupsdisable -h " + cups_.Server() + " one"));
  ASSERT_TRUE(cups_.Admin("echo job | /usr/bin/lp -h " + cups_.Server() + " -d one"));
  both->put_PrinterName("one");
  both->put_CheckStatus(VARIANT_FALSE);
  EXPECT_EQ(RunCheck(both).text, "Number of jobs (1) is more then 0");
}

TEST_F(Printers, ReportsTheReasonsABackendRaises) {
  // The fake backend reports the text after "fake:" as the printer's state reasons and then keeps
  // the job running until Release. The queue therefore stays in this state while the selectors are
  // cleared step by step.
  cups_.AddPrinter("jammed", "fake:media-jam-error,toner-low-report");
  ASSERT_TRUE(cups_.Admin("echo job | /usr/bin/lp -h " + cups_.Server() + " -d jammed"));
  // The backend raises its reasons once the job runs; wait for them.
  auto check = StatusCheck("jammed");
  // A running job raises the busy bit and the jam raises the error bit. Their indexes, 0 and 2,
  // come before the user-intervention text at 10, which would otherwise not be reached.
  check->put_IsBusy(VARIANT_FALSE);
  check->put_InAnErrorState(VARIANT_FALSE);
  Outcome outcome{S_OK, ""};
  // Earlier rounds may pass or name another condition, such as printing, so the check is repeated
  // until the expected text appears.
  ASSERT_TRUE(support_test::WaitFor([&] {
    outcome = RunCheck(check);
    return outcome.text == "The printer's status: has an error that requires the user to do something";
  })) << "last: "
      << outcome.text << "\n"
      << cups_.Log();
  check->put_HasAnErrorThatRequiresTheUserToDoSomething(VARIANT_FALSE);
  EXPECT_EQ(RunCheck(check).text, "The printer's status: paper is jammed in the printer");
  check->put_IsPaperJammedInThePrinter(VARIANT_FALSE);
  // With the jam cleared, printing and processing at indexes 17 and 18 still come before low toner
  // at 20, so they have to be cleared as well.
  check->put_IsPrinting(VARIANT_FALSE);
  check->put_IsProcessingAPrintJob(VARIANT_FALSE);
  EXPECT_EQ(RunCheck(check).text, "The printer's status: is low on toner");
  // Lets the backend finish its job instead of leaving it waiting for the file.
  cups_.Release();
}

TEST_F(Printers, FailsWithTheServersTextWhenThePrinterCannotBeRead) {
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"no-such-printer", "The printer or class does not exist."},
      {"//" + cups_.Server() + "/no-such-printer", "The printer or class does not exist."},
      {"", "The printer name is invalid."},
      {"bad name", "The printer name is invalid."},
      {"//127.0.0.1:" + std::to_string(FreePort()) + "/laser",
       "The print server 127.0.0.1 cannot be reached: "},  // and the system's cause
  };
  // A text that ends in a space is the start of a message whose rest depends on the system, so it
  // is compared as a prefix. The others must match in full.
  for (const auto& c : cases) {
    auto check = StatusCheck(c.name.c_str());
    const Outcome outcome = RunCheck(check);
    EXPECT_EQ(outcome.hr, E_FAIL) << c.name;
    EXPECT_EQ(outcome.text.substr(0, c.text.size()), c.text) << c.name;
    if (c.text.back() != ' ') {
      EXPECT_EQ(outcome.text, c.text) << c.name;
    }
  }
  // An unset name is not a printer either.
  auto unset = NewCheck();
  // Both tests are off in this check, and it still fails: the printer is queried before the
  // switches matter.
  EXPECT_EQ(RunCheck(unset).text, "The printer name is invalid.");

  // The error carries the spooler's code for a bad name.
  try {
    // Calls the query directly, because the code of the exception is not visible through the
    // check, which returns E_FAIL and a text.
    QueryPrinter("no-such-printer");
    ADD_FAILURE() << "no error";
  } catch (const bastrel::SystemError& error) {
    EXPECT_EQ(error.Code(), ERR_INVALID_PRINTER_NAME);
  }
  // A printer reached by its network path.
  cups_.AddPrinter("remote");
  // The path names the private server with its port, so the host part of the printer name is used
  // here and not just the default server.
  EXPECT_EQ(RunCheck(StatusCheck(("\\\\" + cups_.Server() + "\\remote").c_str())).hr, S_OK);
}
