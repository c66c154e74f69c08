// The dial-up check as the monitor runs it: registered, created by ProgID
// through an add-in check, run and stopped by its worker.
#include <gtest/gtest.h>

#include <string>

#include "addins/dunmere/dunmere.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/model/addin_component.h"
#include "platform/ppp/tests/stand_in.h"

namespace {

class HostedDialCheck : public engine_test::ActiveEngine {
 protected:
  void SetUp() override { ASSERT_EQ(CallRegistrationEntry(CORVANE_DUNMERE_MODULE, true), S_OK); }

  // An add-in check of the module dialling entry.
  CustomProto* NewDialCheck(const char* entry) {
    auto* check = New<CustomProto>(otAddin);
    check->put_ModuleCLSID4380("Dunmere.CVDunmere");
    ComPtr<ICVDunmere> settings;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; hence
    // the null test that follows.
    EXPECT_EQ(check->GetSettingsObject().As(IID_ICVDunmere, settings), S_OK);
    if (settings) {
      settings->put_EntryName(entry);
      settings->put_UserName("bob");
      settings->put_Password("right");
    }
    return check;
  }

  ppp_test::StandInPeers peers_;
};

TEST_F(HostedDialCheck, PassesThenFailsWithPppdsReason) {
  peers_.Entry("office",
               {"say Connect: ppp0 <--> /dev/ttyS0", "password right", "say local  IP address 10.0.0.2", "hold"});
  auto* check = NewDialCheck("office");
  EXPECT_EQ(check->GetTypeName(), "RAS Server");
  EXPECT_EQ(check->GetShortDescription(), "Entry:office");
  const auto passed = RunOnce(check);
  EXPECT_EQ(passed.first, osOk) << passed.second;

  // Rewrites the same entry to want another password, so the unchanged check, still sending
  // "right", now fails.
  peers_.Entry("office", {"say Connect: ppp0 <--> /dev/ttyS0", "password changed"});
  const auto failed = RunOnce(check);
  EXPECT_EQ(failed.first, osError);
  EXPECT_NE(failed.second.find("The authentication failed: the user name or the password is wrong"), std::string::npos)
      << failed.second;
  EXPECT_TRUE(support_test::WaitFor([&] { return peers_.Running() == 0; }));
}

TEST_F(HostedDialCheck, StoppingTheCheckHangsUpTheDialInProgress) {
  // With no address line the dial stays short of the connected stage, at which a new check hangs
  // up by default.
  peers_.Entry("slow", {"say Connect: ppp0 <--> /dev/ttyS0", "hold"});  // never connects
  auto* check = NewDialCheck("slow");
  check->Start();
  EXPECT_EQ(clock.AdvanceToNext(), kFirstPause);
  // Stopping before pppd has started would leave no dial to hang up, so the test waits for its
  // start in the journal.
  ASSERT_TRUE(support_test::WaitFor([&] { return peers_.JournalCount("start") == 1; }));
  check->Stop();
  EXPECT_TRUE(support_test::WaitFor([&] { return peers_.Running() == 0; })) << peers_.Journal();
  // Exactly one SIGTERM: the stop hangs up once and is not repeated as the worker winds down.
  EXPECT_EQ(peers_.JournalCount("term"), 1u);
}

}  // namespace
