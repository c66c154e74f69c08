/*
 * Tests the Qt side of the services that model code uses to talk to the user: message boxes, error
 * reports and the file dialog. The fixture installs the services, the tests call the toolkit-free
 * functions, and a script answers and records the boxes in place of a user. The file dialog is
 * real, so a timer works it from inside its modal loop. A report may also come from a worker
 * thread, which then waits for the GUI thread to handle it.
 */
#include "core/dialogs/services/qt_ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tests/support/wait_for.h"

namespace ui_services_test {

class UiServices : public ::testing::Test {
 protected:
  void SetUp() override { tesselui::Install(services_); }
  // Runs before the members are destroyed, so services_ is no longer installed when it goes.
  void TearDown() override { tesselui::Uninstall(); }
  tesselui::QtUiServices services_;
  kv::MessageBoxScript boxes_;
};

TEST_F(UiServices, ModelMessagesAndErrorReportsReachTheFacade) {
  // Each answer is queued before the call that opens its box, as that call returns only once the
  // box is answered.
  boxes_.Answer(kv::kIdYes);
  EXPECT_EQ(mbYes, ui::MessageBox(nullptr, "Delete the check?", "Checks", mbTypeYesNo | mbIconQuestion));
  boxes_.Answer(kv::kIdOk);
  std_error::Error("Disk full", 28, std_error::SEVERITY_ERROR).Report("Cannot save the file");
  ASSERT_EQ(2u, boxes_.Shown().size());
  EXPECT_EQ("Delete the check?", boxes_.Shown()[0].text);
  EXPECT_EQ(mbTypeYesNo | mbIconQuestion, boxes_.Shown()[0].style);
  // The expected text has 20 + 1 + 9 = 30 characters and the cut is at 31, so anything following
  // "Disk full" would make the comparison fail.
  EXPECT_EQ("Cannot save the file\nDisk full", boxes_.Shown()[1].text.toStdString().substr(0, 31));
  EXPECT_EQ(unsigned{kv::kMbIconExclamation}, boxes_.Shown()[1].style);
}

TEST_F(UiServices, AReportFromAWorkerIsShownOnTheGuiThreadAndWaitsForIt) {
  boxes_.Answer(kv::kIdOk);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    std_error::Error("Lost the connection", 0, std_error::SEVERITY_ERROR).Report();
    returned = true;
  });
  // The worker waits for the GUI thread, which is this one, so events have to be processed until
  // the report returns. Calling join first would block both threads for good.
  ASSERT_TRUE(support_test::WaitFor([&] {
    QCoreApplication::processEvents();
    return returned.load();
  }));
  worker.join();
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_NE(-1, boxes_.Shown()[0].text.indexOf("Lost the connection"));
}

TEST_F(UiServices, FileDialogUsesTheConvertedFilterAndHandsBackTheChosenPath) {
  QTemporaryDir dir;
  const QString chosen = dir.filePath("monitor");
  QString filters;
  // Set before the dialog opens: the timer fires in the dialog's own event loop, while
  // QueryFileName is still blocking.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, dialog);
    filters = dialog->nameFilters().join(";;");
    dialog->selectFile(chosen);
    // accept is protected in QFileDialog but public in QDialog. Being virtual, it still runs the
    // file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string path;
  ASSERT_TRUE(ui::QueryFileName(nullptr, false, "Corvane Data Files (*.kvd)|*.kvd||", ".kvd", path));
  EXPECT_EQ("Corvane Data Files (*.kvd)", filters);
  EXPECT_EQ((chosen + ".kvd").toStdString(), path) << "the default extension is added to a bare name";

  // Closing the dialog counts as a cancel: the call returns false and the caller's path keeps its
  // old value.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  path = "kept";
  EXPECT_FALSE(ui::QueryFileName(nullptr, true, "All files (*.*)|*.*||", "", path));
  EXPECT_EQ("kept", path);
}

}  // namespace ui_services_test
