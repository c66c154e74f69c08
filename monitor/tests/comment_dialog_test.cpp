/*
 * Drives the comment dialog through its own widgets and checks what each way of closing it does to
 * the result code, the text and the stored show-comment setting. The fixture points the
 * configurator at temporary hives and switches the setting on, while scripted message boxes answer
 * in place of a user. An answer is queued before the close that raises the question.
 */
#include "monitor/dialogs/comment/comment_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "core/model/configurator.h"
#include "platform/ui/message_box.h"
#include "tests/support/temporary_hives.h"
#include "ui_comment_dialog.h"

namespace comment_dialog_test {

using monitor::CCommentDialog;

class CommentDialog : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the temporary hives are in place when the
  // configurator gets its root and its first write.
  CommentDialog() {
    Config().SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    Config().SetShowComment(true);
  }
  static cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

  support_test::TemporaryHives hives;
  kv::MessageBoxScript boxes;
};

TEST_F(CommentDialog, OpeningAndClosingWithoutAnEditChangesNothing) {
  CCommentDialog dialog("Head office\nline two <b>bold</b>");
  dialog.show();
  auto& ui = dialog.Form();
  EXPECT_EQ(ui.commentEdit->toPlainText(), "Head office\nline two <b>bold</b>");
  EXPECT_EQ(ui.commentEdit->textCursor().position(), 0) << "the caret starts at the top";
  EXPECT_TRUE(ui.showCommentCheck->isChecked());
  ui.commentEdit->setFocus();
  QTest::mouseClick(ui.closeButton, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected) << "the document is not marked changed";
  EXPECT_TRUE(boxes.Shown().empty()) << "nothing to ask about";
}

TEST_F(CommentDialog, AnEditedTextIsKeptOnlyOnYes) {
  struct Case {
    int answer;
    QDialog::DialogCode result;
  };
  for (const Case& c : {Case{kv::kIdYes, QDialog::Accepted}, Case{kv::kIdNo, QDialog::Rejected},
                        Case{kv::kIdCancel, QDialog::Rejected}}) {
    SCOPED_TRACE(c.answer);
    // The script keeps the boxes of earlier rounds, so the check below is for one more than this
    // count.
    const std::size_t before = boxes.Shown().size();
    CCommentDialog dialog("old");
    dialog.show();
    auto& ui = dialog.Form();
    ui.commentEdit->setFocus();
    // The caret starts at position 0, so typing "new " in front of "old" gives "new old".
    QTest::keyClicks(ui.commentEdit, "new ");
    boxes.Answer(c.answer);
    QTest::keyClick(&dialog, Qt::Key_Escape);  // the same path as "&Close"
    ASSERT_EQ(boxes.Shown().size(), before + 1);
    EXPECT_EQ(boxes.Shown().back().text, "Save changes?");
    EXPECT_EQ(boxes.Shown().back().style, kv::kMbYesNoCancel | kv::kMbIconQuestion);
    EXPECT_EQ(dialog.result(), c.result);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.GetComment(), "new old");
  }
}

TEST_F(CommentDialog, TheSettingIsStoredWhateverBecomesOfTheText) {
  CCommentDialog dialog("old");
  dialog.show();
  auto& ui = dialog.Form();
  QTest::mouseClick(ui.showCommentCheck, Qt::LeftButton);
  ui.commentEdit->setFocus();
  QTest::keyClicks(ui.commentEdit, "x");
  boxes.Answer(kv::kIdCancel);
  dialog.close();  // the window's close box
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The fixture stored true; the click turned it to false, and Cancel drops the text but not this.
  EXPECT_FALSE(Config().IsShowComment());
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

}  // namespace comment_dialog_test
