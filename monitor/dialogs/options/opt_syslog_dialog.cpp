/*
 * Holds the syslog server's address and port, and one facility and one level each for the "up" and
 * "down" messages. The constructor registers the six properties with their limits. Load turns what
 * the configurator has stored into values those limits accept, and Save writes the properties
 * back, so the ranges here and the conversions in Load have to agree.
 */
#include "monitor/dialogs/options/opt_syslog_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"
#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "ui_opt_syslog_dialog.h"

COptSyslogDialog::COptSyslogDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptSyslogDialog>()) {
  options::RegisterText(*this, "Server Address", kIdAddress);
  // A port is 1 to 65535: 0 names none.
  options::RegisterRange(*this, "Port", kIdPort, 1, 65535, 514);
  // Facilities and levels are kept as positions in a list counted from 0, so the highest one
  // allowed is the count less one.
  constexpr int kLastFacility = CSyslogAlertDialog::kFacilities - 1;
  constexpr int kLastLevel = CSyslogAlertDialog::kLevels - 1;
  options::RegisterRange(*this, "Up Facility", kIdUpFacility, 0, kLastFacility, kDefaultFacility);
  options::RegisterRange(*this, "Up Level", kIdUpLevel, 0, kLastLevel, kDefaultUpLevel);
  options::RegisterRange(*this, "Down Facility", kIdDownFacility, 0, kLastFacility, kDefaultFacility);
  options::RegisterRange(*this, "Down Level", kIdDownLevel, 0, kLastLevel, kDefaultDownLevel);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Syslog"));
  SetDescription(QStringLiteral(
      "Corvane is able to log the status of the hosts to a Syslog daemon\r\nNOTE: Syslog is a standard UNIX daemon "
      "that keeps logs."));
  ui_->addressButton->SetType(tesselui::CStdButton::kComputer);
  connect(ui_->addressButton, &QAbstractButton::clicked, this, [this] { tesselui::BrowseMachine(ui_->addressCombo); });
}

COptSyslogDialog::~COptSyslogDialog() = default;

void COptSyslogDialog::Load(cfg::Configurator& configurator) {
  SetString(kIdAddress, options::Text(configurator, &cfg::Configurator::GetSyslogAddress));
  // A stored port outside 1 to 65535, such as 0 or 70000, becomes 514. The limits repeat those of
  // the registration; wider ones here would load a port that the page's own check on OK refuses.
  SetLong(kIdPort, options::InRangeOr(configurator.GetSyslogPort(), 1, 65535, 514));
  // These are a new syslog alert's values, and a value outside a list (the
  // store's default level 10 among them) is sent as the sender takes it:
  // the page shows that entry, so that OK changes nothing a new alert sends.
  SetLong(kIdDownFacility, CSyslogAlertDialog::FacilityEntryOf(configurator.GetSyslogDownFacility()));
  SetLong(kIdUpFacility, CSyslogAlertDialog::FacilityEntryOf(configurator.GetSyslogUpFacility()));
  SetLong(kIdDownLevel, CSyslogAlertDialog::LevelEntryOf(configurator.GetSyslogDownLevel()));
  SetLong(kIdUpLevel, CSyslogAlertDialog::LevelEntryOf(configurator.GetSyslogUpLevel()));
}

void COptSyslogDialog::Save(cfg::Configurator& configurator) {
  configurator.SetSyslogAddress(GetString(kIdAddress));
  configurator.SetSyslogPort(GetLong(kIdPort));
  // What goes back is the list entry, not the number once read: a stored value outside its list is
  // replaced by its entry when the page is saved.
  configurator.SetSyslogDownFacility(GetLong(kIdDownFacility));
  configurator.SetSyslogUpFacility(GetLong(kIdUpFacility));
  configurator.SetSyslogDownLevel(GetLong(kIdDownLevel));
  configurator.SetSyslogUpLevel(GetLong(kIdUpLevel));
}
