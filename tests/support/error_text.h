// What an action throws, as text and code, for tests that compare failures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace support_test {

inline constexpr const char* kNoError = "no error";

// The message of the error an action throws; kNoError when it throws none.
std::string ErrorText(const std::function<void()>& action);

// What an action threw: its message (kNoError when none), code and severity,
// and whether it was a system error.
struct Thrown {
  std::string text = kNoError;
  uint32_t code = 0;
  int severity = 0;
  bool systemError = false;
};
Thrown ErrorOf(const std::function<void()>& action);

}  // namespace support_test
