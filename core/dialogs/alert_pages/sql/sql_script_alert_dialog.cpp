/*
 * Configures an alert that runs a SQL script: engine, database and login. The engine decides which
 * kinds of login exist, and the kind of login decides whether the user and password fields are
 * open, so an engine change passes through OnEngineChanged first and UpdateEnabling second. The
 * database chooser is opened with the engine and login as they stand on the page, saved or not.
 */
#include "core/dialogs/alert_pages/sql/sql_script_alert_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/check_pages/database/choose_database_dialog.h"
#include "ui_sql_script_alert_dialog.h"

using tesselui::CStdButton;

namespace {

const bool g_registered = tesselui::RegisterAlertPage(atSqlScript, [](const tesselui::AlertPageContext& context) {
  return std::make_unique<CSqlScriptAlertDialog>(context.target);
});

// The alert runs on the SQL Server of this machine: its databases are the
// ones to choose from.
const QString kDefaultSqlServer = QStringLiteral("localhost");

}  // namespace

CSqlScriptAlertDialog::CSqlScriptAlertDialog(_data::BaseData* target, QWidget* parent)
    : ExDialog(target, true, parent), ui_(std::make_unique<Ui::SqlScriptAlertDialog>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);  // the page's own help
  ui_->browseDatabaseButton->SetType(CStdButton::kBrowse);
  ui_->databaseCombo->SetHistoryPath("DB Alert Name");
  RegisterDropTarget(_data::IDP_SQL_DATABASE_NAME);
  RegisterDropTarget(_data::IDP_SQL_LOGIN_NAME);
  RegisterDropTarget(_data::IDP_SQL_PASSWORD);
  connect(ui_->sqlServerRadio, &QAbstractButton::clicked, this, &CSqlScriptAlertDialog::UpdateEnabling);
  connect(ui_->windowsRadio, &QAbstractButton::clicked, this, &CSqlScriptAlertDialog::UpdateEnabling);
  connect(ui_->engineCombo, &QComboBox::currentIndexChanged, this, &CSqlScriptAlertDialog::OnEngineChanged);
  connect(ui_->browseDatabaseButton, &QAbstractButton::clicked, this, &CSqlScriptAlertDialog::OnBrowse);
}

CSqlScriptAlertDialog::~CSqlScriptAlertDialog() = default;

bool CSqlScriptAlertDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  // Runs the engine rule once by hand, since a page that opens without an index change sends no
  // signal. It also moves a page that opens with Windows security and another engine to the SQL
  // Server login.
  OnEngineChanged();
  return true;
}

void CSqlScriptAlertDialog::UpdateEnabling() {
  // Derived from the Windows choice alone, so the login fields are open also when neither radio
  // button is checked.
  const bool login = !ui_->windowsRadio->isChecked();
  // The casts give the braced list a single element type; labels and edits are different classes,
  // and the loop could not deduce one from them.
  for (QWidget* control : {static_cast<QWidget*>(ui_->userLabel), static_cast<QWidget*>(ui_->userEdit),
                           static_cast<QWidget*>(ui_->passwordLabel), static_cast<QWidget*>(ui_->passwordEdit)}) {
    control->setEnabled(login);
  }
  ui_->windowsRadio->setEnabled(ui_->engineCombo->currentIndex() == CChooseDatabaseDialog::kSqlServer);
}

// The radio button has to change before UpdateEnabling reads it, and the explicit call is needed
// because setChecked does not emit clicked. For example, with Windows security chosen, a switch to
// another engine checks sqlServerRadio, opens user and password and greys windowsRadio. Switching
// back to SQL Server enables windowsRadio again but does not choose it.
void CSqlScriptAlertDialog::OnEngineChanged() {
  // Windows security exists only for a SQL Server.
  if (ui_->engineCombo->currentIndex() != CChooseDatabaseDialog::kSqlServer) ui_->sqlServerRadio->setChecked(true);
  UpdateEnabling();
}

void CSqlScriptAlertDialog::OnBrowse() {
  // Everything that is not SQL Server, an empty choice (-1) included, is browsed as ODBC.
  const int engine = ui_->engineCombo->currentIndex() == CChooseDatabaseDialog::kSqlServer
                         ? CChooseDatabaseDialog::kSqlServer
                         : CChooseDatabaseDialog::kOdbc;
  CChooseDatabaseDialog dialog(engine, kDefaultSqlServer, ui_->windowsRadio->isChecked(), ui_->userEdit->text(),
                               ui_->passwordEdit->text(), this);
  if (dialog.Run() != QDialog::Accepted) return;
  const QString chosen = dialog.Chosen();
  // OK without a name keeps the database already entered.
  if (!chosen.isEmpty()) ui_->databaseCombo->setEditText(chosen);
}

void CSqlScriptAlertDialog::WriteBack() {
  ExDialog::WriteBack();
  ui_->databaseCombo->SaveHistory();
}
