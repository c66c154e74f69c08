// The mail client against a real mail server (aiosmtpd, started by the test)
// and, for replies no real server gives, against a scripted one.
#include "core/net/smtp_client.h"

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/base64.h"
#include "core/net/net_operation.h"
#include "system/text.h"
#include "tests/support/peers/proto_peers.h"
#include "tests/support/wait_for.h"

namespace {

using peers_test::EventCollector;
using peers_test::FakeServer;
using peers_test::PeerProcess;
using peers_test::ReadFile;
using peers_test::TempDir;

// Long enough that a working session does not hit it on a slow machine; the test of a stop
// measures itself against it.
constexpr int kTimeoutMs = 20000;
constexpr const char* kUser = "mailer";
constexpr const char* kPassword = "s3cret-Pa55";

SocketAddress Loopback(uint16_t port) { return SocketAddress("127.0.0.1", port); }

// One delivered message as the server kept it.
struct Delivered {
  // Keyed by the first word of each line in the server's .env file; a key that occurs several
  // times keeps its values in file order. Asking for a missing key with [] gives an empty list, so
  // a comparison fails instead of crashing.
  std::map<std::string, std::vector<std::string>> envelope;  // "rcpt" -> addresses ...
  // In the order of arrival, with folded lines joined and names spelled as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The untouched bytes of the .eml file, for checks that parsing would hide, such as line lengths
  // or an address that turns up anywhere in the message.
  std::string raw;

  // Returns every value under the name, ignoring case, so that a header sent twice shows up as two
  // values and an absent one as an empty list.
  std::vector<std::string> Header(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : headers) {
      if (bastrel::EqualsNoCase(n, name)) values.push_back(v);
    }
    return values;
  }
};

// Runs a mail server as a child process that leaves each message in the spool directory as a
// numbered pair, 1.env for the envelope and 1.eml for the text. A test starts the peer, sends
// through Address() and then reads the files back with Message() or HasMessage().
class SmtpPeerTest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves only this function, and peer_ is still null then, so a test must not go on
  // to Address() after a skip.
  void StartPeer(std::vector<std::string> options = {}) {
    if (!peers_test::HavePython("aiosmtpd")) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    std::vector<std::string> words = {peers_test::kPython,
                                      peers_test::PeerDir() + "/smtp_peer.py",
                                      spool_.Path(),
                                      "--user",
                                      kUser,
                                      "--password",
                                      kPassword};
    // Options of a single test come after the common ones, so each test names only what differs.
    words.insert(words.end(), options.begin(), options.end());
    peer_ = std::make_unique<PeerProcess>(words);
    PROTO_REQUIRE_PEER(*peer_);
  }

  SocketAddress Address() const { return Loopback(peer_->Port()); }

  // The n-th message the server received (1 is the first).
  Delivered Message(int n) {
    // Missing files are reported with EXPECT, since the ASSERT macros cannot be used in a function
    // that returns a value. The caller then gets an empty message and its own checks fail as well.
    Delivered mail;
    std::string env;
    EXPECT_TRUE(ReadFile(spool_ / (std::to_string(n) + ".env"), &env)) << "no message " << n;
    EXPECT_TRUE(ReadFile(spool_ / (std::to_string(n) + ".eml"), &mail.raw));
    std::istringstream lines(env);
    std::string line;
    while (std::getline(lines, line)) {
      // Only the first blank separates key and value: "greeting EHLO corvane.example" gives the
      // key "greeting" and the value "EHLO corvane.example". A line without a blank is a key with
      // an empty value.
      size_t blank = line.find(' ');
      mail.envelope[line.substr(0, blank)].push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    size_t end = mail.raw.find("\r\n\r\n");
    // The head keeps the CR LF of its last header (end + 2), while the body starts after the empty
    // line (end + 4). Without an empty line everything is head.
    std::string head = mail.raw.substr(0, end == std::string::npos ? mail.raw.size() : end + 2);
    mail.body = end == std::string::npos ? "" : mail.raw.substr(end + 4);
    // Unfold continuation lines, then split name and value.
    std::string unfolded;
    for (size_t i = 0; i < head.size(); ++i) {
      if (head.compare(i, 3, "\r\n ") == 0 || head.compare(i, 3, "\r\n\t") == 0) {
        // Together with the loop's own step this skips the CR and the LF but keeps the blank or
        // tab after them, so "<a>,\r\n <b>" becomes "<a>, <b>".
        i += 1;
        continue;
      }
      unfolded += head[i];
    }
    std::istringstream headerLines(unfolded);
    while (std::getline(headerLines, line)) {
      // getline splits at the LF only, so the CR is still at the end of the line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      // Blanks after the colon are not part of the value; a header with nothing but blanks there
      // has an empty value.
      size_t value = line.find_first_not_of(' ', colon + 1);
      mail.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    return mail;
  }

  // Unlike Message(), this does not fail the test when the file is absent, so it can also show
  // that nothing was delivered.
  bool HasMessage(int n) {
    std::string ignored;
    return ReadFile(spool_ / (std::to_string(n) + ".env"), &ignored);
  }

  // Declared before peer_ and so destroyed after it: the server process object goes before the
  // directory it writes to.
  TempDir spool_;
  std::unique_ptr<PeerProcess> peer_;
};

TEST_F(SmtpPeerTest, DeliversHeadersBodyAndEveryRecipient) {
  PROTO_START(StartPeer());
  {
    SmtpClient client("monitor@corvane.example");
    client.AddRecipient(SmtpClient::kTo, "a@example.org");
    client.AddRecipient(SmtpClient::kTo, " b@example.org ");  // as split from "a; b"
    client.AddRecipient(SmtpClient::kCc, "c@example.org");
    client.AddRecipient(SmtpClient::kBcc, "secret-boss@example.org");
    client.SetHeader("Subject", "Check \"Web\" failed");
    // The second line is a lone dot, which would end the message early if it were sent undoubled.
    // The lines with one and two leading dots show that exactly one dot is added and taken away
    // again.
    client.SetBody("First line\n.\n.hidden dot\n..two dots\nlast line");
    client.Send(Address(), kTimeoutMs);
  }
  Delivered mail = Message(1);
  EXPECT_EQ(mail.envelope["greeting"], std::vector<std::string>{"EHLO corvane.example"});
  EXPECT_EQ(mail.envelope["from"], std::vector<std::string>{"monitor@corvane.example"});
  // Each list newest first, To before Cc before Bcc.
  EXPECT_EQ(mail.envelope["rcpt"],
            (std::vector<std::string>{"b@example.org", "a@example.org", "c@example.org", "secret-boss@example.org"}));
  // The server notes "-" for a session without a login; this client was given no credentials.
  EXPECT_EQ(mail.envelope["auth"], std::vector<std::string>{"-"});
  // The paths follow the colons at once, as RFC 5321 writes them (the peer
  // refuses a blank there).
  EXPECT_EQ(mail.envelope["wire"],
            (std::vector<std::string>{"MAIL FROM:<monitor@corvane.example>", "RCPT TO:<b@example.org>",
                                      "RCPT TO:<a@example.org>", "RCPT TO:<c@example.org>",
                                      "RCPT TO:<secret-boss@example.org>"}));

  EXPECT_EQ(mail.Header("From"), std::vector<std::string>{"monitor@corvane.example"});
  EXPECT_EQ(mail.Header("To"), std::vector<std::string>{"<b@example.org>, <a@example.org>"});
  EXPECT_EQ(mail.Header("Cc"), std::vector<std::string>{"<c@example.org>"});
  EXPECT_EQ(mail.Header("Subject"), std::vector<std::string>{"Check \"Web\" failed"});
  EXPECT_EQ(mail.Header("Date").size(), 1u);
  EXPECT_TRUE(mail.Header("Bcc").empty());
  // Blind recipients may appear in the RCPT commands only. Searching the raw text also catches an
  // address that leaked under some other header.
  EXPECT_EQ(mail.raw.find("secret-boss"), std::string::npos) << "a Bcc address reached the message";
  // The server undid the dot-stuffing: every line arrived as written.
  EXPECT_EQ(mail.body, "First line\r\n.\r\n.hidden dot\r\n..two dots\r\nlast line\r\n");
}

TEST_F(SmtpPeerTest, ManyRecipientsFoldTheToLine) {
  PROTO_START(StartPeer());
  std::vector<std::string> sent;
  {
    SmtpClient client("monitor@corvane.example");
    for (int i = 0; i < 12; ++i) {
      // Inserting at the front gives the newest-first order in which the client sends its
      // recipients, so the list can be compared as it is.
      sent.insert(sent.begin(), "operator-number-" + std::to_string(i) + "@example.org");
      client.AddRecipient(SmtpClient::kTo, sent.front());
    }
    client.Send(Address(), kTimeoutMs);
  }
  Delivered mail = Message(1);
  EXPECT_EQ(mail.envelope["rcpt"], sent);
  std::string joined;
  for (const std::string& a : sent) joined += (joined.empty() ? "<" : ", <") + a + ">";
  // Unfolding leaves the one blank that starts a continuation line, so this matches only if the
  // client folds after a comma and replaces the blank there. The twelve addresses make 396
  // characters and cannot stay on one line.
  EXPECT_EQ(mail.Header("To"), std::vector<std::string>{joined});
  size_t longest = 0;
  for (size_t start = 0, nl; (nl = mail.raw.find("\r\n", start)) != std::string::npos; start = nl + 2)
    longest = std::max(longest, nl - start);
  // 78 characters without the CR LF is the line length that the mail format recommends.
  EXPECT_LE(longest, 78u);
}

// Runs the same login once for each mechanism, with a server that offers just that one, so the
// client has no other to fall back on.
class SmtpMechanismTest : public SmtpPeerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmtpMechanismTest, LogsInWithoutPuttingSecretsInTheTrace) {
  const std::string mechanism = GetParam();
  PROTO_START(StartPeer({"--mechanisms", mechanism}));
  TempDir logs;
  {
    SmtpClient client("monitor@corvane.example");
    client.AddRecipient(SmtpClient::kTo, "ops@example.org");
    client.SetUserName(kUser);
    client.SetPassword(kPassword);
    client.SetAuthenticate(true);
    client.SetBody("body");
    client.SetTracer(CreateProtocolTracer(logs.Path(), "smtp.log", true));
    client.Send(Address(), kTimeoutMs);
  }
  // The server records the mechanism and the user it accepted. Without this check a failed login
  // would go unnoticed, because the client sends the mail anyway.
  EXPECT_EQ(Message(1).envelope["auth"], std::vector<std::string>{mechanism + " " + kUser});

  std::string trace;
  ASSERT_TRUE(ReadFile(logs / "smtp.log", &trace));
  // The dialogue in order, each line with its own ending.
  size_t at = 0;
  for (const std::string& expected :
       {std::string("220 "), std::string("EHLO corvane.example\r\n"), "AUTH " + mechanism + "\r\n",
        std::string("****\r\n"), std::string("235 "), std::string("MAIL FROM:<monitor@corvane.example>\r\n"),
        std::string("RCPT TO:<ops@example.org>\r\n"), std::string("DATA\r\n"), std::string("354 "),
        std::string("\r\n\r\nbody\r\n.\r\n"), std::string("250 OK: queued\r\n"), std::string("QUIT\r\n")}) {
    // Each search starts behind the previous match, so the order of the dialogue is checked while
    // other lines may stand in between. The masked credentials have to appear after the AUTH line
    // and before the 235 reply.
    size_t found = trace.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" missing after " << at << " in\n" << trace;
    at = found + expected.size();
  }
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
  EXPECT_EQ(trace.find(Base64Encode(kPassword)), std::string::npos);
  EXPECT_EQ(trace.find(Base64Encode(kUser)), std::string::npos);
  // PLAIN encodes both names in one text, which needs a search of its own: the password starts at
  // byte 8 there, not at a multiple of 3, so its Base64 characters differ from those of the
  // password alone.
  EXPECT_EQ(trace.find(Base64Encode(std::string("\0", 1) + kUser + std::string("\0", 1) + kPassword)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpMechanismTest, ::testing::Values("LOGIN", "PLAIN", "CRAM-MD5"),
                         [](const auto& paramInfo) {
                           // Test names may hold only letters, digits and underscores, so the
                           // hyphens have to go. The comparison uses std::string because two const
                           // char pointers would be compared by address.
                           return std::string(paramInfo.param == std::string("CRAM-MD5") ? "CRAM_MD5"
                                                                                         : paramInfo.param);
                         });

TEST_F(SmtpPeerTest, RefusedCredentialsAreAWarningAndTheMailStillGoes) {
  PROTO_START(StartPeer({"--mechanisms", "PLAIN"}));
  // Created before the session so that it is in place when the client reports its warning.
  EventCollector events;
  {
    SmtpClient client("monitor@corvane.example");
    client.AddRecipient(SmtpClient::kTo, "ops@example.org");
    client.SetUserName(kUser);
    client.SetPassword("wrong");
    client.SetAuthenticate(true);
    client.Send(Address(), kTimeoutMs);
  }
  EXPECT_EQ(Message(1).envelope["auth"], std::vector<std::string>{"-"});
  auto warnings = events.Items('S', "SMTP");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Severity(), std_error::SEVERITY_WARNING);
  EXPECT_EQ(warnings[0].Code(), 535);
  // The warning is the server's whole reply, code included, followed by the note that the client
  // goes on. Send() itself does not throw, and the mail arrives with "-" as its login.
  EXPECT_EQ(warnings[0].Message(), "535 5.7.8 Authentication credentials invalid. Trying to send w/o auth...");
}

TEST_F(SmtpPeerTest, NoOfferedMechanismIsAWarningAndTheMailStillGoes) {
  // An empty list leaves the client nothing to log in with. That gives a warning of its own, with
  // no server reply in it, and the mail is sent without a login.
  PROTO_START(StartPeer({"--mechanisms", ""}));
  EventCollector events;
  {
    SmtpClient client("monitor@corvane.example");
    client.AddRecipient(SmtpClient::kTo, "ops@example.org");
    client.SetUserName(kUser);
    client.SetPassword(kPassword);
    client.SetAuthenticate(true);
    client.Send(Address(), kTimeoutMs);
  }
  EXPECT_TRUE(HasMessage(1));
  auto warnings = events.Items('S', "SMTP");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Message(), "There were no compatible authentication mechanisms detected");
}

TEST_F(SmtpPeerTest, AServerThatRefusesEhloIsGreetedWithHelo) {
  PROTO_START(StartPeer({"--no-ehlo"}));
  {
    SmtpClient client("monitor@corvane.example");
    client.AddRecipient(SmtpClient::kTo, "ops@example.org");
    client.Send(Address(), kTimeoutMs);
  }
  // The second greeting carries the same domain as the refused EHLO.
  EXPECT_EQ(Message(1).envelope["greeting"], std::vector<std::string>{"HELO corvane.example"});
}

TEST_F(SmtpPeerTest, ARefusedRecipientFailsWithTheServersReply) {
  PROTO_START(StartPeer());
  SmtpClient client("monitor@corvane.example");
  client.AddRecipient(SmtpClient::kTo, "reject-me@example.org");
  try {
    client.Send(Address(), kTimeoutMs);
    FAIL() << "sent";
  } catch (const EProto& e) {
    // The reply is split: the three digits become the exception's code, and the message holds only
    // the text after them.
    EXPECT_EQ(e.Code(), 550u);
    EXPECT_STREQ(e.Message(), "5.1.1 No such user here");
  }
  // The only recipient was refused, so the session must end before any message is handed over.
  EXPECT_FALSE(HasMessage(1));
}

// ---------------------------------------------------------------------------
// Texts that cannot be written are refused before anything is sent: the
// client is pointed at a port where nobody listens, so a connect would fail
// with "Connection refused" instead.

TEST(SmtpRefusalTest, LineBreaksInAddressesAndHeadersAreRefused) {
  FakeServer nobody("", nullptr);  // only to own a port nobody connects to first
  const SocketAddress address = Loopback(nobody.Port());

  // Each row spoils one field and keeps the others valid, so the code tells which check refused
  // it. A line break in an address or header would otherwise let the text add a command or a
  // header of its own, as the RCPT and Bcc rows try.
  struct Case {
    const char* sender;
    const char* to;
    const char* headerName;
    const char* headerValue;
    // 16385 stands for a bad address, whether sender or recipient, and 16386 for a bad header name
    // or value.
    uint32_t code;
  } cases[] = {
      {"a@x\r\nRCPT TO:<victim@x>", "b@x", "Subject", "s", 16385},
      {"a@x", "b@x>\r\nDATA", "Subject", "s", 16385},
      {"a@x", "<b@x", "Subject", "s", 16385},
      {"a@x", "b@x", "Subject", "hello\r\nBcc: victim@x", 16386},
      {"a@x", "b@x", "Subject", "line\nfeed", 16386},
      {"a@x", "b@x", "Bad Name", "v", 16386},
      {"a@x", "b@x", "", "v", 16386},
  };
  for (const Case& c : cases) {
    SmtpClient client(c.sender);
    client.AddRecipient(SmtpClient::kTo, c.to);
    client.SetHeader(c.headerName, c.headerValue);
    try {
      client.Send(address, kTimeoutMs);
      ADD_FAILURE() << "sent " << c.to;
    } catch (const EProto& e) {
      EXPECT_EQ(e.Code(), c.code) << e.Message();
      if (c.code == 16385) {
        // Only the start is compared, since more text may follow it.
        EXPECT_EQ(std::string(e.Message()).rfind("(SMTP) Bad e-mail address.", 0), 0u) << e.Message();
      }
    }
  }
  // The checks come before the connect, so not even an empty connection reaches the port.
  EXPECT_FALSE(nobody.Connected());
}

// ---------------------------------------------------------------------------
// Scripted servers.

// An SMTP server that takes everything; greeting and EHLO reply as given.
FakeServer::Responder Accepting(std::string ehloReply) {
  // Held by a shared pointer so that copies of the responder share one state, and so that the
  // lambda can change it without being mutable. One test wraps such a copy in a responder of its
  // own.
  auto inData = std::make_shared<bool>(false);
  return [inData, ehloReply](const std::string& line) -> std::string {
    if (*inData) {
      if (line == ".") {
        *inData = false;
        return "250 OK\r\n";
      }
      // Lines of the message get no answer; only the lone dot that ends them does. A reply here
      // would be taken for the answer to a later command.
      return "";
    }
    if (line.rfind("EHLO", 0) == 0) return ehloReply;
    if (line.rfind("AUTH PLAIN", 0) == 0) return "334 \r\n";
    if (line.rfind("AUTH LOGIN", 0) == 0) return "334 VXNlcm5hbWU6\r\n";
    if (line == "DATA") {
      *inData = true;
      return "354 go ahead\r\n";
    }
    if (line == "QUIT") return "221 bye\r\n";
    if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0 || line.rfind("HELO", 0) == 0) return "250 OK\r\n";
    // Reached by a line that is none of the commands above, which in these sessions is the login
    // data.
    return "235 Authenticated\r\n";  // the credentials
  };
}

// Runs one complete session on the calling thread and lets the client's exceptions through. The
// credentials are set in either case, but they matter only with authenticate; for PLAIN they make
// the four bytes NUL, u, NUL, p.
void SendSimple(uint16_t port, bool authenticate = false) {
  SmtpClient client("monitor@corvane.example");
  client.AddRecipient(SmtpClient::kTo, "ops@example.org");
  client.SetUserName("u");
  client.SetPassword("p");
  client.SetAuthenticate(authenticate);
  client.Send(Loopback(port), kTimeoutMs);
}

TEST(SmtpScriptedTest, AGreetingOfTwoLinesIsReadAsOneReply) {
  FakeServer server("220-mail.example ESMTP\r\n220 second line\r\n", Accepting("250 mail.example\r\n"));
  SendSimple(server.Port());
  // The lines are read after the connection has ended, so the record is complete and its last line
  // really is the last one sent.
  ASSERT_TRUE(server.WaitClosed());
  std::vector<std::string> lines = server.Lines();
  ASSERT_FALSE(lines.empty());
  // The hyphen in "220-" announces another line. A client that stopped after the first would take
  // the second greeting line for the answer to its EHLO.
  EXPECT_EQ(lines[0], "EHLO corvane.example");
  EXPECT_EQ(lines.back(), "QUIT");
}

TEST(SmtpScriptedTest, ABannerWithoutACodeIsAProtocolError) {
  struct Case {
    const char* greeting;
    const char* message;
  } cases[] = {
      {"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", "Not a valid SMTP reply: \"SSH-2.0-OpenSSH_9.2p1 Debian-2\""},
      {"\r\n", "Not a valid SMTP reply: \"\""},
      {"220-first\r\nsecond without a code\r\n", "The server's SMTP reply breaks off: \"second without a code\""},
      {"2200 too many digits\r\n", "Not a valid SMTP reply: \"2200 too many digits\""},
  };
  // A first line without a proper code is called invalid, whereas a bad line after "220-" is
  // reported as a reply that breaks off. Four digits do not count as a code followed by text.
  for (const Case& c : cases) {
    FakeServer server(c.greeting, Accepting("250 x\r\n"));
    try {
      SendSimple(server.Port());
      ADD_FAILURE() << "a session with " << c.greeting << " succeeded";
    } catch (const EProto& e) {
      EXPECT_STREQ(e.Message(), c.message);
    }
  }
}

TEST(SmtpScriptedTest, TheServersOrderOfMechanismsDecides) {
  FakeServer server("220 ready\r\n", Accepting("250-mail.example\r\n250-SIZE 1000\r\n250 AUTH plain login\r\n"));
  // The server lists its mechanisms in small letters and puts PLAIN first. The client matches them
  // regardless of case, takes the first and sends its name in capitals.
  SendSimple(server.Port(), true);
  ASSERT_TRUE(server.WaitClosed());
  std::vector<std::string> lines = server.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "AUTH PLAIN");
  // The credentials go out on a line of their own after the 334 reply, not behind the AUTH
  // command. The explicit length keeps the NULs in the text.
  EXPECT_EQ(lines[2], Base64Encode(std::string("\0u\0p", 4)));
  EXPECT_EQ(lines[3], "MAIL FROM:<monitor@corvane.example>");
}

TEST(SmtpScriptedTest, ARefusalWithAMinorDigitIsLoggedWithIt) {
  EventCollector events;
  auto accepting = Accepting("250-x\r\n250 AUTH PLAIN\r\n");
  // Refuses only the encoded credentials and leaves every other line to the accepting script, so
  // the session can run on to its end.
  FakeServer server("220 ready\r\n", [accepting](const std::string& line) -> std::string {
    if (line == Base64Encode(std::string("\0u\0p", 4))) return "535.7 Denied\r\n";
    return accepting(line);
  });
  SendSimple(server.Port(), true);
  auto warnings = events.Items('S', "SMTP");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].Message(), "535.7 Denied. Trying to send w/o auth...");
  ASSERT_TRUE(server.WaitClosed());
  EXPECT_EQ(server.Lines()[3], "MAIL FROM:<monitor@corvane.example>");
}

TEST(SmtpScriptedTest, RefusedEhloOtherThanPermanentFailsWithoutHelo) {
  FakeServer server("220 ready\r\n", Accepting("421 4.3.2 shutting down\r\n"));
  try {
    SendSimple(server.Port());
    FAIL() << "sent";
  } catch (const EProto& e) {
    EXPECT_EQ(e.Code(), 421u);
    EXPECT_STREQ(e.Message(), "4.3.2 shutting down");
  }
  ASSERT_TRUE(server.WaitClosed());
  // A 421 is a temporary refusal, so the client neither falls back to HELO nor sends anything
  // else, unlike after the permanent refusal in the test with the real server.
  EXPECT_EQ(server.Lines(), std::vector<std::string>{"EHLO corvane.example"});
}

TEST(SmtpScriptedTest, ACramMd5ChallengeThatIsNotBase64EndsTheSession) {
  FakeServer server("220 ready\r\n", [](const std::string& line) -> std::string {
    if (line.rfind("EHLO", 0) == 0) return "250-x\r\n250 AUTH CRAM-MD5\r\n";
    if (line == "AUTH CRAM-MD5") return "334 not*base64!\r\n";
    return "250 OK\r\n";
  });
  try {
    SendSimple(server.Port(), true);
    FAIL() << "sent";
  } catch (const EProto& e) {
    // The exception carries 334, the code of the reply that held the unreadable challenge. A
    // refused login is only a warning, but here Send() throws.
    EXPECT_EQ(e.Code(), 334u);
    EXPECT_NE(std::string(e.Message()).find("CRAM-MD5"), std::string::npos) << e.Message();
  }
}

TEST(SmtpScriptedTest, AStopEndsAWaitForTheServer) {
  FakeServer silent("", nullptr);  // accepts and never greets
  auto result = std::async(std::launch::async, [&] {
    // A record belongs to the thread that creates it, so it has to be made on the thread that runs
    // the session and not on the test's own.
    NetOperation operation(250);
    std::thread stopper([&] {
      // Stop once the client sits in its wait for the greeting.
      support_test::WaitFor([&] { return silent.Connected(); });
      operation.Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "no exception";
    try {
      // A stop has to surface as TerminateEvent. Any other error puts its text into the outcome,
      // which then shows up in the failed comparison.
      SendSimple(silent.Port());
    } catch (const std_error::TerminateEvent&) {
      outcome = "stopped";
    } catch (const std_error::Error& e) {
      outcome = e.Message();
    }
    // The stopper uses the record by reference, so it must have ended before the record goes out
    // of scope.
    stopper.join();
    return std::make_pair(outcome, std::chrono::steady_clock::now() - start);
  });
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto [outcome, elapsed] = result.get();
  EXPECT_EQ(outcome, "stopped");
  // Far below the session's time-out of 20 s.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(SmtpScriptedTest, AReplyCutShortFailsAsTheConnection) {
  {
    // Nothing more arrives within the time-out.
    FakeServer server("220-first line and then nothing", nullptr);
    SmtpClient client("a@x");
    client.AddRecipient(SmtpClient::kTo, "b@x");
    try {
      // The time-out is short because this case has to wait it out in full; the greeting's line
      // never gets its ending.
      client.Send(Loopback(server.Port()), 500);
      FAIL() << "sent";
    } catch (const ESocket& e) {
      // Both cases raise ESocket and not EProto: what arrived is no wrong reply, it is only
      // incomplete.
      EXPECT_EQ(e.Code(), 10060u);
      EXPECT_STREQ(e.Message(), "Connection timed out");
    }
  }
  {
    // The server hangs up in the middle of a reply.
    FakeServer server("220-first line\r\n", nullptr, true);
    // The line itself is complete, but its hyphen promises another, so the close still falls
    // inside the reply. The error is an aborted connection and comes without waiting for the
    // time-out.
    SmtpClient client("a@x");
    client.AddRecipient(SmtpClient::kTo, "b@x");
    try {
      client.Send(Loopback(server.Port()), kTimeoutMs);
      FAIL() << "sent";
    } catch (const ESocket& e) {
      EXPECT_EQ(e.Code(), 10053u);
      EXPECT_STREQ(e.Message(), "Connection aborted");
    }
  }
}

}  // namespace
