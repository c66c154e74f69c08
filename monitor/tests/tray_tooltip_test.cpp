/*
 * Follows a log event on its way into the tooltip window: it is filtered and formatted as a line,
 * joined to the lines already shown, trimmed for display, and placed on the screen beside the
 * panel. These steps are plain functions and are tested without a window. The fixture tests then
 * use the real window, registered as a logger, and check its timer, pin, menu, placement and
 * settings. The window tests change the shared "Application" configuration, which the window reads
 * and also writes.
 */
#include "monitor/shell/tray_tooltip.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <thread>

#include "monitor/tests/monitor_test_support.h"
#include "platform/logger/logger_manager.h"

namespace tray_tooltip_test {

using monitor::TooltipSettings;
using monitor_test::Until;

// The severity is a plain int so that a test can pass a value outside the normal range, such as 9.
// The default code 7 appears in a line only when showCode is set.
Logger::LogItem Event(int severity, const char* category, const char* message, int code = 7) {
  return Logger::LogItem('G', category, static_cast<std_error::ERRORSEVERITY>(severity), code, message, 0, 0);
}

TEST(TooltipLineTest, FieldsSeveritiesAndWordLists) {
  // Default settings show type, category and message but no code. Each line starts with a space,
  // and an empty category takes its " - " separator with it.
  TooltipSettings s;
  EXPECT_EQ(monitor::TooltipLine(Event(4, "FILE", "cannot open"), s), " Error FILE - cannot open");
  EXPECT_EQ(monitor::TooltipLine(Event(2, "", "started"), s), " Info started") << "no category: the message alone";
  s.showCode = true;
  s.showType = false;
  EXPECT_EQ(monitor::TooltipLine(Event(3, "X", "m", 42), s), " 42 X - m");

  s = TooltipSettings();
  // The array is indexed by the severity value itself, so element 4 governs the events printed as
  // "Error".
  s.showSeverity[4] = false;
  EXPECT_FALSE(monitor::TooltipLine(Event(4, "FILE", "x"), s)) << "errors are switched off";
  EXPECT_TRUE(monitor::TooltipLine(Event(9, "FILE", "x"), s)) << "a severity outside 1..5 passes";

  s = TooltipSettings();
  // Words are split at semicolons and trimmed, and the empty piece after the last semicolon is
  // dropped. If it were kept as a word, it would be found in any message.
  s.includes = monitor::SplitWords("ping; disk ;");
  EXPECT_EQ(s.includes, (QStringList{"ping", "disk"}));
  EXPECT_TRUE(monitor::TooltipLine(Event(4, "CHECK", "PING of www failed"), s)) << "words compare ignoring case";
  EXPECT_FALSE(monitor::TooltipLine(Event(4, "CHECK", "port 80 closed"), s));
  // An exclude word outweighs an include word: the PING message passed a moment ago and is now
  // rejected for "www", while the disk message still passes.
  s.excludes = {"www"};
  EXPECT_FALSE(monitor::TooltipLine(Event(4, "CHECK", "PING of www failed"), s));
  EXPECT_TRUE(monitor::TooltipLine(Event(4, "CHECK", "disk C: full"), s));
}

TEST(TooltipTextTest, DepthKeepsTheNewestLinesAndTruncationCutsEachLine) {
  const QString five = "1\r\n2\r\n3\r\n4\r\n5";
  // Five old lines and two new ones make seven, so a depth of 5 drops the two oldest. Below the
  // depth nothing is dropped.
  EXPECT_EQ(monitor::AppendShown(five, "a\r\nb", 5), "3\r\n4\r\n5\r\na\r\nb");
  EXPECT_EQ(monitor::AppendShown("1\r\n2", "a", 5), "1\r\n2\r\na");
  // More new lines than the depth: every old line goes, nothing beyond.
  EXPECT_EQ(monitor::AppendShown("1\r\n2", "a\r\nb\r\nc", 2), "a\r\nb\r\nc");

  const QString longLine(150, 'x');
  // The limit applies to each line separately and adds no ellipsis. Spaces around a line are
  // removed, so the short second line survives without them.
  EXPECT_EQ(monitor::DisplayText(longLine + "\r\n  short ", true, 100), QString(100, 'x') + "\r\nshort");
  EXPECT_EQ(monitor::DisplayText(longLine, false, 100), longLine);
}

TEST(TooltipPlaceTest, BesideThePanelAtItsFarEnd) {
  const QSize size(200, 80);
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    QRect available;
    monitor::PanelEdge edge;
    QPoint topLeft;
  };
  // The window sits against the panel at its right or lower end. For a bottom panel that leaves
  // 760 rows free, x is 1280 - 200 = 1080 and y is 760 - 80 = 680. For a left panel 48 wide, x is
  // 48 and y is 800 - 80 = 720.
  const Case cases[] = {
      {QRect(0, 0, 1280, 760), monitor::PanelEdge::kBottom, QPoint(1080, 680)},
      {QRect(0, 30, 1280, 770), monitor::PanelEdge::kTop, QPoint(1080, 30)},
      {QRect(48, 0, 1232, 800), monitor::PanelEdge::kLeft, QPoint(48, 720)},
      {QRect(0, 0, 1232, 800), monitor::PanelEdge::kRight, QPoint(1032, 720)},
      {screen, monitor::PanelEdge::kBottom, QPoint(1080, 720)},  // no panel seen
  };
  for (const Case& c : cases) {
    const monitor::PanelEdge edge = monitor::PanelEdgeOf(screen, c.available);
    EXPECT_EQ(edge, c.edge);
    QRect panel;
    switch (edge) {
      case monitor::PanelEdge::kBottom:
        // QRect::bottom() is the last row inside the rectangle, 759 for a height of 760, so the
        // panel starts one further down. With no panel this gives a rectangle of zero height at y
        // 800, and placement still has to work.
        panel = QRect(0, c.available.bottom() + 1, 1280, 800 - c.available.height());
        break;
      case monitor::PanelEdge::kTop:
        panel = QRect(0, 0, 1280, c.available.top());
        break;
      case monitor::PanelEdge::kLeft:
        panel = QRect(0, 0, c.available.left(), 800);
        break;
      case monitor::PanelEdge::kRight:
        panel = QRect(c.available.right() + 1, 0, 1280 - c.available.width(), 800);
        break;
    }
    EXPECT_EQ(monitor::PlaceBesidePanel(edge, panel, size), QRect(c.topLeft, size));
  }
}

class TrayTooltipTest : public monitor_test::MonitorTest {
 protected:
  cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }
};

TEST_F(TrayTooltipTest, EventsFromAnyThreadShowOnTheMainThreadAndHideAfterTheTimeOut) {
  // Both values are written before the window is built. A window that already exists is told of
  // changes through Fire_OnUpdateConfiguration, as the settings test does.
  Config().WriteInt("Program", "Tooltip Filter Depth", 3);
  Config().WriteInt("Program", "Tooltip Timeout", 1);
  QWidget main;
  monitor::CTrayTooltipCtrl window(&main);
  ASSERT_TRUE(Logger::LoggerManager::GetInstance()->RegisterLogger(&window));
  std::thread worker([] {
    for (int i = 1; i <= 4; ++i)
      Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, i, "failure " + std::to_string(i), 0, 0);
  });
  worker.join();
  // Joining the worker only proves that the events were logged. The window shows them on the main
  // thread, so the text has to be waited for.
  ASSERT_TRUE(Until([&] { return window.Shown().endsWith("failure 4"); }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.Shown(), " Error CHECK - failure 2\r\n Error CHECK - failure 3\r\n Error CHECK - failure 4")
      << "the depth keeps the newest three";
  EXPECT_TRUE(window.IsHideTimerActive());
  ASSERT_TRUE(Until([&] { return !window.isVisible(); })) << "hidden after the time-out";

  // Pinned, it stays; switched off from its menu, nothing more shows.
  window.ShowText("pinned");
  QTest::mouseClick(window.PinButton(), Qt::LeftButton);
  EXPECT_TRUE(window.IsPinned());
  EXPECT_FALSE(window.IsHideTimerActive());
  window.RunMenuCommand(263);
  EXPECT_FALSE(window.isVisible());
  // The fallback is 1, so reading 0 proves that the menu command stored the value.
  EXPECT_EQ(Config().ReadInt("Program", "Tooltip Show Tooltip Window", 1), 0) << "written back at once";
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 5, "unseen", 0, 0);
  // Handles whatever the event may have queued for the window; without this the check below could
  // pass merely because nothing had been delivered yet.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.Shown().contains("unseen"));
}

// Beside the panel's far end, unless the window the user works in is there:
// then beside that window, on the screen, off it.
TEST_F(TrayTooltipTest, ShowsOffTheWindowTheUserWorksIn) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget main;
  monitor::CTrayTooltipCtrl window(&main);
  window.ShowText("far from everything");
  const QRect alone = window.geometry();
  EXPECT_EQ(alone.bottomRight(), area.bottomRight()) << "no panel seen: at the corner";
  window.HideWindow();

  // The main window is laid near the lower right corner without filling it. On a 1280 by 800 area
  // it covers x 539 to 1178 and y 299 to 778, leaving about 100 columns and 20 rows free, so a
  // larger tooltip in the corner would overlap it. The wide space on the left leaves room to move
  // along the bottom edge.
  main.setGeometry(area.center().x() - 100, area.center().y() - 100, area.width() / 2, area.height() / 2 + 80);
  main.show();
  main.activateWindow();
  // Placement depends on the window the user works in, so the main window must be active before
  // the tooltip is shown.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  window.ShowText("the main window is in the corner");
  EXPECT_TRUE(area.contains(window.geometry()));
  EXPECT_FALSE(window.geometry().intersects(main.frameGeometry())) << "over the main window's corner";
  EXPECT_EQ(window.geometry().bottom(), area.bottom()) << "still along the panel";
}

TEST_F(TrayTooltipTest, SettingsFollowTheConfigurationAndTheFiltersDialog) {
  QWidget main;
  monitor::CTrayTooltipCtrl window(&main);
  EXPECT_FALSE(window.IsPinned()) << "closing by itself is the default";
  // The setting is the reverse of the pin: 0 for closing automatically means the window is pinned.
  Config().WriteInt("Program", "Tooltip Close Window Automatically", 0);
  Config().WriteStr("Program", "Tooltip Filter Includes", "ping;disk");
  Config().Fire_OnUpdateConfiguration();
  ASSERT_TRUE(Until([&] { return window.IsPinned(); }));
  EXPECT_EQ(window.Settings().includes, (QStringList{"ping", "disk"}));

  monitor::CTooltipFiltersDialog dialog(window.Settings().includes, {});
  EXPECT_EQ(dialog.IncludeEdit()->text(), "ping;disk");
  // The dialog follows the same word rules as the filter settings: spaces are trimmed and empty
  // pieces dropped, so this text yields two words and "www;" yields one.
  dialog.IncludeEdit()->setText(" ping ;; port");
  dialog.ExcludeEdit()->setText("www;");
  dialog.accept();
  EXPECT_EQ(dialog.Includes(), (QStringList{"ping", "port"}));
  EXPECT_EQ(dialog.Excludes(), (QStringList{"www"}));
}

}  // namespace tray_tooltip_test
