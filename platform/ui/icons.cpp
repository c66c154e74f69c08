#include "platform/ui/icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kv {

namespace {

// The theme the desktop named (Breeze where it named none): the light or
// dark one of its pair is then chosen by the palette.
QString& DesktopTheme() {
  static QString theme;
  return theme;
}

bool ThemeInstalled(const QString& theme) {
  static QHash<QString, bool> known;
  if (const auto found = known.constFind(theme); found != known.constEnd()) return *found;
  bool installed = false;
  for (const QString& base : QIcon::themeSearchPaths()) {
    installed = installed || QFile::exists(base + QLatin1Char('/') + theme + QStringLiteral("/index.theme"));
  }
  return *known.insert(theme, installed);
}

// A theme's pictures are drawn for one kind of palette: Breeze's dark
// strokes vanish on a dark window, Breeze Dark's light ones on a light
// window. The theme's sibling for the other kind ("-dark" added or taken
// off) is taken where it is installed.
QString ThemeForPalette(const QString& theme, bool dark) {
  static const QLatin1String kDark("-dark");
  const bool darkTheme = theme.endsWith(kDark, Qt::CaseInsensitive);
  if (dark && !darkTheme) {
    for (const QString& sibling : {theme + kDark, theme + QStringLiteral("-Dark")}) {
      if (ThemeInstalled(sibling)) return sibling;
    }
  } else if (!dark && darkTheme) {
    const QString light = theme.left(theme.size() - kDark.size());
    if (ThemeInstalled(light)) return light;
  }
  return theme;
}

void FollowPalette() {
  const QString theme = ThemeForPalette(DesktopTheme(), IsDarkPalette(QGuiApplication::palette()));
  // Every themed icon looks itself up again after a change of the name.
  if (QIcon::themeName() != theme) QIcon::setThemeName(theme);
}

// Changes of the application's palette (a colour scheme switched while the
// program runs) choose the theme again.
class PaletteWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) FollowPalette();
    return false;
  }
};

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
    DesktopTheme() =
        QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor" ? QStringLiteral("breeze") : QIcon::themeName();
    if (qApp != nullptr) qApp->installEventFilter(new PaletteWatch(qApp));
    FollowPalette();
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
    {175, "configure"},            // Settings
    {176, "dialog-warning"},       // Alerts
    {177, "network-workgroup"},    // Dependencies
    {178, "view-calendar"},        // Scheduler
    {179, "security-high"},        // Security
    // The outlook bar: the wizards and the kinds of check.
    {329, "tools-wizard"},
    {330, "network-transmit-receive"},     // Ping
    {331, "network-connect"},              // Port
    {332, "folder-remote"},                // FTP
    {333, "globe"},                        // HTTP
    {334, "drive-harddisk"},               // Disk Space
    {335, "dialog-scripts"},               // External Command
    {336, "server-database"},              // Database
    {337, "format-text-code"},             // Script
    {338, "system-run"},                   // Process
    {339, "view-list-text"},               // Event Log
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

// What a theme's index says: its folders of pictures for one device pixel
// per pixel with the size each is drawn for, and the themes it inherits
// from. Read once per theme folder.
struct ThemeIndex {
  std::vector<std::pair<QString, int>> folders;
  QStringList inherits;
};

const ThemeIndex& IndexOf(const QString& root) {
  static QHash<QString, ThemeIndex> known;
  if (const auto found = known.constFind(root); found != known.constEnd()) return *found;
  ThemeIndex index;
  QFile file(root + QStringLiteral("/index.theme"));
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QTextStream in(&file);
    QString section;
    int size = 0;
    int scale = 1;
    auto keep = [&] {
      if (size > 0 && scale == 1) index.folders.emplace_back(section, size);
    };
    while (!in.atEnd()) {
      const QString line = in.readLine().trimmed();
      if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        keep();
        section = line.mid(1, line.size() - 2);
        size = 0;
        scale = 1;
      } else if (section == QLatin1String("Icon Theme")) {
        if (line.startsWith(QLatin1String("Inherits="))) index.inherits = line.mid(9).split(QLatin1Char(','));
      } else if (line.startsWith(QLatin1String("Size="))) {
        size = line.mid(5).toInt();
      } else if (line.startsWith(QLatin1String("Scale="))) {
        scale = line.mid(6).toInt();
      }
    }
    keep();
  }
  return *known.insert(root, std::move(index));
}

// The themes looked in, as Qt looks: the theme, the themes it inherits
// from, then the fallback theme.
QStringList ThemesInOrder() {
  QStringList themes{QIcon::themeName()};
  for (qsizetype i = 0; i < themes.size(); ++i) {
    for (const QString& base : QIcon::themeSearchPaths()) {
      for (const QString& parent : IndexOf(base + QLatin1Char('/') + themes[i]).inherits) {
        if (!parent.isEmpty() && parent != QLatin1String("hicolor") && !themes.contains(parent)) themes << parent;
      }
    }
  }
  if (!themes.contains(QIcon::fallbackThemeName())) themes << QIcon::fallbackThemeName();
  return themes;
}

// The file of a themed picture drawn for size pixels: of the first theme
// that has it, the folder nearest that size, the larger of two as near (a
// vector file before a picture of the same size, and a pixel picture
// smaller than the size only where there is no other); empty when no theme
// has it. Breeze draws its small pictures plain, in the palette's text colour,
// and its large ones in colour: the nearest keeps the plain one where the
// size asked for lies between. Folders for screens of more device pixels per pixel
// are never taken: some themes draw other pictures there (Breeze draws its
// coloured large pictures where its plain small ones are asked for at 2x).
QString FileFor(const QString& name, int size) {
  static QHash<QString, QString> known;
  const QString key = QIcon::themeName() + QLatin1Char('/') + name + QLatin1Char('@') + QString::number(size);
  if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
  QString best;
  for (const QString& theme : ThemesInOrder()) {
    // How far a picture is from the size: a vector drawing scales either
    // way, a pixel picture only down (a smaller one is taken last).
    int bestDistance = 0;
    int bestSize = 0;
    for (const QString& base : QIcon::themeSearchPaths()) {
      const QString root = base + QLatin1Char('/') + theme;
      for (const auto& [folder, folderSize] : IndexOf(root).folders) {
        for (const char* suffix : {".svg", ".png"}) {
          const QString file = root + QLatin1Char('/') + folder + QLatin1Char('/') + name + QLatin1String(suffix);
          if (!QFile::exists(file)) continue;
          const bool vector = suffix[1] == 's';
          const int distance = vector || folderSize >= size ? std::abs(folderSize - size) : 1000 + size - folderSize;
          if (best.isEmpty() || distance < bestDistance || (distance == bestDistance && folderSize > bestSize)) {
            best = file;
            bestDistance = distance;
            bestSize = folderSize;
          }
          break;
        }
      }
    }
    if (!best.isEmpty()) break;
  }
  return *known.insert(key, best);
}

// A picture of the icon theme by name, looked up in the theme of the moment
// (so that it follows the palette), and drawn from the theme's picture for
// the size in pixels of the layout, never by the screen's density: a screen
// of two device pixels per pixel shows the same pictures, sharper. Qt's own
// lookup draws from the folder whose size is nearest the one asked for and
// never larger, so a theme with a picture in 22 and 64 pixels gives 22
// where 32 are asked, shrunk beside its neighbours; here the 22 is drawn
// up (its file is a vector drawing).
class ThemedIconEngine : public QIconEngine {
 public:
  explicit ThemedIconEngine(QString name) : name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    For(rect.size()).paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return For(size).actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return For(size).pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // size is in device pixels; the picture is chosen by the layout's.
    const QSize logical = scale > 0 ? (QSizeF(size) / scale).toSize() : size;
    return For(logical).pixmap(logical, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return QIcon::fromTheme(name_).availableSizes(mode, state);
  }
  QString iconName() override { return name_; }
  bool isNull() override { return QIcon::fromTheme(name_).isNull(); }
  QString key() const override { return QStringLiteral("corvane-themed"); }
  QIconEngine* clone() const override { return new ThemedIconEngine(name_); }

 private:
  QIcon For(const QSize& size) const {
    const QString file = FileFor(name_, std::max(size.width(), size.height()));
    if (file.isEmpty()) return QIcon::fromTheme(name_);
    // One icon per file, so that a picture is read once and its drawings kept.
    static QHash<QString, QIcon> icons;
    auto found = icons.find(file);
    if (found == icons.end()) found = icons.insert(file, QIcon(file));
    return *found;
  }

  QString name_;
};

}  // namespace

bool IsDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QIcon ThemeIcon(const char* name) {
  EnsureFallbackTheme();
  const QString themed = QString::fromLatin1(name);
  if (QIcon::fromTheme(themed).isNull()) return {};
  return QIcon(new ThemedIconEngine(themed));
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
