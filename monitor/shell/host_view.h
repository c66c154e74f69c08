// The pane that lists the checks of the group (or filter) chosen in the
// groups tree: one row per check, drawn from the container on demand. From
// it the user starts, stops, holds, checks now and deletes checks, copies,
// cuts and pastes them, adds new ones and opens their properties.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

#include "monitor/shell/addin_checks.h"
#include "platform/ui/kv_list_ctrl.h"
#include "platform/ui/window_message.h"

class GlobalManager;
class QAction;
class QMenu;

namespace monitor {

class CheckListModel;
class CCorvaneDoc;
class CPaneHeader;

// Commands of the checks list (the ids its menus have always used).
enum HostViewCommand : int {
  kHostCmdNewPing = 32847,
  kHostCmdNewPort = 32848,
  kHostCmdNewFtp = 32849,
  kHostCmdNewHttp = 32850,
  kHostCmdNewDiskSpace = 236,
  kHostCmdNewExternal = 238,
  kHostCmdNewDatabase = 239,
  kHostCmdNewScript = 241,
  kHostCmdNewProcess = 275,
  kHostCmdNewEventLog = 277,
  kHostCmdNewNtService = 276,
  kHostCmdDelete = 32838,
  kHostCmdDelete2 = 32856,
  kHostCmdProperties = 32845,
  kHostCmdProperties2 = 32855,
  kHostCmdStart = 32843,
  kHostCmdCheckNow = 33030,
  kHostCmdStop = 32844,
  kHostCmdStop2 = 32854,
  kHostCmdHold = 361,
  kHostCmdCopy = 57634,
  kHostCmdCut = 57635,
  kHostCmdPaste = 57637,
  kHostCmdSelectAll = 130,
  kHostCmdColumnHost = 32810,
  kHostCmdColumnCheckType = 32811,
  kHostCmdColumnStatus = 32813,
  kHostCmdColumnInterval = 32814,
  kHostCmdColumnAlerts = 32809,
  kHostCmdColumnDescription = 32815,
  kHostCmdColumnPath = 145,
  kHostCmdShowGrid = 32819,
  kHostCmdLocateCheck = 295,
  kHostCmdAddinFirst = 30000,
  kHostCmdAddinLast = 30499,
  // A check's own popup actions: 9000 + the action's index.
  kHostCmdPopupActionFirst = 9000,
};

// The view's own message: the selected check changed (0, check id).
inline constexpr int kMsgSelectionChanged = kv::kWmUser + 100;

// The settings section of the view.
inline constexpr const char* kHostViewSection = "Host View";

// The list control: a table over the model with the list's keys and drags.
class CCheckListCtrl : public kv::CKvListCtrl {
  Q_OBJECT
 public:
  explicit CCheckListCtrl(QWidget* parent = nullptr);

 Q_SIGNALS:
  void enterPressed();
  void deletePressed();
  // A drag of the selected rows ended as a move.
  void movedOut();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void startDrag(Qt::DropActions supported) override;
};

class CHostView : public QWidget, public kv::MessageTarget {
  Q_OBJECT
 public:
  // The view registers with document to hear the view messages and talks
  // to the other views through it (null: it talks to none).
  CHostView(GlobalManager& manager, CCorvaneDoc* document, QWidget* parent = nullptr);
  ~CHostView() override;

  // The window asked to locate a check (message 2036).
  void SetMainFrame(QObject* frame) { frame_ = frame; }

  CCheckListCtrl& List() const { return *list_; }
  CheckListModel& Model() const { return *model_; }
  QString CaptionText() const;
  // The group or filter shown, kNoGroup when none.
  std::uint32_t ShownGroup() const { return shown_; }
  bool ShowsFilter() const;

  // The selected checks in row order, and the one with the focus.
  std::vector<std::uint32_t> SelectedIds() const;
  // Clears the selection and selects and shows the check's row.
  bool SelectCheck(std::uint32_t id);

  // A command's action (disabled while it cannot run); null for ids the
  // view does not have.
  QAction* Action(int command) const;
  // Runs a command as its menu entry would (the enabled state aside).
  void RunCommand(int command);
  // Brings every action's enabled and checked state up to date.
  void UpdateActions();
  // The context menu as it would open now (the caller owns it).
  QMenu* BuildContextMenu();

  // Column kinds in display order (the hidden ones left out).
  std::vector<int> ShownColumns() const;
  void SaveSettings() const;

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 Q_SIGNALS:
  // The data file changed (rows added, moved, deleted, properties); the
  // document has been marked modified already.
  void documentModified();
  void closeRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void MakeActions();
  void LoadSettings();
  void ShowGroup(std::uint32_t id);
  // Shows the shown group's checks again, keeping the selection.
  void Reshow();
  void AnnounceSelection();
  QString GroupCaption(std::uint32_t id) const;
  std::vector<std::uint32_t> ChecksOf(std::uint32_t group) const;
  void SetColumnShown(int kind, bool shown);
  void SortAgain();
  bool IsPlainGroupShown() const;

  void DoStartStop(int command);
  void DoDelete();
  void DoProperties();
  void DoNewCheck(int command);
  void DoCopy(bool cut);
  void DoPaste();
  void DoLocate();
  void DoPopupAction(int index);
  void SendToViews(int msg, std::uint64_t wParam, std::int64_t lParam);
  void MarkModified();

  GlobalManager& manager_;
  CCorvaneDoc* views_ = nullptr;
  QPointer<QObject> frame_;
  CPaneHeader* header_ = nullptr;
  CCheckListCtrl* list_ = nullptr;
  CheckListModel* model_ = nullptr;
  std::map<int, QAction*> actions_;
  // The installed check add-ins, as the "New" menu offers them.
  std::vector<AddinCheck> addins_;
  std::uint32_t shown_ = kv::kNoGroup;
  std::map<std::uint32_t, std::uint32_t> selectedOf_;
  std::uint32_t announced_ = 0;
  bool adding_ = false;
  // The popup actions of the selected check when the menu was built.
  std::vector<std::string> popupActions_;
  std::uint32_t popupCheck_ = 0;
};

}  // namespace monitor
