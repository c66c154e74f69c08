#include "core/net/smtp_client.h"

// Crypto++ keeps MD5 among its weak algorithms; CRAM-MD5 needs it all the same.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>

#include <ctime>

#include "core/net/base64.h"
#include "core/net/net_text.h"
#include "core/net/socket_address.h"

namespace {

// EProto codes of the mail client; the messages they carry are their own.
constexpr int kBadAddress = 16385;  // "(SMTP) Bad e-mail address."
constexpr int kBadHeader = 16386;

constexpr const char* kNoAuthNote = "Trying to send w/o auth...";

// Control bytes and the angle brackets would let an address break out of
// "<...>" or out of its command line.
bool IsGoodAddress(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return out;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && nettext::EqualsNoCase(text.substr(0, n), prefix);
}

}  // namespace

SmtpClient::SmtpClient(const std::string& sender) : sender_(sender) {}

SmtpClient::~SmtpClient() = default;

void SmtpClient::AddRecipient(int kind, const std::string& address) {
  std::deque<std::string>* list = nullptr;
  switch (kind) {
    case kTo:
      list = &to_;
      break;
    case kCc:
      list = &cc_;
      break;
    case kBcc:
      list = &bcc_;
      break;
    default:
      return;
  }
  // Lists typed by hand carry blanks around their addresses: "a@x; b@y".
  std::string trimmed = nettext::Trim(address);
  if (trimmed.empty()) return;
  list->push_front(std::move(trimmed));
}

const std::deque<std::string>& SmtpClient::Recipients(int kind) const {
  switch (kind) {
    case kCc:
      return cc_;
    case kBcc:
      return bcc_;
    default:
      return to_;
  }
}

void SmtpClient::SetHeader(const std::string& name, const std::string& value) {
  for (auto& header : headers_) {
    if (nettext::EqualsNoCase(header.first, name.c_str())) {
      header.second = value;
      return;
    }
  }
  headers_.emplace_front(name, value);
}

std::string SmtpClient::GreetingDomain() const {
  size_t at = sender_.find('@');
  if (at != std::string::npos && at + 1 < sender_.size()) return sender_.substr(at + 1);
  return GetLocalHostName();
}

void SmtpClient::Validate() const {
  auto check = [](const std::string& address) {
    if (!IsGoodAddress(address)) {
      EProto error(kBadAddress);
      error.AddText((" \"" + Printable(address) + "\"").c_str());
      throw error;
    }
  };
  check(sender_);
  for (const auto* list : {&to_, &cc_, &bcc_}) {
    for (const std::string& address : *list) check(address);
  }
  for (const auto& [name, value] : headers_) {
    bool goodName = !name.empty();
    for (unsigned char c : name) goodName = goodName && c > 0x20 && c < 0x7F && c != ':';
    if (!goodName) throw EProto(kBadHeader, "Bad mail header name \"" + Printable(name) + "\"");
    if (value.find_first_of("\r\n") != std::string::npos)
      throw EProto(kBadHeader, "The mail header \"" + name + "\" holds a line break");
  }
}

void SmtpClient::Send(const SocketAddress& address, int timeoutMs) {
  // Everything that cannot be written is refused before the server sees a byte.
  Validate();

  Connect(address, timeoutMs);
  ExpectReply(220);

  // EHLO, so that the server lists its extensions (AUTH among them); a server
  // that does not know it refuses it with a 5xx and gets HELO.
  const std::string domain = GreetingDomain();
  SendCommand("EHLO " + domain);
  ReadFullReply();
  if (ReplyCode() != 250) {
    if (ReplyCode() < 500 || ReplyCode() > 599) throw ReplyError();
    SendCommand("HELO " + domain);
    ExpectReply(250);
  }
  if (authenticate_) {
    // A copy: the exchanges read replies of their own.
    const std::vector<std::string> greetingLines = ReplyLines();
    Authenticate(greetingLines);
  }

  SendCommand("MAIL FROM:<" + sender_ + ">");
  Check(250);
  for (const auto* list : {&to_, &cc_, &bcc_}) {
    for (const std::string& recipient : *list) {
      // No blank after the colon: servers that read RFC 5321 strictly
      // refuse "RCPT TO: <...>".
      SendCommand("RCPT TO:<" + recipient + ">");
      CheckAny({250, 251});  // 251: not local, will be forwarded
    }
  }
  SendCommand("DATA");
  Check(354);

  std::string data = HeaderBlock();
  if (body_) {
    data += "\r\n";
    data += EncodeBody(*body_);
  }
  data += ".\r\n";
  SendRaw(data);
  Check(250);

  SendCommand("QUIT");
}

std::string SmtpClient::HeaderBlock() const {
  std::string block = "From: " + sender_ + "\r\n";
  // Lists are folded before a line grows past 78 characters.
  auto addressLine = [&block](const char* name, const std::deque<std::string>& list) {
    if (list.empty()) return;
    std::string line = std::string(name) + ": ";
    size_t lineStart = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      std::string item = "<" + list[i] + ">";
      if (i > 0) {
        line += ",";
        if (line.size() - lineStart + 1 + item.size() > 78) {
          line += "\r\n";
          lineStart = line.size();
        }
        line += " ";
      }
      line += item;
    }
    block += line + "\r\n";
  };
  addressLine("To", to_);
  addressLine("Cc", cc_);
  // Bcc stays off the header: the other recipients must not see it.
  bool hasDate = false;
  for (const auto& header : headers_) hasDate = hasDate || nettext::EqualsNoCase(header.first, "Date");
  if (!hasDate) block += "Date: " + DateHeaderValue() + "\r\n";
  for (const auto& [name, value] : headers_) block += name + ": " + value + "\r\n";
  return block;
}

std::string SmtpClient::EncodeBody(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32 + 2);
  bool lineStart = true;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    // A line of "." alone would end the data; every leading "." is doubled
    // and the server takes one away.
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  out += "\r\n";
  return out;
}

std::string SmtpClient::DateHeaderValue() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // Names written out: the mail format wants English whatever the locale.
  return nettext::FormatText("%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7], local.tm_mday,
                             kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                             local.tm_sec, sign, offset / 60, offset % 60);
}

bool SmtpClient::Authenticate(const std::vector<std::string>& lines) {
  std::vector<std::string> mechanisms;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    // "AUTH=" is how some older servers repeat the line for older clients.
    if (StartsWithNoCase(*line, "AUTH ") || StartsWithNoCase(*line, "AUTH=")) {
      std::string rest = line->substr(5);
      size_t pos = 0;
      while (pos < rest.size()) {
        size_t end = rest.find(' ', pos);
        if (end == std::string::npos) end = rest.size();
        if (end > pos) mechanisms.push_back(nettext::MakeUpper(rest.substr(pos, end - pos)));
        pos = end + 1;
      }
      break;
    }
  }
  for (const std::string& mechanism : mechanisms) {
    bool done = false;
    if (mechanism == "CRAM-MD5")
      done = AuthCramMd5();
    else if (mechanism == "PLAIN")
      done = AuthPlain();
    else if (mechanism == "LOGIN")
      done = AuthLogin();
    if (done) return true;
  }
  LogWarning("There were no compatible authentication mechanisms detected");
  return false;
}

bool SmtpClient::AuthLogin() {
  SendCommand("AUTH LOGIN");
  ReadFullReply();
  if (ReplyCode() != 334) return false;
  SendSecret(Base64Encode(userName_));
  ReadFullReply();
  if (ReplyCode() != 334) return false;
  SendSecret(Base64Encode(password_));
  ReadFullReply();
  if (ReplyCode() != 235) WarnReply(kNoAuthNote);
  return true;
}

bool SmtpClient::AuthPlain() {
  SendCommand("AUTH PLAIN");
  ReadFullReply();
  if (ReplyCode() != 334) return false;
  std::string credentials;
  credentials += '\0';
  credentials += userName_;
  credentials += '\0';
  credentials += password_;
  SendSecret(Base64Encode(credentials));
  ReadFullReply();
  if (ReplyCode() != 235) WarnReply(kNoAuthNote);
  return true;
}

bool SmtpClient::AuthCramMd5() {
  SendCommand("AUTH CRAM-MD5");
  ReadFullReply();
  if (ReplyCode() != 334) return false;
  std::optional<std::string> challenge = Base64Decode(nettext::Trim(ReplyText()));
  if (!challenge || challenge->empty())
    throw EProto(ReplyCode(), "The SMTP server's CRAM-MD5 challenge is not Base64: \"" + Printable(ReplyText()) + "\"");
  SendSecret(Base64Encode(CramMd5Response(userName_, password_, *challenge)));
  ReadFullReply();
  if (ReplyCode() != 235) WarnReply(kNoAuthNote);
  return true;
}

std::string SmtpClient::CramMd5Response(const std::string& user, const std::string& password,
                                        const std::string& challenge) {
  CryptoPP::HMAC<CryptoPP::Weak::MD5> hmac(reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size());
  hmac.Update(reinterpret_cast<const CryptoPP::byte*>(challenge.data()), challenge.size());
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  hmac.Final(digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out = user + " ";
  for (CryptoPP::byte b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
