// The tray notification window: a small tool window near the panel that
// shows the latest log lines of the whole program. It is a logger of the
// logging library: events arrive on whatever thread logs, are copied and
// shown on the main thread. Its settings ("Program"/"Tooltip ...") choose
// the severities and fields shown, include and exclude words, how many lines
// stay, how long a line may be and whether it hides by itself.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

#include "core/model/configurator.h"
#include "platform/logger/common_logger.h"

class QLineEdit;
class QToolButton;

namespace Ui {
class TooltipFiltersDialog;
}

namespace monitor {

struct TooltipSettings {
  bool enabled = true;
  // Indexed by severity 1..5 (success .. fatal).
  bool showSeverity[6] = {true, true, true, true, true, true};
  bool showType = true;
  bool showTimestamp = false;
  bool showCode = false;
  bool showMessage = true;
  bool autoClose = true;
  int timeout = 30;
  int depth = 5;
  int truncateTo = 100;
  bool truncate = true;
  QStringList includes;
  QStringList excludes;

  static TooltipSettings Read(const cfg::Configurator& config);
  void Write(cfg::Configurator& config) const;
};

// Words of a ";"-joined list, trimmed, empty ones dropped.
QStringList SplitWords(const QString& joined);

// The line the window shows for one event; none when a setting or the word
// lists keep it out.
std::optional<QString> TooltipLine(const Logger::LogItem& item, const TooltipSettings& settings);

// shown with text appended below it ("\r\n" between lines), keeping at most
// depth lines by dropping the oldest shown ones; a text longer than depth on
// its own stays whole.
QString AppendShown(const QString& shown, const QString& text, int depth);

// What is drawn: each line trimmed and, when truncating, cut to length.
QString DisplayText(const QString& shown, bool truncate, int length);

// The panel's edge, told from a screen's whole and available rectangles
// (the panel takes what is not available); bottom when none is seen.
enum class PanelEdge { kBottom, kTop, kLeft, kRight };
PanelEdge PanelEdgeOf(const QRect& screen, const QRect& available);
// The window's rectangle of size beside a panel at edge whose rectangle is
// panel: at its far end (right, or bottom for side panels), just off it.
QRect PlaceBesidePanel(PanelEdge edge, const QRect& panel, const QSize& size);

class CTrayTooltipCtrl : public QWidget, public Logger::CommonLogger, public cfg::IConfiguratorEvents {
  Q_OBJECT

 public:
  static constexpr int kCaptionHeight = 20;

  // mainWindow is restored by a double click. Reads its settings and
  // listens to their changes; the owner registers it with the logger
  // manager, and the destructor removes it.
  explicit CTrayTooltipCtrl(QWidget* mainWindow);
  ~CTrayTooltipCtrl() override;

  // The logger side: called on any thread; copies the event to the window.
  using Logger::CommonLogger::LogEvent;
  bool LogEvent(Logger::LogItem* item) override;
  stdl::string GetName() const override { return "TrayTooltip"; }

  void OnUpdateConfiguration() override;

  // One event on the main thread (what LogEvent posts).
  void HandleItem(const Logger::LogItem& item);
  void ShowText(const QString& text);

  const QString& Shown() const { return shown_; }
  QString Title() const { return title_; }
  const TooltipSettings& Settings() const { return settings_; }
  bool IsPinned() const { return pinned_; }
  void SetPinned(bool pinned);
  bool IsHideTimerActive() const { return hideTimer_.isActive(); }
  // Hides and forgets pinning and a move by the user.
  void HideWindow();
  // Context menu commands by their numbers (263..272, 262 the filters).
  void RunMenuCommand(int command);
  // The icon in the notification area, which the window leaves clear where
  // the tray tells where it is.
  void SetTrayIcon(QSystemTrayIcon* icon) { trayIcon_ = icon; }
  QToolButton* PinButton() const { return pin_; }
  QToolButton* CloseButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplySettings();
  QRect Placement(const QSize& size) const;
  void EditFilters();

  QPointer<QWidget> mainWindow_;
  QPointer<QSystemTrayIcon> trayIcon_;
  TooltipSettings settings_;
  std::atomic<bool> enabled_{true};
  QString shown_;
  QString title_;
  QTimer hideTimer_;
  QToolButton* pin_ = nullptr;
  QToolButton* close_ = nullptr;
  bool pinned_ = false;
  bool dragging_ = false;
  bool moved_ = false;
  QPoint dragOffset_;
};

// "Filters": the include and exclude words, each edited as one ";"-joined
// line.
class CTooltipFiltersDialog : public QDialog {
  Q_OBJECT

 public:
  CTooltipFiltersDialog(const QStringList& includes, const QStringList& excludes, QWidget* parent = nullptr);
  ~CTooltipFiltersDialog() override;
  void accept() override;

  QStringList Includes() const { return includes_; }
  QStringList Excludes() const { return excludes_; }
  QLineEdit* IncludeEdit() const;
  QLineEdit* ExcludeEdit() const;

 private:
  std::unique_ptr<Ui::TooltipFiltersDialog> ui_;
  QStringList includes_;
  QStringList excludes_;
};

}  // namespace monitor
