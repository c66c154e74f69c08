/*
 * Runs the condition on the calling thread, sleeping between looks.
 */
#include "tests/support/wait_for.h"

#include <algorithm>
#include <thread>

namespace support_test {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::chrono::milliseconds pause(1);
  while (!condition()) {
    // Checked only after a failed look, so even a zero bound looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
    // Sleeps 1, 2, 4, 8, 16, then 20 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace support_test
