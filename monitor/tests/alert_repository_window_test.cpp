// Alerts from the main window: a mail alert added on a new port check's
// Alerts page mails when the check fails and is still there after the
// monitor starts again on the saved file; Tools > Alert Repository edits
// the repository, which is saved and loaded at the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/alert_pages/mail/send_mail_alert_dialog.h"
#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"
#include "core/dialogs/alert_repository/edit_alert_repository.h"
#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_pages/port/port_proto_dialog.h"
#include "core/model/alert_data.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/wait_for.h"
#include "ui_send_mail_alert_dialog.h"
#include "ui_set_alert_dialog.h"
#include "ui_syslog_alert_dialog.h"

namespace alert_repository_window_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;

// Runs act on the next modal window of type D once it shows.
template <class D>
void WhenShown(QObject* owner, std::function<void(D&)> act, bool* done) {
  // Must be called before the command that opens the dialog, because that command blocks until the
  // dialog is closed. The timer then fires inside the dialog's own event loop. done has to outlive
  // that loop, as just its address is kept.
  auto* poll = new QTimer(owner);
  QObject::connect(poll, &QTimer::timeout, [poll, act, done] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopped before act runs: act opens menus and handles events itself, and another tick would
    // run it a second time.
    poll->stop();
    poll->deleteLater();
    act(*dialog);
    *done = true;
  });
  poll->start(5);
}

// Chooses the entry text of the next popup menu once it shows.
void ChooseFromMenu(const QString& text) {
  // Armed before the click that opens the menu, for the same reason as WhenShown: the click does
  // not return while the menu is open.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    timer->stop();
    timer->deleteLater();
    for (QAction* action : menu->actions()) {
      // The whole text is compared, so a leading blank belongs to it, as in " Send Mail".
      if (action->text() == text) {
        // The entry is made active and chosen with Return, which closes the menu as a user's
        // choice would and lets the waiting click return.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
    // Closed even when the entry is missing; an open menu would keep the test waiting forever.
    menu->close();
  });
  timer->start(5);
}

void Retype(QWidget* field, const QString& text) {
  QLineEdit* edit = qobject_cast<QLineEdit*>(field);
  // Takes a plain edit or an editable combo box, whose inner edit gets the keys. Another kind of
  // widget leaves edit null and fails the assertion.
  if (auto* combo = qobject_cast<QComboBox*>(field)) edit = combo->lineEdit();
  ASSERT_NE(nullptr, edit);
  // The old text is deleted first, so the keys typed afterwards make up the whole value.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Goes through the ids in the manager's order and returns the first check of the type, or null.
// Groups and other items fail the cast and are passed over. The pointer is not owned by the
// caller.
IProtoItem* FirstCheck(GlobalManager& manager, ObjectType type) {
  for (uint32_t id : manager.GetIds()) {
    auto* check = dynamic_cast<IProtoItem*>(manager.GetItem(id).get());
    if (check != nullptr && check->type_id() == type) return check;
  }
  return nullptr;
}

class AlertsFromTheWindow : public monitor_test::AppTest {};

TEST_F(AlertsFromTheWindow, AMailAlertOfANewPortCheckMailsAndIsThereAfterARestart) {
  if (!peers_test::HavePython("aiosmtpd")) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  peers_test::TempDir spool;
  peers_test::PeerProcess smtp(
      std::vector<std::string>{peers_test::kPython, peers_test::PeerDir() + "/smtp_peer.py", spool.Path()});
  PROTO_REQUIRE_PEER(smtp);
  kv::MessageBoxScript boxes;
  const std::string path = hives_.Dir() + "/alerts.kvd";
  // The check is aimed at a port where nobody listens, so that it fails and its alert goes off.
  const int closed = peers_test::ClosedPort();

  {
    // The first program lives in this block and is gone before the second one starts, so what the
    // second finds can only have come from the saved file.
    auto app = Start({});
    CMainFrame* frame = app->MainFrame();
    // Stands in for the file dialog: the save command below gets this path without a window
    // opening.
    frame->SetFileChooser([&](bool) { return QString::fromStdString(path); });
    frame->Container()->GroupView()->Select(kRootGroupId);
    QApplication::processEvents();
    frame->UpdateActions();

    bool filled = false;
    // Fills three pages of the sheet in turn: the host, then the port on Settings, then the alert
    // on Alerts. Ctrl+Page Down moves to the next page, so the order of the steps matters.
    WhenShown<CCheckOptionsDialog>(
        frame,
        [&](CCheckOptionsDialog& sheet) {
          Retype(sheet.findChild<QComboBox*>("hostCombo"), "127.0.0.1");
          QTest::keyClick(&sheet, Qt::Key_PageDown, Qt::ControlModifier);  // Settings
          auto* port = sheet.findChild<CPortProtoDialog*>();
          ASSERT_NE(nullptr, port);
          Retype(port->findChild<QWidget*>("portCombo"), QString::number(closed));
          QTest::keyClick(&sheet, Qt::Key_PageDown, Qt::ControlModifier);  // Alerts
          auto* alerts = sheet.findChild<CSetAlertDialog*>();
          ASSERT_NE(nullptr, alerts);
          ASSERT_TRUE(alerts->isVisible());
          ChooseFromMenu(QStringLiteral(" Send Mail"));
          // The add button opens the menu of alert kinds, and the entry chosen there brings up the
          // mail form that is looked for next.
          QTest::mouseClick(alerts->Form().addButton, Qt::LeftButton);
          auto* mail = alerts->findChild<CSendMailAlertDialog*>();
          ASSERT_NE(nullptr, mail);
          Retype(mail->Form().serverCombo, "127.0.0.1");
          Retype(mail->Form().fromCombo, "monitor@corvane.test");
          Retype(mail->Form().toCombo, "ops@corvane.test");
          Retype(mail->Form().subjectCombo, "%Address% is down");
          // The server listens on a port the system chose, as a rule above
          // 32000: typed whole.
          Retype(mail->Form().portEdit, QString::number(smtp.Port()));
          sheet.accept();
        },
        &filled);
    EXPECT_TRUE(frame->OnCommand(monitor::kHostCmdNewPort));
    ASSERT_TRUE(filled);
    // The text after << is evaluated only when the expectation fails, so Shown()[0] is not read
    // while the list is empty.
    EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text.toStdString();

    IProtoItem* check = FirstCheck(app->Manager(), otPort);
    ASSERT_NE(nullptr, check);
    ASSERT_EQ(1, check->GetAlerts().GetCount()) << "OK wrote the alert into the check";
    // Shows that the port was stored in full, as a number above 32000 is typed here.
    EXPECT_EQ(smtp.Port(), check->GetAlerts()[0]->GetLong(_data::IDP_MAIL_SMTP_PORT));
    const std::filesystem::path delivered = std::filesystem::path(spool.Path()) / "1.eml";
    // No command here runs the check: the mail has to come from the run the new check makes by
    // itself. The wait handles events, so that the window's thread keeps working.
    EXPECT_TRUE(support_test::WaitFor([&] {
      QApplication::processEvents();
      return std::filesystem::exists(delivered);
    })) << "no mail came";
    std::ifstream in(delivered, std::ios::binary);
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, message.find("127.0.0.1 is down")) << message;
    EXPECT_NE(std::string::npos, message.find("ops@corvane.test")) << message;

    // Saved after the mail has arrived, so the file holds the check with its alert.
    EXPECT_TRUE(frame->OnCommand(monitor::kCmdFileSave));
    ASSERT_TRUE(std::filesystem::exists(path));
    app->ExitInstance();
  }

  auto app = Start({path});
  // The check is a new object in a new manager, so it is looked up again by its type.
  IProtoItem* check = FirstCheck(app->Manager(), otPort);
  ASSERT_NE(nullptr, check);
  ASSERT_EQ(1, check->GetAlerts().GetCount());
  const stdl::aptr<IAlertItem> alert = check->GetAlerts()[0];
  EXPECT_EQ(atSendMail, alert->type_id());
  EXPECT_EQ("127.0.0.1", alert->GetString(_data::IDP_MAIL_SMTP_SERVER));
  EXPECT_EQ("ops@corvane.test", alert->GetString(_data::IDP_MAIL_TO));
  EXPECT_EQ("%Address% is down", alert->GetString(_data::IDP_MAIL_SUBJECT));
  app->ExitInstance();
}

TEST_F(AlertsFromTheWindow, ToolsAlertRepositoryEditsTheRepositoryForTheNextStart) {
  kv::MessageBoxScript boxes;
  const std::string file = hives_.Dir() + "/shared.rpa";
  // Set before the start, so that both programs in this test use the same repository file.
  cfg::GetCfgr("Application").SetAlertRepository(file);
  {
    auto app = Start({});
    CMainFrame* frame = app->MainFrame();
    frame->UpdateActions();
    bool edited = false;
    WhenShown<CEditAlertRepository>(
        frame,
        [](CEditAlertRepository& editor) {
          ChooseFromMenu(QStringLiteral(" Log Event To Syslog"));
          QTest::mouseClick(editor.Page().Form().addButton, Qt::LeftButton);
          auto* syslog = editor.findChild<CSyslogAlertDialog*>();
          ASSERT_NE(nullptr, syslog);
          Retype(syslog->Form().serverCombo, "logs.example.org");
          // The description is typed into the page around the syslog form, not into the form; both
          // values must end up in the same alert, as the end of the test verifies.
          QTest::keyClicks(editor.Page().Form().descriptionEdit, "the log host");
          editor.accept();
        },
        &edited);
    EXPECT_TRUE(frame->OnCommand(monitor::kCmdAlertRepository));
    ASSERT_TRUE(edited);
    EXPECT_TRUE(boxes.Shown().empty());
    // Checks the repository in memory first and then the file, both while the program still runs:
    // saving must not wait for the exit.
    EXPECT_EQ(1, app->Manager().GetRepository().GetCount());
    ASSERT_TRUE(std::filesystem::exists(file)) << "saved after OK";
    app->MainFrame()->close();
    app->ExitInstance();
  }
  // A second program with no document: the alert belongs to the repository and has to come back
  // without one.
  auto app = Start({});
  ASSERT_EQ(1, app->Manager().GetRepository().GetCount());
  const stdl::aptr<IAlertItem> alert = app->Manager().GetRepository()[0];
  EXPECT_EQ("logs.example.org", alert->GetString(_data::IDP_SYSLOG_SERVER));
  EXPECT_EQ("the log host", alert->GetString(_data::IDP_ALERT_DESCRIPTION));
  app->ExitInstance();
}

}  // namespace alert_repository_window_test
