// A syslog alert on a real run of the engine: a port check against a
// loopback port that refuses fails, and its alert sends the default message,
// filled with the check's values, to a syslog listener on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/engine/tests/engine_test_support.h"
#include "core/model/alert_data.h"
#include "core/model/alert_types.h"
#include "tests/support/peers/net_peers.h"

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using ::testing::HasSubstr;

namespace {

class SyslogAlert : public ActiveEngine {};

TEST_F(SyslogAlert, AFailingCheckSendsTheDefaultMessageFilledWithItsValues) {
  peers_test::UdpListener syslog;
  ASSERT_NE(syslog.Port(), 0);
  const uint16_t closed = peers_test::ClosedPort();

  IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otPort));
  check->put_Address4120("127.0.0.1");
  check->put_Description4121("billing gateway");
  check->SetLong(_data::IDP_PORT, closed);
  check->put_Interval4122(60);
  check->put_RetryCount4124(1);
  stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atSyslog);
  alert->SetString(_data::IDP_SYSLOG_SERVER, "127.0.0.1");
  alert->SetLong(_data::IDP_SYSLOG_PORT, syslog.Port());
  alert->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
  ASSERT_EQ(alert->GetString(_data::IDP_SYSLOG_MESSAGE), "Check %h, %d [%p] is %s.") << "a new alert's message";

  check->Start();
  ASSERT_EQ(ElapseWait(clock), kFirstPause.count());
  const std::optional<std::string> datagram = syslog.Receive();
  ASSERT_TRUE(datagram) << "no datagram came";
  check->Stop();

  const std::string error = check->get_LastError4125();
  EXPECT_THAT(error, HasSubstr("refused"));
  const std::string port = std::to_string(closed);
  ASSERT_NE(datagram->find('>'), std::string::npos) << *datagram;
  EXPECT_EQ(datagram->substr(datagram->find('>') + 1),
            "Check 127.0.0.1, billing gateway [PORT [" + port + "]] is Failed [" + error + "].");
}

}  // namespace
