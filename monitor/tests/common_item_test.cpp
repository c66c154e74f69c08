#include "monitor/shell/common_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <memory>

namespace common_item_test {

using monitor::CommonItem;
using monitor::CommonItemKind;

QByteArray Words(std::initializer_list<std::uint32_t> words) {
  QByteArray bytes;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((w >> (8 * i)) & 0xFF));
  }
  return bytes;
}

TEST(CommonItem, RecordsHaveTheirBytes) {
  // A constructor, not an aggregate: GCC 12 at -O2 reports the aggregate
  // form's clean-up on a throw as reading uninitialised vectors.
  struct Case {
    Case(CommonItem i, QByteArray b) : item(std::move(i)), bytes(std::move(b)) {}
    CommonItem item;
    QByteArray bytes;
  } cases[] = {
      {{false, CommonItemKind::Group, {7}}, Words({0, 0, 7, 0})},                            // a copied group: 16 bytes
      {{true, CommonItemKind::Checks, {12, 0x01020304}}, Words({1, 1, 12, 0x01020304, 0})},  // 4n + 12
      {{false, CommonItemKind::Checks, {}}, Words({0, 1, 0})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes.toHex(), monitor::EncodeCommonItem(c.item).toHex());
    EXPECT_EQ(c.item, monitor::DecodeCommonItem(c.bytes));
  }
  // An id of 0 would end the list early: it is never written.
  EXPECT_EQ(Words({0, 1, 5, 6, 0}), monitor::EncodeCommonItem({false, CommonItemKind::Checks, {5, 0, 6}}));
}

TEST(CommonItem, DamagedOrForeignBytesAreNoRecord) {
  const QByteArray damaged[] = {
      QByteArray(),
      Words({0, 1}),                   // no end of the list
      Words({0, 1, 5, 6}),             // ids that never end
      Words({0, 2, 5, 0}),             // an unknown kind
      Words({0, 1, 5, 0}).chopped(1),  // not whole words
  };
  for (const auto& bytes : damaged) EXPECT_FALSE(monitor::DecodeCommonItem(bytes)) << bytes.toHex().constData();
  // Words after the 0 are not read.
  EXPECT_EQ((CommonItem{true, CommonItemKind::Checks, {5}}), monitor::DecodeCommonItem(Words({1, 1, 5, 0, 9, 9})));
}

TEST(CommonItem, TravelsThroughTheClipboard) {
  QClipboard* clipboard = QApplication::clipboard();
  const CommonItem item{true, CommonItemKind::Checks, {3, 4, 5}};
  clipboard->setMimeData(monitor::MakeCommonItemMimeData(item));
  EXPECT_EQ(item, monitor::CommonItemOf(clipboard->mimeData()));
  clipboard->setText("not ours");
  EXPECT_FALSE(monitor::CommonItemOf(clipboard->mimeData()));
  EXPECT_FALSE(monitor::CommonItemOf(nullptr));
}

// A record naming one id many times is that id once; a record naming more
// items than the document holds is cut to that many.
TEST(CommonItem, EachIdOnceAndNoMoreThanTheDocumentHolds) {
  QByteArray bytes = Words({0, 1});
  for (int i = 0; i < 100000; ++i) bytes += Words({7});
  bytes += Words({8, 7, 0});
  const std::optional<CommonItem> record = monitor::DecodeCommonItem(bytes);
  ASSERT_TRUE(record);
  EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), record->ids);

  CommonItem many{false, CommonItemKind::Checks, {1, 2, 3, 4, 5}};
  EXPECT_FALSE(monitor::CutToItemsHeld(many, 5));
  EXPECT_TRUE(monitor::CutToItemsHeld(many, 3));
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), many.ids);
  // What the user reads says how many the view took.
  EXPECT_TRUE(monitor::CutRecordText(0).endsWith("none of them could be taken."));
  EXPECT_TRUE(monitor::CutRecordText(1).endsWith("only one of them was taken."));
  EXPECT_TRUE(monitor::CutRecordText(3).endsWith("only 3 of them were taken."));
}

}  // namespace common_item_test
