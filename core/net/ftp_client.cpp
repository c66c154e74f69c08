#include "core/net/ftp_client.h"

#include <cstring>

#include "core/net/net_text.h"
#include "core/net/reply_reader.h"

namespace {

constexpr int kPathNotFound = 4097;  // "(FTP) Path doesn't exist on server"
// Listing lines are compared with a file name; longer ones cannot match, so
// only their head is kept.
constexpr size_t kMaxListingLine = 4096;

}  // namespace

FtpClient::FtpClient(const SocketAddress& address, stdl::aptr<Tracer> tracer, int timeoutMs) {
  Greet(std::move(tracer), std::make_shared<SocketAddress>(address), timeoutMs);
}

FtpClient::FtpClient(const std::shared_ptr<SocketAddress>& address, stdl::aptr<Tracer> tracer, int timeoutMs) {
  Greet(std::move(tracer), address, timeoutMs);
}

void FtpClient::Greet(stdl::aptr<Tracer> tracer, const std::shared_ptr<SocketAddress>& address, int timeoutMs) {
  freeReplyLines_ = true;
  SetTracer(std::move(tracer));
  Connect(address, timeoutMs);
  ExpectReply(220);
}

FtpClient::~FtpClient() {
  if (!IsConnected()) return;
  try {
    SendCommand("QUIT");
  } catch (...) {
    // The session is over either way; a stop or a dead line changes nothing.
  }
}

void FtpClient::ReadReply() {
  do {
    ProtocolClient::ReadReply();
  } while (loggedIn_ && ReplyCode() == 230);
}

void FtpClient::Login(const std::string& user, const std::string& password) {
  const bool anonymous = user.empty() || nettext::EqualsNoCase(user, "ftp");
  if (TryLogin(user.empty() ? std::string("ftp") : user, password)) return;
  // "anonymous" is the standard name of the anonymous account; some servers
  // know no other.
  if (anonymous && ReplyCode() == 530 && TryLogin("anonymous", password)) return;
  throw ReplyError();
}

bool FtpClient::TryLogin(const std::string& user, const std::string& password) {
  SendCommand("USER " + user);
  ReadFullReply();
  if (ReplyCode() == 331) {
    SendSecret("PASS " + password);
    ReadFullReply();
  }
  loggedIn_ = ReplyCode() == 230;
  return loggedIn_;
}

void FtpClient::ChangeDirectory(const std::string& directory) {
  SendCommand("CWD " + (directory.empty() ? std::string("/") : directory));
  CheckExact(250);
}

void FtpClient::EnterPassive(TcpSocket& dataSocket) {
  SendCommand("PASV");
  CheckExact(227);
  uint8_t bytes[4];
  uint16_t port = 0;
  if (!ParsePassiveReply(ReplyText(), bytes, &port)) throw ReplyError();
  uint32_t address = 0;
  memcpy(&address, bytes, 4);  // already in network order
  std::shared_ptr<SocketAddress> target;
  if (address == 0)
    target = std::make_shared<SocketAddress>(port, GetSocket().GetPeerAddress()->Address());
  else
    target = std::make_shared<SocketAddress>(port, address);
  dataSocket.Connect(target, Timeout());
}

void FtpClient::NameList() {
  SendCommand("NLST");
  CheckAny({125, 150});
}

void FtpClient::EndTransfer() { CheckAny({226, 250}); }

// ------------------------------------------------------------ FtpSession

FtpSession::Path FtpSession::SplitPath(const std::string& path) {
  std::string text = nettext::Trim(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  Path result;
  if (text.empty() || text.back() == '/') {
    // A directory alone; "pub/docs/" is the directory pub/docs.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    result.directory = text;
    return result;
  }
  size_t slash = text.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    result.fileName = text.substr(slash == 0 ? 1 : 0);
    return result;
  }
  result.directory = text.substr(0, slash);
  result.fileName = text.substr(slash + 1);
  return result;
}

FtpSession::FtpSession(const SocketAddress& address, stdl::aptr<Tracer> tracer)
    : address_(std::make_shared<SocketAddress>(address)), tracer_(std::move(tracer)) {}

FtpSession::FtpSession(std::shared_ptr<SocketAddress> address, stdl::aptr<Tracer> tracer)
    : address_(std::move(address)), tracer_(std::move(tracer)) {}

void FtpSession::CheckPath(const std::string& path, const std::string& user, const std::string& password,
                           int timeoutMs) {
  const Path split = SplitPath(path);
  FtpClient client(address_, tracer_, timeoutMs);
  client.Login(user, password);
  client.ChangeDirectory(split.directory);
  if (split.fileName.empty()) return;

  const std::string wanted = nettext::Trim(split.fileName);
  TcpSocket dataSocket;
  client.EnterPassive(dataSocket);
  isockstream data(dataSocket);
  data.sockbuf()->SetTimeout(client.Timeout() / 1000, client.Timeout() % 1000);
  client.NameList();

  std::string line;
  bool overlong = false;
  char c = 0;
  while (data.get(c)) {
    if (c != '\n') {
      if (line.size() < kMaxListingLine)
        line += c;
      else
        overlong = true;
      continue;
    }
    if (!overlong && nettext::Trim(line) == wanted) return;  // found; QUIT ends the transfer
    line.clear();
    overlong = false;
  }
  if (!overlong && !line.empty() && nettext::Trim(line) == wanted) return;
  // The data connection ends when the server closes it (the socket reports
  // "not connected"); anything else is a failed transfer.
  if (data.bad()) {
    const ESocket* error = data.sockbuf()->LastError();
    if (error == nullptr) throw ESocket(10053);
    if (error->Code() != 10057) throw *error;
  } else {
    throw ESocket(10060);  // nothing arrived within the time-out
  }
  // The listing has ended: close our side before waiting for the final
  // reply. Some servers (proftpd) send it only once the client has closed
  // the data connection, and would otherwise wait out their own time-out.
  dataSocket.Close();
  client.EndTransfer();
  throw EProto(kPathNotFound);
}
