/*
 * Edits the file check's settings in a form and copies them from and to the settings interface.
 * Read loads the widgets and Write stores them; in between, edits call MarkChanged and, where
 * other fields depend on them, UpdateEnabling. The path field has two uses: it names the file to
 * check or, with the archive box ticked, the archive, and then the archive path field names the
 * member inside it.
 */
#include "addins/marlock/page/marlock_page.h"

#include <QFileDialog>

#include "addins/marlock/page/archive_files_dialog.h"
#include "platform/ui/file_filter.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "system/error.h"
#include "ui_marlock_page.h"

namespace marlock {

using addin::Flag;
using addin::ReadFlag;
using addin::ReadText;

MarlockPage::MarlockPage(QWidget* parent) : PageForm(parent), ui_(std::make_unique<Ui::MarlockPage>()) {
  ui_->setupUi(this);
  // The items stand in the order of tagContantTerms, because Read and Write use the index as the
  // stored value: index 2, "does not contain any of the", is termFailIfNotContainAny.
  ui_->termCombo->addItems({QStringLiteral("contains any of the"), QStringLiteral("contains all of the"),
                            QStringLiteral("does not contain any of the"),
                            QStringLiteral("does not contain all of the")});
  ui_->termCombo->setCurrentIndex(0);
  ui_->failIfMissingRadio->setChecked(true);
  for (QLineEdit* edit : {ui_->pathEdit, ui_->archivePathEdit, ui_->passwordEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] {
      UpdateEnabling();
      MarkChanged();
    });
  const std::initializer_list<QAbstractButton*> buttons = {ui_->archiveCheck,       ui_->failIfExistsRadio,
                                                           ui_->failIfMissingRadio, ui_->checksumCheck,
                                                           ui_->writeTimeCheck,     ui_->contentCheck};
  for (QAbstractButton* button : buttons)
    connect(button, &QAbstractButton::toggled, this, [this] {
      UpdateEnabling();
      MarkChanged();
    });
  connect(ui_->termCombo, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
  connect(ui_->stringsEdit, &QPlainTextEdit::textChanged, this, [this] { MarkChanged(); });
  connect(ui_->browseButton, &QPushButton::clicked, this, &MarlockPage::BrowseFile);
  connect(ui_->archiveBrowseButton, &QPushButton::clicked, this, &MarlockPage::BrowseArchive);
  // The defaults above were set before the signals were connected, so the first enabled state has
  // to be worked out here.
  UpdateEnabling();
}

// Stands where Ui::MarlockPage is complete, as unique_ptr needs to delete it.
MarlockPage::~MarlockPage() = default;

void MarlockPage::Read(ICVMarlock& settings) {
  ui_->pathEdit->setText(ReadText(settings, &ICVMarlock::get_Path));
  // A getter that fails counts as "must exist".
  const bool mustExist = ReadFlag(settings, &ICVMarlock::get_FailIfNotExist, true);
  // Both buttons are set because Qt ignores unchecking the marked button of an exclusive group;
  // there the mark moves when the other one is checked.
  ui_->failIfExistsRadio->setChecked(!mustExist);
  ui_->failIfMissingRadio->setChecked(mustExist);
  ui_->writeTimeCheck->setChecked(ReadFlag(settings, &ICVMarlock::get_ChangeLastWriteTime));
  ui_->checksumCheck->setChecked(ReadFlag(settings, &ICVMarlock::get_CheckChecksum));
  ui_->archiveCheck->setChecked(ReadFlag(settings, &ICVMarlock::get_CheckFileInArchive));
  ui_->archivePathEdit->setText(ReadText(settings, &ICVMarlock::get_ArchivePath));
  ui_->passwordEdit->setText(ReadText(settings, &ICVMarlock::get_ArchivePassword));
  ui_->contentCheck->setChecked(ReadFlag(settings, &ICVMarlock::get_CheckContent));
  int32_t term = 0;
  // The setter stores numbers unchecked, so one outside 0 to 3 can arrive here; it leaves the
  // combo box at its present item.
  if (SUCCEEDED(settings.get_ContantTerm(&term)) && term >= 0 && term < ui_->termCombo->count())
    ui_->termCombo->setCurrentIndex(term);
  const QString strings = ReadText(settings, &ICVMarlock::get_ContantStrings);
  if (!strings.isEmpty()) ui_->stringsEdit->setPlainText(strings);
  UpdateEnabling();
}

void MarlockPage::Write(ICVMarlock& settings) {
  // Every field is written as it stands, disabled ones included.
  settings.put_Path(ui_->pathEdit->text().toStdString().c_str());
  // The UTF-8 copy dies at the end of the statement, so a setter can use the pointer only during
  // the call.
  settings.put_ArchivePath(ui_->archivePathEdit->text().toStdString().c_str());
  settings.put_ArchivePassword(ui_->passwordEdit->text().toStdString().c_str());
  settings.put_ChangeLastWriteTime(Flag(ui_->writeTimeCheck->isChecked()));
  settings.put_CheckChecksum(Flag(ui_->checksumCheck->isChecked()));
  settings.put_CheckFileInArchive(Flag(ui_->archiveCheck->isChecked()));
  settings.put_FailIfNotExist(Flag(ui_->failIfMissingRadio->isChecked()));
  settings.put_CheckContent(Flag(ui_->contentCheck->isChecked()));
  settings.put_ContantTerm(ui_->termCombo->currentIndex());
  settings.put_ContantStrings(ui_->stringsEdit->toPlainText().toStdString().c_str());
}

// Only the enabled state changes; ticks and texts stay. With "fail if exists" chosen there is no
// content to test, so the term and the strings are off even while the content box is ticked. The
// archive fields don't depend on that choice, and browsing needs a path as well, since that is the
// archive to open.
void MarlockPage::UpdateEnabling() {
  const bool exists = !ui_->failIfExistsRadio->isChecked();
  ui_->checksumCheck->setEnabled(exists);
  ui_->writeTimeCheck->setEnabled(exists);
  ui_->contentCheck->setEnabled(exists);
  const bool content = exists && ui_->contentCheck->isChecked();
  ui_->termCombo->setEnabled(content);
  ui_->stringsEdit->setEnabled(content);
  const bool archive = ui_->archiveCheck->isChecked();
  ui_->archivePathEdit->setEnabled(archive);
  ui_->passwordEdit->setEnabled(archive);
  ui_->archiveBrowseButton->setEnabled(archive && !ui_->pathEdit->text().isEmpty());
}

void MarlockPage::BrowseFile() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("fileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(kv::QtFilters(QString::fromLatin1(kFileFilter)));
  if (!ui_->pathEdit->text().isEmpty()) dialog.selectFile(ui_->pathEdit->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ui_->pathEdit->setText(dialog.selectedFiles().front());
  UpdateEnabling();
}

void MarlockPage::BrowseArchive() {
  ArchiveEntries entries;
  try {
    // The wait cursor and the archive live only inside the try block, so both are gone before the
    // message box or the dialog opens.
    kv::WaitCursor wait;
    const std::unique_ptr<Archive> archive =
        OpenArchive(ui_->pathEdit->text().toStdString(), ARCHIVE_LIST, ui_->passwordEdit->text().toStdString());
    archive->list(entries);
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QStringLiteral("Can't browse archive file.\n") + QString::fromStdString(error.Message()),
                   QString(), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  ArchiveFilesDialog dialog(std::move(entries), this);
  if (dialog.exec() == QDialog::Accepted && !dialog.Chosen().isEmpty()) ui_->archivePathEdit->setText(dialog.Chosen());
}

}  // namespace marlock

ADDIN_PAGE_ENTRY_POINTS(marlock::MarlockPage)
