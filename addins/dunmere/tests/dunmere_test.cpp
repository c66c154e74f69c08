// The dial-up check module: its objects, its settings stream, its
// registration, and its checks dialling through the stand-in pppd.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "addins/dunmere/dunmere.h"
#include "platform/ppp/tests/stand_in.h"
#include "platform/registry/registry.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace {

constexpr const char* kTimedOut = "The timeout for the connection was exceeded";
constexpr const char* kStopped = "The dial was stopped before the connection reached the chosen stage";

// Creates a check straight from the module's class factory, so these tests need no registration. A
// module that fails to load gives an empty pointer.
ComPtr<ICVDunmere> NewCheck() {
  // Loaded once for the process and never closed, as the code of live objects must stay mapped.
  static void* const library = dlopen(CORVANE_DUNMERE_MODULE, RTLD_NOW);
  EXPECT_NE(library, nullptr) << dlerror();
  ComPtr<ICVDunmere> check;
  if (!library) return check;
  const auto entry = reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(entry(CLSID_CVDunmere, IID_IClassFactory, factory.PutVoid()), S_OK);
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICVDunmere, check.PutVoid()), S_OK);
  }
  return check;
}

template <class T>
ComPtr<T> As(const ComPtr<ICVDunmere>& check, const IID& iid) {
  ComPtr<T> result;
  EXPECT_EQ(check.As(iid, result), S_OK);
  return result;
}

// Check's result and the failure text it left (empty when it passed).
struct Outcome {
  HRESULT hr;
  std::string text;
};
// Runs the check and fetches its error text. Error info belongs to the calling thread, so both
// happen here, on the same thread, even when a test runs this from a worker.
Outcome RunCheck(const ComPtr<ICVDunmere>& check) {
  auto run = As<IAddinCheckRun>(check, IID_IAddinCheckRun);
  // Clears what an earlier failure may have left, which could otherwise be read as this run's
  // text.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = run->Check();
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Put());
  BStr text, source;
  if (info) {
    info->GetDescription(text.Put());
    info->GetSource(source.Put());
  }
  // A failure must be E_FAIL and name the module's versioned ProgID as its source; other codes are
  // reported here for every caller.
  if (FAILED(hr)) {
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(source.str(), kDunmereVersionedProgId);
  }
  return {hr, FAILED(hr) ? text.str() : ""};
}

// The check's saved settings as raw bytes, to be compared with the stored layout.
std::string Bytes(const ComPtr<ICVDunmere>& check) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  EXPECT_EQ(As<IPersistStreamInit>(check, IID_IPersistStreamInit)->Save(stream.Get(), false), S_OK);
  return MemoryStreamBytes(stream.Get());
}

// Returns Load's own result instead of expecting success, so that a test can also feed it a stream
// to be refused.
HRESULT LoadBytes(const ComPtr<ICVDunmere>& check, const std::string& bytes) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  EXPECT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), S_OK);
  // Writing leaves the position at the end, and Load reads from where the stream stands.
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  return As<IPersistStreamInit>(check, IID_IPersistStreamInit)->Load(stream.Get());
}

// Reads one text property through a pointer to its getter. "<null>" keeps an unset text apart from
// one that is set but empty.
std::string Text(HRESULT (ICVDunmere::*get)(BSTR*), const ComPtr<ICVDunmere>& check) {
  BStr text;
  EXPECT_EQ((check.Get()->*get)(text.Put()), S_OK);
  return text.is_null() ? "<null>" : text.str();
}

}  // namespace

// ---- the module's objects ----

TEST(Dunmere, AnswersTheAddinInterfacesWithItsTexts) {
  auto check = NewCheck();
  ASSERT_TRUE(check);
  auto info = As<IAddinCheckInfo>(check, IID_IAddinCheckInfo);
  BStr text;
  ASSERT_EQ(info->GetDisplayName(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "RAS Server");
  ASSERT_EQ(info->GetDescription(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Monitors a remote dial-up server");
  ASSERT_EQ(info->GetVersionText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "1.0 Build 75");
  ASSERT_EQ(info->GetTargetText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Entry:");
  check->put_EntryName("office");
  ASSERT_EQ(info->GetTargetText(text.Put()), S_OK);
  EXPECT_EQ(text.str(), "Entry:office");
  // Cut to its buffer of 1000 units, terminator included.
  check->put_EntryName(std::string(2000, 'e').c_str());
  ASSERT_EQ(info->GetTargetText(text.Put()), S_OK);
  // 1000 units less the terminator leave 999, and "Entry:" takes 6 of them, so 993 of the 2000
  // letters remain.
  EXPECT_EQ(text.str(), "Entry:" + std::string(993, 'e'));

  auto errors = As<ISupportErrorInfo>(check, IID_ISupportErrorInfo);
  // Only the run interface promises error info, which is why RunCheck looks for a text after
  // Check; the settings interface answers S_FALSE.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IAddinCheckRun), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ICVDunmere), S_FALSE);
  CAUUID pages;
  ASSERT_EQ(As<ISpecifyPropertyPages>(check, IID_ISpecifyPropertyPages)->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_TRUE(pages.pElems[0] == CLSID_CVDunmereProperties);
  // GetPages hands the array over to the caller, who frees it.
  std::free(pages.pElems);

  // Getters answer E_INVALIDARG for a null pointer.
  EXPECT_EQ(check->get_Password(nullptr), E_INVALIDARG);
  EXPECT_EQ(check->get_Timeout(nullptr), E_INVALIDARG);
  EXPECT_EQ(check->get_SpeakerOff(nullptr), E_INVALIDARG);

  // Stop with no dial, and Reset, do nothing.
  auto run = As<IAddinCheckRun>(check, IID_IAddinCheckRun);
  EXPECT_EQ(run->Stop(), S_OK);
  EXPECT_EQ(run->Reset(), S_OK);
}

TEST(Dunmere, SavesItsSettingsInTheStoredLayout) {
  // Seven unset texts, HangUpOnEvent 6 (connected), Timeout 1000, SpeakerOff FALSE.
  std::string fresh("\x00\x07\x00\x00", 4);
  // The literals are given their lengths because they contain zero bytes, at which a plain C
  // string would end.
  for (int i = 0; i < 7; ++i) fresh += std::string("\x08\x00\x00\x00\x00\x00", 6);
  fresh += std::string("\x03\x00\x06\x00\x00\x00", 6);
  fresh += std::string("\x03\x00\xE8\x03\x00\x00", 6);
  fresh += std::string("\x0B\x00\x00\x00", 4);
  auto check = NewCheck();
  EXPECT_EQ(Bytes(check), fresh);

  // The password is stored as it is, sixth of the texts.
  check->put_Password("pw");
  check->put_Timeout(-1);
  check->put_SpeakerOff(VARIANT_TRUE);
  std::string want = fresh;
  // Four bytes of header and five unset texts of 6 bytes put the sixth text at offset 34. The set
  // text takes 12 bytes in place of 6.
  want.replace(4 + 5 * 6, 6, std::string("\x08\x00\x06\x00\x00\x00p\x00w\x00\x00\x00", 12));
  // Counted from the end, since the longer password has moved what follows it: the last 10 bytes
  // are the time-out's 6 and the speaker flag's 4.
  want.replace(want.size() - 10, 10, std::string("\x03\x00\xFF\xFF\xFF\xFF\x0B\x00\xFF\xFF", 10));
  EXPECT_EQ(Bytes(check), want);

  // Loaded into a new object, so that the values compared can only come from the stream.
  auto copy = NewCheck();
  ASSERT_EQ(LoadBytes(copy, want), S_OK);
  EXPECT_EQ(Text(&ICVDunmere::get_Password, copy), "pw");
  // A text that was never set comes back as null, not as an empty string.
  EXPECT_EQ(Text(&ICVDunmere::get_Domain, copy), "<null>");
  int32_t timeout = 0;
  copy->get_Timeout(&timeout);
  EXPECT_EQ(timeout, -1);

  // A newer stream is refused and leaves the settings alone.
  std::string newer = fresh;
  newer[0] = 0x01;
  // The refused stream holds no password, so a load that had begun to apply it before failing
  // would have lost "pw".
  EXPECT_EQ(LoadBytes(copy, newer), E_FAIL);
  EXPECT_EQ(Text(&ICVDunmere::get_Password, copy), "pw");
}

TEST(Dunmere, RegistersItsClassesAndTheAddinEntry) {
  // Must exist before the module registers, so that the keys go to temporary hives and not to the
  // user's own.
  support_test::TemporaryHives hives;
  ASSERT_EQ(CallRegistrationEntry(CORVANE_DUNMERE_MODULE, true), S_OK);
  const std::string clsid = StringFromCLSID(CLSID_CVDunmere);
  // Reads a string value, or the key's default value when name is null. A missing key and a
  // missing value give different answers, so a test can ask for the key alone.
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
  EXPECT_EQ(text(HKEY_CURRENT_USER, AddinRootPath("Checks") + "\\" + clsid, nullptr), "Check RAS Server");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, nullptr), "CVDunmere Class");
  // This key is wanted for its presence only, so "<no value>" passes here as well.
  EXPECT_NE(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\Programmable", nullptr), "<no key>");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "Dunmere.CVDunmere\\CurVer", nullptr), "Dunmere.CVDunmere.1");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "Dunmere.CVDunmereProperties.1", nullptr), "CVDunmereProperties Class");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "AppID\\Dunmere.DLL", "AppID"), StringFromCLSID(APPID_Dunmere));
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "TypeLib\\" + StringFromCLSID(LIBID_DunmereLib) + "\\1.0", nullptr),
            "Dunmere 1.0 Type Library");

  ComPtr<IAddinCheckInfo> info;
  // Goes from the ProgID through the entries just written to the module, the path that NewCheck
  // skips.
  ASSERT_EQ(CoCreateInstanceByText("Dunmere.CVDunmere", CLSCTX_INPROC_SERVER, IID_IAddinCheckInfo, info.PutVoid()),
            S_OK);
  BStr name;
  info->GetDisplayName(name.Put());
  EXPECT_EQ(name.str(), "RAS Server");

  // The same entry point with false unregisters: the add-in's key and the class's key must both be
  // gone.
  ASSERT_EQ(CallRegistrationEntry(CORVANE_DUNMERE_MODULE, false), S_OK);
  EXPECT_EQ(text(HKEY_CURRENT_USER, AddinRootPath("Checks") + "\\" + clsid, nullptr), "<no key>");
  EXPECT_EQ(text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, nullptr), "<no key>");
}

// ---- dials ----

class DunmereDial : public ::testing::Test {
 protected:
  // A check of entry that hangs up at stage.
  static ComPtr<ICVDunmere> DialCheck(const char* entry, int32_t stage = rasevConnected) {
    auto check = NewCheck();
    check->put_EntryName(entry);
    check->put_HangUpOnEvent(stage);
    return check;
  }

  // Made anew for each test, so entries and journal counts do not carry over from one to the next.
  ppp_test::StandInPeers peers_;
};

TEST_F(DunmereDial, PassesAtTheChosenStageAndHangsUpThere) {
  peers_.Entry("office", {"say Serial connection established.", "say Connect: ppp0 <--> /dev/ttyS0", "hold"});
  peers_.Entry("online", {"say Connect: ppp0 <--> /dev/ttyS0", "say CHAP authentication succeeded",
                          "say local  IP address 10.0.0.2", "hold"});
  peers_.Entry("calls-back", {"say Connect: ppp0 <--> /dev/ttyS0", "exit 14"});
  peers_.Entry("no-callback", {"say local  IP address 10.0.0.2"});
  // A later stage satisfies an earlier choice too, as "online" shows. Stage 7 lies past the last
  // one, rasevConnected (6), so no dial reaches it and the server's end gives the failure.
  const struct {
    const char* entry;
    int32_t stage;
    const char* failure;  // null: passes
  } cases[] = {
      {"office", rasevAllDevicesConnected, nullptr},
      {"online", rasevAuthenticate, nullptr},
      {"online", rasevAuthenticated, nullptr},
      {"online", rasevLogonNetwork, nullptr},
      {"online", rasevConnected, nullptr},
      {"calls-back", rasevAuthCallback, nullptr},
      // Stages the dial never reaches: the server's end decides.
      {"calls-back", rasevConnected, "The server arranged to call back"},
      {"no-callback", rasevAuthCallback, "The server ended the connection"},
      {"no-callback", rasevReAuthenticate, "The server ended the connection"},
      {"no-callback", 7, "The server ended the connection"},
  };
  for (const auto& c : cases) {
    // The journal grows over all the cases, so the count before the run is kept and one more is
    // expected after it.
    const size_t terms = peers_.JournalCount("term");
    auto check = DialCheck(c.entry, c.stage);
    const Outcome outcome = RunCheck(check);
    EXPECT_EQ(outcome.hr, c.failure ? E_FAIL : S_OK) << c.entry << " " << c.stage;
    EXPECT_EQ(outcome.text, c.failure ? c.failure : "") << c.entry << " " << c.stage;
    // Hung up by the check, not by letting the object go: pppd heard SIGTERM.
    EXPECT_TRUE(support_test::WaitFor([&] { return peers_.Running() == 0; })) << c.entry << " " << c.stage;
    // "calls-back" exits by itself with code 14, so there a SIGTERM is not required.
    if (!c.failure && std::string(c.entry) != "calls-back") {
      EXPECT_EQ(peers_.JournalCount("term"), terms + 1) << c.entry << " " << c.stage;
    }
  }
}

TEST_F(DunmereDial, FailsWithTheTextOfWhatEndedTheDial) {
  peers_.Entry("locked", {"password right"});
  peers_.Entry("nomodem", {"exit 8"});
  peers_.Entry("noppp", {"exit 4"});
  peers_.Entry("hangs-up", {"say Connect: ppp0 <--> /dev/ttyS0", "exit 16"});
  // The exit codes stand for pppd's own reasons: 8 the connect script, 4 a kernel without PPP, 16
  // a modem that hung up. A null password leaves it unset, and a null failure means the check
  // passes.
  const struct {
    const char* entry;
    const char* password;
    const char* failure;
  } cases[] = {
      {"locked", "wrong", "The authentication failed: the user name or the password is wrong"},
      {"locked", "right", nullptr},
      {"nomodem", nullptr, "The connect script failed: the modem or the server did not answer"},
      {"noppp", nullptr, "The kernel does not support PPP"},
      {"hangs-up", nullptr, "The modem hung up"},
      {"no-such-entry", nullptr, "The dial-up entry cannot be read, or its options are not valid"},
      {"", nullptr, "No dial-up entry is chosen"},
      {"../passwd", nullptr, "The dial-up entry name is not valid"},
  };
  for (const auto& c : cases) {
    // Hanging up once authenticated lets "locked" pass with the right password, though its script
    // never prints an address.
    auto check = DialCheck(c.entry, rasevAuthenticated);
    check->put_UserName("bob");
    check->put_Password(c.password);
    const Outcome outcome = RunCheck(check);
    EXPECT_EQ(outcome.hr, c.failure ? E_FAIL : S_OK) << c.entry;
    EXPECT_EQ(outcome.text, c.failure ? c.failure : "") << c.entry;
  }
  // An unset entry is no entry either.
  EXPECT_EQ(RunCheck(NewCheck()).text, "No dial-up entry is chosen");
}

TEST_F(DunmereDial, TimesOutAndHangsUpWithoutOverflowingTheTimeout) {
  peers_.Entry("silent", {"hold"});
  auto check = DialCheck("silent");
  // Zero means no wait at all, not a wait without end: the silent dial must fail with the time-out
  // text.
  check->put_Timeout(0);
  EXPECT_EQ(RunCheck(check).text, kTimedOut);
  // Hung up while the check lives (pppd may not have its handler yet).
  EXPECT_TRUE(support_test::WaitFor([&] { return peers_.Running() == 0; }));

  // Seconds whose milliseconds pass 32 bits (2^29 s is 2^32 * 125 ms: none
  // left in 32 bits), and a negative number, which the page means as a
  // large unsigned one: long waits, not none.
  peers_.Entry("online", {"say local  IP address 10.0.0.2", "hold"});
  // 2147484 s is 2147484000 ms, just past the signed limit of 2147483647, and would turn negative.
  // -1 read as unsigned is 4294967295 s.
  for (const int32_t seconds : {536870912, 2147484, 0x7FFFFFFF, -1}) {
    auto online = DialCheck("online");
    online->put_Timeout(seconds);
    // The entry reports its address at once, so a time-out here can only come from a wait that
    // shrank to nothing.
    EXPECT_EQ(RunCheck(online).hr, S_OK) << seconds;
  }
}

TEST_F(DunmereDial, StopEndsARunningDialAndTheCheckFails) {
  peers_.Entry("slow", {"say Connect: ppp0 <--> /dev/ttyS0", "hold"});
  auto check = DialCheck("slow");  // default time-out: 1000 s
  // Polled by this thread while the worker runs, hence atomic. The outcome is a plain value,
  // written before done is set and read only after the join.
  std::atomic<bool> done{false};
  Outcome outcome{S_OK, ""};
  // Check blocks until the dial ends, so it needs a thread of its own while this one calls Stop.
  std::thread worker([&] {
    outcome = RunCheck(check);
    done = true;
  });
  // Stop does nothing while there is no dial, so it must not be called before pppd has started.
  ASSERT_TRUE(support_test::WaitFor([&] { return peers_.JournalCount("start") == 1; }));
  auto run = As<IAddinCheckRun>(check, IID_IAddinCheckRun);
  EXPECT_EQ(run->Stop(), S_OK);
  // Both the check and Stop see the end: the check does not sit out its time-out.
  const bool ended = support_test::WaitFor([&] { return done.load(); });
  // Reached only when the stop went unseen: a zero time-out and a second Stop give the worker a
  // way out, so that the join need not last the full 1000 s.
  if (!ended) {
    check->put_Timeout(0);
    run->Stop();
  }
  // Joined before the ASSERT that follows, as leaving the test with a joinable thread would end
  // the whole process.
  worker.join();
  ASSERT_TRUE(ended) << "the check did not see the stop";
  EXPECT_EQ(outcome.hr, E_FAIL);
  EXPECT_EQ(outcome.text, kStopped);
  EXPECT_TRUE(support_test::WaitFor([&] { return peers_.JournalCount("end") == 1; }));
  // The stop and the check both notice the end of the dial, yet pppd may be signalled only once.
  EXPECT_EQ(peers_.JournalCount("term"), 1u);
  // A stop after the dial has ended does nothing.
  EXPECT_EQ(run->Stop(), S_OK);
  EXPECT_EQ(peers_.JournalCount("term"), 1u);
}

TEST_F(DunmereDial, ANewCheckWaitsForTheLastPppdToEnd) {
  // pppd takes its time to end after the hang-up (it tells the server).
  peers_.Entry("online", {"linger 0.5", "say local  IP address 10.0.0.2", "hold"});
  auto check = DialCheck("online");
  // Three runs back to back: each hangs up on a pppd that lingers for half a second, so the next
  // must wait for it before starting its own.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunCheck(check).hr, S_OK) << i;
  EXPECT_EQ(peers_.JournalCount("start"), 3u);
  EXPECT_FALSE(peers_.JournalHas("overlap")) << peers_.Journal();
}
