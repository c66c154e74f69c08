// The information pane below the checks list: a caption with a close button
// over three panels that tabs at the bottom switch between, the log, the
// statistics of the chosen group and the properties of the chosen check. It
// hands each view message to the panel it concerns.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "platform/ui/window_message.h"

class GlobalManager;
class QStackedWidget;
class QToolButton;

namespace kv {
class CKvFlatTabCtrl;
}  // namespace kv

namespace monitor {

class CCorvaneDoc;
class CLogView;
class CPaneHeader;
class CPropView;
class CStatView;

enum InfoViewTab : int { kInfoTabLog = 0, kInfoTabStatistics = 1, kInfoTabProperties = 2 };

enum InfoViewCommand : int {
  kInfoCmdClose = 106,
  kInfoCmdShowStatistics = 33094,
  kInfoCmdShowLog = 33095,
};

class CInfoView : public QWidget, public kv::MessageTarget {
  Q_OBJECT
 public:
  // The view hears the view messages through document (null: none).
  CInfoView(GlobalManager& manager, CCorvaneDoc* document, QWidget* parent = nullptr);
  ~CInfoView() override;

  // The main window: asked for the selected group (2025), told to locate a
  // check (2036) and given the panels' window commands.
  void SetMainFrame(QObject* frame);

  CLogView* LogView() const { return log_; }
  CStatView* StatView() const { return stat_; }
  CPropView* PropView() const { return prop_; }
  kv::CKvFlatTabCtrl* Tabs() const { return tabs_; }
  QToolButton* CloseButton() const;

  // Shows the tab's panel (and hides the others).
  void SelectTab(int tab);
  int CurrentTab() const;
  void RunCommand(int command);

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override;

 private:
  // The group the statistics follow: the one selected in the groups tree.
  std::uint32_t ShownGroup() const;

  CCorvaneDoc* views_ = nullptr;
  QPointer<QObject> frame_;
  CPaneHeader* header_ = nullptr;
  kv::CKvFlatTabCtrl* tabs_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  CLogView* log_ = nullptr;
  CStatView* stat_ = nullptr;
  CPropView* prop_ = nullptr;
};

}  // namespace monitor
