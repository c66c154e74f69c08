// The event log on the journal: the fields a writer sends (to a socket of
// the test's own), the records a reader gets back from a private journald,
// and the clear errors for what is not there.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/eventlog/event_log.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/wait_for.h"

using namespace journal_test;
using support_test::WaitFor;

namespace {

// For failure messages: call it before another eventlog call can replace the thread's last error.
std::string LastErrorMessage() { return bastrel::SystemError().Message(); }

// Gets the name the same way the writer does, so that the computer field can be compared exactly.
std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// Sends every ReportEvent of a test to a socket the test itself reads, so these tests need no
// running journal.
class EventLogWriter : public ::testing::Test {
 protected:
  // Declared before the variable that takes its path: members are built in this order, and the
  // path must exist first.
  JournalListener listener_;
  ScopedEnv socket_{eventlog::kSocketVariable, listener_.Path()};
};

TEST_F(EventLogWriter, SendsTheEventAsJournalFields) {
  struct Case {
    uint16_t type;
    const char* priority;
  };
  // One row for each event type. The two audit types differ from each other: success goes out as
  // 6, failure as 5.
  const Case cases[] = {
      {eventlog::EVENTLOG_ERROR_TYPE, "3"},       {eventlog::EVENTLOG_WARNING_TYPE, "4"},
      {eventlog::EVENTLOG_INFORMATION_TYPE, "6"}, {eventlog::EVENTLOG_SUCCESS, "5"},
      {eventlog::EVENTLOG_AUDIT_SUCCESS, "6"},    {eventlog::EVENTLOG_AUDIT_FAILURE, "5"},
  };
  void* writer = eventlog::RegisterEventSource(nullptr, "Corvane Monitor");
  ASSERT_NE(writer, nullptr) << LastErrorMessage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The event id lies above 2147483647, the largest signed 32-bit number, so a signed conversion
    // on the way would show up as a negative number.
    ASSERT_TRUE(eventlog::ReportEvent(writer, c.type, 12, 4000000001u, {"disk C: is full"})) << LastErrorMessage();
    // Each entry is taken before the next is sent, so it is matched with its own case.
    const std::optional<std::string> entry = listener_.Receive();
    ASSERT_TRUE(entry);
    const Fields expected = {
        {"MESSAGE", "disk C: is full"},
        {"PRIORITY", c.priority},
        {"SYSLOG_IDENTIFIER", "Corvane Monitor"},
        {"CORVANE_EVENT_ID", "4000000001"},
        {"CORVANE_EVENT_TYPE", std::to_string(c.type)},
        {"CORVANE_EVENT_CATEGORY", "12"},
        {"CORVANE_EVENT_SOURCE", "Corvane Monitor"},
        {"CORVANE_EVENT_COMPUTER", HostName()},
        {"CORVANE_EVENT_LOG", "Application"},
        {"CORVANE_EVENT_STRING_1", "disk C: is full"},
    };
    // Compares the whole set of fields, so an extra field fails the test just as a missing one
    // does.
    EXPECT_EQ(ParseEntry(*entry), expected);
  }
  EXPECT_TRUE(eventlog::DeregisterEventSource(writer));
}

TEST_F(EventLogWriter, LineFeedsAndManyStringsKeepTheirShape) {
  // Naming this computer must work like passing null. The line feed in the source makes
  // SYSLOG_IDENTIFIER take the binary form too, not just the message.
  void* writer = eventlog::RegisterEventSource("localhost", "multi\nline source");
  ASSERT_NE(writer, nullptr) << LastErrorMessage();
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_WARNING_TYPE, 0, 7, {"first\nline", "", "third=x"}));
  const std::optional<std::string> entry = listener_.Receive();
  ASSERT_TRUE(entry);
  const Fields fields = ParseEntry(*entry);
  // The parts are joined with one line feed each. The empty second string therefore leaves two in
  // a row before "third=x".
  EXPECT_EQ(Only(fields, "MESSAGE"), "first\nline\n\nthird=x");
  EXPECT_EQ(Only(fields, "SYSLOG_IDENTIFIER"), "multi\nline source");
  EXPECT_EQ(Only(fields, "CORVANE_EVENT_STRING_1"), "first\nline");
  // An empty string is still sent, so the third one keeps its number.
  EXPECT_EQ(Only(fields, "CORVANE_EVENT_STRING_2"), "");
  // The equals sign in the value must survive, since only the first one on a line ends the name.
  EXPECT_EQ(Only(fields, "CORVANE_EVENT_STRING_3"), "third=x");
  // Three strings give three numbered fields and no more.
  EXPECT_EQ(fields.count("CORVANE_EVENT_STRING_4"), 0u);
  eventlog::DeregisterEventSource(writer);
}

TEST_F(EventLogWriter, AnEntryTooLargeForADatagramGoesAsASealedFile) {
  void* writer = eventlog::RegisterEventSource(nullptr, "big");
  ASSERT_NE(writer, nullptr);
  // 3145728 bytes, and the entry carries them twice, as MESSAGE and as the first string, so it
  // exceeds 6 MiB.
  const std::string text(3 << 20, 'x');
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_ERROR_TYPE, 0, 1, {text})) << LastErrorMessage();
  bool viaFile = false;
  bool sealed = false;
  const std::optional<std::string> entry = listener_.Receive(&viaFile, &sealed);
  ASSERT_TRUE(entry);
  // Both flags matter: the entry has to arrive through a descriptor, and the file behind it must
  // already be sealed.
  EXPECT_TRUE(viaFile);
  EXPECT_TRUE(sealed);
  const Fields fields = ParseEntry(*entry);
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of text.
  EXPECT_TRUE(Only(fields, "MESSAGE") == text);
  EXPECT_TRUE(Only(fields, "CORVANE_EVENT_STRING_1") == text);
  eventlog::DeregisterEventSource(writer);
}

TEST(EventLogErrors, WhatIsNotThereFailsClearly) {
  // No journal on the socket: as when the event log service is not running.
  TempDir dir;
  // Nothing was created under this name in the temporary directory, so the send finds no socket
  // there.
  ScopedEnv socket(eventlog::kSocketVariable, dir.Path() + "/none");
  void* writer = eventlog::RegisterEventSource(nullptr, "src");
  // Registering succeeds even without a journal, because it only creates a socket; the first
  // report is what fails.
  ASSERT_NE(writer, nullptr);
  EXPECT_FALSE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_ERROR_TYPE, 0, 1, {"x"}));
  EXPECT_EQ(bastrel::GetLastError(), eventlog::ERR_RPC_SERVER_UNAVAILABLE);
  // The message must name the path that was tried, so that a wrong setting of the variable can be
  // recognised.
  EXPECT_NE(LastErrorMessage().find(dir.Path() + "/none"), std::string::npos) << LastErrorMessage();
  eventlog::DeregisterEventSource(writer);

  // Another computer, for writing and for reading.
  EXPECT_EQ(eventlog::RegisterEventSource("otherhost.invalid", "src"), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), eventlog::ERR_NOT_SUPPORTED);
  EXPECT_NE(LastErrorMessage().find("another computer (otherhost.invalid)"), std::string::npos) << LastErrorMessage();
  // The form with leading backslashes must be refused as well, and reading must refuse it just as
  // writing does.
  EXPECT_EQ(eventlog::OpenEventLog("\\\\otherhost.invalid", "Application"), nullptr);
  EXPECT_EQ(bastrel::GetLastError(), eventlog::ERR_NOT_SUPPORTED);

  // A handle of the other kind, or none.
  EXPECT_FALSE(eventlog::ReportEvent(nullptr, 0, 0, 0, {}));
  // 6 is the Win32 code for an invalid handle, which EBADF is turned into.
  EXPECT_EQ(bastrel::GetLastError(), 6u);
  eventlog::EventRecord record;
  EXPECT_FALSE(eventlog::ReadEventLog(nullptr, record));
  EXPECT_EQ(bastrel::GetLastError(), 6u);
}

TEST(EventLogMapping, EntriesFallIntoTheThreeLogs) {
  struct Case {
    const char* ownLog;
    const char* transport;
    int facility;
    const char* pid;
    const char* log;
  };
  // The rows go from the general rule to the exceptions. Facility 3 alone stays in "Application",
  // but with process 1 it becomes "System". The last three show that a log named by the entry
  // beats transport, facility and process, and that an unknown name still counts as "Application".
  const Case cases[] = {
      {"", "journal", -1, "200", "Application"},
      {"", "syslog", 1, "200", "Application"},
      {"", "stdout", 3, "200", "Application"},
      {"", "syslog", 4, "200", "Security"},
      {"", "syslog", 10, "200", "Security"},
      {"", "audit", -1, "", "Security"},
      {"", "kernel", 0, "", "System"},
      {"", "driver", -1, "300", "System"},
      {"", "journal", 3, "1", "System"},
      {"security", "kernel", 0, "", "Security"},
      {"Application", "syslog", 4, "1", "Application"},
      {"NoSuchLog", "journal", -1, "", "Application"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eventlog::LogOfEntry(c.ownLog, c.transport, c.facility, c.pid), c.log)
        << c.ownLog << "|" << c.transport << "|" << c.facility << "|" << c.pid;
  }
  // Blanks around the name and its case are ignored, but the canonical spelling comes back.
  EXPECT_EQ(eventlog::CanonicalLogName(" sYsTeM "), "System");
  EXPECT_EQ(eventlog::CanonicalLogName("DNS Server"), "Application");
}

TEST(EventLogReader, AnEmptyJournalEndsAtOnce) {
  TempDir dir;
  ScopedEnv journal(eventlog::kDirectoryVariable, dir.Path());
  // Opening a directory without journal files succeeds; only the first read reports the end.
  void* reader = eventlog::OpenEventLog(nullptr, "Application");
  ASSERT_NE(reader, nullptr) << LastErrorMessage();
  eventlog::EventRecord record;
  EXPECT_FALSE(eventlog::ReadEventLog(reader, record));
  EXPECT_EQ(bastrel::GetLastError(), eventlog::ERR_HANDLE_EOF);
  EXPECT_TRUE(eventlog::CloseEventLog(reader));
}

// ---- against a journald of our own --------------------------------------------------------------

class EventLogJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running where no private journald is available.
    if (!journald_.Skipped().empty()) GTEST_SKIP() << journald_.Skipped();
  }

  // The records of a log now.
  std::vector<eventlog::EventRecord> Read(const char* log) {
    std::vector<eventlog::EventRecord> records;
    // Opens a new reader on each call, starting again at the oldest record, so a test can call
    // this repeatedly until its entries appear.
    void* reader = eventlog::OpenEventLog(nullptr, log);
    // Throws because the ASSERT macros work only in functions that return nothing.
    if (reader == nullptr) throw std::runtime_error(LastErrorMessage());
    eventlog::EventRecord record;
    while (eventlog::ReadEventLog(reader, record)) records.push_back(record);
    // Taken before the reader is closed, so that closing cannot disturb the reason why reading
    // stopped. Only the end of the records counts as success.
    const uint32_t end = bastrel::GetLastError();
    eventlog::CloseEventLog(reader);
    if (end != eventlog::ERR_HANDLE_EOF) throw std::runtime_error(LastErrorMessage());
    return records;
  }

  // Keeps the order of the records, so tests can rely on positions. Entries from other sources in
  // the same journal do not disturb the counts.
  static std::vector<eventlog::EventRecord> From(const std::vector<eventlog::EventRecord>& records,
                                                 const std::string& source) {
    std::vector<eventlog::EventRecord> found;
    for (const auto& record : records) {
      if (record.source == source) found.push_back(record);
    }
    return found;
  }

  // Sends an entry as another program would.
  void SendRaw(const std::string& entry) {
    // Goes around ReportEvent on purpose: the entry has no CORVANE fields, so the reader must fall
    // back on the common journal fields.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, journald_.SocketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(sendto(fd, entry.data(), entry.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(entry.size()));
    close(fd);
  }

  // Comes first because both variables below take their values from it while the fixture is built.
  PrivateJournald journald_;
  ScopedEnv socket_{eventlog::kSocketVariable, journald_.SocketPath()};
  ScopedEnv directory_{eventlog::kDirectoryVariable, journald_.Directory()};
};

TEST_F(EventLogJournal, ReadsBackWhatWasWrittenOldestFirst) {
  // Whole seconds, like the record times, so a record generated later in this same second still
  // passes the comparison.
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  void* writer = eventlog::RegisterEventSource(nullptr, "corvane-test");
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_ERROR_TYPE, 3, 1001, {"first", "second"}))
      << LastErrorMessage();
  // An event with no strings at all; its empty list is checked below.
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_SUCCESS, 0, 1002, {}));
  const std::string big(400000, 'b');  // past the datagram size: a memory file
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_WARNING_TYPE, 0, 1003, {big}));
  eventlog::DeregisterEventSource(writer);
  // Another program's entries: one for the application log, one for security.
  SendRaw("MESSAGE=plain message\nPRIORITY=2\nSYSLOG_IDENTIFIER=other-app\n");
  // Facility 10 alone moves this entry to the security log, and priority 4 makes it a warning.
  SendRaw("MESSAGE=login failed\nPRIORITY=4\nSYSLOG_IDENTIFIER=other-auth\nSYSLOG_FACILITY=10\n");

  std::vector<eventlog::EventRecord> application;
  // Sending does not wait for journald to store the entry, so the test polls until all four
  // expected records can be read.
  ASSERT_TRUE(WaitFor([&] {
    // The lower-case name also checks that opening a log ignores case.
    application = Read("application");
    return From(application, "corvane-test").size() == 3 && From(application, "other-app").size() == 1;
  })) << journald_.Output();
  const uint32_t after = static_cast<uint32_t>(time(nullptr));

  const auto ours = From(application, "corvane-test");
  EXPECT_EQ(ours[0].eventId, 1001u);
  EXPECT_EQ(ours[0].eventType, eventlog::EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(ours[0].eventCategory, 3);
  EXPECT_EQ(ours[0].strings, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ours[0].computer, HostName());
  EXPECT_GE(ours[0].timeGenerated, before);
  EXPECT_LE(ours[0].timeWritten, after);
  EXPECT_EQ(ours[1].eventId, 1002u);
  EXPECT_EQ(ours[1].eventType, eventlog::EVENTLOG_SUCCESS);
  // The entry does hold an empty MESSAGE, but its event id tells the reader not to take that as a
  // string.
  EXPECT_TRUE(ours[1].strings.empty());
  EXPECT_EQ(ours[2].eventId, 1003u);
  ASSERT_EQ(ours[2].strings.size(), 1u);
  EXPECT_TRUE(ours[2].strings[0] == big);
  // Only the order is checked, not the values: the journal numbers its entries for all senders
  // together.
  EXPECT_LT(ours[0].recordNumber, ours[1].recordNumber);
  EXPECT_LT(ours[1].recordNumber, ours[2].recordNumber);

  // Another program's entry: its message is the string, its priority the type.
  const auto other = From(application, "other-app");
  // Priority 2 lies in the range 0 to 3, which reads as an error.
  EXPECT_EQ(other[0].eventType, eventlog::EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(other[0].eventId, 0u);
  EXPECT_EQ(other[0].strings, std::vector<std::string>{"plain message"});
  EXPECT_TRUE(From(application, "other-auth").empty());

  std::vector<eventlog::EventRecord> security;
  // Needs a wait of its own: this entry was sent last, and the wait above did not look for it.
  ASSERT_TRUE(WaitFor([&] {
    security = Read("Security");
    return !From(security, "other-auth").empty();
  }));
  EXPECT_EQ(From(security, "other-auth")[0].eventType, eventlog::EVENTLOG_WARNING_TYPE);
  EXPECT_TRUE(From(security, "corvane-test").empty());
}

}  // namespace

namespace {

// A reader moved to a second reads from the first record of that second on,
// and nothing older.
TEST_F(EventLogJournal, ASeekSkipsWhatCameBeforeItsSecond) {
  void* writer = eventlog::RegisterEventSource(nullptr, "seek-test");
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_ERROR_TYPE, 0, 1, {"early"}));
  std::vector<eventlog::EventRecord> early;
  ASSERT_TRUE(WaitFor([&] { return !(early = From(Read("Application"), "seek-test")).empty(); })) << journald_.Output();
  // Taken from the record instead of the test's clock, because the seek goes by the time the
  // journal received the entry.
  const uint32_t earlyTime = early.front().timeWritten;
  // A seek works in whole seconds, so the second event must fall in a later second than the first,
  // or no seek could separate them.
  ASSERT_TRUE(WaitFor([&] { return static_cast<uint32_t>(time(nullptr)) > earlyTime; }));
  ASSERT_TRUE(eventlog::ReportEvent(writer, eventlog::EVENTLOG_ERROR_TYPE, 0, 2, {"late"}));
  eventlog::DeregisterEventSource(writer);
  std::vector<eventlog::EventRecord> both;
  ASSERT_TRUE(WaitFor([&] { return (both = From(Read("Application"), "seek-test")).size() == 2; }));
  const uint32_t lateTime = both[1].timeWritten;
  ASSERT_GT(lateTime, earlyTime);

  // The records of a source read from a second on.
  auto readFrom = [&](uint32_t second) {
    std::vector<uint32_t> ids;
    void* reader = eventlog::OpenEventLog(nullptr, "Application");
    EXPECT_NE(reader, nullptr) << LastErrorMessage();
    // ASSERT cannot be used in a lambda that returns a value, so a failed open is recorded above
    // and ends with an empty list here.
    if (reader == nullptr) return ids;
    EXPECT_TRUE(eventlog::SeekEventLog(reader, second)) << LastErrorMessage();
    eventlog::EventRecord record;
    while (eventlog::ReadEventLog(reader, record)) {
      if (record.source == "seek-test") ids.push_back(record.eventId);
    }
    // Makes sure the list ended because the records did, and not through a read error.
    EXPECT_EQ(bastrel::GetLastError(), eventlog::ERR_HANDLE_EOF);
    eventlog::CloseEventLog(reader);
    return ids;
  };
  EXPECT_EQ(readFrom(0), (std::vector<uint32_t>{1, 2}));
  // The written time is rounded down, so seeking to it lands at or before the early record: one
  // received at 100.7 s has the time 100 and is found from 100.0 on.
  EXPECT_EQ(readFrom(earlyTime), (std::vector<uint32_t>{1, 2}));
  // The early record lies in an earlier second and is left out.
  EXPECT_EQ(readFrom(lateTime), std::vector<uint32_t>{2});
  // Seeking past the last record still succeeds and simply leaves nothing to read.
  EXPECT_EQ(readFrom(lateTime + 3600), std::vector<uint32_t>{});
}

}  // namespace
