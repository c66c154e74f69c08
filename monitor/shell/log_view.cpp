/*
 * Shows log lines in a list that is registered as a logger, and offers commands on them. Menu
 * entries and double clicks end in RunCommand, which acts on the list or passes the request to the
 * main window through frame_. UpdateActions follows the selection and the rows, so the actions
 * have to exist before lines arrive. A settings change comes in through OnUpdateConfiguration and
 * ends in ApplyDepth on the view's own thread.
 */
#include "monitor/shell/log_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QThread>
#include <QVBoxLayout>

#include "core/dialogs/logger_list/logger_list.h"
#include "monitor/shell/view_commands.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/window_message.h"

namespace monitor {

namespace {

cfg::Configurator& Settings() { return cfg::GetCfgr("Application"); }

// The service marks its own lines with this id: like 0, no check.
constexpr std::uint32_t kServiceId = 0xFFFFFFFFu;

}  // namespace

CLogView::CLogView(QWidget* parent) : QWidget(parent) {
  setObjectName("logView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new tesselui::LoggerList(this);
  list_->setObjectName("logList");
  list_->setProperty("ctrlId", 110);
  list_->setAccessibleName("Log");
  // Lets Tab move the focus out of the list instead of from cell to cell.
  list_->setTabKeyNavigation(false);
  list_->InitControl();
  list_->LoadColumnWidths(Settings(), kLogViewSection);
  layout->addWidget(list_);
  setFocusProxy(list_);

  // UpdateActions looks commands up with operator[] and uses the result unchecked, so a command it
  // handles must be added here first.
  auto add = [this](int command, const QString& text, const QKeySequence& key = {}) {
    AddViewCommand(this, list_, actions_, command, text, key, [this](int chosen) { RunCommand(chosen); });
  };
  add(kLogCmdCopy, "&Copy", QKeySequence::Copy);
  add(kLogCmdCopyAll, "Copy All");
  add(kLogCmdClear, "Clea&r");
  add(kLogCmdSelectAll, "Select &All", QKeySequence::SelectAll);
  add(kLogCmdFind, "Find...", QKeySequence::Find);
  add(kLogCmdLocateCheck, "&Locate Check");
  add(kLogCmdEnableLogging, "Enable/Disable");
  add(kLogCmdHidePanel, "Hide Panel");

  connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) RunCommand(kLogCmdLocateCheck);
  });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CLogView::UpdateActions);
  connect(list_->Model(), &QAbstractItemModel::rowsInserted, this, &CLogView::UpdateActions);
  connect(list_->Model(), &QAbstractItemModel::modelReset, this, &CLogView::UpdateActions);

  ApplyDepth();
  Settings().RegisterEventListener(this);
  // Comes after the actions and connections: lines may be inserted from now on, and an insertion
  // runs UpdateActions.
  Logger::LoggerManager::GetInstance()->RegisterLogger(list_);
  UpdateActions();
}

CLogView::~CLogView() {
  // Ends the settings callbacks before the view is taken apart. The widths can still be read
  // because list_ is a child that Qt deletes only afterwards.
  Settings().UnregisterEventListener(this);
  list_->SaveColumnWidths(Settings(), kLogViewSection);
  // The list leaves the logger manager as it goes.
}

void CLogView::ApplyDepth() { list_->SetMaxDepth(Settings().GetLogHistoryDepth()); }

void CLogView::OnUpdateConfiguration() {
  // The settings may be updated from any thread; the list is the GUI's.
  if (QThread::currentThread() == thread()) {
    ApplyDepth();
  } else {
    // The queued call reads the depth when it runs, not now, and Qt drops it if the view is gone
    // by then.
    QMetaObject::invokeMethod(this, &CLogView::ApplyDepth, Qt::QueuedConnection);
  }
}

std::uint32_t CLogView::CurrentCheck() const {
  const QModelIndex current = list_->currentIndex();
  // A current row can outlive its selection, for example after a Ctrl+click that deselects it, so
  // it counts only while selected. The result 0 means there is no check to locate.
  if (!current.isValid() || !list_->selectionModel()->isRowSelected(current.row())) return 0;
  const std::uint32_t id = list_->Model()->Item(current.row()).Id();
  return id == kServiceId ? 0 : id;
}

void CLogView::Clear() {
  list_->Clear();
  UpdateActions();
}

QAction* CLogView::Action(int command) const {
  const auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void CLogView::UpdateActions() {
  const bool rows = list_->Model()->rowCount() > 0;
  actions_[kLogCmdCopy]->setEnabled(list_->selectionModel()->hasSelection());
  for (int command : {kLogCmdCopyAll, kLogCmdClear, kLogCmdSelectAll, kLogCmdFind}) {
    actions_[command]->setEnabled(rows);
  }
  actions_[kLogCmdLocateCheck]->setEnabled(CurrentCheck() != 0);
}

void CLogView::RunCommand(int command) {
  switch (command) {
    case kLogCmdCopy:
      list_->Copy2Clipboard(false);
      return;
    case kLogCmdCopyAll:
      list_->Copy2Clipboard(true);
      return;
    case kLogCmdClear:
      Clear();
      return;
    case kLogCmdSelectAll:
      list_->selectAll();
      return;
    case kLogCmdFind:
      if (list_->Model()->rowCount() > 0) list_->ShowFindDialog();
      return;
    case kLogCmdLocateCheck:
      // The id is tested here too because a double click arrives whether or not the action is
      // enabled; on a service line it is 0 and nothing is sent.
      if (const std::uint32_t id = CurrentCheck(); id != 0) kv::Send(frame_, kv::kMsgLocateCheck, id, 0);
      return;
    case kLogCmdEnableLogging:
    case kLogCmdHidePanel:
      kv::Send(frame_, kv::kWmCommand, static_cast<std::uint64_t>(command), 0);
      return;
    default:
      return;
  }
}

QMenu* CLogView::BuildContextMenu() {
  // The menu shares the view's actions, so their enabled state is refreshed before it is filled;
  // deleting the menu leaves them alive.
  UpdateActions();
  auto* menu = new QMenu(this);
  menu->setObjectName("logPopup");
  for (int command : {kLogCmdCopy, kLogCmdCopyAll, kLogCmdClear}) menu->addAction(actions_[command]);
  menu->addSeparator();
  menu->addAction(actions_[kLogCmdSelectAll]);
  menu->addAction(actions_[kLogCmdFind]);
  menu->addSeparator();
  menu->addAction(actions_[kLogCmdLocateCheck]);
  menu->addSeparator();
  menu->addAction(actions_[kLogCmdEnableLogging]);
  menu->addAction(actions_[kLogCmdHidePanel]);
  return menu;
}

void CLogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // popup returns at once, so the menu has to delete itself on closing; otherwise each right click
  // would leave another child on the view.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace monitor
