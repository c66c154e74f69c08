// The page base: a page is its own exchange, and a page inside a page (the
// alert list's pages, a wizard's, an add-in's host) keeps its controls to
// itself.
#include "core/dialogs/pages/ex_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "core/model/item_data.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace ex_dialog_test {

// A page with one field over "Address" (4120) and one over "Interval" (4122).
class FieldPage : public ExDialog {
 public:
  explicit FieldPage(_data::BaseData* target) : ExDialog(target) {
    auto* layout = new QVBoxLayout(this);
    address = new QLineEdit(this);
    address->setProperty("ctrlId", 4120);
    layout->addWidget(address);
    interval = new QSpinBox(this);
    interval->setProperty("ctrlId", 4122);
    layout->addWidget(interval);
  }
  QLineEdit* address;
  QSpinBox* interval;
};

void Retype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

TEST(PageBase, APageInsideAPageKeepsItsControlsToItself) {
  kv::MessageBoxScript boxes;
  _data::ProtoData outerCheck;
  outerCheck.put_Address4120("outer.example.org");
  _data::ProtoData innerCheck;
  innerCheck.put_Address4120("inner.example.org");

  QWidget window;
  FieldPage outer(&outerCheck);
  FieldPage inner(&innerCheck);
  // The inner page is made first, in the outer one, and shown there, as the
  // alert list shows its chosen alert's page; then the outer page is made.
  ASSERT_TRUE(inner.Create(&outer));
  inner.show();
  ASSERT_TRUE(outer.Create(&window));
  EXPECT_EQ(outer.address->text().toStdString(), "outer.example.org");
  EXPECT_EQ(inner.address->text().toStdString(), "inner.example.org") << "the outer page filled the inner page's field";

  // OK stores each field in its own check.
  Retype(inner.address, "typed.example.org");
  outer.OnOk();
  inner.OnOk();
  outer.WriteBack();
  inner.WriteBack();
  EXPECT_EQ(outerCheck.get_Address4120(), "outer.example.org") << "the inner page's text went to the outer check";
  EXPECT_EQ(innerCheck.get_Address4120(), "typed.example.org");
  EXPECT_TRUE(boxes.Shown().empty());

  // Looking a control up by id stays on the page too.
  auto* innerOnly = new QLineEdit(&inner);
  innerOnly->setProperty("ctrlId", 4121);
  EXPECT_EQ(inner.Control(4121), innerOnly);
  EXPECT_EQ(outer.Control(4121), nullptr) << "the outer page found the inner page's control";
  outer.EnableControl(4121, false);
  EXPECT_TRUE(innerOnly->isEnabled());
}

TEST(PageBase, EveryPageCanTakeItsFieldsWithoutValidating) {
  kv::MessageBoxScript boxes;
  _data::ProtoData check;
  QWidget window;
  FieldPage page(&check);
  ASSERT_TRUE(page.Create(&window));
  page.show();
  const _data::NumberProperty interval = page.Bag().GetNumberProp(4122);
  ASSERT_TRUE(interval.limited);
  page.interval->setMaximum(interval.maximum.AsLong() + 10);
  page.interval->setValue(interval.maximum.AsLong() + 1);
  Retype(page.address, "taken.example.org");

  // Taken as it stands, with no message; OK then refuses the same value.
  page.SaveWithoutValidate();
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(page.Bag().GetString(4120), "taken.example.org");
  EXPECT_EQ(page.Bag().GetLong(4122), interval.maximum.AsLong() + 1);
  boxes.Answer(kv::kIdOk);
  EXPECT_THROW(page.OnOk(), std_error::InternalError);
  ASSERT_EQ(boxes.Shown().size(), 1u);
}

}  // namespace ex_dialog_test
