// The options dialog with the monitor around it: OK reaches the running
// monitor, and "-Service:Options" opens the service's pages alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/model/configurator.h"
#include "core/model/global_variables.h"
#include "monitor/dialogs/options/opt_environment_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "ui_opt_environment_dialog.h"
#include "ui_options_dialog.h"

namespace {

using OptionsAround = monitor_test::AppTest;

// Starts the monitor with loading off, turns it on through the dialog, and looks at the running
// monitor's own variables to see that OK had its effect at once.
TEST_F(OptionsAround, OkMakesTheRunningMonitorReloadItsVariables) {
  kv::MessageBoxScript boxes;
  const std::string file = hives_.Dir() + "/variables.txt";
  {
    CGlobalVariableArray variables;
    variables.SetValue("TEAM", "ops@example.org");
    variables.Save(file.c_str());
  }
  cfg::Configurator& config = cfg::GetCfgr("Application");
  config.WriteStr("Variables", "File Name", file.c_str());
  // Loading must be off before Start(), or %TEAM% would be known from the beginning and the reload
  // would prove nothing.
  config.WriteInt("Variables", "Load", 0);
  auto app = Start({});
  EXPECT_EQ("%TEAM%", g_variables.ProcessNamedItems("%TEAM%"));
  // Taken after the start, so the comparison below counts the dialog's update alone.
  const int updates = app->ConfigurationUpdates();
  {
    // The dialog has the main frame as its parent, and the inner block destroys it before the
    // frame is closed below.
    OptionsDialog dialog(&config, OptionsDialog::kApplication, app->MainFrame());
    ASSERT_TRUE(dialog.Init());
    dialog.show();
    const std::vector<COptBaseDialog*> order = dialog.TreeOrder();
    COptEnvironmentDialog* variables = nullptr;
    for (size_t row = 0; row < order.size(); ++row) {
      // The row is found by the page's type, not by a fixed number. The cast gives null for other
      // pages, so the pointer stays null if the page is missing.
      variables = dynamic_cast<COptEnvironmentDialog*>(order[row]);
      if (variables == nullptr) continue;
      dialog.Pages().Select(static_cast<int>(row));
      break;
    }
    ASSERT_NE(nullptr, variables);
    variables->Form().loadCheck->click();
    ASSERT_TRUE(variables->Form().loadCheck->isChecked());
    EXPECT_EQ(1, variables->Form().variableList->topLevelItemCount());
    QTest::mouseClick(dialog.Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(QDialog::Accepted, dialog.result());
  }
  EXPECT_EQ(updates + 1, app->ConfigurationUpdates());
  EXPECT_EQ("ops@example.org", g_variables.ProcessNamedItems("%TEAM%")) << "the running monitor read the file";
  boxes.Answer(kv::kIdNo);
  app->MainFrame()->close();
  app->ExitInstance();
  // The variables are global to the process, so TEAM is cleared to keep it out of later tests.
  g_variables.Clear();
}

// The options dialog runs inside InitInstance(), which returns after it closes. What the dialog
// shows is therefore copied out while it is open and compared afterwards.
TEST_F(OptionsAround, ServiceOptionsSwitchShowsTheServicesPagesAndEnds) {
  kv::MessageBoxScript boxes;
  for (int i = 0; i < 4; ++i) boxes.Answer(kv::kIdOk);
  QString title;
  QStringList pages;
  QTimer poll;
  // The timer fires in the dialog's own event loop, the one place where the test can act while
  // InitInstance() is waiting. The reject() lets that call return.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
    // Until the options dialog is the active modal widget there is nothing to read, and the next
    // tick tries again.
    if (dialog == nullptr) return;
    title = dialog->windowTitle();
    for (COptBaseDialog* page : dialog->TreeOrder()) pages << page->Name();
    dialog->reject();
  });
  poll.start(10);
  monitor::CCorvaneApp app;
  // False with exit code 0 is a normal end here: the switch did its work, and no main frame was
  // made.
  EXPECT_FALSE(app.InitInstance({"-service:options"}));
  poll.stop();
  EXPECT_EQ(0, app.ExitCode());
  EXPECT_EQ(nullptr, app.MainFrame());
  EXPECT_EQ("Service's Options", title);
  EXPECT_EQ((QStringList{"General", "Variables", "Logging", "Trace Logging", "Export to HTML"}), pages);
}

}  // namespace
