// The settings pages of the alert types, each filled with a sample alert's
// values at the size the check dialog gives its pages.
#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/model/alert_types.h"
#include "tools/screenshots/shots.h"

namespace {

// The page of type over a new alert of the type, after sample.
template <class Sample>
std::unique_ptr<QWidget> AlertPageWindow(AlertType type, Sample sample) {
  // AlertClassOf gives a creating function for the type, called here with a null argument. The
  // shared pointer takes over the new alert at once.
  std::shared_ptr<IAlertItem> alert(AlertClassOf(type)(nullptr));
  // The values go in before the page exists, so the page is built over a filled alert rather than
  // a default one.
  sample(*alert);
  std::unique_ptr<ExDialog> page = tesselui::MakeAlertPage(type, {alert.get()});
  // The page was given only a plain pointer to the alert. Handing the shared pointer on with the
  // page keeps the alert alive after this function returns; without it the page would point at a
  // deleted object.
  return shots::PageWindow(std::move(page), alert);
}

}  // namespace

CORVANE_SHOT(alert_page_sound) {
  return AlertPageWindow(atPlaySound, [](_data::BaseData& b) {
    b.SetString(_data::IDP_SOUND_FILENAME, "/usr/share/sounds/alsa/Front_Center.wav");
  });
}

CORVANE_SHOT(alert_page_restart) {
  return AlertPageWindow(atRestartComputer, [](_data::BaseData& b) {
    // The name between percent signs is stored as plain text; nothing here expands it.
    b.SetString(_data::IDP_RESTART_COMPUTER_NAME, "%COMPUTERNAME%");
    b.SetString(_data::IDP_RESTART_MESSAGE, "The monitor restarts this machine: %Description% has failed.");
    b.SetLong(_data::IDP_RESTART_TIMEOUT, 60);
  });
}

CORVANE_SHOT(alert_page_syslog) {
  return AlertPageWindow(atSyslog, [](_data::BaseData& b) {
    b.SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
    b.SetLong(_data::IDP_SYSLOG_PORT, 514);
    // Both messages use facility 16 and differ in level: 3 for down, 5 for up. In syslog a lower
    // level is more severe, so the failure ranks above the recovery.
    b.SetLong(_data::IDP_SYSLOG_DOWN_FACILITY, 16);
    b.SetLong(_data::IDP_SYSLOG_DOWN_LEVEL, 3);
    b.SetLong(_data::IDP_SYSLOG_UP_FACILITY, 16);
    b.SetLong(_data::IDP_SYSLOG_UP_LEVEL, 5);
  });
}

CORVANE_SHOT(alert_page_command) {
  return AlertPageWindow(atExecuteCommand, [](_data::BaseData& b) {
    b.SetString(_data::IDP_CMD_COMMAND, "/usr/local/bin/page-oncall --host %Address%");
    b.SetBool(_data::IDP_CMD_USE_STARTUP_DIR, true);
    b.SetString(_data::IDP_CMD_DIRECTORY, "/var/lib/corvane/");
    // The priority is written with SetByte, unlike the SetLong numbers in the samples above; the
    // setter has to suit the type of the property.
    b.SetByte(_data::IDP_CMD_PRIORITY, 1);
    b.SetBool(_data::IDP_CMD_BLOCKED, true);
  });
}

CORVANE_SHOT(alert_page_event_log) {
  return AlertPageWindow(atEventLog, [](_data::BaseData& b) {
    b.SetLong(_data::IDP_EVA_EVENT_TYPE, 1);
    b.SetLong(_data::IDP_EVA_EVENT_ID, 1001);
    b.SetString(_data::IDP_EVA_MESSAGE, "Check %Description% on %Address% failed:\n%LastError%");
  });
}

CORVANE_SHOT(alert_page_service) {
  return AlertPageWindow(atNtService, [](_data::BaseData& b) {
    b.SetString(_data::IDP_NSA_SERVICE_NAME, "nginx");
    b.SetLong(_data::IDP_NSA_STATUS, 0);
    b.SetBool(_data::IDP_NSA_STOP_FIRST, true);
    b.SetString(_data::IDP_NSA_ARGUMENTS, "--verbose");
  });
}

CORVANE_SHOT(alert_page_sql) {
  return AlertPageWindow(atSqlScript, [](_data::BaseData& b) {
    b.SetByte(_data::IDP_SQL_ENGINE, 0);
    b.SetString(_data::IDP_SQL_DATABASE_NAME, "inventory");
    b.SetString(_data::IDP_SQL_LOGIN_NAME, "monitor");
    b.SetString(_data::IDP_SQL_PASSWORD, "secret");
    // The script holds a line break, so the sample covers more than one line of text, and its
    // placeholder sits inside SQL quotes.
    b.SetString(_data::IDP_SQL_SCRIPT, "INSERT INTO outages (host, at)\nVALUES ('%Address%', CURRENT_TIMESTAMP);");
  });
}

CORVANE_SHOT(alert_page_mail) {
  return AlertPageWindow(atSendMail, [](_data::BaseData& b) {
    b.SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
    // Two recipients share one string, parted by a semicolon.
    b.SetString(_data::IDP_MAIL_TO, "ops@example.org;noc@example.org");
    b.SetString(_data::IDP_MAIL_SUBJECT, "[Corvane] %Description% is %Status%");
    b.SetString(_data::IDP_MAIL_BODY, "Host: %Address%\nSince: %LastFailTime%\n%LastError%");
    b.SetString(_data::IDP_MAIL_SMTP_SERVER, "smtp.example.org");
    b.SetLong(_data::IDP_MAIL_SMTP_PORT, 25);
    b.SetLong(_data::IDP_MAIL_SMTP_TIMEOUT, 60);
    b.SetString(_data::IDP_MAIL_SMTP_USER, "alerts");
    b.SetString(_data::IDP_MAIL_SMTP_PASS, "secret");
  });
}
