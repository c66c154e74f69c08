// The syslog sender and the syslog alert against a UDP socket on loopback:
// the datagram's priority and text, the cut of a long text, and the
// facility and level the owning check's state selects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "core/model/alert_types.h"
#include "core/model/global_manager.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "core/net/syslog_sender.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/temporary_hives.h"

using ::testing::HasSubstr;

namespace {

using peers_test::UdpListener;

TEST(SyslogSender, SendsPriorityAndText) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    int facility;
    int level;
    std::string text;
    std::string datagram;
  };
  // The number in brackets is facility * 8 + level: 10 * 8 + 10 = 90, 23 * 8 + 7 = 191. The
  // largest int gives 2147483647 * 8 + 7 = 17179869183, which needs 64-bit arithmetic. The prefix
  // counts towards the 1000 bytes: "<13>" takes 4 and leaves 996. With 993 letters the euro sign
  // ends exactly at 4 + 993 + 3 = 1000 and stays, and only the "b" is cut.
  const Case cases[] = {
      {"configuration defaults", 10, 10, "Check db1 is Error.", "<90>Check db1 is Error."},
      {"empty text", 10, 10, "", "<90>"},
      {"kernel emergency", 0, 0, "x", "<0>x"},
      {"local7 debug", 23, 7, "y", "<191>y"},
      {"no overflow from a huge facility", 2147483647, 7, "z", "<17179869183>z"},
      {"long text cut to 1000 bytes", 1, 5, std::string(2000, 'a'), "<13>" + std::string(996, 'a')},
      // 995 ASCII bytes and a 3-byte character that would end at byte 1001:
      // the whole character goes.
      {"cut before a character", 1, 5, std::string(995, 'a') + euro + "b", "<13>" + std::string(995, 'a')},
      {"a character that fits stays", 1, 5, std::string(993, 'a') + euro + "b", "<13>" + std::string(993, 'a') + euro},
  };
  UdpListener listener;
  SyslogSender sender;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sender.Send("127.0.0.1", listener.Port(), c.facility, c.level, c.text));
    // Each datagram is fetched before the next is sent, so a case is compared with its own. The
    // fatal check below guards the dereference.
    const std::optional<std::string> got = listener.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.datagram);
    EXPECT_LE(got->size(), SyslogSender::kMaxDatagram);
  }
}

TEST(SyslogSender, WhatCannotBeSentIsSilentAndSendsNothing) {
  UdpListener listener;
  SyslogSender sender;
  // Starts as true, so that the first EXPECT_FALSE depends on what Send returned.
  bool sent = true;
  // The .invalid domain is reserved and does not resolve, so this fails in the name lookup.
  EXPECT_NO_THROW(sent = sender.Send("no-such-host.invalid", listener.Port(), 10, 10, "x"));
  EXPECT_FALSE(sent);
  // Read before the next Send, which may set another last error.
  EXPECT_EQ(bastrel::GetLastError(), 11001u);
  EXPECT_NO_THROW(sent = sender.Send("", listener.Port(), 10, 10, "x"));
  EXPECT_FALSE(sent);
  EXPECT_NO_THROW(sent = sender.Send("127.0.0.1", 0, 10, 10, "x"));
  EXPECT_FALSE(sent);
  // Cut to 16 bits, 65536 + port would be the listener's own port and the datagram would arrive.
  // The number has to be refused before any such conversion.
  EXPECT_NO_THROW(sent = sender.Send("127.0.0.1", 65536 + listener.Port(), 10, 10, "x"));
  EXPECT_FALSE(sent);
  // One look at the end covers all the sends above, since nothing was taken from the listener in
  // between.
  EXPECT_TRUE(listener.Empty());
}

class SyslogAlertRun : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.SetPassiveMode(true);
    check_ = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
    check_->put_Address4120("db1");
  }

  // The two pairs differ in both parts, so a mix-up shows in the priority: down gives 4 * 8 + 2 =
  // 34 and up 1 * 8 + 6 = 14, while crossed parts would give 38 or 10.
  static void Configure(IAlertItem& alert, const std::string& server, int port) {
    alert.SetString(_data::IDP_SYSLOG_SERVER, server);
    alert.SetLong(_data::IDP_SYSLOG_PORT, port);
    alert.SetLong(_data::IDP_SYSLOG_DOWN_FACILITY, 4);
    alert.SetLong(_data::IDP_SYSLOG_DOWN_LEVEL, 2);
    alert.SetLong(_data::IDP_SYSLOG_UP_FACILITY, 1);
    alert.SetLong(_data::IDP_SYSLOG_UP_LEVEL, 6);
    alert.SetString(_data::IDP_SYSLOG_MESSAGE, "check %Address% changed");
    alert.put_ActivateOnFailIDP_ALERT_ONFAIL(true);
    alert.put_ActivateOnBackupIDP_ALERT_ONBACKUP(true);
  }

  // Declared before manager_, so the hives are in place when the manager is built and are removed
  // only after it is destroyed.
  support_test::TemporaryHives hives_;
  UdpListener listener_;
  GlobalManager manager_;
  IProtoItem* check_ = nullptr;
};

TEST_F(SyslogAlertRun, FailureSendsTheDownPairAndRestorationTheUpPair) {
  stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atSyslog);
  Configure(*alert, "localhost", listener_.Port());
  EXPECT_EQ(alert->GetInfo(), "localhost");

  // The status has to be set before the alerts fire, because the alert picks its pair from the
  // state of the check.
  check_->SetStatus(osError);
  check_->GetAlerts().Fire_Failed(true);
  EXPECT_EQ(listener_.Receive(), "<34>check db1 changed");  // 4 * 8 + 2

  check_->SetStatus(osOk);
  check_->GetAlerts().Fire_Restored();
  EXPECT_EQ(listener_.Receive(), "<14>check db1 changed");  // 1 * 8 + 6

  // A status that is neither OK nor Error leaves the persistent one.
  check_->SetStatus(osNotChecked);
  // Run is called directly, without a Fire method, so the up pair can only come from the OK that
  // the check remembers.
  alert->Run();
  EXPECT_EQ(listener_.Receive(), "<14>check db1 changed");
}

// The settings hold entries of the facility and level lists; the datagram
// carries RFC 3164 numbers.
TEST_F(SyslogAlertRun, ListEntriesGoOutAsTheirFacilitiesAndSeverities) {
  struct Case {
    int facility;  // list entry
    int level;     // list entry
    const char* priority;
  };
  // Entries 0 to 9 shown here go out unchanged, while entries 10 to 17 are shifted by 6: entry 13
  // becomes facility 19, and 19 * 8 + 4 = 156. A facility outside the list falls back to 1, so 18
  // with level 2 gives 1 * 8 + 2 = 10. A level outside its list falls back to 5, so 10 with -1
  // gives 16 * 8 + 5 = 133.
  const Case cases[] = {
      {0, 0, "<0>"},                       // Kernel, Emergency
      {4, 3, "<35>"},                      // Auth, Error
      {9, 7, "<79>"},                      // Cron, Debug
      {10, 6, "<134>"},                    // Local0 is facility 16, not authpriv (10)
      {13, 4, "<156>"},                    // Local3
      {17, 7, "<191>"},                    // Local7 is facility 23
      {10, 10, "<133>"},                   // the configuration defaults: no level chosen reads as Notice
      {10, -1, "<133>"}, {18, 2, "<10>"},  // past the list: user-level
      {-1, 2, "<10>"},
  };
  stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atSyslog);
  Configure(*alert, "127.0.0.1", listener_.Port());
  // Set once for all cases: in the error state each Run reads the down pair, the one the loop
  // changes.
  check_->SetStatus(osError);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.facility << "/" << c.level);
    alert->SetLong(_data::IDP_SYSLOG_DOWN_FACILITY, c.facility);
    alert->SetLong(_data::IDP_SYSLOG_DOWN_LEVEL, c.level);
    alert->Run();
    EXPECT_EQ(listener_.Receive(), std::string(c.priority) + "check db1 changed");
    // The stored entries stay what the page chose.
    EXPECT_EQ(alert->GetLong(_data::IDP_SYSLOG_DOWN_FACILITY), c.facility);
    EXPECT_EQ(alert->GetLong(_data::IDP_SYSLOG_DOWN_LEVEL), c.level);
  }
}

TEST_F(SyslogAlertRun, WithoutACheckTheDownPairIsUsed) {
  // A manager without an owning check has no state to choose a pair by and no address to fill in,
  // so %Address% goes out as written.
  AlertManager repository(nullptr);
  stdl::aptr<IAlertItem> alert = repository.Add(atSyslog);
  Configure(*alert, "127.0.0.1", listener_.Port());
  alert->Run();
  EXPECT_EQ(listener_.Receive(), "<34>check %Address% changed");
}

// The message is a check's: its placeholders are filled after the named
// items, from the check that fired; a repository's alert keeps them.
TEST_F(SyslogAlertRun, TheMessagesPlaceholdersAreFilledFromTheCheck) {
  check_->put_Description4121("orders database");
  check_->put_LastError4125("Request timed out");
  // The value itself holds a placeholder, which shows the order of the two passes: %ROOM% becomes
  // "%h-rack" first, and then "db1-rack".
  g_variables.SetValue("ROOM", "%h-rack");
  stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atSyslog);
  Configure(*alert, "127.0.0.1", listener_.Port());
  EXPECT_EQ(alert->GetString(_data::IDP_SYSLOG_MESSAGE), "check %Address% changed");
  alert->SetString(_data::IDP_SYSLOG_MESSAGE, _data::kDefaultSyslogMessage);

  check_->SetStatus(osError);
  check_->GetAlerts().Fire_Failed(true);
  // In the failed state the %s of the default message brings the last error along in brackets; in
  // the OK state below it is just "OK", though the error text is still stored.
  EXPECT_EQ(listener_.Receive(), "<34>Check db1, orders database [" + check_->GetCheckTypeString() +
                                     "] is Failed [Request timed out].");
  check_->SetStatus(osOk);
  check_->GetAlerts().Fire_Restored();
  EXPECT_EQ(listener_.Receive(), "<14>Check db1, orders database [" + check_->GetCheckTypeString() + "] is OK.");

  // Named items first, then the placeholders; an unknown one stays.
  alert->SetString(_data::IDP_SYSLOG_MESSAGE, "%ROOM% %Address%: %e %q 100%");
  // The check is still OK from the step before, hence the up pair. %e prints the stored error in
  // this state too, and the lone percent sign at the end is kept.
  alert->Run();
  EXPECT_EQ(listener_.Receive(), "<14>db1-rack db1: Request timed out %q 100%");
  EXPECT_EQ(alert->GetString(_data::IDP_SYSLOG_MESSAGE), "%ROOM% %Address%: %e %q 100%") << "stored as written";
  // g_variables is global and outlives the test, so the entry has to be removed by hand.
  g_variables.RemoveKey("ROOM");

  AlertManager repository(nullptr);
  stdl::aptr<IAlertItem> loose = repository.Add(atSyslog);
  Configure(*loose, "127.0.0.1", listener_.Port());
  loose->SetString(_data::IDP_SYSLOG_MESSAGE, _data::kDefaultSyslogMessage);
  loose->Run();
  EXPECT_EQ(listener_.Receive(), "<34>Check %h, %d [%p] is %s.");
}

TEST_F(SyslogAlertRun, AnUnknownServerIsTheRunsFailure) {
  stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atSyslog);
  Configure(*alert, "no-such-host.invalid", listener_.Port());
  // Run called directly lets the error out to its caller. Through Fire_Failed below, the same
  // failure must end up in the log and not escape.
  try {
    alert->Run();
    ADD_FAILURE() << "no error";
  } catch (const bastrel::SystemError& e) {
    EXPECT_EQ(e.Code(), 11001u);
    EXPECT_THAT(e.Message(), HasSubstr("no-such-host.invalid"));
  }
  // Has to exist before the alerts fire in order to record their messages.
  item_test::LogCollector log;
  check_->SetStatus(osError);
  check_->GetAlerts().Fire_Failed(true);
  EXPECT_TRUE(log.Contains("Write to SysLog [no-such-host.invalid]")) << ::testing::PrintToString(log.Messages());
  EXPECT_TRUE(listener_.Empty());
}

}  // namespace
