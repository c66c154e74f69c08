#include "core/dialogs/check_pages/general/set_host_dialog.h"

#include "core/dialogs/check_pages/common/check_host.h"
#include "core/dialogs/flat_buttons/std_button.h"
#include "core/model/item_data.h"
#include "platform/ui/kv_shell.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_set_host_dialog.h"

CSetHostDialog::CSetHostDialog(_data::BaseData& target, bool editable, QWidget* parent)
    // Pruned: the check's other settings belong to the other pages, which
    // write back after this one.
    : ExDialog(&target, true, parent), ui_(new Ui::SetHostDialog), editable_(editable) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  ui_->testButton->SetType(tesselui::CStdButton::kTest);
  ui_->browseButton->SetType(tesselui::CStdButton::kComputer);
  // The schema's limits, not the classic 0..32000: an interval of 0 would
  // test without pause, and more than 100 attempts are refused on saving.
  ui_->intervalSpin->setRange(1, _data::kMaxIntervalSeconds);
  ui_->errorIntervalSpin->setRange(1, _data::kMaxIntervalSeconds);
  ui_->timeoutSpin->setRange(0, _data::kMaxIntervalSeconds);
  ui_->retryCountSpin->setRange(1, 100);
  ui_->attemptIntervalSpin->setRange(0, _data::kMaxIntervalSeconds);
  connect(ui_->sameAsOkCheck, &QCheckBox::clicked, this, &CSetHostDialog::UpdateControlsState);
  connect(ui_->testButton, &QAbstractButton::clicked, this, &CSetHostDialog::OnButtonCheck);
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &CSetHostDialog::OnButtonBrowse);
}

CSetHostDialog::~CSetHostDialog() = default;

bool CSetHostDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  for (int id : {4120, 4121, 1070}) EnableControl(id, editable_);
  if (type_ == otExternal || type_ == otScript || type_ == otAddin) {
    for (int id : {4120, 1070, 1063}) EnableControl(id, false);
  }
  if (type_ == otDiskSpace || type_ == otExternal || type_ == otScript || type_ == otAddin) {
    for (QWidget* timeout : {static_cast<QWidget*>(ui_->timeoutLabel), static_cast<QWidget*>(ui_->timeoutSpin),
                             static_cast<QWidget*>(ui_->timeoutUnitLabel)}) {
      timeout->setEnabled(false);
    }
  }
  if (new_) {
    // A new check starts unless the user says otherwise.
    ui_->checkNowBox->setChecked(true);
  } else {
    ui_->checkNowBox->setText(QStringLiteral("Check immediatelly"));
    ui_->checkNowBox->setChecked(false);
    ui_->checkNowBox->setEnabled(state_ == stStarted);
  }
  ui_->hostCombo->SetHistoryDepth(kHostHistoryDepth);
  ui_->hostCombo->SetHistoryPath(kHostHistory);
  AutoComplete(4120, kAcfUrlHistory | kAcfUrlMru | kAcfAutoSuggestForceOn | kAcfAutoAppendForceOn);
  UpdateControlsState();
  return true;
}

void CSetHostDialog::UpdateControlsState() { ui_->errorIntervalSpin->setEnabled(!ui_->sameAsOkCheck->isChecked()); }

QString CSetHostDialog::RemovePrefix(const QString& host) {
  for (const char* prefix : {"HTTP://", "FTP://", "HTTPS://", "GOPHER://", "MAIL://", "FILE://"}) {
    const QString text = QString::fromLatin1(prefix);
    if (host.startsWith(text, Qt::CaseInsensitive)) return host.mid(text.size());
  }
  return host;
}

void CSetHostDialog::OnOk() {
  if (ui_->hostCombo->isEnabled()) {
    const QString host = ui_->hostCombo->currentText();
    const QString bare = RemovePrefix(host.trimmed());
    if (bare != host) ui_->hostCombo->setEditText(bare);
  }
  ExDialog::OnOk();
  // After the base, whose refusal of an empty host comes first: what is left
  // must be one name or one address ("kbd page" is neither).
  if (ui_->hostCombo->isEnabled() && !tesselui::IsHostNameOrAddress(ui_->hostCombo->currentText())) {
    kv::MessageBox(this, tesselui::InvalidHostText(ui_->hostCombo->currentText()), kv::kMbOk | kv::kMbIconExclamation);
    ui_->hostCombo->setFocus(Qt::OtherFocusReason);
    if (ui_->hostCombo->lineEdit() != nullptr) ui_->hostCombo->lineEdit()->selectAll();
    throw std_error::InternalError("Failed");
  }
  checkNow_ = ui_->checkNowBox->isEnabled() && ui_->checkNowBox->isChecked();
  if (ui_->hostCombo->isEnabled()) ui_->hostCombo->SaveHistory();
}

void CSetHostDialog::OnButtonCheck() { TestHostName(ui_->hostCombo->currentText().trimmed()); }

void CSetHostDialog::OnButtonBrowse() {
  // This machine, the names of /etc/hosts, or one the user types; the
  // picker knows no comments, so the description stays as it is.
  kv::CKvShell shell(QStringLiteral("Browse for network machine"));
  if (!shell.BrowseForComputer(this)) return;
  ui_->hostCombo->setEditText(shell.GetComputer());
}
