// The installed check add-ins as the menus and the outlook bar offer them:
// one entry per add-in with a registered name, its command 30000 plus the
// add-in's index in the registry's list.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace monitor {

inline constexpr int kCmdAddinCheckFirst = 30000;
inline constexpr int kCmdAddinCheckLast = 30499;

struct AddinCheck {
  int command = 0;
  // The registered name.
  QString name;
  // The class text the check is made with (the registry key's name).
  std::string classText;
  // The add-in's "Icon" number; 0 when it names none.
  std::uint32_t icon = 0;
};

// The menu entry's text: the name with "..." appended unless it ends so.
QString MenuText(const AddinCheck& addin);
// The check add-ins; none when the registry cannot be read.
std::vector<AddinCheck> ListAddinChecks();
// The add-in of a command, null when the command names none.
const AddinCheck* FindAddinCheck(const std::vector<AddinCheck>& addins, int command);

}  // namespace monitor
