/*
 * Lets the user edit the proxy and SMTP settings as one options page. The constructor registers
 * each option under its id and wires the browse buttons; Load then fills the bag from the
 * configurator and Save writes it back, while the base class moves values between bag and
 * controls. OnOk stands before saving and refuses a password that is too long.
 */
#include "monitor/dialogs/options/opt_connections_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/check_pages/security/account_test.h"
#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "system/info.h"
#include "ui_opt_connections_dialog.h"

COptConnectionsDialog::COptConnectionsDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptConnectionsDialog>()) {
  // The store keeps a password of at most kMaxPasswordBytes: the page takes
  // no longer one (OnOk counts the bytes too).
  const int password = static_cast<int>(cfg::kMaxPasswordBytes);
  // The port limits and the defaults 80 and 25 given in these registrations stand again in Load,
  // so a change to one place needs the same change in the other.
  options::RegisterText(*this, "ProxyAddress", kIdProxyAddress);
  // Ports are 1 to 65535: 0 names none (and loads as the default).
  options::RegisterRange(*this, "ProxyPort", kIdProxyPort, 1, 65535, 80);
  options::RegisterText(*this, "ProxyUser", kIdProxyUser);
  options::RegisterText(*this, "ProxyPassword", kIdProxyPassword, password, true);
  options::RegisterText(*this, "SmtpAddress", kIdSmtpAddress);
  options::RegisterRange(*this, "SmtpPort", kIdSmtpPort, 1, 65535, 25);
  // Unlike the ports, the timeout accepts 0.
  options::RegisterRange(*this, "SmtpTimeout", kIdSmtpTimeout, 0, 3600, 1);
  options::RegisterText(*this, "SMTP User", kIdSmtpUser);
  options::RegisterText(*this, "SMTP Password", kIdSmtpPassword, password, true);
  // The widgets exist only from here on; the length limits, button types and connections below
  // depend on it.
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Connections"));
  SetDescription(QStringLiteral(
      "In this window you can customize proxy and SMTP connection settings. Protocol trace (if enabled) will be "
      "generated into the log directory (see Logging page)."));
  ui_->proxyPasswordEdit->setMaxLength(password);
  ui_->smtpPasswordEdit->setMaxLength(password);
  ui_->proxyAddressButton->SetType(tesselui::CStdButton::kComputer);
  ui_->smtpAddressButton->SetType(tesselui::CStdButton::kComputer);
  connect(ui_->proxyAddressButton, &QAbstractButton::clicked, this,
          [this] { tesselui::BrowseMachine(ui_->proxyAddressCombo); });
  connect(ui_->smtpAddressButton, &QAbstractButton::clicked, this,
          [this] { tesselui::BrowseMachine(ui_->smtpAddressCombo); });
  ui_->proxyUserButton->SetType(tesselui::CStdButton::kUser);
  ui_->smtpUserButton->SetType(tesselui::CStdButton::kUser);
  connect(ui_->proxyUserButton, &QAbstractButton::clicked, this, [this] { BrowseUser(ui_->proxyUserEdit); });
  connect(ui_->smtpUserButton, &QAbstractButton::clicked, this, [this] { BrowseUser(ui_->smtpUserEdit); });
}

COptConnectionsDialog::~COptConnectionsDialog() = default;

void COptConnectionsDialog::BrowseUser(QLineEdit* field) {
  tesselui::UserPicker picker(tesselui::LocalAccounts(), field->text(), this);
  // A cancelled picker or an empty choice leaves the field's text as it was.
  if (picker.exec() == QDialog::Accepted && !picker.User().isEmpty()) field->setText(picker.User());
}

void COptConnectionsDialog::OnOk() {
  // The base checks come first; if they throw, the password lengths are not looked at.
  COptBaseDialog::OnOk();
  for (auto [id, field] :
       {std::pair{kIdProxyPassword, ui_->proxyPasswordEdit}, std::pair{kIdSmtpPassword, ui_->smtpPasswordEdit}}) {
    // The field's limit counts characters while this counts bytes, so a password with multi-byte
    // characters can fit the field and still be refused here. If both passwords are too long, the
    // proxy's is reported first and the other only at the next attempt.
    if (GetString(id).size() <= cfg::kMaxPasswordBytes) continue;
    kv::MessageBox(this,
                   QStringLiteral("The password is too long: at most %1 bytes are kept.").arg(cfg::kMaxPasswordBytes),
                   kv::kMbOk | kv::kMbIconExclamation);
    field->setFocus();
    // The exception is what refuses the OK: it leaves OnOk after the message was shown and the
    // focus set, so the user is back at the field to correct.
    throw std_error::InternalError("Failed");
  }
}

void COptConnectionsDialog::Load(cfg::Configurator& configurator) {
  std::string text = options::Text(configurator, &cfg::Configurator::GetProxyAddress);
  // A stored port outside the range is replaced, so 0 or 70000 loads as 80 while 8080 stays. This
  // comes before the session lookup, which is handed the port along with the address.
  int proxyPort = options::InRangeOr(configurator.GetProxyPort(), 1, 65535, 80);
  // No proxy of our own: the one the user's session names, if any.
  if (text.empty()) bastrel::Info::GetProxyAddress(text, proxyPort);
  // Address and port may come from the session by now. Save writes whatever the bag holds, so a
  // session proxy taken over here is stored as the page's own once the settings are saved.
  SetString(kIdProxyAddress, text);
  SetLong(kIdProxyPort, proxyPort);
  SetString(kIdProxyUser, options::Text(configurator, &cfg::Configurator::GetProxyUser));
  SetString(kIdProxyPassword, options::Text(configurator, &cfg::Configurator::GetProxyPassword));
  SetString(kIdSmtpAddress, options::Text(configurator, &cfg::Configurator::GetSmtpAddress));
  SetLong(kIdSmtpPort, options::InRangeOr(configurator.GetSmtpPort(), 1, 65535, 25));
  SetLong(kIdSmtpTimeout, configurator.GetSmtpTimeout());
  SetString(kIdSmtpUser, options::Text(configurator, &cfg::Configurator::GetSmtpUser));
  SetString(kIdSmtpPassword, options::Text(configurator, &cfg::Configurator::GetSmtpPassword));
}

// Reads the bag alone, so it works without a window too; when there is one, SaveSettings has
// already brought the controls' values into the bag.
void COptConnectionsDialog::Save(cfg::Configurator& configurator) {
  configurator.SetProxyAddress(GetString(kIdProxyAddress));
  configurator.SetProxyPassword(GetString(kIdProxyPassword));
  configurator.SetProxyUser(GetString(kIdProxyUser));
  configurator.SetProxyPort(GetLong(kIdProxyPort));
  configurator.SetSmtpAddress(GetString(kIdSmtpAddress));
  configurator.SetSmtpPort(GetLong(kIdSmtpPort));
  configurator.SetSmtpTimeout(GetLong(kIdSmtpTimeout));
  configurator.SetSmtpUser(GetString(kIdSmtpUser));
  configurator.SetSmtpPassword(GetString(kIdSmtpPassword));
}
