/*
 * Pings the check's address and turns the outcome into a plain return or an exception that names
 * the failure. For an ICMP check the pinger sends the echoes and keeps the last message received,
 * whose type and code JudgeEchoAnswer then maps to an error; the IPX variant only succeeds or
 * fails.
 */
#include "core/engine/ping_check.h"

#include "core/engine/type_runs.h"
#include "core/model/check_types.h"
#include "core/net/icmp_pinger.h"
#include "core/net/ipx_ping.h"
#include "core/net/net_error.h"
#include "core/net/socket_address.h"

namespace {

// An echo is sent this many times per test, each given a quarter of the time-out.
constexpr int kEchoCount = 4;

// An id outside 24 to 32 gives an empty text.
const char* PingErrorText(int id) {
  switch (id) {
    case 24:
      return "Protocol unreachable";
    case 25:
      return "Port unreachable";
    case 26:
      return "Fragmentation needed and DF set";
    case 27:
      return "Source route failed";
    case 28:
      return "Destination unreachable";
    case 29:
      return "Time to live exceeded in transit";
    case 30:
      return "Fragment reassembly time exceeded";
    case 31:
      return "Time to live exceeded";
    case 32:
      return "Problem with option";
    default:
      return "";
  }
}

[[noreturn]] void TimedOut() { throw std_error::Error("Request timed out", 0, std_error::SEVERITY_ERROR); }

}  // namespace

PingCheckError::PingCheckError(int id) : std_error::Error(PingErrorText(id), 0, std_error::SEVERITY_ERROR) {}

// The type is looked at first; replied counts only for type 0, which also stands for nothing
// received.
void JudgeEchoAnswer(bool replied, uint8_t type, uint8_t code) {
  switch (type) {
    case 0:  // echo reply, or nothing received by the last attempt
      if (replied) return;
      TimedOut();
    case 3:  // destination unreachable
      if (code == 0) throw ESocket(10051);
      if (code == 1) throw ESocket(10065);
      // Codes 0 and 1 have left already, so 2 to 5 map to ids 24 to 27, and anything higher to 28.
      throw PingCheckError(code <= 5 ? 22 + code : 28);
    case 11:  // time exceeded
      throw PingCheckError(code == 0 ? 29 : code == 1 ? 30 : 31);
    case 12:  // parameter problem
      throw PingCheckError(32);
    default:
      TimedOut();
  }
}

void RunPingCheck(PingProto& check) {
  const int timeoutMs = CheckTimeoutMs(check.get_Timeout4123());
  if (check.get_PingType4131() != 0) {
    if (!IpxPing(check.get_Address4120(), timeoutMs)) {
      throw std_error::Error("IPX ping error", 0, std_error::SEVERITY_ERROR);
    }
    return;
  }
  const SocketAddress target(check.get_Address4120(), 0);
  IcmpPinger pinger;
  // The time-out covers all attempts together: 4000 ms gives each echo 1000 ms.
  const bool replied = pinger.Ping(target, kEchoCount, timeoutMs / kEchoCount);
  JudgeEchoAnswer(replied, pinger.GetType(), pinger.GetCode());
}
