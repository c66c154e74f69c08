// The FTP client against two real servers started by the test (vsftpd and
// pyftpdlib: servers differ), and against scripted ones for the rest.
#include "core/net/ftp_client.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/net_operation.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/wait_for.h"

namespace {

using peers_test::FakeServer;
using peers_test::PeerProcess;
using peers_test::ReadFile;
using peers_test::TempDir;

// Handed to CheckPath by the tests that expect an answer; the large listing test also uses it as
// the limit for its whole run.
constexpr int kTimeoutMs = 20000;
// Has to be a text that nothing else in the dialogue contains, because the trace test searches the
// whole log for it.
constexpr const char* kPassword = "Ftp-Pa55word";
constexpr const char* kAnonymousPassword = "guest@example.org";

SocketAddress Loopback(uint16_t port) { return SocketAddress("127.0.0.1", port); }

void Touch(const std::string& path) { std::ofstream(path) << "x\n"; }

// The tree both servers publish to anonymous users, and the local user's home.
void MakeTree(const TempDir& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "anon/pub/docs");
  fs::create_directories(dir / "home");
  Touch(dir / "anon/readme.txt");
  Touch(dir / "anon/pub/readme.txt");
  // The capital N matters: PathsThatDoNotExist asks for the same name in lower case and must not
  // find it.
  Touch(dir / "anon/pub/Notes.txt");
  Touch(dir / "anon/pub/docs/a.txt");
  Touch(dir / "home/mine.txt");
}

// Enough names that the listing outgrows every socket buffer on its way.
void MakeBigFolder(const TempDir& dir, const std::string& name, int count) {
  std::filesystem::create_directories(dir / name);
  // A name with a five-digit number is 38 characters, 40 bytes with its line end, so 20000 files
  // make a listing of nearly 790,000 bytes.
  for (int i = 0; i < count; ++i) Touch(dir / (name + "/file-with-a-long-name-number-" + std::to_string(i) + ".txt"));
}

enum class Server { Vsftpd, Pyftpdlib };
// gtest finds this by argument-dependent look-up and prints the server's name as the parameter
// instead of a bare value.
void PrintTo(Server server, std::ostream* out) { *out << (server == Server::Vsftpd ? "vsftpd" : "pyftpdlib"); }

// Runs each test once per server. SetUp makes the tree, a test may add to it, StartPeer starts the
// server and fills in user_ and userFile_, and only then can Check and Outcome be used, since both
// need peer_.
class FtpPeerTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override { MakeTree(dir_); }

  // GTEST_SKIP returns from this function alone, so it must stay void, and peer_ is still null
  // after a skip. The words in extra go to the end of the command line.
  void StartPeer(std::vector<std::string> extra = {}) {
    std::vector<std::string> words;
    if (GetParam() == Server::Vsftpd) {
      if (access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed";
      // The process id keeps two test processes running at once from asking for the same account.
      user_ = "cvftp" + std::to_string(getpid());
      userFile_ = dir_ / "home/mine.txt";  // local users see the whole file system
      words = {peers_test::kPython, peers_test::PeerDir() + "/vsftpd_peer.py",
               dir_.Path(),         dir_ / "anon",
               "--local-user",      user_,
               "--local-password",  kPassword,
               "--local-home",      dir_ / "home"};
    } else {
      if (!peers_test::HavePython("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
      user_ = "checker";
      userFile_ = "/mine.txt";
      words = {peers_test::kPython,
               peers_test::PeerDir() + "/pyftpd_peer.py",
               dir_ / "anon",
               "--user",
               user_,
               "--password",
               kPassword};
      // pyftpdlib serves one tree; the user's file sits in it too.
      Touch(dir_ / "anon/mine.txt");
    }
    words.insert(words.end(), extra.begin(), extra.end());
    peer_ = std::make_unique<PeerProcess>(words);
    PROTO_REQUIRE_PEER(*peer_);
  }

  void Check(const std::string& path, const std::string& user = "", const std::string& password = kAnonymousPassword,
             stdl::aptr<Tracer> tracer = {}) {
    // A new session for each call, so no login or current folder carries over from one path to the
    // next. It is destroyed on return, also when CheckPath throws.
    FtpSession session(Loopback(peer_->Port()), std::move(tracer));
    session.CheckPath(path, user, password, kTimeoutMs);
  }
  // "ok", or the failure as "<code> <message>".
  std::string Outcome(const std::string& path, const std::string& user = "",
                      const std::string& password = kAnonymousPassword, stdl::aptr<Tracer> tracer = {}) {
    // Turning the failure into text lets a comparison with "ok" print the code and the reason when
    // it does not hold.
    try {
      Check(path, user, password, std::move(tracer));
      return "ok";
    } catch (const std_error::Error& e) {
      return std::to_string(e.Code()) + " " + e.Message();
    }
  }

  // Declared before peer_, so it is destroyed after it: the server object goes first, then the
  // tree it serves.
  TempDir dir_;
  std::string user_;
  std::string userFile_;  // a file the user sees
  std::unique_ptr<PeerProcess> peer_;
};

// Covers paths with and without a leading slash, backslashes as separators, a folder named by its
// trailing slash, the root, and the empty path. All of them have to work on both servers.
TEST_P(FtpPeerTest, AnonymousPathsThatExist) {
  PROTO_START(StartPeer());
  for (const char* path :
       {"pub/readme.txt", "readme.txt", "/readme.txt", "pub\\docs\\a.txt", "/pub/docs/a.txt", "pub/docs/", "/", ""}) {
    EXPECT_EQ(Outcome(path), "ok") << path;
  }
}

// A path can fail in two places. When the folder exists but the name is not in its listing, the
// client raises 4097 with its own text; when the folder itself is refused, the server's 550 comes
// through. "a.tx" is the beginning of an existing name and shows that whole names are compared.
TEST_P(FtpPeerTest, PathsThatDoNotExist) {
  PROTO_START(StartPeer());
  struct Case {
    const char* path;
    uint32_t code;
  } cases[] = {
      {"pub/missing.txt", 4097}, {"pub/notes.txt", 4097},  // names compare with case
      {"pub/docs/a.tx", 4097},   {"nowhere/a.txt", 550},   // the server refuses CWD
      {"nowhere/", 550},
  };
  for (const Case& c : cases) {
    try {
      Check(c.path);
      // ADD_FAILURE does not leave the test, so the remaining paths are still tried.
      ADD_FAILURE() << c.path << " was found";
    } catch (const EProto& e) {
      EXPECT_EQ(e.Code(), c.code) << c.path << ": " << e.Message();
      if (c.code == 4097) {
        EXPECT_STREQ(e.Message(), "(FTP) Path doesn't exist on server");
      } else {
        EXPECT_GT(strlen(e.Message()), 0u);  // the server's own text
      }
    }
  }
}

// The good login comes first, so that the 530 after it can only be due to the password: server,
// account and file are the same.
TEST_P(FtpPeerTest, ALocalUserLogsInAndAWrongPasswordIsRefused) {
  PROTO_START(StartPeer());
  EXPECT_EQ(Outcome(userFile_, user_, kPassword), "ok");
  try {
    Check(userFile_, user_, "wrong");
    FAIL() << "logged in with a wrong password";
  } catch (const EProto& e) {
    EXPECT_EQ(e.Code(), 530u) << e.Message();
  }
}

TEST_P(FtpPeerTest, TheTraceHasTheDialogueButNoPassword) {
  PROTO_START(StartPeer());
  TempDir logs;
  // The session ends inside Outcome, so its QUIT has been sent by the time the log is read.
  EXPECT_EQ(Outcome(userFile_, user_, kPassword, CreateProtocolTracer(logs.Path(), "ftp.log", true)), "ok");
  std::string trace;
  ASSERT_TRUE(ReadFile(logs / "ftp.log", &trace));
  // Each search begins where the last match ended, so the entries must appear in this order, with
  // anything between them. "CWD /" is only a beginning because the user's folder differs between
  // the servers.
  size_t at = 0;
  for (const std::string& expected :
       {std::string("220"), "USER " + user_ + "\r\n", std::string("331"), std::string("PASS ****\r\n"),
        std::string("230"), std::string("CWD /"), std::string("250"), std::string("PASV\r\n"), std::string("227"),
        std::string("NLST\r\n"), std::string("QUIT\r\n")}) {
    size_t found = trace.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" missing after " << at << " in\n" << trace;
    at = found + expected.size();
  }
  // Searches the whole log, since the masked PASS line alone would not show that the password is
  // absent elsewhere.
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

// The missing name is the stricter half: it can be reported as missing only after the whole
// listing has been read, while a name that exists might turn up early.
TEST_P(FtpPeerTest, ALargeListingIsReadWhole) {
  MakeBigFolder(dir_, "anon/big", 20000);
  PROTO_START(StartPeer());
  // One clock covers both checks. If either of them ran into its own 20000 ms time-out, the limit
  // at the end would be passed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Outcome("big/file-with-a-long-name-number-19999.txt"), "ok");
  try {
    Check("big/not-there.txt");
    FAIL() << "found";
  } catch (const EProto& e) {
    EXPECT_EQ(e.Code(), 4097u) << e.Message();
  }
  // A listing stuck behind the final reply would end only at the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpPeerTest, ::testing::Values(Server::Vsftpd, Server::Pyftpdlib),
                         [](const auto& paramInfo) {
                           // Becomes the last part of the test's name, where gtest accepts only
                           // letters, digits and underscores; the two names must differ.
                           return paramInfo.param == Server::Vsftpd ? "vsftpd" : "pyftpdlib";
                         });

// A worker thread runs the check while this thread watches its trace, stops it in mid-transfer and
// measures how long it takes to end. The missing name keeps the worker reading to the end of the
// listing. With 2000 files that is about 77,000 bytes, some 75 seconds at 1024 bytes a second.
TEST(FtpStopTest, AStopDuringASlowTransferEndsAtOnce) {
  if (!peers_test::HavePython("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  TempDir dir;
  MakeTree(dir);
  MakeBigFolder(dir, "anon/big", 2000);
  // 1 KB a second: the listing alone would take about a minute.
  PeerProcess peer(
      {peers_test::kPython, peers_test::PeerDir() + "/pyftpd_peer.py", dir / "anon", "--throttle", "1024"});
  PROTO_REQUIRE_PEER(peer);
  TempDir logs;
  const std::string tracePath = logs / "ftp.log";

  std::promise<uint32_t> worker;
  // The future of std::async waits for its thread when destroyed. As outcome is declared after
  // peer, logs and worker, it goes before them, and the references captured here stay valid even
  // when an assertion leaves the test early.
  auto outcome = std::async(std::launch::async, [&] {
    NetOperation operation(250);
    // Handed over only once the operation exists on this thread, so the other thread cannot ask to
    // stop it too soon.
    worker.set_value(operation.ThreadId());
    try {
      FtpSession session(Loopback(peer.Port()), CreateProtocolTracer(logs.Path(), "ftp.log", true));
      // The time-out of 120 seconds is longer than the whole transfer, so a time-out cannot be
      // what ends it.
      session.CheckPath("big/not-there.txt", "", kAnonymousPassword, 120000);
      return std::string("finished");
    } catch (const std_error::TerminateEvent&) {
      return std::string("stopped");
    } catch (const std_error::Error& e) {
      return std::string(e.Message());
    }
  });
  const uint32_t thread = worker.get_future().get();
  // Stop once the transfer runs: the server's 125 or 150 is in the trace.
  auto transferring = [&] {
    // Reads the file afresh on each try, as it is still growing. The newline before the code and
    // the space after it keep digits inside other text from matching.
    std::string trace;
    return ReadFile(tracePath, &trace) &&
           (trace.find("\n125 ") != std::string::npos || trace.find("\n150 ") != std::string::npos);
  };
  ASSERT_TRUE(support_test::WaitFor(transferring)) << "the transfer did not start";
  const auto stop = std::chrono::steady_clock::now();
  ASSERT_TRUE(AbortNetOperation(thread));
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "stopped");
  // Five seconds leaves room for a slow machine but is far less than the listing still needs, so
  // finishing the transfer first would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(5));
}

// ---------------------------------------------------------------------------
// Scripted servers.

TEST(FtpScriptedTest, AUserAcceptedAtOnceGetsNoPassword) {
  // A reply of several lines ends at the line with the code followed by a space. The line in the
  // middle has no code and must be skipped.
  FakeServer server("220-Welcome\r\n lines without a code\r\n220 ready\r\n",
                    [](const std::string& line) -> std::string {
                      // rfind with position 0 can match only at the start, so this tests for a
                      // prefix. The scripts below use the same form.
                      if (line.rfind("USER", 0) == 0) return "230-Logged in\r\n230 at once\r\n";
                      if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
                      return "";
                    });
  {
    // The inner block ends the session, so the connection is closed before WaitClosed waits for
    // that.
    FtpSession session(Loopback(server.Port()), {});
    session.CheckPath("/", "", kAnonymousPassword, kTimeoutMs);
  }
  ASSERT_TRUE(server.WaitClosed());
  // The whole dialogue is compared: no PASS after a 230 to USER, and no PASV or NLST, as a path
  // that is only a folder needs no listing.
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER ftp", "CWD /", "QUIT"}));
}

TEST(FtpScriptedTest, TheAnonymousUserSendsThePasswordItIsGiven) {
  FakeServer server("220 ready\r\n", [](const std::string& line) -> std::string {
    if (line.rfind("USER", 0) == 0) return "331 Send your e-mail address\r\n";
    if (line.rfind("PASS", 0) == 0) return "230 Welcome\r\n";
    if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
    return "";
  });
  // The temporary session is destroyed at the end of this statement, which closes the connection
  // before the next line waits.
  FtpSession(Loopback(server.Port()), {}).CheckPath("", "", kAnonymousPassword, kTimeoutMs);
  ASSERT_TRUE(server.WaitClosed());
  // Must be an ASSERT, because the next line reads the second element.
  ASSERT_GE(server.Lines().size(), 2u);
  EXPECT_EQ(server.Lines()[1], std::string("PASS ") + kAnonymousPassword);
}

TEST(FtpScriptedTest, AServerThatRefusesFtpIsAskedForAnonymous) {
  // Each server gets its own memory of the last USER.
  auto respond = [] {
    // The state is behind a shared pointer because the lambda's call operator is const and cannot
    // change a captured string; copies of the lambda also share the one value.
    auto user = std::make_shared<std::string>();
    return [user](const std::string& line) -> std::string {
      if (line.rfind("USER ", 0) == 0) {
        *user = line.substr(5);
        return "331 Password please\r\n";
      }
      if (line.rfind("PASS", 0) == 0) return *user == "anonymous" ? "230 Welcome\r\n" : "530 Login incorrect.\r\n";
      if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
      return "";
    };
  };
  const std::string pass = std::string("PASS ") + kAnonymousPassword;
  {
    FakeServer server("220 ready\r\n", respond());
    FtpSession(Loopback(server.Port()), {}).CheckPath("/", "", kAnonymousPassword, kTimeoutMs);
    ASSERT_TRUE(server.WaitClosed());
    // After the 530 the client starts again with USER on the same connection, sending the same
    // password for the second name.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER ftp", pass, "USER anonymous", pass, "CWD /", "QUIT"}));
  }
  {
    // A named account is not swapped for another.
    FakeServer server("220 ready\r\n", respond());
    try {
      FtpSession(Loopback(server.Port()), {}).CheckPath("/", "bob", "pw", kTimeoutMs);
      FAIL() << "logged in";
    } catch (const EProto& e) {
      EXPECT_EQ(e.Code(), 530u);
      EXPECT_STREQ(e.Message(), "Login incorrect.");
    }
    ASSERT_TRUE(server.WaitClosed());
    // With a name given, the refusal ends the dialogue: no second USER, only QUIT.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER bob", "PASS pw", "QUIT"}));
  }
}

// Each row makes one step of the dialogue fail and expects the reply's code and its text, without
// the code and line end. The 227 and 226 rows show that a code of the success range is not enough:
// without an address, or without a transfer, the step still fails with that reply.
TEST(FtpScriptedTest, RefusedStepsCarryTheServersReply) {
  struct Case {
    const char* refused;  // the command that gets the reply
    const char* reply;
    uint32_t code;
    const char* message;
  } cases[] = {
      {"USER", "421 Too many users\r\n", 421, "Too many users"},
      {"PASS", "530 Login incorrect.\r\n", 530, "Login incorrect."},
      {"CWD", "550 Failed to change directory.\r\n", 550, "Failed to change directory."},
      {"PASV", "227 No numbers here\r\n", 227, "No numbers here"},
      {"NLST", "550 No files found\r\n", 550, "No files found"},
      {"NLST", "226 Nothing to send\r\n", 226, "Nothing to send"},
  };
  for (const Case& c : cases) {
    // Gives the PASV reply a port that really accepts a connection, for the rows where the refusal
    // comes at NLST.
    FakeServer data("", nullptr);
    // PASV gives the port as two decimal bytes, high byte first: 50000 becomes 195,80, as 195 *
    // 256 + 80 = 50000.
    const std::string pasv = "227 Entering Passive Mode (127,0,0,1," + std::to_string(data.Port() / 256) + "," +
                             std::to_string(data.Port() % 256) + ")\r\n";
    FakeServer server("220 ready\r\n", [&c, pasv](const std::string& line) -> std::string {
      // Tested before the normal answers, so the row's reply takes the place of the usual one for
      // that command.
      if (line.rfind(c.refused, 0) == 0) return c.reply;
      if (line.rfind("USER", 0) == 0) return "331 Password please\r\n";
      if (line.rfind("PASS", 0) == 0) return "230 In\r\n";
      if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
      if (line.rfind("PASV", 0) == 0) return pasv;
      return "";
    });
    try {
      FtpSession(Loopback(server.Port()), {}).CheckPath("pub/a.txt", "u", "p", kTimeoutMs);
      ADD_FAILURE() << c.refused << " passed";
    } catch (const EProto& e) {
      EXPECT_EQ(e.Code(), c.code) << c.refused;
      EXPECT_STREQ(e.Message(), c.message) << c.refused;
    }
  }
}

// The data side of a server that ends a listing as proftpd does: it sends
// the names, shuts its side, and sends the final reply on the control
// connection only once the client has closed the data connection.
class LingeringListing {
 public:
  explicit LingeringListing(std::string listing) : listing_(std::move(listing)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The port in the address is 0, so the system picks a free one, and getsockname reads it back.
    // Listening starts here, so a client can connect before the thread accepts. If a call fails,
    // port_ stays 0.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~LingeringListing() {
    // The thread polls and accepts on listen_, so it must have ended before the descriptor is
    // closed.
    Stop();
    close(listen_);
  }
  uint16_t Port() const { return port_; }
  std::string Pasv() const {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port_ / 256) + "," + std::to_string(port_ % 256) +
           ")\r\n";
  }
  // Serves one data connection, the final reply going out on control, until
  // what it returns goes (declared after control, it goes first).
  struct Serving {
    LingeringListing& listing;
    ~Serving() { listing.Stop(); }
  };
  // A discarded result would be destroyed at once and stop the thread it just started, hence
  // nodiscard. An object serves one Start only, since stop_ is not reset.
  [[nodiscard]] Serving Start(FakeServer& control) {
    thread_ = std::thread([this, &control] { Run(control); });
    return Serving{*this};
  }
  void Stop() {
    stop_ = true;
    // Called by Serving and again by the destructor; after the first join the thread is no longer
    // joinable and the second call does nothing.
    if (thread_.joinable()) thread_.join();
  }
  bool ClientClosedFirst() const { return clientClosed_; }

 private:
  // Waits in slices of 50 ms so that Stop is noticed quickly, and gives up after 30 seconds.
  // Hang-ups and errors count as readable too; the recv that follows tells them apart from data.
  bool Readable(int fd) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void Run(FakeServer& control) {
    if (!Readable(listen_)) return;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    send(fd, listing_.data(), listing_.size(), MSG_NOSIGNAL);
    // Closes only the sending side: the client sees the end of the listing, while this side can
    // still notice when the client closes.
    shutdown(fd, SHUT_WR);
    char byte;
    while (Readable(fd)) {
      if (recv(fd, &byte, 1, 0) <= 0) {
        // Set before the 226 goes out, so a client that has received the reply can rely on the
        // flag being set already.
        clientClosed_ = true;
        control.Send("226 Transfer complete\r\n");
        break;
      }
    }
    close(fd);
  }

  std::string listing_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> clientClosed_{false};
};

TEST(FtpScriptedTest, TheDataConnectionIsClosedBeforeTheFinalReply) {
  LingeringListing data("readme.txt\r\npub\r\n");
  const std::string pasv = data.Pasv();
  FakeServer control("220 ready\r\n", [pasv](const std::string& line) -> std::string {
    if (line.rfind("USER", 0) == 0) return "230 In\r\n";
    if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
    if (line.rfind("PASV", 0) == 0) return pasv;
    if (line.rfind("NLST", 0) == 0) return "150 Opening data connection\r\n";
    return "";
  });
  // Declared last, so it is destroyed first and joins the thread while data and control still
  // exist.
  const auto serving = data.Start(control);
  try {
    // A time-out well below the server's wait: the reply must come because
    // the client closed, not because someone gave up.
    FtpSession(Loopback(control.Port()), {}).CheckPath("missing.txt", "", "", 3000);
    FAIL() << "found";
  } catch (const EProto& e) {
    // 4097 means that the listing was read and the final reply arrived; a client waiting for the
    // 226 with the data connection open would have failed otherwise.
    EXPECT_EQ(e.Code(), 4097u) << e.Message();
    EXPECT_STREQ(e.Message(), "(FTP) Path doesn't exist on server");
  } catch (const std_error::Error& e) {
    FAIL() << e.Code() << " " << e.Message();
  }
  EXPECT_TRUE(data.ClientClosedFirst());
  ASSERT_TRUE(control.WaitClosed());
  EXPECT_EQ(control.Lines().back(), "QUIT");
}

// The server promises a listing with 150 but its data side stays silent, so the session's 300 ms
// must end the wait with a socket time-out, 10060.
TEST(FtpScriptedTest, TheDataConnectionWaitsOnlyTheSessionsTimeOut) {
  FakeServer data("", nullptr);  // connects, never sends the listing
  const std::string pasv = "227 Entering Passive Mode (127,0,0,1," + std::to_string(data.Port() / 256) + "," +
                           std::to_string(data.Port() % 256) + ")\r\n";
  FakeServer server("220 ready\r\n", [pasv](const std::string& line) -> std::string {
    if (line.rfind("USER", 0) == 0) return "230 In\r\n";
    if (line.rfind("CWD", 0) == 0) return "250 OK\r\n";
    if (line.rfind("PASV", 0) == 0) return pasv;
    if (line.rfind("NLST", 0) == 0) return "150 Here it comes\r\n";
    return "";
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    FtpSession(Loopback(server.Port()), {}).CheckPath("a.txt", "", kAnonymousPassword, 300);
    FAIL() << "found";
  } catch (const ESocket& e) {
    EXPECT_EQ(e.Code(), 10060u) << e.Message();
  }
  // Shows that the data connection had been made, so the time-out came from waiting for the
  // listing and not from connecting.
  EXPECT_TRUE(data.Connected());
  // Far above 300 ms to allow for a loaded machine; it only has to rule out a much longer wait of
  // the client's own.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
