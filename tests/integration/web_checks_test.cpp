// The HTTP and FTP checks against real peers: lighttpd (plain and TLS, Basic
// and Digest), tinyproxy (Basic proxy authentication, CONNECT), vsftpd
// (anonymous and a local user), pyftpdlib slowed down, and scripted peers for
// what the real ones cannot show (the request as it went out, a Digest
// challenge without qop, a reply that stalls).

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/tests/engine_test_support.h"
#include "core/model/configurator.h"
#include "tests/support/error_text.h"
#include "tests/support/peers/http_peers.h"
#include "tests/support/peers/http_script_server.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/peers/tls_script_server.h"
#include "tests/support/wait_for.h"

namespace {

using engine_test::ActiveEngine;
using engine_test::ElapseWait;
using item_test::LogCollector;
using support_test::WaitFor;

using support_test::kNoError;

using support_test::ErrorText;

// The value of a header in a request head; empty when it is absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
  // The line break in front ties the name to the start of a line, so "Authorization" does not
  // match inside "Proxy-Authorization". The comparison is case-sensitive and expects one space
  // after the colon.
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return std::string();
  const size_t begin = at + key.size();
  // If no line break follows, the count becomes very large and substr cuts it to what is left of
  // the head.
  return head.substr(begin, head.find("\r\n", begin) - begin);
}

// Checks in a running container, with the worker's pass as the check list
// shows it.
class CheckFixture : public ActiveEngine {
 protected:
  // The port is an int, so that tests can store values no real port has, such as 70000. The
  // timeout of 20 seconds bounds a test whose peer does not answer; the stop tests raise it.
  HttpProto* Http(const std::string& address, int port, const std::string& path) {
    auto* check = New<HttpProto>(otHttp);
    check->put_Address4120(address);
    check->put_HTTPPort4152(port);
    check->put_URL4151(path);
    check->put_Timeout4123(20);
    return check;
  }
  FtpProto* Ftp(uint16_t port, const std::string& path) {
    auto* check = New<FtpProto>(otFtp);
    check->put_Address4120("127.0.0.1");
    check->put_FTPPort4147(port);
    check->put_FTPFilePath4146(path);
    check->put_Timeout4123(20);
    return check;
  }

  // Stops a check whose worker is inside its test: the worker lets go within
  // the stopper's bound, and the interrupted test counts for nothing (the
  // status before it comes back, no failure).
  void ExpectQuietStop(IProtoItem* check) {
    // Collecting starts before the stop, because the message about a worker that overran the
    // stopper's bound would be written during it.
    LogCollector log;
    check->Stop();
    for (const std::string& line : log.Messages()) EXPECT_EQ(line.find("did not end"), std::string::npos) << line;
    // The worker thread itself has to be gone before the state is judged and before the caller
    // takes down the peers and folders the worker was using.
    EXPECT_TRUE(SafeThread::WaitForWorkers(std::chrono::seconds(30)));
    EXPECT_EQ(check->state(), stStopped);
    EXPECT_EQ(check->status(), osNotChecked);
    EXPECT_EQ(check->get_LastError4125(), "");
    EXPECT_EQ(check->get_statFailCount4327(), 0);
  }

  // A reference to the settings shared with the checks, so what a test writes here takes effect in
  // the next run and stays until it is written again.
  cfg::Configurator& Settings() { return cfg::GetCfgr("Application"); }
};

// ---------------------------------------------------------------------------
// HTTP against lighttpd and tinyproxy.

enum class Via { kDirect, kProxy, kProxyWithoutUser, kProxyWithoutAddress };

// The defaults describe a plain, direct, unauthenticated request that succeeds, so a case names
// only what differs. Designated initializers must follow the order of declaration; moving a field
// here means reordering the cases too.
struct WebCase {
  const char* name;
  const char* path;
  bool https = false;
  Via via = Via::kDirect;
  bool secured = false;
  const char* password = peers_test::kWebPassword;
  bool accept302 = false;
  const char* expected = kNoError;
};

class WebChecks : public CheckFixture {
 protected:
  // One web server and one proxy serve all tests of the suite. why_ keeps the first reason for
  // failure, and the proxy is not started once the server has failed.
  static void SetUpTestSuite() {
    server_ = new peers_test::Lighttpd;
    why_ = server_->Start();
    proxy_ = new peers_test::Tinyproxy;
    if (why_.empty()) why_ = proxy_->Start();
  }
  static void TearDownTestSuite() {
    delete proxy_;
    delete server_;
    proxy_ = nullptr;
    server_ = nullptr;
  }
  void SetUp() override {
    // Peers that cannot start make the tests skipped, not failed, with the reason in the output.
    if (!why_.empty()) GTEST_SKIP() << "no web peers: " << why_;
  }
  void TearDown() override {
    // The peers' logs are printed for a failed test only. They belong to the whole suite, so
    // entries of earlier tests can be among them.
    if (HasFailure() && why_.empty())
      std::cerr << "lighttpd:\n" << server_->ErrorLog() << "tinyproxy:\n" << proxy_->Log();
  }

  HttpProto* Make(const WebCase& c) {
    // Plain and TLS are two ports of the same server; the port chosen here and the HTTPS flag
    // below must agree.
    HttpProto* check = Http("127.0.0.1", c.https ? server_->TlsPort() : server_->PlainPort(), c.path);
    check->put_IsHTTPS4381(c.https);
    check->put_Secured4148(c.secured);
    // The account is always stored; "Secured" alone decides whether it goes out.
    check->put_HTTPUserName4149(peers_test::kWebUser);
    check->put_HTTPPassword4150(c.password);
    check->put_AcceptCode3024158(c.accept302);
    if (c.via != Via::kDirect) {
      check->put_UseProxy4153(true);
      // Every proxy variant stores the port and the password, and what is left empty makes the
      // difference: kProxyWithoutUser lacks the user, and kProxyWithoutAddress lacks both the
      // address and the user. A direct case leaves the proxy settings untouched.
      check->put_ProxyAddress4156(c.via == Via::kProxyWithoutAddress ? "" : "127.0.0.1");
      check->put_ProxyPort4157(proxy_->Port());
      check->put_ProxyUser4154(c.via == Via::kProxy ? peers_test::kProxyUser : "");
      check->put_ProxyPass4155(peers_test::kProxyPassword);
    }
    return check;
  }

  static peers_test::Lighttpd* server_;
  static peers_test::Tinyproxy* proxy_;
  static std::string why_;
};

peers_test::Lighttpd* WebChecks::server_ = nullptr;
peers_test::Tinyproxy* WebChecks::proxy_ = nullptr;
std::string WebChecks::why_;

TEST_F(WebChecks, StatusAuthenticationProxyAndTls) {
  // The two texts are for a demand the check has no account to answer. When an account was sent
  // and turned down, the error is the server's own reason phrase instead, "Unauthorized".
  const char* kNeedsAuth = "(HTTP) HTTP server requires authorization.";
  const char* kProxyNeedsAuth = "(HTTP) Proxy server requires authorization.";
  const WebCase cases[] = {
      {.name = "a page", .path = "/index.html"},
      {.name = "a missing page", .path = "/missing.html", .expected = "Not Found"},
      {.name = "a redirect", .path = "/moved", .expected = "Found"},
      {.name = "a redirect accepted", .path = "/moved", .accept302 = true},
      {.name = "Basic", .path = "/basic/index.html", .secured = true},
      {.name = "Basic, wrong password",
       .path = "/basic/index.html",
       .secured = true,
       .password = "wrong",
       .expected = "Unauthorized"},
      {.name = "Basic, not secured", .path = "/basic/index.html", .expected = kNeedsAuth},
      {.name = "Digest with qop", .path = "/digest/index.html", .secured = true},
      {.name = "Digest, wrong password",
       .path = "/digest/index.html",
       .secured = true,
       .password = "wrong",
       .expected = "Unauthorized"},
      {.name = "Digest, not secured", .path = "/digest/index.html", .expected = kNeedsAuth},
      {.name = "HTTPS", .path = "/index.html", .https = true},
      {.name = "HTTPS, Digest", .path = "/digest/index.html", .https = true, .secured = true},
      {.name = "HTTPS, missing page", .path = "/missing.html", .https = true, .expected = "Not Found"},
      {.name = "proxy", .path = "/index.html", .via = Via::kProxy},
      {.name = "proxy, Basic", .path = "/basic/index.html", .via = Via::kProxy, .secured = true},
      {.name = "proxy, missing page", .path = "/missing.html", .via = Via::kProxy, .expected = "Not Found"},
      {.name = "proxy, HTTPS", .path = "/index.html", .https = true, .via = Via::kProxy},
      {.name = "proxy, HTTPS, Digest",
       .path = "/digest/index.html",
       .https = true,
       .via = Via::kProxy,
       .secured = true},
      // A proxy password without a proxy user is not sent.
      {.name = "proxy without user", .path = "/index.html", .via = Via::kProxyWithoutUser, .expected = kProxyNeedsAuth},
      {.name = "proxy without user, HTTPS",
       .path = "/index.html",
       .https = true,
       .via = Via::kProxyWithoutUser,
       .expected = kProxyNeedsAuth},
      // "Use Proxy" with no proxy address goes straight to the server (the
      // proxy's port would lead to tinyproxy, which wants a user).
      {.name = "proxy without address", .path = "/basic/index.html", .via = Via::kProxyWithoutAddress, .secured = true},
      {.name = "proxy without address, HTTPS", .path = "/index.html", .https = true, .via = Via::kProxyWithoutAddress},
  };
  for (const WebCase& c : cases) {
    // Each case gets a new check, so no setting or login of the case before can make it pass.
    HttpProto* check = Make(c);
    EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), c.expected) << c.name;
  }
}

TEST_F(WebChecks, TheWorkersPassShowsTheOutcome) {
  // RunOnce goes through the worker and returns the status together with the text shown to the
  // user. A good pass reads "Success" there, where RunCheck called directly simply throws nothing.
  // One case covers TLS with Digest, the other an error that comes through the proxy.
  EXPECT_EQ(RunOnce(Make({.name = "page", .path = "/digest/index.html", .https = true, .secured = true})),
            std::make_pair(osOk, std::string("Success")));
  EXPECT_EQ(RunOnce(Make({.name = "missing", .path = "/missing.html", .via = Via::kProxy})),
            std::make_pair(osError, std::string("Not Found")));
}

// ---------------------------------------------------------------------------
// HTTP against scripted peers.

using HttpScripted = CheckFixture;

TEST_F(HttpScripted, TheRequestCarriesTheConfiguredUserAgentAndGoesDirect) {
  Settings().WriteStr("HTTP(S)", "User Agent Info", "Corvane-Probe/2.0 (test)");
  Settings().SetLogFileDir(hives.Dir());
  Settings().SetHTTPTrace(true);
  // This listener is never supposed to be used. It keeps the proxy port open, so that a connection
  // made there by mistake would succeed and be found by Accept afterwards.
  peers_test::Listener unused;
  // One scripted reply for each of the two runs below.
  peers_test::ScriptedServer server({peers_test::Status("HTTP/1.1 200 OK"), peers_test::Status("HTTP/1.1 200 OK")});

  HttpProto* check = Http("127.0.0.1", server.Port(), "/agent");
  // No proxy address: the proxy port and user are not used.
  check->put_UseProxy4153(true);
  check->put_ProxyPort4157(unused.Port());
  check->put_ProxyUser4154(peers_test::kProxyUser);
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);

  // The same check runs again with changed settings, so the user agent and the trace switch have
  // to be read for each run and not kept from the first.
  Settings().WriteStr("HTTP(S)", "User Agent Info", "");
  Settings().SetHTTPTrace(false);
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
  // The server's thread must have ended before its list of requests is read.
  server.Join();

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A request to the server itself names the path alone; a plain request meant for a proxy would
  // carry the whole URL in this line.
  EXPECT_EQ(requests[0].rfind("GET /agent HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(HeaderValue(requests[0], "User-Agent"), "Corvane-Probe/2.0 (test)") << requests[0];
  EXPECT_EQ(HeaderValue(requests[0], "Proxy-Connection"), "") << requests[0];
  // Searched for directly, because HeaderValue gives the same empty string for a missing header
  // and for an empty one. An empty setting must drop the header altogether.
  EXPECT_EQ(requests[1].find("User-Agent"), std::string::npos) << requests[1];
  EXPECT_EQ(unused.Accept(0), -1) << "the proxy port was connected to";

  // The trace was on for the first test only.
  std::string trace;
  ASSERT_TRUE(peers_test::ReadFile(hives.Dir() + "/http.log", &trace));
  EXPECT_NE(trace.find("User-Agent: Corvane-Probe/2.0 (test)"), std::string::npos) << trace;
  // The second search starts just behind the first hit, so a request traced by the second run
  // would be found here.
  EXPECT_EQ(trace.find("GET /agent", trace.find("GET /agent") + 1), std::string::npos) << trace;
}

TEST_F(HttpScripted, DigestWithoutQop) {
  // The first reply demands Digest with a realm and a nonce and nothing more; the second accepts
  // the answer. One RunCheck thus makes two requests on its own.
  peers_test::ScriptedServer server(
      {peers_test::Status("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Digest realm=\"plain\", nonce=\"n0nce\"\r\n"),
       peers_test::Status("HTTP/1.1 200 OK")});
  HttpProto* check = Http("127.0.0.1", server.Port(), "/private/");
  check->put_Secured4148(true);
  check->put_HTTPUserName4149("carol");
  check->put_HTTPPassword4150("pw");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
  server.Join();

  ASSERT_EQ(server.Requests().size(), 2u);
  // The answer needs the nonce of the challenge, so it can only be in the second request. Without
  // qop there is no client nonce in it, which is why the whole header can be compared with a fixed
  // text. MD5 is named although the challenge gave no algorithm.
  const std::string answer = HeaderValue(server.Requests()[1], "Authorization");
  // Without qop the response is MD5(HA1:nonce:HA2); the value was computed apart from this code.
  EXPECT_EQ(answer,
            "Digest username=\"carol\", realm=\"plain\", nonce=\"n0nce\", uri=\"/private/\", "
            "algorithm=\"MD5\", response=\"051c989899fbf8ab08eb723a285c0a88\"");
}

TEST_F(HttpScripted, AnAddressOrPortThatCannotMakeAUrlFailsBeforeConnecting) {
  peers_test::Listener proxy;
  struct Case {
    const char* address;
    int port;
    int proxyPort;
    const char* expected;
  } cases[] = {
      {"", 80, proxy.Port(), "(HTTP) Invalid URL: server missed"},
      {"127.0.0.1", 70000, proxy.Port(), "(HTTP) Invalid URL: bad port"},
      {"127.0.0.1", 80, proxy.Port() + 65536, "(HTTP) Invalid URL: bad port"},
  };
  for (const Case& c : cases) {
    for (bool useProxy : {false, true}) {
      // A bad proxy port matters only when the proxy is used; without it this case would be a
      // valid address and would really connect to port 80.
      if (c.proxyPort > 65535 && !useProxy) continue;
      HttpProto* check = Http(c.address, c.port, "/");
      check->put_UseProxy4153(useProxy);
      check->put_ProxyAddress4156("127.0.0.1");
      check->put_ProxyPort4157(c.proxyPort);
      EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), c.expected) << c.address << ":" << c.port << " " << useProxy;
    }
  }
  // One look after the loop covers all five runs, as a connection made in any of them would still
  // be waiting in the queue.
  EXPECT_EQ(proxy.Accept(0), -1) << "a connection was made";
}

// The request names port 80 for an "HTTP Port" of 0; the connection goes
// there too.
TEST_F(HttpScripted, APortOfZeroConnectsToEighty) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets the port be bound again while connections of an earlier run are still winding down.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(80);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is fixed by what is tested, so unlike elsewhere no free one can be picked. Ports
  // below 1024 often need a privilege, and another server may hold this one; either way the test
  // is skipped.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    GTEST_SKIP() << "cannot listen on port 80 here";
  }
  std::thread server([fd] {
    // The wait is limited to 20 seconds, so the thread ends and can be joined even when the check
    // connects to some other port.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return;
    const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    // Read byte by byte up to the blank line that ends the head. A GET has no body, so waiting for
    // more would block.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(connection, &c, 1) == 1) head.push_back(c);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // MSG_NOSIGNAL turns a connection the check has already closed into an error return; without
    // it SIGPIPE would end the whole test program.
    send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    close(connection);
  });
  HttpProto* check = Http("127.0.0.1", 0, "/");
  EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError);
  // The thread uses the listening socket, so it is joined before the socket is closed.
  server.join();
  close(fd);
}

class HttpsStop : public CheckFixture {
 protected:
  void SetUp() override {
    // Each test makes its own certificate and key, which the script server loads from these paths.
    // A missing openssl skips the test, while a failed run of it is an error and shows its log.
    const std::string openssl = peers_test::FindProgram({"/usr/bin/openssl"});
    if (openssl.empty()) GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(peers_test::MakeCertificate(openssl, dir_ / "cert.pem", dir_ / "key.pem", dir_ / "openssl.log"))
        << peers_test::ReadText(dir_ / "openssl.log");
  }
  peers_test::TempDir dir_;
};

TEST_F(HttpsStop, AStopDuringASlowTransferEndsTheTest) {
  // The head promises 1000000 bytes, but 20 are sent before the server stalls, so the check stays
  // inside its read with no end in sight.
  peers_test::TlsScriptServer server(dir_ / "cert.pem", dir_ / "key.pem",
                                     "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nthe first bytes only",
                                     peers_test::TlsScriptServer::Mode::kStall);
  ASSERT_TRUE(server.Ok());
  HttpProto* check = Http("127.0.0.1", server.Port(), "/big");
  check->put_IsHTTPS4381(true);
  // Far longer than the 30 seconds ExpectQuietStop waits for the worker, so it is the stop and not
  // the timeout that ends the transfer.
  check->put_Timeout4123(600);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  // The stop must fall into the transfer. Without this wait it could come before the worker has
  // connected and would prove nothing about a blocked read.
  ASSERT_TRUE(WaitFor([&] { return server.Served(); })) << "the request did not come";

  ExpectQuietStop(check);
  server.Join();
}

// ---------------------------------------------------------------------------
// FTP against vsftpd (anonymous and a local user) and a slowed pyftpdlib.

constexpr const char* kFtpPassword = "Ftp-Pa55word";

// The stream is a temporary, so the file is written and closed by the end of the statement, and
// the peers can see it at once.
void Touch(const std::string& path) { std::ofstream(path) << "x\n"; }

struct FtpCase {
  const char* name;
  std::string path;
  bool secured;
  std::string user;
  std::string password;
  const char* expected;
};

class FtpChecks : public CheckFixture {
 protected:
  static void SetUpTestSuite() {
    // Leaves before anything is created. TearDownTestSuite then deletes null pointers, which does
    // nothing, and SetUp skips each test with this reason.
    if (access("/usr/sbin/vsftpd", X_OK) != 0) {
      skip_ = "vsftpd is not installed";
      return;
    }
    dir_ = new peers_test::TempDir;
    // The folder "home" lies beside "anon", not in it, so an anonymous login cannot reach the
    // local user's file whatever path it gives.
    std::filesystem::create_directories(*dir_ / "anon/pub");
    std::filesystem::create_directories(*dir_ / "home");
    Touch(*dir_ / "anon/readme.txt");
    Touch(*dir_ / "anon/pub/readme.txt");
    Touch(*dir_ / "home/mine.txt");
    // The process number keeps the user names of test programs running at the same time apart.
    user_ = "cvchk" + std::to_string(getpid());
    peer_ = new peers_test::PeerProcess({peers_test::kPython, peers_test::PeerDir() + "/vsftpd_peer.py", dir_->Path(),
                                         *dir_ / "anon", "--local-user", user_, "--local-password", kFtpPassword,
                                         "--local-home", *dir_ / "home"});
  }
  static void TearDownTestSuite() {
    // The server goes first, as it still serves files from the folder that is removed next.
    delete peer_;
    delete dir_;
    peer_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    PROTO_REQUIRE_PEER(*peer_);
  }

  static std::string skip_;
  static peers_test::TempDir* dir_;
  static peers_test::PeerProcess* peer_;
  static std::string user_;
};

std::string FtpChecks::skip_;
peers_test::TempDir* FtpChecks::dir_ = nullptr;
peers_test::PeerProcess* FtpChecks::peer_ = nullptr;
std::string FtpChecks::user_;

TEST_F(FtpChecks, LogInAndFindThePath) {
  // Local users see the whole file system; anonymous ones the anon tree only.
  const std::string mine = *dir_ / "home/mine.txt";
  const char* kMissing = "(FTP) Path doesn't exist on server";
  // The path fails in two places. "nowhere/a.txt" is refused when the folder is changed, and the
  // error is the server's reply; "pub/missing.txt" passes that step, is not found in the folder,
  // and gives the check's own text.
  const FtpCase cases[] = {
      {"anonymous, a file in a folder", "pub/readme.txt", false, "", "", kNoError},
      {"anonymous, a file at the top", "/readme.txt", false, "", "", kNoError},
      {"anonymous, a folder", "pub/", false, "", "", kNoError},
      {"anonymous, a missing file", "pub/missing.txt", false, "", "", kMissing},
      {"anonymous, a missing folder", "nowhere/a.txt", false, "", "", "Failed to change directory."},
      {"the local user", mine, true, user_, kFtpPassword, kNoError},
      {"the local user, wrong password", mine, true, user_, "wrong", "Login incorrect."},
      // Without "FTP Secured" the stored account is not used: a wrong
      // password does not matter, and the user's own folder is out of reach.
      {"not secured, wrong password stored", "pub/readme.txt", false, user_, "wrong", kNoError},
      {"not secured, right password stored", mine, false, user_, kFtpPassword, "Failed to change directory."},
  };
  for (const FtpCase& c : cases) {
    FtpProto* check = Ftp(peer_->Port(), c.path);
    check->put_FTPSecured4143(c.secured);
    check->put_FTPUserName4144(c.user);
    check->put_FTPPassword4145(c.password);
    EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), c.expected) << c.name;
  }
}

TEST_F(FtpChecks, PortsThatCannotBeReached) {
  EXPECT_EQ(ErrorText([&] { Ftp(peers_test::ClosedPort(), "readme.txt")->RunCheck(); }), "Connection refused");
  // A number outside the port range is not cut down to another port.
  FtpProto* wrapped = Ftp(0, "readme.txt");
  // Set through the setter because Ftp takes a 16-bit port. Cut to 16 bits this number would be
  // the real server's port, where readme.txt exists, and the check would pass.
  wrapped->put_FTPPort4147(peer_->Port() + 65536);
  EXPECT_EQ(ErrorText([&] { wrapped->RunCheck(); }), "Address not available");
}

TEST_F(FtpChecks, TheWorkersPassShowsTheOutcome) {
  EXPECT_EQ(RunOnce(Ftp(peer_->Port(), "pub/readme.txt")), std::make_pair(osOk, std::string("Success")));
  EXPECT_EQ(RunOnce(Ftp(peer_->Port(), "pub/missing.txt")),
            std::make_pair(osError, std::string("(FTP) Path doesn't exist on server")));
}

using FtpDialogue = CheckFixture;

TEST_F(FtpDialogue, AnAccountWithoutPasswordSendsTheAnonymousOne) {
  // Taken from the constant of the program, so a change of the anonymous password does not break
  // the test.
  const std::string anonymous = std::string("PASS ") + _data::kFtpAnonymousPassword;
  const struct {
    bool secured;
    const char* user;
    const char* password;
    std::vector<std::string> expected;
  } cases[] = {
      {false, "bob", "pw", {"USER ftp", anonymous}},
      {true, "bob", "", {"USER bob", anonymous}},
      {true, "bob", "pw", {"USER bob", "PASS pw"}},
  };
  for (const auto& c : cases) {
    // A new server for each case, so its lines begin with that case's login. The path "/" names a
    // folder, which needs no listing: the replies to USER, PASS and CWD are enough for success.
    peers_test::FakeServer server("220 ready\r\n", [](const std::string& line) -> std::string {
      if (line.rfind("USER", 0) == 0) return "331 Password please\r\n";
      if (line.rfind("PASS", 0) == 0) return "230 Welcome\r\n";
      if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
      return "";
    });
    FtpProto* check = Ftp(server.Port(), "/");
    check->put_FTPSecured4143(c.secured);
    check->put_FTPUserName4144(c.user);
    check->put_FTPPassword4145(c.password);
    EXPECT_EQ(ErrorText([&] { check->RunCheck(); }), kNoError) << c.user << " '" << c.password << "'";
    // The lines are read after the connection has closed, when no further one can arrive.
    ASSERT_TRUE(server.WaitClosed());
    const std::vector<std::string> lines = server.Lines();
    // Guards the range below, which takes the first two lines; commands after the login are not
    // part of what is tested.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), c.expected)
        << c.user << " '" << c.password << "'";
  }
}

using FtpStop = CheckFixture;

TEST_F(FtpStop, AStopDuringASlowTransferEndsTheTest) {
  if (!peers_test::HavePython("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  peers_test::TempDir dir;
  std::filesystem::create_directories(dir / "anon/big");
  // The names have 34 to 37 characters and come to 72890 bytes in all, so even without the other
  // columns the listing takes over a minute at the speed set below.
  for (int i = 0; i < 2000; ++i) Touch(dir / ("anon/big/file-with-a-long-name-number-" + std::to_string(i) + ".txt"));
  // 1 KB a second: the listing alone would take about a minute.
  peers_test::PeerProcess peer(
      {peers_test::kPython, peers_test::PeerDir() + "/pyftpd_peer.py", dir / "anon", "--throttle", "1024"});
  PROTO_REQUIRE_PEER(peer);
  // The trace tells when the transfer runs.
  Settings().SetLogFileDir(hives.Dir());
  // Switched on before the start, since the trace file is the test's only view of how far the
  // worker has got.
  Settings().SetFTPTrace(true);
  const std::string tracePath = hives.Dir() + "/ftp.log";
  auto transferring = [&] {
    // The file is read afresh at each look, and one that does not exist yet counts as not started.
    // The replies 125 and 150 announce a data transfer; the line break in front keeps the digits
    // from matching elsewhere in a line.
    std::string trace;
    return peers_test::ReadFile(tracePath, &trace) &&
           (trace.find("\n125 ") != std::string::npos || trace.find("\n150 ") != std::string::npos);
  };

  // The name is not in the folder, so no early part of the listing can settle the test while the
  // rest is still coming.
  FtpProto* check = Ftp(peer.Port(), "big/not-there.txt");
  check->put_Timeout4123(600);
  check->Start();
  EXPECT_EQ(ElapseWait(clock), 123);
  ASSERT_TRUE(WaitFor(transferring)) << "the transfer did not start";

  // Returns after the worker has ended, so the server and the folder, both local to this test, can
  // go.
  ExpectQuietStop(check);
}

}  // namespace
