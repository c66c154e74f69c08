/*
 * Drives the tray icon first by itself, with a window that records the messages sent to it, and
 * then through the main frame. The frame tests send a status message and read the result from the
 * icon's blink, its tip and the balloon count. The remaining tests cover how long texts are
 * shortened and how names appear in the tip. The case that needs a desktop without a tray is
 * skipped where one is present.
 */
#include "monitor/shell/tray_icon.h"

#include <QMenu>
#include <QTest>
#include <set>

#include "monitor/shell/main_frame.h"
#include "monitor/shell/tray_balloon.h"
#include "monitor/tests/monitor_test_support.h"
#include "tests/support/tooltip_probe.h"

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
  // One look at the icon sees a single phase, so the pictures are gathered over repeated polls
  // until both phases have turned up.
  ASSERT_TRUE(Until([&] {
    shown.insert(tray.ShownIcon());
    return shown.count(monitor::kTrayBlinkOff) == 1 && shown.count(monitor::kTrayRestored) == 1;
  }));
  EXPECT_EQ(shown.count(monitor::kTrayFailed), 0u);
  // The icon set during the blink differs from the blink partner on purpose: stopping must show
  // the icon that was set, and a leftover partner picture would fail the check.
  tray.SetIcon(monitor::kTrayFailed);
  tray.StopBlink();
  EXPECT_FALSE(tray.IsBlinking());
  EXPECT_EQ(tray.ShownIcon(), monitor::kTrayFailed);

  tray.RemoveIcon();
  // Starting and stopping a blink after removal must not bring the icon back, although stopping
  // normally shows the last icon set.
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
  // Three activations leave one message. The command number is the one handed to Create, and the
  // context request adds no command of its own.
  EXPECT_EQ(owner.messages, (std::vector<Message>{{kv::kWmCommand, 32812, 0}}));

  owner.messages.clear();
  QStringList texts;
  for (QAction* action : tray.Menu()->actions()) {
    // Separators are actions too, but have no text or command to compare. Skipping them keeps the
    // texts and the messages below in step, entry by entry.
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
  // The option decides which changes are announced: with EVENT_FAILURES a check that becomes osOk
  // causes no blink and leaves the program's name as the tip, while EVENT_BOTH announces both
  // directions.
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
    // The path travels as an address inside the integer parameter, so the string must stay alive
    // until the message has been handled. The checks that follow read the result without waiting.
    EXPECT_EQ(kv::Send(&frame, kv::kMsgStatusChanged, c.status, reinterpret_cast<std::int64_t>(&path)), 1);
    EXPECT_EQ(frame.Tray()->IsBlinking(), c.partner != -1);
    if (c.partner != -1) {
      EXPECT_EQ(frame.Tray()->BlinkPartner(), c.partner);
    }
    EXPECT_EQ(frame.Tray()->Tip(), c.tip);
    // This holds for the filtered cases as well, where the tip is still the program's name. Ending
    // the text in each round gives the next case a fresh start, without waiting for the timer.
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
  // The hide command must leave a way back: the window stays visible to the system but minimised.
  // Show/Hide then restores it, and a second Show/Hide minimises it again.
  frame.OnCommand(monitor::kCmdHideWindow);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(frame.isMinimized());
  frame.OnCommand(monitor::kCmdShowHide);
  EXPECT_FALSE(frame.isMinimized());
  frame.OnCommand(monitor::kCmdShowHide);
  EXPECT_TRUE(frame.isVisible()) << "Show/Hide does not hide where nothing shows the way back";
  EXPECT_TRUE(frame.isMinimized());
}

// Long texts are cut where a character ends, with an ellipsis.
TEST(TrayIconTest, LongTextsAreCutAtACharacterWithAnEllipsis) {
  const QString ellipsis(QChar(0x2026));
  const QString e = QString::fromUtf8("e\xCC\x81");            // e and a combining acute: one character
  const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the basic plane: a surrogate pair
  struct Case {
    QString text;
    int max;
    QString cut;
  };
  // Lengths count UTF-16 units, and the ellipsis takes one. With a limit of 6, five units remain:
  // "abcd" plus a two-unit character would need six, so that character goes whole and the result
  // has five units. "abc" plus the combined character fits exactly.
  const Case cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"a longer text", 10, "a longer " + ellipsis},
      {"abcd" + face + "xyz", 6, "abcd" + ellipsis},  // the pair is not split
      {"abcd" + e + "xyz", 6, "abcd" + ellipsis},     // nor the combined character
      {"abc" + e + "xyz", 6, "abc" + e + ellipsis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cut, monitor::ShortenText(c.text, c.max)) << c.text.toStdString() << " " << c.max;
    // The result may be shorter than the limit, because a character that does not fit is dropped
    // whole.
    EXPECT_LE(monitor::ShortenText(c.text, c.max).size(), c.max);
  }
}

// A group's name in the tray tip is shown as it stands and cut with an
// ellipsis, never in the middle of what looks like a tag.
TEST(TrayIconTest, TheTipShowsNamesAsTheyStand) {
  RecordingWindow owner;
  CTrayNotificationWnd tray;
  ASSERT_TRUE(tray.Create(&owner, monitor::kTrayProgram, "Corvane", 32812));
  // This comes to 109 units: 19 before the run of w, 80 in it and 10 after. The first test cuts
  // 100 units to the limit, so this text is certain to be cut too.
  const QString tip = QStringLiteral("[Groups\\<b>web</b>\\") + QString(80, 'w') + QStringLiteral("] - Failed");
  tray.SetTip(tip);
  EXPECT_EQ(monitor::kTrayTipMax, tray.Tip().size());
  EXPECT_TRUE(tray.Tip().endsWith(QChar(0x2026)));
  // Without its ellipsis the tip must be a plain prefix of the original, so the tags are neither
  // escaped nor removed in it.
  EXPECT_TRUE(tip.startsWith(tray.Tip().chopped(1)));
  // However the tray shows it, it reads as it stands.
  EXPECT_EQ(tray.Tip(), support_test::AsRead(tray.Icon()->toolTip()));
}

}  // namespace tray_icon_test
