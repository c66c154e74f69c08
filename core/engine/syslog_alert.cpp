// The syslog alert: one datagram to the syslog server, with the facility and
// level of the owning check's state.
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "core/model/alert_types.h"
#include "core/model/proto_item.h"
#include "core/net/syslog_sender.h"
#include "system/system_error.h"

void RunSyslogAlert(SyslogAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  // The message is the check's: its placeholders (%h, %d, %p, %s) are filled.
  const std::string message = alert.FormatCheckMessage(alert.get_Message4129());
  // A restoration finds the check OK already; a failure, or an alert run
  // outside a check, reports the check down.
  const bool up = alert.owner() != nullptr && alert.owner()->persistent_status() == osOk;
  // The settings hold entries of the pages' lists; the wire wants numbers.
  const int facility =
      SyslogSender::FacilityOfListEntry(up ? alert.get_UpFacility4188() : alert.get_DownFacility4186());
  const int level = SyslogSender::SeverityOfListEntry(up ? alert.get_UpLevel4189() : alert.get_DownLevel4187());

  // The sender stays silent; an unsent message is still this run's failure.
  SyslogSender sender;
  if (!sender.Send(alert.get_SLServer4184(), alert.get_SLPort4185(), facility, level, message))
    throw bastrel::SystemError();
}
