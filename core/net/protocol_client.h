// The base of the line-protocol clients (SMTP, FTP): a TCP socket with its
// stream, the reader of numbered replies and the lines of the last reply.
//
// Every read takes one whole reply, however many lines it has (see
// reply_reader.h); a reply that is not one (a line without a code, a reply of
// several lines that breaks off) is a protocol error, never a success.
// Commands are written with CR LF and flushed one by one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/net_error.h"
#include "core/net/socket.h"
#include "core/net/sockstream.h"
#include "core/net/tracer.h"
#include "system/aptr.h"

class ProtocolClient {
 public:
  ProtocolClient();
  virtual ~ProtocolClient();
  ProtocolClient(const ProtocolClient&) = delete;
  ProtocolClient& operator=(const ProtocolClient&) = delete;

  // Takes one reply line (without its ending) into the reply fields.
  virtual void ParseReply(const std::string& line);
  // Reads one reply line and parses it.
  virtual void ReadReply();
  virtual const char* ProtocolName() const = 0;

  // The tracer gets every byte of the control connection.
  void SetTracer(stdl::aptr<Tracer> tracer);

  // Connects when not connected yet; the stream waits as long as the connect
  // (timeoutMs; negative: 60 seconds).
  void Connect(const SocketAddress& address, int timeoutMs);
  void Connect(const std::shared_ptr<SocketAddress>& address, int timeoutMs);
  bool IsConnected() const { return connected_; }
  int Timeout() const { return timeoutMs_; }

  // Reads one whole reply; a code other than expected throws EProto with the
  // reply's code and text.
  void Check(int expected);
  // The same; named for the replies whose lines the caller reads after it.
  void ExpectReply(int expected) { Check(expected); }

  // A warning (type 'S', category ProtocolName(), the current reply code).
  void LogWarning(const std::string& text);
  void LogError(const std_error::Error& error);
  // Logs the current reply with a note: "<code>[.<minor>] <text>[. <note>]".
  void WarnReply(const char* note);

  uint16_t ReplyCode() const { return replyCode_; }
  uint16_t ReplyMinor() const { return replyMinor_; }
  const std::string& ReplyText() const { return replyText_; }
  // The texts of the last reply's lines in arrival order, without "-".
  const std::vector<std::string>& ReplyLines() const { return replyLines_; }

 protected:
  // Reads one whole reply into the reply fields and lines. Throws EProto
  // when what arrived is not a reply.
  void ReadFullReply();
  // Reads one whole reply; a code outside codes throws EProto.
  void CheckAny(std::initializer_list<int> codes);
  // The EProto for the current reply.
  EProto ReplyError() const;

  // Writes a command line with CR LF and flushes it. A line break inside the
  // line is refused (EProto), so that no text can smuggle a command in.
  void SendCommand(std::string_view line);
  // The same for a line that carries a credential: traced as "****".
  void SendSecret(std::string_view line);
  // Writes text that is ready for the wire and flushes it.
  void SendRaw(std::string_view text);

  TcpSocket& GetSocket() { return *socket_; }
  iosockstream& Stream() { return *stream_; }

  // FTP: the lines inside a reply of several lines may be any text.
  bool freeReplyLines_ = false;

 private:
  void ThrowWriteError();

  std::shared_ptr<TcpSocket> socket_;
  std::unique_ptr<iosockstream> stream_;
  stdl::aptr<Tracer> tracer_;
  bool connected_ = false;
  int timeoutMs_ = 60000;

  uint16_t replyCode_ = 0;
  uint16_t replyMinor_ = 0;
  bool replyMore_ = false;
  std::string replyText_;
  std::string replyLine_;  // the last line as it arrived
  std::vector<std::string> replyLines_;
};
