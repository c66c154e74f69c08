/*
 * Loads one peers file into a dialog as it is built, or puts the reason it cannot be shown in the
 * path label.
 */
#include "addins/dunmere/page/entry_dialog.h"

#include <QFile>

#include "platform/ppp/pppd.h"
#include "ui_entry_dialog.h"

namespace dunmere {

EntryDialog::EntryDialog(const QString& entry, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::EntryDialog>()) {
  ui_->setupUi(this);
  setWindowTitle(QStringLiteral("%1 Properties").arg(entry));
  const QString path = QString::fromStdString(ppp::PeersFolder()) + QLatin1Char('/') + entry;
  // Constructing the QFile opens nothing, so the name is still checked before the folder is
  // touched.
  QFile file(path);
  // An entry is one word: a name with a slash is no entry of the folder.
  if (entry.isEmpty() || entry.contains(QLatin1Char('/'))) {
    ui_->pathLabel->setText(QStringLiteral("\"%1\" is no entry of the peers folder.").arg(entry));
  } else if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ui_->pathLabel->setText(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
  } else {
    ui_->pathLabel->setText(path);
    // Reads at most 1 << 20 bytes (1048576); the rest of a longer file is not shown.
    ui_->entryText->setPlainText(QString::fromLocal8Bit(file.read(1 << 20)));
  }
  connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(520, 360);
}

EntryDialog::~EntryDialog() = default;

}  // namespace dunmere
