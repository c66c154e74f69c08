// The monitor's windows by keys alone: the options dialog (both sets)
// opens with the focus in the first field of its first page, Tab visits
// each page's controls in the order the page shows them and then the
// dialog's buttons, and each keeps its height from page to page; no
// Alt+letter is used twice among what a window shows at once, nor in one
// menu of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/options_dialog.h"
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
#include "monitor/tests/options_test_support.h"
#include "tests/support/keyboard_probe.h"
#include "tests/support/peers/dbus_fixture.h"
#include "ui_options_dialog.h"

namespace keyboard_walk_test {

using support_test::ControlName;
using support_test::FocusedControl;
using support_test::LayoutTabOrder;
using support_test::MenuMnemonicClashes;
using support_test::MnemonicClashes;
using support_test::TabOrderProblem;

QWidget* FirstStop(QWidget* window, QWidget* page) {
  for (QWidget* stop : LayoutTabOrder(window)) {
    if (page->isAncestorOf(stop)) return stop;
  }
  return nullptr;
}

class OptionsWalk : public options_test::OptionsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ("", bus_.Start());
    ASSERT_EQ("", bus_.AddUnit("Corvane.service", R"({"Description": "Corvane service"})"));
    service_.SetConfigRoot(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters", nullptr);
    service_.WriteStr("Program", "Startup File Name", "/srv/corvane/head-office.kvd");
  }

  // Opens the dialog, then walks every page as a user does: Ctrl+PgDn to
  // the next, the focus on its first field, Tab round the dialog.
  void Walk(OptionsDialog& dialog) {
    ASSERT_TRUE(dialog.Init());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const int height = dialog.height();
    for (int i = 0; i < dialog.Pages().GetSize(); ++i) {
      SCOPED_TRACE(dialog.windowTitle().toStdString() + ", page " + dialog.Pages().GetCaption(i).toStdString());
      if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
      QApplication::processEvents();
      ASSERT_EQ(dialog.Pages().GetSelected(), i);
      EXPECT_EQ(ControlName(FirstStop(&dialog, dialog.Pages()[i].get())),
                ControlName(FocusedControl(QApplication::focusWidget())))
          << "the page comes with the focus on its first field";
      EXPECT_EQ(TabOrderProblem(&dialog), "");
      EXPECT_EQ(MnemonicClashes(&dialog), std::vector<std::string>{});
      EXPECT_EQ(dialog.height(), height) << "the buttons stay where they were";
    }
  }

  peers_test::DbusPeer bus_;
  cfg::Configurator service_;
};

TEST_F(OptionsWalk, EveryOptionsPageOpensOnItsFirstFieldAndTabsInTheOrderShown) {
  OptionsDialog application(&config_, OptionsDialog::kApplication);
  Walk(application);
  OptionsDialog service(&service_, OptionsDialog::kService);
  service.SetTitle(QStringLiteral("Service's Options"));
  Walk(service);
}

// Service's Options squeezed its start-up file to some 110 pixels and the
// HTML folder to its arrow: every field that holds a path or a host has
// room for some thirty letters on every page, empty or not.
TEST_F(OptionsWalk, EveryPathAndHostFieldHasRoomOnEveryPage) {
  // Empty fields: nothing in them to widen them.
  service_.WriteStr("Program", "Startup File Name", "");
  OptionsDialog application(&config_, OptionsDialog::kApplication);
  OptionsDialog service(&service_, OptionsDialog::kService);
  service.SetTitle(QStringLiteral("Service's Options"));
  for (OptionsDialog* dialog : {&application, &service}) {
    ASSERT_TRUE(dialog->Init());
    dialog->show();
    for (int i = 0; i < dialog->Pages().GetSize(); ++i) {
      dialog->Pages().Select(i);
      QApplication::processEvents();
      for (const QComboBox* field : dialog->Pages()[i]->findChildren<QComboBox*>()) {
        if (!field->isEditable() || !field->isVisible()) continue;
        // What the field's text box shows, beside its arrow.
        const int shown = field->lineEdit()->width();
        EXPECT_GE(shown, field->fontMetrics().horizontalAdvance(QString(30, QLatin1Char('x'))))
            << dialog->windowTitle().toStdString() << ", page " << dialog->Pages().GetCaption(i).toStdString()
            << ": " << field->objectName().toStdString() << " shows " << shown << " pixels";
      }
    }
  }
}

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
