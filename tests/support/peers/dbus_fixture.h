// A private message bus in place of the system bus, with test doubles of
// systemd (systemd_double.py beside this file) and logind (python3-dbusmock's
// own template) on it, run by Debian's Python. The code under test finds the
// bus through CORVANE_SYSTEM_BUS_ADDRESS, which Start sets, as it sets
// DBUS_SYSTEM_BUS_ADDRESS for the doubles, and CORVANE_UNIT_DIR to a folder
// of the test's (the one the systemd double reads); all are put back when
// the peer goes. No test touches the machine's own services or unit files.
//
// The tests link sd-bus (libsystemd) to steer the doubles.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers/process_peer.h"
#include "tests/support/wait_for.h"

namespace peers_test {

struct DbusPeerOptions {
  bool systemd = true;
  bool logind = false;
  std::string unitDir;  // the unit folder; empty: one in the peer's own folder
};

class DbusPeer {
 public:
  static constexpr const char* kSystemd = "org.freedesktop.systemd1";
  static constexpr const char* kLogind = "org.freedesktop.login1";

  using Options = DbusPeerOptions;

  DbusPeer() = default;
  ~DbusPeer() {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    logind_.Stop();
    systemd_.Stop();
    daemon_.Stop();
    if (environmentSet_) {
      Restore("CORVANE_SYSTEM_BUS_ADDRESS", savedOwn_);
      Restore("DBUS_SYSTEM_BUS_ADDRESS", savedSystem_);
      Restore("CORVANE_UNIT_DIR", savedUnitDir_);
    }
  }
  DbusPeer(const DbusPeer&) = delete;
  DbusPeer& operator=(const DbusPeer&) = delete;

  // Empty when the bus and the doubles asked for answer; otherwise why not.
  std::string Start(const Options& options = Options()) {
    const std::string daemon = FindProgram({"/usr/bin/dbus-daemon", "/bin/dbus-daemon"});
    if (daemon.empty()) return "dbus-daemon is not installed";
    const std::string python = FindProgram({"/usr/bin/python3"});
    if (python.empty() || access("/usr/lib/python3/dist-packages/dbusmock", R_OK) != 0)
      return "python3-dbusmock is not installed";
    if (dir_.Path().empty()) return "no temporary folder";

    const std::string socket = dir_ / "system_bus_socket";
    WriteText(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <listen>unix:path=" +
                  socket +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow user=\"*\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    if (!daemon_.Start({daemon, "--config-file=" + dir_ / "bus.conf", "--nofork", "--nopidfile"},
                       dir_ / "dbus-daemon.out", {}))
      return "dbus-daemon did not start: " + ReadText(dir_ / "dbus-daemon.out");
    address_ = "unix:path=" + socket;
    savedOwn_ = Save("CORVANE_SYSTEM_BUS_ADDRESS");
    savedSystem_ = Save("DBUS_SYSTEM_BUS_ADDRESS");
    savedUnitDir_ = Save("CORVANE_UNIT_DIR");
    environmentSet_ = true;
    setenv("CORVANE_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    unitDir_ = options.unitDir.empty() ? dir_ / "units" : options.unitDir;
    std::filesystem::create_directories(unitDir_);
    setenv("CORVANE_UNIT_DIR", unitDir_.c_str(), 1);

    const bool connected = support_test::WaitFor([&] {
      sd_bus* bus = nullptr;
      int r = sd_bus_new(&bus);
      if (r >= 0) r = sd_bus_set_address(bus, address_.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
      if (r >= 0) r = sd_bus_start(bus);
      if (r >= 0) {
        bus_ = bus;
        return true;
      }
      sd_bus_flush_close_unref(bus);
      return false;
    });
    if (!connected) return "dbus-daemon does not answer: " + ReadText(dir_ / "dbus-daemon.out");

    if (options.systemd) {
      const std::string parameters = "{\"unit_dir\": \"" + unitDir_ + "\"}";
      if (!systemd_.Start({python, "-m", "dbusmock", "--system", "-t", PeerDir() + "/systemd_double.py", "-l",
                           dir_ / "systemd.log", "-p", parameters},
                          dir_ / "systemd.out", {}))
        return "the systemd double did not start";
      if (!WaitForName(kSystemd)) return "the systemd double does not answer: " + ReadText(dir_ / "systemd.out");
    }
    if (options.logind) {
      if (!logind_.Start({python, "-m", "dbusmock", "--system", "-t", "logind", "-l", dir_ / "logind.log"},
                         dir_ / "logind.out", {}))
        return "the logind double did not start";
      if (!WaitForName(kLogind)) return "the logind double does not answer: " + ReadText(dir_ / "logind.out");
    }
    return std::string();
  }

  const std::string& Address() const { return address_; }
  const std::string& UnitDir() const { return unitDir_; }
  const TempDir& Dir() const { return dir_; }

  // Calls a method whose arguments are all strings; empty when it
  // succeeded, else the error's name and text.
  std::string Call(const char* destination, const char* path, const char* interface, const char* member,
                   const std::vector<std::string>& args, std::vector<std::string>* strings = nullptr) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string failure;
    int r = sd_bus_message_new_method_call(bus_, &call, destination, path, interface, member);
    for (size_t i = 0; r >= 0 && i < args.size(); ++i) r = sd_bus_message_append(call, "s", args[i].c_str());
    if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
    if (r < 0) {
      failure = std::string(error.name ? error.name : "error") + ": " + (error.message ? error.message : "");
    } else if (strings != nullptr) {
      char** list = nullptr;
      if (sd_bus_message_read_strv(reply, &list) >= 0 && list != nullptr) {
        for (char** s = list; *s != nullptr; ++s) {
          strings->emplace_back(*s);
          free(*s);
        }
        free(list);
      }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return failure;
  }

  // ---- the systemd double (see systemd_double.py) ----

  std::string AddUnit(const std::string& unit, const std::string& json = "{}") { return Mock("AddUnit", {unit, json}); }
  std::string SetUnit(const std::string& unit, const std::string& json) { return Mock("SetUnit", {unit, json}); }
  std::string SetBehaviour(const std::string& unit, const std::string& method, const std::string& json) {
    return Mock("SetBehaviour", {unit, method, json});
  }
  std::string AddUnitFile(const std::string& unit, const std::string& state) {
    return Mock("AddUnitFile", {unit, state});
  }
  // "Method arg ..." of every call to the manager, in order.
  std::vector<std::string> SystemdCalls() {
    std::vector<std::string> calls;
    Call(kSystemd, "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock", "CallLog", {}, &calls);
    return calls;
  }
  // Waits until a call that begins with prefix was made; false after the bound.
  bool WaitForSystemdCall(const std::string& prefix, int seconds = 30) {
    return support_test::WaitFor(
        [&] {
          for (const std::string& call : SystemdCalls())
            if (call.compare(0, prefix.size(), prefix) == 0) return true;
          return false;
        },
        std::chrono::seconds(seconds));
  }

  // ---- the logind double ----

  // Adds a method to logind's manager; code is the double's Python body.
  std::string AddLogindMethod(const std::string& name, const std::string& inSignature, const std::string& outSignature,
                              const std::string& code = "") {
    return Call(kLogind, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddMethod",
                {"org.freedesktop.login1.Manager", name, inSignature, outSignature, code});
  }
  // The double's log of calls: one line "<time> Method args" each.
  std::string LogindLog() const { return ReadText(dir_ / "logind.log"); }

 private:
  static std::optional<std::string> Save(const char* name) {
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  std::string Mock(const char* member, const std::vector<std::string>& args) {
    return Call(kSystemd, "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock", member, args);
  }

  bool WaitForName(const char* name) {
    return support_test::WaitFor([&] {
      sd_bus_message* reply = nullptr;
      int owned = 0;
      if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", nullptr, &reply, "s", name) >= 0)
        sd_bus_message_read(reply, "b", &owned);
      sd_bus_message_unref(reply);
      return owned != 0;
    });
  }

  TempDir dir_;
  ServerProcess daemon_;
  ServerProcess systemd_;
  ServerProcess logind_;
  std::string address_;
  sd_bus* bus_ = nullptr;
  std::optional<std::string> savedOwn_;
  std::optional<std::string> savedSystem_;
  std::optional<std::string> savedUnitDir_;
  std::string unitDir_;
  bool environmentSet_ = false;
};

}  // namespace peers_test
