/*
 * Filters log events into text lines and stacks them in a frameless window placed beside the
 * desktop's panel. LogEvent copies an event on the logging thread and queues HandleItem on the
 * main thread, where TooltipLine builds or rejects the line and ShowText appends, measures and
 * places it. The settings and window state belong to the main thread; the atomic enabled_ is what
 * LogEvent reads from other threads. ApplySettings loads the settings from the configurator, and
 * menu commands change them in place and write them back. HideWindow ends one showing, and the
 * next line starts a fresh stack.
 */
#include "monitor/shell/tray_tooltip.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>

#include "platform/logger/log_item.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/kv_clear_place.h"
#include "system/error.h"
#include "system/version_resource.h"
#include "ui_tray_filters_dialog.h"

namespace monitor {

namespace {

constexpr const char* kSection = "Program";
// Indexed by severity; slot 0 is null, so loops over the table start at 1.
constexpr const char* kSeverityKeys[6] = {nullptr,
                                          "Tooltip Show Success",
                                          "Tooltip Show Info",
                                          "Tooltip Show Warning",
                                          "Tooltip Show Error",
                                          "Tooltip Show Fatal"};
constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";
const QColor kCaptionFace(255, 240, 150);
const QColor kCaptionText(10, 60, 100);

// The context menu's entries: command, text.
struct MenuEntry {
  int command;
  const char* text;
};
// The checkable entries must keep the order of marks in contextMenuEvent, which pairs them by
// position, and each number needs its case in RunMenuCommand.
constexpr MenuEntry kMenu[] = {{263, "Enable Window"}, {264, "Show Type"},     {265, "Show Timestamp"},
                               {266, "Show Code"},     {267, "Show Message"},  {268, "Show Errors"},
                               {269, "Show Fatals"},   {270, "Show Warnings"}, {271, "Show Informational"},
                               {272, "Show Success"},  {262, "&Filter ..."}};

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

bool ReadBool(const cfg::Configurator& config, const char* name, bool def) {
  return config.ReadInt(kSection, name, def ? 1 : 0) != 0;
}

QString ReadText(const cfg::Configurator& config, const char* name) {
  std::string text;
  config.ReadStr(kSection, name, "", text);
  return QString::fromStdString(text);
}

// A null name, a failed version query or a thrown std_error::Error leads to the fixed name at the
// end, so the caption has a title in those cases too.
QString ProductTitle() {
  try {
    bastrel::VersionResource version;
    std::string number, build;
    const char* name = version.GetProductName(0);
    if (name != nullptr && version.GetProductVersion(0, number, build))
      return QString::fromStdString(std::string(name) + " " + number);
  } catch (const std_error::Error&) {
  }
  return QStringLiteral("Corvane");
}

// The caption buttons' faces: a cross (close) and a pin, upright when
// pinned, leaning when not.
QIcon CaptionIcon(bool close, bool pinned) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
  if (close) {
    p.drawLine(8, 8, 24, 24);
    p.drawLine(24, 8, 8, 24);
  } else {
    if (!pinned) {
      // The two moves turn the pin about the centre (16, 16); rotate alone would turn it about the
      // top left corner.
      p.translate(16, 16);
      p.rotate(40);
      p.translate(-16, -16);
    }
    p.setBrush(kCaptionText);
    p.drawEllipse(QRect(9, 3, 14, 12));
    p.drawLine(16, 15, 16, 29);
  }
  return QIcon(pixmap);
}

// Splitting an empty string yields one empty piece, which AppendShown would count as a line.
QStringList Lines(const QString& text) { return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n")); }

}  // namespace

// The fallbacks equal the member initialisers of TooltipSettings, so change both together.
TooltipSettings TooltipSettings::Read(const cfg::Configurator& config) {
  TooltipSettings s;
  s.enabled = ReadBool(config, "Tooltip Show Tooltip Window", true);
  for (int severity = 1; severity <= 5; ++severity)
    s.showSeverity[severity] = ReadBool(config, kSeverityKeys[severity], true);
  s.showType = ReadBool(config, "Tooltip Show Type", true);
  s.showTimestamp = ReadBool(config, "Tooltip Show Timestamp", false);
  s.showCode = ReadBool(config, "Tooltip Show Code", false);
  s.showMessage = ReadBool(config, "Tooltip Show Message", true);
  s.autoClose = ReadBool(config, "Tooltip Close Window Automatically", true);
  s.timeout = config.ReadInt(kSection, "Tooltip Timeout", 30);
  s.depth = config.ReadInt(kSection, "Tooltip Filter Depth", 5);
  // The spelling of this key and the next is part of the stored name; changed here but not in
  // Write, the saved value would no longer be found.
  s.truncateTo = config.ReadInt(kSection, "Tooltip Trancate To", 100);
  s.truncate = ReadBool(config, "Tooltip Trancate", true);
  s.includes = SplitWords(ReadText(config, "Tooltip Filter Includes"));
  s.excludes = SplitWords(ReadText(config, "Tooltip Filter Excludes"));
  return s;
}

void TooltipSettings::Write(cfg::Configurator& config) const {
  config.WriteInt(kSection, "Tooltip Show Tooltip Window", enabled ? 1 : 0);
  for (int severity = 1; severity <= 5; ++severity)
    config.WriteInt(kSection, kSeverityKeys[severity], showSeverity[severity] ? 1 : 0);
  config.WriteInt(kSection, "Tooltip Show Type", showType ? 1 : 0);
  config.WriteInt(kSection, "Tooltip Show Timestamp", showTimestamp ? 1 : 0);
  config.WriteInt(kSection, "Tooltip Show Code", showCode ? 1 : 0);
  config.WriteInt(kSection, "Tooltip Show Message", showMessage ? 1 : 0);
  config.WriteInt(kSection, "Tooltip Close Window Automatically", autoClose ? 1 : 0);
  config.WriteInt(kSection, "Tooltip Timeout", timeout);
  config.WriteInt(kSection, "Tooltip Filter Depth", depth);
  config.WriteInt(kSection, "Tooltip Trancate To", truncateTo);
  config.WriteInt(kSection, "Tooltip Trancate", truncate ? 1 : 0);
  config.WriteStr(kSection, "Tooltip Filter Includes", includes.join(';').toStdString().c_str());
  config.WriteStr(kSection, "Tooltip Filter Excludes", excludes.join(';').toStdString().c_str());
}

// " disk ;;net" gives "disk" and "net". Empty pieces must go because every line contains the empty
// string: as an exclude word it would keep all lines out, as an include word it would let all in.
QStringList SplitWords(const QString& joined) {
  QStringList words;
  for (const QString& piece : joined.split(';')) {
    const QString word = piece.trimmed();
    if (!word.isEmpty()) words << word;
  }
  return words;
}

// The words are tested against the finished line, so they match just the fields switched on: with
// codes hidden, the exclude word "1042" does not drop an event for its code.
std::optional<QString> TooltipLine(const Logger::LogItem& item, const TooltipSettings& settings) {
  const int severity = static_cast<int>(item.Severity());
  // A severity outside 1 to 5 has no switch and passes this test.
  if (severity >= 1 && severity <= 5 && !settings.showSeverity[severity]) return std::nullopt;
  QString line;
  if (settings.showType) line += QStringLiteral(" %1 ").arg(QString::fromLatin1(Logger::SeverityText(item.Severity())));
  if (settings.showCode) line += QStringLiteral(" %1 ").arg(item.Code());
  if (settings.showTimestamp)
    line += QStringLiteral(" %1 ").arg(QString::fromStdString(item.TimeAsString(kTimeFormat)));
  if (settings.showMessage) {
    const QString message = QString::fromStdString(item.Message());
    line += item.Category().empty() ? message
                                    : QStringLiteral("%1 - %2").arg(QString::fromStdString(item.Category()), message);
  }
  const QString lower = line.toLower();
  if (!settings.includes.isEmpty()) {
    bool any = false;
    for (const QString& word : settings.includes) any = any || lower.contains(word.toLower());
    if (!any) return std::nullopt;
  }
  // Excludes win over includes: a line holding a word of each is dropped.
  for (const QString& word : settings.excludes) {
    if (lower.contains(word.toLower())) return std::nullopt;
  }
  return line;
}

// With 5 lines shown, 1 incoming and depth 5, excess is 5 + 1 - 5 = 1: the oldest line goes and 5
// remain. With 2 shown, 8 incoming and depth 5, excess is 5, but just the 2 old lines can go and
// all 8 new ones stay.
QString AppendShown(const QString& shown, const QString& text, int depth) {
  QStringList lines = Lines(shown);
  const int incoming = static_cast<int>(Lines(text).size());
  const int excess = static_cast<int>(lines.size()) + incoming - std::max(depth, 0);
  // More new lines than the depth would ask for more old ones than there are.
  if (excess > 0) lines.erase(lines.begin(), lines.begin() + std::min<qsizetype>(excess, lines.size()));
  lines << text;
  return lines.join(QStringLiteral("\r\n"));
}

QString DisplayText(const QString& shown, bool truncate, int length) {
  if (!truncate) return shown;
  QStringList out;
  // Trimming also takes the '\r' left by splitting at '\n'. left() returns the whole string for a
  // negative length, hence the floor at 0.
  for (const QString& line : shown.split('\n')) out << line.trimmed().left(std::max(length, 0));
  return out.join(QStringLiteral("\r\n"));
}

// With strips on several sides the first test that holds decides. A 1920 by 1080 screen whose
// upper 1040 rows are available meets none of the three and gives the bottom.
PanelEdge PanelEdgeOf(const QRect& screen, const QRect& available) {
  if (available.top() > screen.top()) return PanelEdge::kTop;
  if (available.left() > screen.left()) return PanelEdge::kLeft;
  if (available.right() < screen.right()) return PanelEdge::kRight;
  return PanelEdge::kBottom;
}

// QRect's right() and bottom() are the last pixels inside, hence the + 1. For a bottom panel at
// (0, 1040) of 1920 by 40 and a window of 300 by 100, x is 1919 + 1 - 300 = 1620 and y is 1040 -
// 100 = 940, so the window ends on row 1039, just above the panel.
QRect PlaceBesidePanel(PanelEdge edge, const QRect& panel, const QSize& size) {
  switch (edge) {
    case PanelEdge::kTop:
      return QRect(QPoint(panel.right() + 1 - size.width(), panel.bottom() + 1), size);
    case PanelEdge::kRight:
      return QRect(QPoint(panel.left() - size.width(), panel.bottom() + 1 - size.height()), size);
    case PanelEdge::kLeft:
      return QRect(QPoint(panel.right() + 1, panel.bottom() + 1 - size.height()), size);
    case PanelEdge::kBottom:
    default:
      return QRect(QPoint(panel.right() + 1 - size.width(), panel.top() - size.height()), size);
  }
}

// The buttons must exist before ApplySettings runs, since it reaches pin_ through SetPinned.
CTrayTooltipCtrl::CTrayTooltipCtrl(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      mainWindow_(mainWindow) {
  setAttribute(Qt::WA_QuitOnClose, false);  // never the monitor's last window
  setObjectName("Corvane Monitor TrayTooltip");
  setWindowTitle(QStringLiteral("Corvane Monitor TrayTooltip"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(QFont(QStringLiteral("Courier New"), 9));
  title_ = ProductTitle();
  close_ = new QToolButton(this);
  close_->setObjectName("tooltipClose");
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->setIcon(CaptionIcon(true, false));
  close_->setAutoRaise(true);
  pin_ = new QToolButton(this);
  pin_->setObjectName("tooltipPin");
  pin_->setAccessibleName(QStringLiteral("Pin"));
  pin_->setIcon(CaptionIcon(false, false));
  pin_->setCheckable(true);
  pin_->setAutoRaise(true);
  for (QToolButton* button : {close_, pin_}) {
    button->setFixedSize(kCaptionHeight - 4, kCaptionHeight - 4);
    button->setIconSize(QSize(kCaptionHeight - 8, kCaptionHeight - 8));
    button->setFocusPolicy(Qt::NoFocus);
  }
  connect(close_, &QToolButton::clicked, this, &CTrayTooltipCtrl::HideWindow);
  // toggled also fires on setChecked, so code that sets the button itself blocks its signals.
  connect(pin_, &QToolButton::toggled, this, &CTrayTooltipCtrl::SetPinned);
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &CTrayTooltipCtrl::HideWindow);
  ApplySettings();
  Config().RegisterEventListener(this);
}

CTrayTooltipCtrl::~CTrayTooltipCtrl() {
  // Waits for deliveries under way; their queued copies die with the window.
  Logger::LoggerManager::GetInstance()->RemoveLogger(this);
  Config().UnregisterEventListener(this);
}

bool CTrayTooltipCtrl::LogEvent(Logger::LogItem* item) {
  if (item == nullptr || !enabled_.load()) return true;
  // The copy made here is shown on the main thread; it dies unshown with
  // the window.
  QMetaObject::invokeMethod(
      this, [this, copy = *item] { HandleItem(copy); }, Qt::QueuedConnection);
  return true;
}

void CTrayTooltipCtrl::OnUpdateConfiguration() {
  // The configurator may call from another thread.
  QMetaObject::invokeMethod(this, &CTrayTooltipCtrl::ApplySettings, Qt::QueuedConnection);
}

void CTrayTooltipCtrl::ApplySettings() {
  settings_ = TooltipSettings::Read(Config());
  enabled_.store(settings_.enabled);
  hideTimer_.stop();
  // A window that does not close by itself counts as pinned. Otherwise SetPinned restarts the
  // countdown stopped above, now with the new timeout, if the window is visible.
  SetPinned(!settings_.autoClose);
}

void CTrayTooltipCtrl::SetPinned(bool pinned) {
  pinned_ = pinned;
  {
    // Unblocked, setChecked would emit toggled and enter SetPinned again.
    const QSignalBlocker block(pin_);
    pin_->setChecked(pinned);
  }
  pin_->setIcon(CaptionIcon(false, pinned));
  if (pinned) {
    hideTimer_.stop();
  } else if (isVisible() && settings_.autoClose) {
    // The timeout is in seconds, the timer's in milliseconds: 30 becomes 30000. A hidden window
    // needs no countdown here, as ShowText starts one.
    hideTimer_.start(settings_.timeout * 1000);
  }
}

void CTrayTooltipCtrl::HandleItem(const Logger::LogItem& item) {
  if (const std::optional<QString> line = TooltipLine(item, settings_)) ShowText(*line);
}

QRect CTrayTooltipCtrl::Placement(const QSize& size) const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QRect(QPoint(0, 0), size);
  const QRect whole = screen->geometry();
  const QRect available = screen->availableGeometry();
  const PanelEdge edge = PanelEdgeOf(whole, available);
  // The panel is the strip the available rectangle leaves; with none seen,
  // an empty strip along the bottom.
  QRect panel;
  switch (edge) {
    case PanelEdge::kTop:
      panel = QRect(whole.left(), whole.top(), whole.width(), available.top() - whole.top());
      break;
    case PanelEdge::kLeft:
      panel = QRect(whole.left(), whole.top(), available.left() - whole.left(), whole.height());
      break;
    case PanelEdge::kRight:
      panel = QRect(available.right() + 1, whole.top(), whole.right() - available.right(), whole.height());
      break;
    case PanelEdge::kBottom:
      // On a screen 1080 high with 1040 rows available, the strip starts at 1040 and is 1079 -
      // 1039 = 40 high. With nothing taken it starts at 1080 with height 0, and a window 100 high
      // is proposed at y 980.
      panel = QRect(whole.left(), available.bottom() + 1, whole.width(), whole.bottom() - available.bottom());
      break;
  }
  // Beside the panel's far end, unless that covers the tray's icon or the
  // window the user works in; then the nearest place that leaves them clear.
  std::vector<kv::KeepClear> keep = kv::ProgramWindows(this);
  // The QPointer is null once the icon is destroyed, and an invalid rectangle gives no place to
  // keep clear.
  if (trayIcon_ != nullptr && trayIcon_->geometry().isValid()) keep.push_back({trayIcon_->geometry(), true});
  return kv::ClearPlace(PlaceBesidePanel(edge, panel, size), size, available, keep);
}

void CTrayTooltipCtrl::ShowText(const QString& text) {
  // With all fields switched off the line is empty; it must neither open the window nor restart
  // the countdown.
  if (text.isEmpty()) return;
  hideTimer_.stop();
  // A hidden window starts afresh with this text. This test and the one for stay must come before
  // show(), which makes isVisible() true.
  shown_ = isVisible() ? AppendShown(shown_, text, settings_.depth) : text;
  const QString display = DisplayText(shown_, settings_.truncate, settings_.truncateTo);
  const QFontMetrics metrics(font());
  QRect text_rect;
  for (const QString& line : display.split(QStringLiteral("\r\n"))) {
    text_rect.setWidth(std::max(text_rect.width(), metrics.horizontalAdvance(line)));
    text_rect.setHeight(text_rect.height() + metrics.lineSpacing());
  }
  const QFontMetrics bold(QFont(QStringLiteral("Trebuchet MS"), 9, QFont::Bold));
  // A few pixels over the measure, so that rounding never cuts a line.
  const int width = std::max(text_rect.width(), bold.horizontalAdvance(title_) + 2 * kCaptionHeight) + 16;
  // The 10 is the 5 pixels paintEvent leaves above and below the text: three lines of 15 pixels
  // need 45 + 20 + 10 = 75.
  const QSize size(width, text_rect.height() + kCaptionHeight + 10);
  const QPoint keep = pos();
  // After a drag the window keeps its corner and just its size follows the text; until then each
  // new text places it again.
  const bool stay = isVisible() && moved_;
  show();
  setGeometry(stay ? QRect(keep, size) : Placement(size));
  update();
  // Each new line restarts the full countdown, so the window hides after that long without news.
  if (settings_.autoClose && !pinned_) hideTimer_.start(settings_.timeout * 1000);
}

// Ends a showing for the timer, the close button, a double click and the menu's disabling. shown_
// may keep its text, since ShowText replaces it when the window is hidden; clearing moved_ sends
// the next showing back to the panel.
void CTrayTooltipCtrl::HideWindow() {
  hideTimer_.stop();
  hide();
  dragging_ = false;
  moved_ = false;
  pinned_ = false;
  const QSignalBlocker block(pin_);
  pin_->setChecked(false);
}

void CTrayTooltipCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pin_->move(2, 2);
  close_->move(width() - close_->width() - 2, 2);
}

void CTrayTooltipCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
  const QRect caption(0, 0, width(), kCaptionHeight);
  painter.fillRect(caption, kCaptionFace);
  painter.setPen(kCaptionText);
  QFont bold(QStringLiteral("Trebuchet MS"), 9, QFont::Bold);
  painter.setFont(bold);
  const QRect titleRect = caption.adjusted(kCaptionHeight, 0, -kCaptionHeight, 0);
  painter.drawText(titleRect, Qt::AlignCenter,
                   QFontMetrics(bold).elidedText(title_, Qt::ElideRight, titleRect.width()));
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::ToolTipText));
  const QRect body = rect().adjusted(5, kCaptionHeight + 5, -5, -5);
  const QFontMetrics metrics(font());
  int y = body.top();
  // Must use the same DisplayText arguments and line spacing as ShowText's measuring, or lines
  // would not fit the window.
  for (const QString& line :
       DisplayText(shown_, settings_.truncate, settings_.truncateTo).split(QStringLiteral("\r\n"))) {
    painter.drawText(QRect(body.left(), y, body.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(line, Qt::ElideRight, body.width()));
    y += metrics.lineSpacing();
  }
}

void CTrayTooltipCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    // Pressed at (510, 310) with the window at (500, 300), the offset is (10, 10); a move to (530,
    // 320) then puts the window at (520, 310).
    dragOffset_ = event->globalPosition().toPoint() - pos();
  }
  QWidget::mousePressEvent(event);
}

void CTrayTooltipCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    move(event->globalPosition().toPoint() - dragOffset_);
    moved_ = true;
  }
  QWidget::mouseMoveEvent(event);
}

void CTrayTooltipCtrl::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void CTrayTooltipCtrl::mouseDoubleClickEvent(QMouseEvent*) {
  HideWindow();
  // Null once the main window is destroyed; the double click then just hides this one.
  if (QWidget* main = mainWindow_.data()) {
    if (main->isMinimized()) {
      main->showNormal();
    } else {
      main->show();
    }
    main->raise();
    main->activateWindow();
  }
}

void CTrayTooltipCtrl::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // In the order of kMenu's checkable entries, so the severities run 4, 5, 3, 2, 1.
  const bool* marks[] = {&settings_.enabled,         &settings_.showType,        &settings_.showTimestamp,
                         &settings_.showCode,        &settings_.showMessage,     &settings_.showSeverity[4],
                         &settings_.showSeverity[5], &settings_.showSeverity[3], &settings_.showSeverity[2],
                         &settings_.showSeverity[1]};
  int i = 0;
  for (const MenuEntry& entry : kMenu) {
    QAction* action = menu.addAction(QString::fromUtf8(entry.text));
    action->setData(entry.command);
    // The filter entry has no mark, so i must not advance for it.
    if (entry.command != 262) {
      action->setCheckable(true);
      action->setChecked(*marks[i++]);
    } else {
      menu.insertSeparator(action);
    }
  }
  if (QAction* chosen = menu.exec(event->globalPos())) RunMenuCommand(chosen->data().toInt());
}

// Each known command changes settings_ and goes on to the common end, which saves it; an unknown
// number returns before that and writes nothing. Lines already in shown_ keep their form, as
// fields and words are applied when an event arrives.
void CTrayTooltipCtrl::RunMenuCommand(int command) {
  TooltipSettings& s = settings_;
  switch (command) {
    case 262:
      EditFilters();
      break;
    case 263:
      s.enabled = !s.enabled;
      break;
    case 264:
      s.showType = !s.showType;
      break;
    case 265:
      s.showTimestamp = !s.showTimestamp;
      break;
    case 266:
      s.showCode = !s.showCode;
      break;
    case 267:
      s.showMessage = !s.showMessage;
      break;
    case 268:
      s.showSeverity[4] = !s.showSeverity[4];
      break;
    case 269:
      s.showSeverity[5] = !s.showSeverity[5];
      break;
    case 270:
      s.showSeverity[3] = !s.showSeverity[3];
      break;
    case 271:
      s.showSeverity[2] = !s.showSeverity[2];
      break;
    case 272:
      s.showSeverity[1] = !s.showSeverity[1];
      break;
    default:
      return;
  }
  // LogEvent looks at the atomic, not at settings_, so the switch has to be copied.
  enabled_.store(s.enabled);
  if (!s.enabled) HideWindow();
  s.Write(Config());
}

// Saving is left to RunMenuCommand, which writes the settings after this returns. A cancelled
// dialog leaves both lists as they were.
void CTrayTooltipCtrl::EditFilters() {
  CTooltipFiltersDialog dialog(settings_.includes, settings_.excludes, this);
  if (dialog.exec() == QDialog::Accepted) {
    settings_.includes = dialog.Includes();
    settings_.excludes = dialog.Excludes();
  }
}

CTooltipFiltersDialog::CTooltipFiltersDialog(const QStringList& includes, const QStringList& excludes, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TooltipFiltersDialog>()), includes_(includes), excludes_(excludes) {
  ui_->setupUi(this);
  setObjectName("tooltipFiltersDialog");
  ui_->includeEdit->setText(includes.join(';'));
  ui_->excludeEdit->setText(excludes.join(';'));
}

// Defined here because unique_ptr needs the complete Ui::TooltipFiltersDialog to delete it, and
// the header just declares it.
CTooltipFiltersDialog::~CTooltipFiltersDialog() = default;

QLineEdit* CTooltipFiltersDialog::IncludeEdit() const { return ui_->includeEdit; }
QLineEdit* CTooltipFiltersDialog::ExcludeEdit() const { return ui_->excludeEdit; }

// The words are taken before QDialog::accept ends exec(), so EditFilters finds them ready.
void CTooltipFiltersDialog::accept() {
  includes_ = SplitWords(ui_->includeEdit->text());
  excludes_ = SplitWords(ui_->excludeEdit->text());
  QDialog::accept();
}

}  // namespace monitor
