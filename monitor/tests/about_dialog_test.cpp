/*
 * Checks the texts the About dialog shows against values the tests fetch themselves: the version
 * record, /proc/meminfo and the processor description. One test passes a module that has a version
 * record, the other uses the default module, which has none. The machine's lines have to be there
 * in both cases.
 */
#include "monitor/dialogs/about/about_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "system/info.h"
#include "system/version_resource.h"
#include "ui_about_dialog.h"

namespace about_dialog_test {

using monitor::CAboutDialog;

// MemTotal of /proc/meminfo, read here on its own.
std::string MemTotalKb() {
  // Reads a name and its number from each line. From "MemTotal: 16384 kB" it returns "16384"; "?"
  // comes back when the line is not found or the file can't be opened.
  std::ifstream in("/proc/meminfo");
  std::string key, value;
  while (in >> key >> value) {
    if (key == "MemTotal:") return value;
    // Drops the rest of the line; otherwise the unit "kB" would be read as the next key and the
    // pairs would shift.
    in.ignore(1000, '\n');
  }
  return "?";
}

TEST(AboutDialog, ShowsTheVersionRecordAndTheMachine) {
  // The system library carries the project's record: "1, 0, 0, 0" and so on.
  CAboutDialog dialog(nullptr, bastrel::BastrelModule());
  auto& ui = dialog.Form();
  std::string version, build;
  // Splits the record's product version the same way for both expected labels, so the test holds
  // when the version number changes.
  bastrel::SplitProductVersion(bastrel::VersionResource(bastrel::BastrelModule()).GetProductVersion(0), version, build);
  EXPECT_EQ(ui.productLabel->text(), "Corvane");
  EXPECT_EQ(ui.versionLabel->text(), QString::fromStdString("Version: " + version));
  EXPECT_EQ(ui.buildLabel->text(), QString::fromStdString("Build: " + build));
  EXPECT_FALSE(version.empty());
  EXPECT_TRUE(ui.legalLabel->text().startsWith("Copyright")) << ui.legalLabel->text().toStdString();

  EXPECT_EQ(ui.memoryLabel->text(), QString::fromStdString("Physical memory: " + MemTotalKb() + " KB RAM"));
  EXPECT_EQ(ui.computerLabel->text(), QString::fromStdString("Computer: " + bastrel::Info().GetProcessorDescription()));
  EXPECT_TRUE(ui.systemLabel->text().startsWith("System: Linux ")) << ui.systemLabel->text().toStdString();

  EXPECT_EQ(ui.webLink->GetURL(), monitor::kMakerWebSite);
  EXPECT_EQ(ui.mailLink->GetURL(), QString("mailto:") + monitor::kSupportMail);
  EXPECT_EQ(ui.mailLink->text(), monitor::kSupportMail);

  dialog.show();
  // A click on the real button also proves that OK is connected: it must both accept and hide the
  // dialog.
  QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(AboutDialog, AProgramWithoutAVersionRecordStillShowsTheMachine) {
  CAboutDialog dialog;  // the test program has no record
  auto& ui = dialog.Form();
  // Labels fed by the record must be entirely empty, without a leftover prefix such as "Version:
  // ".
  for (QLabel* label : {ui.productLabel, ui.versionLabel, ui.buildLabel, ui.legalLabel})
    EXPECT_EQ(label->text(), "") << label->objectName().toStdString();
  EXPECT_TRUE(ui.computerLabel->text().startsWith("Computer: "));
  EXPECT_TRUE(ui.systemLabel->text().startsWith("System: Linux "));
  EXPECT_EQ(ui.memoryLabel->text(), QString::fromStdString("Physical memory: " + MemTotalKb() + " KB RAM"));
}

}  // namespace about_dialog_test
