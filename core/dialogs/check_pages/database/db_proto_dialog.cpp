#include "core/dialogs/check_pages/database/db_proto_dialog.h"

#include <QTimer>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/common/check_host.h"
#include "core/dialogs/check_pages/database/choose_database_dialog.h"
#include "core/model/check_data.h"
#include "ui_db_proto_dialog.h"

using tesselui::CheckHost;
using tesselui::CStdButton;
using tesselui::RegisterSettingsPage;
using tesselui::SettingsPageContext;

namespace {

const bool g_registered = RegisterSettingsPage(
    otDatabase, [](const SettingsPageContext& context) { return std::make_unique<CDbProtoDialog>(context.target); });

}  // namespace

CDbProtoDialog::CDbProtoDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::DbProtoDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseDatabaseButton->SetType(CStdButton::kBrowse);
  ui_->databaseCombo->SetHistoryPath("DB Proto Name");
  // The query can be tried once the check runs; the page has no runner of
  // its own, so the button stays shown but unavailable.
  ui_->testNowButton->setEnabled(false);
  ui_->testNowButton->setToolTip(QStringLiteral("Run the check to try the query"));
  connect(ui_->sqlServerRadio, &QAbstractButton::clicked, this, &CDbProtoDialog::UpdateEnabling);
  connect(ui_->windowsRadio, &QAbstractButton::clicked, this, &CDbProtoDialog::UpdateEnabling);
  connect(ui_->runQueryCheck, &QAbstractButton::clicked, this, &CDbProtoDialog::UpdateEnabling);
  // Handled once the selection has settled, as a posted message would be.
  connect(ui_->engineCombo, &QComboBox::currentIndexChanged, this,
          [this] { QTimer::singleShot(0, this, &CDbProtoDialog::OnEngineChanged); });
  connect(ui_->browseDatabaseButton, &QAbstractButton::clicked, this, &CDbProtoDialog::Browse);
}

CDbProtoDialog::~CDbProtoDialog() = default;

bool CDbProtoDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  // A stored engine outside the list (Oracle, MySQL, ...) runs nothing;
  // the page shows it as an ODBC source without changing it until saved.
  UpdateEnabling();
  return true;
}

void CDbProtoDialog::UpdateEnabling() {
  const bool windows = ui_->windowsRadio->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(ui_->loginLabel), static_cast<QWidget*>(ui_->loginEdit),
                           static_cast<QWidget*>(ui_->passwordLabel), static_cast<QWidget*>(ui_->passwordEdit)}) {
    control->setEnabled(!windows);
  }
  const bool query = ui_->runQueryCheck->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(ui_->queryLabel), static_cast<QWidget*>(ui_->queryEdit),
                           static_cast<QWidget*>(ui_->conditionLabel), static_cast<QWidget*>(ui_->checkTypeCombo),
                           static_cast<QWidget*>(ui_->resultEdit), static_cast<QWidget*>(ui_->noRecordsCheck)}) {
    control->setEnabled(query);
  }
  ui_->windowsRadio->setEnabled(ui_->engineCombo->currentIndex() == CChooseDatabaseDialog::kSqlServer);
}

void CDbProtoDialog::OnEngineChanged() {
  // Windows security exists only for a SQL Server.
  if (ui_->engineCombo->currentIndex() != CChooseDatabaseDialog::kSqlServer) ui_->sqlServerRadio->setChecked(true);
  UpdateEnabling();
}

void CDbProtoDialog::Browse() {
  const int engine = ui_->engineCombo->currentIndex() == CChooseDatabaseDialog::kSqlServer
                         ? CChooseDatabaseDialog::kSqlServer
                         : CChooseDatabaseDialog::kOdbc;
  const bool windows = ui_->windowsRadio->isChecked();
  CChooseDatabaseDialog dialog(engine, CheckHost(*this), windows, ui_->loginEdit->text(), ui_->passwordEdit->text(),
                               this);
  if (dialog.Run() != QDialog::Accepted) return;
  const QString chosen = dialog.Chosen();
  if (chosen.isEmpty() || chosen == ui_->databaseCombo->currentText()) return;
  // Through the bag, so that its set hook may refuse or adjust the name.
  Bag().SetString(_data::IDP_DB_DATABASE_NAME, chosen.toStdString());
  ui_->databaseCombo->setEditText(QString::fromStdString(Bag().GetString(_data::IDP_DB_DATABASE_NAME)));
}

void CDbProtoDialog::OnOk() {
  ExDialog::OnOk();
  ui_->databaseCombo->SaveHistory();
}
