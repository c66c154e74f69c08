#include "platform/ui/icons.h"

#include <QFile>
#include <QStandardPaths>

namespace kv {

namespace {

void EnsureFallbackTheme() {
  static const bool done = [] {
    // Without a desktop's platform theme Qt searches only its resources;
    // the themes live in the XDG data folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory)) {
      if (!paths.contains(dir)) paths << dir;
    }
    QIcon::setThemeSearchPaths(paths);
    // Under a session without a theme (offscreen, a bare X server) Qt looks
    // only in hicolor, which holds no action icons.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor") {
      QIcon::setFallbackThemeName("Adwaita");
    }
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("breeze");
    return true;
  }();
  (void)done;
}

// Resource numbers that a standard picture stands for.
struct ThemedResource {
  int resource;
  const char* name;
};
constexpr ThemedResource kThemed[] = {
    {128, "network-server"},  // the program
    {133, "folder"},          // a group
    {141, "edit-find"},       // search
    {148, "dialog-warning"},  // an alert
    {149, "computer"},        // a machine
    // The check-options dialog's pages, in page order.
    {174, "document-properties"},  // General
    {175, "preferences-system"},   // Settings
    {176, "dialog-warning"},       // Alerts
    {177, "network-workgroup"},    // Dependencies
    {178, "x-office-calendar"},    // Scheduler
    {179, "security-high"},        // Security
    // The outlook bar: the wizards and the kinds of check.
    {329, "tools-wizard"},
    {330, "network-transmit-receive"},     // Ping
    {331, "network-connect"},              // Port
    {332, "folder-remote"},                // FTP
    {333, "text-html"},                    // HTTP
    {334, "drive-harddisk"},               // Disk Space
    {335, "utilities-terminal"},           // External Command
    {336, "server-database"},              // Database
    {337, "text-x-script"},                // Script
    {338, "system-run"},                   // Process
    {339, "text-x-log"},                   // Event Log
    {340, "preferences-system-services"},  // Service
    {341, "application-x-addon"},          // an add-in check
    {342, "document-edit"},                // Change Properties
    {343, "list-add"},                     // Add New Alerts
    {344, "list-remove"},                  // Remove Alerts
    // The add-in checks of our modules (their "Icon" numbers).
    {345, "text-x-generic"},  // the file check
    {346, "network-modem"},   // the dial-up server check
    {347, "printer"},         // the printer check
    // The standard commands' buttons.
    {57600, "document-new"},
    {57601, "document-open"},
    {57603, "document-save"},
    {57607, "document-print"},
    {57634, "edit-copy"},
    {57635, "edit-cut"},
    {57636, "edit-find"},
    {57637, "edit-paste"},
    {57664, "help-about"},
};

}  // namespace

QIcon ThemeIcon(const char* name) {
  EnsureFallbackTheme();
  return QIcon::fromTheme(QString::fromLatin1(name));
}

QIcon Icon(int resource) {
  for (const char* suffix : {".svg", ".png"}) {
    const QString path = QString(":/kv/res/%1%2").arg(resource).arg(suffix);
    if (QFile::exists(path)) return QIcon(path);
  }
  for (const auto& themed : kThemed) {
    if (themed.resource == resource) return ThemeIcon(themed.name);
  }
  return {};
}

}  // namespace kv
