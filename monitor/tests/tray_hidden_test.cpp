// While the main window is in the tray the monitor's other windows come and
// go without ending it: closing a Check Info window or the popup is not the
// end of the program, and a Check Info window asked for from the popup is
// shown and stays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "monitor/shell/check_info_dialog.h"
#include "monitor/shell/check_info_windows.h"
#include "monitor/shell/popup_dialog.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/window_message.h"

namespace tray_hidden_test {

class TrayHidden : public monitor_test::MonitorTest {
 protected:
  TrayHidden() {
    group = Group(kRootGroupId, "web");
    check = Check(group, otPing, "www.example.org");
    mainWindow.hide();
    windows.MainWindowShown(false);
  }

  // Runs the program's loop, as the monitor does with quitOnLastWindowClosed,
  // and closes a window inside it; true when the loop ended only when the
  // test ended it.
  static bool SurvivesClosing(const std::function<void()>& close) {
    const bool before = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, [close] {
      close();
      // Whatever the close posted runs before this.
      QTimer::singleShot(0, [] { QApplication::exit(42); });
    });
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(before);
    return code == 42;
  }

  std::uint32_t group = 0, check = 0;
  QWidget mainWindow;
  monitor::CCheckInfoWindows windows{manager, &mainWindow};
};

TEST_F(TrayHidden, ClosingACheckInfoWindowOrThePopupLeavesTheMonitorRunning) {
  monitor::CCheckInfoDialog* info = windows.Open(check);
  ASSERT_NE(nullptr, info);
  ASSERT_TRUE(info->isVisible());
  EXPECT_TRUE(SurvivesClosing([info] { info->close(); }));

  monitor::CCheckNotifyDialog popup(manager, &mainWindow);
  popup.OnEvent(check, osError);
  ASSERT_TRUE(popup.isVisible());
  EXPECT_TRUE(SurvivesClosing([&popup] { popup.close(); }));
  EXPECT_FALSE(popup.isVisible());
}

// "View Check Data" in the popup while the main window is in the tray.
TEST_F(TrayHidden, ACheckInfoWindowAskedForWhileHiddenIsShownAndStays) {
  monitor::CCheckNotifyDialog popup(manager, &mainWindow);
  QObject::connect(&popup, &monitor::CCheckNotifyDialog::viewCheckDataRequested,
                   [this](std::uint32_t id) { windows.Open(id); });
  popup.OnEvent(check, osError);
  popup.SelectRow(0);
  popup.ViewCheckData();
  monitor::CCheckInfoDialog* info = windows.Find(check);
  ASSERT_NE(nullptr, info);
  QApplication::processEvents();
  EXPECT_TRUE(info->isVisible()) << "shown at the first click";
  // It follows the main window from now on.
  windows.MainWindowShown(true);
  EXPECT_TRUE(info->isVisible());
  windows.MainWindowShown(false);
  EXPECT_FALSE(info->isVisible());
  windows.CloseAll();
}

}  // namespace tray_hidden_test
