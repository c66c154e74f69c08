/*
 * Shows a note and a preview of a file, and asks whether to restore it. The path is only stored
 * when set; reading starts in showEvent, so SetFilePath has to come before the dialog is shown.
 */
#include "monitor/dialogs/preview/file_preview_dialog.h"

#include <QPushButton>
#include <QShowEvent>

#include "monitor/dialogs/preview/preview_pane.h"
#include "monitor/dialogs/preview/ui_file_preview_dialog.h"

namespace monitor {

CFilePreviewDialog::CFilePreviewDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FilePreviewDialog>()) {
  ui_->setupUi(this);
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Restore"));
}

CFilePreviewDialog::~CFilePreviewDialog() = default;

void CFilePreviewDialog::SetNote(const QString& note) {
  // The stored questions end their lines the other system's way.
  QString text = note;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ui_->noteLabel->setText(text);
}

CPreviewPane& CFilePreviewDialog::Preview() { return *ui_->previewPane; }

void CFilePreviewDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for instance when a minimised window returns,
  // and starts no reading. Neither does a pane that already has a manager or is still loading.
  if (!event->spontaneous() && ui_->previewPane->PreviewManager() == nullptr && !ui_->previewPane->IsLoading())
    ui_->previewPane->ShowFile(path_);
}

}  // namespace monitor
