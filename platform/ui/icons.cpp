#include "platform/ui/icons.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTextStream>

#include <utility>
#include <vector>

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

// The largest size the program draws a themed picture at (the outlook bar's
// large icons).
constexpr int kLargest = 32;

// A theme's folders of pictures with the size each is drawn for, read from
// its index.theme once.
const std::vector<std::pair<QString, int>>& ThemeFolders(const QString& root) {
  static QHash<QString, std::vector<std::pair<QString, int>>> known;
  if (const auto found = known.constFind(root); found != known.constEnd()) return *found;
  std::vector<std::pair<QString, int>> folders;
  QFile index(root + QStringLiteral("/index.theme"));
  if (index.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QTextStream in(&index);
    QString section;
    while (!in.atEnd()) {
      const QString line = in.readLine().trimmed();
      if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        section = line.mid(1, line.size() - 2);
      } else if (line.startsWith(QLatin1String("Size=")) && section != QLatin1String("Icon Theme")) {
        folders.emplace_back(section, line.mid(5).toInt());
      }
    }
  }
  return *known.insert(root, std::move(folders));
}

// The file of a themed picture in its largest size (a vector file before a
// picture of the same size); empty when the themes have none.
QString LargestFile(const QString& name) {
  for (const QString& theme : {QIcon::themeName(), QIcon::fallbackThemeName()}) {
    QString best;
    int bestSize = 0;
    for (const QString& base : QIcon::themeSearchPaths()) {
      const QString root = base + QLatin1Char('/') + theme;
      for (const auto& [folder, size] : ThemeFolders(root)) {
        if (size <= bestSize) continue;
        for (const char* suffix : {".svg", ".png"}) {
          const QString file = root + QLatin1Char('/') + folder + QLatin1Char('/') + name + QLatin1String(suffix);
          if (QFile::exists(file)) {
            best = file;
            bestSize = size;
            break;
          }
        }
      }
    }
    if (!best.isEmpty()) return best;
  }
  return {};
}

}  // namespace

QIcon ThemeIcon(const char* name) {
  EnsureFallbackTheme();
  const QString themed = QString::fromLatin1(name);
  QIcon icon = QIcon::fromTheme(themed);
  // Qt draws a themed picture from the folder whose size is nearest the one
  // asked for and never larger, so a theme with a picture in 22 and 48
  // pixels gives 22 where 32 are asked: shrunk beside its neighbours. The
  // largest file draws (or is scaled down) to any size.
  if (!icon.isNull() && icon.actualSize(QSize(kLargest, kLargest)).width() < kLargest) {
    if (const QString file = LargestFile(themed); !file.isEmpty()) {
      const QIcon large(file);
      if (large.actualSize(QSize(kLargest, kLargest)).width() >= kLargest) return large;
    }
  }
  return icon;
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
