/*
 * Checks the small picture buttons on real widgets: which picture a kind gives, the fixed size,
 * and the flat or raised look as the focus moves. SetType picks a picture from a list shared by
 * the buttons, and SetBitmap appends to that list, so what one button adds another can use. The
 * list outlives a single button, which makes the exact counts in the first test depend on nothing
 * having been added earlier in the process. The check button has its own pictures and reacts
 * differently when the focus returns.
 */
#include "core/dialogs/flat_buttons/std_button.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

namespace std_button_test {

using tesselui::CStdButton;
using tesselui::CStdCheckButton;

// The size is checked first, because the SetBitmap call further down makes the list longer.
TEST(StdButton, EveryKindButTheEmptyOneShowsAPicture) {
  ASSERT_EQ(19u, CStdButton::Images().size());
  for (int kind = 0; kind < CStdButton::kKinds; ++kind) {
    CStdButton button;
    button.SetType(kind);
    EXPECT_EQ(kind != CStdButton::kNoIcon, !button.icon().isNull()) << "kind " << kind;
    EXPECT_EQ(QSize(16, 16), button.iconSize());
  }
  // The empty kind keeps whatever picture the button had.
  CStdButton button;
  // Gives the button a picture first, so that keeping it can be told from having none. An
  // unchanged cacheKey means the icon is still the same one, while GetType does move on to the
  // empty kind.
  button.SetType(CStdButton::kAdd);
  const qint64 before = button.icon().cacheKey();
  button.SetType(CStdButton::kNoIcon);
  EXPECT_EQ(before, button.icon().cacheKey());
  EXPECT_EQ(CStdButton::kNoIcon, button.GetType());
  // A picture of the caller's joins the shared list.
  QPixmap own(16, 16);
  own.fill(Qt::blue);
  // The built-in pictures have the indexes 0 to 18, so the first one added gets 19, and that index
  // works as a kind for another button.
  const int index = button.SetBitmap(QIcon(own));
  EXPECT_EQ(19, index);
  CStdButton other;
  other.SetType(index);
  EXPECT_FALSE(other.icon().isNull());
}

// Both the resize to 60 by 40 and the dialog's 400 by 80 offer more room than needed, so 22 by 22
// has to come from the buttons themselves.
TEST(StdButton, ButtonsStay22By22WhereverTheyArePlaced) {
  QWidget dialog;
  auto* layout = new QHBoxLayout(&dialog);
  auto* edit = new QLineEdit;
  auto* button = new CStdButton;
  auto* check = new CStdCheckButton;
  layout->addWidget(edit);
  layout->addWidget(button);
  layout->addWidget(check);
  button->resize(60, 40);
  dialog.resize(400, 80);
  dialog.show();
  EXPECT_EQ(QSize(22, 22), button->size());
  EXPECT_EQ(QSize(22, 22), check->size());
}

// The button goes flat, raised on losing the focus, then flat on getting it back. The check button
// also turns raised on losing it, but stays raised when it returns.
TEST(StdButton, FocusTogglesTheFlatLookAsEachButtonDoes) {
  QWidget dialog;
  auto* layout = new QHBoxLayout(&dialog);
  auto* edit = new QLineEdit;
  auto* button = new CStdButton;
  auto* check = new CStdCheckButton;
  layout->addWidget(edit);
  layout->addWidget(button);
  layout->addWidget(check);
  dialog.show();
  dialog.activateWindow();
  // Qt gives a widget the keyboard focus only in the active window, so without this wait setFocus
  // would send no focus events and the looks would not change.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_TRUE(button->IsFlatLook());
  button->setFocus();
  EXPECT_TRUE(button->IsFlatLook());
  check->setFocus();  // the button loses the focus: drawn raised
  EXPECT_FALSE(button->IsFlatLook());
  EXPECT_TRUE(check->IsFlatLook());
  button->setFocus();
  EXPECT_TRUE(button->IsFlatLook());
  EXPECT_FALSE(check->IsFlatLook());
  check->setFocus();  // focus does not make the check button flat again
  EXPECT_FALSE(check->IsFlatLook());
}

TEST(StdCheckButton, KindsGiveTheirTooltipsAndEveryOtherKindInverts) {
  const struct {
    int kind;
    const char* tip;
    // Index into CStdCheckButton::Images(), not a kind: the kinds 7 and -1 both expect picture 2.
    int image;
  } cases[] = {
      {0, "Check all items (both selected and unselected items)", 0},
      {1, "Uncheck all items (both selected and unselected items)", 1},
      {2, "Invert items check state (both selected and unselected items)", 2},
      {7, "Invert items check state (both selected and unselected items)", 2},
      {-1, "Invert items check state (both selected and unselected items)", 2},
  };
  for (const auto& c : cases) {
    CStdCheckButton button;
    button.SetType(c.kind);
    EXPECT_EQ(QString(c.tip), button.toolTip()) << c.kind;
    // Copies of a QIcon share their cacheKey, so equal keys mean the very picture of the list. Two
    // null icons would also compare equal, which the next check rules out.
    EXPECT_EQ(CStdCheckButton::Images()[c.image].cacheKey(), button.icon().cacheKey()) << c.kind;
    EXPECT_FALSE(button.icon().isNull()) << c.kind;
  }
}

}  // namespace std_button_test
