// The "Log" pane of the information view: the events the monitor logs
// (check results, alerts, file events), from whatever thread logs them, as
// rows of a log list. The user copies, clears and searches the rows and goes
// from a row to the check that logged it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>

#include "core/model/configurator.h"

class QAction;
class QMenu;

namespace tesselui {
class LoggerList;
}

namespace monitor {

enum LogViewCommand : int {
  kLogCmdCopy = 57634,
  kLogCmdCopyAll = 33035,
  kLogCmdClear = 32856,
  kLogCmdSelectAll = 130,
  kLogCmdFind = 235,
  kLogCmdLocateCheck = 295,
  kLogCmdEnableLogging = 138,
  kLogCmdHidePanel = 32773,
};

inline constexpr const char* kLogViewSection = "Log View";

class CLogView : public QWidget, public cfg::IConfiguratorEvents {
  Q_OBJECT
 public:
  // The list becomes one of the logger manager's loggers until the view
  // goes; its depth follows the "Application" settings' log history depth.
  explicit CLogView(QWidget* parent = nullptr);
  // Stores the column widths and stops hearing the settings and the log.
  ~CLogView() override;

  tesselui::LoggerList& List() const { return *list_; }

  // Where "Locate Check" (message 2036) and the main window's commands go.
  void SetMainFrame(QObject* frame) { frame_ = frame; }
  // The check that logged the current row; 0 when the row has none.
  std::uint32_t CurrentCheck() const;
  // Every row goes, and the events on their way to the list.
  void Clear();

  QAction* Action(int command) const;
  void RunCommand(int command);
  void UpdateActions();
  QMenu* BuildContextMenu();

  void OnUpdateConfiguration() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ApplyDepth();

  tesselui::LoggerList* list_ = nullptr;
  QPointer<QObject> frame_;
  std::map<int, QAction*> actions_;
};

}  // namespace monitor
