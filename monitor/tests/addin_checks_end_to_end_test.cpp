// From the main window to running add-in checks: a file check and a printer
// check are made on their add-in's own page, run, and fail as their targets
// change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "addins/quenby/tests/cups_server.h"
#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/model/check_data.h"
#include "core/model/check_types.h"
#include "core/model/custom_modules_manager.h"
#include "core/model/global_manager.h"
#include "core/model/item_data.h"
#include "core/model/status_texts.h"
#include "monitor/shell/addin_checks.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/com/com.h"
#include "platform/ui/message_box.h"
#include "system/registry_key.h"
#include "tests/support/wait_for.h"

namespace addin_checks_end_to_end_test {

using monitor::CCorvaneApp;
using monitor::CMainFrame;

class AddinEndToEnd : public monitor_test::AppTest {
 protected:
  // Makes a check of the add-in named name from the main window's command,
  // filling its Settings page (the add-in's page) with fill; returns it.
  CustomProto* NewAddinCheck(CCorvaneApp& app, const QString& name, const std::function<void(QWidget&)>& fill) {
    // The root group is selected and the actions are refreshed before the command is sent, so that
    // the new check has a group to go into.
    CMainFrame* frame = app.MainFrame();
    frame->Container()->GroupView()->Select(kRootGroupId);
    QApplication::processEvents();
    frame->UpdateActions();
    // The command number is looked up by the add-in's display name; 0 means that no listed add-in
    // has it.
    int command = 0;
    for (const monitor::AddinCheck& addin : monitor::ListAddinChecks())
      if (addin.name == name) command = addin.command;
    EXPECT_NE(command, 0) << name.toStdString() << " is offered";
    bool filled = false;
    auto* poll = new QTimer(frame);
    // OnCommand below does not return until the options sheet is closed, so the sheet has to be
    // filled from a timer that fires while it is open. Each tick looks for the sheet and does
    // nothing until it is the active modal window.
    QObject::connect(poll, &QTimer::timeout, [poll, &fill, &filled] {
      auto* sheet = qobject_cast<CCheckOptionsDialog*>(QApplication::activeModalWidget());
      if (sheet == nullptr) return;
      // Stopped before the typing starts, so the sheet is filled just once even if events are
      // handled meanwhile.
      poll->stop();
      poll->deleteLater();
      QLineEdit* host = sheet->findChild<QComboBox*>("hostCombo")->lineEdit();
      host->selectAll();
      QTest::keyClicks(host, "127.0.0.1");
      QTest::keyClick(sheet, Qt::Key_PageDown, Qt::ControlModifier);  // the Settings page
      fill(*sheet);
      filled = true;
      sheet->accept();
    });
    poll->start(5);
    EXPECT_TRUE(frame->OnCommand(command));
    EXPECT_TRUE(filled);
    // Returns the first CustomProto in the order of the ids, which is the new check as long as the
    // test makes a single one.
    for (uint32_t id : app.Manager().GetIds())
      if (auto* check = dynamic_cast<CustomProto*>(app.Manager().GetItem(id).get())) return check;
    return nullptr;
  }

  // The ASSERT macros need a function returning void, and they leave this function alone: the
  // calling test goes on after a failure here.
  static void Retype(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible()) << "the add-in's page is shown";
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }

  // Runs the check now from the checks list and waits for a status.
  static bool CheckNowUntil(CCorvaneApp& app, CustomProto* check, ObjectStatus status) {
    // The check has to be selected first, because the command carries no id and works on the
    // selection.
    auto* hosts = qobject_cast<monitor::CHostView*>(app.MainFrame()->Container()->HostView());
    hosts->SelectCheck(check->id());
    hosts->RunCommand(monitor::kHostCmdCheckNow);
    // Events are handled on every pass; otherwise whatever is posted to this thread would stay
    // queued while the test waits for the status.
    return support_test::WaitFor([&] {
      QApplication::processEvents();
      return check->status() == status;
    });
  }
};

// Add Host, the checks list's New menu and the outlook bar show the picture
// a module registered; a key no library serves any more shows the common one.
TEST_F(AddinEndToEnd, TheEntriesShowThePicturesTheModulesRegistered) {
  ASSERT_EQ(CallRegistrationEntry(CORVANE_MARLOCK, true), S_OK);
  // A registration under a class id that no library serves. Its icon number, 345, is the one the
  // file check is expected to have, so the 0 expected below shows that the stored number alone is
  // not enough.
  const std::string stale =
      CCustomModulesManager::GetAddinReqRoot(ctCheckAddin, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  bastrel::RegistryKey user(HKEY_CURRENT_USER);
  user.SetValue(stale.c_str(), "", "Check Gone");
  user.SetValue(stale.c_str(), "Icon", "345");
  std::map<QString, std::uint32_t> icons;
  for (const monitor::AddinCheck& addin : monitor::ListAddinChecks()) icons[addin.name] = addin.icon;
  EXPECT_EQ(icons, (std::map<QString, std::uint32_t>{{"Check File Existence", 345}, {"Check Gone", 0}}));
}

TEST_F(AddinEndToEnd, AFileCheckMadeOnItsPageFailsWhenTheFileChanges) {
  ASSERT_EQ(CallRegistrationEntry(CORVANE_MARLOCK, true), S_OK);
  const std::string file = hives_.Dir() + "/watched.txt";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // check reads the file.
  std::ofstream(file) << "first\n";
  // Collects message boxes, so that the test can show at the end that none came up.
  kv::MessageBoxScript boxes;
  auto app = Start({});
  CustomProto* check = NewAddinCheck(*app, "Check File Existence", [&](QWidget& sheet) {
    Retype(sheet.findChild<QLineEdit*>("pathEdit"), QString::fromStdString(file));
    // Two conditions are chosen on the page, and both show in the short description: "exists" from
    // the radio button and "checksum" from the box.
    sheet.findChild<QRadioButton*>("failIfMissingRadio")->click();
    sheet.findChild<QCheckBox*>("checksumCheck")->click();
  });
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetShortDescription(), "<" + file + "> exists, checksum");
  // The first run has to pass with "first" in the file; the checksum seen up to here is what the
  // next run is compared with.
  EXPECT_TRUE(CheckNowUntil(*app, check, osOk)) << check->GetString(_data::IDP_LAST_ERROR);

  // Opening the stream truncates the file, so it still exists but holds "second". The failure can
  // then come from the checksum and not from the existence test, as the error text confirms.
  std::ofstream(file) << "second\n";
  EXPECT_TRUE(CheckNowUntil(*app, check, osError));
  EXPECT_NE(check->GetString(_data::IDP_LAST_ERROR).find("Check sum changed"), std::string::npos)
      << check->GetString(_data::IDP_LAST_ERROR);
  EXPECT_TRUE(boxes.Shown().empty());
  app->ExitInstance();
}

TEST_F(AddinEndToEnd, APrinterCheckMadeOnItsPageRunsAgainstThePrintServer) {
  cups_test::CupsServer cups;
  std::string why;
  // A machine where the private print server can't be started skips the test instead of failing
  // it.
  if (!cups.Start(why)) GTEST_SKIP() << "no private cupsd here: " << why;
  cups.AddPrinter("office");
  ASSERT_EQ(CallRegistrationEntry(CORVANE_QUENBY, true), S_OK);
  kv::MessageBoxScript boxes;
  auto app = Start({});
  CustomProto* check = NewAddinCheck(*app, "Check Printer", [&](QWidget& sheet) {
    Retype(sheet.findChild<QLineEdit*>("printerEdit"), "office");
    sheet.findChild<QCheckBox*>("checkStatusCheck")->click();
    // Picks the paused state as one that makes the check fail. The printer is running at first, so
    // the first run gives osOk.
    sheet.findChild<QCheckBox*>("statusIsPaused")->click();
  });
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(CheckNowUntil(*app, check, osOk)) << check->GetString(_data::IDP_LAST_ERROR);

  // Disabling the queue puts the printer into the paused state while the server still answers, so
  // the same check now fails for the chosen reason and not for a lost connection.
  ASSERT_TRUE(cups.Admin("/usr/sbin/cupsdisable -h " + cups.Server() + " office"));
  EXPECT_TRUE(CheckNowUntil(*app, check, osError));
  EXPECT_NE(check->GetString(_data::IDP_LAST_ERROR).find("paused"), std::string::npos)
      << check->GetString(_data::IDP_LAST_ERROR);
  app->ExitInstance();
}

}  // namespace addin_checks_end_to_end_test
