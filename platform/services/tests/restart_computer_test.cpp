/*
 * Runs RestartComputer against a D-Bus double of logind and compares the calls that the double
 * logged. The fixture starts the double with logind and without systemd and adds methods it lacks,
 * and single tests add RebootWithFlags where they need it. Failures are caught as SystemError and
 * compared by code and text.
 */
#include "platform/services/restart_computer.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>

#include "system/system_error.h"
#include "tests/support/peers/dbus_fixture.h"

using services::RestartComputer;

namespace {

// Microseconds since the epoch, the unit of the time given to ScheduleShutdown: 5 s and 250000000
// ns give 5250000.
uint64_t RealtimeMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000ull + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// The calls of the double's log without their time stamps.
std::vector<std::string> Calls(const std::string& log) {
  std::vector<std::string> calls;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // Cuts at the first space, so a stamp followed by "Reboot False" leaves "Reboot False". A line
    // without a space is dropped.
    const size_t space = line.find(' ');
    if (space != std::string::npos) calls.push_back(line.substr(space + 1));
  }
  return calls;
}

// Code 0 stands for "nothing was thrown"; an exception of another type passes through and fails
// the test.
template <typename F>
std::pair<uint32_t, std::string> FailureOf(F f) {
  try {
    f();
  } catch (const bastrel::SystemError& e) {
    return {e.Code(), e.Message()};
  }
  return {0, "no failure"};
}

}  // namespace

class RestartThroughLogind : public ::testing::Test {
 protected:
  void SetUp() override {
    peers_test::DbusPeer::Options options;
    options.systemd = false;
    options.logind = true;
    ASSERT_EQ(peer_.Start(options), "");
    // What the stock double lacks of logind.
    ASSERT_EQ(peer_.AddLogindMethod("ScheduleShutdown", "st", ""), "");
    ASSERT_EQ(peer_.AddLogindMethod("SetWallMessage", "sb", ""), "");
  }

  peers_test::DbusPeer peer_;
};

// The forced restart uses plain Reboot, the other one the call with flags. An empty name and
// "localhost" both mean this computer.
TEST_F(RestartThroughLogind, AtOnceForciblyOrRespectingInhibitors) {
  ASSERT_EQ(peer_.AddLogindMethod("RebootWithFlags", "t", ""), "");
  RestartComputer("", "", 0, true);
  RestartComputer("localhost", "", 0, false);
  EXPECT_EQ(Calls(peer_.LogindLog()), (std::vector<std::string>{"Reboot False", "RebootWithFlags 1"}));
}

// RebootWithFlags is not added here, so the unforced restart has to fall back to Reboot.
TEST_F(RestartThroughLogind, ALogindWithoutFlagsGetsAPlainReboot) {
  RestartComputer(".", "", 0, false);
  EXPECT_EQ(Calls(peer_.LogindLog()), (std::vector<std::string>{"Reboot False"}));
}

TEST_F(RestartThroughLogind, WithATimeoutTheRestartIsScheduledAndUsersAreTold) {
  // The clock is read on both sides of the call, because the moment at which RestartComputer reads
  // it is unknown: the scheduled time must lie between before + 30 s and after + 30 s.
  const uint64_t before = RealtimeMicroseconds();
  RestartComputer("", "Back in five minutes", 30, true);
  const uint64_t after = RealtimeMicroseconds();
  const std::vector<std::string> calls = Calls(peer_.LogindLog());
  ASSERT_EQ(calls.size(), 2u) << peer_.LogindLog();
  EXPECT_EQ(calls[0], "SetWallMessage \"Back in five minutes\" True");
  uint64_t when = 0;
  ASSERT_EQ(sscanf(calls[1].c_str(), "ScheduleShutdown \"reboot\" %" SCNu64, &when), 1) << calls[1];
  EXPECT_GE(when, before + 30000000u);
  EXPECT_LE(when, after + 30000000u);
}

TEST_F(RestartThroughLogind, ARefusedRestartIsAMissingPrivilege) {
  ASSERT_EQ(peer_.AddLogindMethod("RebootWithFlags", "t", "",
                                  "raise dbus.exceptions.DBusException('Access denied', "
                                  "name='org.freedesktop.DBus.Error.AccessDenied')"),
            "");
  // A denial must surface as an error and not lead to the plain Reboot that a missing method leads
  // to.
  const auto failure = FailureOf([] { RestartComputer("", "", 0, false); });
  EXPECT_EQ(failure.first, 1314u) << failure.second;
  EXPECT_EQ(failure.second, "A required privilege is not held by the client.");
}

TEST(RestartComputer, OnlyThisComputerAndOnlyWithLogind) {
  // No bus has been started at this point; the foreign name alone is enough for the refusal.
  auto failure = FailureOf([] { RestartComputer("\\\\fileserver", "", 0, true); });
  EXPECT_EQ(failure.first, 50u);
  EXPECT_NE(failure.second.find("fileserver"), std::string::npos) << failure.second;

  peers_test::DbusPeer peer;
  peers_test::DbusPeer::Options options;
  // The bus itself runs, but logind is not switched on.
  options.systemd = false;
  ASSERT_EQ(peer.Start(options), "");
  failure = FailureOf([] { RestartComputer("", "", 0, true); });
  EXPECT_EQ(failure.first, 1722u) << failure.second;
}
