/*
 * Shows the repository's alerts and lets the user pick several. The selection drives everything:
 * each change updates the OK button and the description, and accept turns the selected rows into
 * the alerts kept in chosen_. The caller fetches them with GetSelectedAlerts after the dialog has
 * closed. Rows are used directly as indexes into the repository, so it must not change while the
 * dialog is open.
 */
#include "core/dialogs/alert_repository/select_alerts_dialog.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>

#include "core/dialogs/alert_list/alert_list_ctrl.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "ui_select_alerts_dialog.h"

CSelectAlertsDialog::CSelectAlertsDialog(const AlertManager& repository, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SelectAlertsDialog>()), repository_(repository) {
  ui_->setupUi(this);
  CAlertListCtrl& list = *ui_->alertList;
  list.SetAlerts(repository_);
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.Fill();
  QPushButton* ok = ui_->buttonBox->button(QDialogButtonBox::Ok);
  // Nothing is chosen yet; OnSelectionChanged enables the button with the first selected row.
  ok->setEnabled(false);
  // Connected after the list is filled, because a Qt view gets a new selection model whenever its
  // model is set, and a connection to the old one would no longer report changes.
  connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CSelectAlertsDialog::OnSelectionChanged);
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
          [this] { PagedDialog::OpenHelpFile(this, {0x20000 + kTemplateId}); });
  connect(&list, &QAbstractItemView::doubleClicked, this, [this] {
    // Follows the OK button's state, so a double click that leaves no row selected does not close
    // the dialog.
    if (ui_->buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) accept();
  });
}

CSelectAlertsDialog::~CSelectAlertsDialog() = default;

void CSelectAlertsDialog::OnSelectionChanged() {
  const QModelIndexList rows = ui_->alertList->selectionModel()->selectedRows();
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!rows.isEmpty());
  ui_->descriptionEdit->clear();
  if (rows.isEmpty()) return;
  // Qt promises no order for the selected rows, so the smallest is searched for: if row 5 is
  // reported before row 2, the description is that of row 2.
  int first = rows.first().row();
  for (const QModelIndex& row : rows) first = std::min(first, row.row());
  if (const stdl::aptr<IAlertItem> alert = repository_[first]) {
    ui_->descriptionEdit->setPlainText(QString::fromStdString(alert->GetString(_data::IDP_ALERT_DESCRIPTION)));
  }
}

void CSelectAlertsDialog::accept() {
  QModelIndexList rows = ui_->alertList->selectionModel()->selectedRows();
  // Without a selection the dialog stays open.
  if (rows.isEmpty()) return;
  // Puts the rows into list order, whatever order they were clicked in: 5, 2, 3 becomes 2, 3, 5.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  chosen_.clear();
  for (const QModelIndex& row : rows) {
    // An empty entry of the repository is skipped, so chosen_ can be shorter than the selection
    // but holds no null.
    if (stdl::aptr<IAlertItem> alert = repository_[row.row()]) chosen_.push_back(alert);
  }
  QDialog::accept();
}

// Only accept fills chosen_, so after a cancelled dialog the caller's vector comes back empty.
void CSelectAlertsDialog::GetSelectedAlerts(std::vector<stdl::aptr<IAlertItem>>& alerts) const {
  alerts.clear();
  alerts.insert(alerts.end(), chosen_.begin(), chosen_.end());
}
