// The mail alert: one SMTP session per run, its texts expanded with the
// check's values.
#include <algorithm>
#include <climits>

#include "core/engine/safe_thread.h"
#include "core/engine/settings_tracer.h"
#include "core/engine/type_runs.h"
#include "core/model/alert_types.h"
#include "core/model/configurator.h"
#include "core/model/recent_event_log.h"
#include "core/net/smtp_client.h"
#include "core/net/socket_address.h"

void RunSendMailAlert(SendMailAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  SmtpClient client(alert.ProcessNamedItems(alert.get_MailFrom4180()));
  // Resolved here: a name that does not resolve ends the run before a byte
  // is sent.
  const int32_t port = alert.get_SmtpPort4176();
  const SocketAddress address(alert.ProcessNamedItems(alert.get_SmtpServer4175()),
                              static_cast<uint16_t>(std::clamp<int32_t>(port, 0, 65535)));
  const std::string body = alert.ProcessNamedItems(alert.get_MailBody4182());
  // A check value with a line break (a multi-line "Last Error") must not
  // start a header of its own, nor make the client refuse the mail.
  const std::string subject = SendMailAlert::OneLine(alert.ProcessNamedItems(alert.get_MailSubject4181()));

  const std::string user = alert.get_SmtpUser4192();
  if (!user.empty()) {
    client.SetUserName(alert.ProcessNamedItems(user));
    // The password is used as stored: a "%" in it is no variable.
    client.SetPassword(alert.get_SmtpPass4193());
    client.SetAuthenticate(true);
  }
  client.SetBody(body);
  client.SetHeader("Subject", subject);

  // The client puts each address at the front of its list, so they are
  // given last to first and go out in the order of the setting.
  const std::pair<int, std::string> lists[] = {{SmtpClient::kTo, alert.get_MailTo4177()},
                                               {SmtpClient::kCc, alert.get_MailCc4178()},
                                               {SmtpClient::kBcc, alert.get_MailBcc4179()}};
  for (const auto& [kind, setting] : lists) {
    const std::vector<std::string> addresses = SendMailAlert::SplitSemicolonList(alert.ProcessNamedItems(setting));
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) client.AddRecipient(kind, *it);
  }

  client.SetTracer(SettingsTracer("smtp.log", &CheckSettings::smtpTrace));
  const int64_t timeoutMs = static_cast<int64_t>(alert.get_SmtpTimeout4183()) * 1000;
  client.Send(address, static_cast<int>(std::clamp<int64_t>(timeoutMs, INT_MIN, INT_MAX)));
}
