// The database check's Settings page: values stored or refused, the engine
// and authentication rules, and the database chooser against the ODBC
// driver manager (private odbcinst.ini and odbc.ini) and the SQL Server
// client with no server answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/database/choose_database_dialog.h"
#include "core/dialogs/check_pages/database/db_proto_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/check_data.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "ui_db_proto_dialog.h"

namespace database_page_test {

using check_page_test::WhenShown;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The driver manager's files of the test's own: the SQLite driver, FreeTDS
// when asked, and two data sources.
class OdbcFiles {
 public:
  // Create this before the page browses: the driver manager finds its files through the two
  // environment variables, and both must point at the temporary directory by then.
  explicit OdbcFiles(bool withFreeTds)
      : sysIni_("ODBCSYSINI", dir_.Path()), userIni_("ODBCINI", dir_.Path() + "/odbc.ini") {
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // when the constructor returns. Without the FreeTDS section the driver manager knows no driver
    // of that name, which is what the "no client" run relies on.
    std::ofstream(dir_.Path() + "/odbcinst.ini") << "[SQLite3]\nDriver = libsqlite3odbc.so\n\n"
                                                 << (withFreeTds ? "[FreeTDS]\nDriver = libtdsodbc.so\n\n" : "");
    // The second source name has 37 characters, over ODBC's usual limit of 32 for a data source
    // name. The browse test expects it back in full, so cutting it anywhere on the way would fail
    // there.
    std::ofstream(dir_.Path() + "/odbc.ini") << "[inventory]\nDriver = SQLite3\nDatabase = " << dir_.Path()
                                             << "/inventory.db\n\n[a_source_whose_name_is_longer_than_32]\n"
                                             << "Driver = SQLite3\nDatabase = " << dir_.Path() << "/long.db\n";
  }

 private:
  // Declared first because the initialisers of both variables use its path; members are destroyed
  // in reverse, so the directory is the last to go.
  journal_test::TempDir dir_;
  journal_test::ScopedEnv sysIni_;
  journal_test::ScopedEnv userIni_;
};

// Starts each test from a check whose values OK accepts, so a case only has to change the fields
// it is about.
class DatabasePage : public check_page_test::PageTest {
 protected:
  DatabasePage() {
    target_.put_Address4120("db.example.org");
    target_.put_DatabaseName4301("inventory");
    target_.put_SQLScript4306("SELECT COUNT(*) FROM items");
    target_.put_DBResult4308("10");
  }
  // Gets the page by check type instead of naming its constructor, so the registration is tested
  // as well. Ownership moves to page_, whose reset deletes the page of an earlier call: a pointer
  // from that call must not be used after the next one.
  CDbProtoDialog* Make() {
    auto page = tesselui::MakeSettingsPage(otDatabase, {&target_, &target_});
    auto* db = dynamic_cast<CDbProtoDialog*>(page.get());
    EXPECT_NE(nullptr, db) << "the database type registers its page";
    page.release();
    page_.reset(db);
    EXPECT_TRUE(db->Create(&window_));
    return db;
  }
  // A reference to the manager's live item, not a copy. The initialiser runs after the base has
  // built manager_ and before the constructor body fills in the values.
  DbProto& target_ = NewCheck<DbProto>(otDatabase);
  // As a member of the derived class it is destroyed before window_, in which the page was
  // created.
  std::unique_ptr<CDbProtoDialog> page_;
};

TEST_F(DatabasePage, ValuesStoredOrRefused) {
  struct Case {
    const char* name;
    std::function<void(Ui::DbProtoDialog&)> edit;
    std::string message;  // empty: accepted
    // Null for the refused cases, where there is nothing to compare; the loop tests it before the
    // call.
    std::function<void(const _data::BaseData&)> stored;
  };
  const Case cases[] = {
      {"everything set",
       [](Ui::DbProtoDialog& f) {
         f.engineCombo->setCurrentIndex(1);
         f.databaseCombo->setEditText("master");
         f.loginEdit->setText("sa");
         f.passwordEdit->setText("pw;x");
         f.runQueryCheck->setChecked(true);
         f.queryEdit->setPlainText("SELECT 1");
         f.checkTypeCombo->setCurrentIndex(3);
         f.resultEdit->setText("1");
         f.noRecordsCheck->setChecked(true);
       },
       "",
       [](const _data::BaseData& b) {
         // These read the page's own bag, where OK collects the values. The check itself still
         // holds the old ones, because Ok() does not write back.
         EXPECT_EQ(1, b.GetByte(4300));
         EXPECT_EQ("master", b.GetString(4301));
         EXPECT_EQ("sa", b.GetString(4302));
         EXPECT_EQ("pw;x", b.GetString(4303));
         EXPECT_TRUE(b.GetBool(4305));
         EXPECT_EQ("SELECT 1", b.GetString(4306));
         EXPECT_EQ(3, b.GetByte(4307));
         EXPECT_TRUE(b.GetBool(4309));
       }},
      {"no database", [](Ui::DbProtoDialog& f) { f.databaseCombo->setEditText(""); },
       "String value is not allowed to be empty!", nullptr},
      {"database name too long", [](Ui::DbProtoDialog& f) { f.databaseCombo->setEditText(QString(101, 'd')); },
       "Enter no more than 100 characters.", nullptr},
      {"query on but empty",
       [](Ui::DbProtoDialog& f) {
         f.runQueryCheck->setChecked(true);
         f.queryEdit->setPlainText("");
       },
       "String value is not allowed to be empty!", nullptr},
      {"query on, no expected value",
       [](Ui::DbProtoDialog& f) {
         f.runQueryCheck->setChecked(true);
         f.resultEdit->setText("");
       },
       "String value is not allowed to be empty!", nullptr},
      // Controls the query box disables are neither checked nor read.
      {"query off, its fields emptied",
       [](Ui::DbProtoDialog& f) {
         f.queryEdit->setPlainText("");
         f.resultEdit->setText("");
       },
       "",
       [](const _data::BaseData& b) {
         EXPECT_FALSE(b.GetBool(4305));
         EXPECT_EQ("SELECT COUNT(*) FROM items", b.GetString(4306));
         EXPECT_EQ("10", b.GetString(4308));
       }},
  };
  // Every case gets a new page made from target_. As no case writes back, edits do not carry over:
  // the last case still finds "10" as the expected result although earlier ones changed that
  // field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDbProtoDialog* page = Make();
    c.edit(page->Form());
    QCoreApplication::processEvents();  // the engine change settles
    // Two clicks leave the box as the case set it, for example on, off, on. Unlike setChecked(),
    // click() also emits clicked(), so the dependent fields are enabled or disabled as they would
    // be for a user.
    page->Form().runQueryCheck->click();
    page->Form().runQueryCheck->click();  // the enabling follows the box
    // Ok() gives an empty string for an accepted page, so one comparison covers both outcomes and
    // also catches a refusal with the wrong message.
    EXPECT_EQ(c.message, Ok(*page));
    if (c.stored) c.stored(page->Bag());
  }
}

TEST_F(DatabasePage, WindowsSecurityOnlyForSqlServer) {
  target_.put_Engine4300(1);
  target_.put_UseWindowsSecurity4304(true);
  CDbProtoDialog* page = Make();
  auto& f = page->Form();
  EXPECT_TRUE(f.windowsRadio->isChecked());
  EXPECT_TRUE(f.windowsRadio->isEnabled());
  EXPECT_FALSE(f.loginEdit->isEnabled());
  // The fixture does not switch the query on, so this field is disabled for a reason of its own,
  // not because of the authentication choice.
  EXPECT_FALSE(f.queryEdit->isEnabled());

  // Leaving SQL Server has to move the choice off the Windows radio as well as disable it.
  // Otherwise OK would store Windows security for an engine that does not offer it.
  f.engineCombo->setCurrentIndex(0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.sqlServerRadio->isChecked());
  EXPECT_FALSE(f.windowsRadio->isEnabled());
  EXPECT_TRUE(f.loginEdit->isEnabled());
  EXPECT_TRUE(f.passwordEdit->isEnabled());
  EXPECT_EQ("", Ok(*page));
  EXPECT_FALSE(page->Bag().GetBool(4304));
  EXPECT_EQ(0, page->Bag().GetByte(4300));
}

TEST_F(DatabasePage, OkChangesOnlyThePagesPropertiesAndCancelNothing) {
  // Has to be a copy: target_ is the live item that WriteBack() changes, so a reference would
  // compare the item with itself.
  const _data::BaseData before = Copy(target_);
  CDbProtoDialog* page = Make();
  page->Form().databaseCombo->setEditText("orders");
  // Cancel: the page is dropped and nothing is written.
  page_.reset();
  EXPECT_TRUE(target_.IsEqual(before, {}));

  page = Make();
  page->Form().databaseCombo->setEditText("orders");
  ASSERT_EQ("", Ok(*page));
  EXPECT_TRUE(target_.IsEqual(before, {})) << "OK alone writes nothing";
  // Second half of a confirmed dialog: OK checks and collects, this call carries the result to the
  // check.
  page->WriteBack();
  EXPECT_EQ("orders", target_.GetString(4301));
  EXPECT_EQ("db.example.org", target_.GetString(4120)) << "not on the page";
  // Comparing with the old values plus the one edit also catches a property the page changed
  // without being asked to, which looking at single properties would miss.
  _data::BaseData expected = Copy(before);
  expected.SetString(4301, "orders");
  EXPECT_TRUE(target_.IsEqual(expected, {}));
  std::string history;
  // Read from the temporary hive under the root PageTest sets, so the user's own history plays no
  // part.
  cfg::GetCfgr("Application").ReadStr("History", "DB Proto Name", "", history);
  EXPECT_EQ("orders", history);
}

TEST_F(DatabasePage, BrowseListsTheOdbcSources) {
  OdbcFiles files(true);
  auto* page = InArray(std::make_unique<CDbProtoDialog>(&target_), "db.example.org");
  QStringList listed;
  // Must be armed before Browse(), which does not return until the modal dialog closes. The
  // function runs inside that call, so capturing the local list by reference is fine.
  WhenShown<CChooseDatabaseDialog>([&](CChooseDatabaseDialog& dialog) {
    for (int row = 0; row < dialog.Model()->rowCount(); ++row) {
      listed << dialog.Model()->item(row, 0)->text() + "|" + dialog.Model()->item(row, 1)->text();
    }
    auto* list = dialog.findChild<QTreeView*>("databaseList");
    // Row 1 is the long name, so accepting also shows that it reaches the combo box in full.
    list->setCurrentIndex(dialog.Model()->index(1, 0));
    dialog.accept();
  });
  page->Browse();
  EXPECT_EQ(QStringList({"inventory|SQLite3", "a_source_whose_name_is_longer_than_32|SQLite3"}), listed);
  EXPECT_EQ("a_source_whose_name_is_longer_than_32", page->Form().databaseCombo->currentText());

  // Cancel keeps the name.
  WhenShown<CChooseDatabaseDialog>([](CChooseDatabaseDialog& dialog) { dialog.reject(); });
  page->Browse();
  EXPECT_EQ("a_source_whose_name_is_longer_than_32", page->Form().databaseCombo->currentText());
}

TEST_F(DatabasePage, SqlServerListFailuresAreShownAndChangeNothing) {
  target_.put_Engine4300(1);
  target_.put_DBLoginName4302("sa");
  // Both runs ask for a SQL Server list and fail at different points: first the driver is
  // registered but no server answers, then the driver itself is missing.
  for (const bool client : {true, false}) {
    SCOPED_TRACE(client ? "no server answers" : "no client");
    OdbcFiles files(client);
    auto* page = InArray(std::make_unique<CDbProtoDialog>(&target_), "127.0.0.1");
    // The box script keeps its messages across both runs, so the count is taken anew to prove that
    // this Browse() showed exactly one.
    const size_t shown = boxes_.Shown().size();
    page->Browse();
    ASSERT_EQ(shown + 1, boxes_.Shown().size());
    const std::string text = boxes_.Shown().back().text.toStdString();
    EXPECT_THAT(text, StartsWith("Can't get database list.\r\nSource : FreeTDS\r\n"));
    EXPECT_THAT(text, EndsWith("\r\nProbably MSSQL server or client is not installed."));
    // Only the missing driver has a fixed text in the middle of the message; for the other run
    // just the beginning and the end are compared.
    if (!client) {
      EXPECT_THAT(text, HasSubstr("the ODBC driver \"FreeTDS\" is not installed"));
    }
    EXPECT_EQ("inventory", page->Form().databaseCombo->currentText());
    // array_ belongs to the fixture and outlives the run, while InArray() adds both pages again on
    // the next one.
    array_.RemoveAll();
  }
}

}  // namespace database_page_test
