// The Alerts page: in the check dialog (OK writes the check's alerts, Cancel
// leaves them as they were), the list's commands and what they enable, the
// firing rules, and Test, which runs the alert on a worker behind the wait
// window against real peers on loopback.
#include "core/dialogs/alert_list/set_alert_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/dialogs/alert_list/alert_list_ctrl.h"
#include "core/dialogs/alert_pages/mail/send_mail_alert_dialog.h"
#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/check_pages/general/set_host_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/engine/engine.h"
#include "core/model/alert_types.h"
#include "core/model/proto_item.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/wait_for.h"
#include "ui_send_mail_alert_dialog.h"
#include "ui_set_alert_dialog.h"
#include "ui_syslog_alert_dialog.h"

namespace set_alert_dialog_test {

using tesselui::AlertListModel;

using peers_test::UdpListener;

// A restart alert that only counts its runs: no test ever restarts anything.
std::atomic<int> g_restarts{0};
class CountingRestart : public TypedAlert<_data::RestartComputerAlertItemData, atRestartComputer> {
 public:
  using TypedAlert::TypedAlert;
  // Runs on the test's worker while the test's own thread reads the counter, hence the atomic.
  void Run() override { ++g_restarts; }
};
// A free function, so its address can be registered as the creator for the restart type.
IAlertItem* MakeCountingRestart(const IProtoItem* owner) { return new CountingRestart(owner); }

// Chooses the entry text of the next popup menu once it is shown.
void ChooseFromMenu(const QString& text) {
  // Belongs to the application, so it lives on after this function returns. Callers prepare the
  // choice first and then click the button that opens the menu; the timer ticks while the menu is
  // open.
  auto* timer = new QTimer(qApp);
  // Shared, because the count has to last from tick to tick inside the connected lambda.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Looks every 5 ms and gives up at the 4000th look without a menu, after about 20 seconds. A
    // menu that is found is dealt with at once, whatever the count.
    if (menu == nullptr && ++*tries < 4000) return;
    // Stopped before anything is chosen, so a later tick cannot act on another popup.
    timer->stop();
    timer->deleteLater();
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      // The whole text has to match, including the leading blank that the entries of the Add menu
      // carry.
      if (action->text() == text) {
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    // Closes the menu after a failed search, so the click that opened it can return and the test
    // can go on to report.
    menu->close();
  });
  timer->start(5);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a comparison of two files also needs a check that they are not empty.
std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Offers two ways to the page. OpenSheet shows the full check dialog, where the alerts are saved
// through CommitCheckPages; OpenPage shows the page alone over a list, where a test calls Ok and
// WriteBack itself.
class AlertsPage : public check_page_test::PageTest {
 protected:
  AlertsPage() { InitEngine(); }

  // The check is held by manager_ and found by the id that NewItem returns, so callers get a
  // reference and free nothing.
  IProtoItem& NewPortCheck() {
    IProtoItem& check = *manager_.GetProto(manager_.NewItem(kRootGroupId, otPort));
    check.put_Address4120("db1.example.org");
    return check;
  }

  // The check dialog over check with its Alerts page shown.
  CSetAlertDialog& OpenSheet(IProtoItem& check) {
    // The pages are built over this copy as well as the check, so it has to be filled before
    // AddCheckPages. Tests that save pass the same copy to CommitCheckPages.
    staging_.AssignFrom(check);
    sheet_ = std::make_unique<CCheckOptionsDialog>();
    CheckPropertiesRequest request;
    request.item = &check;
    request.hostFlag = true;  // the host may be changed
    tesselui::AddCheckPages(*sheet_, check, staging_, request);
    EXPECT_TRUE(sheet_->Init());
    sheet_->show();
    // The page is found by its type, so the helper does not depend on its position. Choosing it
    // makes its widgets visible for the mouse clicks that follow.
    for (int i = 0; i < sheet_->Pages().GetSize(); ++i) {
      if (auto* page = dynamic_cast<CSetAlertDialog*>(sheet_->Pages()[i].get())) {
        sheet_->ChoosePage(i);
        return *page;
      }
    }
    ADD_FAILURE() << "the check dialog has an Alerts page";
    // A reference has to be returned and there is no page to refer to, so the run ends here.
    std::abort();
  }

  // The page alone over list, in the fixture's window.
  CSetAlertDialog& OpenPage(AlertManager& list, IProtoItem* check) {
    // A page from an earlier call is destroyed by this assignment. check may be null, for a list
    // that belongs to no check.
    page_ = std::make_unique<CSetAlertDialog>(list, check);
    EXPECT_TRUE(page_->Create(&window_));
    // The clicks are aimed at real positions, so the window and the page get a fixed size with
    // room for the rows and buttons.
    window_.resize(900, 520);
    page_->resize(900, 520);
    window_.show();
    page_->show();
    return *page_;
  }

  // Aims at the middle of the row's first cell. visualRect is given in the viewport's coordinates
  // and the viewport takes the mouse events, so the click goes there and not to the list widget.
  static void ClickRow(CSetAlertDialog& page, int row) {
    CAlertListCtrl* list = page.Form().alertList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->Model().index(row, 0)).center());
  }
  // A click on the box itself (its centre may lie beyond its text).
  static void Toggle(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
  // Reads the text from the list's model, so no painting is needed.
  static QString Cell(CSetAlertDialog& page, int row, int column) {
    return page.Form().alertList->Model().Text(row, column);
  }
  // The file names in list order. Tests give each sound alert its own file under property 4130, so
  // the names tell the alerts apart after moves and removals.
  static std::vector<std::string> Files(const AlertManager& list) {
    std::vector<std::string> files;
    for (const auto& alert : list.items()) files.push_back(alert->GetString(_data::IDP_SOUND_FILENAME));
    return files;
  }

  // Declared before sheet_, so it is destroyed after the dialog whose pages were built over it.
  _data::BaseData staging_;
  std::unique_ptr<CCheckOptionsDialog> sheet_;
  std::unique_ptr<CSetAlertDialog> page_;  // after the window: it goes first
};

TEST_F(AlertsPage, OkWritesTheAddedAlertIntoTheCheckWithTheOtherPages) {
  IProtoItem& check = NewPortCheck();
  CSetAlertDialog& page = OpenSheet(check);
  EXPECT_EQ(2, sheet_->Pages().GetSelected()) << "Alerts comes after General and Settings";

  // Prepared before the click on Add, because the menu is open only during that click.
  ChooseFromMenu(QStringLiteral(" Log Event To Syslog"));
  QTest::mouseClick(page.Form().addButton, Qt::LeftButton);
  ASSERT_EQ(1, page.Alerts().GetCount());
  auto* syslog = dynamic_cast<CSyslogAlertDialog*>(page.AlertPages()[0].get());
  ASSERT_NE(nullptr, syslog);
  EXPECT_TRUE(syslog->isVisible());
  EXPECT_EQ("Write to SysLog", Cell(page, 0, AlertListModel::kType).toStdString());
  syslog->Form().serverCombo->setEditText(QStringLiteral("logs.example.org"));
  // One click gives "Yes", so a new syslog alert starts with this rule off. The box is stored as
  // IDP_ALERT_ONBACKUP and shown in the kOnRestore column.
  Toggle(page.Form().onBackupCheck);
  EXPECT_EQ("Yes", Cell(page, 0, AlertListModel::kOnRestore).toStdString());

  // Accepting only closes the dialog with its result. The check gets its alert from
  // CommitCheckPages below, so both sides of that call are examined.
  sheet_->accept();
  EXPECT_EQ(QDialog::Accepted, sheet_->result());
  EXPECT_EQ(0, check.GetAlerts().GetCount()) << "OK alone writes nothing";
  ASSERT_TRUE(tesselui::CommitCheckPages(sheet_->Pages(), check, staging_));
  ASSERT_EQ(1, check.GetAlerts().GetCount());
  const stdl::aptr<IAlertItem> alert = check.GetAlerts()[0];
  EXPECT_EQ(atSyslog, alert->type_id());
  EXPECT_EQ("logs.example.org", alert->GetString(_data::IDP_SYSLOG_SERVER));
  EXPECT_TRUE(alert->GetBool(_data::IDP_ALERT_ONBACKUP));
  EXPECT_EQ(&check, alert->owner()) << "the check's alerts expand with the check";
}

// A page after the Alerts page that fails as it writes back.
class FailingPage : public ExDialog {
 public:
  FailingPage() : ExDialog(nullptr) {}
  // Throws only while writing, after the pages have been accepted, so the alerts page before it
  // has already had its turn to write.
  void WriteBack() override { throw std_error::Error("disk full", 0, std_error::SEVERITY_ERROR); }
};

TEST_F(AlertsPage, AWriteThatFailsLaterPutsTheAlertsBack) {
  IProtoItem& check = NewPortCheck();
  check.GetAlerts().Add(atPlaySound)->SetString(4130, "a.wav");
  CSetAlertDialog& page = OpenSheet(check);
  // Row 0 is the stored sound alert, so the new syslog page is at index 1.
  page.AddAlert(atSyslog);
  dynamic_cast<CSyslogAlertDialog&>(*page.AlertPages()[1]).Form().serverCombo->setEditText("logs.example.org");
  sheet_->Pages().Add("Failing", DialogArray::Page(new FailingPage), 0);
  sheet_->Pages().Validate();
  std::string error;
  EXPECT_FALSE(tesselui::CommitCheckPages(sheet_->Pages(), check, staging_, &error));
  EXPECT_EQ("disk full", error);
  // The page held two alerts when the commit failed. The check must be back to its one sound
  // alert, with no trace of the added one.
  ASSERT_EQ(1, check.GetAlerts().GetCount());
  EXPECT_EQ("a.wav", check.GetAlerts()[0]->GetString(4130));
}

TEST_F(AlertsPage, CancelLeavesTheChecksAlertsByteForByte) {
  IProtoItem& check = NewPortCheck();
  for (const char* file : {"a.wav", "b.wav"}) check.GetAlerts().Add(atPlaySound)->SetString(4130, file);
  check.GetAlerts().Add(atSyslog)->SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
  const std::filesystem::path before = std::filesystem::path(hives_.Dir()) / "before.rpa";
  const std::filesystem::path after = std::filesystem::path(hives_.Dir()) / "after.rpa";
  // The saved form covers everything an alert stores, so comparing two saves finds changes that a
  // check of single properties would miss.
  check.GetAlerts().Save(before.c_str());

  CSetAlertDialog& page = OpenSheet(check);
  // Changes a rule, moves, adds and removes, so each kind of edit is dropped by Cancel. The page
  // goes from three alerts to four with the mail alert and to two after both removals, while the
  // check keeps three.
  ClickRow(page, 2);
  Toggle(page.Form().onFailCheck);
  QTest::mouseClick(page.Form().upButton, Qt::LeftButton);
  page.AddAlert(atSendMail);
  QTest::mouseClick(page.Form().removeButton, Qt::LeftButton);
  QTest::mouseClick(page.Form().removeButton, Qt::LeftButton);
  EXPECT_EQ(2, page.Alerts().GetCount());
  sheet_->reject();

  check.GetAlerts().Save(after.c_str());
  EXPECT_EQ(FileBytes(before), FileBytes(after));
  // Two files that could not be read would also compare equal, so the content must be there.
  EXPECT_FALSE(FileBytes(before).empty());
}

TEST_F(AlertsPage, CommandsAreEnabledByTheListAndTheSelection) {
  struct Case {
    int alerts;
    int select;  // -1: as opened
    bool up, down, remove;
  };
  // Up needs a row above and Down a row below: of three rows, row 0 allows only Down, row 1 both
  // and row 2 only Up. A single alert cannot move but can be removed without a click, so a page
  // with alerts opens with one selected. The remove value also stands for Test and the two firing
  // boxes.
  const Case cases[] = {
      {0, -1, false, false, false}, {1, -1, false, false, true}, {3, 0, false, true, true},
      {3, 1, true, true, true},     {3, 2, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.alerts) + " alerts, row " + std::to_string(c.select));
    AlertManager list;
    for (int i = 0; i < c.alerts; ++i) list.Add(atPlaySound);
    CSetAlertDialog& page = OpenPage(list, nullptr);
    if (c.select >= 0) ClickRow(page, c.select);
    const Ui::SetAlertDialog& ui = page.Form();
    EXPECT_EQ(c.up, ui.upButton->isEnabled());
    EXPECT_EQ(c.down, ui.downButton->isEnabled());
    for (const QWidget* w : {static_cast<QWidget*>(ui.removeButton), static_cast<QWidget*>(ui.testButton),
                             static_cast<QWidget*>(ui.onFailCheck), static_cast<QWidget*>(ui.onBackupCheck)}) {
      EXPECT_EQ(c.remove, w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(ui.repositoryButton->isEnabled()) << "no process repository to copy from";
    EXPECT_FALSE(ui.descriptionEdit->isVisible()) << "a check's alerts show no description";
    // The page was made over this pass's list, so it goes before the list does.
    page_.reset();
  }
}

TEST_F(AlertsPage, MovingAndRemovingKeepRowsPagesAndAlertsInStep) {
  AlertManager list;
  for (const char* file : {"a.wav", "b.wav", "c.wav"}) list.Add(atPlaySound)->SetString(4130, file);
  CSetAlertDialog& page = OpenPage(list, nullptr);
  const Ui::SetAlertDialog& ui = page.Form();

  ClickRow(page, 0);
  QTest::mouseClick(ui.downButton, Qt::LeftButton);
  EXPECT_EQ((std::vector<std::string>{"b.wav", "a.wav", "c.wav"}), Files(page.Alerts()));
  EXPECT_EQ(1, page.AlertPages().GetSelected()) << "the selection follows its alert";
  EXPECT_EQ(1, ui.alertList->SelectedRow());
  EXPECT_TRUE(Cell(page, 1, AlertListModel::kInfo).contains("a.wav"));
  EXPECT_TRUE(Cell(page, 0, AlertListModel::kInfo).contains("b.wav"));
  // From b, a, c with "a.wav" selected, Down gives b, c, a and the two Ups give b, a, c and then
  // a, b, c. This works only if the selection moves along with its alert each time.
  QTest::mouseClick(ui.downButton, Qt::LeftButton);
  QTest::mouseClick(ui.upButton, Qt::LeftButton);
  QTest::mouseClick(ui.upButton, Qt::LeftButton);
  EXPECT_EQ((std::vector<std::string>{"a.wav", "b.wav", "c.wav"}), Files(page.Alerts()));

  // A click below the rows keeps the row.
  QTest::mouseClick(ui.alertList->viewport(), Qt::LeftButton, {}, QPoint(10, ui.alertList->viewport()->height() - 3));
  EXPECT_EQ(0, ui.alertList->SelectedRow());

  // Removing the first selects the new first; the one above otherwise.
  QTest::mouseClick(ui.removeButton, Qt::LeftButton);
  EXPECT_EQ((std::vector<std::string>{"b.wav", "c.wav"}), Files(page.Alerts()));
  EXPECT_EQ(0, page.AlertPages().GetSelected());
  // With b and c left, removing row 1 must select row 0 above it. Removing that one as well
  // empties the list, the pages and the rows together.
  ClickRow(page, 1);
  QTest::mouseClick(ui.removeButton, Qt::LeftButton);
  EXPECT_EQ(0, page.AlertPages().GetSelected());
  QTest::mouseClick(ui.removeButton, Qt::LeftButton);
  EXPECT_EQ(0, page.Alerts().GetCount());
  EXPECT_EQ(0, page.AlertPages().GetSize());
  EXPECT_EQ(0, ui.alertList->RowCount());
  EXPECT_FALSE(ui.removeButton->isEnabled());
  EXPECT_FALSE(ui.testButton->isEnabled());
  // The page edits alerts of its own, and WriteBack was not called, so the three original alerts
  // are still there.
  EXPECT_EQ(3, list.GetCount()) << "the list the page was made over is untouched";

  page.AddAlert(atPlaySound);
  EXPECT_TRUE(ui.removeButton->isEnabled()) << "the first alert enables the commands";
  EXPECT_EQ(0, page.AlertPages().GetSelected());
}

TEST_F(AlertsPage, AMoveThatReachesTheEndLeavesTheKeyboardOnTheMoves) {
  AlertManager list;
  for (const char* file : {"a.wav", "b.wav", "c.wav"}) list.Add(atPlaySound)->SetString(4130, file);
  CSetAlertDialog& page = OpenPage(list, nullptr);
  const Ui::SetAlertDialog& ui = page.Form();
  page.window()->activateWindow();
  // The application reports a focus widget only while one of its windows is active, so the checks
  // below depend on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.window()));

  ClickRow(page, 1);
  ui.upButton->setFocus();
  // Moving row 1 up puts it at the top, where Up is disabled. The focus must pass to Down and not
  // get lost with the disabled button.
  QTest::keyClick(ui.upButton, Qt::Key_Space);
  EXPECT_EQ((std::vector<std::string>{"b.wav", "a.wav", "c.wav"}), Files(page.Alerts()));
  ASSERT_EQ(ui.downButton, QApplication::focusWidget()) << "Up is used up; Space goes on with Down";
  // Starting from b, a, c, the first Down gives a, b, c and the second a, c, b. "b.wav" is now
  // last, Down is used up and the focus goes back to Up.
  QTest::keyClick(ui.downButton, Qt::Key_Space);
  QTest::keyClick(ui.downButton, Qt::Key_Space);
  EXPECT_EQ((std::vector<std::string>{"a.wav", "c.wav", "b.wav"}), Files(page.Alerts()));
  EXPECT_EQ(ui.upButton, QApplication::focusWidget());
}

TEST_F(AlertsPage, AnAddinAlertKeepsItsSettingsAndEveryBuiltInTypeIsOffered) {
  AlertManager list;
  stdl::aptr<IAlertItem> addin = list.Add(atAddin);
  addin->SetString(4380, "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // Switched off first, so the one click on the box below has to end in true.
  addin->SetBool(_data::IDP_ALERT_ONBACKUP, false);
  CSetAlertDialog& page = OpenPage(list, nullptr);
  ASSERT_EQ(1, page.AlertPages().GetSize()) << "its row keeps the list and the pages in step";
  EXPECT_TRUE(page.AlertPages()[0]->isVisible());
  Toggle(page.Form().onBackupCheck);
  EXPECT_EQ("", Ok(page));
  // Ok only checks the page; the list passed to it changes here, so it is read afterwards.
  page.WriteBack();
  EXPECT_EQ("{01234567-89AB-CDEF-0123-456789ABCDEF}", list[0]->GetString(4380));
  EXPECT_TRUE(list[0]->GetBool(_data::IDP_ALERT_ONBACKUP)) << "its firing rules can still be changed";
  // Looks at every entry of the Add menu, so a type whose entry is disabled fails by name.
  for (const QAction* action : page.AddMenu().actions()) {
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString() << ": every built-in type has its page";
  }
}

TEST_F(AlertsPage, FiringRulesShowInTheRowsAndStayWithTheirAlert) {
  AlertManager list;
  list.Add(atPlaySound)->SetString(4130, "a.wav");
  list.Add(atPlaySound)->SetString(4130, "b.wav");
  CSetAlertDialog& page = OpenPage(list, nullptr);
  const Ui::SetAlertDialog& ui = page.Form();
  ClickRow(page, 0);
  // Makes no assumption about a new alert's rules: the box is clicked only if it is off, so the
  // steps below start from a known state.
  if (!ui.onFailCheck->isChecked()) Toggle(ui.onFailCheck);
  EXPECT_TRUE(ui.onEveryFailCheck->isEnabled());
  // The cell combines two boxes: failure on and every off gives "Once", both on give "Every", and
  // failure off leaves it empty whatever the second box holds.
  if (ui.onEveryFailCheck->isChecked()) Toggle(ui.onEveryFailCheck);
  EXPECT_EQ("Once", Cell(page, 0, AlertListModel::kOnFailure).toStdString());
  Toggle(ui.onEveryFailCheck);
  EXPECT_EQ("Every", Cell(page, 0, AlertListModel::kOnFailure).toStdString());
  Toggle(ui.onFailCheck);
  EXPECT_EQ("", Cell(page, 0, AlertListModel::kOnFailure).toStdString());
  EXPECT_FALSE(ui.onEveryFailCheck->isEnabled());
  if (ui.onBackupCheck->isChecked()) Toggle(ui.onBackupCheck);
  EXPECT_EQ("", Cell(page, 0, AlertListModel::kOnRestore).toStdString());

  // The other alert shows its own rules, and the first keeps what was set.
  ClickRow(page, 1);
  // Taken from the list and not assumed, because nothing in this test sets the second alert's
  // rules.
  const bool secondOnFail = list[1]->GetBool(_data::IDP_ALERT_ONFAIL);
  EXPECT_EQ(secondOnFail, ui.onFailCheck->isChecked());
  ClickRow(page, 0);
  EXPECT_FALSE(ui.onFailCheck->isChecked());
  // The box is disabled while failure alerts are off but keeps its tick, so switching them on
  // again brings back "Every".
  EXPECT_TRUE(ui.onEveryFailCheck->isChecked());

  EXPECT_EQ("", Ok(page));
  page.WriteBack();
  EXPECT_FALSE(list[0]->GetBool(_data::IDP_ALERT_ONFAIL));
  // Stored as true although the failure rule is off: the two flags are written separately, and one
  // does not clear the other.
  EXPECT_TRUE(list[0]->GetBool(_data::IDP_ALERT_ONEVERYFAIL));
  EXPECT_FALSE(list[0]->GetBool(_data::IDP_ALERT_ONBACKUP));
  EXPECT_EQ(secondOnFail, list[1]->GetBool(_data::IDP_ALERT_ONFAIL));
}

TEST_F(AlertsPage, TestSendsTheSyslogAlertAsEditedFromAWorker) {
  // A real socket on loopback. Its port goes into the alert, so the test sees what is actually
  // sent.
  UdpListener listener;
  ASSERT_NE(0, listener.Port());
  IProtoItem& check = NewPortCheck();
  stdl::aptr<IAlertItem> alert = check.GetAlerts().Add(atSyslog);
  alert->SetString(_data::IDP_SYSLOG_SERVER, "127.0.0.1");
  alert->SetLong(_data::IDP_SYSLOG_PORT, listener.Port());
  alert->SetString(_data::IDP_SYSLOG_MESSAGE, "Check %Address% is down.");
  CSetAlertDialog& page = OpenSheet(check);
  // The host as typed on the General page, not yet saved, is the one the
  // alert names.
  auto* general = dynamic_cast<CSetHostDialog*>(sheet_->Pages()[0].get());
  ASSERT_NE(nullptr, general);
  // 4120 is the number of the check's address property, so this is the field in which the host is
  // edited.
  auto* host = qobject_cast<QComboBox*>(general->Control(4120));
  ASSERT_NE(nullptr, host);
  host->setEditText(QStringLiteral("db2.example.org"));
  auto* syslog = dynamic_cast<CSyslogAlertDialog*>(page.AlertPages()[0].get());
  ASSERT_NE(nullptr, syslog);
  // Neither this text nor the host above has been saved, so a datagram with both proves that the
  // test used the pages and not the stored alert.
  syslog->Form().messageCombo->setEditText(QStringLiteral("Edited %Address%"));

  // Queued before the click, as the success box is answered while the click is still running.
  boxes_.Answer(kv::kIdOk);
  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  // If nothing arrives, the text is empty and the search below fails with a plain message.
  const std::string datagram = listener.Receive().value_or("");
  // %Address% has to become db2.example.org as typed; the check itself still holds
  // db1.example.org.
  EXPECT_NE(std::string::npos, datagram.find("Edited db2.example.org")) << datagram;
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ(CSetAlertDialog::kTestSucceeded, boxes_.Shown()[0].text.toStdString());
  // The worker may still be finishing when the box has been answered, so the test waits for it
  // before reading the stored alert.
  EXPECT_TRUE(support_test::WaitFor([] { return CSetAlertDialog::RunningTests() == 0; }));
  EXPECT_EQ("Check %Address% is down.", check.GetAlerts()[0]->GetString(_data::IDP_SYSLOG_MESSAGE))
      << "a test changes no alert";
}

TEST_F(AlertsPage, AWaitingTestKeepsTheWindowAliveAndCanBeCancelled) {
  // A mail server that takes the connection and never answers.
  peers_test::Listener silent;
  AlertManager list;
  stdl::aptr<IAlertItem> mail = list.Add(atSendMail);
  mail->SetString(_data::IDP_MAIL_SMTP_SERVER, "127.0.0.1");
  mail->SetLong(_data::IDP_MAIL_SMTP_PORT, silent.Port());
  mail->SetString(_data::IDP_MAIL_TO, "ops@example.org");
  mail->SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
  mail->SetString(_data::IDP_MAIL_SUBJECT, "%h is %s");
  mail->SetString(_data::IDP_MAIL_BODY, "Check %h");
  CSetAlertDialog& page = OpenPage(list, nullptr);

  bool connected = false;
  // Prepared before the click on Test, which does not return until the wait window has closed. The
  // handler therefore runs in the middle of that click.
  check_page_test::WhenShown<tesselui::CWaitWnd>([&](tesselui::CWaitWnd& wait) {
    // The window's own thread runs this while the alert waits for its
    // server: the alert runs elsewhere.
    connected = silent.Accept() >= 0;
    auto* cancel = wait.findChild<QPushButton*>("closeButton");
    ASSERT_NE(nullptr, cancel);
    EXPECT_EQ("Cancel", cancel->text().toStdString());
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(boxes_.Shown().empty()) << "a cancelled test tells nothing: "
                                      << (boxes_.Shown().empty() ? "" : boxes_.Shown()[0].text.toStdString());
  // Closing the window is not enough: the worker has to end too, although its server never
  // answers. The page and the listener are still alive during this wait.
  EXPECT_TRUE(support_test::WaitFor([] { return CSetAlertDialog::RunningTests() == 0; }))
      << "cancelling stops the alert's wait for its server";
  EXPECT_TRUE(page.Form().testButton->isEnabled());
}

TEST_F(AlertsPage, AFailedTestSaysWhy) {
  AlertManager list;
  stdl::aptr<IAlertItem> mail = list.Add(atSendMail);
  mail->SetString(_data::IDP_MAIL_SMTP_SERVER, "127.0.0.1");
  // Nothing listens on this port, so the connection fails and the test does not depend on an
  // outside server.
  mail->SetLong(_data::IDP_MAIL_SMTP_PORT, peers_test::ClosedPort());
  mail->SetString(_data::IDP_MAIL_TO, "ops@example.org");
  mail->SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
  mail->SetString(_data::IDP_MAIL_SUBJECT, "%h is %s");
  mail->SetString(_data::IDP_MAIL_BODY, "Check %h");
  CSetAlertDialog& page = OpenPage(list, nullptr);
  boxes_.Answer(kv::kIdOk);
  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  ASSERT_EQ(1u, boxes_.Shown().size());
  const QString text = boxes_.Shown()[0].text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to execute alert.\n"))) << text.toStdString();
  // Being longer than the fixed first line is all that can be asked here, as the reason comes from
  // the failed connection and its wording may differ.
  EXPECT_GT(text.size(), QStringLiteral("Failed to execute alert.\n").size()) << "with the error's text";
  EXPECT_EQ(static_cast<unsigned>(kv::kMbIconStop), boxes_.Shown()[0].style & 0xF0u);
}

TEST_F(AlertsPage, ARestartIsTestedOnlyAfterYes) {
  // Done before the alert is added, so the list makes the counting kind. The registration applies
  // to the class as a whole, so the former creator is kept and put back at the end.
  const AlertCreator previous = AlertManager::RegisterAlertClass(atRestartComputer, &MakeCountingRestart);
  g_restarts = 0;
  AlertManager list;
  list.Add(atRestartComputer);
  CSetAlertDialog& page = OpenPage(list, nullptr);

  // No has to end the matter: one box is shown, nothing runs, and no result is reported.
  boxes_.Answer(kv::kIdNo);
  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  EXPECT_EQ(1u, boxes_.Shown().size()) << "the question alone";
  EXPECT_EQ(0, g_restarts.load());

  // The first answer is for the question and the second for the result box, in the order in which
  // they appear.
  boxes_.Answer(kv::kIdYes);
  boxes_.Answer(kv::kIdOk);
  QTest::mouseClick(page.Form().testButton, Qt::LeftButton);
  EXPECT_TRUE(support_test::WaitFor([] { return CSetAlertDialog::RunningTests() == 0; }));
  EXPECT_EQ(1, g_restarts.load());
  // One question from the refused try, then a question and a result from the accepted one, so the
  // result is at index 2.
  ASSERT_EQ(3u, boxes_.Shown().size());
  EXPECT_EQ(CSetAlertDialog::kTestSucceeded, boxes_.Shown()[2].text.toStdString());
  // The page, with its counting alert, goes before the former creator is registered again.
  page_.reset();
  AlertManager::RegisterAlertClass(atRestartComputer, previous);
}

TEST_F(AlertsPage, AMailAlertAddedOnThePageMailsWhenTheCheckFails) {
  if (!peers_test::HavePython("aiosmtpd")) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  // Declared before the server process, so the directory outlives the process that writes into it.
  peers_test::TempDir spool;
  peers_test::PeerProcess smtp(
      std::vector<std::string>{peers_test::kPython, peers_test::PeerDir() + "/smtp_peer.py", spool.Path()});
  PROTO_REQUIRE_PEER(smtp);
  // A port check of a port nobody listens on.
  IProtoItem& check = NewPortCheck();
  check.put_Address4120("127.0.0.1");
  check.SetLong(4141, peers_test::ClosedPort());

  CSetAlertDialog& page = OpenSheet(check);
  ChooseFromMenu(QStringLiteral(" Send Mail"));
  QTest::mouseClick(page.Form().addButton, Qt::LeftButton);
  auto* mail = dynamic_cast<CSendMailAlertDialog*>(page.AlertPages()[0].get());
  ASSERT_NE(nullptr, mail);
  Ui::SendMailAlertDialog& form = mail->Form();
  QTest::keyClicks(form.serverCombo->lineEdit(), "127.0.0.1");
  QTest::keyClicks(form.fromCombo->lineEdit(), "monitor@corvane.test");
  QTest::keyClicks(form.toCombo->lineEdit(), "ops@corvane.test");
  // Typed keys are added to the text already in a field, so the subject is emptied first.
  form.subjectCombo->lineEdit()->clear();
  QTest::keyClicks(form.subjectCombo->lineEdit(), "%Address% is down");
  sheet_->accept();
  ASSERT_EQ(QDialog::Accepted, sheet_->result());
  ASSERT_TRUE(tesselui::CommitCheckPages(sheet_->Pages(), check, staging_));
  // The dialog has done its work once the commit is through, and the rest of the test uses only
  // what the check itself holds.
  sheet_.reset();
  ASSERT_EQ(1, check.GetAlerts().GetCount());
  // The page's port field keeps its classic range (up to 32000); the test's
  // server listens on a port the system chose above it.
  check.GetAlerts()[0]->SetLong(_data::IDP_MAIL_SMTP_PORT, smtp.Port());

  manager_.SetPassiveMode(false);
  // From here nothing is simulated on the check's side: its port refuses the connection, the
  // failure fires the mail alert, and the server leaves the message in the spool as 1.eml.
  check.Start();
  const std::filesystem::path delivered = std::filesystem::path(spool.Path()) / "1.eml";
  EXPECT_TRUE(support_test::WaitFor([&] { return std::filesystem::exists(delivered); })) << "no mail came";
  check.Stop();
  // If no mail came, this reads as an empty string, and the two searches below fail without ending
  // the test early.
  const std::string message = FileBytes(delivered);
  // %Address% in the typed subject has to be replaced by the check's own address, 127.0.0.1.
  EXPECT_NE(std::string::npos, message.find("127.0.0.1 is down")) << message;
  EXPECT_NE(std::string::npos, message.find("ops@corvane.test")) << message;
}

}  // namespace set_alert_dialog_test
