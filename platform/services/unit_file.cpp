#include "platform/services/unit_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/services/system_bus.h"
#include "system/atomic_file.h"
#include "system/last_error.h"
#include "system/system_error.h"

namespace services {

namespace {

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

void Reject(const char* what, const std::string& value) {
  Fail(bastrel::ERR_INVALID_PARAMETER,
       std::string("The service's ") + what + " cannot be written to a unit file: \"" + value + "\".");
}

// systemd expands "%x" specifiers in these settings and "$NAME" in commands.
std::string EscapeSpecifiers(const std::string& text, bool dollars) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    if (dollars && c == '$') out += '$';
    out += c;
  }
  return out;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program path is one word, whatever it holds; a command with arguments
// is written as given, so quotes in it keep their meaning.
std::string ExecStart(const std::string& command) {
  if (IsFile(command)) {
    std::string quoted = "\"";
    for (char c : command) {
      if (c == '\\' || c == '"') quoted += '\\';
      quoted += c;
    }
    return EscapeSpecifiers(quoted + "\"", true);
  }
  // A trailing backslash would join the next line to this one.
  if (!command.empty() && command.back() == '\\') Reject("command", command);
  return EscapeSpecifiers(command, true);
}

bool IsUserName(const std::string& user) {
  if (user.empty() || user.front() == '-') return false;
  for (size_t i = 0; i < user.size(); ++i) {
    const char c = user[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || (c == '$' && i + 1 == user.size());
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string UnitFile::Directory() {
  const char* dir = getenv(kUnitDirVariable);
  return dir != nullptr && *dir != '\0' ? dir : "/etc/systemd/system";
}

std::string UnitFile::PathOf(const std::string& unit) { return Directory() + "/" + unit; }

std::string UnitFile::Compose(const UnitFileSettings& settings) {
  if (HasControlCharacter(settings.description)) Reject("display name", settings.description);
  if (settings.command.empty() || HasControlCharacter(settings.command)) Reject("command", settings.command);
  if (!settings.user.empty() && !IsUserName(settings.user)) Reject("account", settings.user);

  std::string description = settings.description;
  while (!description.empty() && (description.back() == '\\' || description.back() == ' ')) description.pop_back();

  std::string text;
  text += "# Installed as a service; removed when the service is uninstalled.\n";
  text += "[Unit]\n";
  text += "Description=" + EscapeSpecifiers(description, false) + "\n";
  text += "\n[Service]\n";
  // The program tells systemd when it runs and when it stops.
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + ExecStart(settings.command) + "\n";
  if (!settings.user.empty()) text += "User=" + settings.user + "\n";
  // SIGTERM to the program, which stops its checks in order; what is left
  // after the time-out is killed.
  text += "KillMode=mixed\n";
  text += "TimeoutStopSec=60\n";
  if (settings.autoStart) {
    text += "\n[Install]\n";
    text += "WantedBy=multi-user.target\n";
  }
  return text;
}

void UnitFile::Write(const std::string& unit, const UnitFileSettings& settings) {
  const std::string text = Compose(settings);
  const std::string path = PathOf(unit);
  try {
    bastrel::AtomicFile::Replace(path, text);
    if (::chmod(path.c_str(), 0644) != 0) throw bastrel::SystemError::FromErrno(errno);
  } catch (std_error::Error& error) {
    error.Clarify("The unit file \"%s\" cannot be written", path.c_str());
    throw;
  }
}

bool UnitFile::Remove(const std::string& unit) {
  if (::unlink(PathOf(unit).c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw bastrel::SystemError::FromErrno(errno);
}

bool UnitFile::Exists(const std::string& unit) { return IsFile(PathOf(unit)); }

}  // namespace services
