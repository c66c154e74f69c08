/*
 * Supplies the mail alert's settings page, which is registered as a factory for its alert type,
 * and the address test the page relies on. On OK the sender, recipient and copy fields go in that
 * order through a counter that expands variables, splits at semicolons and lets the user accept a
 * doubtful address. A field with an unacceptable count gets the focus and an exception ends the
 * pass, so later fields are not looked at. Field histories are saved separately, when the page
 * writes back.
 */
#include "core/dialogs/alert_pages/mail/send_mail_alert_dialog.h"

#include <QLineEdit>

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/model/global_variables.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_send_mail_alert_dialog.h"

using tesselui::CStdButton;
using tesselui::IsMailAddress;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atSendMail, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CSendMailAlertDialog>(context.target);
});

// No address holds one of these; a blank inside is refused as well.
const QString kForbidden = QStringLiteral(",/?\\'\"=|(){}[]*^;:~`");

}  // namespace

namespace tesselui {

// Tests shape only, with outer blanks trimmed: something before the first '@', then a dot that
// neither follows it directly nor ends the text.
bool IsMailAddress(const QString& text) {
  const QString address = text.trimmed();
  if (address.isEmpty()) return false;
  for (const QChar c : address) {
    if (c.isSpace() || kForbidden.contains(c)) return false;
  }
  const qsizetype at = address.indexOf('@');
  if (at <= 0) return false;
  const qsizetype dot = address.indexOf('.', at + 1);
  if (dot < 0 || dot == at + 1) return false;
  const qsizetype next = address.indexOf('.', dot + 1);
  return (next < 0 ? address.size() : next) > dot + 1;
}

}  // namespace tesselui

CSendMailAlertDialog::CSendMailAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::SendMailAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseServerButton->SetType(CStdButton::kComputer);
  ui_->checkServerButton->SetType(CStdButton::kTest);
  ui_->fromCombo->SetHistoryPath("SMTP Alert From");
  ui_->toCombo->SetHistoryPath("SMTP Alert To");
  // The copies' field has always kept this history name.
  ui_->ccCombo->SetHistoryPath("SMTP Alert Bcc");
  ui_->subjectCombo->SetHistoryPath("SMTP Alert Subject");
  ui_->serverCombo->SetHistoryPath("SMTP Alert Server");
  AutoComplete(_data::IDP_MAIL_SMTP_SERVER, kAcfUrlHistory | kAcfUrlMru);
  for (uint32_t id : {_data::IDP_MAIL_SMTP_SERVER, _data::IDP_MAIL_SMTP_PORT, _data::IDP_MAIL_TO, _data::IDP_MAIL_CC,
                      _data::IDP_MAIL_FROM, _data::IDP_MAIL_SUBJECT, _data::IDP_MAIL_SMTP_TIMEOUT,
                      _data::IDP_MAIL_SMTP_USER, _data::IDP_MAIL_SMTP_PASS}) {
    RegisterDropTarget(static_cast<int>(id));
  }
  connect(ui_->browseServerButton, &QAbstractButton::clicked, this, &CSendMailAlertDialog::OnBrowseServer);
  connect(ui_->checkServerButton, &QAbstractButton::clicked, this, &CSendMailAlertDialog::OnCheckServer);
}

CSendMailAlertDialog::~CSendMailAlertDialog() = default;

void CSendMailAlertDialog::OnBrowseServer() { tesselui::BrowseMachine(ui_->serverCombo); }

void CSendMailAlertDialog::OnCheckServer() { TestHostName(ui_->serverCombo->currentText().trimmed()); }

int CSendMailAlertDialog::CountAddresses(const QString& list) {
  // Expansion comes before the split, so one variable holding several addresses counts as several.
  const QString expanded = QString::fromStdString(g_variables.ProcessNamedItems(list.toStdString()));
  if (expanded.trimmed().isEmpty()) return 0;
  int count = 0;
  // Empty pieces are asked about too: "a@example.org;" names an empty one.
  for (const QString& piece : expanded.split(';')) {
    if (!IsMailAddress(piece)) {
      const QString question = QStringLiteral("E-Mail address '%1' is not valid\r\nContinue anyway ?").arg(piece);
      if (kv::MessageBox(this, question, QStringLiteral("Warning"), kv::kMbYesNo | kv::kMbIconQuestion) != kv::kIdYes) {
        // One No discards the whole count, so callers see the same 0 as for an empty list.
        return 0;
      }
    }
    ++count;
  }
  return count;
}

// Does not return: the focus is set first because the throw leaves both this method and OnOk.
void CSendMailAlertDialog::Refuse(QWidget* field) {
  field->setFocus(Qt::OtherFocusReason);
  throw std_error::InternalError("Failed");
}

void CSendMailAlertDialog::OnOk() {
  ExDialog::OnOk();
  const int senders = CountAddresses(ui_->fromCombo->currentText());
  if (senders > 1) {
    kv::MessageBox(this, QStringLiteral("Field 'from' must contain only one E-Mail address"), QStringLiteral("Error"),
                   kv::kMbOk | kv::kMbIconStop);
  }
  // Zero gets no message here, since the field was blank or the user has just answered No.
  if (senders != 1) Refuse(ui_->fromCombo);
  if (CountAddresses(ui_->toCombo->currentText()) < 1) Refuse(ui_->toCombo);
  // The hidden copies have no field here: they are neither shown nor kept
  // in the page's copy, so an address the user could not correct never
  // keeps the page from closing. The alert sends them as they are stored.
  const QString cc = ui_->ccCombo->currentText();
  // Copies are optional, so a blank field skips the count, which would otherwise be 0 and refuse
  // the page.
  if (!cc.trimmed().isEmpty() && CountAddresses(cc) < 1) Refuse(ui_->ccCombo);
}

void CSendMailAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  for (CHistoryComboBox* field : {ui_->fromCombo, ui_->toCombo, ui_->ccCombo, ui_->subjectCombo, ui_->serverCombo}) {
    field->SaveHistory();
  }
}
