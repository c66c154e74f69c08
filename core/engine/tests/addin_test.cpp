// The add-in registry, the add-in component, check and alert, driven through
// the test plug-in registered into the test's own hives.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/tests/engine_test_support.h"
#include "core/model/addin_component.h"
#include "core/model/alert_types.h"
#include "platform/com/tests/test_addin.h"
#include "system/registry_key.h"
#include "tests/support/error_text.h"
#include "tests/support/wait_for.h"

#ifdef CORVANE_TEST_ADDIN

namespace {

using engine_test::ActiveEngine;
using support_test::ErrorText;
using support_test::WaitFor;

// Adds what the add-in tests repeat: registering the plug-in, reaching a component's object
// through its test interface, and taking a check's saved bytes. Each test calls Register itself,
// because the first one must see the registry empty beforehand.
class Addins : public ActiveEngine {
 protected:
  // A failed ASSERT leaves only this function. The calling test goes on without the classes,
  // though it is already marked as failed.
  static void Register() { ASSERT_EQ(CallRegistrationEntry(CORVANE_TEST_ADDIN, true), S_OK); }

  // The test interface of a component's object.
  static ComPtr<ITestAddin> Test(AddinComponent& addin) {
    // Expectations are used because ASSERT needs a void function. After a recorded failure the
    // returned pointer is empty.
    ComPtr<ITestAddin> test;
    ComPtr<IUnknown> object = addin.GetObject();
    EXPECT_TRUE(object) << "no add-in object";
    if (object) {
      EXPECT_EQ(object.As(IID_ITestAddin, test), S_OK);
    }
    return test;
  }
  // Which must be 0 to 3, in the order GetCounts fills them. As the tests below use them: 0 counts
  // tests run, 1 stops, 2 resets by Start, and 3 the tests running now.
  static int32_t Count(AddinComponent& addin, int which) {
    int32_t counts[4] = {};
    Test(addin)->GetCounts(&counts[0], &counts[1], &counts[2], &counts[3]);
    return counts[which];
  }

  // The class has to be set before the settings, since they are given to the object created from
  // it. A null target leaves the add-in's settings alone.
  CustomProto* NewCheck(const char* module, const char* target, TestMode mode) {
    auto* check = New<CustomProto>(otAddin);
    check->put_ModuleCLSID4380(module);
    if (target) Test(check->addin())->SetSettings(target, mode);
    return check;
  }

  static std::vector<uint8_t> Record(const CustomProto& check) {
    _data::Archive archive;
    check.Save(archive);
    return archive.Bytes();
  }
};

TEST_F(Addins, RegistryListsTheRegisteredAddinsAndTheirModules) {
  // The "stale" entry shows that GetAddinList empties the list it is given, even when it finds
  // nothing.
  std::vector<std::string> names{"stale"};
  CCustomModulesManager::GetAddinList(ctCheckAddin, names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(CCustomModulesManager::GetAddinReqRoot(ctCheckAddin), "Software\\Halvex\\Corvane\\Addins\\Checks");
  EXPECT_EQ(CCustomModulesManager::GetAddinReqRoot(ctAlertAddin, "X"), "Software\\Halvex\\Corvane\\Addins\\Alerts\\X");

  Register();
  CCustomModulesManager::GetAddinList(ctCheckAddin, names);
  // The comparison fixes the order as well as the content. The plain class is listed by its
  // registration alone, although MissingAddinEndsTheWorkerAndIsLoggedOnce shows that no check can
  // run on it.
  EXPECT_EQ(names, (std::vector<std::string>{StringFromCLSID(CLSID_TestCheck), StringFromCLSID(CLSID_TestPlain)}));
  CCustomModulesManager::GetAddinList(ctAlertAddin, names);
  EXPECT_EQ(names, std::vector<std::string>{StringFromCLSID(CLSID_TestAlert)});
  EXPECT_EQ(CCustomModulesManager::GetAddinRegName(ctCheckAddin, StringFromCLSID(CLSID_TestCheck).c_str()),
            "Check Test Target");

  // Class id and ProgID must lead to the same module path, and an unknown name to an empty string,
  // not an error.
  const std::string path = CCustomModulesManager::GetAddinModuleName(StringFromCLSID(CLSID_TestCheck).c_str());
  EXPECT_FALSE(path.empty());
  EXPECT_EQ(CCustomModulesManager::GetAddinModuleName(kTestCheckProgId), path);
  EXPECT_EQ(CCustomModulesManager::GetAddinModuleName("No.Such.Class"), "");

  // An add-in named by its registry name, with icon numbers of every kind.
  bastrel::RegistryKey user(HKEY_CURRENT_USER);
  const std::string mine = CCustomModulesManager::GetAddinReqRoot(ctCheckAddin, "My Addin");
  user.SetValue(mine.c_str(), "", StringFromCLSID(CLSID_TestCheck).c_str());
  // Leading digits count and the rest is ignored, so "12abc" gives 12. Text that begins with no
  // digit gives 0, the same as a stored "0".
  for (const auto& [icon, id] : std::vector<std::pair<const char*, uint32_t>>{{"12abc", 12}, {"0", 0}, {"x1", 0}}) {
    user.SetValue(mine.c_str(), "Icon", icon);
    EXPECT_EQ(CCustomModulesManager::GetAddinIconId(ctCheckAddin, "My Addin"), id) << icon;
  }
  // A name that is no class served by a library has no picture.
  EXPECT_EQ(CCustomModulesManager::GetAddinIcon(ctCheckAddin, "My Addin"), 0u);

  auto* check = New<CustomProto>(otAddin);
  EXPECT_EQ(check->addin().GetClassText(), "<Invalid data>");
  // Lower case on purpose: the key was written as "My Addin" and must be found regardless of case,
  // then followed through its default value to the test check's ProgID.
  check->put_ModuleCLSID4380("my addin");
  EXPECT_EQ(check->addin().GetClassText(), "CorvaneTest.Check.1");
  // The class text does not depend on the kind of add-in: a check component names an alert class
  // just as well.
  check->put_ModuleCLSID4380(StringFromCLSID(CLSID_TestAlert));
  EXPECT_EQ(check->addin().GetClassText(), kTestAlertProgId);
}

// The pictures come from the "Icon" numbers the modules register; a key
// whose class no library serves shows none.
TEST_F(Addins, PicturesAreTheRegisteredIconsOfServedClasses) {
  Register();
  bastrel::RegistryKey user(HKEY_CURRENT_USER);
  const std::string check = StringFromCLSID(CLSID_TestCheck);
  const std::string alert = StringFromCLSID(CLSID_TestAlert);
  // A well-formed class id that the plug-in does not register. Its key gets a name and an icon
  // below, so only the lack of a serving library can explain a picture of 0.
  const std::string stale = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  EXPECT_EQ(CCustomModulesManager::GetAddinIcon(ctCheckAddin, check.c_str()), 0u) << "none registered";
  // The three keys get different numbers, so a lookup that strays to another key shows up as a
  // wrong picture and not as a lucky match.
  user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctCheckAddin, check.c_str()).c_str(), "Icon", "345");
  user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctAlertAddin, alert.c_str()).c_str(), "Icon", "346");
  user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctCheckAddin, stale.c_str()).c_str(), "", "Gone");
  user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctCheckAddin, stale.c_str()).c_str(), "Icon", "347");
  EXPECT_EQ(CCustomModulesManager::GetAddinIcon(ctCheckAddin, check.c_str()), 345u);
  EXPECT_EQ(CCustomModulesManager::GetAddinIcon(ctAlertAddin, alert.c_str()), 346u);
  // The same class has icon 345 among the checks; asking for it as an alert must not find that
  // one.
  EXPECT_EQ(CCustomModulesManager::GetAddinIcon(ctAlertAddin, check.c_str()), 0u) << "no alert of that class";
  EXPECT_EQ(CCustomModulesManager::GetAddinIcon(ctCheckAddin, stale.c_str()), 0u) << "no library serves it";

  const struct {
    const char* name;
    uint32_t picture;
  } alerts[] = {{alert.c_str(), 346}, {kTestAlertProgId, 346}, {kTestCheckProgId, 0}, {"No.Such.Class", 0}, {"", 0}};
  for (const auto& a : alerts) {
    // Starts at a value other than 0, so the expectation below proves that GetAlertBitmap wrote
    // the mask, also for names without a picture.
    unsigned long mask = 7;
    EXPECT_EQ(CCustomModulesManager::GetAlertBitmap(a.name, &mask), a.picture) << a.name;
    EXPECT_EQ(mask, 0u) << a.name;
  }
}

TEST_F(Addins, CheckRecordKeepsTheAddinStateByteForByte) {
  Register();
  CustomProto* source = NewCheck(kTestCheckProgId, "host-a", tmFail);
  const std::vector<uint8_t> record = Record(*source);
  const std::string state = source->addin().StateBytes();
  ASSERT_FALSE(state.empty());
  // The record ends with a four-byte length followed by the state, hence the 4. The test also
  // guards the iterator arithmetic below against running past the beginning.
  ASSERT_GE(record.size(), state.size() + 4);
  EXPECT_EQ(std::string(record.end() - static_cast<long>(state.size()), record.end()), state);

  // This check is given no class by hand: module and state must both come out of the record.
  auto* loaded = New<CustomProto>(otAddin);
  _data::Archive in(record);
  loaded->Load(in);
  EXPECT_EQ(loaded->addin().StateBytes(), state);
  EXPECT_EQ(loaded->GetShortDescription(), "target:host-a");
  EXPECT_EQ(loaded->GetTypeName(), "Test Check");
  std::vector<uint8_t> again = Record(*loaded);
  // Compares the tail only, which is the length and the state. Nothing is claimed here about the
  // bytes before it.
  EXPECT_EQ(std::vector<uint8_t>(again.end() - static_cast<long>(state.size() + 4), again.end()),
            std::vector<uint8_t>(record.end() - static_cast<long>(state.size() + 4), record.end()));

  // Bytes the add-in refuses, or that no add-in can read, are kept as they came.
  for (const char* module : {kTestCheckProgId, "No.Such.Addin"}) {
    auto* other = New<CustomProto>(otAddin);
    other->put_ModuleCLSID4380(module);
    _data::Archive out;
    other->Save(out);
    std::vector<uint8_t> bytes = out.Bytes();
    // The explicit length of 8 keeps the zero bytes, at which a plain C string would end.
    const std::string odd("\x01\x07\x00\x00\xFFodd", 8);
    // Cuts off the saved length and state so that foreign ones can take their place. The front of
    // the record, which names the module, stays valid, so Load gets as far as the odd bytes.
    bytes.resize(bytes.size() - 4 - other->addin().StateBytes().size());
    const uint32_t n = static_cast<uint32_t>(odd.size());
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    bytes.insert(bytes.end(), odd.begin(), odd.end());
    auto* target = New<CustomProto>(otAddin);
    _data::Archive oddIn(bytes);
    target->Load(oddIn);
    EXPECT_EQ(target->addin().StateBytes(), odd) << module;
    std::vector<uint8_t> saved = Record(*target);
    EXPECT_EQ(std::string(saved.end() - 8, saved.end()), odd) << module;
    // Only this module yields an object whose settings can be changed; the unknown one has none to
    // call.
    if (std::string(module) == kTestCheckProgId) {
      // Once the add-in's settings change, they are what is kept.
      Test(target->addin())->SetSettings("changed", tmPass);
      saved = Record(*target);
      EXPECT_NE(std::string(saved.end() - 8, saved.end()), odd);
      EXPECT_NE(target->addin().StateBytes().find("changed"), std::string::npos);
    }
    // A second load replaces the state, it does not append to it.
    _data::Archive twice(bytes);
    // For the real add-in the state is "changed" by now, so this load must also win over settings
    // made since the first one.
    target->Load(twice);
    EXPECT_EQ(target->addin().StateBytes(), odd) << module;
  }
}

TEST_F(Addins, CheckPassesAndFailsWithTheAddinsErrorText) {
  Register();
  struct Case {
    TestMode mode;
    ObjectStatus status;
    // An empty text means that no message is expected. The tmFalse row shows that an add-in which
    // merely answers false does not fail the check; only a reported or thrown error does.
    const char* text;
  } cases[] = {
      {tmPass, osOk, ""},
      {tmFalse, osOk, ""},
      {tmFail, osError, "host-b is down"},
      {tmThrow, osError, "internal failure"},
  };
  for (const Case& c : cases) {
    CustomProto* check = NewCheck(kTestCheckProgId, "host-b", c.mode);
    const auto [status, error] = RunOnce(check);
    EXPECT_EQ(status, c.status) << c.mode;
    if (*c.text) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      // The message must name the add-in as well as its reason, so that a failure can be traced to
      // its module.
      EXPECT_NE(error.find(kTestCheckProgId), std::string::npos) << error;
    }
    // Holds for the failing modes too, which shows that the error came from a test that really
    // began.
    EXPECT_GE(Count(check->addin(), 0), 1);
  }
}

TEST_F(Addins, StartResetsAndStopReachesARunningAddin) {
  Register();
  // In this mode the add-in's test stays running until it is told to stop, which gives Stop
  // something to interrupt.
  CustomProto* check = NewCheck(StringFromCLSID(CLSID_TestCheck).c_str(), "slow", tmWaitForStop);
  check->Start();
  EXPECT_EQ(Count(check->addin(), 2), 1) << "Start asks for a new baseline";
  clock.AdvanceToNext();
  // The test runs on a worker, so its beginning has to be waited for. This is an assertion because
  // stopping a check that is not running would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return Count(check->addin(), 3) == 1; })) << "the add-in's test never began";
  check->Stop();
  // Read without a wait: by the time Stop returns, the add-in has received exactly one stop and
  // its test has ended.
  EXPECT_EQ(Count(check->addin(), 1), 1);
  EXPECT_EQ(Count(check->addin(), 3), 0);
  EXPECT_EQ(check->state(), stStopped);
}

TEST_F(Addins, MissingAddinEndsTheWorkerAndIsLoggedOnce) {
  Register();
  // Two ways to have no usable add-in: a name that no class has, and a registered class that
  // cannot act as a check.
  for (const char* module : {"No.Such.Addin", kTestPlainProgId}) {
    auto* check = New<CustomProto>(otAddin);
    check->put_ModuleCLSID4380(module);
    EXPECT_THROW(check->RunCheck(), std_error::TerminateEvent) << module;
  }
  auto* check = New<CustomProto>(otAddin);
  // No class chosen yet: nothing to create, nothing logged.
  EXPECT_FALSE(check->addin().GetObject());
  // Neither an unset class nor the mere choice of a missing one sets the flag. It changes only
  // once GetSettingsObject asks for the object and fails.
  EXPECT_FALSE(check->get_ErrorLogged4382());
  check->put_ModuleCLSID4380("{00000000-1111-2222-3333-444444444499}");
  EXPECT_FALSE(check->get_ErrorLogged4382());
  EXPECT_NE(ErrorText([&] { check->GetSettingsObject(); }).find("Unable to create check. Try to reinstall it."),
            std::string::npos);
  EXPECT_TRUE(check->get_ErrorLogged4382());
  EXPECT_EQ(check->GetTypeName(), "<unknown name>");

  // Through the worker: the check ends stopped, not failed.
  check->Start();
  clock.AdvanceToNext();
  // The worker ends the check by itself, with no call to Stop, so the state is waited for.
  EXPECT_TRUE(WaitFor([&] { return check->state() == stStopped; }));
  EXPECT_NE(check->status(), osError);
}

TEST_F(Addins, CopiedCheckCarriesTheSourcesState) {
  Register();
  CustomProto* source = NewCheck(kTestCheckProgId, "copied", tmPass);
  // The target begins with different settings and in failing mode, so whatever matches afterwards
  // must have come from the source.
  CustomProto* target = NewCheck(kTestCheckProgId, "own", tmFail);
  target->UpdateFrom(*source);
  EXPECT_EQ(Record(*target).size(), Record(*source).size());
  EXPECT_EQ(target->addin().StateBytes(), source->addin().StateBytes());
  // Passing shows that the live object took over the copied settings, not only the stored bytes:
  // in its own mode, tmFail, the target would fail.
  EXPECT_EQ(RunOnce(target).first, osOk);
}

TEST_F(Addins, AlertRunsTheAddinWithItsSite) {
  Register();
  auto* check = New<CustomProto>(otAddin);
  stdl::aptr<IAlertItem> item = check->GetAlerts().Add(atAddin);
  auto* alert = dynamic_cast<CustomAlert*>(item.get());
  ASSERT_NE(alert, nullptr);
  alert->put_ModuleCLSID4380(kTestAlertProgId);
  // The placeholder stays unexpanded in the settings and in GetInfo. Only the output of a run
  // holds the expanded text, which must equal the alert's own ProcessNamedItems.
  const std::string text = "alert for %s";
  Test(alert->addin())->SetSettings(text.c_str(), tmPass);
  EXPECT_EQ(alert->GetTypeName(), "Test Alert");
  EXPECT_EQ(alert->GetInfo(), "target:" + text);
  alert->Run();
  BStr output;
  Test(alert->addin())->GetLastOutput(output.Put());
  EXPECT_EQ(output.str(), alert->ProcessNamedItems(text));

  // A copy carries the state; a record round trip keeps it byte for byte.
  stdl::aptr<IAlertItem> copy = check->GetAlerts().AddCopy(item);
  auto* copied = dynamic_cast<CustomAlert*>(copy.get());
  ASSERT_NE(copied, nullptr);
  _data::Archive out;
  alert->Save(out);
  EXPECT_EQ(copied->addin().StateBytes(), alert->addin().StateBytes());
  // The holder returned by Add is gone after this line, so the raw pointer relies on the check's
  // alert list keeping the alert alive.
  auto* fresh = dynamic_cast<CustomAlert*>(check->GetAlerts().Add(atAddin).get());
  _data::Archive in(out.Bytes());
  fresh->Load(in);
  EXPECT_EQ(fresh->addin().StateBytes(), alert->addin().StateBytes());
  EXPECT_EQ(fresh->GetInfo(), "target:" + text);

  // Changes the original only after the copy and the reloaded alert were compared with it, since
  // their states would differ from here on.
  Test(alert->addin())->SetSettings("x", tmFail);
  EXPECT_NE(ErrorText([&] { alert->Run(); }).find("alert refused"), std::string::npos);

  // No object, or one that runs no alerts: nothing happens and nothing is logged.
  for (const char* module : {kTestPlainProgId, "No.Such.Alert"}) {
    auto* silent = dynamic_cast<CustomAlert*>(check->GetAlerts().Add(atAddin).get());
    silent->put_ModuleCLSID4380(module);
    // ErrorNoLogging is how Run ends without effect here, so a caller of Run has to expect it and
    // not take it for a failed alert.
    EXPECT_THROW(silent->Run(), ErrorNoLogging) << module;
  }
}

}  // namespace

#endif  // CORVANE_TEST_ADDIN
