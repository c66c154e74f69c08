// The HTTP client against real peers: lighttpd (plain and TLS, Basic and
// Digest), tinyproxy (Basic proxy authentication, CONNECT), and a TLS peer
// of the test's own for stops and time-outs.
#include <atomic>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/net/base64.h"
#include "core/net/http_client.h"
#include "core/net/net_operation.h"
#include "core/net/tracer.h"
#include "system/error.h"
#include "tests/support/peers/http_peers.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/peers/tls_script_server.h"
#include "tests/support/wait_for.h"

namespace {

using peers_test::kProxyPassword;
using peers_test::kProxyUser;
using peers_test::kWebPassword;
using peers_test::kWebUser;

// What one fetch came to, held as a value so that a test can compare code and message after the
// exception is gone. Success carries code 0 and an empty message.
struct Outcome {
  bool ok = false;
  int code = 0;
  std::string message;
};

// Lets a failed expectation print the whole outcome through << instead of only the number that
// differed.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.ok ? "ok" : "failed") << " " << o.code << " \"" << o.message << "\"";
}

// The tests fill this with designated initializers, which must follow the order of declaration: a
// field moved here breaks calls such as {.path = ..., .credentials = true, .password = "wrong"}.
// The user and password default to the right ones but go out only when credentials is set.
struct Request {
  std::string path = "/index.html";
  bool secure = false;
  bool credentials = false;
  std::string user = kWebUser;
  std::string password = kWebPassword;
  bool acceptRedirects = false;
  int timeoutMs = 20000;
};

// Get through the client: host is what the URL names, port where it goes.
Outcome Fetch(uint16_t connectPort, uint16_t urlPort, const Request& r, const HttpUrl* proxy = nullptr,
              stdl::aptr<Tracer> tracer = {}) {
  // The URL's port and the port connected to differ only behind a proxy: the socket then goes to
  // the proxy while the URL still names the web server.
  HttpUrl url("127.0.0.1", r.path, urlPort);
  if (r.credentials) url.SetCredentials(r.user, r.password);
  HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", connectPort), tracer);
  try {
    client.Get(url, "Corvane-Test/1.0", r.secure, proxy, r.acceptRedirects, r.timeoutMs);
    return {true, 0, ""};
  } catch (const ESocket& e) {
    // Only ESocket becomes an Outcome. Any other exception leaves Fetch and fails the test that
    // called it.
    return {false, static_cast<int>(e.Code()), e.Message()};
  }
}

class LighttpdTest : public ::testing::Test {
 protected:
  // Runs once per suite, so the tests of a suite share one server. A failed start is kept as text
  // in why_, since the skipping has to happen in SetUp, for each test.
  static void SetUpTestSuite() {
    server_ = new peers_test::Lighttpd;
    why_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << "no web peer: " << why_;
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "lighttpd error log:\n" << server_->ErrorLog();
  }

  Outcome Plain(const Request& r) { return Fetch(server_->PlainPort(), server_->PlainPort(), r); }
  // Takes the request by value because it switches secure on before passing it along.
  Outcome Secure(Request r) {
    r.secure = true;
    return Fetch(server_->TlsPort(), server_->TlsPort(), r);
  }

  static peers_test::Lighttpd* server_;
  static std::string why_;
};

peers_test::Lighttpd* LighttpdTest::server_ = nullptr;
std::string LighttpdTest::why_;

TEST_F(LighttpdTest, StatusesDecide) {
  EXPECT_TRUE(Plain({}).ok);
  Outcome missing = Plain({.path = "/missing.html"});
  EXPECT_EQ(missing.code, 404) << missing;
  EXPECT_EQ(missing.message, "Not Found");
  Outcome moved = Plain({.path = "/moved"});
  // A redirect counts as a failure carrying its own status unless the caller accepts redirects;
  // the same path then succeeds.
  EXPECT_EQ(moved.code, 302) << moved;
  EXPECT_EQ(moved.message, "Found");
  EXPECT_TRUE(Plain({.path = "/moved", .acceptRedirects = true}).ok);
}

TEST_F(LighttpdTest, BasicAuthentication) {
  EXPECT_TRUE(Plain({.path = "/basic/index.html", .credentials = true}).ok);
  Outcome wrong = Plain({.path = "/basic/index.html", .credentials = true, .password = "wrong"});
  EXPECT_EQ(wrong.code, 401) << wrong;
  EXPECT_EQ(wrong.message, "Unauthorized");
  Outcome none = Plain({.path = "/basic/index.html"});
  // With no credentials to answer the server's demand, the fetch ends in 12295, not in 401. The
  // 401 above is what is left after credentials were given and refused.
  EXPECT_EQ(none.code, 12295) << none;
}

TEST_F(LighttpdTest, DigestAuthentication) {
  // The realm holds a comma; the server offers qop "auth".
  EXPECT_TRUE(Plain({.path = "/digest/index.html", .credentials = true}).ok);
  Outcome wrong = Plain({.path = "/digest/index.html", .credentials = true, .password = "wrong"});
  EXPECT_EQ(wrong.code, 401) << wrong;
  Outcome unknown = Plain({.path = "/digest/index.html", .credentials = true, .user = "mallory"});
  EXPECT_EQ(unknown.code, 401) << unknown;
}

TEST_F(LighttpdTest, Https) {
  EXPECT_TRUE(Secure({}).ok);
  EXPECT_TRUE(Secure({.path = "/basic/index.html", .credentials = true}).ok);
  EXPECT_TRUE(Secure({.path = "/digest/index.html", .credentials = true}).ok);
  Outcome missing = Secure({.path = "/missing.html"});
  EXPECT_EQ(missing.code, 404) << missing;
  Outcome wrong = Secure({.path = "/digest/index.html", .credentials = true, .password = "wrong"});
  EXPECT_EQ(wrong.code, 401) << wrong;
}

TEST_F(LighttpdTest, HttpsToAPlainPortFailsTheHandshake) {
  Request r;
  r.secure = true;
  Outcome o = Fetch(server_->PlainPort(), server_->PlainPort(), r);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.code, 10053) << o;
  // rfind with position 0 can match only at the very start, so this tests for a prefix; the rest
  // of the message may vary.
  EXPECT_EQ(o.message.rfind("TLS handshake failed: ", 0), 0u) << o;
}

TEST_F(LighttpdTest, HttpsTraceHoldsRequestAndResponseWithoutTheSecret) {
  auto* text = new std::ostringstream;
  {
    stdl::aptr<Tracer> tracer(new StreamTracer(text, true));
    Request r;
    r.secure = true;
    r.path = "/basic/index.html";
    r.credentials = true;
    Outcome o = Fetch(server_->TlsPort(), server_->TlsPort(), r, nullptr, tracer);
    EXPECT_TRUE(o.ok) << o;
    // The text is copied inside the block, while tracer is still in scope; nothing in this test
    // deletes the stream itself.
    const std::string trace = text->str();
    EXPECT_NE(trace.find("GET /basic/index.html HTTP/1.1\r\n"), std::string::npos) << trace;
    // The trace must hold both the refusal and the later 200, so one Get covers the whole
    // authentication exchange. The searches check presence, not order.
    EXPECT_NE(trace.find("HTTP/1.1 401 Unauthorized\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Authorization: Basic ****"), std::string::npos) << trace;
    // Basic authentication sends user:password in Base64, which anyone can decode, so the encoded
    // form must be absent as well; the line above expects asterisks in its place.
    EXPECT_EQ(trace.find(Base64Encode(std::string(kWebUser) + ":" + kWebPassword)), std::string::npos) << trace;
  }
}

class ProxyTest : public LighttpdTest {
 protected:
  // Calls the base version by name because static functions are hidden, not overridden. The web
  // server starts first and, in the teardown below, goes last.
  static void SetUpTestSuite() {
    LighttpdTest::SetUpTestSuite();
    proxy_ = new peers_test::Tinyproxy;
    proxyWhy_ = proxy_->Start();
  }
  static void TearDownTestSuite() {
    delete proxy_;
    proxy_ = nullptr;
    LighttpdTest::TearDownTestSuite();
  }
  void SetUp() override {
    LighttpdTest::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function only, so the skip has to be looked
    // for here before going on.
    if (IsSkipped()) return;
    if (!proxyWhy_.empty()) GTEST_SKIP() << "no proxy peer: " << proxyWhy_;
  }
  void TearDown() override {
    LighttpdTest::TearDown();
    if (HasFailure()) std::cerr << "tinyproxy log:\n" << proxy_->Log();
  }

  // Through the proxy to lighttpd's plain or TLS port.
  Outcome Via(const Request& r, bool withCredentials = true, const std::string& proxyPassword = kProxyPassword) {
    HttpUrl proxy("127.0.0.1", "", proxy_->Port());
    if (withCredentials) proxy.SetCredentials(kProxyUser, proxyPassword);
    // The target port goes into the URL while the connection goes to the proxy. With secure set,
    // for example, the client connects to proxy_->Port() and names TlsPort() as the destination.
    const uint16_t target = r.secure ? server_->TlsPort() : server_->PlainPort();
    return Fetch(proxy_->Port(), target, r, &proxy);
  }

  static peers_test::Tinyproxy* proxy_;
  static std::string proxyWhy_;
};

peers_test::Tinyproxy* ProxyTest::proxy_ = nullptr;
std::string ProxyTest::proxyWhy_;

TEST_F(ProxyTest, PlainThroughAnAuthenticatingProxy) {
  EXPECT_TRUE(Via({}).ok);
  EXPECT_TRUE(Via({.path = "/basic/index.html", .credentials = true}).ok);
  // The proxy forwards the path alone and lighttpd compares the Digest "uri"
  // with it: the client signs the origin form.
  Outcome digest = Via({.path = "/digest/index.html", .credentials = true});
  EXPECT_TRUE(digest.ok) << digest;
  Outcome missing = Via({.path = "/missing.html"});
  EXPECT_EQ(missing.code, 404) << missing;
  Outcome noCredentials = Via({}, false);
  // Credentials missing for the proxy give 12294, which keeps them apart from the 12295 of
  // credentials missing for the web server.
  EXPECT_EQ(noCredentials.code, 12294) << noCredentials;
  // tinyproxy turns down wrong proxy credentials with a 401 of its own.
  Outcome wrong = Via({}, true, "wrong");
  EXPECT_FALSE(wrong.ok);
  // This request has no web credentials, so the proxy's 401 ends like the unanswered 401 in
  // BasicAuthentication, with 12295.
  EXPECT_EQ(wrong.code, 12295) << wrong;
}

TEST_F(ProxyTest, HttpsThroughATunnel) {
  EXPECT_TRUE(Via({.secure = true}).ok);
  EXPECT_TRUE(Via({.path = "/basic/index.html", .secure = true, .credentials = true}).ok);
  EXPECT_TRUE(Via({.path = "/digest/index.html", .secure = true, .credentials = true}).ok);
  // The proxy credentials are right here, so the 401 comes from the web server at the far end of
  // the tunnel.
  Outcome wrongServer = Via({.path = "/basic/index.html", .secure = true, .credentials = true, .password = "x"});
  EXPECT_EQ(wrongServer.code, 401) << wrongServer;
  Outcome noCredentials = Via({.secure = true}, false);
  EXPECT_EQ(noCredentials.code, 12294) << noCredentials;
  Outcome wrong = Via({.secure = true}, true, "wrong");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.code, 12295) << wrong;
}

// The TLS peer of the test's own.
class TlsPeerTest : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture and so makes its own certificate. A failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    const std::string openssl = peers_test::FindProgram({"/usr/bin/openssl"});
    if (openssl.empty()) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(peers_test::MakeCertificate(openssl, dir_ / "cert.pem", dir_ / "key.pem", dir_ / "openssl.log"))
        << peers_test::ReadText(dir_ / "openssl.log");
  }
  std::unique_ptr<peers_test::TlsScriptServer> Serve(const std::string& reply, peers_test::TlsScriptServer::Mode mode) {
    auto server = std::make_unique<peers_test::TlsScriptServer>(dir_ / "cert.pem", dir_ / "key.pem", reply, mode);
    // An ASSERT cannot be used in a function that returns a value, so a server that is not Ok is
    // recorded as a failure and still returned.
    EXPECT_TRUE(server->Ok());
    return server;
  }

  peers_test::TempDir dir_;
};

TEST_F(TlsPeerTest, RequestOnTheWireAndServerName) {
  auto server =
      Serve("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", peers_test::TlsScriptServer::Mode::kReplyAndWait);
  HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", server->Port()));
  // The response ends at its length although the server keeps the
  // connection: the client returns long before its own time-out.
  auto done = std::async(std::launch::async, [&] {
    // The URL says 443 while the socket goes to the test server's port. As 443 is the default for
    // HTTPS, the Host line expected below has no port; NoServerNameForAnAddress uses another port
    // and expects it there.
    client.Get(HttpUrl("www.example.test", "/status", 443), "ignored for HTTPS", true, nullptr, false, 120000);
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Rethrows whatever Get threw on the other thread, so an error fails the test here.
  done.get();
  server->Join();
  EXPECT_EQ(server->Request(), "GET /status HTTP/1.1\r\nHost: www.example.test\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(server->ServerName(), "www.example.test");
  EXPECT_EQ(client.LastResponse().BodyText(), "ok");
}

TEST_F(TlsPeerTest, NoServerNameForAnAddress) {
  auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", peers_test::TlsScriptServer::Mode::kReplyAndWait);
  HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", server->Port()));
  client.Get(HttpUrl("127.0.0.1", "/", server->Port()), "", true, nullptr, false, 20000);
  server->Join();
  EXPECT_EQ(server->ServerName(), "");
  EXPECT_NE(server->Request().find("Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n"), std::string::npos);
}

TEST_F(TlsPeerTest, HandshakeHonoursTheTimeOut) {
  auto server = Serve("", peers_test::TlsScriptServer::Mode::kNoHandshake);
  HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", server->Port()));
  // Returns 0 when Get succeeds, so a handshake that wrongly completes cannot be taken for the
  // time-out code.
  auto done = std::async(std::launch::async, [&]() -> int {
    try {
      client.Get(HttpUrl("127.0.0.1", "/", 443), "", true, nullptr, false, 300);
      return 0;
    } catch (const ESocket& e) {
      return static_cast<int>(e.Code());
    }
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(done.get(), 10060);
}

TEST_F(TlsPeerTest, StopDuringASlowHttpsTransfer) {
  // Promises 1000000 bytes and sends 20, so the client has to keep waiting for the rest.
  auto server = Serve("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nthe first bytes only",
                      peers_test::TlsScriptServer::Mode::kStall);
  // Zero means the worker has not yet published its thread id.
  std::atomic<uint32_t> worker{0};
  std::promise<std::string> result;
  std::thread thread([&] {
    NetOperation operation;
    worker = operation.ThreadId();
    HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", server->Port()));
    try {
      client.Get(HttpUrl("localhost", "/big", 443), "", true, nullptr, false, 120000);
      result.set_value("returned");
    } catch (const std_error::TerminateEvent&) {
      result.set_value("stopped");
    } catch (const std_error::Error& e) {
      result.set_value(e.Message());
    }
  });
  // Stop once the head came and the client waits for the rest.
  ASSERT_TRUE(support_test::WaitFor([&] { return server->Served() && worker != 0 && peers_test::IsBlocked(worker); }));
  AbortNetOperation(worker);
  auto future = result.get_future();
  // The 20 seconds are far below the client's own 120, so an end within them is the stop's doing
  // and not a time-out.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the stop did not end the transfer";
  EXPECT_EQ(future.get(), "stopped");
  thread.join();
}

TEST_F(TlsPeerTest, TwoHttpsConnectionsAtOnceDoNotWaitForEachOther) {
  // One server stalls its reply; a second connection must still be served.
  auto stalled = Serve("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx", peers_test::TlsScriptServer::Mode::kStall);
  auto quick = Serve("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", peers_test::TlsScriptServer::Mode::kReplyAndWait);
  std::atomic<uint32_t> worker{0};
  std::thread slow([&] {
    NetOperation operation;
    worker = operation.ThreadId();
    HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", stalled->Port()));
    try {
      client.Get(HttpUrl("127.0.0.1", "/", 443), "", true, nullptr, false, 120000);
    } catch (const std_error::TerminateEvent&) {
    }
  });
  // The quick connection starts only once the slow one is blocked in its transfer; otherwise the
  // two might not overlap and the test would prove nothing.
  ASSERT_TRUE(support_test::WaitFor([&] { return stalled->Served() && worker != 0 && peers_test::IsBlocked(worker); }));
  auto done = std::async(std::launch::async, [&] {
    HttpClient client(std::make_shared<SocketAddress>("127.0.0.1", quick->Port()));
    client.Get(HttpUrl("127.0.0.1", "/", 443), "", true, nullptr, false, 120000);
  });
  // An EXPECT, so that a failure still reaches the abort and the join below. Were the quick
  // connection waiting for the slow one, ending the slow one would also let done finish.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  AbortNetOperation(worker);
  slow.join();
  done.get();
}

}  // namespace
