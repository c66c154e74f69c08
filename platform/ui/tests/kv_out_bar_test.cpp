/*
 * Drives a bar of folders, each holding a list of items, with real mouse and key events and checks
 * what its owner is told. The fixture fills and shows the bar before each test, since clicks need
 * a list that is laid out on screen. A click or Return on an item ends in Owner::OnMessage, whose
 * records the tests then compare with the bar's own answers.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QTest>
#include <vector>

#include "platform/ui/kv_out_bar.h"

namespace kv_out_bar_test {

// The owner of an out-bar: records what it is told and the folder then open.
class Owner : public QObject, public kv::MessageTarget {
 public:
  struct Told {
    int msg;
    std::uint64_t wParam;
    std::int64_t lParam;
    int folder;
  };
  kv::CGfxOutBarCtrl* bar = nullptr;
  std::vector<Told> told;

  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    // The message carries the item's index but not its folder, so the open folder is read here,
    // while the message is being handled.
    told.push_back({msg, wParam, lParam, bar->GetSelFolder()});
    return 1;
  }
};

class OutBar : public ::testing::Test {
 protected:
  void SetUp() override {
    bar.resize(140, 480);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkCyan);
    EXPECT_EQ(0, bar.AddFolder("Checks"));
    EXPECT_EQ(1, bar.AddFolder("COM Checks", 7));
    EXPECT_EQ(2, bar.AddFolder("Wizards"));
    // Index -1 appends, so the names keep this order and "FTP" is item 2.
    for (const char* name : {"Ping", "Port", "FTP", "HTTP"}) bar.InsertItem(0, -1, name, QIcon(picture));
    EXPECT_EQ(0, bar.InsertItem(2, 0, "Remove Alerts", QIcon(picture), 44));
    // Inserted at 0 as well, so it pushes "Remove Alerts" down to item 1 and becomes item 0
    // itself.
    EXPECT_EQ(0, bar.InsertItem(2, 0, "Add New Checks", QIcon(picture), 41));
    EXPECT_EQ(-1, bar.InsertItem(3, 0, "nowhere", QIcon()));
    // OnMessage reads the folder through this pointer, so it is set before the bar learns of its
    // owner.
    owner.bar = &bar;
    bar.SetOwner(&owner);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  }

  void ClickItem(int folder, int index) {
    QListWidget* list = bar.FolderList(folder);
    // Pending layout work has to run first, or the item's rectangle could be out of date.
    QCoreApplication::processEvents();
    const QRect rect = list->visualItemRect(list->item(index));
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  void ClickFolder(int folder) {
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : bar.findChildren<QAbstractButton*>()) {
      // The object name that QToolBox gives its folder buttons; the filter leaves out other
      // buttons among the bar's children.
      if (b->objectName() == "qt_toolbox_toolboxbutton") buttons << b;
    }
    ASSERT_EQ(bar.GetFolderCount(), buttons.size());
    QTest::mouseClick(buttons[folder], Qt::LeftButton);
  }

  kv::CGfxOutBarCtrl bar;
  Owner owner;
};

TEST_F(OutBar, AClickOnAnItemReachesTheOwnerWithItsFolder) {
  EXPECT_EQ(0, bar.GetSelFolder());
  ClickItem(0, 2);
  ClickFolder(2);
  EXPECT_EQ(2, bar.GetSelFolder());
  ClickItem(2, 1);
  // Return on the current item does the same.
  bar.FolderList(2)->setFocus();
  // Moving the current row tells the owner nothing: the two clicks and Return account for the
  // three records below.
  bar.FolderList(2)->setCurrentRow(0);
  QTest::keyClick(bar.FolderList(2), Qt::Key_Return);

  ASSERT_EQ(3u, owner.told.size());
  for (const auto& t : owner.told) {
    EXPECT_EQ(kv::kWmUser + 1, t.msg);
    EXPECT_EQ(std::uint64_t{kv::kObNmItemClick}, t.wParam);
  }
  EXPECT_EQ(2, owner.told[0].lParam);
  EXPECT_EQ(0, owner.told[0].folder);
  EXPECT_EQ("FTP", bar.GetItemText(0, 2));
  EXPECT_EQ(1, owner.told[1].lParam);
  EXPECT_EQ(2, owner.told[1].folder);
  EXPECT_EQ(44u, bar.GetItemData(2, 1));
  EXPECT_EQ(0, owner.told[2].lParam);
  EXPECT_EQ(41u, bar.GetItemData(2, 0));
  EXPECT_EQ(7u, bar.GetFolderData(1));
  EXPECT_EQ(0, bar.GetItemCount(1));
}

TEST_F(OutBar, SmallAndLargeIconsAndTheFolderKept) {
  EXPECT_FALSE(bar.IsSmallIconView());
  EXPECT_EQ(QSize(32, 32), bar.FolderList(0)->iconSize());
  EXPECT_EQ(QListView::IconMode, bar.FolderList(0)->viewMode());
  bar.SetSmallIconView(true);
  bar.SetSelFolder(2);
  bar.SetSelFolder(9);  // no such folder: stays
  EXPECT_EQ(2, bar.GetSelFolder());
  for (int folder = 0; folder < bar.GetFolderCount(); ++folder) {
    EXPECT_EQ(QSize(16, 16), bar.FolderList(folder)->iconSize());
    EXPECT_EQ(QListView::ListMode, bar.FolderList(folder)->viewMode());
  }
  // Small items are shorter than large ones, and still answer a click.
  const int smallHeight = bar.FolderList(2)->visualItemRect(bar.FolderList(2)->item(0)).height();
  ClickItem(2, 1);
  ASSERT_EQ(1u, owner.told.size());
  EXPECT_EQ(1, owner.told[0].lParam);
  bar.SetSmallIconView(false);
  QCoreApplication::processEvents();
  EXPECT_GT(bar.FolderList(2)->visualItemRect(bar.FolderList(2)->item(0)).height(), smallHeight);
}

}  // namespace kv_out_bar_test
