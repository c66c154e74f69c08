#include "monitor/shell/tray_icon.h"

#include <QMenu>
#include <QTest>
#include <set>

#include "monitor/shell/main_frame.h"
#include "monitor/shell/tray_balloon.h"
#include "monitor/tests/monitor_test_support.h"

namespace tray_icon_test {

using monitor::CTrayNotificationWnd;
using monitor_test::Message;
using monitor_test::RecordingWindow;
using monitor_test::Until;

TEST(TrayIconTest, BlinkAlternatesWithItsPartnerAndStopShowsTheLastIconSet) {
  RecordingWindow owner;
  CTrayNotificationWnd tray;
  ASSERT_TRUE(tray.Create(&owner, monitor::kTrayProgram, "Corvane", 32812));
  EXPECT_EQ(tray.CurrentIcon(), monitor::kTrayProgram);
  tray.SetTip(QString(100, 't'));
  EXPECT_EQ(tray.Tip().size(), monitor::kTrayTipMax);

  tray.StartBlink(monitor::kTrayFailed);
  tray.StartBlink(monitor::kTrayRestored);
  EXPECT_EQ(tray.BlinkPartner(), monitor::kTrayRestored) << "a second start changes only the partner";
  // The icon alternates between the dark phase and the partner.
  std::set<int> shown;
  ASSERT_TRUE(Until([&] {
    shown.insert(tray.ShownIcon());
    return shown.count(monitor::kTrayBlinkOff) == 1 && shown.count(monitor::kTrayRestored) == 1;
  }));
  EXPECT_EQ(shown.count(monitor::kTrayFailed), 0u);
  tray.SetIcon(monitor::kTrayFailed);
  tray.StopBlink();
  EXPECT_FALSE(tray.IsBlinking());
  EXPECT_EQ(tray.ShownIcon(), monitor::kTrayFailed);

  tray.RemoveIcon();
  tray.StartBlink(monitor::kTrayFailed);
  tray.StopBlink();
  EXPECT_EQ(tray.ShownIcon(), -1) << "no icon to show again once it is removed";
}

TEST(TrayIconTest, ClickRunsTheDefaultCommandOnceAndTheMenuSendsItsCommands) {
  RecordingWindow owner;
  CTrayNotificationWnd tray;
  tray.Create(&owner, monitor::kTrayProgram, "Corvane", 32812);
  // A double click reports a click, then the double click.
  tray.OnActivated(QSystemTrayIcon::Trigger);
  tray.OnActivated(QSystemTrayIcon::DoubleClick);
  tray.OnActivated(QSystemTrayIcon::Context);
  EXPECT_EQ(owner.messages, (std::vector<Message>{{kv::kWmCommand, 32812, 0}}));

  owner.messages.clear();
  QStringList texts;
  for (QAction* action : tray.Menu()->actions()) {
    if (action->isSeparator()) continue;
    texts << action->text();
    action->trigger();
  }
  EXPECT_EQ(texts, (QStringList{"&Exit Corvane", "O&ptions...", "&Show/Hide", "&About..."}));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{kv::kWmCommand, 57665, 0},
                                                  {kv::kWmCommand, 32774, 0},
                                                  {kv::kWmCommand, 32812, 0},
                                                  {kv::kWmCommand, 57664, 0}}));
}

class FrameTrayTest : public monitor_test::MonitorTest {};

TEST_F(FrameTrayTest, TrayTextFollowsNotifyToTrayAndEndsWithItsTimer) {
  monitor::CMainFrame frame(manager);
  frame.show();
  struct Case {
    cfg::EventOption option;
    std::uint32_t status;
    int partner;  // -1: no blink
    QString tip;
  };
  const Case cases[] = {
      {cfg::EVENT_BOTH, osError, monitor::kTrayFailed, "[web\\www] - Failed"},
      {cfg::EVENT_BOTH, osOk, monitor::kTrayRestored, "[web\\www] - Restored"},
      {cfg::EVENT_FAILURES, osOk, -1, "Corvane"},
      {cfg::EVENT_RESTORATIONS, osError, -1, "Corvane"},
      {cfg::EVENT_NONE, osError, -1, "Corvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "option " << c.option << " status " << c.status);
    cfg::GetCfgr("Application").SetNotifyToTray(c.option);
    const QString path = "web\\www";
    EXPECT_EQ(kv::Send(&frame, kv::kMsgStatusChanged, c.status, reinterpret_cast<std::int64_t>(&path)), 1);
    EXPECT_EQ(frame.Tray()->IsBlinking(), c.partner != -1);
    if (c.partner != -1) {
      EXPECT_EQ(frame.Tray()->BlinkPartner(), c.partner);
    }
    EXPECT_EQ(frame.Tray()->Tip(), c.tip);
    EXPECT_TRUE(frame.IsTrayTextShown());
    frame.EndTrayText();
    EXPECT_FALSE(frame.Tray()->IsBlinking());
    EXPECT_EQ(frame.Tray()->Tip(), "Corvane");
  }
  EXPECT_EQ(frame.Balloon()->Sent(), 0) << "no balloon while the window is in view";
}

TEST_F(FrameTrayTest, WithoutATrayHidingMinimisesInstead) {
  if (CTrayNotificationWnd::IsAvailable()) GTEST_SKIP() << "a tray is present here";
  monitor::CMainFrame frame(manager);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  EXPECT_FALSE(frame.CanHideToTray());
  frame.OnCommand(monitor::kCmdHideWindow);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(frame.isMinimized());
  frame.OnCommand(monitor::kCmdShowHide);
  EXPECT_FALSE(frame.isMinimized());
  frame.OnCommand(monitor::kCmdShowHide);
  EXPECT_TRUE(frame.isVisible()) << "Show/Hide does not hide where nothing shows the way back";
  EXPECT_TRUE(frame.isMinimized());
}

}  // namespace tray_icon_test
