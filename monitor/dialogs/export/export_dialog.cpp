/*
 * Moves the options of a manual export between the caller's object and the controls with one
 * shared call, loading when the dialog is built and saving at OK. The dialog works on the caller's
 * object itself, so that object must outlive it, and Cancel writes nothing.
 */
#include "monitor/dialogs/export/export_dialog.h"

#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/exchange/dialog_data.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/xml_saver.h"
#include "ui_export_dialog.h"

namespace monitor {

CExportDialog::CExportDialog(_data::XmlSaverData& options, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ExportDialog>()), options_(options) {
  ui_->setupUi(this);
  connect(ui_->okButton, &QPushButton::clicked, this, &CExportDialog::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CExportDialog::reject);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });
  _data::DataExchange load(this, false);
  _data::ExchangeControls(this, options_, load, {});
}

CExportDialog::~CExportDialog() = default;

void CExportDialog::accept() {
  _data::DataExchange save(this, true);
  try {
    _data::ExchangeControls(this, options_, save, {});
  } catch (const _data::ExchangeFailed&) {
    // Only QDialog::accept closes the dialog, so a failed exchange leaves it open for another try.
    return;
  }
  QDialog::accept();
}

}  // namespace monitor
