// The notification area against real peers: a private session bus with a
// tray watcher double and python3-dbusmock's notification daemon, on Xvfb.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>
#include <memory>
#include <optional>
#include <set>

#include "monitor/shell/main_frame.h"
#include "monitor/shell/popup_dialog.h"
#include "monitor/shell/tray_balloon.h"
#include "monitor/shell/tray_icon.h"
#include "monitor/tests/monitor_test_support.h"
#include "tests/support/peers/session_bus.h"

namespace tray_bus_test {

using monitor::CTrayNotificationWnd;
using monitor_test::Until;

class TrayBusTest : public monitor_test::MonitorTest {
 protected:
  // Qt asks the bus for a tray once per process: the bus comes first.
  static void SetUpTestSuite() {
    bus_ = new peers_test::SessionBusPeer();
    failure_ = bus_->Start({});
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(failure_, "");
    ASSERT_TRUE(CTrayNotificationWnd::IsAvailable()) << "no tray found through the watcher double";
    web = Group(kRootGroupId, "web");
    www = Check(web, otPing, "www.example.org");
    cfg::GetCfgr("Application").SetNotifyToTray(cfg::EVENT_BOTH);
    frame = std::make_unique<monitor::CMainFrame>(manager);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    // The icon is on the bus once the watcher has heard of it.
    ASSERT_TRUE(Until([&] { return bus_->TrayRegistrations().size() == 1; })) << bus_->WatcherLog();
  }

  static peers_test::SessionBusPeer* bus_;
  static std::string failure_;
  std::uint32_t web = 0, www = 0;
  std::unique_ptr<monitor::CMainFrame> frame;
};

peers_test::SessionBusPeer* TrayBusTest::bus_ = nullptr;
std::string TrayBusTest::failure_;

TEST_F(TrayBusTest, FailureWhileInTheTrayBlinksTheIconAndSendsOneNotification) {
  frame->showMinimized();
  ASSERT_TRUE(Until([&] { return !frame->isVisible(); })) << "minimising hides the window to the tray";

  // Every picture that reaches the tray is counted: on a loaded machine the
  // tray text may end within the same turn of the loop as a blink phase.
  std::set<int> shown;
  QObject::connect(frame->Tray(), &monitor::CTrayNotificationWnd::IconShown, frame.get(),
                   [&](int picture) { shown.insert(picture); });
  Proto(www).SetStatus(osError);
  ASSERT_TRUE(Until([&] { return frame->Tray()->IsBlinking() || shown.count(monitor::kTrayBlinkOff) == 1; }));
  EXPECT_TRUE(frame->Tray()->Tip().endsWith("web\\www.example.org] - Failed")) << frame->Tray()->Tip().toStdString();
  ASSERT_TRUE(Until([&] { return shown.count(monitor::kTrayBlinkOff) == 1 && shown.count(monitor::kTrayFailed) == 1; }));

  // A second failure in a row is no news.
  Proto(www).SetStatus(osAlertingOnFail);
  Proto(www).SetStatus(osError);
  ASSERT_TRUE(Until([&] { return bus_->NotifyCalls().size() >= 1 && !frame->Balloon()->Busy(); }));
  QCoreApplication::processEvents();
  const std::vector<std::string> calls = bus_->NotifyCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("www.example.org] - Failed"), std::string::npos) << calls[0];
  EXPECT_EQ(frame->Balloon()->Sent(), 1);
  EXPECT_NE(frame->Balloon()->LastId(), 0u) << "the daemon's id is kept for the next balloon";

  frame->EndTrayText();
  EXPECT_FALSE(frame->Tray()->IsBlinking());
  EXPECT_EQ(frame->Tray()->Tip(), "Corvane");
}

TEST_F(TrayBusTest, DoubleClickOnTheIconTogglesTheWindowOnce) {
  QSystemTrayIcon* icon = frame->Tray()->Icon();
  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::DoubleClick);
  // Both reports are handled by now (direct calls).
  ASSERT_TRUE(Until([&] { return !frame->isVisible(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->isVisible()) << "hidden once, not shown again by the double click";

  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::DoubleClick);
  ASSERT_TRUE(Until([&] { return frame->isVisible(); }));
  EXPECT_FALSE(frame->isMinimized());
}

TEST_F(TrayBusTest, TheHostsActivateCallTogglesTheWindow) {
  // What a panel does on a click: call the item's Activate over the bus.
  const std::string line = bus_->TrayRegistrations().front();
  const size_t open = line.find('"'), close = line.rfind('"');
  ASSERT_TRUE(open != std::string::npos && close > open) << line;
  const QString service = QString::fromStdString(line.substr(open + 1, close - open - 1));
  QDBusConnection panel = QDBusConnection::connectToBus(QString::fromStdString(bus_->Address()), "panel");
  ASSERT_TRUE(panel.isConnected());
  QDBusMessage activate =
      QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  activate << 10 << 10;
  QDBusPendingCall pending = panel.asyncCall(activate);
  ASSERT_TRUE(Until([&] { return !frame->isVisible(); })) << "a click hides the window to the tray";
  pending = panel.asyncCall(activate);
  ASSERT_TRUE(Until([&] { return frame->isVisible(); }));
  QDBusConnection::disconnectFromBus("panel");
}

// A balloon carries names to a daemon that reads markup in a body (the
// double announces "body-markup"): the body is escaped, and a huge name is
// cut with an ellipsis instead of going out whole.
TEST_F(TrayBusTest, ABalloonBodyIsEscapedAndCut) {
  const std::size_t before = bus_->NotifyCalls().size();
  monitor::TrayBalloon balloon;
  const QString name = QStringLiteral("<b>x</b><img src=\"/dev/zero\">") + QString(1 << 20, 'n');
  balloon.Show(QStringLiteral("Corvane"), "[" + name + "] - Failed", QStringLiteral("dialog-error"));
  ASSERT_TRUE(Until([&] { return bus_->NotifyCalls().size() > before && !balloon.Busy(); }));
  EXPECT_EQ(std::optional<bool>(true), balloon.ReadsMarkup());
  const std::string call = bus_->NotifyCalls().back();
  EXPECT_NE(call.find("&lt;b&gt;x&lt;/b&gt;&lt;img src=&quot;/dev/zero&quot;&gt;"), std::string::npos) << call;
  EXPECT_EQ(call.find("<b>"), std::string::npos) << call;
  EXPECT_LT(call.size(), 4096u) << "the 1 MB name went out whole";
}

}  // namespace tray_bus_test
