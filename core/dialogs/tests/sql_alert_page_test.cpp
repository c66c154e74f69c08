// The Run SQL script alert's page: the login follows the security choice,
// which only a SQL Server offers, and the database chooser lists the data
// sources of the driver manager (private odbcinst.ini and odbc.ini).
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "core/dialogs/alert_pages/sql/sql_script_alert_dialog.h"
#include "core/dialogs/check_pages/database/choose_database_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "ui_sql_script_alert_dialog.h"

namespace sql_alert_page_test {

using check_page_test::WhenShown;

class SqlAlertPage : public alert_page_test::AlertPageTest {
 protected:
  // alert_ has its initializer run before this body, so the script can be stored in it at once.
  // Both tests start from an alert that has a script and expect OK to accept it.
  SqlAlertPage() { alert_->SetString(_data::IDP_SQL_SCRIPT, "DELETE FROM sessions"); }
  // Returns the enabled state of both labels and both edits. Comparing with four equal values
  // makes a half-enabled login fail too.
  std::vector<bool> Login(Ui::SqlScriptAlertDialog& ui) {
    return {ui.userLabel->isEnabled(), ui.userEdit->isEnabled(), ui.passwordLabel->isEnabled(),
            ui.passwordEdit->isEnabled()};
  }
  std::unique_ptr<IAlertItem> alert_ = NewAlert(atSqlScript);
};

TEST_F(SqlAlertPage, LeavingTheSqlServerMovesWindowsSecurityToTheLogin) {
  // The engine is stored as its index in the combo: 1 is the SQL Server, and one step up from it
  // is 0, the ODBC source. The properties are set before the page is made, because the page shows
  // what it finds in the alert.
  alert_->SetByte(_data::IDP_SQL_ENGINE, 1);
  alert_->SetString(_data::IDP_SQL_DATABASE_NAME, "inventory");
  alert_->SetBool(_data::IDP_SQL_USE_WINDOWS_SECURITY, true);
  auto& page = MakeAlertPage<CSqlScriptAlertDialog>(atSqlScript, *alert_);
  auto& ui = page.Form();
  EXPECT_TRUE(ui.windowsRadio->isChecked());
  EXPECT_TRUE(ui.windowsRadio->isEnabled());
  EXPECT_EQ(std::vector<bool>(4, false), Login(ui)) << "Windows security needs no login";

  // The click goes 8 pixels from the left edge, onto the radio button's indicator. The default is
  // the middle of the widget, which misses when the layout makes the button wider than its text,
  // as Qt takes clicks only on the indicator and the label.
  QTest::mouseClick(ui.sqlServerRadio, Qt::LeftButton, {}, QPoint(8, ui.sqlServerRadio->height() / 2));
  EXPECT_EQ(std::vector<bool>(4, true), Login(ui));
  QTest::mouseClick(ui.windowsRadio, Qt::LeftButton, {}, QPoint(8, ui.windowsRadio->height() / 2));
  EXPECT_EQ(std::vector<bool>(4, false), Login(ui));

  // A key press changes the combo as a user would, so signals that Qt sends just for user actions
  // are emitted too, which setCurrentIndex would not do.
  ui.engineCombo->setFocus();
  QTest::keyClick(ui.engineCombo, Qt::Key_Up);  // "ODBC Source"
  ASSERT_EQ(0, ui.engineCombo->currentIndex());
  EXPECT_TRUE(ui.sqlServerRadio->isChecked());
  EXPECT_FALSE(ui.windowsRadio->isEnabled()) << "only a SQL Server knows Windows security";
  EXPECT_EQ(std::vector<bool>(4, true), Login(ui));
  ASSERT_EQ("", Ok().toStdString());
  // The switch made by the page has to reach the alert: it began with engine 1 and Windows
  // security on, and ends with 0 and false.
  EXPECT_EQ(0, alert_->GetByte(_data::IDP_SQL_ENGINE));
  EXPECT_FALSE(alert_->GetBool(_data::IDP_SQL_USE_WINDOWS_SECURITY));
}

// Runs the real chooser against a private driver manager setup, from the ini files to the name
// stored by OK.
TEST_F(SqlAlertPage, ADataSourceIsChosenFromTheDriverManagersList) {
  journal_test::TempDir dir;
  // ODBCSYSINI names the directory that holds odbcinst.ini, while ODBCINI names the data source
  // file itself. Both are set before the chooser opens, and being declared after dir they are
  // restored before it goes.
  journal_test::ScopedEnv sysIni("ODBCSYSINI", dir.Path());
  journal_test::ScopedEnv userIni("ODBCINI", dir.Path() + "/odbc.ini");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement. Its
  // section name, SQLite3, is what the Driver entry in odbc.ini refers to.
  std::ofstream(dir.Path() + "/odbcinst.ini") << "[SQLite3]\nDriver = libsqlite3odbc.so\n";
  std::ofstream(dir.Path() + "/odbc.ini")
      << "[inventory]\nDriver = SQLite3\nDatabase = " << dir.Path() << "/inventory.db\n";
  auto& page = MakeAlertPage<CSqlScriptAlertDialog>(atSqlScript, *alert_);
  // Must be arranged before the click: the chooser is modal, so the click does not return until
  // this callback has accepted it.
  WhenShown<CChooseDatabaseDialog>([](CChooseDatabaseDialog& dialog) {
    QTreeView* list = dialog.findChild<QTreeView*>("databaseList");
    ASSERT_NE(nullptr, list);
    // One row, since the private odbc.ini has one section; sources set up on the machine must not
    // show.
    ASSERT_EQ(1, dialog.Model()->rowCount());
    list->setCurrentIndex(dialog.Model()->index(0, 0));
    dialog.accept();
  });
  QTest::mouseClick(page.Form().browseDatabaseButton, Qt::LeftButton);
  EXPECT_EQ("inventory", page.Form().databaseCombo->currentText());
  ASSERT_EQ("", Ok().toStdString());
  EXPECT_EQ("inventory", alert_->GetString(_data::IDP_SQL_DATABASE_NAME));
  // OK also records the name in the history, apart from the alert's own property.
  EXPECT_EQ("inventory", History("DB Alert Name"));
}

}  // namespace sql_alert_page_test
