// The main window by keys alone: F6 and Shift+F6 go from pane to pane and
// into its tree or list, whose keys then work at once; Shift+F10 opens the
// context menu where the focus is; Enter on a statistics row opens its Check
// Info window; the caption of the pane with the focus is marked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <string>

#include "core/dialogs/logger_list/logger_list.h"
#include "core/model/global_manager.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/check_list_model.h"
#include "monitor/shell/container_view.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/pane_header.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/kv_caption.h"
#include "platform/logger/logger.h"

namespace pane_keys_test {

using monitor::CMainFrame;

class PaneKeys : public monitor_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    const std::string file = hives_.Dir() + "/five.kvd";
    {
      GlobalManager source;
      source.SetPassiveMode(true);
      for (int i = 1; i <= 5; ++i) {
        const std::uint32_t id = source.NewItem(kRootGroupId, otPing);
        source.GetProto(id)->put_Address4120("127.0.0." + std::to_string(i));
      }
      source.SaveDataFile(file);
    }
    app_ = Start({file});
    frame_ = app_->MainFrame();
    frame_->show();
    Activate();
  }
  void TearDown() override {
    app_->ExitInstance();
    app_.reset();
    AppTest::TearDown();
  }

  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // The main window is the active one (the offscreen platform activates
  // every window shown, the tray's log window among them).
  void Activate() {
    Settle();
    QApplication::setActiveWindow(frame_);
    Settle();
  }
  // A key as the user presses it: to the control that has the focus.
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    Settle();
  }
  // The name of the menu a key opens; it is closed again, and the focus is
  // back where it was. Menus that run their own loop are read from inside
  // it.
  QString MenuOpenedBy(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* focus = QApplication::focusWidget();
    QString name;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        name = menu->objectName().isEmpty() ? QStringLiteral("(menu)") : menu->objectName();
        menu->close();
      }
    });
    poll.start(5);
    Press(key, modifiers);
    monitor_test::Until([&] { return !name.isEmpty(); });
    Activate();
    if (focus != nullptr) focus->setFocus();
    Settle();
    return name;
  }

  monitor::CGroupView& Groups() const { return *frame_->Container()->GroupView(); }
  monitor::CHostView& Hosts() const { return *qobject_cast<monitor::CHostView*>(frame_->Container()->HostView()); }
  monitor::CInfoView& Info() const { return *qobject_cast<monitor::CInfoView*>(frame_->Container()->InfoView()); }
  // Whether the pane's caption is drawn as the active one's: on the
  // highlight colour.
  static bool Marked(QWidget* pane) {
    const auto* header = pane->findChild<monitor::CPaneHeader*>(QString(), Qt::FindDirectChildrenOnly);
    return header->Caption()->GetBackColor() == header->palette().color(QPalette::Highlight);
  }
  int CurrentRow() const { return Hosts().List().currentIndex().row(); }

  std::unique_ptr<monitor::CCorvaneApp> app_;
  CMainFrame* frame_ = nullptr;
};

TEST_F(PaneKeys, F6GoesIntoEachPanesListWhereItsKeysWorkAtOnce) {
  Logger::LogEvent('G', "CHECK", std_error::SEVERITY_ERROR, 0, "a line to find", 0, 0);
  Activate();
  Groups().Tree()->setFocus();
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), Groups().Tree());
  EXPECT_TRUE(Marked(&Groups()));
  EXPECT_FALSE(Marked(&Hosts()));

  Press(Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), &Hosts().List());
  EXPECT_TRUE(Marked(&Hosts())) << "the pane with the focus is marked";
  EXPECT_FALSE(Marked(&Groups()));
  const int row = CurrentRow();
  ASSERT_GE(row, 0);
  Press(Qt::Key_Down);
  EXPECT_EQ(CurrentRow(), row + 1) << "Down moves at once";
  EXPECT_EQ(Hosts().SelectedIds(), std::vector<std::uint32_t>{Hosts().Model().IdAt(row + 1)});
  EXPECT_EQ(MenuOpenedBy(Qt::Key_F10, Qt::ShiftModifier), "checkPopup");

  Press(Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), &Info().LogView()->List()) << "into the log, the panel shown";
  EXPECT_TRUE(Marked(&Info()));
  ASSERT_TRUE(monitor_test::Until([&] { return Info().LogView()->List().Model()->rowCount() > 0; }));
  EXPECT_EQ(MenuOpenedBy(Qt::Key_F10, Qt::ShiftModifier), "logPopup");

  Press(Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), Groups().Tree()) << "round to the groups";
  EXPECT_EQ(MenuOpenedBy(Qt::Key_F10, Qt::ShiftModifier), "(menu)") << "the group's popup";

  Press(Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &Info().LogView()->List()) << "Shift+F6 goes back";
  Press(Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &Hosts().List());
}

// Tab from the tree goes into the list (not onto a pane's close button,
// where Down only moved the focus on): the first Down moves the selection.
TEST_F(PaneKeys, TheFirstDownAfterTabbingIntoTheListMovesTheSelection) {
  Activate();
  Groups().Tree()->setFocus();
  Settle();
  Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &Hosts().List());
  const std::vector<std::uint32_t> before = Hosts().SelectedIds();
  ASSERT_EQ(before.size(), 1u);
  Press(Qt::Key_Down);
  const std::vector<std::uint32_t> after = Hosts().SelectedIds();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(Hosts().Model().RowOf(after[0]), Hosts().Model().RowOf(before[0]) + 1);
}

// Enter on a row of the statistics opens that check's Check Info window.
TEST_F(PaneKeys, EnterOnAStatisticsRowOpensItsCheckInfo) {
  Info().SelectTab(monitor::kInfoTabStatistics);
  Activate();
  Hosts().List().setFocus();
  Settle();
  Press(Qt::Key_F6);
  monitor::CStatView& stats = *Info().StatView();
  ASSERT_EQ(QApplication::focusWidget(), &stats.List());
  Press(Qt::Key_Down);
  Press(Qt::Key_Down);
  const QModelIndex current = stats.List().currentIndex();
  ASSERT_TRUE(current.isValid());
  const std::uint32_t check = stats.Model().IdAt(current.row());
  EXPECT_EQ(frame_->CheckInfo().Find(check), nullptr);
  Press(Qt::Key_Return);
  EXPECT_NE(frame_->CheckInfo().Find(check), nullptr);
  frame_->CheckInfo().CloseAll();
}

}  // namespace pane_keys_test
