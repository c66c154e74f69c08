/*
 * Shows the properties of one check in a two-column list and keeps them in step with events that
 * carry a check id. shown_ ties it together: ShowCheck sets it, and the change, status and delete
 * handlers compare their id with it to choose between refreshing, switching, emptying and doing
 * nothing. The copy and select commands live in actions_, which the context menu shares, and
 * UpdateActions sets their enabled state from the list's rows and selection.
 */
#include "monitor/shell/properties_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/view_commands.h"
#include "system/error.h"

namespace monitor {

CPropView::CPropView(GlobalManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
  setObjectName("propView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new CPropertyListCtrl(this);
  list_->setObjectName("propList");
  list_->setProperty("ctrlId", 1085);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setTabKeyNavigation(false);
  // These widths are set before the stored ones are loaded, so that the load has the last word.
  list_->setColumnWidth(tesselui::PropertyListModel::kNameColumn, 200);
  list_->setColumnWidth(tesselui::PropertyListModel::kValueColumn, 200);
  list_->LoadColumnWidths(cfg::GetCfgr("Application"), kPropViewSection);
  layout->addWidget(list_);
  setFocusProxy(list_);

  auto add = [this](int command, const QString& text, const QKeySequence& key = {}) {
    AddViewCommand(this, list_, actions_, command, text, key, [this](int chosen) { RunCommand(chosen); });
  };
  add(kPropCmdCopy, "&Copy", QKeySequence::Copy);
  add(kPropCmdCopyAll, "Copy A&ll");
  add(kPropCmdSelectAll, "Select &All", QKeySequence::SelectAll);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CPropView::UpdateActions);
  // UpdateActions dereferences the three entries of actions_, so the commands must be added before
  // this first call.
  UpdateActions();
}

// The list is a child widget, deleted only by the base class destructor after this body, so it can
// still be read here.
CPropView::~CPropView() { list_->SaveColumnWidths(cfg::GetCfgr("Application"), kPropViewSection); }

void CPropView::Empty() {
  list_->Clear();
  UpdateActions();
}

void CPropView::ShowCheck(std::uint32_t id) {
  shown_ = id;
  if (id == kv::kNoGroup) {
    if (list_->model()->rowCount() > 0) {
      const int top = list_->rowAt(0);
      const int perPage =
          std::max(1, list_->viewport()->height() / std::max(1, list_->verticalHeader()->defaultSectionSize()));
      // The last row in sight: with row 5 on top and a 200 pixel viewport of 20 pixel rows, 5 + 10
      // - 1 = 14. An already empty list skips this, so a second call with kNoGroup keeps the
      // remembered row.
      rememberedRow_ = std::max(0, top) + perPage - 1;
    }
    Empty();
    return;
  }
  try {
    ItemPtr item = manager_.GetItem(id);
    IProtoItem* check = item ? item->as_proto() : nullptr;
    if (check == nullptr) {
      Empty();
      return;
    }
    list_->SetProperties(*check);
    const int rows = list_->model()->rowCount();
    // Clamped to the new list: a remembered row 14 scrolls to row 7 when the check has only 8
    // rows.
    if (rememberedRow_ >= 0 && rows > 0) list_->scrollTo(list_->model()->index(std::min(rememberedRow_, rows - 1), 0));
  } catch (const std_error::Error&) {
    // A check that cannot be read shows what was listed of it.
  }
  UpdateActions();
}

void CPropView::Refresh() {
  ItemPtr item = manager_.GetItem(shown_);
  IProtoItem* check = item ? item->as_proto() : nullptr;
  // Null both for an id that finds no item and for an item that is not a check; either way the
  // pane forgets the id.
  if (check == nullptr) {
    shown_ = kv::kNoGroup;
    Empty();
    return;
  }
  try {
    list_->Refresh(*check);
  } catch (const std_error::Error&) {
  }
}

void CPropView::CheckChanged(std::uint32_t id) {
  if (id == shown_) {
    Refresh();
  } else {
    // An edited check that is not on show replaces the one that is.
    ShowCheck(id);
  }
}

void CPropView::StatusChanged(std::uint32_t id) {
  // While nothing is shown, shown_ is itself kNoGroup, so equality alone would let that id
  // through.
  if (id == shown_ && id != kv::kNoGroup) Refresh();
}

void CPropView::CheckDeleted(std::uint32_t id) {
  if (id != shown_ || id == kv::kNoGroup) return;
  shown_ = kv::kNoGroup;
  Empty();
}

QString CPropView::CopyText(bool all) const { return list_->CopyText(all, QStringLiteral("\n")); }

QAction* CPropView::Action(int command) const {
  // Looked up with find, since operator[] would insert a null entry and cannot be used in a const
  // method.
  const auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void CPropView::UpdateActions() {
  const bool rows = list_->model()->rowCount() > 0;
  // Copying nothing would wipe what the clipboard holds.
  actions_[kPropCmdCopy]->setEnabled(list_->selectionModel()->hasSelection());
  actions_[kPropCmdCopyAll]->setEnabled(rows);
  actions_[kPropCmdSelectAll]->setEnabled(rows);
}

void CPropView::RunCommand(int command) {
  switch (command) {
    case kPropCmdCopy:
    case kPropCmdCopyAll: {
      const QString text = CopyText(command == kPropCmdCopyAll);
      if (!text.isEmpty()) QApplication::clipboard()->setText(text);
      return;
    }
    case kPropCmdSelectAll:
      list_->selectAll();
      return;
    default:
      return;
  }
}

QMenu* CPropView::BuildContextMenu() {
  UpdateActions();
  auto* menu = new QMenu(this);
  menu->setObjectName("propPopup");
  menu->addAction(actions_[kPropCmdCopy]);
  menu->addAction(actions_[kPropCmdCopyAll]);
  menu->addSeparator();
  menu->addAction(actions_[kPropCmdSelectAll]);
  return menu;
}

void CPropView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace monitor
