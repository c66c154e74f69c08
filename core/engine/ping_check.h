// The ping check's failures and how an echo answer is judged.
#pragma once

#include <cstdint>

#include "system/error.h"

// A failure of the ping check named by the ICMP message that came back.
// Texts by id: 24 "Protocol unreachable", 25 "Port unreachable",
// 26 "Fragmentation needed and DF set", 27 "Source route failed",
// 28 "Destination unreachable", 29 "Time to live exceeded in transit",
// 30 "Fragment reassembly time exceeded", 31 "Time to live exceeded",
// 32 "Problem with option". Code 0, severity Error.
class PingCheckError : public std_error::Error {
 public:
  explicit PingCheckError(int id);
};

// Returns when the echo was answered; throws the failure otherwise.
// replied: at least one echo reply came back; type and code: the last ICMP
// message received (zeros when the last attempt received nothing).
// Without a reply an ICMP error still names the failure (unreachable, time
// exceeded, parameter problem); else "Request timed out".
void JudgeEchoAnswer(bool replied, uint8_t type, uint8_t code);
