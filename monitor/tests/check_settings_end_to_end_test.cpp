// From the main window to running checks: an HTTP check and a port check
// are made through the check's property sheet, saved, and found running
// after the monitor starts again on the saved file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_pages/http/http_proto_dialog.h"
#include "core/dialogs/check_pages/port/port_proto_dialog.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/status_texts.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "tests/support/peers/http_peers.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace check_settings_end_to_end_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;

// Checks are made the way a user makes them: a command opens the modal sheet, keys are typed into
// its fields, and accepting it stores the check.
class EndToEnd : public monitor_test::AppTest {
 protected:
  // Runs command of the main window; fill gets the property sheet it opens,
  // shown on its Settings page, and OK is pressed after it.
  static void NewCheck(CMainFrame* frame, int command, const std::function<void(CCheckOptionsDialog*)>& fill) {
    // OnCommand does not return while the modal sheet is open, so the sheet has to be filled from
    // inside its event loop. The timer is started beforehand and looks every 5 ms until the sheet
    // is the active modal widget.
    bool filled = false;
    auto* poll = new QTimer(frame);
    QObject::connect(poll, &QTimer::timeout, [poll, &fill, &filled] {
      auto* sheet = qobject_cast<CCheckOptionsDialog*>(QApplication::activeModalWidget());
      if (sheet == nullptr) return;
      // Stopped before any typing, because events handled while the sheet is being filled could
      // otherwise fire the timer and fill it twice.
      poll->stop();
      poll->deleteLater();
      QLineEdit* host = sheet->findChild<QComboBox*>("hostCombo")->lineEdit();
      host->selectAll();
      QTest::keyClicks(host, "127.0.0.1");
      // Retype demands visible fields, so the page must be turned before fill runs.
      QTest::keyClick(sheet, Qt::Key_PageDown, Qt::ControlModifier);  // the Settings page
      fill(sheet);
      filled = true;
      // Ends the modal loop, which lets OnCommand return.
      sheet->accept();
    });
    poll->start(5);
    EXPECT_TRUE(frame->OnCommand(command));
    // Fails if the command came back without having opened a sheet.
    EXPECT_TRUE(filled);
  }

  // Replaces the text of a line edit or an editable combo box with real key strokes, so the field
  // reacts as it does to a user. A failed assertion leaves only this function; the caller goes on.
  static void Retype(QWidget* field, const QString& text) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(field);
    if (auto* combo = qobject_cast<QComboBox*>(field)) edit = combo->lineEdit();
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(edit->isVisible()) << "the Settings page is shown";
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
};

TEST_F(EndToEnd, ChecksMadeInTheSheetRunAfterARestart) {
  peers_test::Lighttpd web;
  // Start returns the reason when the web server cannot run here, and the test is then skipped,
  // not failed.
  if (const std::string why = web.Start(); !why.empty()) GTEST_SKIP() << why;
  peers_test::Listener open;
  ASSERT_NE(0, open.Port());
  // No answers are queued, as no box is expected while the checks are made.
  kv::MessageBoxScript boxes;
  const std::string path = hives_.Dir() + "/checks.kvd";

  {
    // The scope ends the first application before the second one starts, so the checks below can
    // only come from the file.
    auto app = Start({});
    CMainFrame* frame = app->MainFrame();
    // The document has no name yet, so saving asks for one and gets this path.
    frame->SetFileChooser([&](bool) { return QString::fromStdString(path); });
    // New checks go into the selected group. The actions are updated after the selection has been
    // handled, so that the commands see it.
    frame->Container()->GroupView()->Select(kRootGroupId);
    QApplication::processEvents();
    frame->UpdateActions();
    NewCheck(frame, monitor::kHostCmdNewHttp, [&](CCheckOptionsDialog* sheet) {
      auto* page = sheet->findChild<CHttpProtoDialog*>();
      ASSERT_NE(nullptr, page);
      // Typed without a leading slash on purpose; the stored value is compared further down as
      // "/index.html".
      Retype(page->findChild<QWidget*>("urlCombo"), "index.html");
      Retype(page->findChild<QWidget*>("portEdit"), QString::number(web.PlainPort()));
    });
    NewCheck(frame, monitor::kHostCmdNewPort, [&](CCheckOptionsDialog* sheet) {
      auto* page = sheet->findChild<CPortProtoDialog*>();
      ASSERT_NE(nullptr, page);
      Retype(page->findChild<QWidget*>("portCombo"), QString::number(open.Port()));
    });
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(frame->OnCommand(monitor::kCmdFileSave));
    ASSERT_TRUE(std::filesystem::exists(path));
    app->ExitInstance();
  }

  // The saved file is given as an argument, and nothing else tells the new application about the
  // checks.
  auto app = Start({path});
  GlobalManager& manager = app->Manager();
  IProtoItem* http = nullptr;
  IProtoItem* port = nullptr;
  for (uint32_t id : manager.GetIds()) {
    // Groups are no IProtoItem and drop out here. One check of each type was made, so the type is
    // enough to tell them apart.
    auto* check = dynamic_cast<IProtoItem*>(manager.GetItem(id).get());
    if (check == nullptr) continue;
    if (check->type_id() == otHttp) http = check;
    if (check->type_id() == otPort) port = check;
  }
  ASSERT_NE(nullptr, http);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ("127.0.0.1", http->get_Address4120());
  EXPECT_EQ("/index.html", http->GetString(_data::IDP_HTTP_URL)) << "stored with its slash";
  EXPECT_EQ(web.PlainPort(), http->GetLong(_data::IDP_HTTP_PORT));
  EXPECT_EQ(open.Port(), port->GetLong(_data::IDP_PORT));
  // The port is stored as a number and as text: 8080 would also be kept as "8080".
  EXPECT_EQ(std::to_string(open.Port()), port->GetString(_data::IDP_PORT_NAME));
  // Events are handled on each try, since the application runs on this thread and would stand
  // still otherwise. Both checks must be OK at the same moment, which takes real answers from the
  // two servers.
  EXPECT_TRUE(support_test::WaitFor([&] {
    QApplication::processEvents();
    return http->status() == osOk && port->status() == osOk;
  })) << "HTTP: "
      << http->status() << " " << http->GetString(_data::IDP_LAST_ERROR) << "; port: " << port->status() << " "
      << port->GetString(_data::IDP_LAST_ERROR);
  EXPECT_EQ(stStarted, http->get_State4541());
  EXPECT_EQ(stStarted, port->get_State4541());
  app->ExitInstance();
}

}  // namespace check_settings_end_to_end_test
