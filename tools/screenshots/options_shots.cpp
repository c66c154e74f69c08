// The options dialog, once per page, over sample settings, and the
// edit-variable dialog.
#include <fstream>
#include <memory>

#include "core/model/configurator.h"
#include "core/model/global_variables.h"
#include "monitor/dialogs/options/edit_variable_dialog.h"
#include "monitor/dialogs/options/options_dialog.h"
#include "tests/support/peers/dbus_fixture.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"

namespace {

// Opens the options dialog at a given page over sample settings, for the application or for the
// service. One helper prepares the settings, picks the configurator for the chosen set, builds the
// dialog and selects the page; the service pages first need a unit registered on the test bus. The
// application's sample values are written once and shared by the option pictures that follow.
support_test::TemporaryHives& Hives() {
  static support_test::TemporaryHives hives;
  return hives;
}

void Settings() {
  static bool done = false;
  cfg::Configurator& config = cfg::GetCfgr("Application");
  // Set again on every call, since main_window_shots.cpp sets a root on the same configurator;
  // only the values below are written once.
  config.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
  if (done) return;
  done = true;
  const std::string variables = Hives().Dir() + "/variables.txt";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the settings name it.
  std::ofstream(variables) << "Admins = ops@example.org, net@example.org\nGateway = 192.0.2.1\nPager = +1 555 0100\n";
  config.WriteInt("Variables", "Load", 1);
  config.WriteStr("Variables", "File Name", variables.c_str());
  config.SetProgLoadStartupFile(true);
  config.SetProgStartupFile("/srv/corvane/head-office.kvd");
  config.SetAlertRepository("/srv/corvane/alerts.rpa");
  config.WriteInt("Program", "Delay Checks Start", 30);
  config.SetProxyAddress("proxy.example.org");
  config.SetProxyPort(3128);
  config.SetSmtpAddress("mail.example.org");
  config.SetSmtpPort(587);
  config.SetSmtpTimeout(60);
  config.SetSmtpUser("monitor");
  config.SetSmtpPassword("secret");
  config.SetLog2File(true);
  config.SetLogFileBase("corvane");
  config.SetLogFileDir("/var/log/corvane");
  config.SetSyslogAddress("loghost.example.org");
  config.SetSMTPTrace(true);
  config.WriteStr("HTTP(S)", "User Agent Info", "Mozilla/5.0 (X11; Linux x86_64) Corvane");
}

// The service's pages look for the service: on the systemd double.
bool ServiceInstalled() {
  static peers_test::DbusPeer peer;
  // Worked out once: a failure is remembered, and no later service picture tries again. Both calls
  // tell success by an empty string, and the unit is added only when the bus has started.
  static const bool installed =
      peer.Start().empty() && peer.AddUnit("Corvane.service", R"({"Description": "Corvane service"})").empty();
  return installed;
}

// A row belongs to its set: row 4 is the user agent page for the application but the HTML export
// page for the service. Returns null when the service cannot be set up, which main reports as
// nothing drawn and counts as a failure.
std::unique_ptr<QWidget> OptionsAt(int set, int row) {
  Settings();
  if (set == OptionsDialog::kService) {
    if (!ServiceInstalled()) return nullptr;
    cfg::Configurator& service = cfg::GetCfgr("CorvaneSrvCfgr");
    service.SetConfigRoot(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters", nullptr);
    service.WriteStr("Program", "Startup File Name", "/srv/corvane/head-office.kvd");
    service.WriteInt("Export", "HTML Enabled", 1);
    service.WriteStr("Export", "HTML Directory", "/var/www/corvane");
  }
  cfg::Configurator* config = &cfg::GetCfgr(set == OptionsDialog::kService ? "CorvaneSrvCfgr" : "Application");
  auto dialog = std::make_unique<OptionsDialog>(config, set);
  if (set == OptionsDialog::kService) dialog->SetTitle(QStringLiteral("Service's Options"));
  dialog->Init();
  dialog->Pages().Select(row);
  return dialog;
}

}  // namespace

// The rows are positions, so a page inserted into the dialog shifts those after it, and the
// pictures would show other pages under their old names.
CORVANE_SHOT(options_general) { return OptionsAt(OptionsDialog::kApplication, 0); }
CORVANE_SHOT(options_variables) { return OptionsAt(OptionsDialog::kApplication, 1); }
CORVANE_SHOT(options_notifications) { return OptionsAt(OptionsDialog::kApplication, 2); }
CORVANE_SHOT(options_connections) { return OptionsAt(OptionsDialog::kApplication, 3); }
CORVANE_SHOT(options_user_agent) { return OptionsAt(OptionsDialog::kApplication, 4); }
CORVANE_SHOT(options_logging) { return OptionsAt(OptionsDialog::kApplication, 5); }
CORVANE_SHOT(options_trace) { return OptionsAt(OptionsDialog::kApplication, 6); }
CORVANE_SHOT(options_syslog) { return OptionsAt(OptionsDialog::kApplication, 7); }

CORVANE_SHOT(options_service_general) { return OptionsAt(OptionsDialog::kService, 0); }
CORVANE_SHOT(options_service_logging) { return OptionsAt(OptionsDialog::kService, 2); }
CORVANE_SHOT(options_export_html) { return OptionsAt(OptionsDialog::kService, 4); }

CORVANE_SHOT(edit_variable) {
  // Static because the dialog is shown after this function has returned.
  static CGlobalVariableArray variables;
  auto dialog = std::make_unique<CEditVariableDialog>(nullptr, variables);
  dialog->SetCaption(QStringLiteral("Edit Variable - Admins"));
  dialog->SetName(QStringLiteral("Admins"));
  dialog->SetValue(QStringLiteral("ops@example.org, net@example.org"));
  return dialog;
}
