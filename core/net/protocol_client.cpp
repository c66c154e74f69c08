/*
 * Holds a dialogue of command lines and numbered replies over one TCP connection. Commands leave
 * through SendRaw; replies enter through ReadFullReply, which reads line by line and then stores
 * the result in the reply fields. Check, ReplyError and WarnReply all work on those fields, so a
 * reply must be used before the next one is read. Connect comes before any traffic, as it also
 * sets the stream's time-out.
 */
#include "core/net/protocol_client.h"

#include <algorithm>

#include "core/net/net_text.h"
#include "core/net/reply_reader.h"
#include "platform/logger/logger.h"

ProtocolClient::ProtocolClient()
    : socket_(std::make_shared<TcpSocket>()), stream_(std::make_unique<iosockstream>(*socket_)) {}

ProtocolClient::~ProtocolClient() {
  // The stream goes first: its buffer refers to the socket.
  stream_.reset();
  socket_.reset();
}

void ProtocolClient::ParseReply(const std::string& line) {
  ReplyLine reply = ParseReplyLine(line);
  replyCode_ = reply.code;
  replyMinor_ = reply.minor;
  replyMore_ = reply.more;
  replyText_ = std::move(reply.text);
  replyLine_ = line;
}

void ProtocolClient::ReadReply() { ParseReply(ReadReplyLine(*stream_)); }

void ProtocolClient::SetTracer(stdl::aptr<Tracer> tracer) {
  tracer_ = tracer;
  stream_->sockbuf()->SetTracer(std::move(tracer));
}

void ProtocolClient::Connect(const SocketAddress& address, int timeoutMs) {
  Connect(std::make_shared<SocketAddress>(address), timeoutMs);
}

void ProtocolClient::Connect(const std::shared_ptr<SocketAddress>& address, int timeoutMs) {
  // A further call returns without looking at its address or time-out.
  if (connected_) return;
  socket_->Connect(address, timeoutMs);
  timeoutMs_ = timeoutMs < 0 ? 60000 : timeoutMs;
  // The time-out is split into whole seconds and the rest: 2500 is passed as 2 and 500. The flag
  // below is set last, so a connect that throws can be tried again.
  stream_->sockbuf()->SetTimeout(timeoutMs_ / 1000, timeoutMs_ % 1000);
  connected_ = true;
}

void ProtocolClient::ReadFullReply() {
  Reply reply = ReadWholeReply(
      [this](std::string* raw) {
        // Going through the virtual ReadReply lets a derived class's parsing apply to each line of
        // a longer reply.
        ReadReply();
        *raw = replyLine_;
        ReplyLine line;
        line.code = replyCode_;
        line.minor = replyMinor_;
        line.more = replyMore_;
        line.text = replyText_;
        return line;
      },
      freeReplyLines_, ProtocolName());
  // The fields now hold the last line read, so the first line's code and text are put back. After
  // "220-Hello" and "220 Ready" the text is "Hello", while replyLines_ has both.
  replyCode_ = reply.code;
  replyMinor_ = reply.minor;
  replyMore_ = false;
  replyText_ = std::move(reply.text);
  replyLines_ = std::move(reply.lines);
}

EProto ProtocolClient::ReplyError() const {
  // With an empty text the error would fall back on a text looked up by code, so a sentence naming
  // the protocol is supplied.
  if (replyText_.empty())
    return EProto(replyCode_, nettext::FormatText("The %s server replied %d", ProtocolName(), replyCode_));
  return EProto(replyCode_, replyText_);
}

void ProtocolClient::Check(int expected) { CheckAny({expected}); }

void ProtocolClient::CheckAny(std::initializer_list<int> codes) {
  ReadFullReply();
  if (std::find(codes.begin(), codes.end(), static_cast<int>(replyCode_)) == codes.end()) throw ReplyError();
}

void ProtocolClient::LogWarning(const std::string& text) {
  Logger::LogEvent('S', ProtocolName(), std_error::SEVERITY_WARNING, replyCode_, text, 0, 0);
}

void ProtocolClient::LogError(const std_error::Error& error) { Logger::LogEvent('S', ProtocolName(), error, 0); }

void ProtocolClient::WarnReply(const char* note) {
  // Trimming comes first so that a blank note adds no lone ". ". Code 250 with text "OK" and note
  // " late " gives "250 OK. late".
  std::string trimmed = nettext::Trim(note != nullptr ? note : "");
  if (!trimmed.empty()) trimmed = ". " + trimmed;
  if (replyMinor_ != 0)
    LogWarning(nettext::FormatText("%d.%d %s%s", replyCode_, replyMinor_, replyText_.c_str(), trimmed.c_str()));
  else
    LogWarning(nettext::FormatText("%d %s%s", replyCode_, replyText_.c_str(), trimmed.c_str()));
}

void ProtocolClient::SendCommand(std::string_view line) {
  // Checked before anything is written, so a refused line sends nothing.
  if (line.find_first_of("\r\n") != std::string_view::npos)
    throw EProto(0, nettext::FormatText("A line break in an %s command is refused", ProtocolName()));
  std::string text(line);
  text += "\r\n";
  SendRaw(text);
}

void ProtocolClient::SendSecret(std::string_view line) {
  // Has to precede the write, because SendCommand sends the line at once.
  if (tracer_) tracer_->ConcealNextLine();
  SendCommand(line);
}

void ProtocolClient::SendRaw(std::string_view text) {
  stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
  stream_->flush();
  // Tested after the flush so that a failure of either step is seen.
  if (!*stream_) ThrowWriteError();
}

void ProtocolClient::ThrowWriteError() {
  // A write that found no room within the time-out leaves no socket error.
  if (const ESocket* error = stream_->sockbuf()->LastError()) throw *error;
  throw ESocket(10060);
}
