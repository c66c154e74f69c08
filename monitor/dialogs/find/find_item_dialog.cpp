/*
 * Runs a search over a group and gathers the checks it finds in a list, from which their windows
 * can be opened. Search checks the group and starts FindSearch, which hands over ids in batches;
 * each batch is appended to the result model and the status line renewed. The group and scope of
 * the last started search are remembered, so that it can be turned into a filter. A running search
 * is cancelled before the results are cleared and when the window closes.
 */
#include "monitor/dialogs/find/find_item_dialog.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/configurator.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/find/find_conditions_panel.h"
#include "monitor/dialogs/find/find_result_model.h"
#include "monitor/dialogs/find/find_search.h"
#include "monitor/shell/check_info_windows.h"
#include "platform/ui/kv_window_placement.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "system/error.h"
#include "ui_find_item_dialog.h"

namespace monitor {

namespace {

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

}  // namespace

CFindItemDialog::CFindItemDialog(GlobalManager& manager, QObject* mainFrame, QWidget* parent)
    : QDialog(parent, Qt::Window),
      ui_(std::make_unique<Ui::FindItemDialog>()),
      manager_(manager),
      mainFrame_(mainFrame) {
  ui_->setupUi(this);
  setMinimumSize(300, 400);
  panel_ = new CFindConditionsPanel(manager_, ui_->panelHost);
  ui_->panelHost->layout()->addWidget(panel_);
  panel_->SetIncludeSubgroups(true);
  // The model and the search are children of this window, so Qt deletes them with it.
  results_ = new FindResultModel(manager_, this);
  ui_->resultView->setModel(results_);
  ui_->resultView->header()->setStretchLastSection(true);
  // Fixed widths: measuring a hundred thousand rows would hold the window up.
  ui_->resultView->setColumnWidth(FindResultModel::kHost, 180);
  ui_->resultView->setColumnWidth(FindResultModel::kCheckType, 170);
  ui_->resultView->setColumnWidth(FindResultModel::kDescription, 150);
  // The results take the room the window gains.
  ui_->mainLayout->setStretch(0, 2);
  ui_->mainLayout->setStretch(1, 3);
  resize(780, 680);
  ui_->resultView->setContextMenuPolicy(Qt::CustomContextMenu);
  search_ = new FindSearch(manager_, this);

  connect(search_, &FindSearch::found, this, [this](const std::vector<std::uint32_t>& ids) {
    results_->Append(ids);
    UpdateStatus();
  });
  connect(search_, &FindSearch::finished, this, &CFindItemDialog::UpdateStatus);
  connect(ui_->searchButton, &QPushButton::clicked, this, &CFindItemDialog::Search);
  connect(ui_->saveFilterButton, &QPushButton::clicked, this, &CFindItemDialog::SaveFilter);
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::close);
  connect(ui_->resultView, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenInfo(results_->ItemId(index), 0); });
  connect(ui_->resultView, &QWidget::customContextMenuRequested, this, &CFindItemDialog::ShowPopup);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });
  UpdateStatus();
  // Comes after the default size is set, so that a stored placement can replace it.
  kv::CKvWindowPlacement::RestoreFrom(Config(), kFindItemSection, kFindWindowPosValue, this);
}

// Deleted while still open (the program ends): the place is kept as at Close.
CFindItemDialog::~CFindItemDialog() {
  // A window closed earlier has stored its place in closeEvent already.
  if (isVisible()) SavePlacement();
}

void CFindItemDialog::SavePlacement() {
  kv::CKvWindowPlacement::SaveTo(Config(), kFindItemSection, kFindWindowPosValue, this);
}

// The search is cancelled before the list is cleared, so that checks of the old group do not land
// in the emptied list. With searched_ off, the status line is blank and Save Filter is disabled
// until the next search.
void CFindItemDialog::SetGroup(std::uint32_t id) {
  search_->Cancel();
  results_->Clear();
  searched_ = false;
  panel_->SetGroup(id);
  UpdateStatus();
}

bool CFindItemDialog::IsSearching() const { return search_->IsRunning(); }

void CFindItemDialog::Search() {
  search_->Cancel();
  results_->Clear();
  const std::uint32_t group = panel_->GetGroup();
  const ItemPtr item = group == kv::kNoGroup ? ItemPtr() : manager_.GetItem(group);
  // A filter is refused as a target even if it counts as a group. The old results are gone by now,
  // so searched_ is reset as well and no filter can be saved from them.
  if (!item || !item->is_group() || item->is_filter()) {
    searched_ = false;
    kv::MessageBox(this, QStringLiteral("Target group is not specified."), QStringLiteral("Error Occured"),
                   kv::kMbOk | kv::kMbIconStop);
    UpdateStatus();
    return;
  }
  searched_ = true;
  // The user may pick another group or scope in the panel while the results are still shown;
  // SaveFilter needs the ones that were searched.
  searchedGroup_ = group;
  searchedRecursive_ = panel_->IncludeSubgroups();
  search_->Start(group, searchedRecursive_, panel_->GetConditions());
  UpdateStatus();
}

// Creates a permanent, editable filter under the top filter item and returns its id, or 0 when
// none was made. The item must exist before it can be filled, so each later failure has to delete
// it again: an error while filling it, or a refusal by filterShower_.
std::uint32_t CFindItemDialog::SaveFilter() {
  // Nothing is made unless it can be shown: a filter nobody sees would stay
  // in the file unnoticed.
  if (!searched_ || !filterShower_ || !manager_.GetItem(searchedGroup_)) return 0;
  std::uint32_t id = 0;
  try {
    const ItemPtr top = manager_.TopFilterItem();
    if (!top) return 0;
    id = manager_.NewItem(top->id(), otFilter);
    const ItemPtr item = manager_.GetItem(id);
    IFilterItem* filter = item ? item->as_filter() : nullptr;
    // Thrown rather than returned, so that the handler below deletes the new item and shows the
    // message.
    if (filter == nullptr) throw std_error::InternalError("Can't create the filter.");
    filter->put_TopFilterIDP_FILTER_TOP(true);
    filter->put_PermanentIDP_FILTER_PERMANENT(true);
    filter->put_ReadOnlyIDP_FILTER_READONLY(false);
    filter->put_HiddenIDP_FILTER_HIDDEN(false);
    filter->put_RecursiveIDP_FILTER_RECURSIVE(searchedRecursive_);
    filter->put_GroupID4511(static_cast<std::int32_t>(searchedGroup_));
    filter->put_name("New Filter");
    filter->SetConditions(panel_->GetConditions());
    filter->refresh();
  } catch (const std_error::Error& error) {
    // The id stays 0 until NewItem has returned, so a failure before that has nothing to delete.
    if (id != 0) manager_.DeleteItem(id);
    kv::MessageBox(this, QString::fromUtf8(error.Message()), QStringLiteral("Error Occured"),
                   kv::kMbOk | kv::kMbIconStop);
    return 0;
  }
  if (!filterShower_(id)) {
    manager_.DeleteItem(id);
    return 0;
  }
  return id;
}

// Called after each change of the results or the search state. A running search is tested first,
// as searched_ is already set by then: the line counts up as "Searching ... 40 found" and ends as
// "40 checks found".
void CFindItemDialog::UpdateStatus() {
  const int count = results_->rowCount();
  if (search_->IsRunning()) {
    ui_->statusLabel->setText(QStringLiteral("Searching ... %1 found").arg(count));
  } else if (searched_) {
    ui_->statusLabel->setText(count == 1 ? QStringLiteral("1 check found")
                                         : QStringLiteral("%1 checks found").arg(count));
  } else {
    ui_->statusLabel->clear();
  }
  ui_->saveFilterButton->setEnabled(searched_ && filterShower_ != nullptr);
}

// Id 0 stands for no check, and without a main frame there is nobody to open the window; both are
// ignored.
void CFindItemDialog::OpenInfo(std::uint32_t id, int tab) {
  if (id != 0 && mainFrame_) OpenCheckInfo(mainFrame_, id, tab);
}

void CFindItemDialog::ShowPopup(const QPoint& at) {
  const QModelIndex index = ui_->resultView->indexAt(at);
  const std::uint32_t id = results_->ItemId(index);
  if (id == 0 || !mainFrame_) return;
  // Makes the clicked row current, so the list shows which check the menu is about.
  ui_->resultView->setCurrentIndex(index);
  QMenu menu(this);
  QAction* statistics = menu.addAction(QStringLiteral("Open Statictic Window"));
  QAction* log = menu.addAction(QStringLiteral("Open Log Window"));
  QAction* properties = menu.addAction(QStringLiteral("Open Property Window"));
  menu.addSeparator();
  QAction* locate = menu.addAction(QStringLiteral("Locate Check In Main Window"));
  // The position comes in the viewport's coordinates, which start below the header, so the
  // viewport has to map it to the screen.
  QAction* chosen = menu.exec(ui_->resultView->viewport()->mapToGlobal(at));
  // The numbers are the tabs OpenCheckInfo is asked for. A menu left without a choice gives null,
  // which matches none of the four actions.
  if (chosen == statistics) OpenInfo(id, 0);
  if (chosen == log) OpenInfo(id, 1);
  if (chosen == properties) OpenInfo(id, 2);
  if (chosen == locate) kv::Post(mainFrame_, kv::kMsgLocateCheck, id);
}

// Closing need not delete the dialog, so the search is stopped here and not left to the
// destructor. The place is stored before the base class handles the event, while the window is
// still open.
void CFindItemDialog::closeEvent(QCloseEvent* event) {
  search_->Cancel();
  SavePlacement();
  QDialog::closeEvent(event);
}

}  // namespace monitor
