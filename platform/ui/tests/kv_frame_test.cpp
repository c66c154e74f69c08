/*
 * Builds a frame's menu bar and tool bar from small tables and follows commands from the entry,
 * button or key that starts them to the frame, where a subclass records them. The tables must be
 * registered before the bars load them, and the fixture does both for every test that uses it. The
 * status bar is tested by itself, pane by pane. The closing tests need a window really on screen,
 * because they tell the window system's close from the program's and watch the frame minimise,
 * hide and come back.
 */
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QCloseEvent>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <array>
#include <vector>

#include "platform/ui/kv_frame.h"
#include "platform/ui/resources.h"

namespace kv_frame_test {

using kv::MenuResEntry;
using kv::ToolBarResEntry;

// The test that loads a second menu registers it under kMenuId + 1, which is also kToolBarId: a
// menu and a tool bar may carry the same number.
constexpr int kMenuId = 9127;
constexpr int kToolBarId = 9128;
constexpr int kRefresh = 32800;
constexpr int kAddPing = 32801;
constexpr int kAddPort = 32802;
constexpr int kShowLog = 32803;

// A bar with a nested popup, a disabled entry, a standard and a plain key,
// and one malformed line (too deep, no popup above it) that is skipped.
constexpr MenuResEntry kMenu[] = {
    {0, "&File", 0},
    {1, "&Open...", kv::kIdFileOpen},
    {1, nullptr, 0},
    {1, "E&xit", kv::kIdAppExit},
    {0, "&Edit", 0},
    {1, "Add Host", 0},
    {2, "Ping", kAddPing},
    {2, "Port", kAddPort},
    {1, "&Refresh", kRefresh, 0, 0, "F5"},
    {3, "Lost", 4242},
    {1, "Show &Log", kShowLog, 0, kv::kMfGrayed},
};
// The tests address these by position, with the separator counted: 0 opens, 1 is the separator, 2
// adds a host, 3 shows the log. Only the first and the last have a menu entry as well; Refresh has
// no button, so it must stay without a picture.
constexpr ToolBarResEntry kToolBar[] = {
    {kv::kIdFileOpen, 133, "Open a data file"},
    {0, 0, nullptr},
    {32777, 149, "Add a host"},
    {kShowLog, 141, "Show the log"},
};

// Records instead of acting: commands holds the numbers in the order they arrived, and closes
// counts each time the frame asks whether it may close, refusals included. Setting allowClose to
// false makes it refuse.
class Frame : public kv::CKvFrameWnd {
 public:
  std::vector<int> commands;
  int closes = 0;
  bool allowClose = true;

 protected:
  bool OnCommand(int id) override {
    commands.push_back(id);
    return true;
  }
  bool OnClose() override {
    ++closes;
    return allowClose;
  }
};

class FrameBars : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::RegisterMenu(kMenuId, kMenu);
    kv::RegisterToolBar(kToolBarId, kToolBar);
    // The frame is the parent of both bars and deletes them, so the fixture keeps plain pointers.
    menuBar = new kv::CKvMenuBar(&frame);
    frame.setMenuBar(menuBar);
    toolBar = new kv::CKvToolBar(&frame);
    frame.addToolBar(toolBar);
    // Fatal on purpose: the tests go straight into the entries by position and would run into
    // missing ones if a table had not loaded.
    ASSERT_TRUE(menuBar->LoadMenu(kMenuId));
    ASSERT_TRUE(toolBar->LoadToolBar(kToolBarId));
  }

  Frame frame;
  kv::CKvMenuBar* menuBar = nullptr;
  kv::CKvToolBar* toolBar = nullptr;
};

TEST_F(FrameBars, TheMenuBarIsBuiltFromItsTable) {
  const QList<QAction*> top = menuBar->actions();
  ASSERT_EQ(2, top.size());
  EXPECT_EQ("&File", top[0]->text());
  EXPECT_EQ("&Edit", top[1]->text());

  kv::CKvMenu* edit = menuBar->GetMenu()->GetSubMenu(1);
  ASSERT_NE(nullptr, edit);
  kv::CKvMenu* addHost = edit->GetSubMenu(0);
  ASSERT_NE(nullptr, addHost);
  EXPECT_EQ("Add Host", addHost->title());
  EXPECT_EQ(2, addHost->actions().size());
  // Refresh follows the popup, the malformed line is gone, Show Log is last.
  ASSERT_EQ(3, edit->actions().size());
  // CommandOf gives the number behind an entry. Position 0 is the "Add Host" popup, so Refresh is
  // 1 and Show Log 2.
  EXPECT_EQ(kRefresh, kv::CKvMenu::CommandOf(edit->actions()[1]));
  EXPECT_EQ(kShowLog, kv::CKvMenu::CommandOf(edit->actions()[2]));
  EXPECT_EQ(nullptr, menuBar->GetMenu()->FindCommand(4242));
  // The entry without text became a separator between Open and Exit, and it takes up a position.
  EXPECT_TRUE(menuBar->GetMenu()->GetSubMenu(0)->actions()[1]->isSeparator());

  // Commands are found through the popups; data() is the command.
  QAction* port = menuBar->GetMenu()->FindCommand(kAddPort);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(kAddPort, port->data().toInt());
  EXPECT_FALSE(menuBar->GetMenu()->FindCommand(kShowLog)->isEnabled());
  // The table names no key for Open; it gets the platform's standard one from its command number.
  // Refresh gets its key from the "F5" in its line.
  EXPECT_EQ(QKeySequence(QKeySequence::Open), menuBar->GetMenu()->FindCommand(kv::kIdFileOpen)->shortcut());
  EXPECT_EQ(QKeySequence(Qt::Key_F5), menuBar->GetMenu()->FindCommand(kRefresh)->shortcut());

  // Pictures come from a tool bar's table, for the entries it has.
  EXPECT_TRUE(menuBar->GetMenu()->FindCommand(kShowLog)->icon().isNull());
  EXPECT_TRUE(menuBar->AddToolbar(kToolBarId));
  // The picture is added to an entry that already exists, so the tool bar's table can be given
  // after the menu is loaded.
  EXPECT_FALSE(menuBar->GetMenu()->FindCommand(kShowLog)->icon().isNull());
  EXPECT_TRUE(menuBar->GetMenu()->FindCommand(kRefresh)->icon().isNull());

  // An unknown resource changes nothing.
  EXPECT_FALSE(menuBar->LoadMenu(1));
  EXPECT_FALSE(menuBar->AddToolbar(1));
  // A load that fails must leave the old entries in place instead of clearing them first.
  EXPECT_EQ(2, menuBar->actions().size());
}

TEST_F(FrameBars, LoadingAgainReplacesTheEntries) {
  constexpr MenuResEntry kOther[] = {{0, "&View", 0}, {1, "Refresh", kRefresh}};
  kv::RegisterMenu(kMenuId + 1, kOther);
  // A QPointer turns null when its object is destroyed. No event loop runs before the check, so
  // the old popup has to be gone by the time LoadMenu returns, not merely scheduled for deletion.
  QPointer<QMenu> oldEdit = menuBar->GetMenu()->GetSubMenu(1);
  ASSERT_TRUE(menuBar->LoadMenu(kMenuId + 1));
  EXPECT_TRUE(oldEdit.isNull());
  ASSERT_EQ(1, menuBar->actions().size());
  EXPECT_EQ("&View", menuBar->actions()[0]->text());
  // One entry of the command left, and it still reaches the frame once.
  ASSERT_EQ(1, frame.CommandActions(kRefresh).size());
  frame.CommandActions(kRefresh)[0]->trigger();
  EXPECT_EQ(std::vector<int>{kRefresh}, frame.commands);
}

TEST_F(FrameBars, ChosenEntriesAndButtonsReachTheFrame) {
  frame.show();
  // Shortcuts only work in the active window, so the keys below would be lost without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  menuBar->GetMenu()->FindCommand(kAddPing)->trigger();
  QTest::mouseClick(toolBar->widgetForAction(toolBar->actions()[0]), Qt::LeftButton);
  QTest::keyClick(&frame, Qt::Key_F5);
  QTest::keySequence(&frame, QKeySequence(QKeySequence::Open));
  // The menu entry, the button, F5 and the standard Open key, in that order, each heard once.
  EXPECT_EQ((std::vector<int>{kAddPing, kv::kIdFileOpen, kRefresh, kv::kIdFileOpen}), frame.commands);

  // The frame switches a command in the menu and on the bar at once; a
  // disabled one runs from nowhere.
  frame.commands.clear();
  // One action in the menu and one on the bar. The menu's starts out disabled by its table.
  EXPECT_EQ(2, frame.CommandActions(kShowLog).size());
  frame.EnableCommand(kShowLog, false);
  // A click on the disabled button must not reach the frame; the same click after enabling must,
  // exactly once.
  QTest::mouseClick(toolBar->widgetForAction(toolBar->actions()[3]), Qt::LeftButton);
  EXPECT_TRUE(frame.commands.empty());
  frame.EnableCommand(kShowLog, true);
  QTest::mouseClick(toolBar->widgetForAction(toolBar->actions()[3]), Qt::LeftButton);
  EXPECT_EQ(std::vector<int>{kShowLog}, frame.commands);
  frame.EnableCommand(kShowLog, false);
  for (QAction* action : frame.CommandActions(kShowLog)) {
    EXPECT_FALSE(action->isEnabled());
  }
}

TEST_F(FrameBars, ButtonsAreFoundByCommandAndKeepTheirStyle) {
  EXPECT_EQ(0, toolBar->CommandToIndex(kv::kIdFileOpen));
  EXPECT_EQ(2, toolBar->CommandToIndex(32777));  // the separator counts
  // The separator's line has command 0, yet asking for 0 finds nothing.
  EXPECT_EQ(-1, toolBar->CommandToIndex(0));
  EXPECT_EQ(-1, toolBar->CommandToIndex(4242));
  EXPECT_EQ(unsigned{kv::kTbbsSeparator}, toolBar->GetButtonStyle(1));
  EXPECT_EQ(unsigned{kv::kTbbsButton}, toolBar->GetButtonStyle(0));
  // All bits set marks a position past the end, which no mixture of the styles used here could be
  // mistaken for.
  EXPECT_EQ(~0u, toolBar->GetButtonStyle(9));
  toolBar->SetButtonStyle(1, kv::kTbbsButton);
  // A separator stays one: the style set on it is ignored.
  EXPECT_EQ(unsigned{kv::kTbbsSeparator}, toolBar->GetButtonStyle(1));

  // A check box: its state follows the user's clicks.
  const int log = toolBar->CommandToIndex(kShowLog);
  toolBar->SetButtonStyle(log, kv::kTbbsCheckBox | kv::kTbbsChecked);
  EXPECT_EQ(kv::kTbbsCheckBox | kv::kTbbsChecked, toolBar->GetButtonStyle(log));
  frame.show();
  QTest::mouseClick(toolBar->widgetForAction(toolBar->actions()[log]), Qt::LeftButton);
  // The click took the check mark off, so the style read back has lost kTbbsChecked and kept
  // kTbbsCheckBox. The style is worked out from the button's present state, not just what was last
  // set.
  EXPECT_EQ(unsigned{kv::kTbbsCheckBox}, toolBar->GetButtonStyle(log));
  toolBar->SetButtonStyle(log, kv::kTbbsCheckBox | kv::kTbbsDisabled | kv::kTbbsHidden);
  EXPECT_EQ(kv::kTbbsCheckBox | kv::kTbbsDisabled | kv::kTbbsHidden, toolBar->GetButtonStyle(log));
  EXPECT_FALSE(toolBar->actions()[log]->isVisible());

  // A drop-down with its arrow apart: the button still runs its command, the
  // arrow opens the "Add Host" popup.
  const int addHost = toolBar->CommandToIndex(32777);
  // Returns the style that was in force before: 0 here, and the arrow style when it is taken off
  // again below.
  EXPECT_EQ(0u, toolBar->GetToolBarCtrl().SetExtendedStyle(kv::kTbStyleExDrawDdArrows));
  // Added to the style already there, since setting a style replaces the whole of it.
  toolBar->SetButtonStyle(addHost, toolBar->GetButtonStyle(addHost) | kv::kTbbsDropDown);
  toolBar->SetButtonMenu(addHost, menuBar->GetMenu()->GetSubMenu(1)->GetSubMenu(0));
  auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(toolBar->actions()[addHost]));
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(QToolButton::MenuButtonPopup, button->popupMode());
  EXPECT_EQ(kv::kTbbsDropDown, toolBar->GetButtonStyle(addHost));
  EXPECT_EQ(kv::kTbStyleExDrawDdArrows, toolBar->SetExtendedStyle(0));
  // The extended style belongs to the bar but also reaches buttons already set up: without the
  // separate arrow, a press anywhere on the button opens the popup.
  EXPECT_EQ(QToolButton::InstantPopup, button->popupMode());
}

TEST(StatusBar, PanesByIndicator) {
  kv::CKvStatusBar bar;
  constexpr std::array kIndicators{kv::CKvStatusBar::kIdSeparator, 128};
  bar.SetIndicators(kIndicators);
  EXPECT_EQ(2, bar.GetCount());
  EXPECT_EQ(1, bar.CommandToIndex(128));
  EXPECT_EQ(-1, bar.CommandToIndex(5));
  // A pane starts with the text of its indicator's number; 128 is kIdsServiceName in the string
  // table.
  EXPECT_EQ("Corvane", bar.GetPaneText(1));
  EXPECT_TRUE(bar.SetPaneText(0, "Ready"));
  EXPECT_EQ("Ready", bar.GetPaneText(0));
  EXPECT_FALSE(bar.SetPaneText(2, "x"));
  // A new set replaces the old panes instead of adding to them, so the count falls from 2 to 1.
  bar.SetIndicators(std::span<const int>(kIndicators.data(), 1));
  EXPECT_EQ(1, bar.GetCount());
}

// The close box is the window system's close (spontaneous); close() is the
// program's own.
void CloseBox(QWidget& window) {
  QCloseEvent e;
  QSpontaneKeyEvent::setSpontaneous(&e);
  // Sent to the native window, not the widget, so that Qt passes it on as a close from outside.
  // The handle exists only once the window has been created, so the frame must be shown first.
  QCoreApplication::sendEvent(window.windowHandle(), &e);
}

// The first three flags set up the frame and the way it is closed, the last three say what must
// follow. Closed means here that OnClose was asked once; a close box that only minimises or hides
// must not ask at all.
struct CloseCase {
  const char* name;
  bool closeBoxMinimizes;
  bool minimizeToTray;
  bool byCloseBox;
  bool expectClosed;
  bool expectVisible;
  bool expectMinimized;
};

// Only the close box is diverted, and only when it is set to minimise; the tray setting then
// decides between the task bar and hiding. With both set, OnClose is not called, and the frame
// ends hidden and minimised.
TEST(FrameClose, CloseBoxMinimisesOrHidesAndTheProgramStillCloses) {
  const CloseCase cases[] = {
      {"close box closes", false, false, true, true, false, false},
      {"close box minimises", true, false, true, false, true, true},
      {"close box hides to the tray", true, true, true, false, false, true},
      {"tray alone does not stop a close", false, true, true, true, false, false},
      {"the program's close closes", true, true, false, true, false, false},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    frame.SetCloseBoxMinimizes(c.closeBoxMinimizes);
    frame.SetMinimizeToTray(c.minimizeToTray);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    if (c.byCloseBox) {
      CloseBox(frame);
    } else {
      frame.close();
    }
    // Hiding to the tray may come after the close event has been handled, so this case is waited
    // for. The others are checked at once.
    if (!c.expectVisible && !c.expectClosed) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }));
    }
    EXPECT_EQ(c.expectClosed ? 1 : 0, frame.closes);
    // Qt counts a minimised window as visible, which is why the second case expects both.
    EXPECT_EQ(c.expectVisible, frame.isVisible());
    EXPECT_EQ(c.expectMinimized, frame.isMinimized());
  }
}

TEST(FrameClose, MinimisingHidesToTheTrayAndShowingRestores) {
  Frame frame;
  frame.SetMinimizeToTray(true);
  // Maximised first, so that coming back from the tray has a state to restore beyond merely being
  // shown.
  frame.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.showMinimized();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }));
  frame.ShowFromTray();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_FALSE(frame.isMinimized());
  EXPECT_TRUE(frame.isMaximized());

  // Without the setting, minimising keeps the window in the task bar.
  frame.SetMinimizeToTray(false);
  frame.showMinimized();
  // Gives a late hide the chance to happen; without it the check could pass too early.
  QCoreApplication::processEvents();
  EXPECT_TRUE(frame.isVisible());

  // A refusal keeps the frame open; then it closes.
  frame.ShowFromTray();
  frame.allowClose = false;
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  frame.allowClose = true;
  EXPECT_TRUE(frame.close());
  // The refused close and the accepted one. Minimising and hiding earlier in the test did not ask.
  EXPECT_EQ(2, frame.closes);
}

}  // namespace kv_frame_test
