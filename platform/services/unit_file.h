// The unit file that installs a service: "<name>.service" in the unit folder
// (/etc/systemd/system, or the folder CORVANE_UNIT_DIR names).
#pragma once

#include <string>

namespace services {

inline constexpr const char* kUnitDirVariable = "CORVANE_UNIT_DIR";

struct UnitFileSettings {
  std::string description;  // the display name
  std::string command;      // the program, with arguments after it if any
  std::string user;         // empty: root
  bool autoStart = false;   // started at boot: an [Install] section
};

class UnitFile {
 public:
  static std::string Directory();
  static std::string PathOf(const std::string& unit);

  // The file's text. A description, command or user with a line break or
  // another control character cannot be written (it would add lines of its
  // own to the file): SystemError 87.
  static std::string Compose(const UnitFileSettings& settings);
  // Writes the file atomically, readable by all (0644); failures throw
  // bastrel::SystemError.
  static void Write(const std::string& unit, const UnitFileSettings& settings);
  // False when there was no file; other failures throw.
  static bool Remove(const std::string& unit);
  static bool Exists(const std::string& unit);
};

}  // namespace services
