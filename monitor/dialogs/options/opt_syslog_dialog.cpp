#include "monitor/dialogs/options/opt_syslog_dialog.h"

#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/model/configurator.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "ui_opt_syslog_dialog.h"

COptSyslogDialog::COptSyslogDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptSyslogDialog>()) {
  options::RegisterText(*this, "Server Address", kIdAddress);
  options::RegisterRange(*this, "Port", kIdPort, 0, 65535, 514);
  options::RegisterRange(*this, "Up Facility", kIdUpFacility, 0, kFacilities - 1, kDefaultFacility);
  options::RegisterRange(*this, "Up Level", kIdUpLevel, 0, kLevels - 1, kDefaultUpLevel);
  options::RegisterRange(*this, "Down Facility", kIdDownFacility, 0, kFacilities - 1, kDefaultFacility);
  options::RegisterRange(*this, "Down Level", kIdDownLevel, 0, kLevels - 1, kDefaultDownLevel);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Syslog"));
  SetDescription(QStringLiteral(
      "Sellam is able to log the status of the hosts to a Syslog daemon\r\nNOTE: Syslog is a standard UNIX daemon "
      "that keeps logs."));
  ui_->addressButton->SetType(tesselui::CStdButton::kComputer);
  connect(ui_->addressButton, &QAbstractButton::clicked, this, [this] { tesselui::BrowseMachine(ui_->addressCombo); });
}

COptSyslogDialog::~COptSyslogDialog() = default;

void COptSyslogDialog::Load(cfg::Configurator& configurator) {
  SetString(kIdAddress, options::Text(configurator, &cfg::Configurator::GetSyslogAddress));
  SetLong(kIdPort, options::InRangeOr(configurator.GetSyslogPort(), 0, 65535, 514));
  // A value that names no entry of its list (the store's default among
  // them) selects the page's own default, so a save never stores "none".
  SetLong(kIdDownFacility,
          options::InRangeOr(configurator.GetSyslogDownFacility(), 0, kFacilities - 1, kDefaultFacility));
  SetLong(kIdUpFacility, options::InRangeOr(configurator.GetSyslogUpFacility(), 0, kFacilities - 1, kDefaultFacility));
  SetLong(kIdDownLevel, options::InRangeOr(configurator.GetSyslogDownLevel(), 0, kLevels - 1, kDefaultDownLevel));
  SetLong(kIdUpLevel, options::InRangeOr(configurator.GetSyslogUpLevel(), 0, kLevels - 1, kDefaultUpLevel));
}

void COptSyslogDialog::Save(cfg::Configurator& configurator) {
  configurator.SetSyslogAddress(GetString(kIdAddress));
  configurator.SetSyslogPort(GetLong(kIdPort));
  configurator.SetSyslogDownFacility(GetLong(kIdDownFacility));
  configurator.SetSyslogUpFacility(GetLong(kIdUpFacility));
  configurator.SetSyslogDownLevel(GetLong(kIdDownLevel));
  configurator.SetSyslogUpLevel(GetLong(kIdUpLevel));
}
