#include "monitor/shell/corvane_bar.h"

#include "monitor/shell/corvane_doc.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_out_bar.h"

namespace monitor {

namespace {

struct BarItem {
  const char* text;
  int command;
  int icon;
};

constexpr BarItem kCheckItems[] = {
    {"Ping", 32847, 330},     {"Port", 32848, 331},           {"FTP", 32849, 332},    {"HTTP", 32850, 333},
    {"Disk Space", 236, 334}, {"External Command", 238, 335}, {"Database", 239, 336}, {"Script", 241, 337},
    {"Process", 275, 338},    {"Event Log", 277, 339},        {"Service", 276, 340},
};

constexpr BarItem kWizardItems[] = {
    {"Add New Checks", kCmdAddNewChecks, 329},
    {"Change Properties", kCmdChangeProperties, 342},
    {"Add New Alerts", kCmdAddNewAlerts, 343},
    {"Remove Alerts", kCmdDeleteAlerts, 344},
};

}  // namespace

void FillCorvaneBar(kv::CGfxOutBarCtrl& bar, const std::vector<AddinCheck>& addins) {
  const int checks = bar.AddFolder(QStringLiteral("Checks"), kBarChecks);
  for (const BarItem& item : kCheckItems) {
    bar.InsertItem(checks, -1, QString::fromLatin1(item.text), kv::Icon(item.icon),
                   static_cast<std::uint32_t>(item.command));
  }
  const int com = bar.AddFolder(QStringLiteral("COM Checks"), kBarAddinChecks);
  for (const AddinCheck& addin : addins) {
    QIcon icon = addin.icon != 0 ? kv::Icon(static_cast<int>(addin.icon)) : QIcon();
    if (icon.isNull()) icon = kv::Icon(kAddinCheckIcon);
    bar.InsertItem(com, -1, addin.name, icon, static_cast<std::uint32_t>(addin.command));
  }
  const int wizards = bar.AddFolder(QStringLiteral("Wizards"), kBarWizards);
  for (const BarItem& item : kWizardItems) {
    bar.InsertItem(wizards, -1, QString::fromLatin1(item.text), kv::Icon(item.icon),
                   static_cast<std::uint32_t>(item.command));
  }
}

}  // namespace monitor
