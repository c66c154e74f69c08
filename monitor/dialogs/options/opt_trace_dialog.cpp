/*
 * Keeps three on/off switches, one per traced protocol, as boolean properties and moves them
 * between the page and its configurator. Load and Save address them by the ids the constructor
 * registers, so another protocol needs a line in all three places. The page reads and writes only
 * the configurator it was made with, which lets the monitor's and the service's options both use
 * it.
 */
#include "monitor/dialogs/options/opt_trace_dialog.h"

#include "core/model/configurator.h"
#include "ui_opt_trace_dialog.h"

COptTraceDialog::COptTraceDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptTraceDialog>()) {
  RegisterBool("SMTP", kIdSmtp);
  RegisterBool("FTP", kIdFtp);
  RegisterBool("HTTP", kIdHttp);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Trace Logging"));
  SetDescription(QStringLiteral(
      "In this window you can specify parameters for logging traces\r\nTrace files can be found at standard log "
      "directory you have configured in logging options page"));
}

COptTraceDialog::~COptTraceDialog() = default;

void COptTraceDialog::Load(cfg::Configurator& configurator) {
  SetBool(kIdSmtp, configurator.GetSMTPTrace());
  SetBool(kIdFtp, configurator.GetFTPTrace());
  SetBool(kIdHttp, configurator.GetHTTPTrace());
}

void COptTraceDialog::Save(cfg::Configurator& configurator) {
  configurator.SetSMTPTrace(GetBool(kIdSmtp));
  configurator.SetFTPTrace(GetBool(kIdFtp));
  configurator.SetHTTPTrace(GetBool(kIdHttp));
}
