// Operating-system and processor-fault errors.
#pragma once

#include <csignal>
#include <cstdint>

#include "error.h"

namespace bastrel {

// An operating-system error with a Win32-numbered code (see last_error.h for
// how errno values are numbered). Its text is formatted on the first Message().
class SystemError : public std_error::Error {
 public:
  SystemError();  // the calling thread's last error
  explicit SystemError(int code);
  // An errno value: numbered through the table; one without a Win32 number
  // keeps its own number and strerror's text.
  static SystemError FromErrno(int err);

  const char* Message() const override;
};

// A processor fault (access violation, divide by zero, ...), with the address
// at which it happened (0 when unknown).
class HardwareError : public std_error::Error {
 public:
  HardwareError(unsigned int code, uint64_t address);
  // The fault that a signal stands for.
  static HardwareError FromSignal(int signal, const siginfo_t* info);

  const char* Message() const override;
  uint64_t Address() const { return address_; }

 private:
  uint64_t address_;
};

// Built at the top of a thread procedure. A C++ exception cannot be thrown out
// of a signal handler, so a fault on a thread that holds one of these writes
// the fault text and the thread to standard error and to the fault hook, then
// ends the process (the service manager restarts the service). Objects nest.
class HardwareExceptionInitializer {
 public:
  HardwareExceptionInitializer();
  ~HardwareExceptionInitializer();
  HardwareExceptionInitializer(const HardwareExceptionInitializer&) = delete;
  HardwareExceptionInitializer& operator=(const HardwareExceptionInitializer&) = delete;

 private:
  bool previous_;
};

}  // namespace bastrel
