// The pppd layer: what it reads from pppd's log, what it hands pppd, and
// dials run by the stand-in pppd.
#include "platform/ppp/pppd.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ppp/tests/stand_in.h"
#include "tests/support/wait_for.h"

using namespace ppp;

namespace {

// What a dial reported, in order: (stage, error).
class Reports {
 public:
  // hangUpAt: the stage at which the notifier hangs up, 0 for none.
  Connection::Notifier Notifier(uint32_t hangUpAt = 0) {
    // The function keeps a pointer to this object, which must therefore outlive the connection.
    // The tests declare Reports first, so it is destroyed after the connection has joined its
    // reader.
    return [this, hangUpAt](Connection& connection, uint32_t stage, uint32_t error) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.emplace_back(stage, error);
      }
      // Runs on the reader thread, after lock_ is released. The default of 0 equals no stage, so
      // nothing is hung up then.
      if (stage == hangUpAt) connection.HangUp();
    };
  }
  // Returns a copy taken under the lock, since the reader may still be adding to the list while
  // the test looks at it.
  std::vector<std::pair<uint32_t, uint32_t>> Seen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  bool Has(uint32_t stage) const {
    for (const auto& [s, e] : Seen())
      if (s == stage) return true;
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<uint32_t, uint32_t>> seen_;
};

using Seen = std::vector<std::pair<uint32_t, uint32_t>>;

DialParams Params(const std::string& entry) {
  DialParams p;
  p.entry = entry;
  return p;
}

// 0 stands for no PppError, so a call that wrongly succeeds differs from the code a test expects.
// Exceptions of other types are not caught and fail the test.
uint32_t ErrorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const PppError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace

// The lines with stage 0 matter as much as the others: "remote IP address" must not pass for the
// local one, and "Connect: " counts only at the start of a line.
TEST(PppLog, LinesShowTheStagesPppdLogs) {
  const struct {
    const char* line;
    uint32_t stage;
  } cases[] = {
      {"Serial connection established.", kAllDevicesConnected},
      {"Connect: ppp0 <--> /dev/ttyS0", kAllDevicesConnected},
      {"CHAP authentication succeeded", kAuthenticated},
      {"PAP authentication succeeded", kAuthenticated},
      {"CHAP authentication failed", kAuthenticate},
      {"local  IP address 10.64.64.64", kConnected},
      {"local  LL address fe80::1", kConnected},
      {"remote IP address 10.0.0.1", 0},
      {"Using interface ppp0", 0},
      {"Script /etc/ppp/ip-up started (pid 7)", 0},
      {"Disconnect: Connect: later", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StageOfLogLine(c.line), c.stage) << c.line;
}

TEST(PppOptions, QuoteWhatTheyCarryAndRefuseWhatCannotTravel) {
  const auto text = [](std::string user, std::string password, std::string domain) {
    DialParams p;
    p.userName = std::move(user);
    p.password = std::move(password);
    p.domain = std::move(domain);
    return OptionText(p);
  };
  EXPECT_EQ(text("", "", ""), "");
  EXPECT_EQ(text("bob", "", ""), "user \"bob\"\n");
  // Without the C++ escapes the expected text is user "OFFICE\\bob" and password "a \"b\" \\c #d".
  // Quotes and backslashes gain a backslash, while the space and the # stay as they are inside the
  // quotes.
  EXPECT_EQ(text("bob", "a \"b\" \\c #d", "OFFICE"), "user \"OFFICE\\\\bob\"\npassword \"a \\\"b\\\" \\\\c #d\"\n");
  // A domain without a user says nothing.
  EXPECT_EQ(text("", "pw", "OFFICE"), "password \"pw\"\n");

  const std::string atLimit(kMaxPassword, 'p');
  EXPECT_EQ(text("", atLimit, ""), "password \"" + atLimit + "\"\n");
  // Characters are counted, not bytes.
  std::string wide;
  // Each round adds one character of two bytes, so the text has 256 characters in 512 bytes and
  // would be refused if bytes were counted.
  for (size_t i = 0; i < kMaxUserName; ++i) wide += "\xC3\xA9";
  EXPECT_NO_THROW(text(wide, "", ""));
  EXPECT_EQ(ErrorOf([&] { text(wide + "x", "", ""); }), kTextTooLong);
  EXPECT_EQ(ErrorOf([&] { text("", atLimit + "p", ""); }), kTextTooLong);
  // The domain has 16 letters, one more than kMaxDomain.
  EXPECT_EQ(ErrorOf([&] { text("bob", "", "ABCDEFGHIJKLMNOP"); }), kTextTooLong);
  EXPECT_EQ(ErrorOf([&] { text("bob", "two\nlines", ""); }), kBadText);
  // That this throws is checked above; here it is the detail text, with the name of the field and
  // its limit, that must reach Message.
  try {
    text("", atLimit + "p", "");
  } catch (const PppError& e) {
    EXPECT_STREQ(e.Message(), "The password is longer than 256 characters");
  }
}

TEST(PppErrors, TextsForPppdsStatusesAndOurCodes) {
  EXPECT_EQ(ErrorText(19), "The authentication failed: the user name or the password is wrong");
  EXPECT_EQ(ErrorText(2), "The dial-up entry cannot be read, or its options are not valid");
  EXPECT_EQ(ErrorText(4), "The kernel does not support PPP");
  EXPECT_EQ(ErrorText(kEndedByPeer), "The server ended the connection");
  EXPECT_EQ(ErrorText(128 + 9), "pppd was ended by signal 9");
  // 77 lies past the table and below the signal range, so it gets the general text with the
  // number.
  EXPECT_EQ(ErrorText(77), "pppd ended with status 77");
  // Made without a detail, so Message falls back on ErrorText.
  EXPECT_STREQ(PppError(16).Message(), "The modem hung up");
}

// GoogleTest makes a new fixture for every test, so entries and journal of one test are not
// carried into the next by peers_.
class PppDial : public ::testing::Test {
 protected:
  ppp_test::StandInPeers peers_;
};

TEST_F(PppDial, ReportsEachStageOnceAndInOrderThenTheEnd) {
  // pppd shows no start of authentication and no network logon: both are
  // implied by what follows them.
  peers_.Entry("office", {"say Serial connection established.", "say Using interface ppp0",
                          "say Connect: ppp0 <--> /dev/ttyS0", "say CHAP authentication succeeded",
                          "say local  IP address 10.0.0.2", "say remote IP address 10.0.0.1", "hold"});
  // The hang-up comes from inside the notifier at kConnected, which also shows that HangUp can be
  // called on the reader thread. It is why the last report carries error 0.
  Reports reports;
  auto connection = Connection::Dial(Params("office"), reports.Notifier(kConnected));
  ASSERT_TRUE(connection->WaitEnded(60000));
  // Two log lines show the device stage, yet it is expected once. kLogonNetwork has no log line of
  // its own and appears because kConnected follows it.
  const Seen want = {{kAllDevicesConnected, 0}, {kAuthenticate, 0}, {kAuthenticated, 0},
                     {kLogonNetwork, 0},        {kConnected, 0},    {kDisconnected, 0}};
  EXPECT_EQ(reports.Seen(), want);
  EXPECT_TRUE(peers_.JournalHas("term ")) << "hung up by SIGTERM";

  // A network that comes up without any earlier line implies them all.
  peers_.Entry("bare", {"say local  IP address 10.0.0.2", "hold"});
  Reports bare;
  auto second = Connection::Dial(Params("bare"), bare.Notifier(kConnected));
  ASSERT_TRUE(second->WaitEnded(60000));
  // The address line alone has order 4 while progress is -1, so all five stages are reported from
  // that one line, and the list is the same as before.
  EXPECT_EQ(bare.Seen(), want);
}

// None of these dials is hung up by the test, so hungUp stays false and the exit status decides
// the error. A clean exit with status 0 becomes kEndedByPeer, and status 14 adds kAuthCallback
// without the stages before it.
TEST_F(PppDial, AnEndNotAskedForCarriesPppdsStatus) {
  const struct {
    const char* entry;
    std::vector<std::string> steps;
    Seen want;
  } cases[] = {
      {"nomodem", {"exit 8"}, {{kDisconnected, 8}}},
      {"wrongpw",
       {"say Connect: ppp0 <--> /dev/ttyS0", "password right"},
       {{kAllDevicesConnected, 0}, {kAuthenticate, 0}, {kDisconnected, 19}}},
      {"byserver", {"say Connect: ppp0 <--> /dev/ttyS0"}, {{kAllDevicesConnected, 0}, {kDisconnected, kEndedByPeer}}},
      {"callback", {"exit 14"}, {{kAuthCallback, 0}, {kDisconnected, 14}}},
  };
  for (const auto& c : cases) {
    peers_.Entry(c.entry, c.steps);
    Reports reports;
    auto connection = Connection::Dial(Params(c.entry), reports.Notifier());
    // The last report is made before the connection counts as ended, so the list is complete once
    // this returns and needs no further waiting.
    ASSERT_TRUE(connection->WaitEnded(60000)) << c.entry;
    EXPECT_EQ(reports.Seen(), c.want) << c.entry;
  }
  // An entry the peers folder lacks: pppd's options error.
  Reports missing;
  // Dial checks only the form of the name, not whether the file exists. A missing entry is
  // therefore no exception but an end with status 2, reported through the notifier.
  auto connection = Connection::Dial(Params("nosuch"), missing.Notifier());
  ASSERT_TRUE(connection->WaitEnded(60000));
  EXPECT_EQ(missing.Seen(), (Seen{{kDisconnected, 2}}));
}

TEST_F(PppDial, ThePasswordTravelsOnlyThroughTheOptionPipe) {
  peers_.Entry("office", {"password s3cr\"et"});
  DialParams p = Params("office");
  p.userName = "bob";
  p.domain = "HQ";
  p.password = "s3cr\"et";
  Reports reports;
  auto connection = Connection::Dial(p, reports.Notifier());
  ASSERT_TRUE(connection->WaitEnded(60000));
  EXPECT_EQ(reports.Seen(),
            (Seen{{kAllDevicesConnected, 0}, {kAuthenticate, 0}, {kAuthenticated, 0}, {kDisconnected, kEndedByPeer}}));
  const std::string seen = peers_.Seen("office");
  const size_t options = seen.find("\"options\"");
  ASSERT_NE(options, std::string::npos) << seen;
  // The first match in the whole record must be the first one after the "options" mark. A password
  // among the arguments or the environment, which stand before it, would be found earlier and make
  // the positions differ.
  EXPECT_EQ(seen.find("s3cr"), seen.find("s3cr", options)) << "the password is in the arguments or environment";
  // The backslash is escaped twice: Quoted turns the one in HQ\bob into two, and the record
  // doubles them to four. The C++ literal doubles these once more.
  EXPECT_NE(seen.find("user \\\"HQ\\\\\\\\bob\\\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"call\", \"office\", \"nodetach\""), std::string::npos) << seen;
}

// These refusals are thrown by Dial itself, before there is a reader thread, so the notifier must
// stay silent. The last name is one character over the limit, and its length is checked before its
// form.
TEST_F(PppDial, RefusedAtOnce) {
  Reports reports;
  const struct {
    std::string entry;
    uint32_t code;
  } cases[] = {
      {"", kNoEntry},    {"../passwd", kBadEntry}, {"..", kBadEntry},
      {"-x", kBadEntry}, {"two words", kBadEntry}, {std::string(kMaxEntry + 1, 'e'), kTextTooLong},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { Connection::Dial(Params(c.entry), reports.Notifier()); }), c.code) << c.entry;

  // PppdPath reads the variable at every dial, so the path of a missing program takes effect at
  // once. The entry name is valid here, which leaves the start as the step that fails.
  setenv("CORVANE_PPPD", (peers_.Dir() + "/no-pppd-here").c_str(), 1);
  try {
    Connection::Dial(Params("office"), reports.Notifier());
    ADD_FAILURE() << "dialled without pppd";
  } catch (const PppError& e) {
    EXPECT_EQ(e.Code(), kNoPppd);
    // rfind with position 0 tests for a prefix. The rest of the message holds the path and the
    // system's own text, which vary.
    EXPECT_EQ(std::string(e.Message()).rfind("pppd cannot be started (", 0), 0u) << e.Message();
  }
  EXPECT_TRUE(reports.Seen().empty());
  EXPECT_EQ(peers_.JournalCount("start"), 0u);
}

TEST_F(PppDial, APppdThatIgnoresTheHangUpIsKilled) {
  peers_.Entry("stubborn", {"deaf", "say Connect: ppp0 <--> /dev/ttyS0", "hold"});
  Reports reports;
  auto connection = Connection::Dial(Params("stubborn"), reports.Notifier());
  ASSERT_TRUE(support_test::WaitFor([&] { return reports.Has(kAllDevicesConnected); }));
  connection->HangUp();
  // A timeout of 0 asks for the state without waiting: HangUp has returned, but pppd has not
  // ended.
  EXPECT_FALSE(connection->WaitEnded(0));
  connection->Kill();
  ASSERT_TRUE(connection->WaitEnded(60000));
  // The process was killed, yet the error is 0, because HangUp and Kill both mark the end as asked
  // for.
  EXPECT_EQ(reports.Seen().back(), (std::pair<uint32_t, uint32_t>{kDisconnected, 0}));
  EXPECT_EQ(peers_.JournalCount("end"), 0u) << "it ended by itself";
}
