// The service's options: its set of pages on the service's key, the check
// that the service is there, its required data file and its export page.
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_export_html_dialog.h"
#include "monitor/dialogs/options/opt_logging_dialog.h"
#include "monitor/dialogs/options/opt_service_general_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "monitor/tests/options_test_support.h"
#include "tests/support/peers/dbus_fixture.h"
#include "ui_opt_export_html_dialog.h"
#include "ui_opt_logging_dialog.h"
#include "ui_opt_service_general_dialog.h"
#include "ui_options_dialog.h"

namespace {

using options_test::OptionsTest;
using options_test::UpdateCounter;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters";

// Holds two configurations side by side: config_ for the monitor and service_ for the service's
// key. The bus stands in for the place where the service is looked up.
class ServiceOptionsTest : public OptionsTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on without the
    // bus.
    ASSERT_EQ("", bus_.Start());
    service_.SetConfigRoot(HKEY_LOCAL_MACHINE, kServiceKey, nullptr);
  }
  // Kept out of SetUp() because one test needs the service to be absent.
  void Install() { ASSERT_EQ("", bus_.AddUnit("Corvane.service", R"({"Description": "Corvane service"})")); }

  peers_test::DbusPeer bus_;
  cfg::Configurator service_;
};

// Takes the dialog through a refused OK and then an accepted one, and checks afterwards that the
// values landed on the service's key and not among the monitor's.
TEST_F(ServiceOptionsTest, TheServicesPagesStandOnItsKeyAndOkNeedsItsDataFile) {
  Install();
  service_.WriteStr("Program", "Startup File Name", "");
  // A marker on the monitor's side: the last check finds it unchanged although the service's log
  // file base is set below.
  config_.SetLogFileBase("the monitor's");
  UpdateCounter updates;
  OptionsDialog dialog(&service_, OptionsDialog::kService);
  dialog.SetTitle(QStringLiteral("Service's Options"));
  ASSERT_TRUE(dialog.Init());
  dialog.show();
  std::vector<std::string> tree;
  for (COptBaseDialog* page : dialog.TreeOrder()) tree.push_back(page->Name().toStdString());
  EXPECT_EQ((std::vector<std::string>{"General", "Variables", "Logging", "Trace Logging", "Export to HTML"}), tree);
  // These casts are not checked at run time. They rely on the order compared just above, so a
  // change in the order of the pages must be followed here.
  auto* general = static_cast<COptServiceGeneralDialog*>(dialog.TreeOrder()[0]);
  auto* logging = static_cast<COptLoggingDialog*>(dialog.TreeOrder()[2]);
  EXPECT_TRUE(logging->Form().depthEdit->isHidden()) << "the log view's depth is the monitor's alone";
  EXPECT_FALSE(general->Form().computerEdit->text().isEmpty());
  EXPECT_TRUE(boxes_.Shown().empty()) << "the service is there";
  // Selecting a page changes the dialog's help context, and a help file of that name must exist
  // for every row.
  for (int row = 0; row < dialog.Pages().GetSize(); ++row) {
    dialog.Pages().Select(row);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(CORVANE_SOURCE_DIR "/share/help/%1.html").arg(dialog.HelpContext())))
        << tree[static_cast<size_t>(row)];
  }

  // Starts from the Logging page so that the jump is visible: the refusal must bring row 0,
  // General, to the front, because the missing name is there.
  dialog.Pages().Select(2);
  boxes_.Answer(kv::kIdOk);
  dialog.accept();
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ("Data file name is required parameter", boxes_.Shown().back().text.toStdString());
  EXPECT_EQ("Invalid Parameter", boxes_.Shown().back().caption.toStdString());
  EXPECT_EQ(0, dialog.Pages().GetSelected());
  // A refused OK must not tell the listeners of a change.
  EXPECT_EQ(0, updates.updates);

  general->Form().startupCombo->setEditText("/srv/corvane/net.kvd");
  logging->Form().toFileCheck->click();
  logging->Form().baseEdit->setText("service");
  dialog.Form().buttonBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(QDialog::Accepted, dialog.result());
  EXPECT_EQ(1, updates.updates) << "the monitor's listeners hear of it too";
  std::string text;
  // Read with another spelling than the one used to write it above; both reach the same value.
  service_.ReadStr("Program", "Startup file name", "", text);
  EXPECT_EQ("/srv/corvane/net.kvd", text);
  service_.GetLogFileBase(text);
  EXPECT_EQ("service", text);
  config_.GetLogFileBase(text);
  EXPECT_EQ("the monitor's", text) << "the monitor's own options stay";
}

// The service is not installed here. Init() tells so with one box and still succeeds, and the page
// shows the stored file name.
TEST_F(ServiceOptionsTest, AServiceThatIsNotThereIsToldAndThePagesStayUsable) {
  service_.WriteStr("Program", "Startup File Name", "/srv/corvane/net.kvd");
  // Queued before Init(), which is where the box comes up.
  boxes_.Answer(kv::kIdOk);
  OptionsDialog dialog(&service_, OptionsDialog::kService);
  ASSERT_TRUE(dialog.Init());
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ("Error", boxes_.Shown().back().caption.toStdString());
  auto* general = static_cast<COptServiceGeneralDialog*>(dialog.TreeOrder()[0]);
  EXPECT_EQ("/srv/corvane/net.kvd", general->Form().startupCombo->currentText().toStdString());
}

// Uses the page by itself, without the options dialog. The period follows the enable check, while
// the reload time also waits for its own check.
TEST_F(ServiceOptionsTest, TheExportPagesNumbersAndEnabledStates) {
  QWidget window;
  COptExportHtmlDialog page(&service_);
  page.LoadSettings();
  ASSERT_TRUE(page.Create(&window));
  auto& ui = page.Form();
  EXPECT_FALSE(ui.periodEdit->isEnabled());
  ui.enableCheck->click();
  EXPECT_TRUE(ui.periodEdit->isEnabled());
  EXPECT_FALSE(ui.reloadEdit->isEnabled());
  ui.reloadCheck->click();
  EXPECT_TRUE(ui.reloadEdit->isEnabled());
  EXPECT_EQ("60", ui.periodEdit->text().toStdString());

  // Both fields refuse 0 and accept 99999; 100000 is refused for the period.
  const struct {
    QLineEdit* field;
    const char* text;
    bool refused;
  } cases[] = {{ui.periodEdit, "0", true},
               {ui.periodEdit, "100000", true},
               {ui.reloadEdit, "0", true},
               {ui.reloadEdit, "99999", false},
               {ui.periodEdit, "99999", false}};
  for (const auto& c : cases) {
    // Both fields go back to a valid 60 first, so a refusal can come only from the field of the
    // case. Without this the "0" in the reload field would spoil the cases after it.
    ui.periodEdit->setText("60");
    ui.reloadEdit->setText("60");
    c.field->setText(c.text);
    if (c.refused) boxes_.Answer(kv::kIdOk);
    EXPECT_EQ(c.refused, !Ok(page).empty()) << c.field->objectName().toStdString() << " " << c.text;
  }
  ui.periodEdit->setText("99999");
  ui.reloadEdit->setText("99999");
  // The list's index is what gets stored, so 2 is read back below.
  ui.periodTypeCombo->setCurrentIndex(2);
  ui.directoryCombo->setEditText("/var/www/status");
  EXPECT_EQ("", Ok(page));
  page.SaveSettings();
  // The fallbacks from here on differ from the expected values, so a value that was not saved
  // would show.
  EXPECT_EQ(1, service_.ReadInt("Export", "HTML Enabled", 0));
  EXPECT_EQ(99999, service_.ReadInt("Export", "HTML Period", 0));
  EXPECT_EQ(2, service_.ReadInt("Export", "HTML Period Type", 0));
  EXPECT_EQ(99999, service_.ReadInt("Export", "HTML Auto Reload", 0));
  std::string directory;
  service_.ReadStr("Export", "HTML Directory", "", directory);
  EXPECT_EQ("/var/www/status", directory);
}

}  // namespace
