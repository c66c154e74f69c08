/*
 * Builds the main window around one document and its panes, and sends the commands of the menus,
 * the tool bar and window messages through OnCommand. OnCommand asks the command's table row
 * whether it may run, calls the member function the row names and refreshes the actions. The
 * commands that open another document call SaveModified first, so that unsaved work is asked about
 * before it is replaced. Passive mode has to be set before a document loads, because its checks
 * start during the load. The views use the document, so they are made after it and deleted before
 * it.
 */
#include "monitor/shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/item.h"
#include "monitor/dialogs/about/about_dialog.h"
#include "monitor/dialogs/addins/addin_manager_dialog.h"
#include "monitor/dialogs/comment/comment_dialog.h"
#include "monitor/dialogs/distribution/options_distribution_dialog.h"
#include "monitor/dialogs/distribution/remote_service_options.h"
#include "monitor/dialogs/export/auto_export_dialog.h"
#include "monitor/dialogs/find/find_item_dialog.h"
#include "monitor/dialogs/open/data_file_dialog.h"
#include "monitor/dialogs/options/opt_general_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "monitor/dialogs/preview/file_preview_dialog.h"
#include "monitor/dialogs/tip/tip_of_the_day_dialog.h"
#include "monitor/shell/auto_export.h"
#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_bar.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/event_forwarder.h"
#include "monitor/shell/export_commands.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/popup_dialog.h"
#include "monitor/shell/properties_view.h"
#include "monitor/shell/recent_files.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/shell/tray_balloon.h"
#include "monitor/shell/tray_icon.h"
#include "monitor/shell/tray_tooltip.h"
#include "platform/logger/file_logger.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/file_filter.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_out_bar.h"
#include "platform/ui/kv_splitter.h"
#include "platform/ui/kv_window_placement.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "system/text.h"

namespace monitor {

namespace {

// Pairs of label and pattern split by '|' and closed by '||'; SaveAs has kv::QtFilterString turn
// them into the form Qt's dialog takes.
constexpr const char* kFileFilter = "Corvane Data Files (*.kvd)|*.kvd|All Files (*.*)|*.*||";

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

// Whether both paths lead to one file, whatever links or spellings lead
// there.
bool SameFile(const std::string& a, const std::string& b) {
  // With an error code equivalent() does not throw when a path is missing; such a pair counts as
  // different files. A document never saved has an empty path, which matches no file, so RunMerge
  // lets it take any.
  std::error_code error;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

// The order of the steps matters. The container is made on the document, and BuildBar puts the
// container into the splitter. The add-in checks are listed before BuildBar and BuildMenus, which
// both show them. BuildMenus makes the tool bar, which the stored settings and UpdateActions then
// use without a null test.
CMainFrame::CMainFrame(GlobalManager& manager, QWidget* parent) : QMainWindow(parent), manager_(manager) {
  setObjectName("mainFrame");
  setMinimumSize(200, 100);
  doc_ = std::make_unique<CCorvaneDoc>(manager, this);
  // The text handed over is not used: RunEditComment takes the comment from the document itself
  // and stores it back after OK.
  doc_->SetCommentViewer([this](const std::string&) { RunEditComment(kCmdEditComment); });
  // Unsaved work of an earlier run is offered with a look at what it holds.
  doc_->SetRecoveryAsker([this](const std::string& backup, const QString& question) {
    CFilePreviewDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Unsaved Document Recovery"));
    dialog.SetNote(question);
    dialog.SetFilePath(QString::fromStdString(backup));
    return dialog.exec() == QDialog::Accepted;
  });
  // "Current file" on the options' General page offers the open document.
  // (A frame of its own: the source outlives any one frame.)
  COptGeneralDialog::SetCurrentFileSource([frame = QPointer<CMainFrame>(this)] {
    return frame && frame->doc_ ? QString::fromStdString(frame->doc_->GetPathName()) : QString();
  });
  container_ = new CContainerView(*doc_, this);
  container_->setObjectName("containerView");
  addins_ = ListAddinChecks();
  BuildBar();
  if (auto* host = qobject_cast<CHostView*>(container_->HostView())) {
    host->SetMainFrame(this);
    // While the list is the active view, its selection can change whether Cut, Copy, Paste and
    // Delete are enabled. Otherwise those commands go to the groups tree (see ActiveListFor) and
    // nothing needs a refresh here.
    connect(host->List().selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      if (checkListActive_) UpdateActions();
    });
  }
  // The active view is the groups tree or the checks list, whichever had the
  // focus last (the information pane leaves it as it is).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Focus that leaves the program (null) or goes to another window, a dialog for example,
    // changes nothing: the edit commands keep going to the pane used last.
    if (now == nullptr || container_ == nullptr || now->window() != this) return;
    const QWidget* list = container_->HostView();
    const QWidget* tree = container_->GroupView();
    const bool wasActive = checkListActive_;
    if (list != nullptr && list->isAncestorOf(now)) {
      checkListActive_ = true;
    } else if (tree != nullptr && tree->isAncestorOf(now)) {
      checkListActive_ = false;
    }
    if (checkListActive_ != wasActive) UpdateActions();
  });
  forwarder_ = new EventForwarder(manager, *doc_, this);
  forwarder_->SetMainFrame(this);
  if (auto* info = qobject_cast<CInfoView*>(container_->InfoView())) {
    info->SetMainFrame(this);
    connect(forwarder_, &EventForwarder::statisticsChanged, info->StatView(), &CStatView::UpdateStatistics);
    connect(forwarder_, &EventForwarder::propertiesChanged, info->PropView(), &CPropView::StatusChanged);
  }
  checkInfo_ = new CCheckInfoWindows(manager, this, this);
  doc_->AddView(checkInfo_);
  // A double click in the statistics opens the check's one window.
  if (auto* info = qobject_cast<CInfoView*>(container_->InfoView())) {
    info->StatView()->SetInfoWindowOpener([this](std::uint32_t id, QObject*) { OpenCheckInfo(this, id); });
  }
  BuildMenus();
  // Shift+F10 opens the context menu where the focus is, as the Menu key
  // does (the tree's, the list's, the log's).
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  menuKey->setObjectName("contextMenuKey");
  connect(menuKey, &QShortcut::activated, this, &CMainFrame::OpenContextMenuAtFocus);
  statusBar()->showMessage(QStringLiteral("Ready"));
  // A part shows unless its stored value is 0, so a first start without settings shows them all.
  if (Config().ReadInt("Program", "View Toolbar", 1) == 0) toolBar_->hide();
  if (Config().ReadInt("Program", "View Statusbar", 1) == 0) statusBar()->hide();
  if (Config().ReadInt(kGroupViewSection, "Show", 1) == 0) container_->ShowPane(container_->GroupView(), false);
  if (Config().ReadInt(kInfoViewSection, "Show", 1) == 0) container_->ShowPane(container_->InfoView(), false);
  if (container_->GroupView() != nullptr) {
    // A close request takes the way of the menu command, which toggles: the pane is showing, so it
    // hides, and OnCommand then refreshes the menu's check mark.
    connect(container_->GroupView(), &CGroupView::CloseRequested, this, [this] { OnCommand(kCmdViewGroups); });
    // The checks list shows the selected group: it adds the check there.
    connect(container_->GroupView(), &CGroupView::NewCheckRequested, this, [this](int command) { OnCommand(command); });
  }
  RestoreBarState();

  startTimer_.setSingleShot(true);
  connect(&startTimer_, &QTimer::timeout, this, &CMainFrame::OnStartTimer);
  exportTimer_.setSingleShot(true);
  connect(&exportTimer_, &QTimer::timeout, this, &CMainFrame::StartExport);
  // The first export is due one full period after the start, not at once.
  ArmExportTimer();

  tray_ = new CTrayNotificationWnd(this);
  tray_->Create(this, kTrayProgram, QString::fromLatin1(kAppTitle), kCmdShowHide);
  // The tray menu's actions are not in actions_, so UpdateActions does not reach them. Their state
  // is worked out each time the menu opens, from the command id in each action's data.
  connect(tray_->Menu(), &QMenu::aboutToShow, this, [this] {
    for (QAction* action : tray_->Menu()->actions()) {
      if (!action->isSeparator()) action->setEnabled(IsCommandEnabled(action->data().toInt()));
    }
  });
  balloon_ = new TrayBalloon(this);
  trayTextTimer_.setSingleShot(true);
  connect(&trayTextTimer_, &QTimer::timeout, this, &CMainFrame::EndTrayText);
  trayWindow_ = std::make_unique<CTrayTooltipCtrl>(this);
  trayWindow_->SetTrayIcon(tray_->Icon());
  Logger::LoggerManager::GetInstance()->RegisterLogger(trayWindow_.get());
  // The popup is built when the forwarder first asks for it, not here; see MakePopup.
  forwarder_->SetPopupFactory([this]() -> QObject* { return MakePopup(); });
  // What belongs to the items of a document that went goes with them: a
  // search's hits, the failures the popup lists (their ids name other
  // checks now).
  connect(doc_.get(), &CCorvaneDoc::contentsReplaced, this, [this](int kind) {
    // A merge announces itself with kAdded and replaces nothing, so the hits and the listed
    // failures stay.
    if (kind != CCorvaneDoc::ContentsChange::kReplaced) return;
    if (CFindItemDialog* find = FindDialog()) find->SetGroup(kRootGroupId);
    if (popup_) {
      // Hidden at once but deleted later, from the event loop, so that a popup whose own code is
      // still running is not pulled away under it. With popup_ empty, the next MakePopup builds a
      // fresh one.
      popup_->hide();
      popup_.release()->deleteLater();
    }
  });
  // The title's unsaved mark and the Save command follow the document.
  connect(doc_.get(), &CCorvaneDoc::modifiedChanged, this, [this](bool modified) {
    setWindowModified(modified);
    UpdateActions();
  });
  UpdateTitle();
  UpdateActions();
}

// The export thread is joined first, since it uses the manager and this frame. The rest is deleted
// by hand because Qt would delete the child objects only in the base class destructor, after doc_
// and the other members are gone, and the views would then leave a document that no longer exists.
// Pointers that other methods test are set to null once their object is deleted.
CMainFrame::~CMainFrame() {
  StopExport();
  delete countdown_.data();
  trayWindow_.reset();
  popup_.reset();
  delete checkInfo_;
  checkInfo_ = nullptr;
  // The views leave the document as they go: before it.
  delete forwarder_;
  forwarder_ = nullptr;
  delete container_;
  container_ = nullptr;
}

// The action must carry its command id as data before it comes here, as that is its key in
// actions_. UpdateActions and Action() know only the entries of this map; a second action with the
// same id would take the first one's place.
QAction* CMainFrame::AddAction(QMenu* menu, QAction* action) {
  menu->addAction(action);
  actions_[action->data().toInt()] = action;
  return action;
}

void CMainFrame::BuildMenus() {
  // The menus and the tool bar as the command table lays them out.
  std::map<QString, QMenu*> menus;
  std::vector<QMenu*> tops;
  // Finds the menu for a path or makes it. "A/B" is split at the last slash: the parent is "A" and
  // the new submenu's title is "B". The parent must already have been made by an earlier row,
  // because only the last part is created here. The reference into the map stays valid while the
  // parent is looked up, since std::map does not move its entries.
  auto menuOf = [&](const QString& path) {
    QMenu*& menu = menus[path];
    if (menu != nullptr) return menu;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
      menu = menuBar()->addMenu(path);
      tops.push_back(menu);
    } else {
      QMenu* parent = menus[path.left(slash)];
      menu = parent->addMenu(path.mid(slash + 1));
    }
    return menu;
  };
  auto run = [this](int command) { OnCommand(command); };
  // Each tool bar action with its place number; the table is in menu order, so the tool bar is
  // sorted once all rows are read.
  std::vector<std::pair<int, QAction*>> tools;
  for (const Command& command : Commands()) {
    // A row without a menu gets no action here, but its command can still be run by id through
    // OnCommand.
    if (command.menu == nullptr) continue;
    QMenu* menu = menuOf(QString::fromLatin1(command.menu));
    if (command.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = nullptr;
    if ((command.flags & kCommandCheckTypes) != 0) {
      QMenu* types = menu->addMenu(command.Text());
      // The submenu's own action stands for the row, so the tool bar can show it as a button that
      // opens the same list. It is not put into actions_, so UpdateActions leaves it alone; the
      // entries inside are added one by one.
      action = types->menuAction();
      action->setData(command.id);
      if (command.icon != nullptr) types->setIcon(kv::ThemeIcon(command.icon));
      for (const CheckType& type : CheckTypes()) {
        AddAction(types, MakeCheckTypeAction(type, CommandPlace::kMainMenu, this, run));
      }
      if (!addins_.empty()) types->addSeparator();
      for (const AddinCheck& addin : addins_) AddAction(types, MakeAction(addin.command, MenuText(addin), this, run));
    } else if ((command.flags & kCommandRecentFiles) != 0) {
      // Shown, disabled, while there is no recent file; the files go before it.
      recentMenu_ = menu;
      recentPlaceholder_ = MakeCommandAction(command, CommandPlace::kMainMenu, this, run);
      recentPlaceholder_->setEnabled(false);
      menu->addAction(recentPlaceholder_);
      connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateRecentFiles);
    } else {
      action = AddAction(menu, MakeCommandAction(command, CommandPlace::kMainMenu, this, run));
    }
    if (command.toolBar != 0) tools.emplace_back(command.toolBar, action);
  }

  // Refreshing at the top level is enough: a submenu opens from its top menu, and its actions are
  // in actions_ as well.
  for (QMenu* menu : tops) connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateActions);
  UpdateRecentFiles();

  toolBar_ = addToolBar(QStringLiteral("Standard"));
  toolBar_->setObjectName("toolBar");
  toolBar_->setMovable(false);
  // The sort is stable, so rows with the same place number keep the table's order.
  std::stable_sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // The tens of the place number form a group, and a separator stands where they change: 10, 11
    // and 20 give groups 1, 1 and 2, so there is one separator, before 20.
    if (i > 0 && tools[i].first / 10 != tools[i - 1].first / 10) toolBar_->addSeparator();
    toolBar_->addAction(tools[i].second);
    if (tools[i].second->menu() != nullptr) {
      if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(tools[i].second))) {
        // With a submenu behind it, a plain click on the button opens the list at once.
        button->setPopupMode(QToolButton::InstantPopup);
      }
    }
  }
}

// ---- the outlook bar ----------------------------------------------------------------------------

void CMainFrame::BuildBar() {
  barSplitter_ = new kv::CGfxSplitterWnd(this);
  barSplitter_->setObjectName("barSplitter");
  barSplitter_->CreateStatic(1, 2);
  bar_ = new kv::CGfxOutBarCtrl;
  bar_->setObjectName("corvaneBar");
  // The owner hears of clicks in the bar as kWmOutBarNotify, which OnMessage hands to OnBarNotify.
  bar_->SetOwner(this);
  bar_->setMinimumWidth(kBarMinWidth);
  FillCorvaneBar(*bar_, addins_);
  barSplitter_->CreateView(0, 0, bar_);
  barSplitter_->CreateView(0, 1, container_);
  // The bar keeps its width; the panes take what the window gains.
  barSplitter_->setStretchFactor(0, 0);
  barSplitter_->setStretchFactor(1, 1);
  barSplitter_->setCollapsible(0, false);
  setCentralWidget(barSplitter_);
  bar_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    QAction* small = menu.addAction(QStringLiteral("&Small Icons"));
    small->setCheckable(true);
    small->setChecked(bar_->IsSmallIconView());
    // exec() returns null when the menu is dismissed, which never equals the entry, so the view
    // changes only when the entry was picked.
    if (menu.exec(bar_->mapToGlobal(at)) == small) bar_->SetSmallIconView(!bar_->IsSmallIconView());
  });
  // A new check goes into the group selected last when a filter is.
  rememberedGroup_ = kRootGroupId;
  if (CGroupView* groups = container_->GroupView()) {
    // Filters and checks are passed over, so the last real group stays remembered. With group 7
    // selected and then a filter, rememberedGroup_ is still 7, and SelectGroupForNewCheck goes
    // back there.
    connect(groups->Tree()->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, groups] {
      ItemPtr item = manager_.GetItem(groups->SelectedId());
      if (item && item->is_group() && !item->is_filter()) rememberedGroup_ = item->id();
    });
  }
}

void CMainFrame::RestoreBarState() {
  cfg::Configurator& config = Config();
  // A stored width below the minimum is raised to it.
  barWidth_ = std::max(kBarMinWidth, config.ReadInt(kBarSection, "Width", kBarDefaultWidth));
  barSplitter_->setSizes({barWidth_, std::max(kBarMinWidth, width() - barWidth_)});
  bar_->SetSelFolder(config.ReadInt(kBarSection, "Selected Folder", 0));
  bar_->SetSmallIconView(config.ReadInt(kBarSection, "Small Icons", 0) != 0);
  // Hiding comes last. The window has not been shown yet, so laidOut_ is false and ShowBar keeps
  // the width just read instead of taking that of a bar never laid out.
  if (config.ReadInt(kBarSection, "Show", 1) == 0) ShowBar(false);
}

void CMainFrame::SaveBarState() {
  cfg::Configurator& config = Config();
  config.WriteInt(kBarSection, "Show", IsBarShown() ? 1 : 0);
  // A hidden bar keeps the width it had; in a window hidden in the tray it
  // has its width all the same (never laid out, it has none).
  if (bar_->isVisibleTo(this) && laidOut_) barWidth_ = bar_->width();
  config.WriteInt(kBarSection, "Width", barWidth_);
  config.WriteInt(kBarSection, "Selected Folder", bar_->GetSelFolder());
  config.WriteInt(kBarSection, "Small Icons", bar_->IsSmallIconView() ? 1 : 0);
}

// Column 0 holds the bar, so any other answer means that it shows.
bool CMainFrame::IsBarShown() const { return barSplitter_->GetHiddenColumn() != 0; }

void CMainFrame::ShowBar(bool show) {
  if (show) {
    barSplitter_->ShowColumn();
    // Back at the width it had (hidden from the start it never had one laid out).
    const QList<int> sizes = barSplitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // Skipped when the columns have no room beyond the bar's width, as before the first layout,
    // when the total can be 0. With a total of 1000 and a width of 150 the sizes become 150 and
    // 850.
    if (total > barWidth_) barSplitter_->setSizes({barWidth_, total - barWidth_});
  } else {
    // The width has to be read before the column is hidden; ShowBar(true) and SaveBarState use it
    // later.
    if (bar_->isVisibleTo(this) && laidOut_) barWidth_ = bar_->width();
    barSplitter_->HideColumn(0);
  }
}

// Answers a notification of the bar. Only a click runs something: an item whose data is 0 has no
// command, an item of the wizards folder runs as a command of this window, and an item of another
// folder is a new check for the checks list. Notifications from kObNmOnLabelEndEdit to
// kObNmDragItem are answered with 1, the others with 0.
std::int64_t CMainFrame::OnBarNotify(int notification, int row) {
  if (notification != kv::kObNmItemClick) {
    return notification >= kv::kObNmOnLabelEndEdit && notification <= kv::kObNmDragItem ? 1 : 0;
  }
  const int folder = bar_->GetSelFolder();
  const int command = static_cast<int>(bar_->GetItemData(folder, row));
  if (command == 0) return 0;
  if (bar_->GetFolderData(folder) == kBarWizards) {
    OnCommand(command);
    return 0;
  }
  if (!SelectGroupForNewCheck()) return 0;
  // The list adds the check to the group it shows, so the group is chosen first. The command goes
  // straight to the list and not through OnCommand, whose test would have looked at the group
  // selected before.
  kv::Post(container_->HostView(), kv::kWmCommand, static_cast<std::uint64_t>(command), 0);
  return 0;
}

// Makes sure that a group a check can go into is selected; false means there is no tree or no
// selected item, and the caller gives up. Any selection but a filter is left as it is.
bool CMainFrame::SelectGroupForNewCheck() {
  CGroupView* groups = container_->GroupView();
  if (groups == nullptr) return false;
  ItemPtr selected = manager_.GetItem(groups->SelectedId());
  if (!selected) return false;
  if (!selected->is_filter()) return true;
  ItemPtr remembered = manager_.GetItem(rememberedGroup_);
  // The remembered group may have been deleted, or its id may belong to something else after
  // another document was opened. The root group takes its place then.
  if (!remembered || !remembered->is_group() || remembered->is_filter()) rememberedGroup_ = kRootGroupId;
  groups->Select(rememberedGroup_);
  return true;
}

QAction* CMainFrame::Action(int command) const {
  auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

// A command is off when it has no table row, when its row has no function to run or when it is
// marked as coming later. A row without a test of its own is on. OnCommand relies on this: it uses
// the row and its function without checking them again.
bool CMainFrame::IsCommandEnabled(int command) const {
  const Command* row = FindCommand(command);
  if (row == nullptr || row->run == nullptr || (row->flags & kCommandLater) != 0) return false;
  return row->enabled == nullptr || (this->*row->enabled)(command);
}

bool CMainFrame::IsSaveEnabled(int) const { return doc_->IsModified(); }

bool CMainFrame::IsLoggerCommandEnabled(int) const { return Logger::LoggerManager::GetLogger() != nullptr; }

bool CMainFrame::IsDocCommandEnabled(int command) const { return doc_->IsCommandEnabled(command); }

// Returns the checks list when it is to handle the command, and null when the groups tree is. The
// list must have had the focus last, be visible and have an action for the command, and only Cut,
// Copy, Paste and Delete can go to it.
CHostView* CMainFrame::ActiveListFor(int command) const {
  if (!checkListActive_ || (command != kCmdCut && command != kCmdCopy && command != kCmdPaste && command != kCmdDelete))
    return nullptr;
  auto* list = qobject_cast<CHostView*>(container_->HostView());
  return list != nullptr && list->isVisible() && list->Action(command) != nullptr ? list : nullptr;
}

bool CMainFrame::IsGroupsCommandEnabled(int command) const {
  if (CHostView* list = ActiveListFor(command)) {
    // The list's action may show an older state, so it is refreshed before it is asked.
    list->UpdateActions();
    return list->Action(command)->isEnabled();
  }
  CGroupView* groups = container_->GroupView();
  return groups != nullptr && groups->isVisible() && groups->IsCommandEnabled(command);
}

bool CMainFrame::IsNewCheckCommandEnabled(int command) const {
  // The checks list adds the check (into the group it shows).
  auto* host = qobject_cast<CHostView*>(container_->HostView());
  if (host == nullptr || host->Action(command) == nullptr) return false;
  // Refreshed first for the same reason: the answer depends on the group the list shows now.
  host->UpdateActions();
  return host->Action(command)->isEnabled();
}

void CMainFrame::UpdateActions() {
  // Called after each command, when a top menu opens and when the document or the active view
  // changes. The actions of deleted recent files must have left the map by then (see
  // UpdateRecentFiles).
  for (auto& [command, action] : actions_) action->setEnabled(IsCommandEnabled(command));
  // The bar's new checks go to the group it picks: only a kind whose page is
  // not built is disabled there.
  UpdateCorvaneBar(*bar_, [this](int command) {
    return IsNewCheckCommand(command) ? !IsLaterCommand(command) : IsCommandEnabled(command);
  });
  auto check = [this](int command, bool on) {
    if (QAction* action = Action(command)) action->setChecked(on);
  };
  // isVisibleTo() tells whether the part would show if this window did. With isVisible() every
  // mark would go while the window is hidden in the tray. setChecked() does not emit triggered().
  check(kCmdViewToolbar, toolBar_->isVisibleTo(this));
  check(kCmdViewStatusbar, statusBar()->isVisibleTo(this));
  check(kCmdViewGroups, container_->GroupView() != nullptr && container_->GroupView()->isVisibleTo(this));
  check(kCmdViewInfo, container_->InfoView() != nullptr && container_->InfoView()->isVisibleTo(this));
  check(kCmdViewBar, IsBarShown());
  Logger::FileLogger* logger = Logger::LoggerManager::GetLogger();
  check(kCmdLogger, logger != nullptr && logger->IsStarted());
}

void CMainFrame::UpdateTitle() {
  // "[*]" shows while the document holds unsaved changes.
  QString title = doc_->GetTitle() + QStringLiteral("[*] - Corvane");
  if (manager_.GetPassiveMode()) title += QString::fromLatin1(kPassiveSuffix);
  setWindowTitle(title);
  setWindowModified(doc_->IsModified());
}

// An empty path makes a new document. Nothing is asked about unsaved changes here, so a caller
// that may replace some has to run SaveModified first. Only a file that really opened enters the
// recent files; the title and the actions are refreshed after a failure too.
bool CMainFrame::OpenDocument(const std::string& path) {
  const bool opened = path.empty() ? doc_->OnNewDocument() : doc_->OnOpenDocument(path);
  if (opened && !path.empty()) {
    RecentFileList::Add(path);
    UpdateRecentFiles();
  }
  UpdateTitle();
  UpdateActions();
  return opened;
}

bool CMainFrame::NewDocument() { return OpenDocument(std::string()); }

bool CMainFrame::ReplaceDocument(const std::string& path, bool passive) {
  // Asked before anything changes: after Cancel or a failed save, both the open document and the
  // passive mode stay as they were.
  if (!SaveModified()) return false;
  manager_.SetPassiveMode(passive);
  return OpenDocument(path);
}

// True means that the caller may replace or close the document: nothing was unsaved, the save
// worked, or the changes were given up. Cancel, a failed save and a cancelled "Save As" give
// false, and the caller must then stop.
bool CMainFrame::SaveModified() {
  // A save still being written may yet fail and leave the changes unsaved.
  doc_->FinishBackgroundSave();
  if (!doc_->IsModified()) return true;
  // Asked over the window, not over the tray.
  if (!isVisible() || isMinimized()) ShowAndRaise();
  const QString name = doc_->GetPathName().empty() ? doc_->GetTitle() : QString::fromStdString(doc_->GetPathName());
  switch (
      kv::MessageBox(this, QStringLiteral("Save changes to %1?").arg(name), kv::kMbYesNoCancel | kv::kMbIconQuestion)) {
    case kv::kIdYes:
      return Save();
    case kv::kIdNo:
      // Given up: the backup must not be offered later as unsaved work.
      CCorvaneDoc::DeleteBackupRecords();
      return true;
    default:
      return false;
  }
}

bool CMainFrame::Save() {
  // A document without a file has to be given one first; when that is cancelled the answer is
  // false, which also stops the caller of SaveModified.
  const bool saved = doc_->GetPathName().empty() ? SaveAs() : doc_->DoFileSave();
  UpdateTitle();
  return saved;
}

void CMainFrame::CloseDocument() {
  // The flag lets the document be closed only once, also when the window gets a second close
  // event.
  if (documentClosed_) return;
  documentClosed_ = true;
  doc_->OnCloseDocument();
}

void CMainFrame::EndUnanswered() {
  if (documentClosed_) return;
  if (!doc_->IsModified()) {
    CloseDocument();
    return;
  }
  // Marked as closed without OnCloseDocument, so that a later CloseDocument returns at once and
  // does not touch the records kept for recovery.
  documentClosed_ = true;
  KeepForRecovery();
}

void CMainFrame::KeepForRecovery() {
  // Written once more as it stands now; the records stay for the next start.
  if (doc_->IsModified()) doc_->SetModifiedFlag(true);
}

bool CMainFrame::SaveAs() {
  // When chooser_ is set it answers in place of the dialog. Its argument is true for a file to
  // save to and false for one to open, as in RunFileOpen and RunMerge. An empty path means Cancel.
  const QString path = chooser_ ? chooser_(true)
                                : QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), QString(),
                                                               kv::QtFilterString(kFileFilter));
  if (path.isEmpty()) return false;
  QString file = path;
  if (!file.contains('.')) file += QStringLiteral(".kvd");
  const bool saved = doc_->OnSaveDocument(file.toStdString());
  if (saved) {
    RecentFileList::Add(file.toStdString());
    UpdateRecentFiles();
  }
  UpdateTitle();
  return saved;
}

bool CMainFrame::OnCommand(int command) {
  // Tested again here although a disabled action cannot be clicked: commands also arrive as
  // messages, and the state may have changed since the action was last refreshed.
  if (!IsCommandEnabled(command)) return false;
  const bool handled = (this->*FindCommand(command)->run)(command);
  UpdateActions();
  return handled;
}

// A new document leaves passive mode: the checks made in it run.
bool CMainFrame::RunFileNew(int) { return ReplaceDocument({}, false), true; }

bool CMainFrame::RunFileOpen(int command) {
  // The file is chosen before ReplaceDocument asks about unsaved changes, so cancelling the choice
  // asks nothing.
  const QString path = chooser_ ? chooser_(false) : CDataFileDialog::GetOpenFileName(this);
  if (path.isEmpty()) return true;
  // Open leaves passive mode (its checks start while it loads); the
  // passive open keeps them idle.
  ReplaceDocument(path.toStdString(), command == kCmdOpenPassive);
  return true;
}

// True says only that the command was handled; a failed or cancelled save gives true as well.
bool CMainFrame::RunFileSave(int) { return Save(), true; }

bool CMainFrame::IsRecentFileEnabled(int command) const {
  // With three recent files the ids up to kCmdRecentFileFirst + 2 are enabled and the next is not.
  return command - kCmdRecentFileFirst < static_cast<int>(recentActions_.size());
}

// The list is read again, as it may differ from the one the menu was built from; an index past its
// end is ignored. A missing file is dropped before SaveModified runs, so the user is not asked
// about changes for a file that cannot open.
bool CMainFrame::RunRecentFile(int command) {
  const std::vector<std::string> files = RecentFileList::Load();
  const auto index = static_cast<std::size_t>(command - kCmdRecentFileFirst);
  if (index >= files.size()) return true;
  const std::string path = files[index];
  if (!QFileInfo(QString::fromStdString(path)).isFile()) {
    kv::MessageBox(this,
                   QStringLiteral("The file %1 can not be found.\nIt is taken off the list of recent files.")
                       .arg(QString::fromStdString(path)),
                   kv::kMbOk | kv::kMbIconExclamation);
    RecentFileList::Remove(path);
    UpdateRecentFiles();
    return true;
  }
  // ReplaceDocument would answer false for Cancel as well as for a failed load. The two must
  // differ here, since only a failed load takes the file off the list.
  if (!SaveModified()) return true;
  // Its checks start while it loads.
  manager_.SetPassiveMode(false);
  if (!OpenDocument(path)) {
    // The document said why; a file that cannot be read is offered no more.
    RecentFileList::Remove(path);
    UpdateRecentFiles();
  }
  return true;
}

// Builds the numbered entries anew from the stored list. Each old action leaves actions_ before it
// is deleted, otherwise UpdateActions would use a dangling pointer.
void CMainFrame::UpdateRecentFiles() {
  if (recentMenu_ == nullptr) return;
  for (QAction* action : recentActions_) {
    actions_.erase(action->data().toInt());
    delete action;
  }
  recentActions_.clear();
  const std::vector<std::string> files = RecentFileList::Load();
  // No more entries than there are ids from the first to the last, both included; further files
  // are not shown.
  const int count = std::min(static_cast<int>(files.size()), kCmdRecentFileLast - kCmdRecentFileFirst + 1);
  for (int i = 0; i < count; ++i) {
    const int command = kCmdRecentFileFirst + i;
    // The path is put in last, so a "%1" inside a file name is not taken for a place to fill. The
    // first entry reads "&1 " and then the path, with 1 as its access key.
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(files[i])), this);
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    recentMenu_->insertAction(recentPlaceholder_, action);
    actions_[command] = action;
    recentActions_.push_back(action);
  }
  recentPlaceholder_->setVisible(recentActions_.empty());
}

bool CMainFrame::RunMerge(int) {
  QString path;
  // Choosing the open file brings the chooser back after the message; the loop ends with another
  // file or with Cancel.
  for (;;) {
    path = chooser_ ? chooser_(false) : CDataFileDialog::GetOpenFileName(this);
    if (path.isEmpty()) return true;
    // Merged into itself every check would be there twice.
    if (!SameFile(path.toStdString(), doc_->GetPathName())) break;
    kv::MessageBox(this, QStringLiteral("Can not merge. This file is already opened."), kv::kMbOk | kv::kMbIconStop);
  }
  try {
    // The change object spans the whole merge, and the wait window lives inside it. An exception
    // destroys both before the handler runs, so the message box does not come up while the wait
    // window is still there.
    const CCorvaneDoc::ContentsChange change(*doc_, CCorvaneDoc::ContentsChange::kAdded);
    tesselui::CWaitState wait(QStringLiteral("loading file, please wait ..."), {}, nullptr, this);
    wait.Run([&] { manager_.MergeDataFile(path.toStdString()); });
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QStringLiteral("Unable to load information.\n%1").arg(QString::fromUtf8(error.Message())),
                   kv::kMbOk | kv::kMbIconStop);
    return true;
  } catch (const std::exception& error) {
    kv::MessageBox(this, QString::fromUtf8(error.what()), kv::kMbOk | kv::kMbIconStop);
    return true;
  }
  // The merged items are not in the document's own file yet, so it counts as changed. After a
  // failure the returns above leave the flag as it was.
  doc_->SetModifiedFlag(true);
  UpdateTitle();
  return true;
}

bool CMainFrame::RunFileSaveAs(int) { return SaveAs(), true; }

bool CMainFrame::RunAppExit(int) { return close(), true; }

bool CMainFrame::RunViewToolbar(int) {
  toolBar_->setVisible(!toolBar_->isVisibleTo(this));
  return true;
}

bool CMainFrame::RunViewStatusbar(int) {
  statusBar()->setVisible(!statusBar()->isVisibleTo(this));
  return true;
}

bool CMainFrame::RunViewBar(int) {
  ShowBar(!IsBarShown());
  return true;
}

bool CMainFrame::RunViewPane(int command) {
  // Any command other than kCmdViewGroups means the information pane.
  QWidget* pane = command == kCmdViewGroups ? static_cast<QWidget*>(container_->GroupView()) : container_->InfoView();
  container_->ShowPane(pane, pane != nullptr && !pane->isVisibleTo(this));
  return true;
}

bool CMainFrame::RunNextPane(int command) {
  ActivatePane(command == kCmdPrevPane ? -1 : 1);
  return true;
}

bool CMainFrame::RunLogger(int) {
  // Without a logger nothing happens. The check mark follows by itself, because OnCommand calls
  // UpdateActions afterwards.
  if (Logger::FileLogger* logger = Logger::LoggerManager::GetLogger()) {
    if (logger->IsStarted()) {
      logger->Stop();
    } else {
      logger->Start();
    }
  }
  return true;
}

bool CMainFrame::RunShowHide(int) {
  // A minimised window counts as hidden, so the command brings it back instead of hiding it.
  if (isVisible() && !isMinimized()) {
    HideToTray();
  } else {
    ShowAndRaise();
  }
  return true;
}

bool CMainFrame::RunHideWindow(int) {
  HideToTray();
  return true;
}

// "File Comment...", and the comment shown when a file is opened: a kept
// edit is a change of the document.
bool CMainFrame::RunEditComment(int) {
  CCommentDialog dialog(doc_->GetComment(), this);
  if (dialog.exec() == QDialog::Accepted) doc_->SetComment(dialog.GetComment());
  return true;
}

bool CMainFrame::RunTipOfTheDay(int) {
  TipOfTheDayDialog(this).exec();
  return true;
}

bool CMainFrame::RunFind(int) {
  // The search starts in the selected group; with a check, a filter or nothing selected it covers
  // the root group.
  std::uint32_t group = kRootGroupId;
  if (CGroupView* groups = container_->GroupView()) {
    const ItemPtr item = manager_.GetItem(groups->SelectedId());
    if (item && item->is_group() && !item->is_filter()) group = item->id();
  }
  // There is one search window at a time. While it is open it is reused with the new group; it
  // deletes itself when closed, and the next search makes another.
  auto* dialog = FindDialog();
  if (dialog == nullptr) {
    dialog = new CFindItemDialog(manager_, this, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A saved search shows in the groups tree, its name ready to be edited.
    dialog->SetFilterShower([this](std::uint32_t id) {
      if (container_->GroupView() == nullptr) return false;
      // The order counts: the views get the new item first, and only then can the tree open its
      // name for editing. False tells the dialog that there is no tree to show it in.
      doc_->SendToViews(kv::kMsgNewItem, id, 0);
      doc_->SetModifiedFlag(true);
      doc_->SendToViews(kv::kMsgGroupNameOrFilter, id, 0);
      return true;
    });
    findDialog_ = dialog;
  }
  dialog->SetGroup(group);
  if (dialog->isMinimized()) dialog->showNormal();
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return true;
}

CFindItemDialog* CMainFrame::FindDialog() const { return qobject_cast<CFindItemDialog*>(findDialog_.data()); }

void CMainFrame::ShowStartupTip() {
  // Shown without exec(), so the start of the program goes on while the tip is open; it deletes
  // itself when closed.
  auto* tip = new TipOfTheDayDialog(this);
  tip->setAttribute(Qt::WA_DeleteOnClose);
  startupTip_ = tip;
  tip->show();
}

bool CMainFrame::RunAbout(int) {
  CAboutDialog(this).exec();
  return true;
}

bool CMainFrame::RunAddinManager(int) {
  CAddinManagerDialog(this).exec();
  return true;
}

bool CMainFrame::RunOptions(int) {
  OptionsDialog(&cfg::GetCfgr("Application"), OptionsDialog::kApplication, this).exec();
  return true;
}

// The leading :: in the call picks the free function. The plain name would find this member, which
// takes a command id and not a window.
bool CMainFrame::RunServiceOptions(int) {
  ::RunServiceOptions(this);
  return true;
}

bool CMainFrame::RunOptionsDistribution(int) {
  OptionsDistributionDialog(this).exec();
  return true;
}

// "Alert Repository...": the repository's editor over a copy; after OK the
// repository takes the copy and is saved to its file.
bool CMainFrame::RunAlertRepository(int) {
  manager_.EditAlertRepository();
  return true;
}

bool CMainFrame::RunExport(int command) {
  // Qualified because this class has a member of the same name, which would hide the free
  // function; RunReport does likewise.
  monitor::RunExport(this, manager_, command);
  return true;
}

// The timer stays off while the settings are edited, and after Cancel until
// the next change or start.
bool CMainFrame::RunAutoExportSettings(int) {
  exportTimer_.stop();
  CAutoExportDialog dialog(AutoExportSettings::Read(), this);
  if (dialog.exec() != QDialog::Accepted) return true;
  AutoExportSettings settings = dialog.Settings();
  // Blanks around the file and the folder are removed before both are stored, since the export
  // reads the settings back from there.
  settings.xmlFile = bastrel::Trim(settings.xmlFile);
  settings.htmlFolder = bastrel::Trim(settings.htmlFolder);
  settings.Write();
  ArmExportTimer();
  return true;
}

bool CMainFrame::RunReport(int) {
  monitor::RunReport(this, manager_);
  return true;
}

bool CMainFrame::IsSendMailEnabled(int) const { return CanSendMail(); }

bool CMainFrame::RunSendMail(int) {
  SendFeedbackMail(this);
  return true;
}

bool CMainFrame::RunWebPage(int command) {
  OpenWebPage(this, QString::fromLatin1(command == kCmdHomePage ? kHomePageUrl : kMoreChecksUrl));
  return true;
}

bool CMainFrame::RunHelp(int command) {
  OpenHelpPage(this, command);
  return true;
}

bool CMainFrame::RunDocCommand(int command) { return doc_->OnCommand(command); }

bool CMainFrame::RunGroupsCommand(int command) {
  // ActiveListFor also decides in IsGroupsCommandEnabled, so the pane that was asked whether the
  // command may run is the one that runs it.
  if (CHostView* list = ActiveListFor(command)) {
    list->RunCommand(command);
    return true;
  }
  return container_->GroupView() != nullptr && container_->GroupView()->OnCommand(command);
}

bool CMainFrame::RunNewCheck(int command) {
  if (auto* host = qobject_cast<CHostView*>(container_->HostView())) host->RunCommand(command);
  return true;
}

// The false goes on through OnCommand, so a kWmCommand message for such a command is answered with
// 0.
bool CMainFrame::RunNothing(int) { return false; }

// The numbers are the order in which ActivatePane goes round and also what kMsgGetView passes in
// wParam. Another number gives null.
QWidget* CMainFrame::Pane(int index) const {
  switch (index) {
    case 0:
      return container_->GroupView();
    case 1:
      return container_->HostView();
    case 2:
      return container_->InfoView();
    default:
      return nullptr;
  }
}

void CMainFrame::ActivatePane(int step) {
  // Stays -1 when the focus is in none of the panes; a step of 1 then starts at pane 0.
  int current = -1;
  for (int i = 0; i < 3; ++i) {
    QWidget* pane = Pane(i);
    if (pane != nullptr && pane->isAncestorOf(QApplication::focusWidget())) current = i;
  }
  for (int tried = 0, i = current; tried < 3; ++tried) {
    // Adding 3 keeps the remainder from going negative: from pane 0 a step of -1 gives (0 - 1 + 3)
    // % 3 = 2. Hidden panes are passed over, and after three tries each pane has been looked at.
    i = (i + step + 3) % 3;
    QWidget* pane = Pane(i);
    if (pane != nullptr && pane->isVisible()) {
      // Into the pane's tree or list (its focus proxy), not the pane itself:
      // the keys of the list work at once.
      pane->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void CMainFrame::OpenContextMenuAtFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || focus->window() != this || !focus->isEnabled()) return;
  // Where the Menu key would open it: the control's cursor (a list's current
  // row); the panes place their menus themselves.
  QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  // A current row scrolled out of view lies outside the control; the menu then opens at its
  // middle.
  if (!focus->rect().contains(at)) at = focus->rect().center();
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at), Qt::NoModifier);
  QApplication::sendEvent(focus, &menu);
}

void CMainFrame::ShowAndRaise() {
  // show() would leave a minimised window minimised.
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

// Answers the messages that event() passes on through kv::Dispatch; wParam and lParam mean
// something different for each, and 0 stands for not handled or not done.
std::int64_t CMainFrame::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  CGroupView* groups = container_->GroupView();
  switch (msg) {
    case kv::kMsgGetSelectedGroup: {
      const std::uint32_t id = groups != nullptr ? groups->SelectedId() : 0;
      // The tree's 0 for "nothing selected" is turned into kNoGroup, the value the askers expect.
      return id == 0 ? kv::kNoGroup : id;
    }
    case kv::kMsgLocateCheck: {
      ShowAndRaise();
      ItemPtr check = manager_.GetItem(static_cast<std::uint32_t>(wParam));
      // The check's group comes first: the list shows the checks of the selected group, so the
      // check can be selected only after that.
      if (check && groups != nullptr) groups->Select(check->parent_id());
      if (auto* host = qobject_cast<CHostView*>(container_->HostView())) {
        host->SelectCheck(static_cast<std::uint32_t>(wParam));
        host->List().setFocus(Qt::OtherFocusReason);
      }
      return 1;
    }
    case kv::kMsgLocateGroup:
      ShowAndRaise();
      if (groups != nullptr) groups->Select(static_cast<std::uint32_t>(wParam));
      return 1;
    case kv::kMsgGetView: {
      // The asker passes where to put the pane; the answer says it was put.
      auto** out = reinterpret_cast<QWidget**>(lParam);
      QWidget* pane = Pane(static_cast<int>(wParam));
      if (out == nullptr || pane == nullptr) return 0;
      *out = pane;
      return 1;
    }
    case kv::kMsgStartNow:
      // The timer is set to 0 instead of calling OnStartTimer directly. It then runs from the
      // event loop, after the countdown that sent the message has returned, and gets rid of the
      // countdown there.
      startTimer_.start(0);
      return 1;
    case kv::kMsgStatusChanged:
      if (lParam == 0) return 0;
      // lParam is a pointer to the sender's string, which must stay alive until this message has
      // been handled.
      ShowTrayText(static_cast<std::uint32_t>(wParam), *reinterpret_cast<const QString*>(lParam));
      return 1;
    case kv::kWmCommand:
      return OnCommand(static_cast<int>(wParam)) ? 1 : 0;
    case kv::kWmOutBarNotify:
      return OnBarNotify(static_cast<int>(wParam), static_cast<int>(lParam));
    case kMsgOpenCheckInfo:
      return checkInfo_->Open(static_cast<std::uint32_t>(wParam), static_cast<int>(lParam)) != nullptr ? 1 : 0;
    default:
      return 0;
  }
}

CCheckNotifyDialog* CMainFrame::Popup() const { return popup_.get(); }

CCheckNotifyDialog* CMainFrame::MakePopup() {
  // One popup serves all failures until the document is replaced; then it is dropped and the next
  // call makes another.
  if (!popup_) {
    popup_ = std::make_unique<CCheckNotifyDialog>(manager_, this);
    connect(popup_.get(), &CCheckNotifyDialog::viewCheckDataRequested, this,
            [this](std::uint32_t id) { OpenCheckInfo(this, id); });
  }
  return popup_.get();
}

bool CMainFrame::CanHideToTray() const {
  // Both are needed: an icon of this program that is set, and a desktop that shows a tray.
  return tray_ != nullptr && tray_->CurrentIcon() != -1 && CTrayNotificationWnd::IsAvailable();
}

void CMainFrame::HideToTray() {
  // Without a tray icon a hidden window could only be found again by
  // starting the program a second time: minimise instead.
  if (CanHideToTray()) {
    hide();
  } else if (!isMinimized()) {
    showMinimized();
  }
}

// Shows a change of status at the tray icon if the settings ask for it. With EVENT_FAILURES,
// osError blinks and osOk does not; EVENT_BOTH takes the two. Any other status changes neither the
// icon nor the tip.
void CMainFrame::ShowTrayText(std::uint32_t status, const QString& path) {
  const cfg::EventOption option = Config().GetNotifyToTray();
  const bool failed = status == static_cast<std::uint32_t>(osError);
  const bool restored = status == static_cast<std::uint32_t>(osOk);
  const bool wanted = (failed && (option == cfg::EVENT_FAILURES || option == cfg::EVENT_BOTH)) ||
                      (restored && (option == cfg::EVENT_RESTORATIONS || option == cfg::EVENT_BOTH));
  if (wanted) {
    const QString text = QString::fromStdString(
        bastrel::Format(failed ? kTrayFailedText : kTrayRestoredText, path.toStdString().c_str()));
    tray_->StartBlink(failed ? kTrayFailed : kTrayRestored);
    tray_->SetTip(text);
    // The user away from the window hears of it from the desktop.
    if (!isVisible() || isMinimized()) {
      balloon_->Show(QString::fromLatin1(kAppTitle), text,
                     QString::fromLatin1(failed ? "dialog-error" : "dialog-information"));
    }
  }
  // Every call starts the time anew, wanted or not, so the text stays until kTrayTextMs after the
  // latest status.
  trayTextTimer_.start(kTrayTextMs);
}

void CMainFrame::EndTrayText() {
  trayTextTimer_.stop();
  tray_->StopBlink();
  tray_->SetTip(QString::fromLatin1(kAppTitle));
}

bool CMainFrame::RestorePlacement() {
  cfg::Configurator& config = Config();
  const bool restored = kv::CKvWindowPlacement::RestoreFrom(config, kMainWindowSection, kWindowPosValue, this);
  // The normal position is restored first and the maximised state added on top, so that leaving it
  // brings back the stored size. The answer tells only about the position.
  if (config.ReadInt(kMainWindowSection, "Is Zoomed", 0) != 0) setWindowState(windowState() | Qt::WindowMaximized);
  return restored;
}

void CMainFrame::MoveOnScreen() {
  const QRect now = geometry();
  const QRect there = kv::CKvWindowPlacement::OnAScreen(now);
  if (there != now) setGeometry(there);
}

void CMainFrame::showEvent(QShowEvent* event) {
  // From now on the bar's width is a real one; ShowBar and SaveBarState do not trust it before.
  laidOut_ = true;
  QMainWindow::showEvent(event);
  // Back from the tray onto a screen that may be gone since.
  if (!isMaximized() && !isMinimized()) MoveOnScreen();
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isVisible() && windowState() == Qt::WindowNoState) {
    // Restored from minimised or maximised.
    MoveOnScreen();
  }
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  if (Config().ReadInt("Program", "Minimize To Tray", 1) != 0 && CanHideToTray()) {
    // Hidden once the minimising has settled.
    QTimer::singleShot(0, this, [this] {
      // Tested again, because the window may have been restored before the timer fired.
      if (isMinimized()) hide();
    });
  }
}

bool CMainFrame::event(QEvent* e) {
  if (kv::Dispatch(this, e)) return true;
  // Shown or hidden by the program (not minimised): the Check Info windows
  // that follow this window do the same.
  if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && !e->spontaneous() && checkInfo_ != nullptr) {
    checkInfo_->MainWindowShown(e->type() == QEvent::Show);
  }
  return QMainWindow::event(e);
}

int CMainFrame::DelaySeconds() {
  cfg::Configurator& config = Config();
  // The delay applies only when a file is loaded at the start; a negative setting counts as none.
  if (!config.IsProgLoadStartupFile()) return 0;
  return std::max(0, config.ReadInt("Program", "Delay Checks Start", 0));
}

// The countdown window only shows the wait and offers "Start Now"; startTimer_ is what starts the
// checks. Short delays show no window, and if it cannot be created the delay runs without it.
void CMainFrame::DelayChecksStart() {
  const int seconds = DelaySeconds();
  if (seconds > kCountdownMinSeconds) {
    auto* countdown = new tesselui::CWaitWnd(this);
    countdown->setObjectName("countdown");
    countdown->SetText(QString::fromStdString(bastrel::Format(kCountdownText, seconds)));
    const std::uint32_t delayMs = static_cast<std::uint32_t>(seconds) * 1000u;
    countdown->SetRoutine(
        [delayMs, countdown](std::uint32_t call, void*) -> std::uint32_t {
          // Call 0 asks for the whole length, the others for the time gone by: a delay of 60 s
          // gives 60000, and after 15 s the position is about 15000.
          if (call == 0) return delayMs;
          return static_cast<std::uint32_t>(countdown->StartTime().msecsTo(QDateTime::currentDateTime()));
        },
        nullptr);
    countdown->SetButton(true, QStringLiteral("Start Now"));
    countdown->SetNotifyWindow(this);
    if (countdown->Create()) {
      countdown->show();
      countdown_ = countdown;
    } else {
      delete countdown;
    }
  }
  startTimer_.start(seconds * 1000);
}

// Reached when the delay is over or after "Start Now". The countdown stays until the start routine
// has returned, and the title is refreshed because that routine may have opened a document.
void CMainFrame::OnStartTimer() {
  startTimer_.stop();
  if (delayedStart_) delayedStart_();
  UpdateTitle();
  if (countdown_ != nullptr) countdown_->deleteLater();
  countdown_ = nullptr;
}

void CMainFrame::ArmExportTimer() {
  exportTimer_.stop();
  const AutoExportSettings settings = AutoExportSettings::Read();
  // QTimer takes an int of milliseconds, so longer periods are cut to about 24.8 days.
  if (settings.enabled) exportTimer_.start(static_cast<int>(std::min<std::int64_t>(settings.PeriodMs(), INT32_MAX)));
}

void CMainFrame::StartExport() {
  exportTimer_.stop();
  // If an export is still running this one is dropped; the running one arms the timer again when
  // it ends.
  if (exporting_.exchange(true)) return;
  // The last thread has done its work by now, so the wait is short. It is needed all the same:
  // assigning to a std::thread that is still joinable ends the program.
  if (exportThread_.joinable()) exportThread_.join();
  const AutoExportSettings settings = AutoExportSettings::Read();
  // The settings are copied into the thread, so editing them meanwhile does not affect an export
  // under way.
  exportThread_ = std::thread([this, settings] {
    const bool ok = RunAutoExport(manager_, settings);
    exporting_ = false;
    // Timers belong to the main thread: the re-arming goes there.
    QMetaObject::invokeMethod(
        this,
        [this, ok] {
          ArmExportTimer();
          emit exportFinished(ok);
        },
        Qt::QueuedConnection);
  });
}

void CMainFrame::StopExport() {
  exportTimer_.stop();
  // Waits until a running export has finished, however long that takes.
  if (exportThread_.joinable()) exportThread_.join();
}

void CMainFrame::SaveLayout() {
  cfg::Configurator& config = Config();
  if (container_->GroupView() != nullptr) {
    config.WriteInt(kGroupViewSection, "Show", container_->GroupView()->isVisibleTo(this) ? 1 : 0);
  }
  if (container_->InfoView() != nullptr) {
    config.WriteInt(kInfoViewSection, "Show", container_->InfoView()->isVisibleTo(this) ? 1 : 0);
  }
  config.WriteInt("Program", "View Toolbar", toolBar_->isVisibleTo(this) ? 1 : 0);
  config.WriteInt("Program", "View Statusbar", statusBar()->isVisibleTo(this) ? 1 : 0);
  config.WriteInt(kMainWindowSection, "Is Zoomed", isMaximized() ? 1 : 0);
  kv::CKvWindowPlacement::SaveTo(config, kMainWindowSection, kWindowPosValue, this);
  SaveBarState();
  container_->SaveSizes();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Only a close that comes from the window system, such as the title bar's button, is turned into
  // minimising. close() from the Exit command is not spontaneous, so it really ends the program.
  if (!property("closing").toBool() && Config().ReadInt("Program", "Close Button As Minimize", 0) != 0 &&
      event->spontaneous()) {
    // Minimised, then hidden to the tray when there is one and the settings
    // say so; without a tray the window goes to the task bar.
    event->ignore();
    showMinimized();
    return;
  }
  if (property("closing").toBool()) {
    // Asked to end from outside (the restart): nobody is there to answer.
    EndUnanswered();
  } else if (!SaveModified()) {
    event->ignore();
    return;
  } else {
    CloseDocument();
  }
  // Stored only once closing is certain; after Cancel the settings stay as they were.
  SaveLayout();
  event->accept();
  // The monitor ends with its main window: its Check Info windows and the
  // popup, which have no owner, would otherwise keep it running unseen.
  checkInfo_->CloseAll();
  if (popup_) popup_->close();
  QCoreApplication::quit();
}

}  // namespace monitor
