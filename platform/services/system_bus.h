// A connection to the system bus, where systemd and logind answer, and the
// small helpers this layer's calls share.
//
// Which bus: the address in CORVANE_SYSTEM_BUS_ADDRESS when it is set (tests
// point it at a bus of their own), else DBUS_SYSTEM_BUS_ADDRESS, else the
// system bus. Every failure throws bastrel::SystemError with a Win32-numbered
// code; the thread's last error holds the same code and text.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace services {

inline constexpr const char* kBusAddressVariable = "CORVANE_SYSTEM_BUS_ADDRESS";

// Sets the thread's last error to code with the text (the code's system text
// when the text is empty) and throws it as bastrel::SystemError.
[[noreturn]] void Fail(uint32_t code, const std::string& text = std::string());

// Owns an sd_bus_error.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  sd_bus_error* get() { return &error_; }
  const sd_bus_error& operator*() const { return error_; }
  bool HasName(const char* name) const { return sd_bus_error_has_name(&error_, name) != 0; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Owns an sd_bus_message reference.
class BusMessage {
 public:
  BusMessage() = default;
  ~BusMessage() { sd_bus_message_unref(message_); }
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;

  sd_bus_message** out() { return &message_; }
  sd_bus_message* get() const { return message_; }

 private:
  sd_bus_message* message_ = nullptr;
};

// Throws the failed call's error (see system_bus.cpp for how D-Bus error
// names become codes); what names the call for the text.
[[noreturn]] void FailFromBus(const BusError& error, int result, const std::string& what);
// Throws when r < 0: a message that could not be built or read.
void CheckMessage(int r, const char* what);

class SystemBus {
 public:
  // A new connection. A bus that cannot be reached throws SystemError 1722
  // with the reason.
  static std::shared_ptr<SystemBus> Connect();
  ~SystemBus();
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  // One connection is used by one thread at a time: hold this around every
  // use of Get().
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(lock_); }
  sd_bus* Get() const { return bus_; }
  // The address in use, for messages ("the system bus" when none is set).
  const std::string& Where() const { return where_; }

  // Reads a string, a 32-bit or a (uo) property; failures throw.
  std::string GetString(const char* destination, const std::string& path, const char* interface, const char* property);
  int32_t GetInt32(const char* destination, const std::string& path, const char* interface, const char* property);

 private:
  SystemBus(sd_bus* bus, std::string where) : bus_(bus), where_(std::move(where)) {}

  sd_bus* bus_;
  std::string where_;
  std::mutex lock_;
};

}  // namespace services
