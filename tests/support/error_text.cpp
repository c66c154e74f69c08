/*
 * Runs an action and turns the std_error::Error it throws into a value to compare.
 */
#include "tests/support/error_text.h"

#include "system/error.h"
#include "system/system_error.h"

namespace support_test {

std::string ErrorText(const std::function<void()>& action) { return ErrorOf(action).text; }

Thrown ErrorOf(const std::function<void()>& action) {
  Thrown thrown;
  try {
    // An exception of any other type passes through to the caller.
    action();
  } catch (const std_error::Error& error) {
    thrown.text = error.Message();
    thrown.code = error.Code();
    thrown.severity = error.Severity();
    // Works because the catch by reference keeps the thrown object's dynamic type.
    thrown.systemError = dynamic_cast<const bastrel::SystemError*>(&error) != nullptr;
  }
  return thrown;
}

}  // namespace support_test
