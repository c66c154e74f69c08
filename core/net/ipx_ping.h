// IPX echo for the ping check.
//
// The Linux kernels this system runs on have no IPX: IsIpxAvailable answers
// false and IpxPing false, so the ping check does not offer IPX and an IPX
// ping fails.
#pragma once

#include <string>

// True when an IPX datagram socket can be opened.
bool IsIpxAvailable();

// One echo to the host's IPX echo socket (0x9086): "Ping", 1, 0, 1, 0, 0, 0
// and the caller's data; true when an answer arrived within timeoutMs (for
// the send and again for the answer). Socket errors give false; a stop of
// the worker thread still ends it with std_error::TerminateEvent.
bool IpxPing(const std::string& address, int timeoutMs, const void* data = nullptr, int length = 0);
