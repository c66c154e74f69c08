/*
 * Runs HttpClient against scripted servers on the loopback address and checks both sides of the
 * exchange: the bytes the client sent and the result or error it reports. Most tests go through
 * Fetch, which turns a thrown error into an Outcome, and then take the recorded request heads
 * apart with HeaderOf and DigestFields. The server must be joined before its recorded requests are
 * read. The last tests need no connection: they check the URL record, the parsing and choice of
 * challenges, and the digest values directly.
 */
#include "core/net/http_client.h"

#include <atomic>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/net_operation.h"
#include "core/net/tracer.h"
#include "system/error.h"
#include "tests/support/peers/http_script_server.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/wait_for.h"

namespace {

using peers_test::Reply;
using peers_test::ScriptedServer;
using peers_test::Status;

constexpr int kTimeoutMs = 10000;

// The address to connect to is given to the client apart from the URL, so a test can ask for
// example.test or name a proxy and still reach the local server.
std::shared_ptr<SocketAddress> Local(uint16_t port) { return std::make_shared<SocketAddress>("127.0.0.1", port); }

struct Outcome {
  bool ok = false;
  int code = 0;
  std::string message;
};

// A new client is made for every call, so no state carries over between fetches. The proxy
// argument only shapes the request; the connection goes to the given port either way. Errors
// outside the ESocket family are not caught and end the test.
Outcome Fetch(uint16_t port, const HttpUrl& url, const HttpUrl* proxy = nullptr, bool acceptRedirects = false,
              const std::string& userAgent = "", int timeoutMs = kTimeoutMs) {
  HttpClient client(Local(port));
  try {
    client.Get(url, userAgent, false, proxy, acceptRedirects, timeoutMs);
    return {true, 0, ""};
  } catch (const ESocket& e) {
    return {false, static_cast<int>(e.Code()), e.Message()};
  }
}

// The value of a header in a request head; empty when missing.
std::string HeaderOf(const std::string& head, const std::string& name) {
  // The line break before the name keeps the request line and the middle of other values from
  // matching. The name goes into the pattern as it is, so it must hold no regex signs, and its
  // case counts.
  std::smatch m;
  if (std::regex_search(head, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return m[1];
  return "";
}

std::map<std::string, std::string> DigestFields(const std::string& value) {
  std::map<std::string, std::string> fields;
  // Group 3 is a quoted value without its quotes, group 4 a bare one that ends at the next comma.
  // Quoted values are tried first, so the comma in "Test, realm" stays inside the value. Backslash
  // escapes are not understood.
  std::regex field("([a-z]+)=(\"([^\"]*)\"|([^,]*))");
  for (auto it = std::sregex_iterator(value.begin(), value.end(), field); it != std::sregex_iterator(); ++it)
    fields[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
  return fields;
}

TEST(HttpClient, PlainRequestOnTheWire) {
  ScriptedServer server({Status("HTTP/1.1 200 OK")});
  HttpUrl url("example.test", "/index.html", 80);
  ASSERT_TRUE(Fetch(server.Port(), url, nullptr, false, "Probe/1.0").ok);
  server.Join();
  ASSERT_EQ(server.Requests().size(), 1u);
  // The whole head is compared as one string, so the order of the headers and the closing blank
  // line are fixed too.
  EXPECT_EQ(server.Requests()[0],
            "GET /index.html HTTP/1.1\r\n"
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
            "Accept-Language: en-us\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "User-Agent: Probe/1.0\r\n"
            "Host: example.test\r\n"
            "Connection: Keep-Alive\r\n\r\n");
}

TEST(HttpClient, HostValueAndUserAgent) {
  struct Case {
    int port;
    const char* userAgent;
    const char* host;
  };
  // Port 80 is left out of Host and others are named, 443 included, since the scheme is plain
  // http. Port 0 becomes 80 in HttpUrl, which is why the last case expects no port. The empty path
  // is sent as "/".
  const Case cases[] = {{8080, "", "example.test:8080"}, {443, "", "example.test:443"}, {0, "x", "example.test"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ScriptedServer server({Status("HTTP/1.1 200 OK")});
    ASSERT_TRUE(Fetch(server.Port(), HttpUrl("example.test", "", c.port), nullptr, false, c.userAgent).ok);
    server.Join();
    const std::string head = server.Requests().at(0);
    EXPECT_EQ(head.substr(0, 16), "GET / HTTP/1.1\r\n");
    EXPECT_EQ(HeaderOf(head, "Host"), c.host);
    EXPECT_EQ(HeaderOf(head, "User-Agent"), c.userAgent);
  }
}

// A proxy changes three things: the request line carries the absolute URL, the version drops to
// 1.0, and Proxy-Connection takes the place of Connection. Host still names the target server, not
// the proxy.
TEST(HttpClient, ThroughAProxyTheRequestNamesTheWholeUrl) {
  ScriptedServer proxy({Status("HTTP/1.0 200 OK")});
  HttpUrl proxyUrl("proxy.test", "", 3128);
  ASSERT_TRUE(Fetch(proxy.Port(), HttpUrl("example.test", "/a?b=1", 8000), &proxyUrl).ok);
  proxy.Join();
  const std::string head = proxy.Requests().at(0);
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET http://example.test:8000/a?b=1 HTTP/1.0");
  EXPECT_EQ(HeaderOf(head, "Proxy-Connection"), "Keep-Alive");
  EXPECT_EQ(HeaderOf(head, "Connection"), "");
  EXPECT_EQ(HeaderOf(head, "Host"), "example.test:8000");
}

// Among these answers only 200 succeeds by itself; acceptRedirects adds 301, 302 and 307, but not
// 303. Even 204 is a failure. The error carries the status as its code and the reason as its
// message; without a reason, 500 gets its usual name and 599 a text made from the number.
TEST(HttpClient, VerdictByStatus) {
  struct Case {
    std::string statusLine;
    bool acceptRedirects;
    bool ok;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK", false, true, ""},
      {"HTTP/1.1 404 Not Found", false, false, "Not Found"},
      {"HTTP/1.0 302 Moved Temporarily", false, false, "Moved Temporarily"},
      {"HTTP/1.0 302 Moved Temporarily", true, true, ""},
      {"HTTP/1.1 301 Moved Permanently", true, true, ""},
      {"HTTP/1.1 307 Temporary Redirect", true, true, ""},
      {"HTTP/1.1 303 See Other", true, false, "See Other"},
      {"HTTP/1.1 204 No Content", false, false, "No Content"},
      {"HTTP/1.1 503 Down for maintenance", false, false, "Down for maintenance"},
      // A status line without a reason still reads as something.
      {"HTTP/1.1 500 ", false, false, "Internal Server Error"},
      {"HTTP/1.1 599 ", false, false, "HTTP status 599"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusLine);
    ScriptedServer server({Status(c.statusLine)});
    Outcome o = Fetch(server.Port(), HttpUrl("127.0.0.1", "/", server.Port()), nullptr, c.acceptRedirects);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.message, c.message);
    if (!c.ok) {
      // "HTTP/1.1 " is nine characters long, so the status digits start at index 9.
      EXPECT_EQ(o.code, std::stoi(c.statusLine.substr(9, 3)));
    }
  }
}

TEST(HttpClient, MalformedRepliesAndDeadPeers) {
  struct Case {
    const char* name;
    Reply reply;
    int code;
    std::string message;
  };
  // The code depends on how far the answer got. Nothing at all reads as a time-out (10060), and an
  // end inside a header line as an aborted connection (10053). A start that is not HTTP/1.x gives
  // 12288, and a status with letters, "2OO", gives 12293.
  const std::vector<Case> cases = {
      {"not HTTP", Reply{"SSH-2.0-OpenSSH_9.2\r\n", true}, 12288, "Invalid version field in HTTP header"},
      {"HTTP/2", Reply{"HTTP/2 200\r\n\r\n", true}, 12288, "Invalid version field in HTTP header"},
      {"bad status", Reply{"HTTP/1.1 2OO OK\r\n\r\n", true}, 12293, "(HTTP) Bad HTTP response."},
      {"closed at once", Reply{"", true}, 10060, "Connection timed out"},
      {"cut in a header", Reply{"HTTP/1.1 200 OK\r\nServer: x", true}, 10053, "Connection aborted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({c.reply});
    Outcome o = Fetch(server.Port(), HttpUrl("127.0.0.1", "/", 80));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.message, c.message);
  }

  Outcome refused = Fetch(peers_test::ClosedPort(), HttpUrl("127.0.0.1", "/", 80));
  EXPECT_EQ(refused.code, 10061);
  EXPECT_EQ(refused.message, "Connection refused");
}

TEST(HttpClient, SilentServerTimesOutWithinTheTimeOut) {
  ScriptedServer server({Reply{"", false, true}});
  const auto start = std::chrono::steady_clock::now();
  Outcome o = Fetch(server.Port(), HttpUrl("127.0.0.1", "/", 80), nullptr, false, "", 300);
  EXPECT_EQ(o.code, 10060);
  // The bound is generous: only a wait far beyond the time-out fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// All three answers arrive on one connection. The client must read past the 100 and the 103, with
// the header of the latter, and judge by the 404 alone.
TEST(HttpClient, InterimAnswersArePassedOver) {
  ScriptedServer server(
      {Reply{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
             "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}});
  Outcome o = Fetch(server.Port(), HttpUrl("127.0.0.1", "/", 80));
  EXPECT_EQ(o.code, 404);
  EXPECT_EQ(o.message, "Not Found");
}

TEST(HttpClient, ResponsesEndAtTheirFramingNotAtClose) {
  // The server keeps every connection open until the client goes.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n";
  ScriptedServer server(
      {Status("HTTP/1.1 200 OK"), Reply{chunked}, Status("HTTP/1.1 200 OK", "Connection: keep-alive\r\n")});
  for (int i = 0; i < 3; ++i) {
    HttpClient client(Local(server.Port()));
    const auto start = std::chrono::steady_clock::now();
    // The time-out of 60 seconds is far above the 15 allowed below, so a client that waited for
    // the server to close would fail the check. Each pass lets its client go, which frees the
    // server for the next connection.
    client.Get(HttpUrl("127.0.0.1", "/", 80), "", false, nullptr, false, 60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    if (i == 1) {
      EXPECT_EQ(client.LastResponse().BodyText(), "abcd");
    }
  }
}

// The server repeats the same two challenges, and the client has to move on by itself: first
// without credentials, then Digest although Basic is listed first, then Basic. With both schemes
// used up it reports the last 401.
TEST(HttpClient, DigestThenBasicThenFailure) {
  const std::string challenges =
      "WWW-Authenticate: Basic realm=\"basic\"\r\n"
      "WWW-Authenticate: Digest realm=\"Test, realm\", nonce=\"n0nce\", qop=\"auth,auth-int\", "
      "opaque=\"op\\\"aque\"\r\n";
  ScriptedServer server({Status("HTTP/1.1 401 Unauthorized", challenges),
                         Status("HTTP/1.1 401 Unauthorized", challenges),
                         Status("HTTP/1.1 401 Unauthorized", challenges)});
  HttpUrl url("127.0.0.1", "/private/index.html", 80);
  url.SetCredentials("alice", "secret");
  Outcome o = Fetch(server.Port(), url);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.code, 401);
  EXPECT_EQ(o.message, "Unauthorized");
  server.Join();
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(HeaderOf(requests[0], "Authorization"), "");

  const std::string digest = HeaderOf(requests[1], "Authorization");
  ASSERT_EQ(digest.rfind("Digest ", 0), 0u) << digest;
  auto f = DigestFields(digest);
  EXPECT_EQ(f["username"], "alice");
  EXPECT_EQ(f["realm"], "Test, realm");
  EXPECT_EQ(f["nonce"], "n0nce");
  EXPECT_EQ(f["uri"], "/private/index.html");
  EXPECT_EQ(f["algorithm"], "MD5");
  EXPECT_EQ(f["qop"], "auth");  // one of those offered, never the list
  EXPECT_EQ(f["nc"], "00000001");
  // The cnonce differs from run to run and enters the response, so only the form of both can be
  // checked: 32 hex digits.
  EXPECT_TRUE(std::regex_match(f["cnonce"], std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(f["response"], std::regex("[0-9a-f]{32}")));
  // Looked up in the raw header because DigestFields would end the value at the escaped quote.
  EXPECT_NE(digest.find("opaque=\"op\\\"aque\""), std::string::npos) << digest;

  EXPECT_EQ(HeaderOf(requests[2], "Authorization"), "Basic YWxpY2U6c2VjcmV0");
  // The repeats go out as HTTP/1.1 with one Connection header.
  EXPECT_EQ(requests[2].substr(0, 16), "GET /private/ind");
  EXPECT_EQ(HeaderOf(requests[2], "Connection"), "Keep-Alive");
}

// Without qop in the challenge, neither nc nor cnonce is sent and nothing random enters the hash,
// so the complete header can be compared with a fixed text. The algorithm is written as MD5
// although the challenge names none.
TEST(HttpClient, DigestWithoutQop) {
  ScriptedServer server(
      {Status("HTTP/1.0 401 Unauthorized", "WWW-Authenticate: Digest realm=\"Test, realm\", nonce=\"abc123\"\r\n"),
       Status("HTTP/1.0 200 OK")});
  HttpUrl url("127.0.0.1", "/private/index.html", 80);
  url.SetCredentials("alice", "secret");
  ASSERT_TRUE(Fetch(server.Port(), url).ok);
  server.Join();
  const std::string second = server.Requests().at(1);
  // The version of the answer is taken over.
  EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET /private/index.html HTTP/1.0");
  EXPECT_EQ(HeaderOf(second, "Authorization"),
            "Digest username=\"alice\", realm=\"Test, realm\", nonce=\"abc123\", uri=\"/private/index.html\", "
            "algorithm=\"MD5\", response=\"eed6faf51ba7ce727d6a51f3703152c3\"");
}

TEST(HttpClient, DigestThroughAProxySignsTheOriginForm) {
  ScriptedServer proxy(
      {Status("HTTP/1.0 401 Unauthorized", "WWW-Authenticate: Digest realm=\"Test, realm\", nonce=\"abc123\"\r\n"),
       Status("HTTP/1.0 200 OK")});
  HttpUrl proxyUrl("proxy.test", "", 3128);
  HttpUrl url("example.test", "/private/index.html", 80);
  url.SetCredentials("alice", "secret");
  ASSERT_TRUE(Fetch(proxy.Port(), url, &proxyUrl).ok);
  proxy.Join();
  const std::string second = proxy.Requests().at(1);
  // The absolute URL names its port even when it is 80, unlike the Host header.
  EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET http://example.test:80/private/index.html HTTP/1.0");
  auto f = DigestFields(HeaderOf(second, "Authorization"));
  // The proxy forwards the path alone; the server checks "uri" against it.
  EXPECT_EQ(f["uri"], "/private/index.html");
  // Same user, realm, nonce, method and path as in DigestWithoutQop, hence the same hash. Signing
  // the absolute URL from the request line would give another one.
  EXPECT_EQ(f["response"], "eed6faf51ba7ce727d6a51f3703152c3");
  // After the first answer the request speaks of Connection, not Proxy-Connection.
  EXPECT_EQ(HeaderOf(second, "Proxy-Connection"), "");
  EXPECT_EQ(HeaderOf(second, "Connection"), "Keep-Alive");
}

// Three kinds of refusal are kept apart. Missing credentials give 12295, or 12294 for the proxy,
// and an empty user name counts as missing even with a password. An answer without a challenge
// header gives 12297 or 12296. If challenges came but none can be answered, the server's own 401
// and reason are passed on.
TEST(HttpClient, AuthenticationRefusals) {
  const std::string basic = "WWW-Authenticate: Basic realm=\"r\"\r\n";
  const std::string proxyBasic = "Proxy-Authenticate: Basic realm=\"p\"\r\n";
  HttpUrl withCredentials("127.0.0.1", "/", 80);
  withCredentials.SetCredentials("alice", "secret");
  HttpUrl noUser("127.0.0.1", "/", 80);
  noUser.SetCredentials("", "secret");
  HttpUrl plain("127.0.0.1", "/", 80);
  HttpUrl proxyNoCredentials("proxy.test", "", 3128);
  HttpUrl proxyWithCredentials("proxy.test", "", 3128);
  proxyWithCredentials.SetCredentials("bob", "pw");

  struct Case {
    const char* name;
    Reply reply;
    const HttpUrl* url;
    const HttpUrl* proxy;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"401, check gives no credentials", Status("HTTP/1.1 401 Unauthorized", basic), &plain, nullptr, 12295,
       "(HTTP) HTTP server requires authorization."},
      {"401 without a challenge", Status("HTTP/1.1 401 Unauthorized"), &withCredentials, nullptr, 12297,
       "(HTTP) Web server authorization: Invalid web-server responce. WWW-Authenticate field is missed."},
      {"401, empty user name", Status("HTTP/1.1 401 Unauthorized", basic), &noUser, nullptr, 12295,
       "(HTTP) HTTP server requires authorization."},
      {"401, only schemes we cannot answer", Status("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: NTLM\r\n"),
       &withCredentials, nullptr, 401, "Unauthorized"},
      {"401, Digest of another algorithm",
       Status("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n"),
       &withCredentials, nullptr, 401, "Unauthorized"},
      {"407 without a proxy", Status("HTTP/1.0 407 Proxy Authentication Required", proxyBasic), &plain, nullptr, 12294,
       "(HTTP) Proxy server requires authorization."},
      {"407, proxy without credentials", Status("HTTP/1.0 407 Proxy Authentication Required", proxyBasic), &plain,
       &proxyNoCredentials, 12294, "(HTTP) Proxy server requires authorization."},
      {"407 without a challenge", Status("HTTP/1.0 407 Proxy Authentication Required"), &plain, &proxyWithCredentials,
       12296, "(HTTP) Proxy authorization: Invalid proxy responce. Proxy-Authenticate field is missed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({c.reply});
    Outcome o = Fetch(server.Port(), *c.url, c.proxy);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.message, c.message);
    server.Join();
    // One connection only: the client gave up without repeating the request.
    EXPECT_EQ(server.Accepted(), 1u);
  }
}

// The proxy's credentials come from proxyUrl and go into Proxy-Authorization alone. Basic is tried
// once; when it is refused, the second 407 is the result.
TEST(HttpClient, ProxyBasicCredentials) {
  const std::string proxyBasic = "Proxy-Authenticate: Basic realm=\"p\"\r\n";
  ScriptedServer proxy({Status("HTTP/1.0 407 Proxy Authentication Required", proxyBasic),
                        Status("HTTP/1.0 407 Proxy Authentication Required", proxyBasic)});
  HttpUrl proxyUrl("proxy.test", "", 3128);
  proxyUrl.SetCredentials("bob", "pw");
  Outcome o = Fetch(proxy.Port(), HttpUrl("example.test", "/", 80), &proxyUrl);
  EXPECT_EQ(o.code, 407);
  EXPECT_EQ(o.message, "Proxy Authentication Required");
  proxy.Join();
  ASSERT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(HeaderOf(proxy.Requests()[1], "Proxy-Authorization"), "Basic Ym9iOnB3");
  EXPECT_EQ(HeaderOf(proxy.Requests()[1], "Authorization"), "");
}

TEST(HttpClient, StopDuringASlowTransfer) {
  // The head promises a body that never comes.
  ScriptedServer server({Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes"}});
  // Stays 0 until the thread has its NetOperation, so the wait below can tell that there is
  // something to stop.
  std::atomic<uint32_t> worker{0};
  std::promise<std::string> result;
  std::thread thread([&] {
    NetOperation operation;
    worker = operation.ThreadId();
    HttpClient client(Local(server.Port()));
    try {
      // The time-out is 120 seconds and the test waits 20, so the transfer can only end in time
      // through the stop.
      client.Get(HttpUrl("127.0.0.1", "/", 80), "", false, nullptr, false, 120000);
      result.set_value("returned");
    } catch (const std_error::TerminateEvent&) {
      result.set_value("stopped");
    } catch (const std_error::Error& e) {
      result.set_value(e.Message());
    }
  });
  // Stopping too early would test something else: the client must be connected and its thread
  // blocked before the stop is sent.
  ASSERT_TRUE(
      support_test::WaitFor([&] { return server.Accepted() == 1 && worker != 0 && peers_test::IsBlocked(worker); }));
  AbortNetOperation(worker);
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the stop did not end the transfer";
  EXPECT_EQ(future.get(), "stopped");
  thread.join();
}

TEST(HttpClient, TraceHoldsTheDialogue) {
  ScriptedServer server({Status("HTTP/1.1 200 OK")});
  // The tracer writes to this stream once more when it goes, so the stream has to outlive it and
  // is deleted last, by the test itself. The inner block ends the client before the tracer is
  // released.
  auto* text = new std::ostringstream;
  stdl::aptr<Tracer> tracer(new StreamTracer(text, false));
  {
    HttpClient client(Local(server.Port()), tracer);
    client.Get(HttpUrl("127.0.0.1", "/traced", 80), "", false, nullptr, false, kTimeoutMs);
  }
  tracer = nullptr;  // the tracer writes its last line when it goes
  EXPECT_EQ(text->str().rfind("GET /traced HTTP/1.1\r\n", 0), 0u) << text->str();
  // The blank line that ends the request is followed at once by the status line: both directions
  // share one text, in order and without marks between them.
  EXPECT_NE(text->str().find("\r\n\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << text->str();
  delete text;
}

TEST(HttpUrl, RecordRules) {
  HttpUrl url("host", "", 0);
  EXPECT_EQ(url.port, 80);
  EXPECT_EQ(url.path, "/");
  EXPECT_FALSE(url.credentials);
  EXPECT_EQ(url.BasicCredentials(), "");
  EXPECT_EQ(url.AbsoluteUrl(), "http://host:80/");
  url.SetCredentials("Aladdin", "open sesame");
  EXPECT_EQ(url.BasicCredentials(), "QWgmTVQrizupeAZnTFYvy4DjXS==");
  try {
    HttpUrl("", "/", 80);
    ADD_FAILURE();
  } catch (const EProto& e) {
    EXPECT_STREQ(e.Message(), "(HTTP) Invalid URL: server missed");
  }
  try {
    // A port must fit in 16 bits; 70000 is above 65535.
    HttpUrl("host", "/", 70000);
    ADD_FAILURE();
  } catch (const EProto& e) {
    EXPECT_STREQ(e.Message(), "(HTTP) Invalid URL: bad port");
  }
}

// Covers what a parser may trip over: blanks and a line break in front, commas and escaped quotes
// inside a quoted value, blanks around "=", a name without a value and a comma at the end.
TEST(HttpChallenge, Parsing) {
  HttpChallenge c = ParseChallenge(
      " \r\n\tDigest realm=\"a, \\\"quoted\\\" realm\",  nonce=abc , qop=\"auth,auth-int\", stale, algorithm = MD5,");
  EXPECT_EQ(c.scheme, "Digest");
  EXPECT_FALSE(c.basic);
  EXPECT_EQ(c.nonceCount, 1u);
  EXPECT_EQ(c.parameters["realm"], "a, \"quoted\" realm");
  EXPECT_EQ(c.parameters["nonce"], "abc");
  EXPECT_EQ(c.parameters["qop"], "auth,auth-int");
  EXPECT_EQ(c.parameters["algorithm"], "MD5");
  // A null pointer means the name is absent, so "stale" without a value has to give a pointer to
  // an empty string.
  ASSERT_NE(c.Parameter("stale"), nullptr);
  EXPECT_EQ(*c.Parameter("stale"), "");
  EXPECT_EQ(c.Parameter("Realm"), nullptr);  // names compare exactly

  HttpChallenge basic = ParseChallenge("BASIC");
  EXPECT_TRUE(basic.basic);
  EXPECT_TRUE(basic.parameters.empty());

  // Refused are a challenge without a scheme and a parameter without a name.
  for (const char* bad : {"", "   ", "Digest =value", "Digest realm=\"x\", =y"}) {
    SCOPED_TRACE(bad);
    try {
      ParseChallenge(bad);
      ADD_FAILURE();
    } catch (const EProto& e) {
      EXPECT_EQ(e.Code(), 12293u);
    }
  }
}

// Digest wins over Basic whatever their order, and the SHA-256 challenge is passed over for one
// with an MD5 algorithm. The keys of tried are lower-case scheme names; the caller sets one after
// each failed attempt, and the result is empty when no scheme is left. The header name may be in
// any case.
TEST(HttpChallenge, ChooseScheme) {
  HttpHeaders h;
  h.Add("WWW-Authenticate", "Basic realm=\"b\"");
  h.Add("WWW-Authenticate", "Digest realm=\"sha\", nonce=\"1\", algorithm=SHA-256");
  h.Add("WWW-Authenticate", "Digest realm=\"md5\", nonce=\"2\", algorithm=MD5-sess");
  h.Add("Proxy-Authenticate", "Basic realm=\"proxy\"");

  HttpTriedSchemes tried;
  auto first = ChooseScheme(h, "www-authenticate", tried);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parameters["realm"], "md5");
  tried["digest"] = true;
  auto second = ChooseScheme(h, "WWW-Authenticate", tried);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->basic);
  EXPECT_EQ(second->parameters["realm"], "b");
  tried["basic"] = true;
  EXPECT_FALSE(ChooseScheme(h, "WWW-Authenticate", tried));
  EXPECT_EQ(ChooseScheme(h, "Proxy-Authenticate", {})->parameters["realm"], "proxy");
}

TEST(HttpChallenge, DigestValues) {
  HttpUrl user("h", "/", 80);
  user.SetCredentials("alice", "secret");
  HttpChallenge missing = ParseChallenge("Digest nonce=\"n\"");
  // A challenge without a realm can't be answered; the result is an empty string, not a partial
  // header.
  EXPECT_EQ(ComputeDigest(missing, user, "/"), "");

  HttpChallenge session = ParseChallenge("Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=\"auth-int\"");
  auto f = DigestFields(ComputeDigest(session, user, "host.test:443", "CONNECT"));
  EXPECT_EQ(f["algorithm"], "MD5-sess");
  EXPECT_EQ(f["qop"], "auth-int");
  EXPECT_EQ(f["uri"], "host.test:443");
  // ComputeDigest raises the count inside the challenge: the first header used 1, so the next one
  // carries nc=00000002. The same challenge object must therefore be kept while its nonce is used.
  EXPECT_EQ(session.nonceCount, 2u);
  auto again = DigestFields(ComputeDigest(session, user, "host.test:443", "CONNECT"));
  EXPECT_EQ(again["nc"], "00000002");
  EXPECT_NE(again["cnonce"], f["cnonce"]);
}

}  // namespace
