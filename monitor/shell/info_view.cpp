/*
 * Keeps three panels in step with the rest of the window by turning view messages into calls on
 * them. The constructor builds panels and tabs first and registers with the document last, because
 * OnMessage uses the panels without checking them; the destructor takes the registration back.
 * Requests to the main window go out through frame_, so SetMainFrame has to be called before they
 * can reach it.
 */
#include "monitor/shell/info_view.h"

#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/pane_header.h"
#include "monitor/shell/properties_view.h"
#include "monitor/shell/statistic_view.h"
#include "platform/ui/kv_caption.h"
#include "platform/ui/kv_flat_button.h"
#include "platform/ui/kv_flat_tab_ctrl.h"

namespace monitor {

CInfoView::CInfoView(GlobalManager& manager, CCorvaneDoc* document, QWidget* parent)
    : QWidget(parent), views_(document) {
  setObjectName("infoView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new CPaneHeader(QStringLiteral("Information"), 0, this);
  header_->CloseButton()->setToolTip(QStringLiteral("Hide Panel"));
  connect(header_, &CPaneHeader::closeClicked, this, [this] { RunCommand(kInfoCmdClose); });
  layout->addWidget(header_);

  panels_ = new QStackedWidget(this);
  log_ = new CLogView;
  stat_ = new CStatView(manager);
  prop_ = new CPropView(manager);
  // The order of adding fixes the stack indexes, and these must equal the InfoViewTab values (log
  // 0, statistics 1, properties 2): tabs and panels are matched by number alone.
  panels_->addWidget(log_);
  panels_->addWidget(stat_);
  panels_->addWidget(prop_);
  layout->addWidget(panels_, 1);

  tabs_ = new kv::CKvFlatTabCtrl(this);
  tabs_->setObjectName("infoTabs");
  tabs_->setProperty("ctrlId", 111);
  tabs_->setFont(header_->Caption()->GetFont());
  tabs_->InsertItem(kInfoTabLog, "Log", "Log messages");
  tabs_->InsertItem(kInfoTabStatistics, "Statistics", "Statistic for checks in selected group");
  tabs_->InsertItem(kInfoTabProperties, "Properties", "Properties for selected check");
  connect(tabs_, &kv::CKvFlatTabCtrl::selectionChanged, panels_, &QStackedWidget::setCurrentIndex);
  // The next-pane keys give the focus to the panel on show (the first one
  // too: the stack shows it without telling).
  connect(panels_, &QStackedWidget::currentChanged, this, [this] { setFocusProxy(panels_->currentWidget()); });
  layout->addWidget(tabs_);
  SelectTab(kInfoTabLog);
  setFocusProxy(panels_->currentWidget());

  kv::DeliverMessages(this);
  if (views_ != nullptr) views_->AddView(this);
}

QToolButton* CInfoView::CloseButton() const { return header_->CloseButton(); }

CInfoView::~CInfoView() {
  // Runs while the panels still exist, since Qt deletes child widgets later, in the base
  // destructor. The document must outlive this view, as views_ is a plain pointer.
  if (views_ != nullptr) views_->RemoveView(this);
}

void CInfoView::SetMainFrame(QObject* frame) {
  frame_ = frame;
  log_->SetMainFrame(frame);
  stat_->SetMainFrame(frame);
}

void CInfoView::SelectTab(int tab) {
  // With the three tabs added above, 0 to 2 pass, while -1 or 3 leaves the current tab as it is.
  if (tab < 0 || tab >= tabs_->GetItemCount()) return;
  tabs_->SetCurSel(tab);
  panels_->setCurrentIndex(tab);
}

int CInfoView::CurrentTab() const { return panels_->currentIndex(); }

void CInfoView::RunCommand(int command) {
  switch (command) {
    case kInfoCmdClose:
      // Sends the log's own hide command, so the close button and the log's menu entry reach the
      // main window as the same request.
      kv::Send(frame_, kv::kWmCommand, kLogCmdHidePanel, 0);
      return;
    case kInfoCmdShowStatistics:
      SelectTab(kInfoTabStatistics);
      stat_->List().setFocus(Qt::OtherFocusReason);
      return;
    case kInfoCmdShowLog:
      SelectTab(kInfoTabLog);
      log_->setFocus(Qt::OtherFocusReason);
      return;
    default:
      return;
  }
}

std::uint32_t CInfoView::ShownGroup() const {
  // With no main window to ask, the group the statistics panel reports stands in for the tree's
  // selection.
  if (frame_.isNull()) return stat_->ShownGroup();
  return static_cast<std::uint32_t>(kv::Send(frame_, kv::kMsgGetSelectedGroup));
}

std::int64_t CInfoView::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  // The check or group id sits in lParam for selection, property and filter messages, but new,
  // deleted, status and state messages carry the check in wParam.
  const auto item = static_cast<std::uint32_t>(lParam);
  switch (msg) {
    case kv::kMsgGroupSelected:
      stat_->ShowGroup(item);
      return 1;
    case kv::kMsgCheckSelected:
      prop_->ShowCheck(item);
      return 1;
    case kv::kMsgShowCheckProperties:
      prop_->CheckChanged(item);
      return 1;
    case kv::kMsgNewItem:
      stat_->AddNewItem(static_cast<std::uint32_t>(wParam));
      return 1;
    case kv::kMsgDeletedItem:
      stat_->RemoveCheck(static_cast<std::uint32_t>(wParam));
      prop_->CheckDeleted(static_cast<std::uint32_t>(wParam));
      return 1;
    case kv::kMsgCheckLeftFilter:
      // Here wParam is the filter and lParam the check: with group 7 shown, (7, 42) drops check 42
      // from the statistics, while (8, 42) changes nothing. Both count as handled and return 1.
      if (static_cast<std::uint32_t>(wParam) == ShownGroup()) stat_->RemoveCheck(item);
      return 1;
    case kv::kMsgCheckEnteredFilter:
      if (static_cast<std::uint32_t>(wParam) == ShownGroup()) stat_->AddCheck(item);
      return 1;
    case kMsgContentsChanged:
      if (wParam == CCorvaneDoc::ContentsChange::kAdded) {
        // Merged checks may have joined the shown group.
        stat_->ShowGroup(stat_->ShownGroup());
        // An addition keeps the shown check, so its status is refreshed instead of the panel being
        // emptied.
        prop_->StatusChanged(prop_->ShownId());
      } else {
        // The rows and the check shown are of the document that went, and
        // so are the log's: locating one of them would find another check.
        stat_->ShowGroup(kv::kNoGroup);
        prop_->ShowCheck(kv::kNoGroup);
        log_->Clear();
      }
      return 1;
    case kv::kMsgStatusChanged:
    case kv::kMsgStateChanged:
      // Only a change of the check on show touches the properties; the value
      // (a status or a state) says nothing about which check that is.
      if (static_cast<std::uint32_t>(wParam) == prop_->ShownId()) prop_->StatusChanged(prop_->ShownId());
      return 1;
    default:
      return 0;
  }
}

}  // namespace monitor
