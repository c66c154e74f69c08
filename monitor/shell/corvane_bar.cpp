/*
 * Fills the bar from the check types, the add-ins and the command table, and later switches its
 * items on or off. The command number stored as an item's data links the two steps, so the update
 * needs none of those tables.
 */
#include "monitor/shell/corvane_bar.h"

#include <QListWidget>

#include "monitor/shell/command_table.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_out_bar.h"

namespace monitor {

void FillCorvaneBar(kv::CGfxOutBarCtrl& bar, const std::vector<AddinCheck>& addins) {
  const int checks = bar.AddFolder(QStringLiteral("Checks"), kBarChecks);
  for (const CheckType& type : CheckTypes()) {
    bar.InsertItem(checks, -1, QString::fromLatin1(type.name), kv::Icon(type.picture),
                   static_cast<std::uint32_t>(type.command));
  }
  const int com = bar.AddFolder(QStringLiteral("COM Checks"), kBarAddinChecks);
  for (const AddinCheck& addin : addins) {
    QIcon icon = addin.icon != 0 ? kv::Icon(static_cast<int>(addin.icon)) : QIcon();
    // Icon number 0 and a picture that comes back null both end here, with picture 341.
    if (icon.isNull()) icon = kv::Icon(kAddinCheckIcon);
    bar.InsertItem(com, -1, addin.name, icon, static_cast<std::uint32_t>(addin.command));
  }
  const int wizards = bar.AddFolder(QStringLiteral("Wizards"), kBarWizards);
  for (const Command& command : Commands()) {
    // A command with picture 0 gets no item in this folder.
    if (command.picture == 0) continue;
    bar.InsertItem(wizards, -1, command.PlainText(), kv::Icon(command.picture), static_cast<std::uint32_t>(command.id));
  }
}

void UpdateCorvaneBar(kv::CGfxOutBarCtrl& bar, const std::function<bool(int)>& enabled) {
  for (int folder = 0; folder < bar.GetFolderCount(); ++folder) {
    QListWidget* list = bar.FolderList(folder);
    // A folder without a list is skipped.
    for (int row = 0; list != nullptr && row < list->count(); ++row) {
      QListWidgetItem* item = list->item(row);
      const bool on = enabled(static_cast<int>(bar.GetItemData(folder, row)));
      // Only the enabled bit changes; the item's other flags stay as they were.
      item->setFlags(on ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
  }
}

}  // namespace monitor
