/*
 * Drives the list, tree, flat button and flat combo box controls with synthetic clicks, keys and
 * events, and compares icons by the pixels they paint. The list tests share a fixture that puts a
 * sorting proxy between a small model and the view, so a sort is judged by the order read back
 * through the proxy and not by anything the view claims. Column widths also make the trip through
 * a configurator, including a value damaged on purpose. The icon tests stand alone and need only
 * the theme.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "core/model/configurator.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_flat_button.h"
#include "platform/ui/kv_flat_combo_box.h"
#include "platform/ui/kv_list_ctrl.h"
#include "platform/ui/kv_tree_ctrl.h"
#include "tests/support/temporary_hives.h"

namespace kv_controls_test {

// Three columns of names, numbers and mixed texts.
std::unique_ptr<QStandardItemModel> Rows() {
  auto model = std::make_unique<QStandardItemModel>(0, 3);
  const struct {
    const char* name;
    int number;
    const char* mixed;
  } rows[] = {{"delta", 10, "b"}, {"Alpha", 9, "10"}, {"charlie", 100, "A"}, {"bravo", -1, "2"}};
  // The rows start out of order in each of the three columns, so no sort can pass by leaving them
  // alone. The capital in "Alpha" and the figures among the letters of the last column tell a sort
  // that minds case or number from one that does not.
  for (const auto& r : rows) {
    QList<QStandardItem*> items{new QStandardItem(r.name), new QStandardItem(), new QStandardItem(r.mixed)};
    // Stored as an int, not as text: as texts 10 and 100 would come before 9, as numbers they
    // follow it.
    items[1]->setData(r.number, Qt::DisplayRole);
    model->appendRow(items);
  }
  return model;
}

// Reads through whatever model it is given: with the sorter it returns the order shown, not the
// order stored. Numbers come out as text, so -1 is compared as "-1".
QStringList Column(const QAbstractItemModel& model, int column) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, column).data().toString();
  return out;
}

// The members depend on their order. The sorter reads from the data, and the tester and the list
// both point at the sorter; destruction runs backwards, so the list and the tester go before what
// they look at.
class ListCtrl : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = Rows();
    sorter_.setSourceModel(data_.get());
    list_.setModel(&sorter_);
    // Three columns of 70 take 210 of the 600 pixels, which leaves empty header to the right for
    // the test that looks beyond the last column.
    list_.resize(600, 300);
    list_.show();
    for (int i = 0; i < 3; ++i) list_.setColumnWidth(i, 70);
  }
  std::unique_ptr<QStandardItemModel> data_;
  kv::CKvSortClass sorter_;
  // Created before the sorter gets its source, so it follows the sorter through that reset and
  // each later sort. In Fatal mode a broken model rule aborts the run where it happens.
  QAbstractItemModelTester tester_{&sorter_, QAbstractItemModelTester::FailureReportingMode::Fatal};
  kv::CKvListCtrl list_;
};

// A stored width is judged by itself: an unusable one leaves its own column as it was and does not
// spoil its neighbours. In the last case -40 reads back as 4294967256 and is passed over, 60 is
// taken, and 100000 is passed over too, giving 70, 60, 70.
TEST_F(ListCtrl, StoredWidthsApplyWhereUsableAndDamageKeepsTheCurrentWidth) {
  const struct {
    const char* what;
    std::vector<uint32_t> stored;
    std::vector<int> shown;
  } cases[] = {
      {"all three", {120, 80, 200}, {120, 80, 200}},
      {"fewer than the columns", {150}, {150, 70, 70}},
      {"more than the columns", {90, 91, 92, 93, 94}, {90, 91, 92}},
      {"nothing stored", {}, {70, 70, 70}},
      {"zero and absurd widths", {0, 0xFFFFFFFFu, 1}, {70, 70, 70}},
      {"a negative int read back", {static_cast<uint32_t>(-40), 60, 100000}, {70, 60, 70}},
  };
  for (const auto& c : cases) {
    // A column that is passed over keeps its current width, so without this reset the widths of
    // one case would show up in the next: the second would end at 150, 80, 200 instead of 150, 70,
    // 70.
    for (int i = 0; i < 3; ++i) list_.setColumnWidth(i, 70);
    list_.ApplyColumnWidths(c.stored);
    std::vector<int> shown;
    for (int i = 0; i < 3; ++i) shown.push_back(list_.columnWidth(i));
    EXPECT_EQ(c.shown, shown) << c.what;
  }
}

TEST_F(ListCtrl, WidthsRoundTripThroughTheSectionsColumnWidthValue) {
  support_test::TemporaryHives hives;
  cfg::Configurator cfgr;
  cfgr.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  list_.setColumnWidth(0, 111);
  list_.setColumnWidth(2, 222);
  // Qt reports a width of 0 for a hidden column, so saving what the view reports would lose the
  // real width and leave nothing usable for when the column is shown again.
  list_.setColumnHidden(1, true);
  list_.SaveColumnWidths(cfgr, "Log View");

  // Stored as the array of 32-bit widths the list has always written.
  unsigned char* raw = nullptr;
  unsigned int size = 0;
  cfgr.ReadBin("Log View", "Column Width", &raw, &size);
  // Three columns of 4 bytes. It must stop the test when it fails, because the copy below writes
  // that many bytes into room for three widths.
  ASSERT_EQ(12u, size);
  std::vector<uint32_t> stored(3);
  memcpy(stored.data(), raw, size);
  // The buffer handed out by ReadBin belongs to the caller and was allocated as an array.
  delete[] raw;
  EXPECT_EQ(111u, stored[0]);
  EXPECT_LT(0u, stored[1]) << "a hidden column must not store an empty width";
  EXPECT_EQ(222u, stored[2]);

  // A second list whose columns nobody has set, so 111 and 222 can only have come from the
  // configuration.
  kv::CKvListCtrl other;
  other.setModel(&sorter_);
  other.LoadColumnWidths(cfgr, "Log View");
  EXPECT_EQ(111, other.columnWidth(0));
  EXPECT_EQ(222, other.columnWidth(2));

  // A value of another length (5 bytes: one whole width) is read as far as it goes.
  const unsigned char damaged[] = {50, 0, 0, 0, 7};
  cfgr.WriteBin("Log View", "Column Width", damaged, sizeof damaged);
  // The first four bytes, lowest first, make 50 for column 0; the fifth is no whole width and is
  // dropped. Column 2 therefore keeps the 222 of the load before.
  other.LoadColumnWidths(cfgr, "Log View");
  EXPECT_EQ(50, other.columnWidth(0));
  EXPECT_EQ(222, other.columnWidth(2));
}

// The first click on a column sorts it ascending and a second click on the same one turns it
// round. The proxy's order, the header's mark, the list's own getters and the signal must all tell
// the same story.
TEST_F(ListCtrl, HeaderClicksSortAndToggleTheDirectionWithTheMark) {
  QHeaderView* header = list_.horizontalHeader();
  EXPECT_EQ(-1, list_.GetSortedColumn());
  std::vector<std::pair<int, bool>> told;
  QObject::connect(&list_, &kv::CKvListCtrl::sortChanged, [&](int c, bool a) { told.emplace_back(c, a); });

  auto clickHeader = [&](int column) {
    // The viewport is what receives a header's mouse events. The point lies inside the section and
    // off its left border, where a press could take hold of the resize handle instead of sorting.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  clickHeader(0);
  EXPECT_EQ((QStringList{"Alpha", "bravo", "charlie", "delta"}), Column(sorter_, 0));
  clickHeader(0);
  EXPECT_EQ((QStringList{"delta", "charlie", "bravo", "Alpha"}), Column(sorter_, 0));
  EXPECT_EQ(Qt::DescendingOrder, header->sortIndicatorOrder());
  clickHeader(1);  // another column starts ascending, numbers as numbers
  EXPECT_EQ((QStringList{"-1", "9", "10", "100"}), Column(sorter_, 1));
  EXPECT_EQ(1, header->sortIndicatorSection());
  EXPECT_EQ(1, list_.GetSortedColumn());
  EXPECT_TRUE(list_.IsSortAscending());
  // One signal for each click, with the new direction: column 0 up, column 0 down, column 1 up.
  EXPECT_EQ((std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {1, true}}), told);
}

TEST_F(ListCtrl, SortingByCodeSetsTheMarkAndOutOfRangeClearsIt) {
  list_.SortByColumn(2, true);  // numbers before texts, texts without regard to case
  EXPECT_EQ((QStringList{"2", "10", "A", "b"}), Column(sorter_, 2));
  // As text "10" comes before "2", because the characters are compared one by one. The new type is
  // checked after sorting again by the same column.
  sorter_.SetColumnType(2, kv::CKvSortClass::kText);
  list_.SortByColumn(2, true);
  EXPECT_EQ((QStringList{"10", "2", "A", "b"}), Column(sorter_, 2));
  list_.SortByColumn(7, true);  // a stored column that no longer exists
  EXPECT_EQ(-1, list_.GetSortedColumn());
  EXPECT_EQ(-1, list_.horizontalHeader()->sortIndicatorSection());
  // Clearing the sort brings back the order of the source model, not the last sorted one.
  EXPECT_EQ((QStringList{"delta", "Alpha", "charlie", "bravo"}), Column(sorter_, 0));
}

TEST_F(ListCtrl, HeaderMenuKnowsTheColumnItWasOpenedOn) {
  QMenu menu;
  menu.addAction("Hide column");
  list_.SetHeaderMenu(&menu);
  QHeaderView* header = list_.horizontalHeader();
  // Starts at -2 because -1 already means "no column"; a signal that never came can then be told
  // from one that named none.
  int told = -2;
  QObject::connect(&list_, &kv::CKvListCtrl::headerContextMenu, [&](int c, const QPoint&) { told = c; });
  const QPoint onSecond(header->sectionViewportPosition(1) + 3, header->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, onSecond, header->viewport()->mapToGlobal(onSecond));
  QCoreApplication::sendEvent(header->viewport(), &event);
  EXPECT_EQ(1, told);
  EXPECT_EQ(1, list_.GetHeaderColumn());
  // The menu opens without blocking, so sendEvent returns while it is still up and the test can
  // look at it.
  EXPECT_TRUE(menu.isVisible());
  // Beyond the last column.
  const QPoint beyond(header->sectionViewportPosition(2) + 75, header->height() / 2);
  // The third section is 70 wide, so 75 past its start is 5 pixels into the empty part of the
  // header.
  EXPECT_EQ(-1, list_.HeaderColumnAt(beyond));
  menu.close();
}

TEST_F(ListCtrl, ExtendedStylesShowGridAndSelectWholeRows) {
  list_.SetExtendedStyle(kv::kLvsExGridLines | kv::kLvsExFullRowSelect);
  EXPECT_TRUE(list_.showGrid());
  QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, list_.visualRect(sorter_.index(1, 1)).center());
  EXPECT_EQ(1, list_.selectionModel()->selectedRows().size());
  // One click in the middle cell selects the row's three cells.
  EXPECT_EQ(3, list_.selectionModel()->selectedIndexes().size());
}

// Two branches of equal shape let the test see that opening one leaves the other shut. The leaves
// a11 and b11 are there to make a1 and b1 branches that can open.
TEST(TreeCtrl, ExpandAllOpensOneBranchOrTheWholeTreeAndSubtreesNest) {
  QStandardItemModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto* a = new QStandardItem("a");
  auto* a1 = new QStandardItem("a1");
  auto* a11 = new QStandardItem("a11");
  auto* b = new QStandardItem("b");
  auto* b1 = new QStandardItem("b1");
  b1->appendRow(new QStandardItem("b11"));
  a1->appendRow(a11);
  a->appendRow(a1);
  b->appendRow(b1);
  model.appendRow(a);
  model.appendRow(b);
  kv::CKvTreeCtrl tree;
  tree.setModel(&model);

  tree.ExpandAll(a->index());
  EXPECT_TRUE(tree.isExpanded(a->index()));
  EXPECT_TRUE(tree.isExpanded(a1->index()));
  EXPECT_FALSE(tree.isExpanded(b->index()));
  tree.ExpandAll();
  EXPECT_TRUE(tree.isExpanded(b->index()));
  EXPECT_TRUE(tree.isExpanded(b1->index()));

  using kv::CKvTreeCtrl;
  EXPECT_TRUE(CKvTreeCtrl::IsInSubtree(a11->index(), a->index()));
  // An item counts as part of its own subtree, and an invalid root stands for the whole tree. An
  // invalid item, below, is in no subtree at all.
  EXPECT_TRUE(CKvTreeCtrl::IsInSubtree(a->index(), a->index()));
  EXPECT_TRUE(CKvTreeCtrl::IsInSubtree(b1->index(), QModelIndex()));
  EXPECT_FALSE(CKvTreeCtrl::IsInSubtree(a->index(), a11->index()));
  EXPECT_FALSE(CKvTreeCtrl::IsInSubtree(b1->index(), a->index()));
  EXPECT_FALSE(CKvTreeCtrl::IsInSubtree(QModelIndex(), a->index()));
  QStandardItemModel other;
  other.appendRow(new QStandardItem("a"));
  // Same row, column and text as "a", but from another model: position alone must not make it
  // match.
  EXPECT_FALSE(CKvTreeCtrl::IsInSubtree(other.index(0, 0), a->index()));
}

TEST(FlatControls, ButtonIsFlatUntilTheLookIsDisabledAndCarriesItsIcon) {
  kv::CKvFlatButton button;
  EXPECT_TRUE(button.IsFlatLook());
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::red);
  button.SetIcon(QIcon(pixmap), QSize(16, 16));
  EXPECT_EQ(QSize(16, 16), button.iconSize());
  EXPECT_FALSE(button.icon().isNull());
  button.DisableFlatLook(true);
  EXPECT_FALSE(button.IsFlatLook());
  int clicks = 0;
  QObject::connect(&button, &QToolButton::clicked, [&] { ++clicks; });
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(1, clicks);
}

TEST(FlatControls, ComboBoxShowsItsFrameOnlyWhenFocusedOrNotFlat) {
  QWidget window;
  auto* combo = new kv::CKvFlatComboBox(&window);
  auto* other = new QLineEdit(&window);
  combo->move(0, 60);
  combo->setEditable(true);
  combo->addItems({"one", "two"});
  window.show();
  window.activateWindow();
  // Focus only takes effect in an active window, so the checks below would mean nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::mouseMove(other, QPoint(2, 2));  // the pointer away from the combo box
  other->setFocus();
  EXPECT_FALSE(combo->IsFrameShown());
  combo->setFocus();
  EXPECT_TRUE(combo->IsFrameShown());
  // Focus leaves first, so that the frame seen next can only come from the look being disabled.
  other->setFocus();
  combo->DisableFlatLook(true);
  EXPECT_TRUE(combo->IsFrameShown());
  combo->lineEdit()->clear();
  QTest::keyClicks(combo->lineEdit(), "three");
  EXPECT_EQ("three", combo->currentText());
}

}  // namespace kv_controls_test

namespace kv_controls_test {

TEST(Icons, KnownNumbersAndNamesComeFromTheThemeAndUnknownOnesAreEmpty) {
  EXPECT_FALSE(kv::ThemeIcon("list-add").isNull());
  EXPECT_FALSE(kv::Icon(133).isNull());
  EXPECT_TRUE(kv::Icon(99999).isNull());
  EXPECT_TRUE(kv::ThemeIcon("no-such-icon-anywhere").isNull());
}

// The outlook bar draws its pictures at 32 pixels: a theme that has one only
// in small sizes must not give a shrunk picture among full-size ones.
TEST(Icons, EveryPictureOfTheOutlookBarFillsItsLargeSize) {
  for (int resource = 329; resource <= 347; ++resource) {
    const QIcon icon = kv::Icon(resource);
    ASSERT_FALSE(icon.isNull()) << resource;
    // QIcon gives a smaller size than asked when it has no larger picture, and never scales up, so
    // an exact 32 shows that a full-size one exists.
    EXPECT_EQ(QSize(32, 32), icon.actualSize(QSize(32, 32))) << resource;
    EXPECT_EQ(QSize(16, 16), icon.actualSize(QSize(16, 16))) << resource;
  }
}

// A picture painted on a screen of two device pixels per pixel is the one
// painted on a screen of one, sharper: not another drawing the theme keeps
// for a larger size (Breeze's coloured large pictures beside its plain small
// ones, the page list of the check dialog mixing both).
TEST(Icons, OnePictureAtEveryDensity) {
  // Mean difference of the premultiplied channels, 0 to 255.
  auto difference = [](const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y);
        const QColor q = b.pixelColor(x, y);
        // Colours are weighted by their opacity, so that the colour hidden in a transparent pixel
        // does not count as a difference.
        sum += std::abs(p.redF() * p.alphaF() - q.redF() * q.alphaF()) +
               std::abs(p.greenF() * p.alphaF() - q.greenF() * q.alphaF()) +
               std::abs(p.blueF() * p.alphaF() - q.blueF() * q.alphaF()) + std::abs(p.alphaF() - q.alphaF());
      }
    }
    // Averaged over four channels and all pixels: opaque white against full transparency gives
    // 255, and opaque black against it 63.75, since only the alpha differs. The limit of 10 used
    // below is about 4 percent of the range.
    return sum / (4.0 * a.width() * a.height()) * 255;
  };
  struct Case {
    int first, last, size;
  };
  for (const Case& c : {Case{174, 179, 16}, Case{329, 347, 32}, Case{57600, 57601, 24}}) {
    for (int resource = c.first; resource <= c.last; ++resource) {
      const QIcon icon = kv::Icon(resource);
      // The ranges may have numbers without a picture; those have nothing to compare.
      if (icon.isNull()) continue;
      QPixmap one(c.size, c.size);
      one.fill(Qt::transparent);
      QPixmap two(2 * c.size, 2 * c.size);
      // With the ratio set before painting, the painter still works in c.size units, so the same
      // rectangle fills both pixmaps: 32 units cover 64 device pixels here.
      two.setDevicePixelRatio(2);
      two.fill(Qt::transparent);
      // The painter ends with each round, before the pixmap is read back as an image.
      for (QPixmap* pixmap : {&one, &two}) {
        QPainter painter(pixmap);
        icon.paint(&painter, QRect(0, 0, c.size, c.size));
      }
      // Brought back to the size of the first picture so the two can be compared pixel by pixel;
      // smooth scaling averages the extra detail instead of dropping pixels.
      const QImage down = two.toImage().scaled(c.size, c.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_LT(
          difference(one.toImage().convertToFormat(QImage::Format_ARGB32), down.convertToFormat(QImage::Format_ARGB32)),
          10.0)
          << resource;
    }
  }
}

}  // namespace kv_controls_test
