/*
 * Checks the layer's link, menu, window placement, computer picker and splitter, each test
 * building its own objects. TrackPopupMenu and BrowseForComputer block in an event loop of their
 * own until the user answers, so a zero timer is queued first and its lambda acts as the user
 * inside that loop. The placement tests feed Restore with byte records made by Record. The moc
 * file included at the end is needed because UrlCatcher declares Q_OBJECT in a source file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "platform/ui/kv_hyper_link.h"
#include "platform/ui/kv_menu.h"
#include "platform/ui/kv_shell.h"
#include "platform/ui/kv_splitter.h"
#include "platform/ui/kv_window_placement.h"

namespace kv_widgets_test {

// Takes the place of the browser: QDesktopServices calls the slot by its name, "open", so the slot
// and Q_OBJECT must both stay.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

TEST(HyperLink, AClickOrTheKeysOpenTheAddressInTheBrowser) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  kv::CKvHyperLink link;
  link.SetURL("https://example.org/corvane");
  link.show();
  EXPECT_EQ("https://example.org/corvane", link.text());
  EXPECT_FALSE(link.IsVisited());
  QTest::mouseClick(&link, Qt::LeftButton);
  QTest::keyClick(&link, Qt::Key_Space);
  // The handler is registered for the whole program, so it is removed before the catcher it points
  // to goes out of scope.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(2, catcher.opened.size());
  EXPECT_EQ(QUrl("https://example.org/corvane"), catcher.opened[0]);
  EXPECT_TRUE(link.IsVisited());
  kv::CKvHyperLink empty;
  EXPECT_FALSE(empty.Open());
}

TEST(Menu, EntriesCarryCommandsAndTrackingAnswersTheChosenOne) {
  kv::CKvMenu menu;
  menu.SetIconSize(16, 16);
  QPixmap red(16, 16);
  red.fill(Qt::red);
  menu.AppendODMenu("&Open", kv::kMfString, 101, QIcon(red));
  menu.AppendODMenu(QString(), kv::kMfSeparator, 0);
  menu.AppendODMenu("&Disabled", kv::kMfGrayed, 102);
  menu.AppendODMenu("&Close", kv::kMfString, 103);
  EXPECT_TRUE(menu.ModifyODMenu("&Open again", 101, QIcon()));
  EXPECT_EQ("&Open again", menu.FindCommand(101)->text());
  EXPECT_FALSE(menu.ModifyODMenu("x", 999));
  EXPECT_FALSE(menu.FindCommand(102)->isEnabled());

  // Down from the first entry skips the separator and the disabled one.
  QTimer::singleShot(0, [&] {
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  // The first Down selects 101 and the second 103, which Return then chooses.
  EXPECT_EQ(103, menu.TrackPopupMenu(QPoint(10, 10)));
  QTimer::singleShot(0, [&] { QTest::keyClick(&menu, Qt::Key_Escape); });
  EXPECT_EQ(0, menu.TrackPopupMenu(QPoint(10, 10)));

  EXPECT_TRUE(menu.DeleteMenu(103));
  EXPECT_EQ(nullptr, menu.FindCommand(103));
  EXPECT_FALSE(menu.DeleteMenu(103));
}

// Builds a stored placement of little-endian 32-bit words: length, flags, show, four zeros, then
// left, top, right and bottom. Right and bottom lie one past the last pixel, unlike
// QRect::right(): (40, 50, 300, 200) is stored as 40, 50, 340, 250. The length word is separate
// from size, so a record can claim 44 bytes and hold fewer or more.
QByteArray Record(uint32_t length, uint32_t flags, uint32_t show, QRect normal, int size = 44) {
  QByteArray record(size, '\0');
  const uint32_t words[] = {length,
                            flags,
                            show,
                            0,
                            0,
                            0,
                            0,
                            static_cast<uint32_t>(normal.left()),
                            static_cast<uint32_t>(normal.top()),
                            static_cast<uint32_t>(normal.left() + normal.width()),
                            static_cast<uint32_t>(normal.top() + normal.height())};
  // Only whole words that fit are written: with size 40 the bottom is left out, and with 48 the
  // last four bytes stay zero.
  for (int i = 0; i < 11 && (i + 1) * 4 <= size; ++i)
    qToLittleEndian(words[i], reinterpret_cast<uchar*>(record.data()) + i * 4);
  return record;
}

TEST(WindowPlacement, OnlyAWholeRecordRestoresAndMinimisedNeverComesBackMinimised) {
  const QRect normal(40, 50, 300, 200);
  // Show 3 comes back maximised; show 2 comes back normal, or maximised when flags is 2. A refused
  // record must leave the window's state alone.
  const struct {
    const char* what;
    QByteArray record;
    bool restored;
    Qt::WindowStates state;
  } cases[] = {
      {"normal", Record(44, 0, 1, normal), true, Qt::WindowNoState},
      {"maximised", Record(44, 0, 3, normal), true, Qt::WindowMaximized},
      {"minimised, was maximised", Record(44, 2, 2, normal), true, Qt::WindowMaximized},
      {"minimised", Record(44, 0, 2, normal), true, Qt::WindowNoState},
      {"short record", Record(44, 0, 1, normal, 40), false, Qt::WindowNoState},
      {"long record", Record(44, 0, 1, normal, 48), false, Qt::WindowNoState},
      {"empty rectangle", Record(44, 0, 1, QRect(10, 10, 0, 0)), false, Qt::WindowNoState},
  };
  for (const auto& c : cases) {
    QWidget window;
    window.setGeometry(1, 2, 100, 80);
    EXPECT_EQ(c.restored, kv::CKvWindowPlacement::Restore(&window, c.record)) << c.what;
    // Whether the window is active depends on focus and not on the record, so that bit is masked
    // out.
    EXPECT_EQ(c.state, window.windowState() & ~Qt::WindowActive) << c.what;
    if (c.restored && c.state == Qt::WindowNoState) {
      EXPECT_EQ(normal.size(), window.geometry().size()) << c.what;
    }
  }

  QWidget window;
  window.setGeometry(normal);
  const QByteArray saved = kv::CKvWindowPlacement::Save(&window);
  ASSERT_EQ(44, saved.size());
  EXPECT_EQ(44u, qFromLittleEndian<uint32_t>(saved.constData()));
  QWidget again;
  ASSERT_TRUE(kv::CKvWindowPlacement::Restore(&again, saved));
  EXPECT_EQ(normal.size(), again.geometry().size());
}

// A place on no screen (a monitor unplugged since) comes back on the primary
// screen, in from its corner so that the frame around the window (its title
// bar) is on the screen too; a window partly on a screen stays where the
// user left it.
TEST(WindowPlacement, AWindowOffEveryScreenComesBackOnOne) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Starts 50 pixels left of the screen's last column, so a strip 51 wide is on it.
  const QRect partly(area.right() - 50, area.top() + 10, 300, 200);
  const QPoint in(area.left() + area.width() / 8, area.top() + area.height() / 8);
  // A lost window lands an eighth of the screen in from the corner: on an 800 by 600 area at the
  // origin that is (100, 75). One too wide is cut at the right edge, there to 800 - 100 = 700, and
  // keeps its height.
  const struct {
    const char* what;
    QRect stored;
    QRect restored;
  } cases[] = {
      {"far to the right", QRect(area.right() + 5000, 40, 300, 200), QRect(in, QSize(300, 200))},
      {"above and left", QRect(-4000, -3000, 300, 200), QRect(in, QSize(300, 200))},
      {"larger than the screen", QRect(-9000, 0, area.width() + 500, 200),
       QRect(in, QSize(area.right() + 1 - in.x(), 200))},
      {"partly on the screen", partly, partly},
  };
  for (const auto& c : cases) {
    QWidget window;
    ASSERT_TRUE(kv::CKvWindowPlacement::Restore(&window, Record(44, 0, 1, c.stored))) << c.what;
    EXPECT_EQ(c.restored, window.geometry()) << c.what;
  }
}

TEST(ComputerPicker, HostsFileNamesSkipCommentsMulticastAndRepeats) {
  const char* text =
      "127.0.0.1\tlocalhost\n"
      "127.0.1.1   build-01.lab build-01  # this machine\n"
      "# 10.0.0.9 commented\n"
      "192.168.5.20 Printer printer\n"
      "ff02::1 ip6-allnodes\n"
      "224.0.0.251 mdns\n"
      "not-an-address name\n"
      "::1 localhost ip6-localhost\n"
      "10.0.0.1\n";
  // Names keep the file's order and repeats are found without regard to case, so "printer" gives
  // way to "Printer" and the second "localhost" is dropped while "ip6-localhost" stays. The line
  // without a valid address and the address without a name add nothing.
  EXPECT_EQ((QStringList{"localhost", "build-01.lab", "build-01", "Printer", "ip6-localhost"}),
            kv::HostsFileNames(text));
  EXPECT_FALSE(kv::KnownComputers().isEmpty()) << "this machine's name comes first";
}

TEST(ComputerPicker, ChoosingFromTheListOrTypingANameAnswersIt) {
  kv::ComputerPicker picker("Browse for network machine", {"alpha", "beta"});
  auto* list = picker.findChild<QListView*>("computerList");
  auto* edit = picker.findChild<QLineEdit*>("computerEdit");
  auto* ok = picker.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  ASSERT_TRUE(list && edit && ok);
  EXPECT_FALSE(ok->isEnabled());
  picker.show();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
  EXPECT_EQ("beta", picker.Computer());
  EXPECT_TRUE(ok->isEnabled());
  edit->clear();
  QTest::keyClicks(edit, "  gamma ");
  EXPECT_EQ("gamma", picker.Computer());
  edit->clear();
  EXPECT_FALSE(ok->isEnabled());

  // Through the shell object: Cancel chooses nothing.
  kv::CKvShell shell("Browse for network machine");
  QTimer::singleShot(0, [] {
    auto* shown = qobject_cast<kv::ComputerPicker*>(QApplication::activeModalWidget());
    if (shown != nullptr) shown->reject();
  });
  EXPECT_FALSE(shell.BrowseForComputer(nullptr));
  EXPECT_TRUE(shell.GetComputer().isEmpty());
  QTimer::singleShot(0, [] {
    auto* shown = qobject_cast<kv::ComputerPicker*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    shown->findChild<QListView*>("computerList")->setFocus();
    shown->findChild<QLineEdit*>("computerEdit")->setText("delta");
    // The list has the focus when the box is accepted, yet the name in the edit is the answer.
    shown->findChild<QListView*>("computerList")->setFocus();
    shown->accept();
  });
  EXPECT_TRUE(shell.BrowseForComputer(nullptr));
  EXPECT_EQ("delta", shell.GetComputer());
}

TEST(Splitter, AHiddenColumnComesBackAtItsWidth) {
  kv::CGfxSplitterWnd splitter;
  EXPECT_FALSE(splitter.CreateStatic(2, 2));
  ASSERT_TRUE(splitter.CreateStatic(1, 3));
  auto* middle = new QWidget;
  ASSERT_TRUE(splitter.CreateView(0, 1, middle));
  // The only row is 0, so this is refused; the widget has the splitter as its parent and is
  // deleted with it all the same.
  EXPECT_FALSE(splitter.CreateView(1, 0, new QWidget(&splitter)));
  EXPECT_EQ(middle, splitter.GetPane(0, 1));
  splitter.resize(620, 200);
  splitter.show();
  splitter.setSizes({100, 200, 300});
  // QSplitter scales the sizes it is given to the room between its handles, so the widths really
  // in force are read back for the comparison.
  const QList<int> before = splitter.sizes();
  EXPECT_EQ(-1, splitter.GetHiddenColumn());
  ASSERT_TRUE(splitter.HideColumn(1));
  EXPECT_EQ(1, splitter.GetHiddenColumn());
  EXPECT_FALSE(middle->isVisible());
  // Columns run from 0 to 2, and the refusal leaves column 1 hidden for ShowColumn to bring back.
  EXPECT_FALSE(splitter.HideColumn(3));
  splitter.ShowColumn();
  EXPECT_EQ(-1, splitter.GetHiddenColumn());
  EXPECT_TRUE(middle->isVisible());
  EXPECT_EQ(before, splitter.sizes());
}

}  // namespace kv_widgets_test

#include "kv_widgets_test.moc"
