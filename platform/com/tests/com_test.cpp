/*
 * Exercises the COM runtime from its small parts up to whole plug-in libraries: GUID texts,
 * virtual table slots, per-thread error information, the memory stream, activation and the
 * registration tool. The activation tests register a test add-in in temporary hives, create its
 * objects through the registry and compare both result codes and error texts. The tool tests run
 * the registration program as a child process and then look at what it left in the registry.
 * TakeErrorText is shared by the tests and empties the thread's error slot as it reads it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/com/addin.h"
#include "platform/com/tests/test_addin.h"
#include "platform/registry/registry.h"
#include "tests/support/temporary_hives.h"

namespace {

// The error text the calling thread holds, taken.
std::string TakeErrorText() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) return "<none>";
  BStr text;
  info->GetDescription(text.Put());
  info->Release();
  return text.str();
}

// The table slot of a virtual operation (Itanium C++ ABI: a pointer to a
// virtual member holds 1 + the slot's byte offset).
template <class F>
long Slot(F member) {
  // A pointer to a virtual member is two words. For slot 5 with 8-byte pointers ptr holds 1 + 40 =
  // 41, and (41 - 1) / 8 gives 5 back.
  struct Raw {
    long ptr;
    long adj;
  } raw{};
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  return (raw.ptr - 1) / static_cast<long>(sizeof(void*));
}

TEST(ComGuidTest, TextFormsRoundTripAndBadTextsAreRejected) {
  const std::string text = StringFromCLSID(IID_IAddinCheckRun);
  EXPECT_EQ(text, "{BEA721FE-0443-42C5-BB0D-09BB5F15D6E0}");
  GUID parsed{};
  ASSERT_EQ(CLSIDFromString("{bea721fe-0443-42c5-bb0d-09bb5f15d6e0}", &parsed), S_OK);
  EXPECT_TRUE(parsed == IID_IAddinCheckRun);
  // Each text breaks one rule: empty, no braces, a digit short, a wrong separator, a digit that is
  // not hexadecimal, and a character after the closing brace.
  for (const char* bad : {"", "BEA721FE-0443-42C5-BB0D-09BB5F15D6E0", "{BEA721FE-0443-42C5-BB0D-09BB5F15D6E}",
                          "{BEA721FE+0443-42C5-BB0D-09BB5F15D6E0}", "{BEA721FE-0443-42C5-BB0D-09BB5F15D6EG}",
                          "{BEA721FE-0443-42C5-BB0D-09BB5F15D6E0}x"}) {
    EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING) << bad;
  }
  EXPECT_EQ(CLSIDFromString(nullptr, &parsed), CO_E_CLASSSTRING);
}

// Separately built plug-ins call by slot number, so a method inserted or moved in an interface
// would make them call a different one. IUnknown takes slots 0 to 2, which is why the site's first
// method is 3. Check and Run share 13 because each interface extends the same chain on its own.
TEST(ComInterfaceTest, AddinChainKeepsItsSlots) {
  EXPECT_EQ(Slot(&IAddinComponentInfo::ShowModuleDialog), 5);
  EXPECT_EQ(Slot(&IAddinCheckInfo::GetDisplayName), 9);
  EXPECT_EQ(Slot(&IAddinCheckInfo::GetTargetText), 12);
  EXPECT_EQ(Slot(&IAddinCheckRun::Check), 13);
  EXPECT_EQ(Slot(&IAddinCheckRun::Stop), 14);
  EXPECT_EQ(Slot(&IAddinCheckRun::Reset), 15);
  EXPECT_EQ(Slot(&IAddinAlertRun::Run), 13);
  EXPECT_EQ(Slot(&IAddinAlertSite::ProcessNamedItems), 3);
}

TEST(ComErrorInfoTest, ErrorInformationBelongsToOneThreadAndIsTakenOnce) {
  ReportError(E_FAIL, GUID_NULL, "src", "first thread's error");
  std::string other;
  // The join comes before other is read, so the two threads do not race on the string.
  std::thread([&other] { other = TakeErrorText(); }).join();
  EXPECT_EQ(other, "<none>");
  EXPECT_EQ(TakeErrorText(), "first thread's error");
  EXPECT_EQ(TakeErrorText(), "<none>");
}

TEST(ComStreamTest, MemoryStreamReadsWhatWasWrittenAndReportsShortReads) {
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  ASSERT_EQ(stream->Write("abcdef", 6, nullptr), S_OK);
  // Starts at a value the seek cannot give, so a position left unwritten shows up.
  uint64_t position = 99;
  // Four back from the end of six bytes is position 2. The read of 8 bytes then finds only 4,
  // "cdef", and says so with S_FALSE.
  ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 2u);
  char buffer[8] = {};
  uint32_t read = 0;
  EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, read), "cdef");
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(MemoryStreamBytes(stream.Get()), "abcdef");
}

class ComActivationTest : public ::testing::Test {
 protected:
  // Registers through the library's own entry, so each test of this fixture starts with the three
  // test classes in place.
  void SetUp() override { ASSERT_EQ(CallRegistrationEntry(CORVANE_TEST_ADDIN, true), S_OK) << TakeErrorText(); }

  // Points a class at a library path.
  static void RegisterPath(const CLSID& id, const char* path) {
    // Only the ID, a name and the path are filled in; no ProgID is given, so tests reach this
    // class by its ID.
    ClassRegistration r{id, "Broken", "", "", path, "", ""};
    ASSERT_EQ(RegisterClass(r), S_OK);
  }

  // A member, so the hives exist before SetUp registers anything and last until the test is over.
  support_test::TemporaryHives hives_;
};

TEST_F(ComActivationTest, CreatesByClassIdAndByProgId) {
  ComPtr<IAddinCheckInfo> byId;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCheck, nullptr, CLSCTX_ALL, IID_IAddinCheckInfo, byId.PutVoid()), S_OK);
  BStr name;
  ASSERT_EQ(byId->GetDisplayName(name.Put()), S_OK);
  EXPECT_EQ(name.str(), "Test Check");

  // The same class by its ProgID, its versioned ProgID and its class ID in lower case.
  for (const char* text : {kTestCheckProgId, "CorvaneTest.Check.1", "{6f1c2a10-5b3d-4e8f-9a21-0c4d5e6f7a81}"}) {
    ComPtr<IAddinCheckRun> run;
    ASSERT_EQ(CoCreateInstanceByText(text, CLSCTX_ALL, IID_IAddinCheckRun, run.PutVoid()), S_OK) << text;
    EXPECT_EQ(run->Check(), S_OK);
  }
  GUID id{};
  ASSERT_EQ(CLSIDFromProgID(kTestAlertProgId, &id), S_OK);
  EXPECT_TRUE(id == CLSID_TestAlert);
  std::string progId;
  // The class has two ProgIDs; the versioned one is the answer expected here.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCheck, &progId), S_OK);
  EXPECT_EQ(progId, "CorvaneTest.Check.1");
}

TEST_F(ComActivationTest, FailuresGiveTheirCodesAndTexts) {
  const CLSID missingLibrary = GuidFromText("{00000000-1111-2222-3333-444444444401}");
  const CLSID noEntry = GuidFromText("{00000000-1111-2222-3333-444444444402}");
  const CLSID unregistered = GuidFromText("{00000000-1111-2222-3333-444444444403}");
  RegisterPath(missingLibrary, "/nonexistent/libnothing.so");
  RegisterPath(noEntry, CORVANE_TEST_NO_ENTRY);

  // One failing activation each, from a library that cannot be found to a class that loads but
  // refuses the interface: the plain test class does not offer IAddinCheckRun.
  struct Case {
    const char* what;
    CLSID id;
    IID iid;
    HRESULT code;
    const char* text;
  } cases[] = {
      {"missing library", missingLibrary, IID_IUnknown, CO_E_DLLNOTFOUND, "DLL for class not found"},
      {"missing entry", noEntry, IID_IUnknown, CO_E_ERRORINDLL, "Error in the DLL"},
      {"unregistered", unregistered, IID_IUnknown, REGDB_E_CLASSNOTREG, "Class not registered"},
      {"wrong interface", CLSID_TestPlain, IID_IAddinCheckRun, E_NOINTERFACE, "No such interface supported"},
  };
  for (const Case& c : cases) {
    // A non-null start value makes the null check below prove that a failed activation clears the
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.id, nullptr, CLSCTX_ALL, c.iid, &object), c.code) << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
    EXPECT_EQ(HResultText(c.code), c.text);
    // The detail must hold the general text and the class ID, so a user can tell which class
    // failed.
    const std::string detail = TakeErrorText();
    EXPECT_NE(detail.find(c.text), std::string::npos) << c.what << ": " << detail;
    EXPECT_NE(detail.find(StringFromCLSID(c.id)), std::string::npos) << c.what << ": " << detail;
  }
  void* object = nullptr;
  // The text is neither a class ID nor a known ProgID, so it fails as a bad class string before
  // any class is looked up.
  EXPECT_EQ(CoCreateInstanceByText("No.Such.ProgId", CLSCTX_ALL, IID_IUnknown, &object), CO_E_CLASSSTRING);
  EXPECT_EQ(CallRegistrationEntry(CORVANE_TEST_NO_ENTRY, true), CO_E_ERRORINDLL);
  EXPECT_EQ(HResultText(MakeHResult(0x80001234u)), "Unknown error 0x80001234");
}

TEST_F(ComActivationTest, AThrowingPluginAnswersFailWithItsErrorText) {
  ComPtr<IAddinCheckRun> run;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCheck, nullptr, CLSCTX_ALL, IID_IAddinCheckRun, run.PutVoid()), S_OK);
  ComPtr<ITestAddin> test;
  // Asks the same object for its test interface, so the settings made through it steer the next
  // run->Check().
  ASSERT_EQ(run.As(IID_ITestAddin, test), S_OK);
  test->SetSettings("host", tmThrow);
  // The exception is caught inside the plug-in and arrives here as a code and a text.
  EXPECT_EQ(run->Check(), E_FAIL);
  EXPECT_EQ(TakeErrorText(), "internal failure");
  test->SetSettings("host", tmFail);
  EXPECT_EQ(run->Check(), E_FAIL);
  // The text is the target "host" followed by " is down".
  EXPECT_EQ(TakeErrorText(), "host is down");
}

TEST_F(ComActivationTest, UnregisteringRemovesTheClassAndTheAddinKey) {
  HKEY key = nullptr;
  const std::string addinKey = AddinRootPath("Checks") + "\\" + StringFromCLSID(CLSID_TestCheck);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, addinKey.c_str(), 0, KEY_READ, &key), 0u);
  RegCloseKey(key);
  ASSERT_EQ(CallRegistrationEntry(CORVANE_TEST_ADDIN, false), S_OK);
  // 2 is the registry's code for a key that does not exist.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, addinKey.c_str(), 0, KEY_READ, &key), 2u);
  // Only the class's own key goes; the "Checks" key above it has to stay.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, AddinRootPath("Checks").c_str(), 0, KEY_READ, &key), 0u);
  RegCloseKey(key);
  void* object = nullptr;
  // The two lookups fail differently: the ProgID no longer resolves to a class, while the class ID
  // is well formed but not registered.
  EXPECT_EQ(CoCreateInstanceByText(kTestCheckProgId, CLSCTX_ALL, IID_IUnknown, &object), CO_E_CLASSSTRING);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCheck, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  // Empties the slot, so the errors of these failures do not reach a later test on this thread.
  TakeErrorText();
}

}  // namespace

namespace {

int RunTool(const std::string& arguments) {
  const int status = std::system((std::string(CORVANE_REGSVR) + " " + arguments + " >/dev/null 2>&1").c_str());
  // A child ended by a signal gives -1, which matches none of the expected exit codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegsvrToolTest, RegistersAndUnregistersAPluginLibrary) {
  support_test::TemporaryHives hives;
  // The tool's exit codes: 2 for a call without arguments, 0 for success, 1 for a library that
  // could not be registered.
  EXPECT_EQ(RunTool(""), 2);
  EXPECT_EQ(RunTool(std::string("-s ") + CORVANE_TEST_ADDIN), 0);
  ComPtr<IAddinCheckInfo> info;
  // The registration was made by another process, so finding the class here shows that it was
  // stored in the hives both use.
  ASSERT_EQ(CoCreateInstanceByText(kTestCheckProgId, CLSCTX_ALL, IID_IAddinCheckInfo, info.PutVoid()), S_OK);
  EXPECT_EQ(RunTool(std::string("-u -s ") + CORVANE_TEST_ADDIN), 0);
  GUID id{};
  EXPECT_EQ(CLSIDFromProgID(kTestCheckProgId, &id), CO_E_CLASSSTRING);
  EXPECT_EQ(RunTool(CORVANE_TEST_NO_ENTRY), 1);
  EXPECT_EQ(RunTool("/nonexistent/plugin.so"), 1);
}

// A file is looked at before it is loaded: one that is no library, or a
// library without the entry, is refused without running any of its code,
// and a FIFO (whose open would wait for a writer for good) without opening
// it for reading.
TEST(RegsvrToolTest, RefusesWhatIsNoPluginBeforeLoadingIt) {
  support_test::TemporaryHives hives;
  // The constructor of the library without the entry creates this file when it runs, so its
  // absence shows that the library was not loaded.
  const std::string mark = hives.Dir() + "/loaded";
  const std::string fifo = hives.Dir() + "/plugin.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = hives.Dir() + "/text.so";
  ASSERT_EQ(std::system(("echo not a library > " + text).c_str()), 0);
  // A child that hangs is killed after 60 seconds, so the case fails instead of stalling the whole
  // run.
  const std::string run = "CORVANE_TEST_LOADED_MARK=" + mark + " timeout -s KILL 60 " + CORVANE_REGSVR + " ";
  struct Case {
    std::string library;
    const char* says;
  };
  // The first three are stopped by the file type, the text file by its first bytes, and only the
  // last is a real library whose symbols are searched.
  const Case cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {hives.Dir(), "not a regular file"},
      {text, "not a shared library"},
      {CORVANE_TEST_NO_ENTRY, "exports no DllRegisterServer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const std::string err = hives.Dir() + "/err";
    const int status = std::system((run + c.library + " >/dev/null 2>" + err).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "124 or a signal: it hung";
    std::string said;
    if (FILE* in = std::fopen(err.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, in) != nullptr) said += buffer;
      std::fclose(in);
    }
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(::access(mark.c_str(), F_OK), 0) << "the library's constructor ran";
  }
  // In the process too: the entry is looked for without loading the library.
  ::setenv("CORVANE_TEST_LOADED_MARK", mark.c_str(), 1);
  // Passing false asks for the unregistering entry, hence the other name in the error text below.
  EXPECT_EQ(CallRegistrationEntry(CORVANE_TEST_NO_ENTRY, false), CO_E_ERRORINDLL);
  ::unsetenv("CORVANE_TEST_LOADED_MARK");
  EXPECT_NE(TakeErrorText().find("exports no DllUnregisterServer"), std::string::npos);
  EXPECT_NE(::access(mark.c_str(), F_OK), 0) << "the library's constructor ran";
}

}  // namespace
