// The monitor's main window: menus, tool bar and status bar around the
// container of the panes; the countdown before the checks start; the title
// with the passive mode; the answers to the views' questions about panes and
// selection; and the automatic export on its timer.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "monitor/shell/addin_checks.h"
#include "platform/ui/window_message.h"

class GlobalManager;
class QAction;
class QMenu;
class QToolBar;

namespace kv {
class CGfxOutBarCtrl;
class CGfxSplitterWnd;
}  // namespace kv

namespace monitor {

class CCorvaneDoc;
class CCheckInfoWindows;
class CContainerView;
class CHostView;
class CCheckNotifyDialog;
class CFindItemDialog;
class CTrayNotificationWnd;
class CTrayTooltipCtrl;
class EventForwarder;
class TrayBalloon;

enum FrameCommand : int {
  kCmdFileNew = 57600,
  kCmdFileOpen = 57601,
  kCmdFileSaveAs = 57604,
  // The recent files of the File menu, newest first.
  kCmdRecentFileFirst = 57616,
  kCmdRecentFileLast = 57631,
  kCmdOpenPassive = 285,
  kCmdMerge = 300,
  kCmdExportXml = 247,
  kCmdExportHtml = 249,
  kCmdExportWml = 251,
  kCmdReport = 143,
  kCmdFind = 142,
  kCmdServiceOptions = 283,
  kCmdAddinManager = 291,
  kCmdTipOfTheDay = 32828,
  kCmdAbout = 57664,
  kCmdSendMail = 223,
  kCmdHomePage = 230,
  kCmdMoreChecks = 305,
  kCmdAppExit = 57665,
  kCmdAddHost = 32777,
  kCmdViewToolbar = 59392,
  kCmdViewStatusbar = 59393,
  kCmdViewGroups = 32772,
  kCmdViewInfo = 32773,
  kCmdViewBar = 331,
  kCmdNextPane = 32438,
  kCmdPrevPane = 33092,
  kCmdLogger = 138,
  kCmdShowHide = 32812,
  kCmdHideWindow = 32775,
  kCmdOptions = 32774,
  kCmdAlertRepository = 32823,
  kCmdOptionsDistribution = 355,
  kCmdAutoExportSettings = 302,
  kCmdHelpContents = 57667,
  kCmdHelpIndex = 57666,
  kCmdHelpSearch = 57668,
};

// The countdown's text and the delay below which none is shown.
inline constexpr const char* kCountdownText = "waiting %d seconds before checks starting.";
inline constexpr int kCountdownMinSeconds = 3;
inline constexpr const char* kPassiveSuffix = " [Passive Mode]";
// The application's title: the tray icon's tip at rest.
inline constexpr const char* kAppTitle = "Corvane";
inline constexpr const char* kTrayFailedText = "[%s] - Failed";
inline constexpr const char* kTrayRestoredText = "[%s] - Restored";
// How long the tray tells of a failure or restoration (timer 10).
inline constexpr int kTrayTextMs = 4000;
// Where the main window's placement is kept (a 44-byte "Window Pos" record)
// and whether it was maximised ("Is Zoomed").
inline constexpr const char* kMainWindowSection = "Main Window";

class CMainFrame : public QMainWindow, public kv::MessageTarget {
  Q_OBJECT

 public:
  explicit CMainFrame(GlobalManager& manager, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CCorvaneDoc& Doc() const { return *doc_; }
  CContainerView* Container() const { return container_; }
  // The outlook bar ("Corvane Bar") in the splitter's first column.
  kv::CGfxOutBarCtrl* Bar() const { return bar_; }
  kv::CGfxSplitterWnd* BarSplitter() const { return barSplitter_; }
  GlobalManager& Manager() const { return manager_; }
  // The open Check Info windows (OpenCheckInfo reaches them through 1225).
  CCheckInfoWindows& CheckInfo() const { return *checkInfo_; }

  // Every command of the menus and the tool bar, by id.
  QAction* Action(int command) const;
  // What the command table says of the command now; false for a number the
  // main window does not run.
  bool IsCommandEnabled(int command) const;
  bool OnCommand(int command);

  // ---- the command table's rules and handlers (see command_table.h) ----
  bool IsLoggerCommandEnabled(int command) const;
  bool IsSaveEnabled(int command) const;
  bool IsDocCommandEnabled(int command) const;
  bool IsGroupsCommandEnabled(int command) const;
  bool IsNewCheckCommandEnabled(int command) const;
  // Whether the checks list is the active view (it, not the groups tree,
  // had the focus last): the main menu's and the toolbar's cut, copy,
  // paste and delete then act on the checks selected in it.
  bool IsCheckListActive() const { return checkListActive_; }
  bool RunFileNew(int command);
  bool RunFileOpen(int command);
  bool RunFileSave(int command);
  bool RunFileSaveAs(int command);
  bool IsRecentFileEnabled(int command) const;
  // The recent file opened, its checks started; a file that is gone or
  // cannot be read is taken off the list.
  bool RunRecentFile(int command);
  // Another data file's groups and checks joined into the open document.
  bool RunMerge(int command);
  // The find window on the group selected (the top group when a filter or
  // nothing is); one at a time, brought to the front when it is open.
  bool RunFind(int command);
  CFindItemDialog* FindDialog() const;
  bool RunAppExit(int command);
  bool RunViewToolbar(int command);
  bool RunViewStatusbar(int command);
  bool RunViewBar(int command);
  bool RunViewPane(int command);
  bool RunNextPane(int command);
  bool RunLogger(int command);
  bool RunShowHide(int command);
  bool RunHideWindow(int command);
  bool RunEditComment(int command);
  bool RunTipOfTheDay(int command);
  // Tip of the Day at start: a window beside the main one that nothing
  // waits for (closing it deletes it).
  void ShowStartupTip();
  QDialog* StartupTip() const { return startupTip_; }
  bool RunAbout(int command);
  bool RunAddinManager(int command);
  bool RunOptions(int command);
  bool RunServiceOptions(int command);
  bool RunAlertRepository(int command);
  bool RunExport(int command);
  bool RunAutoExportSettings(int command);
  bool RunReport(int command);
  bool IsSendMailEnabled(int command) const;
  bool RunSendMail(int command);
  bool RunWebPage(int command);
  bool RunHelp(int command);
  bool RunOptionsDistribution(int command);
  bool RunDocCommand(int command);
  bool RunGroupsCommand(int command);
  bool RunNewCheck(int command);
  // The commands whose windows are not built: never enabled, never run.
  bool RunNothing(int command);
  void UpdateActions();
  void UpdateTitle();
  // The File menu's recent files from the stored list.
  void UpdateRecentFiles();

  // Opens path (empty: a new document) and fills the views.
  bool OpenDocument(const std::string& path);
  bool NewDocument();
  // What File > New, Open, Open in passive mode and a file handed over by a
  // second start do: "Save changes to ...?" first (Cancel: nothing changes),
  // then the manager's passive mode, then path (empty: a new document).
  bool ReplaceDocument(const std::string& path, bool passive);

  // "Save changes to ...?" (Yes, No, Cancel) when the document is modified.
  // Yes saves (Save As for a new document); false when the user cancelled or
  // the save failed. No gives the changes and their backup up.
  bool SaveModified();
  // The end of the program where nobody may answer (a session ending, a
  // restart asked for from outside): unsaved changes go to the crash backup,
  // which the next start offers; an unmodified document is closed. Once.
  void EndUnanswered();
  // The unsaved changes written to the crash backup now (the desktop session
  // is ending); the document stays open.
  void KeepForRecovery();
  bool IsDocumentClosed() const { return documentClosed_; }

  // What Open and Save As ask for; the default is the file dialog.
  using FileChooser = std::function<QString(bool save)>;
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  // The application's delayed start, run when the countdown ends.
  void SetDelayedStart(std::function<void()> start) { delayedStart_ = std::move(start); }
  // Starts the countdown (timer 12) from the settings.
  void DelayChecksStart();
  // The seconds the countdown waits: "Delay Checks Start", counted only
  // when a start-up file is loaded.
  static int DelaySeconds();
  tesselui::CWaitWnd* Countdown() const { return countdown_; }
  bool IsStartPending() const { return startTimer_.isActive(); }

  // The size, place and state the window had at its last close ("Is
  // Zoomed" maximises it); a place on no screen comes back on one. False
  // when none was stored.
  bool RestorePlacement();
  // A window that meets no screen is moved onto the primary one.
  void MoveOnScreen();

  // The automatic export's timer (11) from its settings; the export runs on
  // a worker, and the timer is armed again when it ends.
  void ArmExportTimer();
  bool IsExportArmed() const { return exportTimer_.isActive(); }
  void StartExport();
  // Waits for an export under way (at shutdown).
  void StopExport();
  // The manager's events reach the views through this.
  EventForwarder* Forwarder() const { return forwarder_; }

  // The notification area: the icon, the log window beside it, balloons.
  CTrayNotificationWnd* Tray() const { return tray_; }
  CTrayTooltipCtrl* TrayWindow() const { return trayWindow_.get(); }
  TrayBalloon* Balloon() const { return balloon_; }
  // The notification popup, made on the first notable change (null before).
  CCheckNotifyDialog* Popup() const;
  CCheckNotifyDialog* MakePopup();
  // Whether hiding the window leaves a way back: a tray shows our icon.
  bool CanHideToTray() const;
  // Hides to the tray where there is one, else minimises.
  void HideToTray();
  // Message 2028 to the frame: the tray tells of a failure (status 3) or a
  // restoration (2) of the check at path, per "Notify To Tray".
  void ShowTrayText(std::uint32_t status, const QString& path);
  bool IsTrayTextShown() const { return trayTextTimer_.isActive(); }
  void EndTrayText();

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 signals:
  void exportFinished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* e) override;

 private:
  // The checks list when it is the active view and the command is one it
  // answers in place of the groups tree; else null.
  CHostView* ActiveListFor(int command) const;
  void BuildMenus();
  void BuildBar();
  void RestoreBarState();
  void SaveBarState();
  void ShowBar(bool show);
  bool IsBarShown() const;
  std::int64_t OnBarNotify(int notification, int row);
  // A group for a new check: a selected filter gives way to the group
  // remembered last; false when nothing is selected.
  bool SelectGroupForNewCheck();
  QAction* AddAction(QMenu* menu, QAction* action);
  void OnStartTimer();
  void SaveLayout();
  void ActivatePane(int step);
  // Shift+F10: the context menu of the control with the focus.
  void OpenContextMenuAtFocus();
  QWidget* Pane(int index) const;
  void ShowAndRaise();
  bool SaveAs();
  // Save to the document's path, or Save As without one.
  bool Save();
  // The document's close step (auto-save, no backup left), once.
  void CloseDocument();

  GlobalManager& manager_;
  std::unique_ptr<CCorvaneDoc> doc_;
  bool checkListActive_ = false;
  EventForwarder* forwarder_ = nullptr;
  CContainerView* container_ = nullptr;
  kv::CGfxSplitterWnd* barSplitter_ = nullptr;
  kv::CGfxOutBarCtrl* bar_ = nullptr;
  std::vector<AddinCheck> addins_;
  // The bar's width while it is hidden (stored at close all the same).
  int barWidth_ = 0;
  // The last plain group selected in the groups tree (first the top one).
  std::uint32_t rememberedGroup_ = 0;
  CCheckInfoWindows* checkInfo_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  std::map<int, QAction*> actions_;
  // Where the recent files go: before the placeholder shown while the list
  // is empty.
  QMenu* recentMenu_ = nullptr;
  QAction* recentPlaceholder_ = nullptr;
  std::vector<QAction*> recentActions_;
  FileChooser chooser_;
  std::function<void()> delayedStart_;
  QPointer<tesselui::CWaitWnd> countdown_;
  QPointer<QDialog> startupTip_;
  QPointer<QDialog> findDialog_;
  QTimer startTimer_;
  QTimer exportTimer_;
  std::thread exportThread_;
  std::atomic<bool> exporting_{false};
  CTrayNotificationWnd* tray_ = nullptr;
  std::unique_ptr<CTrayTooltipCtrl> trayWindow_;
  TrayBalloon* balloon_ = nullptr;
  std::unique_ptr<CCheckNotifyDialog> popup_;
  QTimer trayTextTimer_;
  bool documentClosed_ = false;
  // Shown once at least: the bar and the panes have sizes of their own.
  bool laidOut_ = false;
};

}  // namespace monitor
