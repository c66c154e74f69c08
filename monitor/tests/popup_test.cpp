#include "monitor/shell/popup_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"

namespace popup_test {

using monitor::CCheckNotifyDialog;
using monitor_test::Message;
using monitor_test::RecordingWindow;
using monitor_test::Until;

class PopupTest : public monitor_test::MonitorTest {
 protected:
  PopupTest() {
    web = Group(kRootGroupId, "web");
    www = Check(web, otPing, "www.example.org");
    mail = Check(web, otPort, "mail.example.org");
    SetOption(cfg::EVENT_BOTH);
    popup = std::make_unique<CCheckNotifyDialog>(manager, &frame);
  }
  static void SetOption(cfg::EventOption option) { cfg::GetCfgr("Application").SetShowNotifyDialog(option); }
  QPushButton* Button(const char* name) const { return popup->findChild<QPushButton*>(name); }

  std::uint32_t web = 0, www = 0, mail = 0;
  RecordingWindow frame;
  std::unique_ptr<CCheckNotifyDialog> popup;
};

TEST_F(PopupTest, SettingDecidesWhichEventsShow) {
  struct Case {
    cfg::EventOption option;
    std::uint32_t status;
    bool shown;
  };
  const Case cases[] = {
      {cfg::EVENT_NONE, osError, false},
      {cfg::EVENT_NONE, osOk, false},
      {cfg::EVENT_FAILURES, osError, true},
      {cfg::EVENT_FAILURES, osOk, false},
      {cfg::EVENT_RESTORATIONS, osError, false},
      {cfg::EVENT_RESTORATIONS, osOk, true},
      {cfg::EVENT_BOTH, osError, true},
      {cfg::EVENT_BOTH, osOk, true},
      {cfg::EVENT_FAILURES, osAlertingOnFail, true},  // other statuses pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "option " << c.option << " status " << c.status);
    popup->hide();
    SetOption(c.option);
    EXPECT_EQ(kv::Send(popup.get(), kv::kMsgStatusChanged, www, c.status), c.shown ? 1 : 0);
    EXPECT_EQ(popup->RowCount(), c.shown ? 1 : 0);
    EXPECT_EQ(popup->isVisible(), c.shown);
  }
}

TEST_F(PopupTest, RowsNewestFirstOnlyForChecksAndAFreshListAfterClosing) {
  EXPECT_FALSE(popup->OnEvent(web, osError)) << "a group is no check";
  EXPECT_FALSE(popup->OnEvent(987654, osError)) << "an id that names nothing";
  EXPECT_EQ(popup->RowCount(), 0);
  EXPECT_FALSE(popup->isVisible());

  ASSERT_TRUE(popup->OnEvent(www, osError));
  ASSERT_TRUE(popup->OnEvent(mail, osOk));
  ASSERT_EQ(popup->RowCount(), 2);
  EXPECT_EQ(popup->RowId(0), mail);
  EXPECT_EQ(popup->RowText(0, CCheckNotifyDialog::kColStatus), "OK");
  EXPECT_EQ(popup->RowText(0, CCheckNotifyDialog::kColHost), "mail.example.org");
  EXPECT_EQ(popup->RowText(0, CCheckNotifyDialog::kColDescription), "about mail.example.org");
  EXPECT_EQ(popup->RowText(0, CCheckNotifyDialog::kColProtocol),
            QString::fromStdString(Proto(mail).GetCheckTypeString()));
  EXPECT_EQ(popup->RowId(1), www);
  EXPECT_EQ(popup->RowText(1, CCheckNotifyDialog::kColStatus), "Error");
  EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                  .match(popup->RowText(1, CCheckNotifyDialog::kColTime))
                  .hasMatch())
      << popup->RowText(1, CCheckNotifyDialog::kColTime).toStdString();

  QTest::mouseClick(Button("closeButton"), Qt::LeftButton);
  EXPECT_FALSE(popup->isVisible());
  ASSERT_TRUE(popup->OnEvent(mail, osError));
  ASSERT_EQ(popup->RowCount(), 1) << "a closed popup starts again with only the new event";
  EXPECT_EQ(popup->RowText(0, CCheckNotifyDialog::kColStatus), "Error");
}

TEST_F(PopupTest, CountsDownOnItsCloseButtonAndHidesUnlessTouched) {
  ASSERT_TRUE(popup->OnEvent(www, osError));
  EXPECT_TRUE(popup->IsCounting());
  EXPECT_EQ(Button("closeButton")->text(), "&Close (30)");
  for (int tick = 0; tick < 30; ++tick) popup->Tick();
  EXPECT_EQ(Button("closeButton")->text(), "&Close (0)");
  EXPECT_TRUE(popup->isVisible()) << "30 ticks count down to 0";
  popup->Tick();
  EXPECT_FALSE(popup->isVisible()) << "the 31st hides it";
  EXPECT_EQ(popup->RowCount(), 0);

  // A click in the list stops the countdown until the popup shows again.
  ASSERT_TRUE(popup->OnEvent(www, osError));
  popup->Tick();
  auto* list = popup->findChild<QTableView*>("eventList");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(popup->IsCounting());
  EXPECT_EQ(Button("closeButton")->text(), "&Close");
  for (int tick = 0; tick < 40; ++tick) popup->Tick();
  EXPECT_TRUE(popup->isVisible());
}

TEST_F(PopupTest, LocateAndViewCheckDataActOnTheSelectedRowOnly) {
  QSignalSpy view(popup.get(), &CCheckNotifyDialog::viewCheckDataRequested);
  ASSERT_TRUE(popup->OnEvent(www, osError));
  ASSERT_TRUE(popup->OnEvent(mail, osError));
  EXPECT_FALSE(Button("locateButton")->isEnabled());
  EXPECT_FALSE(Button("viewDataButton")->isEnabled());
  popup->ViewCheckData();
  popup->LocateCheck();
  EXPECT_EQ(view.count(), 0);

  popup->SelectRow(1);
  EXPECT_TRUE(Button("locateButton")->isEnabled());
  EXPECT_TRUE(Button("viewDataButton")->isEnabled());
  QTest::mouseClick(Button("locateButton"), Qt::LeftButton);
  QTest::mouseClick(Button("viewDataButton"), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !frame.messages.empty(); }));
  EXPECT_EQ(frame.messages, (std::vector<Message>{{kv::kMsgLocateCheck, www, 0}}));
  ASSERT_EQ(view.count(), 1);
  EXPECT_EQ(view.at(0).at(0).toUInt(), www);
}

// The list tells what happened: nothing in it can be edited.
TEST_F(PopupTest, TheListIsReadOnly) {
  ASSERT_TRUE(popup->OnEvent(www, osError));
  auto* list = popup->findChild<QTableView*>("eventList");
  const QString time = popup->RowText(0, CCheckNotifyDialog::kColTime);
  for (int column = 0; column < CCheckNotifyDialog::kColumnCount; ++column) {
    const QModelIndex cell = list->model()->index(0, column);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    list->setCurrentIndex(cell);
    QTest::keyClick(list, Qt::Key_F2);
    QTest::keyClicks(list, "x");
    EXPECT_FALSE(list->model()->flags(cell).testFlag(Qt::ItemIsEditable)) << column;
    for (const QLineEdit* editor : list->viewport()->findChildren<QLineEdit*>())
      EXPECT_FALSE(editor->isVisible()) << "an editor on column " << column;
  }
  EXPECT_EQ(popup->RowText(0, CCheckNotifyDialog::kColTime), time);
}

TEST_F(PopupTest, ShowThisWindowStoresTheUsersChoice) {
  auto* combo = popup->findChild<QComboBox*>("showCombo");
  EXPECT_EQ(combo->currentIndex(), cfg::EVENT_BOTH);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(cfg::GetCfgr("Application").GetShowNotifyDialog(), cfg::EVENT_RESTORATIONS);
  // Disabled: the popup stays, but no further event passes.
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  EXPECT_FALSE(popup->OnEvent(www, osError));
}

// The whole road: a burst of failures through the manager's events makes
// one popup that lists them all.
TEST_F(PopupTest, OneFramePopupForABurst) {
  popup.reset();
  monitor::CMainFrame main(manager);
  std::vector<std::uint32_t> checks;
  for (int i = 0; i < 20; ++i) checks.push_back(Check(web, otPing, "host" + std::to_string(i)));
  for (std::uint32_t id : checks) Proto(id).SetStatus(osError);
  ASSERT_TRUE(Until([&] { return main.Popup() != nullptr && main.Popup()->RowCount() == 20; }));
  int popups = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) popups += qobject_cast<CCheckNotifyDialog*>(window) ? 1 : 0;
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(main.Popup()->isVisible());
  EXPECT_EQ(main.Popup()->RowId(0), checks.back());
}

// A box the user must answer (a load error, a question) is never covered by
// the popup, and the popup's Close works while the box is open.
// Records whether the popup is blocked by a modal window.
class BlockWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) blocked = true;
    if (event->type() == QEvent::WindowUnblocked) blocked = false;
    return false;
  }
  bool blocked = false;
};

TEST_F(PopupTest, CloseWorksAndNothingIsCoveredWhileAModalBoxIsOpen) {
  popup->OnEvent(www, osError);
  ASSERT_TRUE(popup->isVisible());
  BlockWatch watch;
  popup->installEventFilter(&watch);
  QDialog box;
  box.setObjectName("modalBox");
  box.setModal(true);
  box.resize(300, 200);
  box.move(popup->pos());  // right where the popup is
  bool blocked = true;
  bool onTop = true;
  bool overlaps = true;
  bool closed = false;
  QTimer::singleShot(0, [&] {
    QApplication::processEvents();
    blocked = watch.blocked;
    onTop = popup->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    overlaps = popup->frameGeometry().intersects(box.frameGeometry());
    QTest::mouseClick(popup->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    closed = !popup->isVisible();
    box.reject();
  });
  box.exec();
  EXPECT_FALSE(blocked) << "the box blocked the popup: its Close would do nothing";
  EXPECT_TRUE(closed);
  // Off the box it may stay above the other windows: a popup among them
  // would sink below the main window, Close out of reach.
  EXPECT_TRUE(onTop) << "the popup went below the windows although it left the box clear";
  EXPECT_FALSE(overlaps) << "the popup lay over the modal box";
  // On top once the box is gone.
  popup->OnEvent(www, osError);
  QApplication::processEvents();
  EXPECT_TRUE(popup->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  popup->removeEventFilter(&watch);
}

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A box over the popup: the popup moves inside the screen and off the box
// (shrunk into the room beside it where it cannot stay whole, or at its
// smallest against the box's edge), stays above the other windows and
// answers, shows there again for a later failure, and goes back where it
// was when the box goes. A box that leaves no room at all is not covered:
// the popup goes among the windows, below it.
TEST_F(PopupTest, GivesWayToAModalBoxInsideTheScreenAndGoesBack) {
  const QRect area = Area();
  enum Room { kWhole, kEdge, kNone };
  struct Case {
    const char* name;
    QRect box;
    Room room;
  };
  const Case cases[] = {
      {"at the right edge", QRect(area.right() - 380, area.top() + 40, 360, 300), kWhole},
      {"over the lower half", QRect(area.left() + 20, area.center().y(), area.width() - 40, area.height() / 2 - 40),
       kWhole},
      {"across the middle", QRect(area.left() + 40, area.top() + 120, area.width() - 80, area.height() - 260), kEdge},
      {"filling the screen", area.adjusted(10, 30, -10, -10), kNone},
  };
  popup->resize(500, 180);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    popup->hide();
    ASSERT_TRUE(popup->OnEvent(www, osError));
    QApplication::processEvents();
    const QRect before = popup->geometry();
    ASSERT_TRUE(area.contains(before)) << "shown off the screen";
    QDialog box;
    box.setModal(true);
    box.setGeometry(c.box);
    BlockWatch watch;
    popup->installEventFilter(&watch);
    QRect during, later, close;
    bool onTop = false, blocked = true, rowShown = false;
    auto* closeButton = popup->findChild<QPushButton*>("closeButton");
    auto* list = popup->findChild<QTableView*>();
    QTimer::singleShot(0, [&] {
      QApplication::processEvents();
      during = popup->geometry();
      rowShown = list->viewport()->rect().contains(list->visualRect(list->model()->index(0, 0)));
      close = QRect(closeButton->mapToGlobal(QPoint(0, 0)), closeButton->size());
      onTop = popup->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
      blocked = watch.blocked;
      // A later failure, after the popup closed, shows it off the box again.
      popup->hide();
      popup->OnEvent(mail, osError);
      QApplication::processEvents();
      later = popup->geometry();
      box.reject();
    });
    box.exec();
    QApplication::processEvents();
    popup->removeEventFilter(&watch);
    EXPECT_TRUE(area.contains(during)) << "pushed off the screen";
    EXPECT_TRUE(area.contains(later)) << "shown off the screen for a later failure";
    EXPECT_FALSE(blocked) << "its Close would do nothing";
    const QRect boxFrame = box.frameGeometry();
    switch (c.room) {
      case kWhole:
        EXPECT_FALSE(during.intersects(boxFrame)) << "over the box";
        EXPECT_FALSE(later.intersects(boxFrame)) << "over the box for a later failure";
        [[fallthrough]];
      case kEdge:
        EXPECT_FALSE(close.intersects(boxFrame)) << "its Close lies over the box";
        EXPECT_TRUE(rowShown) << "the failure's row is cut";
        EXPECT_TRUE(onTop) << "below the windows, its Close out of reach";
        break;
      case kNone:
        EXPECT_FALSE(onTop) << "above the box it lies over";
        break;
    }
    EXPECT_EQ(popup->geometry(), before) << "not back where it was";
    EXPECT_TRUE(popup->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  }
}

// At the first start the Tip of the Day is up when the first failure comes:
// the popup keeps off it, and a click on a window it does lie over brings
// that window above it, until the next failure.
TEST_F(PopupTest, KeepsOffTheWindowTheUserWorksInAndGivesWayToAClick) {
  popup->resize(500, 180);
  QDialog tip;
  tip.resize(300, 150);
  tip.move(Area().center() - QPoint(150, 75));
  tip.show();
  tip.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&tip));
  ASSERT_TRUE(popup->OnEvent(www, osError));
  QApplication::processEvents();
  EXPECT_FALSE(popup->geometry().intersects(tip.frameGeometry())) << "over the Tip of the Day";
  EXPECT_TRUE(Area().contains(popup->geometry()));

  // The user puts the tip under the popup and clicks it.
  tip.move(popup->pos());
  QApplication::processEvents();
  QTest::mouseClick(tip.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(popup->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint)) << "stays above the clicked tip";
  EXPECT_TRUE(popup->isVisible());
  ASSERT_TRUE(popup->OnEvent(mail, osError));
  EXPECT_TRUE(popup->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint)) << "a new failure shows on top";
}

}  // namespace popup_test
