// What the HTTP client knows of a server (the URL record) and how it
// answers authentication challenges: parsing "WWW-Authenticate" and
// "Proxy-Authenticate" values, choosing a scheme and computing Digest
// answers (MD5, RFC 2617).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_message.h"

// What a URL record says about one server: the target of a request, or a
// proxy (of which only the credentials count).
struct HttpUrl {
  HttpUrl() = default;
  // A port of 0 or less becomes 80, an empty path "/"; an empty host throws
  // EProto 12291 ("Invalid URL: server missed"), a port above 65535 12292.
  HttpUrl(const std::string& host, const std::string& path, int port);

  // Stores both and sets the credentials flag.
  void SetCredentials(const std::string& user, const std::string& pass);

  // Scheme prefix, host, ":", decimal port, path.
  std::string AbsoluteUrl() const;
  // Base64 of user name, ":" and password; empty while the flag is off.
  std::string BasicCredentials() const;

  std::string scheme = "http://";
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
  std::string userName;
  std::string password;
  bool credentials = false;  // credentials may be sent
};

// One challenge of a "WWW-Authenticate" or "Proxy-Authenticate" header.
struct HttpChallenge {
  std::string scheme;
  std::map<std::string, std::string> parameters;  // names compared exactly
  bool basic = false;                             // scheme is "Basic", any case
  unsigned nonceCount = 1;                        // grows after each Digest answer

  // Null when the parameter is absent.
  const std::string* Parameter(const std::string& name) const;
};

// Schemes tried in one Get, by lower-case name ("digest", "basic").
using HttpTriedSchemes = std::map<std::string, bool>;

// The scheme is the text up to the first blank; the rest is a list of
// name=value parameters separated by ",". A value is a token or a quoted
// string (which may hold "," and backslash escapes). An empty scheme or
// parameter name throws EProto 12293.
HttpChallenge ParseChallenge(std::string_view text);

// The Authorization value answering a Digest challenge (MD5 or MD5-sess;
// qop "auth" or "auth-int" when offered, none otherwise), for the user name
// and password of credentials and the request's method and URI as the
// request line carries them. Empty when the challenge lacks "realm" or
// "nonce". Raises the challenge's nonce count.
std::string ComputeDigest(HttpChallenge& challenge, const HttpUrl& credentials, const std::string& uri,
                          const char* method = "GET");

// The first challenge among the headers named headerName (from the front of
// the list) for "digest", else for "basic", skipping schemes already tried
// and Digest challenges of an algorithm this client cannot answer.
std::optional<HttpChallenge> ChooseScheme(const HttpHeaders& responseHeaders, const char* headerName,
                                          const HttpTriedSchemes& triedSchemes);
