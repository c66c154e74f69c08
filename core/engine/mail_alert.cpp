// The mail alert: one SMTP session per run, its texts expanded with the
// check's values.
#include <algorithm>
#include <climits>

#include "core/engine/safe_thread.h"
#include "core/engine/smtp_client.h"
#include "core/engine/socket_address.h"
#include "core/engine/tracer.h"
#include "core/model/alert_types.h"
#include "core/model/configurator.h"
#include "core/model/recent_event_log.h"

std::vector<std::string> SendMailAlert::SplitSemicolonList(const std::string& text) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(';', begin);
    const std::string piece = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) return pieces;
    begin = end + 1;
  }
}

std::string SendMailAlert::OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += text[i];
    }
  }
  return line;
}

std::string SendMailAlert::GetInfo() const { return get_MailTo4177(); }

void SendMailAlert::Run() {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  SmtpClient client(ProcessNamedItems(get_MailFrom4180()));
  // Resolved here: a name that does not resolve ends the run before a byte
  // is sent.
  const int32_t port = get_SmtpPort4176();
  const SocketAddress address(ProcessNamedItems(get_SmtpServer4175()),
                              static_cast<uint16_t>(std::clamp<int32_t>(port, 0, 65535)));
  const std::string body = ProcessNamedItems(get_MailBody4182());
  // A check value with a line break (a multi-line "Last Error") must not
  // start a header of its own, nor make the client refuse the mail.
  const std::string subject = OneLine(ProcessNamedItems(get_MailSubject4181()));

  const std::string user = get_SmtpUser4192();
  if (!user.empty()) {
    client.SetUserName(ProcessNamedItems(user));
    // The password is used as stored: a "%" in it is no variable.
    client.SetPassword(get_SmtpPass4193());
    client.SetAuthenticate(true);
  }
  client.SetBody(body);
  client.SetHeader("Subject", subject);

  // The client puts each address at the front of its list, so they are
  // given last to first and go out in the order of the setting.
  const std::pair<int, std::string> lists[] = {
      {SmtpClient::kTo, get_MailTo4177()}, {SmtpClient::kCc, get_MailCc4178()}, {SmtpClient::kBcc, get_MailBcc4179()}};
  for (const auto& [kind, setting] : lists) {
    const std::vector<std::string> addresses = SplitSemicolonList(ProcessNamedItems(setting));
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) client.AddRecipient(kind, *it);
  }

  client.SetTracer(SettingsTracer("smtp.log", &cfg::Configurator::GetSMTPTrace));
  const int64_t timeoutMs = static_cast<int64_t>(get_SmtpTimeout4183()) * 1000;
  client.Send(address, static_cast<int>(std::clamp<int64_t>(timeoutMs, INT_MIN, INT_MAX)));
}
