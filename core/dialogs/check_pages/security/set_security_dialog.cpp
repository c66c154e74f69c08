/*
 * Edits the logon account of a check, with one check box that decides whether the other fields
 * count. OnPropSecured enables or disables those fields, and ExchangeData passes over the disabled
 * ones. Browse and Test first move the form into the bag and then work from the bag, so both see
 * what is typed at that moment.
 */
#include "core/dialogs/check_pages/security/set_security_dialog.h"

#include "core/dialogs/check_pages/security/account_test.h"
#include "core/dialogs/exchange/dialog_data.h"
#include "core/dialogs/flat_buttons/std_button.h"
#include "core/model/item_data.h"
#include "ui_set_security_dialog.h"

namespace {

constexpr uint32_t kSecured = 4132;
constexpr uint32_t kDomain = 4133;
constexpr uint32_t kUser = 4134;
constexpr uint32_t kPassword = 4135;
constexpr uint32_t kSecurityType = 4530;
// Each number is both the property's id in the bag and the control's id on the form, which lets
// ExchangeData handle them in one loop.
constexpr uint32_t kBound[] = {kSecured, kUser, kPassword, kDomain, kSecurityType};

}  // namespace

CSetSecurityDialog::CSetSecurityDialog(_data::BaseData& target, QWidget* parent)
    : ExDialog(&target, true, parent), ui_(new Ui::SetSecurityDialog) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->testButton->SetType(tesselui::CStdButton::kTest);
  ui_->testButton->setToolTip("Validate information");
  ui_->browseButton->SetType(tesselui::CStdButton::kUser);
  ui_->browseButton->setToolTip("Select user");
  ui_->userCombo->SetHistoryPath("Check Security User");
  ui_->domainCombo->SetHistoryPath("Check Security Domain");
  // clicked comes from the user only, not from setting the box in code, so OnAfterFirstDataInit
  // has to call OnPropSecured itself.
  connect(ui_->securedCheck, &QCheckBox::clicked, this, [this] { OnPropSecured(); });
  connect(ui_->browseButton, &QAbstractButton::clicked, this, [this] { OnButtonBrowseuser(); });
  connect(ui_->testButton, &QAbstractButton::clicked, this, [this] { OnButtonCheckaccount(); });
}

CSetSecurityDialog::~CSetSecurityDialog() = default;

bool CSetSecurityDialog::ExchangeData(bool save) {
  _data::DataExchange dx(this, save);
  try {
    for (uint32_t id : kBound) {
      // Bound whether or not it can be edited now, so that the write-back
      // keeps it as it is.
      Bag().MarkUsed(id);
      QWidget* control = Control(static_cast<int>(id));
      // A disabled field is neither filled nor read: what is stored stays.
      if (control == nullptr || !control->isEnabledTo(this)) continue;
      _data::ExchangeProperty(Bag(), id, control, dx, validate);
    }
  } catch (const _data::ExchangeFailed&) {
    return false;
  }
  return true;
}

void CSetSecurityDialog::OnAfterFirstDataInit() {
  ExDialog::OnAfterFirstDataInit();
  OnPropSecured();
}

void CSetSecurityDialog::OnPropSecured() {
  const bool secured = ui_->securedCheck->isChecked();
  // The check box itself is not in the list, so it can always be ticked again.
  for (QWidget* control : {static_cast<QWidget*>(ui_->userCombo), static_cast<QWidget*>(ui_->passwordEdit),
                           static_cast<QWidget*>(ui_->domainCombo), static_cast<QWidget*>(ui_->browseButton),
                           static_cast<QWidget*>(ui_->testButton), static_cast<QWidget*>(ui_->securityTypeGroup),
                           static_cast<QWidget*>(ui_->userLabel), static_cast<QWidget*>(ui_->passwordLabel),
                           static_cast<QWidget*>(ui_->domainLabel), static_cast<QWidget*>(ui_->domainHint)}) {
    control->setEnabled(secured);
  }
}

void CSetSecurityDialog::OnOk() {
  // Saved ahead of the base class's handling, so the entries are remembered even if it refuses the
  // page.
  ui_->userCombo->SaveHistory();
  ui_->domainCombo->SaveHistory();
  ExDialog::OnOk();
}

bool CSetSecurityDialog::BrowseUser(QString& user) {
  tesselui::UserPicker picker(tesselui::LocalAccounts(), user, this);
  // OK without a chosen user counts as a cancel, and user then keeps its value.
  if (picker.exec() != QDialog::Accepted || picker.User().isEmpty()) return false;
  user = picker.User();
  return true;
}

void CSetSecurityDialog::OnButtonBrowseuser() {
  // Saves the form first, because the reload at the end fills it from the bag and would otherwise
  // undo unsaved edits, such as a new security type.
  if (!ExchangeData(true)) return;
  QString user = QString::fromStdString(Bag().GetString(kUser));
  if (!BrowseUser(user)) return;
  // The picker lists this machine's accounts: no domain, and a password
  // typed for another account does not belong to this one. Each value is
  // written only when it changes and the bag lets it.
  Bag().SetString(kDomain, "");
  Bag().SetString(kUser, user.toStdString());
  Bag().SetString(kPassword, "");
  // Shows what the bag holds now, including a value it did not let change.
  ExchangeData(false);
}

void CSetSecurityDialog::OnButtonCheckaccount() {
  if (!ExchangeData(true)) return;
  const _data::BaseData& bag = Bag();
  // The result is not used here, as TestAccount tells the user itself.
  tesselui::TestAccount(this, bag.GetString(kUser), bag.GetString(kDomain), bag.GetString(kPassword),
                        bag.GetByte(kSecurityType));
}
