#include "core/net/http_client.h"

#include <sstream>

#include "core/net/http_tls.h"
#include "core/net/net_text.h"
#include "core/net/socket.h"
#include "core/net/sockstream.h"

namespace {

// The target as the origin server receives it. Through a plain proxy the
// request line carries the absolute URL, but proxies forward the path alone
// and servers check the Digest "uri" against what they received, so the
// origin form is what gets signed.
std::string OriginForm(const std::string& uri) {
  const size_t scheme = uri.find("://");
  if (scheme == std::string::npos || uri.find('/') < scheme) return uri;
  const size_t path = uri.find('/', scheme + 3);
  return path == std::string::npos ? std::string("/") : uri.substr(path);
}

// The reason a server normally gives, for a status line that gave none.
std::string StandardReason(uint16_t status) {
  switch (status) {
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return nettext::FormatText("HTTP status %u", static_cast<unsigned>(status));
  }
}

// The status decides against the request: its reason phrase is the message.
[[noreturn]] void FailByStatus(const HttpResponse& response) {
  const std::string& reason = response.GetReason();
  throw EHttp(response.GetStatus(), reason.empty() ? StandardReason(response.GetStatus()) : reason);
}

// A write that did not go through: the socket's error, or the time-out.
void CheckWritten(iosockstream& stream) {
  if (stream.good()) return;
  if (const ESocket* error = stream.sockbuf()->LastError()) throw *error;
  throw ESocket(10060);
}

// Reads the final answer: interim ones (1xx, such as 103 Early Hints) are
// passed over, a bounded number of them.
void ReadFinal(HttpResponse& response, std::istream& in) {
  for (int interim = 0;; ++interim) {
    response = HttpResponse();
    response.Read(in);
    const uint16_t status = response.GetStatus();
    if (status < 100 || status >= 200 || status == 101 || interim == 16) return;
  }
}

void PrepareStream(iosockstream& stream, int timeoutMs, const stdl::aptr<Tracer>& tracer) {
  stream.sockbuf()->SetTimeout(timeoutMs / 1000, timeoutMs % 1000);
  if (tracer) stream.sockbuf()->SetTracer(tracer);
}

}  // namespace

HttpClient::HttpClient(std::shared_ptr<SocketAddress> address, stdl::aptr<Tracer> tracer)
    : address_(std::move(address)), tracer_(std::move(tracer)) {}

void HttpClient::Get(const HttpUrl& url, const std::string& userAgent, bool secure, const HttpUrl* proxy,
                     bool acceptRedirects, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 60000;
  // A plain request through a proxy names the whole URL; HTTPS through a
  // proxy talks to the origin server inside a tunnel, like a direct request.
  const bool proxied = proxy != nullptr && !secure;
  const bool tunnel = proxy != nullptr && secure;

  HttpRequest request(HttpRequest::kGet, proxied ? url.AbsoluteUrl() : url.path,
                      proxied ? HttpMessage::kHttp10 : HttpMessage::kHttp11);
  std::string host = url.host;
  if (url.port != (secure ? 443 : 80)) host += ":" + std::to_string(url.port);
  request.Headers().Add(proxied ? "Proxy-Connection" : "Connection", "Keep-Alive");
  request.Headers().Add("Host", host);
  if (!secure) {
    if (!userAgent.empty()) request.Headers().Add("User-Agent", userAgent);
    request.Headers().Add("Accept-Encoding", "gzip, deflate");
    request.Headers().Add("Accept-Language", "en-us");
    request.Headers().Add("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
  }

  std::optional<HttpRequest> connect;
  if (tunnel) {
    const std::string authority = url.host + ":" + std::to_string(url.port);
    connect.emplace(HttpRequest::kConnect, authority, HttpMessage::kHttp10);
    connect->Headers().Add("Proxy-Connection", "Keep-Alive");
    connect->Headers().Add("Host", authority);
  }

  HttpTriedSchemes serverTried;
  HttpTriedSchemes proxyTried;
  for (;;) {
    Attempt(url, request, connect ? &*connect : nullptr, secure, timeoutMs);
    const HttpResponse& response = response_;
    const bool answeredConnect = connect && response.GetStatus() / 100 != 2;
    if (!answeredConnect) {
      request.Headers().Remove("Proxy-Connection");
      request.Headers().Remove("Connection");
      request.Headers().Add("Connection", "Keep-Alive");
      request.SetVersion(response.GetVersion());
    }

    switch (response.GetStatus()) {
      case 200:
        return;
      case 301:
      case 302:
      case 307:
        if (acceptRedirects) return;
        FailByStatus(response);
      case 401: {
        // Credentials the check does not give cannot be sent.
        if (!url.credentials) throw EHttp(12295);
        if (!response.Headers().Contains("WWW-Authenticate")) throw EProto(12297);
        if (url.userName.empty()) throw EHttp(12295);
        std::optional<HttpChallenge> challenge = ChooseScheme(response.Headers(), "WWW-Authenticate", serverTried);
        if (!challenge) FailByStatus(response);
        request.Headers().Remove("Authorization");
        request.Headers().Add("Authorization", challenge->basic
                                                   ? "Basic " + url.BasicCredentials()
                                                   : ComputeDigest(*challenge, url, OriginForm(request.GetUri())));
        serverTried[challenge->basic ? "basic" : "digest"] = true;
        break;
      }
      case 407: {
        if (proxy == nullptr || !proxy->credentials) throw EHttp(12294);
        if (!response.Headers().Contains("Proxy-Authenticate")) throw EHttp(12296);
        if (proxy->userName.empty()) throw EHttp(12294);
        std::optional<HttpChallenge> challenge = ChooseScheme(response.Headers(), "Proxy-Authenticate", proxyTried);
        if (!challenge) FailByStatus(response);
        // Through a tunnel the proxy reads only the CONNECT.
        HttpRequest& target = connect ? *connect : request;
        const char* method = connect ? "CONNECT" : "GET";
        target.Headers().Remove("Proxy-Authorization");
        target.Headers().Add("Proxy-Authorization", challenge->basic
                                                        ? "Basic " + proxy->BasicCredentials()
                                                        : ComputeDigest(*challenge, *proxy, target.GetUri(), method));
        proxyTried[challenge->basic ? "basic" : "digest"] = true;
        break;
      }
      default:
        FailByStatus(response);
    }
  }
}

void HttpClient::Attempt(const HttpUrl& url, HttpRequest& request, HttpRequest* connect, bool secure, int timeoutMs) {
  response_ = HttpResponse();
  TcpSocket socket;
  socket.Connect(address_, timeoutMs);

  if (!secure || connect != nullptr) {
    iosockstream stream(socket);
    PrepareStream(stream, timeoutMs, tracer_);
    if (!secure) {
      request.Write(stream);
      CheckWritten(stream);
      ReadFinal(response_, stream);
      return;
    }
    connect->Write(stream);
    CheckWritten(stream);
    // The answer to CONNECT ends with its head when it opens the tunnel.
    response_.ReadHead(stream);
    if (response_.GetStatus() / 100 != 2) {
      response_.ReadBody(stream);
      return;
    }
    // The proxy may send nothing of its own after the head: the TLS
    // handshake follows on the bare socket.
    if (stream.sockbuf()->in_avail() > 0) throw EHttp(12293);
  }

  TlsConnection tls(socket, url.host, timeoutMs);
  std::ostringstream text;
  request.Write(text);
  const std::string requestText = text.str();
  tls.Send(requestText, timeoutMs);
  if (tracer_) tracer_->Trace(requestText.data(), static_cast<int>(requestText.size()));

  // The response text is traced once it was read (also when it was
  // malformed, so that the trace shows what came).
  tlsstreambuf buffer(tls, timeoutMs, static_cast<bool>(tracer_));
  std::istream in(&buffer);
  auto traceResponse = [&] {
    if (tracer_ && !buffer.Received().empty())
      tracer_->Trace(buffer.Received().data(), static_cast<int>(buffer.Received().size()));
  };
  try {
    ReadFinal(response_, in);
  } catch (...) {
    traceResponse();
    throw;
  }
  traceResponse();
}
