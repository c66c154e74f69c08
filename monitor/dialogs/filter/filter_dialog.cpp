/*
 * Loads one filter into a name field and a conditions panel, and at OK checks the chosen group
 * before writing everything back. The dialog keeps only the filter's id and looks the item up
 * again at OK, because the filter may be deleted while the dialog is open. Until OK the edits live
 * in the controls and the panel alone.
 */
#include "monitor/dialogs/filter/filter_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/find/find_conditions_panel.h"
#include "platform/ui/message_box.h"
#include "ui_filter_dialog.h"

namespace monitor {

namespace {

// Folds a missing item and an item that is no filter into one null, so callers test a single
// pointer.
IFilterItem* FilterOf(const ItemPtr& item) { return item ? item->as_filter() : nullptr; }

}  // namespace

CFilterDialog::CFilterDialog(GlobalManager& manager, uint32_t filterId, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FilterDialog>()), manager_(manager), filterId_(filterId) {
  ui_->setupUi(this);
  panel_ = new CFindConditionsPanel(manager_, ui_->panelHost);
  ui_->panelHost->layout()->addWidget(panel_);

  const ItemPtr item = manager_.GetItem(filterId_);
  if (IFilterItem* filter = FilterOf(item)) {
    setWindowTitle(QStringLiteral("Edit Filter - [%1]").arg(QString::fromStdString(manager_.GetItemPath(filterId_))));
    ui_->nameEdit->setText(QString::fromStdString(filter->get_name()));
    panel_->SetGroup(static_cast<uint32_t>(filter->get_GroupID4511()));
    panel_->SetIncludeSubgroups(filter->get_RecursiveIDP_FILTER_RECURSIVE());
    panel_->SetConditions(filter->GetConditions());
  }

  auto updateOk = [this] { ui_->okButton->setEnabled(!ui_->nameEdit->text().isEmpty()); };
  connect(ui_->nameEdit, &QLineEdit::textChanged, this, updateOk);
  connect(ui_->okButton, &QPushButton::clicked, this, &CFilterDialog::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CFilterDialog::reject);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });
  // The name was set before the signal was connected, so the button's first state has to be worked
  // out here.
  updateOk();
}

CFilterDialog::~CFilterDialog() = default;

void CFilterDialog::accept() {
  const ItemPtr item = manager_.GetItem(filterId_);
  IFilterItem* filter = FilterOf(item);
  // With the filter gone there is nothing to write, and the dialog still closes as accepted.
  if (!filter) {
    QDialog::accept();
    return;
  }
  // The group is looked at before anything is written: a refusal leaves
  // the filter as it was, whatever the user does next.
  const uint32_t group = panel_->GetGroup();
  // Three cases are refused alike: no group chosen, an id that no longer leads to an item, and an
  // item that is not a plain group, such as another filter.
  const ItemPtr target = group == kv::kNoGroup ? ItemPtr() : manager_.GetItem(group);
  if (!target || !target->as_group() || target->is_filter()) {
    kv::MessageBox(this, QStringLiteral("Target group is not specified."), QStringLiteral("Can't Apply Properties"),
                   kv::kMbOk | kv::kMbIconStop);
    return;
  }
  filter->put_name(ui_->nameEdit->text().toStdString());
  filter->put_GroupID4511(static_cast<int32_t>(group));
  filter->put_RecursiveIDP_FILTER_RECURSIVE(panel_->IncludeSubgroups());
  filter->SetConditions(panel_->GetConditions());
  // Refreshed last, once the name, group, scope and conditions are all in place.
  filter->refresh();
  QDialog::accept();
}

}  // namespace monitor
