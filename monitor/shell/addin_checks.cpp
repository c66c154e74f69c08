/*
 * Builds the menu entries for installed check add-ins and finds an entry again by its command. The
 * registry's list gives the class names, and each name is looked up for its registered name and
 * icon. A failed name lookup skips one add-in, while any other registry error empties the whole
 * list.
 */
#include "monitor/shell/addin_checks.h"

#include <algorithm>

#include "core/model/custom_modules_manager.h"
#include "system/error.h"

namespace monitor {

QString MenuText(const AddinCheck& addin) {
  return addin.name.endsWith(QStringLiteral("...")) ? addin.name : addin.name + QStringLiteral("...");
}

std::vector<AddinCheck> ListAddinChecks() {
  std::vector<AddinCheck> addins;
  try {
    std::vector<std::string> names;
    CCustomModulesManager::GetAddinList(ctCheckAddin, names);
    // The command range has room for 500 add-ins; names past that are not offered.
    const int count = std::min<int>(static_cast<int>(names.size()), kCmdAddinCheckLast - kCmdAddinCheckFirst + 1);
    for (int index = 0; index < count; ++index) {
      const std::string& name = names[static_cast<std::size_t>(index)];
      std::string registered;
      try {
        registered = CCustomModulesManager::GetAddinRegName(ctCheckAddin, name.c_str());
      } catch (const std_error::Error&) {
        // A key without a default value names no add-in to offer.
      }
      // A skipped add-in still uses up its number: if index 1 has no name, the commands are 30000
      // and 30002.
      if (registered.empty()) continue;
      addins.push_back({kCmdAddinCheckFirst + index, QString::fromStdString(registered), name,
                        CCustomModulesManager::GetAddinIcon(ctCheckAddin, name.c_str())});
    }
  } catch (const std_error::Error&) {
    // The registry cannot be read: no add-in is offered.
    addins.clear();
  }
  return addins;
}

const AddinCheck* FindAddinCheck(const std::vector<AddinCheck>& addins, int command) {
  for (const AddinCheck& addin : addins) {
    if (addin.command == command) return &addin;
  }
  return nullptr;
}

}  // namespace monitor
