/*
 * Exercises the dialog that edits one search condition: parsing clipboard text into name and value
 * pairs, showing a condition and giving it back on OK, and filling the fields from the clipboard.
 * The parser is called directly as a static function, the rest goes through a shown dialog with
 * simulated keys and clicks. Settings and clipboard outlive a dialog, so the fixture redirects the
 * one and empties the other to keep tests from affecting each other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/model/configurator.h"
#include "monitor/dialogs/find/find_condition_dialog.h"
#include "tests/support/temporary_hives.h"
#include "ui_find_condition_dialog.h"

namespace find_condition_test {

using monitor::CFindConditionDialog;
using Pairs = std::vector<CFindConditionDialog::Pair>;

class FindCondition : public ::testing::Test {
 protected:
  // The hives member is constructed before this body runs, so it is already in place when the
  // settings root is set.
  FindCondition() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    QGuiApplication::clipboard()->clear();
  }
  ~FindCondition() override { QGuiApplication::clipboard()->clear(); }

  // Answers the pairs menu once it opens: the texts it lists, then the
  // entry chosen (Escape for none).
  void WhenMenuOpens(int choose) {
    // The zero timer fires from the event loop, which next turns when a click opens the menu. So
    // this has to be called before the click, which does not return until the menu closes.
    QTimer::singleShot(0, [this, choose] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) {
        ADD_FAILURE() << "no menu";
        return;
      }
      for (QAction* action : menu->actions()) menuTexts << action->text();
      if (choose < 0) {
        QTest::keyClick(menu, Qt::Key_Escape);
        return;
      }
      // The first Down lands on the first entry, so reaching index choose takes choose + 1
      // presses: 2 means three presses and picks the third pair.
      for (int i = 0; i <= choose; ++i) QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
  }

  support_test::TemporaryHives hives;
  QStringList menuTexts;
};

TEST(ClipboardPairs, LinesSplitAtTheirFirstEqualsSignAndNeedBothSides) {
  struct Case {
    QString text;
    Pairs pairs;
  };
  const Case cases[] = {
      {"Address = www.example.org", {{"Address", "www.example.org"}}},
      {"URL=http://x/?a=b\r\n", {{"URL", "http://x/?a=b"}}},
      {"= value\nname =\n=\nno equals sign\n", {}},
      {" a = 1 \n\n b=2", {{"a", "1"}, {"b", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(CFindConditionDialog::ParseClipboardPairs(c.text), c.pairs);
  }
}

TEST_F(FindCondition, ShowsTheConditionAndOkWritesItBackWithTheHistory) {
  IFilterCondition condition;
  condition.put_Name4503("Address");
  condition.put_Type4501(fcContains);
  condition.put_Value4505("example");
  condition.put_PositiveIDP_FILTERCOND_POSITIVE(true);
  condition.put_Interrelation4500(fiOr);
  CFindConditionDialog dialog(condition);
  dialog.SetCaption("Edit " + CFindConditionDialog::DefaultCaption());
  dialog.show();
  auto& ui = dialog.Form();
  EXPECT_EQ(dialog.windowTitle(), "Edit Search Condition");
  EXPECT_EQ(ui.nameCombo->currentText(), "Address");
  EXPECT_EQ(ui.relationCombo->currentText(), "Contains");
  EXPECT_EQ(ui.valueEdit->text(), "example");
  EXPECT_TRUE(ui.positiveCheck->isChecked());
  EXPECT_FALSE(ui.fromClipboardButton->isEnabled()) << "nothing on the clipboard";

  // Each field is emptied while the other is filled, so that each one alone is shown to block OK.
  ui.valueEdit->clear();
  EXPECT_FALSE(ui.okButton->isEnabled()) << "an empty value";
  QTest::keyClicks(ui.valueEdit, "10");
  ui.nameCombo->setEditText("");
  EXPECT_FALSE(ui.okButton->isEnabled()) << "an empty property";
  QTest::keyClicks(ui.nameCombo->lineEdit(), "Interval");
  ASSERT_TRUE(ui.okButton->isEnabled());
  // The combo index is used as the condition type, so the entries must stay in the order of the fc
  // values.
  ui.relationCombo->setCurrentIndex(fcGreaterOrEqual);
  // Clicks near the left edge, on the box itself, since the middle of a wide check box can lie
  // beyond its label and not toggle it.
  QTest::mouseClick(ui.positiveCheck, Qt::LeftButton, {}, QPoint(6, ui.positiveCheck->height() / 2));
  QTest::mouseClick(ui.okButton, Qt::LeftButton);

  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const IFilterCondition& edited = dialog.GetCondition();
  EXPECT_EQ(edited.get_Name4503(), "Interval");
  EXPECT_EQ(edited.get_Type4501(), fcGreaterOrEqual);
  EXPECT_EQ(edited.get_Value4505(), "10");
  EXPECT_FALSE(edited.get_PositiveIDP_FILTERCOND_POSITIVE());
  EXPECT_EQ(edited.get_Interrelation4500(), fiOr) << "the link stays";

  // Made without a condition, this second dialog can know "Interval" only from what OK stored
  // outside the first one.
  CFindConditionDialog next;
  EXPECT_GE(next.Form().nameCombo->findText("Interval"), 0) << "the property went into the history";
  EXPECT_FALSE(next.Form().okButton->isEnabled());
}

TEST_F(FindCondition, OnePairFillsBothFieldsAtOnceAndFollowsTheClipboard) {
  CFindConditionDialog dialog;
  dialog.show();
  auto& ui = dialog.Form();
  EXPECT_FALSE(ui.fromClipboardButton->isEnabled());
  // No events are processed between the copy and the check, so the button must already be updated
  // when setText returns.
  QGuiApplication::clipboard()->setText("Address = mail.example.org\n");
  ASSERT_TRUE(ui.fromClipboardButton->isEnabled()) << "a copy while the dialog is open counts at once";
  QTest::mouseClick(ui.fromClipboardButton, Qt::LeftButton);
  EXPECT_EQ(ui.nameCombo->currentText(), "Address");
  EXPECT_EQ(ui.valueEdit->text(), "mail.example.org");
  EXPECT_TRUE(ui.okButton->isEnabled());
  QGuiApplication::clipboard()->setText("no pairs here");
  EXPECT_FALSE(ui.fromClipboardButton->isEnabled());
}

TEST_F(FindCondition, SeveralPairsOfferTheFirstThirtyAndCancellingEmptiesTheFields) {
  QString text;
  // Five pairs more than the menu lists, so the cut after the thirtieth shows.
  for (int i = 1; i <= 35; ++i) text += QStringLiteral("Name%1 = value%1\n").arg(i);
  QGuiApplication::clipboard()->setText(text);
  CFindConditionDialog dialog;
  dialog.show();
  auto& ui = dialog.Form();

  WhenMenuOpens(2);
  QTest::mouseClick(ui.fromClipboardButton, Qt::LeftButton);
  ASSERT_EQ(menuTexts.size(), 30);
  EXPECT_EQ(menuTexts[0], "Name1\t= value1");
  EXPECT_EQ(menuTexts[29], "Name30\t= value30");
  EXPECT_EQ(ui.nameCombo->currentText(), "Name3");
  EXPECT_EQ(ui.valueEdit->text(), "value3");

  // The fields still hold Name3 and value3 here, so the empty fields below come from the cancel.
  // menuTexts is appended to and never cleared, which is why its size is checked before this
  // second menu.
  WhenMenuOpens(-1);
  QTest::mouseClick(ui.fromClipboardButton, Qt::LeftButton);
  EXPECT_EQ(ui.nameCombo->currentText(), "");
  EXPECT_EQ(ui.valueEdit->text(), "");
  EXPECT_FALSE(ui.okButton->isEnabled());
}

}  // namespace find_condition_test
