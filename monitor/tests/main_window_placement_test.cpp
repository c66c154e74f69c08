// The main window comes back the size, place and state it had; a place on
// no screen brings it back onto one. The panes' sizes and the outlook bar's
// width are kept also when the user ends the monitor from the tray while the
// window is hidden. The groups pane shows its first node whole at first, and
// a Check Info window lies wholly on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QtEndian>
#include <string>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_bar.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/kv_out_bar.h"
#include "platform/ui/kv_splitter.h"
#include "platform/ui/kv_window_placement.h"

namespace main_window_placement_test {

using monitor::CMainFrame;

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A stored placement record (44 bytes) of a window shown normally at rect.
QByteArray Record(const QRect& rect) {
  QByteArray record(kv::CKvWindowPlacement::kRecordSize, '\0');
  const std::uint32_t words[] = {44,
                                 0,
                                 kv::CKvWindowPlacement::kShowNormal,
                                 0xFFFFFFFFu,
                                 0xFFFFFFFFu,
                                 0xFFFFFFFFu,
                                 0xFFFFFFFFu,
                                 static_cast<std::uint32_t>(rect.left()),
                                 static_cast<std::uint32_t>(rect.top()),
                                 static_cast<std::uint32_t>(rect.left() + rect.width()),
                                 static_cast<std::uint32_t>(rect.top() + rect.height())};
  for (int i = 0; i < 11; ++i) qToLittleEndian(words[i], reinterpret_cast<uchar*>(record.data()) + i * 4);
  return record;
}

void Store(const char* section, const QRect& rect) {
  const QByteArray record = Record(rect);
  cfg::GetCfgr("Application")
      .WriteBin(section, "Window Pos", reinterpret_cast<const unsigned char*>(record.constData()),
                static_cast<unsigned>(record.size()));
}

class Placement : public monitor_test::AppTest {
 protected:
  // Ends the monitor as the user does: Exit (from the menu or the tray).
  static void Exit(std::unique_ptr<monitor::CCorvaneApp>& app) {
    app->MainFrame()->OnCommand(monitor::kCmdAppExit);
    app->ExitInstance();
    app.reset();
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
};

TEST_F(Placement, SizePlaceAndStateComeBackAtTheNextStart) {
  const QRect placed(Area().left() + 40, Area().top() + 30, 700, 480);
  {
    auto app = Start();
    app->MainFrame()->setGeometry(placed);
    Settle();
    Exit(app);
  }
  {
    auto app = Start();
    Settle();
    EXPECT_EQ(app->MainFrame()->geometry(), placed);
    EXPECT_FALSE(app->MainFrame()->isMaximized());
    app->MainFrame()->showMaximized();
    Settle();
    Exit(app);
  }
  auto app = Start();
  Settle();
  EXPECT_TRUE(app->MainFrame()->isMaximized());
  EXPECT_EQ(cfg::GetCfgr("Application").ReadInt("Main Window", "Is Zoomed", 0), 1);
  app->MainFrame()->showNormal();
  Settle();
  EXPECT_EQ(app->MainFrame()->normalGeometry(), placed) << "the size it had before it was maximised";
  Exit(app);
}

// Kept from a screen that is gone, or moved off while minimised: back on
// the screen there is.
TEST_F(Placement, AWindowOffEveryScreenComesBackOnOne) {
  Store("Main Window", QRect(Area().right() + 4000, Area().top() + 50, 640, 400));
  auto app = Start();
  Settle();
  CMainFrame* frame = app->MainFrame();
  EXPECT_TRUE(Area().intersects(frame->frameGeometry())) << "at start";

  frame->resize(600, 400);
  frame->move(Area().left() - 5000, Area().top() - 3000);
  frame->showMinimized();
  Settle();
  frame->showNormal();
  Settle();
  const QRect area = Area();
  EXPECT_EQ(frame->geometry(), QRect(area.left() + area.width() / 8, area.top() + area.height() / 8, 600, 400))
      << "restored: in from the screen's corner, its size kept";
  Exit(app);
}

// Changed, then hidden in the tray, then Exit from the tray's menu: the
// sizes the user gave stay for the next start.
TEST_F(Placement, ExitFromTheTrayWhileHiddenKeepsThePaneSizesAndTheBarWidth) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  {
    auto app = Start();
    CMainFrame* frame = app->MainFrame();
    frame->resize(1100, 760);
    Settle();
    kv::CKvFlatSplitterWnd* outer = frame->Container()->OuterSplitter();
    kv::CKvFlatSplitterWnd* inner = frame->Container()->InnerSplitter();
    const int outerTotal = outer->sizes().value(0) + outer->sizes().value(1);
    const int innerTotal = inner->sizes().value(0) + inner->sizes().value(1);
    outer->setSizes({333, outerTotal - 333});
    inner->setSizes({innerTotal - 222, 222});
    const int barTotal = frame->BarSplitter()->sizes().value(0) + frame->BarSplitter()->sizes().value(1);
    frame->BarSplitter()->setSizes({171, barTotal - 171});
    Settle();
    ASSERT_EQ(frame->Bar()->width(), 171);
    frame->hide();
    Settle();
    Exit(app);
  }
  cfg::Size group{}, info{};
  config.ReadSize(monitor::kGroupViewSection, monitor::kSizeValue, &group, {0, 0});
  config.ReadSize(monitor::kInfoViewSection, monitor::kSizeValue, &info, {0, 0});
  EXPECT_EQ(group.cx, 333);
  EXPECT_EQ(info.cy, 222);
  EXPECT_EQ(config.ReadInt(monitor::kBarSection, "Width", 0), 171);

  auto app = Start();
  Settle();
  EXPECT_EQ(app->MainFrame()->Container()->OuterSplitter()->sizes().value(0), 333);
  EXPECT_EQ(app->MainFrame()->Bar()->width(), 171);
  Exit(app);
}

// With no width stored, the groups pane shows the top group's node whole.
TEST_F(Placement, TheGroupsPaneShowsItsFirstNodeWhole) {
  const std::string file = hives_.Dir() + "/named.kvd";
  {
    GlobalManager source;
    source.SetPassiveMode(true);
    source.GetGroup(kRootGroupId)->put_name("All the hosts we watch");
    for (int i = 0; i < 12; ++i) source.NewItem(kRootGroupId, otPing);
    source.SaveDataFile(file);
  }
  auto app = Start({file});
  Settle();
  const monitor::CGroupTreeCtrl* tree = app->MainFrame()->Container()->GroupView()->Tree();
  const QModelIndex first = tree->model()->index(0, 0);
  ASSERT_TRUE(first.data().toString().startsWith("All the hosts we watch (total-12"))
      << first.data().toString().toStdString();
  EXPECT_GE(tree->viewport()->width(), tree->sizeHintForIndex(first).width() + tree->indentation());
  Exit(app);
}

// Kept partly below the screen, or larger than it: the window opens whole
// on the screen.
TEST_F(Placement, ACheckInfoWindowLiesWhollyOnTheScreen) {
  auto app = Start();
  GlobalManager& manager = app->Manager();
  const std::uint32_t check = manager.NewItem(kRootGroupId, otPing);
  const QRect area = Area();
  const QRect kept[] = {
      QRect(area.left() + 60, area.bottom() - 120, 500, 420),
      QRect(area.right() - 100, area.top() + 10, 500, 420),
      QRect(area.left(), area.top(), area.width() + 300, area.height() + 200),
  };
  for (const QRect& rect : kept) {
    Store(monitor::kCheckInfoSection, rect);
    ASSERT_TRUE(monitor::OpenCheckInfo(app->MainFrame(), check));
    monitor::CCheckInfoDialog* window = app->MainFrame()->CheckInfo().Find(check);
    ASSERT_NE(window, nullptr);
    Settle();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
        << "x" << window->frameGeometry().height();
    window->close();
    ASSERT_TRUE(monitor_test::Until([&] { return app->MainFrame()->CheckInfo().Find(check) == nullptr; }));
  }
  app->ExitInstance();
}

}  // namespace main_window_placement_test
