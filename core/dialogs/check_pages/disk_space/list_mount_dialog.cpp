/*
 * Fills a three-column table with the mounts handed to it and lets the user pick one path. The
 * table's selection is the only record of the choice: Chosen() reads it on demand, and both the OK
 * button and a double click depend on it being non-empty. The caller reads Chosen() after exec()
 * has returned Accepted.
 */
#include "core/dialogs/check_pages/disk_space/list_mount_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>

#include "ui_list_mount_dialog.h"

using tesselui::MountPoint;

CListMountDialog::CListMountDialog(const QString& computer, const std::vector<MountPoint>& mounts,
                                   const QString& selected, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ListMountDialog>()), model_(new QStandardItemModel(this)) {
  ui_->setupUi(this);
  ui_->computerCombo->addItem(computer);
  model_->setHorizontalHeaderLabels({"Mount point", "Device", "Type"});
  for (const MountPoint& mount : mounts) {
    model_->appendRow({new QStandardItem(mount.path), new QStandardItem(mount.device), new QStandardItem(mount.type)});
  }
  ui_->mountList->setModel(model_);
  for (int column = 0; column < 3; ++column) {
    ui_->mountList->resizeColumnToContents(column);
  }
  QPushButton* ok = ui_->buttons->button(QDialogButtonBox::Ok);
  const auto update = [this, ok] { ok->setEnabled(!Chosen().isEmpty()); };
  // The selection model belongs to the model set above, so this has to follow setModel.
  connect(ui_->mountList->selectionModel(), &QItemSelectionModel::selectionChanged, this, update);
  connect(ui_->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ui_->mountList, &QAbstractItemView::doubleClicked, this, [this] {
    if (!Chosen().isEmpty()) accept();
  });
  // The match is on the whole path: with "/home/data" typed and only "/home" mounted, no row is
  // found and the dialog starts without a choice.
  const QList<QStandardItem*> found = model_->findItems(selected, Qt::MatchExactly, 0);
  if (!found.isEmpty()) {
    ui_->mountList->setCurrentIndex(found.front()->index());
  }
  // Without a preselected row no selection signal has fired, so the OK button gets its first state
  // here.
  update();
  resize(480, 340);
}

CListMountDialog::~CListMountDialog() = default;

QString CListMountDialog::Chosen() const {
  const QModelIndexList rows = ui_->mountList->selectionModel()->selectedRows(0);
  return rows.isEmpty() ? QString() : rows.front().data().toString();
}
