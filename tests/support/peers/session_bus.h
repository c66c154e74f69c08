// A private session bus for the desktop tests: dbus-daemon started by the
// test, with python3-dbusmock's notification daemon, a tray watcher double
// of ours (status_notifier_watcher.py beside this file) and, when asked, the
// accessibility bus double (accessibility_bus.py) on it, run by Debian's
// Python. Start points DBUS_SESSION_BUS_ADDRESS at it (put back
// when the peer goes), so it must run before the process first talks to the
// session bus: Qt connects once and keeps that bus.
#pragma once

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peers/process_peer.h"
#include "tests/support/wait_for.h"

namespace peers_test {

class SessionBusPeer {
 public:
  struct Options {
    bool notifications = true;
    bool trayWatcher = true;
    // Programs started later publish their accessible objects on this bus.
    bool accessibility = false;
  };

  SessionBusPeer() = default;
  ~SessionBusPeer() {
    accessibility_.Stop();
    watcher_.Stop();
    notifications_.Stop();
    daemon_.Stop();
    if (environmentSet_) {
      if (saved_)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
      else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  SessionBusPeer(const SessionBusPeer&) = delete;
  SessionBusPeer& operator=(const SessionBusPeer&) = delete;

  // Empty when the bus and the doubles asked for run; otherwise why not.
  std::string Start(const Options& options) {
    const std::string daemon = FindProgram({"/usr/bin/dbus-daemon", "/bin/dbus-daemon"});
    if (daemon.empty()) return "dbus-daemon is not installed";
    const std::string python = FindProgram({kPython});
    if (python.empty() || access("/usr/lib/python3/dist-packages/dbusmock", R_OK) != 0)
      return "python3-dbusmock is not installed";
    if (dir_.Path().empty()) return "no temporary folder";

    const std::string socket = dir_ / "session_bus_socket";
    if (!daemon_.Start(
            {daemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket, "--print-address"},
            dir_ / "dbus-daemon.out", {}))
      return "dbus-daemon did not start: " + ReadText(dir_ / "dbus-daemon.out");
    address_ = "unix:path=" + socket;
    if (!support_test::WaitFor([&] { return ReadText(dir_ / "dbus-daemon.out").find("unix:") != std::string::npos; }))
      return "dbus-daemon does not answer: " + ReadText(dir_ / "dbus-daemon.out");
    const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (saved != nullptr) saved_ = saved;
    environmentSet_ = true;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    if (options.notifications) {
      if (!notifications_.Start(
              {python, "-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", NotificationLog()},
              dir_ / "notifications.out", {}))
        return "the notification daemon did not start";
      if (!WaitForName(python, "org.freedesktop.Notifications"))
        return "the notification daemon does not answer: " + ReadText(dir_ / "notifications.out");
    }
    if (options.trayWatcher) {
      if (!watcher_.Start({python, "-m", "dbusmock", "--session", "-t", PeerDir() + "/status_notifier_watcher.py", "-l",
                           WatcherLog()},
                          dir_ / "watcher.out", {}))
        return "the tray watcher double did not start";
      if (!WaitForName(python, "org.kde.StatusNotifierWatcher"))
        return "the tray watcher double does not answer: " + ReadText(dir_ / "watcher.out");
    }
    if (options.accessibility) {
      if (!accessibility_.Start({python, "-m", "dbusmock", "--session", "-t", PeerDir() + "/accessibility_bus.py"},
                                dir_ / "accessibility.out", {}))
        return "the accessibility bus double did not start";
      if (!WaitForName(python, "org.a11y.Bus"))
        return "the accessibility bus double does not answer: " + ReadText(dir_ / "accessibility.out");
    }
    return std::string();
  }

  const std::string& Address() const { return address_; }
  std::string NotificationLog() const { return dir_ / "notifications.log"; }
  std::string WatcherLog() const { return dir_ / "watcher.log"; }

  // The lines of a mock's log that name member ("<time> Member args...").
  static std::vector<std::string> Calls(const std::string& log, const std::string& member) {
    std::vector<std::string> calls;
    std::istringstream in(ReadText(log));
    for (std::string line; std::getline(in, line);)
      if (line.find(" " + member + " ") != std::string::npos) calls.push_back(line);
    return calls;
  }
  std::vector<std::string> NotifyCalls() const { return Calls(NotificationLog(), "Notify"); }
  std::vector<std::string> TrayRegistrations() const { return Calls(WatcherLog(), "RegisterStatusNotifierItem"); }

 private:
  // A name is owned once a short Python client sees it on the bus.
  bool WaitForName(const std::string& python, const std::string& name) {
    const std::string script = "import dbus,sys\nb=dbus.bus.BusConnection('" + address_ +
                               "')\nsys.exit(0 if b.name_has_owner('" + name + "') else 1)\n";
    return support_test::WaitFor([&] { return RunToEnd({python, "-c", script}, dir_ / "probe.out", 10); });
  }

  TempDir dir_;
  ServerProcess daemon_;
  ServerProcess notifications_;
  ServerProcess watcher_;
  ServerProcess accessibility_;
  std::string address_;
  std::optional<std::string> saved_;
  bool environmentSet_ = false;
};

}  // namespace peers_test
