/*
 * Turns a server's or proxy's authentication challenge into the credentials text of the next
 * request. ChooseScheme runs ParseChallenge over the matching response headers and returns one
 * challenge by value; a Digest one then goes to ComputeDigest, while a Basic one is answered from
 * HttpUrl::BasicCredentials. The state that outlives a call is held by the caller: the tried
 * schemes, which ChooseScheme only reads, and the challenge's nonce count, which ComputeDigest
 * raises. Malformed challenges and unusable URL values are reported by throwing EProto.
 */
#include "core/net/http_auth.h"

// Has to stand before md5.h, which tests it; without it the header emits a build warning about
// MD5.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>

#include "core/net/base64.h"
#include "core/net/net_text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so it lives only as long as that text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameNoCase(std::string_view a, const char* b) { return nettext::CompareNoCase(std::string(a).c_str(), b) == 0; }

std::string Hex(const unsigned char* bytes, size_t n) {
  // Lower case matters: ComputeDigest hashes these digits again as text, so "3F" in place of "3f"
  // would change the response.
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::string Md5Hex(std::string_view text) {
  CryptoPP::Weak1::MD5 md5;
  unsigned char digest[CryptoPP::Weak1::MD5::DIGESTSIZE];
  md5.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return Hex(digest, sizeof digest);
}

// 16 random bytes as 32 hex digits, drawn afresh for each Digest answer.
std::string ClientNonce() {
  CryptoPP::NonblockingRng random;
  unsigned char bytes[16];
  random.GenerateBlock(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

// A quoted-string of a header value: quotes and backslashes escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The Digest algorithms this client answers; none named means MD5.
bool IsSessionAlgorithm(const HttpChallenge& challenge) {
  const std::string* algorithm = challenge.Parameter("algorithm");
  return algorithm != nullptr && SameNoCase(*algorithm, "MD5-sess");
}

bool IsSupportedAlgorithm(const HttpChallenge& challenge) {
  const std::string* algorithm = challenge.Parameter("algorithm");
  return algorithm == nullptr || algorithm->empty() || SameNoCase(*algorithm, "MD5") ||
         SameNoCase(*algorithm, "MD5-sess");
}

// The quality of protection to answer with: "auth" when offered, else
// "auth-int", else none.
std::string ChooseQop(const HttpChallenge& challenge) {
  const std::string* qop = challenge.Parameter("qop");
  if (qop == nullptr) return std::string();
  bool integrity = false;
  std::string_view list = *qop;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = TrimBlanks(list.substr(0, comma));
    // "auth" wins wherever it stands: in "auth-int, auth" the first item only sets the flag and
    // the second returns.
    if (SameNoCase(item, "auth")) return "auth";
    if (SameNoCase(item, "auth-int")) integrity = true;
    // The last item needs its own case: npos + 1 wraps to 0, so substr would return the whole list
    // again and the loop would not end.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return integrity ? "auth-int" : std::string();
}

}  // namespace

HttpUrl::HttpUrl(const std::string& h, const std::string& p, int portNumber) : host(h) {
  if (host.empty()) throw EProto(12291);
  // Checked while still an int; the cast below would turn 70000 into 4464.
  if (portNumber > 0xFFFF) throw EProto(12292);
  port = static_cast<uint16_t>(portNumber <= 0 ? 80 : portNumber);
  path = p.empty() ? "/" : p;
}

void HttpUrl::SetCredentials(const std::string& user, const std::string& pass) {
  userName = user;
  password = pass;
  credentials = true;
}

std::string HttpUrl::AbsoluteUrl() const { return scheme + host + ":" + std::to_string(port) + path; }

std::string HttpUrl::BasicCredentials() const {
  return credentials ? Base64Encode(userName + ":" + password) : std::string();
}

// The pointer refers into the parameters map and is valid only while that entry exists.
const std::string* HttpChallenge::Parameter(const std::string& name) const {
  auto it = parameters.find(name);
  return it == parameters.end() ? nullptr : &it->second;
}

HttpChallenge ParseChallenge(std::string_view text) {
  HttpChallenge challenge;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  const size_t blank = text.find_first_of(" \t");
  challenge.scheme = std::string(text.substr(0, blank));
  if (challenge.scheme.empty()) throw EProto(12293);
  challenge.basic = SameNoCase(challenge.scheme, "Basic");
  // A scheme standing alone, such as "Negotiate", leaves nothing to parse and gets no parameters.
  text = blank == std::string_view::npos ? std::string_view() : text.substr(blank);

  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  // Each round starts at a name, a blank or the "," where the previous value stopped. For
  // realm="a,b", qop=auth the first round stores a,b and halts at the second comma, and a later
  // one stores auth.
  while (i < text.size()) {
    skipBlanks();
    // Empty list elements ("a, , b", a trailing ",") are allowed.
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (i >= text.size()) break;
    const size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',') ++i;
    const std::string name(TrimBlanks(text.substr(nameStart, i - nameStart)));
    if (name.empty()) throw EProto(12293);
    std::string value;
    // A name without "=" is kept with an empty value, so Parameter finds it and does not return
    // null.
    if (i < text.size() && text[i] == '=') {
      ++i;
      skipBlanks();
      if (i < text.size() && text[i] == '"') {
        // A quoted string runs to its closing quote, commas and all.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          // The backslash is dropped and the character after it taken literally, so an escaped
          // quote does not end the string. A backslash at the very end of the text is kept.
          if (text[i] == '\\' && i + 1 < text.size()) ++i;
          value.push_back(text[i]);
        }
        // Whatever stands between the closing quote and the next "," is dropped.
        while (i < text.size() && text[i] != ',') ++i;
      } else {
        const size_t valueStart = i;
        while (i < text.size() && text[i] != ',') ++i;
        std::string_view token = TrimBlanks(text.substr(valueStart, i - valueStart));
        if (!token.empty() && token.back() == '"') token.remove_suffix(1);
        value = std::string(token);
      }
    }
    // emplace leaves an existing entry alone, so the first of two parameters with the same name
    // counts.
    challenge.parameters.emplace(name, std::move(value));
  }
  return challenge;
}

std::string ComputeDigest(HttpChallenge& challenge, const HttpUrl& credentials, const std::string& uri,
                          const char* method) {
  const std::string* realm = challenge.Parameter("realm");
  const std::string* nonce = challenge.Parameter("nonce");
  if (realm == nullptr || nonce == nullptr) return std::string();
  const std::string qop = ChooseQop(challenge);
  const bool session = IsSessionAlgorithm(challenge);
  const std::string cnonce = ClientNonce();
  // Eight hex digits, 1 giving "00000001"; the same text is hashed and sent, as the server
  // recomputes the response from what it receives.
  const std::string nc = nettext::FormatText("%08x", challenge.nonceCount);

  std::string ha1 = Md5Hex(credentials.userName + ":" + *realm + ":" + credentials.password);
  // The session variant binds the hash to both nonces, so cnonce must reach the server even when
  // there is no qop.
  if (session) ha1 = Md5Hex(ha1 + ":" + *nonce + ":" + cnonce);
  std::string a2 = std::string(method) + ":" + uri;
  if (qop == "auth-int") a2 += ":" + Md5Hex("");  // a GET has an empty body
  const std::string ha2 = Md5Hex(a2);
  const std::string response = qop.empty()
                                   ? Md5Hex(ha1 + ":" + *nonce + ":" + ha2)
                                   : Md5Hex(ha1 + ":" + *nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);

  // The hashes above use the plain values; Quoted escapes them for the header only.
  std::string value = "Digest username=" + Quoted(credentials.userName) + ", realm=" + Quoted(*realm) +
                      ", nonce=" + Quoted(*nonce) + ", uri=" + Quoted(uri) +
                      ", algorithm=" + Quoted(session ? "MD5-sess" : "MD5");
  if (!qop.empty())
    value += ", qop=" + Quoted(qop) + ", cnonce=" + Quoted(cnonce) + ", nc=" + nc;
  else if (session)
    value += ", cnonce=" + Quoted(cnonce);
  value += ", response=" + Quoted(response);
  if (const std::string* opaque = challenge.Parameter("opaque")) value += ", opaque=" + Quoted(*opaque);
  // A second answer from this same object would carry 00000002; a newly parsed challenge starts at
  // 1 again.
  ++challenge.nonceCount;
  return value;
}

std::optional<HttpChallenge> ChooseScheme(const HttpHeaders& responseHeaders, const char* headerName,
                                          const HttpTriedSchemes& triedSchemes) {
  // The scheme is the outer loop, so Digest is preferred even when a Basic header comes first.
  for (const char* wanted : {"digest", "basic"}) {
    if (triedSchemes.count(wanted) != 0) continue;
    for (const HttpHeaders::Header& h : responseHeaders) {
      if (!SameNoCase(h.name, headerName)) continue;
      // Parsing comes before the scheme is compared, so a malformed value under this header name
      // throws even if it belongs to another scheme.
      HttpChallenge challenge = ParseChallenge(h.value);
      if (!SameNoCase(challenge.scheme, wanted)) continue;
      if (!challenge.basic && !IsSupportedAlgorithm(challenge)) continue;
      return challenge;
    }
  }
  // HttpClient::Get then fails with the response's status, which ends its retries once both
  // schemes were tried.
  return std::nullopt;
}
