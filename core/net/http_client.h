// The HTTP client of the HTTP check: one GET of one URL, directly or through
// a proxy, over plain TCP or TLS, answering "401" and "407" challenges with
// Digest or Basic credentials.
//
// HTTPS through a proxy opens a tunnel with CONNECT (the proxy's credentials
// go with the CONNECT) and speaks TLS to the origin server inside it. Every
// connection lasts one attempt; none is kept between attempts.
#pragma once

#include <memory>
#include <string>

#include "core/net/http_auth.h"
#include "core/net/http_message.h"
#include "core/net/socket_address.h"
#include "core/net/tracer.h"
#include "system/aptr.h"

class HttpClient {
 public:
  // address: where to connect (the server, or the proxy when one is used).
  explicit HttpClient(std::shared_ptr<SocketAddress> address, stdl::aptr<Tracer> tracer = {});

  // Fetches url with GET. Returns when the final status is accepted: 200, or
  // 301, 302 and 307 when acceptRedirects. Throws EHttp with the status and
  // the reason phrase for another status, EHttp/EProto for authentication
  // and malformed answers, ESocket for connection failures and time-outs,
  // std_error::TerminateEvent when the worker thread is stopped.
  // timeoutMs bounds the connect and every wait for the peer.
  void Get(const HttpUrl& url, const std::string& userAgent, bool secure, const HttpUrl* proxy, bool acceptRedirects,
           int timeoutMs);

  // The last response read by Get (the answer that decided its outcome).
  const HttpResponse& LastResponse() const { return response_; }

 private:
  // One connection: sends the request (after CONNECT when tunnelling) and
  // reads the answer that decides the attempt into response_.
  void Attempt(const HttpUrl& url, HttpRequest& request, HttpRequest* connect, bool secure, int timeoutMs);

  std::shared_ptr<SocketAddress> address_;
  stdl::aptr<Tracer> tracer_;
  HttpResponse response_;
};
