/*
 * Shows a modal dialog listing print queues by name and description, one kind at a time. Run picks
 * the kind and calls Fill, which asks ListPrinters for the rows; the OK handler then copies the
 * selected row's name into chosen_. A SystemError from the listing stops in Fill, which reports it
 * and returns false.
 */
#include "addins/quenby/page/printer_chooser.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTimer>

#include "addins/quenby/printer.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "system/system_error.h"
#include "ui_printer_chooser.h"

namespace quenby {

PrinterChooser::PrinterChooser(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::PrinterChooser>()) {
  ui_->setupUi(this);
  // The order matters: Fill takes index 1 as the network kind, and Run selects both kinds by
  // index.
  ui_->kindCombo->addItems({QStringLiteral("Local printers"), QStringLiteral("Network printers")});
  ui_->printerList->header()->setSectionsClickable(false);
  ui_->printerList->header()->resizeSection(0, 140);
  ui_->printerList->header()->resizeSection(1, 280);
  resize(480, 320);
  QPushButton* ok = ui_->buttons->button(QDialogButtonBox::Ok);
  // No row is selected at first, so OK stays disabled until the selection handler below sees one.
  ok->setEnabled(false);
  connect(ui_->printerList, &QTreeWidget::itemSelectionChanged, this,
          [this, ok] { ok->setEnabled(!ui_->printerList->selectedItems().isEmpty()); });
  connect(ui_->printerList, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!ui_->printerList->selectedItems().isEmpty()) accept();
  });
  // The list is filled again once the new choice has settled.
  connect(ui_->kindCombo, &QComboBox::activated, this, [this] { QTimer::singleShot(0, this, [this] { Fill(); }); });
  connect(ui_->buttons, &QDialogButtonBox::accepted, this, [this] {
    const QList<QTreeWidgetItem*> rows = ui_->printerList->selectedItems();
    if (rows.isEmpty()) return;
    chosen_ = rows.front()->text(0);
    accept();
  });
  connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui::PrinterChooser to delete it, and the
// header only forward-declares it.
PrinterChooser::~PrinterChooser() = default;

bool PrinterChooser::Fill() {
  kv::WaitCursor wait;
  // Cleared before the server is asked, so a failed listing leaves an empty list, not rows of the
  // other kind.
  ui_->printerList->clear();
  try {
    for (const PrinterEntry& printer : ListPrinters(ui_->kindCombo->currentIndex() == 1))
      new QTreeWidgetItem(ui_->printerList,
                          {QString::fromStdString(printer.name), QString::fromStdString(printer.description)});
    return true;
  } catch (const bastrel::SystemError& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), QStringLiteral("Cannot enumerate printers"),
                   kv::kMbOk | kv::kMbIconStop);
    return false;
  }
}

// Setting the index from code does not emit activated, so each change here needs its own call to
// Fill. With no local and three network queues, the dialog opens on index 1 with three rows; if
// both kinds are empty it still opens, with OK disabled.
int PrinterChooser::Run() {
  ui_->kindCombo->setCurrentIndex(0);
  if (!Fill()) return QDialog::Rejected;
  if (ui_->printerList->topLevelItemCount() == 0) {
    ui_->kindCombo->setCurrentIndex(1);
    if (!Fill()) return QDialog::Rejected;
  }
  return exec();
}

}  // namespace quenby
