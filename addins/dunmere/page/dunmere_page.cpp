/*
 * Carries a dial-up check's settings between its settings object and a Qt form. The constructor
 * builds the widgets, lists the peers entries and only then connects the change signals, so the
 * first filling of the list marks no change. Read copies the settings into the widgets and Write
 * copies them back; between the two calls the widgets are the only store. The properties button
 * opens EntryDialog on the entry currently chosen, whether or not it has been written.
 */
#include "addins/dunmere/page/dunmere_page.h"

#include <QIntValidator>

#include "addins/dunmere/page/entry_dialog.h"
#include "platform/ppp/pppd.h"
#include "system/system_error.h"
#include "ui_dunmere_page.h"

namespace dunmere {
namespace {

// Returns a temporary: Write passes its c_str() straight into a setter, as the pointer is good
// only until that statement ends.
std::string TextOf(const QLineEdit* field) { return field->text().toStdString(); }

}  // namespace

using addin::Flag;
using addin::ReadFlag;
using addin::ReadText;

DunmerePage::DunmerePage(QWidget* parent) : PageForm(parent), ui_(std::make_unique<Ui::DunmerePage>()) {
  ui_->setupUi(this);
  ui_->hangUpCombo->addItems({QStringLiteral("Remote server connected"),
                              QStringLiteral("The authentication process is starting"),
                              QStringLiteral("The remote server has requested a callback number"),
                              QStringLiteral("Reauthentication (after callback) is starting"),
                              QStringLiteral("The client has successfully completed authentication"),
                              QStringLiteral("Client is logging on to the network"), QStringLiteral("Connected")});
  // The combo's index is the stored stage number, 0 to 6, so the order of the texts above must
  // follow the rasev values.
  ui_->hangUpCombo->setCurrentIndex(rasevConnected);
  // The validator limits typing only. Read's setText passes it by, so a larger stored number can
  // still be shown.
  ui_->timeoutEdit->setValidator(new QIntValidator(0, 2147483647, ui_->timeoutEdit));
  // Hidden but still filled by Read and saved by Write, so that a stored phonebook survives an
  // edit of the page.
  ui_->phonebookLabel->hide();
  ui_->phonebookEdit->hide();
  ListEntries();
  for (QLineEdit* edit :
       {ui_->phoneEdit, ui_->callbackEdit, ui_->userEdit, ui_->domainEdit, ui_->passwordEdit, ui_->timeoutEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
  connect(ui_->entryCombo, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
  connect(ui_->hangUpCombo, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(); });
  connect(ui_->speakerCheck, &QCheckBox::toggled, this, [this] { MarkChanged(); });
  connect(ui_->propertiesButton, &QPushButton::clicked, this, [this] {
    EntryDialog dialog(ui_->entryCombo->currentText(), this);
    dialog.exec();
  });
}

// Defaulted here because the header only forward-declares the Ui class, and unique_ptr needs the
// whole type to delete it.
DunmerePage::~DunmerePage() = default;

void DunmerePage::ListEntries() {
  ui_->entryCombo->clear();
  ui_->entriesNote->hide();
  // A folder that cannot be read leaves the list empty and the note shown; the page still opens.
  try {
    for (const std::string& entry : ppp::ListEntries()) ui_->entryCombo->addItem(QString::fromStdString(entry));
    // With no stored entry Read keeps this first one, and Write then stores it.
    if (ui_->entryCombo->count() > 0) ui_->entryCombo->setCurrentIndex(0);
  } catch (const bastrel::SystemError& error) {
    const QString folder = QString::fromStdString(ppp::PeersFolder());
    ui_->entriesNote->setText(
        error.Code() == EACCES
            ? QStringLiteral("The entries in %1 cannot be read: only root and the members of the dip group may "
                             "read them.")
                  .arg(folder)
            : QStringLiteral("The entries in %1 cannot be read: %2").arg(folder, QString::fromUtf8(error.Message())));
    ui_->entriesNote->show();
  }
}

void DunmerePage::SelectEntry(const QString& name) {
  // The whole name must match, case included, so "off" does not select "office".
  int index = ui_->entryCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    ui_->entryCombo->addItem(name);
    index = ui_->entryCombo->count() - 1;
  }
  ui_->entryCombo->setCurrentIndex(index);
}

void DunmerePage::Read(ICVDunmere& settings) {
  ui_->phonebookEdit->setText(ReadText(settings, &ICVDunmere::get_Phonebook));
  const QString entry = ReadText(settings, &ICVDunmere::get_EntryName);
  if (!entry.isEmpty()) SelectEntry(entry);
  ui_->phoneEdit->setText(ReadText(settings, &ICVDunmere::get_PhoneNumber));
  ui_->callbackEdit->setText(ReadText(settings, &ICVDunmere::get_CallbackNumber));
  ui_->userEdit->setText(ReadText(settings, &ICVDunmere::get_UserName));
  ui_->passwordEdit->setText(ReadText(settings, &ICVDunmere::get_Password));
  ui_->domainEdit->setText(ReadText(settings, &ICVDunmere::get_Domain));
  int32_t stage = 0;
  // A stage outside the list, such as 7, leaves the selection as it was.
  if (SUCCEEDED(settings.get_HangUpOnEvent(&stage)) && stage >= 0 && stage < ui_->hangUpCombo->count())
    ui_->hangUpCombo->setCurrentIndex(stage);
  int32_t timeout = 0;
  // Shown unsigned: a stored -1 appears as 4294967295, which Write turns back into -1.
  if (SUCCEEDED(settings.get_Timeout(&timeout)))
    ui_->timeoutEdit->setText(QString::number(static_cast<uint32_t>(timeout)));
  ui_->speakerCheck->setChecked(ReadFlag(settings, &ICVDunmere::get_SpeakerOff));
}

void DunmerePage::Write(ICVDunmere& settings) {
  settings.put_Phonebook(TextOf(ui_->phonebookEdit).c_str());
  settings.put_EntryName(ui_->entryCombo->currentText().toStdString().c_str());
  settings.put_PhoneNumber(TextOf(ui_->phoneEdit).c_str());
  settings.put_CallbackNumber(TextOf(ui_->callbackEdit).c_str());
  settings.put_UserName(TextOf(ui_->userEdit).c_str());
  settings.put_Password(TextOf(ui_->passwordEdit).c_str());
  settings.put_Domain(TextOf(ui_->domainEdit).c_str());
  settings.put_HangUpOnEvent(ui_->hangUpCombo->currentIndex());
  bool number = false;
  // Parsing an empty field fails and leaves number false, which stores 0.
  const uint32_t timeout = ui_->timeoutEdit->text().toUInt(&number);
  settings.put_Timeout(number ? static_cast<int32_t>(timeout) : 0);
  settings.put_SpeakerOff(Flag(ui_->speakerCheck->isChecked()));
}

}  // namespace dunmere

ADDIN_PAGE_ENTRY_POINTS(dunmere::DunmerePage)
