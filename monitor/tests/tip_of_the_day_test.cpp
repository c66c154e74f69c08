/*
 * Exercises the tip dialog: how a text becomes a list of tips, how the Next button walks through
 * them, and when the startup check box reaches the configuration. The fixture sets the
 * configuration root and writes small tip files into a temporary directory, while parsing is
 * tested without a dialog. The check box test depends on its order, because each dialog starts
 * from what the one before it stored.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "core/model/configurator.h"
#include "monitor/dialogs/tip/tip_of_the_day_dialog.h"
#include "tests/support/temporary_hives.h"
#include "ui_tip_of_the_day_dialog.h"

namespace tip_of_the_day_test {

using monitor::TipOfTheDayDialog;

class TipOfTheDay : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the temporary hives exist by the time the root is
  // set.
  TipOfTheDay() { Config().SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr); }
  static cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }
  QString TipsFile(const std::string& text) {
    const std::string path = hives.Dir() + "/tips.txt";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the dialog opens it. Binary mode keeps the line ends exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path);
  }

  support_test::TemporaryHives hives;
};

TEST(TipParsing, LineEndsAndBlankLinesAreCleanedAndAZeroEndsTheText) {
  struct Case {
    QByteArray text;
    QStringList tips;
  };
  // The zero case passes its length because a plain char pointer would end at the embedded zero.
  // The 17 bytes are 16 characters plus the literal's own terminator.
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\n\r\n  \r\nthree  \r\n", {"one", "three"}},
      {QByteArray("one\r\ntwo\0three\r\n", 17), {"one", "two"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(TipOfTheDayDialog::ParseTips(c.text), c.tips);
  }
}

TEST_F(TipOfTheDay, NextTipGoesRoundToTheFirst) {
  TipOfTheDayDialog dialog(nullptr, TipsFile("first\r\nsecond\r\nthird\r\n"));
  auto& ui = dialog.Form();
  EXPECT_EQ(ui.tipLabel->text(), "first");
  // Four clicks on three tips pass the end once: the third click returns to "first", and the
  // fourth shows that stepping goes on from there.
  for (const char* expected : {"second", "third", "first", "second"}) {
    QTest::mouseClick(ui.nextButton, Qt::LeftButton);
    EXPECT_EQ(ui.tipLabel->text(), expected);
  }
}

TEST_F(TipOfTheDay, TheProgramsOwnTipsAreThereAndAMissingFileSaysSo) {
  TipOfTheDayDialog own;
  // The count is tied to the built-in tips, so adding or removing one means changing it here.
  EXPECT_EQ(own.Tips().size(), 26);
  for (const QString& tip : own.Tips()) EXPECT_FALSE(tip.contains('\r'));

  TipOfTheDayDialog missing(nullptr, "/nonexistent/tips.txt");
  EXPECT_EQ(missing.Form().tipLabel->text(), "Trouble reading the tips file");

  TipOfTheDayDialog empty(nullptr, TipsFile(""));
  EXPECT_FALSE(empty.Form().nextButton->isEnabled());
}

TEST_F(TipOfTheDay, OkStoresTheCheckBoxAndTheCloseBoxStoresNothing) {
  EXPECT_TRUE(TipOfTheDayDialog::ShowsAtStartup()) << "on unless cleared";
  {
    TipOfTheDayDialog dialog;
    dialog.show();
    EXPECT_TRUE(dialog.Form().showCheck->isChecked());
    QTest::mouseClick(dialog.Form().showCheck, Qt::LeftButton);
    dialog.close();
    // The fallback of -1 is a value the dialog does not store here, so reading it back proves that
    // nothing was written.
    EXPECT_EQ(Config().ReadInt("Program", "Show Tip Of The Day", -1), -1);
  }
  {
    TipOfTheDayDialog dialog;
    dialog.show();
    // This click clears the box only because the closed dialog stored nothing, so the box starts
    // checked again. OK then writes 0.
    QTest::mouseClick(dialog.Form().showCheck, Qt::LeftButton);
    QTest::mouseClick(dialog.Form().okButton, Qt::LeftButton);
    EXPECT_EQ(Config().ReadInt("Program", "Show Tip Of The Day", -1), 0);
    EXPECT_FALSE(TipOfTheDayDialog::ShowsAtStartup());
  }
  TipOfTheDayDialog again;
  EXPECT_FALSE(again.Form().showCheck->isChecked());
}

}  // namespace tip_of_the_day_test
