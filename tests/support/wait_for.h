// Waiting for what another thread or process brings about: a condition is
// polled until it holds, within a generous bound, never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>

namespace support_test {

// The default bound: generous, as sanitizer builds share the machine.
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(60);

// Polls condition until it holds (true) or bound has passed (false). The
// pause between looks grows from 1 ms to 20 ms, so that both cheap and
// costly conditions (a program run, a file read) suit it.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = kWaitBound);

}  // namespace support_test
