/*
 * Turns sd-bus results into thrown errors and holds the connection through which properties are
 * read. Connect picks a bus, starts it and gives the handle to a shared SystemBus, whose
 * destructor closes it. The property readers pass a negative sd-bus result to FailFromBus, which
 * chooses a Win32 number from the D-Bus error name or the errno and ends in Fail. The readers take
 * no lock themselves, so a caller sharing the connection holds Lock() around them.
 */
#include "platform/services/system_bus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/last_error.h"
#include "system/system_error.h"

namespace services {

namespace {

struct NamedError {
  const char* name;
  uint32_t code;
};

// D-Bus errors that have a Win32 number users know; their system text is
// what the caller sees.
const NamedError kKnownErrors[] = {
    {"org.freedesktop.systemd1.NoSuchUnit", 1060},
    {"org.freedesktop.systemd1.UnitMasked", 1058},
    {"org.freedesktop.systemd1.OnlyByDependency", 1052},
    {"org.freedesktop.DBus.Error.AccessDenied", bastrel::ERR_ACCESS_DENIED},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", bastrel::ERR_ACCESS_DENIED},
    {"org.freedesktop.DBus.Error.AuthFailed", bastrel::ERR_ACCESS_DENIED},
};

// Nobody answers at the other end: the manager is not running there.
const char* const kNobodyAnswers[] = {
    "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.Disconnected",   "org.freedesktop.DBus.Error.NoServer",
    "org.freedesktop.DBus.Error.NoNetwork",
};

const char* const kNotSupported[] = {
    "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.NotSupported",
    "org.freedesktop.DBus.Error.UnknownInterface",
};

const char* const kTimedOut[] = {
    "org.freedesktop.DBus.Error.NoReply",
    "org.freedesktop.DBus.Error.Timeout",
    "org.freedesktop.DBus.Error.TimedOut",
};

template <size_t N>
bool IsOneOf(const BusError& error, const char* const (&names)[N]) {
  for (const char* name : names)
    if (error.HasName(name)) return true;
  return false;
}

// This strerror_r returns a pointer that need not point into buffer, so the returned pointer is
// used and copied into the string.
std::string ErrnoText(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);
}

}  // namespace

// The last error must be set first, because SystemError() takes its code and text from it.
void Fail(uint32_t code, const std::string& text) {
  bastrel::SetLastErrorText(code, text);
  throw bastrel::SystemError();
}

void FailFromBus(const BusError& error, int result, const std::string& what) {
  const sd_bus_error& e = *error;
  const std::string message = e.message ? e.message : (result < 0 ? ErrnoText(-result) : std::string());
  // sd-bus names errno-based errors "System.Error." plus the errno's name; the prefix is 13
  // characters long. With no name at all, only result tells what went wrong.
  if (e.name == nullptr || strncmp(e.name, "System.Error.", 13) == 0) {
    // A local failure: the call never got an answer.
    int err = e.name != nullptr ? sd_bus_error_get_errno(&e) : 0;
    // For example, an unset error with result -110 gives err 110, ETIMEDOUT on Linux, and so
    // ERR_TIMEOUT. EIO stands in when neither source holds an errno.
    if (err <= 0) err = result < 0 ? -result : EIO;
    if (err == ETIMEDOUT) Fail(bastrel::ERR_TIMEOUT, what + ": no answer in time.");
    if (err == EACCES || err == EPERM) Fail(bastrel::ERR_ACCESS_DENIED);
    Fail(1722, what + ": " + ErrnoText(err) + ".");
  }
  // Fail throws, so the first match decides; the general errno mapping below sees only names that
  // no table lists.
  for (const NamedError& known : kKnownErrors)
    if (error.HasName(known.name)) Fail(known.code);
  if (IsOneOf(error, kNobodyAnswers)) Fail(1722, what + ": nobody answers on the bus (" + message + ").");
  if (IsOneOf(error, kNotSupported)) Fail(bastrel::ERR_NOT_SUPPORTED, what + " is not supported: " + message);
  if (IsOneOf(error, kTimedOut)) Fail(bastrel::ERR_TIMEOUT, what + ": no answer in time (" + message + ").");
  const int err = sd_bus_error_get_errno(&e);
  Fail(err > 0 ? bastrel::Win32FromErrno(err) : bastrel::ERR_INTERNAL_ERROR,
       what + " failed: " + message + " (" + e.name + ")");
}

// Zero and positive results pass, since sd-bus readers return 0 for such things as the end of an
// array.
void CheckMessage(int r, const char* what) {
  if (r >= 0) return;
  Fail(bastrel::ERR_INVALID_DATA,
       std::string("Unexpected answer of the service manager (") + what + "): " + ErrnoText(-r) + ".");
}

std::shared_ptr<SystemBus> SystemBus::Connect() {
  sd_bus* bus = nullptr;
  std::string where;
  int r = 0;
  const char* own = getenv(kBusAddressVariable);
  if (own != nullptr && *own != '\0') {
    where = own;
    // Address and client mode must be set before the start, and client mode makes sd-bus say Hello
    // to the bus. After a failure the later steps are skipped, so r keeps the first error.
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, own);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  } else {
    // Read only for the message text; sd_bus_open_system looks at this variable itself.
    const char* system = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    where = system != nullptr && *system != '\0' ? system : "the system bus";
    r = sd_bus_open_system(&bus);
  }
  if (r < 0) {
    // Released before Fail throws; bus may still be null here, which sd-bus accepts.
    sd_bus_flush_close_unref(bus);
    Fail(1722, "Cannot reach the service manager on " + where + ": " + ErrnoText(-r) + ".");
  }
  return std::shared_ptr<SystemBus>(new SystemBus(bus, where));
}

SystemBus::~SystemBus() { sd_bus_flush_close_unref(bus_); }

std::string SystemBus::GetString(const char* destination, const std::string& path, const char* interface,
                                 const char* property) {
  BusError error;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus_, destination, path.c_str(), interface, property, error.get(), &value);
  if (r < 0) FailFromBus(error, r, std::string("Reading ") + property);
  std::string text = value ? value : "";
  // sd-bus allocates the string with malloc and leaves it to the caller, so it is freed once
  // copied.
  free(value);
  return text;
}

int32_t SystemBus::GetInt32(const char* destination, const std::string& path, const char* interface,
                            const char* property) {
  BusError error;
  int32_t value = 0;
  // The type code 'i' must match the 32-bit signed variable that receives the value; a property of
  // another type fails.
  const int r =
      sd_bus_get_property_trivial(bus_, destination, path.c_str(), interface, property, error.get(), 'i', &value);
  if (r < 0) FailFromBus(error, r, std::string("Reading ") + property);
  return value;
}

}  // namespace services
