// The ping and TCP port checks against real peers: the loopback address,
// a listener of the test's, a closed port, and an address that never
// answers inside a network namespace of the test's own.
#include "core/engine/tests/engine_test_support.h"
#include "core/net/icmp_pinger.h"
#include "core/net/ipx_ping.h"
#include "core/net/net_error.h"
#include "tests/support/error_text.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/wait_for.h"

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using item_test::LogCollector;
using support_test::WaitFor;

namespace {

using support_test::ErrorText;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro in the test body; a
// helper function would only leave itself and the test would go on. The argument is evaluated
// twice, so pass a variable and not the call that makes the namespace.
#define SKIP_UNLESS_EMPTY(why)                                    \
  if (!(why).empty()) {                                           \
    GTEST_SKIP() << "cannot make a network namespace: " << (why); \
  }

class NetworkChecks : public ActiveEngine {
 protected:
  PortProto* Port(const std::string& address, int port, int timeoutSeconds) {
    auto* check = New<PortProto>(otPort);
    check->put_Address4120(address);
    check->put_Port4141(port);
    check->put_Timeout4123(timeoutSeconds);
    return check;
  }
  PingProto* Ping(const std::string& address, int timeoutSeconds) {
    auto* check = New<PingProto>(otPing);
    check->put_Address4120(address);
    check->put_Timeout4123(timeoutSeconds);
    check->put_IntervalOnErrorAsOk4291(true);
    return check;
  }
};

TEST_F(NetworkChecks, PortOpenClosedAndOutOfRange) {
  peers_test::Listener listener;
  PortProto* open = Port("127.0.0.1", listener.Port(), 10);
  // RunCheck is called on the test's own thread here, without a worker, so the exception itself
  // can be turned into text; "no error" means that nothing was thrown.
  EXPECT_EQ(ErrorText([&] { open->RunCheck(); }), "no error");
  EXPECT_GE(listener.Accept(), 0) << "the check connected";

  PortProto* closed = Port("127.0.0.1", peers_test::ClosedPort(), 10);
  EXPECT_EQ(ErrorText([&] { closed->RunCheck(); }), "Connection refused");

  // The number is never cut down to another port.
  PortProto* wrong = Port("127.0.0.1", listener.Port() + 65536, 10);
  // A port cut to 16 bits would be the listener's own: 40000 + 65536 = 105536, whose low 16 bits
  // are 40000 again. The connect would then succeed, so the error proves that the range is
  // checked.
  EXPECT_EQ(ErrorText([&] { wrong->RunCheck(); }), "Address not available");

  // Through the worker: the status and "Last Error" follow.
  EXPECT_EQ(RunOnce(open), std::make_pair(osOk, std::string("Success")));
  EXPECT_EQ(RunOnce(closed), std::make_pair(osError, std::string("Connection refused")));
}

TEST_F(NetworkChecks, PingLoopbackAndASilentHost) {
  std::string why = peers_test::RunInNamespace([&] {
    PingProto* loopback = Ping("127.0.0.1", 8);
    PingProto* silent = Ping(peers_test::kSilentAddress, 1);
    // The pinger's constructor throws when the process may not send ICMP. The skip in the handler
    // leaves only this lambda, which keeps the expectations below from running; control then goes
    // on after RunInNamespace.
    try {
      IcmpPinger probe;
    } catch (const ESocket& error) {
      GTEST_SKIP() << "this process may not send ICMP: " << error.Message();
    }
    EXPECT_EQ(RunOnce(loopback), std::make_pair(osOk, std::string("Success")));
    EXPECT_EQ(RunOnce(silent), std::make_pair(osError, std::string("Request timed out")));

    PingProto* unknown = Ping("no-such-host.invalid", 1);
    // The expected text comes from resolving the same name directly, as the resolver's wording
    // differs between systems. Names under .invalid are reserved and never resolve.
    EXPECT_EQ(ErrorText([&] { unknown->RunCheck(); }), ErrorText([] { SocketAddress("no-such-host.invalid", 0); }));
    PingProto* ipx = Ping("00000001.000000000001", 1);
    ipx->put_PingType4131(2);
    // The error is expected only where IPX is absent; elsewhere the outcome is left open.
    if (!IsIpxAvailable()) {
      EXPECT_EQ(ErrorText([&] { ipx->RunCheck(); }), "IPX ping error");
    }
  });
  SKIP_UNLESS_EMPTY(why);
}

TEST_F(NetworkChecks, StopDuringAConnectThatNeverEndsIsQuiet) {
  LogCollector log;
  std::string why = peers_test::RunInNamespace([&] {
    // The timeout of 600 s is far above the 30 s allowed below, so a worker that ends in time was
    // ended by the stop and not by its own timeout.
    PortProto* check = Port(peers_test::kSilentAddress, 80, 600);
    // Starting from OK makes the osNotChecked expected below a result of the run and the stop, not
    // the initial value.
    check->SetStatus(osOk);
    check->Start();
    EXPECT_EQ(ElapseWait(clock), 123);
    ASSERT_TRUE(WaitFor([&] { return check->GetLastCheckTime() != 0; }));

    check->Stop();
    // Within the bound: the worker has let go of the check, not been given up.
    EXPECT_FALSE(log.Contains("did not end"));
    EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(check->state(), stStopped);
    EXPECT_EQ(check->status(), osNotChecked);
    EXPECT_NE(check->get_LastError4125(), "Connection timed out");
    // A connect cut by the stop counts as no failure.
    EXPECT_EQ(check->get_statFailCount4327(), 0);
  });
  SKIP_UNLESS_EMPTY(why);
}

}  // namespace
