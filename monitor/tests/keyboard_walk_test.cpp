// The monitor's windows by keys alone: no Alt+letter is used twice among
// what the main window shows at once, nor in one of its menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <string>
#include <vector>

#include "monitor/shell/container_view.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "monitor/shell/log_view.h"
#include "monitor/shell/main_frame.h"
#include "monitor/shell/properties_view.h"
#include "monitor/shell/statistic_view.h"
#include "monitor/shell/tray_icon.h"
#include "monitor/tests/monitor_test_support.h"
#include "tests/support/keyboard_probe.h"

namespace keyboard_walk_test {

using support_test::MenuMnemonicClashes;
using support_test::MnemonicClashes;

class MainWindowKeys : public monitor_test::AppTest {};

TEST_F(MainWindowKeys, EveryMenuAndTheWindowUseEachLetterOnce) {
  auto app = Start({});
  monitor::CMainFrame& frame = *app->MainFrame();
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(MnemonicClashes(&frame), std::vector<std::string>{});
  std::vector<std::string> clashes;
  auto add = [&](QMenu* menu) {
    const std::vector<std::string> found = MenuMnemonicClashes(menu);
    clashes.insert(clashes.end(), found.begin(), found.end());
  };
  for (QAction* action : frame.menuBar()->actions()) {
    if (action->menu() != nullptr) add(action->menu());
  }
  Q_EMIT frame.Tray()->Menu()->aboutToShow();
  add(frame.Tray()->Menu());
  auto* hosts = qobject_cast<monitor::CHostView*>(frame.Container()->HostView());
  auto* info = qobject_cast<monitor::CInfoView*>(frame.Container()->InfoView());
  ASSERT_NE(hosts, nullptr);
  ASSERT_NE(info, nullptr);
  for (QMenu* menu : {hosts->BuildContextMenu(), info->LogView()->BuildContextMenu(),
                      info->PropView()->BuildContextMenu(), info->StatView()->BuildContextMenu()}) {
    menu->setParent(&frame, menu->windowFlags());
    add(menu);
  }
  add(hosts->findChild<QMenu*>("headerMenu"));
  // The groups tree's popup: the tree's own actions.
  QMenu groups(QStringLiteral("groups popup"));
  for (QAction* action : frame.Container()->GroupView()->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
    if (action->data().toInt() != 0) groups.addAction(action);
  }
  add(&groups);
  EXPECT_EQ(clashes, std::vector<std::string>{});
}

}  // namespace keyboard_walk_test
