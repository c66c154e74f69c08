// The SMTP client: sends one mail per session for the mail alert.
//
// The session greets with EHLO (HELO when the server refuses it), logs in
// with CRAM-MD5, PLAIN or LOGIN when asked to and the server offers one of
// them, names the sender and the recipients, sends the header block and the
// body, and quits. Bcc recipients receive the mail but appear in no header.
//
// Wire texts: "EHLO <domain>", "MAIL FROM:<sender>", "RCPT TO:<address>",
// "DATA", headers "From: <sender>", "To: <a>, <b>", "Cc: ...", "Date: ...",
// then the caller's headers, an empty line and the body (lines ending in
// CR LF, a leading "." doubled), ".", "QUIT".
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/net/protocol_client.h"

class SmtpClient : public ProtocolClient {
 public:
  enum RecipientKind : int { kTo = 0, kCc = 1, kBcc = 2 };

  explicit SmtpClient(const std::string& sender);
  ~SmtpClient() override;

  const char* ProtocolName() const override { return "SMTP"; }

  // kind kTo, kCc or kBcc (others are ignored). Blanks around the address are
  // dropped and an empty address is ignored; each address goes to the front
  // of its list, so the last added is sent first.
  void AddRecipient(int kind, const std::string& address);
  // Replaces the value of a header of that name (ignoring case), else puts
  // a new header at the front.
  void SetHeader(const std::string& name, const std::string& value);

  void SetBody(const std::string& body) { body_ = body; }
  void SetUserName(const std::string& user) { userName_ = user; }
  void SetPassword(const std::string& password) { password_ = password; }
  void SetAuthenticate(bool authenticate) { authenticate_ = authenticate; }

  const std::deque<std::string>& Recipients(int kind) const;
  const std::deque<std::pair<std::string, std::string>>& Headers() const { return headers_; }

  // Runs the session. Throws EProto (a refused step: the reply's code and
  // text; 16385 "Bad e-mail address." or 16386 for a header that cannot be
  // written, before anything is sent) or ESocket; a stop of the worker ends
  // it with std_error::TerminateEvent.
  void Send(const SocketAddress& address, int timeoutMs);

  // Logs in with the first mechanism of the server's "AUTH" line (searched
  // from the last of lines) that this client knows; false when none took
  // the credentials. A refusal is a warning, not an error.
  bool Authenticate(const std::vector<std::string>& lines);

  // The domain the greeting names: the sender's part after its first "@",
  // else the local host name.
  std::string GreetingDomain() const;
  // The body as it goes on the wire (before the final "."): every line
  // ending made CR LF, a "." at the start of a line doubled, a CR LF after
  // the last line.
  static std::string EncodeBody(const std::string& body);
  // CRAM-MD5's answer: user, a blank, HMAC-MD5 of the challenge keyed with
  // the password as 32 lower-case hexadecimal digits.
  static std::string CramMd5Response(const std::string& user, const std::string& password,
                                     const std::string& challenge);
  // "Thu, 01 Feb 2024 13:05:09 +0100" for now, in this computer's time zone.
  static std::string DateHeaderValue();

 private:
  bool AuthLogin();
  bool AuthPlain();
  bool AuthCramMd5();
  void Validate() const;
  std::string HeaderBlock() const;

  std::deque<std::pair<std::string, std::string>> headers_;
  std::deque<std::string> to_;
  std::deque<std::string> cc_;
  std::deque<std::string> bcc_;
  std::string sender_;
  std::optional<std::string> body_;
  bool authenticate_ = false;
  std::string userName_;
  std::string password_;
};
