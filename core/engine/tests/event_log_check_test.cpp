// The event-log check: the description search and its regular expressions,
// and records written to a private journald that match or do not match the
// filter, judged once each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/engine/event_log.h"
#include "core/engine/event_regex.h"
#include "core/engine/tests/engine_test_support.h"
#include "core/engine/type_runs.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "core/model/tests/item_test_support.h"
#include "platform/eventlog/event_log.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

using ::testing::HasSubstr;
using namespace journal_test;
using support_test::WaitFor;

namespace {

// ---- the regular expressions ----

TEST(EventRegex, Dialect) {
  // One row serves both entry points: the sign of expected says whether the pattern compiles, its
  // value whether the search finds a match. In rows with -1 the text is never searched.
  struct Case {
    const char* pattern;
    const char* text;
    int expected;  // 1 matches, 0 does not, -1 is no pattern
  };
  // The doubled backslashes are C++ escapes, so "^a\\nb$" reaches the engine as backslash and n.
  // That element takes "\r\n", "\r" or "\n" as one line break, while "\n\r" is two breaks and
  // fails. "a!b" matches a lone "a" because nothing follows it that could be b, and "error!(
  // disk)" matches "error disk, error net" because the search moves on to the second "error".
  const Case cases[] = {
      {"abc", "xxabcxx", 1},
      {"abc", "xxabxcx", 0},
      {"Error", "error", 0},
      {"", "anything", 1},
      {"a.c", "a\nc", 1},
      {"^abc", "xabc", 0},
      {"^abc", "abcx", 1},
      {"abc$", "abcx", 0},
      {"abc$", "xabc", 1},
      {"[a-c]+x", "zzbcax", 1},
      {"[^0-9]", "123", 0},
      {"[^0-9]", "12a", 1},
      {"a[\\t]b", "a\tb", 1},
      {"a[\\t]b", "atb", 0},
      {"[-a]", "-", 1},
      {"[\\]]", "]", 1},
      {"colou?r", "color", 1},
      {"ab*c", "ac", 1},
      {"ab+c", "ac", 0},
      {"a*?b", "aab", 1},
      {"cat|dog", "hotdog", 1},
      {"^(ab)+$", "ababab", 1},
      {"^(ab)+$", "ababa", 0},
      {"^{ab}+c", "ababc", 1},
      {"\\.", "ab", 0},
      {"\\.", "a.b", 1},
      {"\\*", "a*", 1},
      {"\\d\\d", "a1b2", 0},
      {"\\d\\d", "a12", 1},
      {"\\a", "!?", 0},
      {"\\a", "!7", 1},
      {"a\\bb", "a b", 1},
      {"a\\bb", "a\tb", 1},
      {"a\\bb", "a_b", 0},
      {"\\c", "12", 0},
      {"^\\h+$", "1fA0", 1},
      {"^\\h+$", "1G", 0},
      {"^a\\nb$", "a\r\nb", 1},
      {"^a\\nb$", "a\rb", 1},
      {"^a\\nb$", "a\nb", 1},
      {"^a\\nb$", "ab", 0},
      {"^a\\nb$", "a\n\rb", 0},
      {"\\q", "say \"hi\" now", 1},
      {"\\q", "it's", 0},
      {"^\\q$", "'x'", 1},
      {"^\\w$", "Word", 1},
      {"^\\w$", "two words", 0},
      {"^\\z$", "1234", 1},
      {"^\\z$", "-12", 0},
      // "!": the next element may not match here; it consumes nothing.
      {"a!b", "ab", 0},
      {"a!b", "ac", 1},
      {"a!b", "a", 1},
      {"^!(abc)", "abd", 1},
      {"^!(abc)", "abcd", 0},
      {"error!( disk)", "error disk", 0},
      {"error!( disk)", "error disk, error net", 1},
      {"^!!a", "ab", 1},
      // Not patterns.
      {"[z-a]", "z", -1},
      {"x[b-a]", "x", -1},
      {"[abc", "a", -1},
      {"[]", "a", -1},
      {"[a\\", "a", -1},
      {"(ab", "ab", -1},
      {"ab)", "ab", -1},
      {"{ab)", "ab", -1},
      {"*a", "a", -1},
      {"a|+", "a", -1},
      {"a**", "a", -1},
      {"a\\", "a", -1},
      {"!", "a", -1},
      {"a!|b", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pattern " << c.pattern << " text " << c.text);
    // Both 0 and 1 mean a valid pattern, so only the sign counts here. The function must report by
    // its result what the constructor reports by throwing, and each row holds the two to the same
    // answer.
    EXPECT_EQ(CompilesAsEventRegex(c.pattern), c.expected >= 0);
    if (c.expected < 0) {
      EXPECT_THROW(EventRegex{c.pattern}, std::invalid_argument);
    } else {
      EXPECT_EQ(EventRegex(c.pattern).Search(c.text), c.expected == 1);
    }
  }
}

// Results alone are compared, with no time limit: a search whose cost explodes shows up as a test
// that never ends, and unbounded recursion as a crash.
TEST(EventRegex, LongTextsAndDeepPatternsStayBounded) {
  const std::string text(50000, 'a');
  // Each 'a' can be taken by either branch, so trying the ways one after another would mean
  // 2^50000 of them before the missing b is certain.
  EXPECT_FALSE(EventRegex("(a|a)*b").Search(text));
  // The inner a* can match nothing, so the outer loop has to stop on an empty round instead of
  // repeating it for ever.
  EXPECT_TRUE(EventRegex("^(a*)*$").Search(text));
  // Each "!" position costs a pass of its own.
  EXPECT_FALSE(EventRegex("!(a*b)a$").Search(std::string(1000, 'a') + "c"));
  // Nesting has a limit: 200 groups must still compile, while 100000 must be turned down with a
  // plain false and not exhaust the stack.
  EXPECT_TRUE(CompilesAsEventRegex(std::string(200, '(') + "a" + std::string(200, ')')));
  EXPECT_FALSE(CompilesAsEventRegex(std::string(100000, '(') + "a" + std::string(100000, ')')));
}

// ---- the filter on one record ----

class EventLogFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.SetPassiveMode(true);
    // The cast gives null if the manager hands out another type. The assertion below then ends the
    // set-up, and GoogleTest does not run the test body on a null check_.
    check_ = dynamic_cast<EventLogProto*>(manager_.GetProto(manager_.NewItem(kRootGroupId, otEventLog)));
    ASSERT_NE(check_, nullptr);
  }

  // Declared before manager_, so the hives are in place when the manager is constructed and are
  // still there while it is destroyed.
  support_test::TemporaryHives hives_;
  GlobalManager manager_;
  EventLogProto* check_ = nullptr;
};

// Search 0 wants every phrase, 1 wants at least one, 2 takes the whole text as a regular
// expression, and 7 stands for an unlisted value, which acts like 0. Phrases ignore case but the
// expression does not: "disk" is found in "Disk C: is full", "^disk" is not.
TEST_F(EventLogFilter, DescriptionSearchKinds) {
  struct Case {
    int32_t search;
    const char* phrases;
    const char* description;
    bool expected;
  };
  // Phrases are separated by line breaks and empty lines are dropped, so "\ndisk\n\n" is the
  // single phrase "disk". When no phrase is left the answer is false for both 0 and 1; "every one
  // of none" does not count as a match.
  const Case cases[] = {
      {0, "disk\nFULL", "Disk C: is full", true},
      {0, "disk\nempty", "Disk C: is full", false},
      {0, "\ndisk\n\n", "Disk C: is full", true},
      {0, "", "Disk C: is full", false},
      {0, "\n\n", "Disk C: is full", false},
      // Lines typed on Windows end with a carriage return that is no part of
      // the phrase.
      {0, "disk\r\nfull\r\n", "Disk C: is full", true},
      {1, "net\nfull", "Disk C: is full", true},
      {1, "net\nlan", "Disk C: is full", false},
      {1, "", "Disk C: is full", false},
      {7, "disk\nfull", "Disk C: is full", true},
      {7, "disk\nnet", "Disk C: is full", false},
      {2, "^Disk \\c:", "Disk C: is full", true},
      {2, "^disk", "Disk C: is full", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.search << " [" << c.phrases << "]");
    check_->put_DescriptionSearchType4344(c.search);
    check_->put_EventDescription4343(c.phrases);
    EXPECT_EQ(MatchEventDescription(*check_, c.description), c.expected);
  }

  // A bad expression is accepted by the setter and comes to light only when a description is
  // matched, as an error that RunCheck can pass on as the failure text.
  check_->put_DescriptionSearchType4344(2);
  check_->put_EventDescription4343("[z-a]");
  try {
    MatchEventDescription(*check_, "z");
    ADD_FAILURE() << "no error";
  } catch (const std_error::Error& e) {
    EXPECT_STREQ(e.Message(), "Invalid regular expression");
    EXPECT_EQ(e.Code(), 0u);
    EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
  }
}

TEST_F(EventLogFilter, EachTypeHasItsSwitch) {
  EventLogProto* c = check_;
  // Pairs the type value a record carries with the setter that selects it. The lambdas capture a
  // copy of the pointer, so they act on the fixture's own check.
  const std::pair<uint16_t, std::function<void(int32_t)>> switches[] = {
      {0, [c](int32_t on) { c->put_TypeSucess4351(on); }},
      {1, [c](int32_t on) { c->put_TypeError4345(on); }},
      {2, [c](int32_t on) { c->put_TypeWarning4347(on); }},
      {4, [c](int32_t on) { c->put_TypeInfo4346(on); }},
      {8, [c](int32_t on) { c->put_TypeAuditSuccess4349(on); }},
      {16, [c](int32_t on) { c->put_TypeAuditFail4348(on); }},
  };
  // Clears every switch first, so the loop below starts from a known state whatever a new check
  // has selected.
  for (const auto& [type, put] : switches) put(0);
  for (const auto& [type, put] : switches) {
    SCOPED_TRACE(type);
    put(1);
    // With one switch on, all six types are asked about, which catches a setter wired to the wrong
    // type as well as one that does nothing.
    for (const auto& [other, ignored] : switches) EXPECT_EQ(check_->IsEventTypeSelected(other), other == type);
    // Types are compared as whole values and not as bit masks: 3 is 1 | 2, and must stay
    // unselected even while the switch for 1 or 2 is on.
    EXPECT_FALSE(check_->IsEventTypeSelected(3));
    EXPECT_FALSE(check_->IsEventTypeSelected(32));
    put(0);
  }
}

// Three situations are told apart: another computer's name is refused, an existing but empty
// journal folder passes with nothing to judge, and a folder that does not exist is an error.
TEST_F(EventLogFilter, AnotherComputersLogOrNoJournalIsAClearError) {
  TempDir dir;
  ScopedEnv journal(eventlog::kDirectoryVariable, dir.Path());
  check_->put_Address4120("faraway.invalid");
  try {
    check_->RunCheck();
    ADD_FAILURE() << "no error";
  } catch (const bastrel::SystemError& e) {
    EXPECT_EQ(e.Code(), eventlog::ERR_NOT_SUPPORTED);
    EXPECT_THAT(e.Message(), HasSubstr("another computer (faraway.invalid)"));
  }

  check_->put_Address4120("localhost");
  EXPECT_NO_THROW(check_->RunCheck());
  // Declared after journal, so it is destroyed first and the two settings of the same variable are
  // undone in reverse order.
  ScopedEnv missing(eventlog::kDirectoryVariable, dir.Path() + "/missing");
  EXPECT_THROW(check_->RunCheck(), bastrel::SystemError);
}

// ---- records from a private journald ----

std::atomic<int64_t> g_now{0};
// The value is atomic because the check may call this from its worker thread while the test sets
// the time.
int64_t FakeNow() { return g_now.load(); }

// One journald for the whole program: each test judges only records logged
// after a time of its own.
PrivateJournald& Journald() {
  // Constructed at the first call and kept until the program exits, so a run that selects none of
  // the journal tests never starts it.
  static PrivateJournald journald;
  return journald;
}

// Holds borrowed pointers: the strings must live until Write has returned. The type is the value
// as reported to the log, not one of the filter bits used further down.
struct Record {
  const char* source;
  uint16_t type;
  uint16_t category;
  uint32_t id;
  const char* text;
};

void Write(const Record& record) {
  void* writer = eventlog::RegisterEventSource(nullptr, record.source);
  // A fatal assertion leaves only this function, so the calling test goes on and then fails while
  // waiting for the record.
  ASSERT_NE(writer, nullptr) << bastrel::GetLastError();
  // Not fatal, so that the writer is deregistered even when the report fails.
  EXPECT_TRUE(eventlog::ReportEvent(writer, record.type, record.category, record.id, {record.text}));
  eventlog::DeregisterEventSource(writer);
}

// The time of the last record from source, once the journal shows it.
uint32_t TimeOfLast(const std::string& source) {
  uint32_t time = 0;
  // Logging and reading are not in step, so the whole log is read again on each poll. The three
  // vectors are new each time, and sources[i] belongs to records[i].
  const bool shown = WaitFor([&] {
    std::vector<EventLogRecord> records;
    std::vector<std::string> sources;
    std::vector<std::string> strings;
    try {
      EventLog("", "Application", false).ReadRecords(records, sources, strings);
    } catch (const bastrel::SystemError&) {
      return false;  // journald has not made its files yet
    }
    // Runs from the newest record back. The test comes before the decrement, so the body sees size
    // - 1 down to 0 and an empty log skips the loop.
    for (size_t i = records.size(); i-- > 0;) {
      if (sources[i] == source) {
        time = records[i].TimeGenerated;
        return true;
      }
    }
    return false;
  });
  // On a time-out this marks the test as failed but still returns 0, so callers go on with a time
  // that matches no record.
  EXPECT_TRUE(shown) << source << " never showed: " << Journald().Output();
  return time;
}

// The failure text of one test, empty when it passed.
std::string Outcome(EventLogProto* check) {
  // Code and severity are checked here, so every test that compares the text also proves that the
  // failure is a plain error without a system code.
  try {
    check->RunCheck();
    return "";
  } catch (const std_error::Error& e) {
    EXPECT_EQ(e.Code(), 0u);
    EXPECT_EQ(e.Severity(), std_error::SEVERITY_ERROR);
    return e.Message();
  }
}

class EventLogJournal : public EventLogFilter {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, yet TearDown still runs. It then passes on the null
    // that previous_ was initialised with.
    if (!Journald().Skipped().empty()) GTEST_SKIP() << Journald().Skipped();
    socket_ = std::make_unique<ScopedEnv>(eventlog::kSocketVariable, Journald().SocketPath());
    directory_ = std::make_unique<ScopedEnv>(eventlog::kDirectoryVariable, Journald().Directory());
    // The clock is shared by all checks of the program, so the one found here is kept and put back
    // by TearDown; otherwise a fake clock would leak into later tests.
    previous_ = EventLogProto::SetWallClock(nullptr);
    EventLogFilter::SetUp();
  }
  void TearDown() override { EventLogProto::SetWallClock(previous_); }

  // Gives a check with no history, so that neither the filter nor the last check time of an
  // earlier case carries over.
  EventLogProto* NewCheck() {
    return dynamic_cast<EventLogProto*>(manager_.GetProto(manager_.NewItem(kRootGroupId, otEventLog)));
  }

  // A record from source logged now, and a time after which the next records
  // fall: the clock has moved past its second.
  uint32_t Mark(const char* source) {
    Write({source, 1, 0, 1, "before"});
    const uint32_t time = TimeOfLast(source);
    // Strictly greater: if the record fell in second 100, this waits for 101. A check whose last
    // check time is 100 then skips "before" and sees everything logged afterwards.
    EXPECT_TRUE(WaitFor([&] { return std::time(nullptr) > time; }));
    return time;
  }

  std::unique_ptr<ScopedEnv> socket_;
  std::unique_ptr<ScopedEnv> directory_;
  EventLogProto::WallClock previous_ = nullptr;
};

// These bits are the test's own and differ from the record types: kWarning is 8, while a warning
// record has type 2 and type 8 is a passed audit. Only Apply may translate them. kAll is the sum
// of the six.
enum : int { kError = 1, kSuccess = 2, kInfo = 4, kWarning = 8, kAuditFail = 16, kAuditSuccess = 32, kAll = 63 };

// An empty optional or a null pointer switches a criterion off, which is not the same as an empty
// value: description "" turns the description search on with no phrases. An expected text of ""
// means the test passes.
struct Filter {
  const char* name;
  int types = kAll;
  std::optional<int32_t> id;
  const char* source = nullptr;
  std::optional<int32_t> category;
  const char* description = nullptr;
  int32_t search = 0;
  int32_t failCondition = 0;
  const char* expected = "";
};

// Lets a row stop after the last value it needs. Arguments go by position, so a row that sets
// expected has to spell out every default before it.
Filter F(const char* name, int types = kAll, std::optional<int32_t> id = {}, const char* source = nullptr,
         std::optional<int32_t> category = {}, const char* description = nullptr, int32_t search = 0,
         int32_t failCondition = 0, const char* expected = "") {
  // Only the pointers are stored, so a source taken from a std::string must outlive the Filter.
  return Filter{name, types, id, source, category, description, search, failCondition, expected};
}

// Writes every switch and every value, including those that are off, so nothing of an earlier
// filter survives. For F("id", kAll, 200) the ID switch is on with 200, and source, category and
// description are off.
void Apply(EventLogProto* check, const Filter& filter) {
  check->put_TypeError4345(filter.types & kError ? 1 : 0);
  check->put_TypeSucess4351(filter.types & kSuccess ? 1 : 0);
  check->put_TypeInfo4346(filter.types & kInfo ? 1 : 0);
  check->put_TypeWarning4347(filter.types & kWarning ? 1 : 0);
  check->put_TypeAuditFail4348(filter.types & kAuditFail ? 1 : 0);
  check->put_TypeAuditSuccess4349(filter.types & kAuditSuccess ? 1 : 0);
  check->put_UseEventID4336(filter.id.has_value());
  check->put_EventID4337(filter.id.value_or(0));
  check->put_UseEventSource4338(filter.source != nullptr);
  check->put_EventSrc4339(filter.source != nullptr ? filter.source : "");
  check->put_UseEventCategory4340(filter.category.has_value());
  check->put_EventCategory4341(filter.category.value_or(0));
  check->put_UseEventDescription4342(filter.description != nullptr);
  check->put_EventDescription4343(filter.description != nullptr ? filter.description : "");
  check->put_DescriptionSearchType4344(filter.search);
  check->put_FailCondition4400(filter.failCondition);
}

TEST_F(EventLogJournal, TheFirstNewRecordThatFailsEndsTheTest) {
  const uint32_t since = Mark("old");
  // The order matters, since each filter reports the first record that fails. IDs and sources
  // repeat on purpose: 200 occurs twice, and "Alpha" and "alpha" differ only in case.
  const Record batch[] = {
      {"Alpha", 4, 0, 100, "Disk C: is almost full"},
      {"beta", 1, 7, 200, "Service Spooler stopped unexpectedly"},
      {"Gamma", 2, 0, 300, "User Bob logged on from 10.0.0.5"},
      {"alpha", 16, 3, 200, "Logon failure: unknown user name"},
      {"delta", 0, 0, 400, "Backup finished in 42 minutes"},
      {"delta", 8, 0, 500, "Audit passed"},
      {"epsilon", 32, 0, 600, "Of no known type"},
  };
  for (const Record& record : batch) Write(record);
  // "epsilon" is written last, so once it shows, the records before it can be read too.
  TimeOfLast("epsilon");

  const char* alpha = "Found record - ID: 100, SOURCE: Alpha, DESCRIPTION: Disk C: is almost full";
  const char* beta = "Found record - ID: 200, SOURCE: beta, DESCRIPTION: Service Spooler stopped unexpectedly";
  const char* gamma = "Found record - ID: 300, SOURCE: Gamma, DESCRIPTION: User Bob logged on from 10.0.0.5";
  const char* audit = "Found record - ID: 200, SOURCE: alpha, DESCRIPTION: Logon failure: unknown user name";
  const char* backup = "Found record - ID: 400, SOURCE: delta, DESCRIPTION: Backup finished in 42 minutes";
  const char* passed = "Found record - ID: 500, SOURCE: delta, DESCRIPTION: Audit passed";
  // With ID 200 and source "ALPHA", beta has the ID but the wrong source, so the later alpha
  // record is reported. Fail condition 1 turns the match round: with ID 100 the first record
  // passes and beta, the first that does not match, fails. Types not selected are left out before
  // that, so info records from alpha give no failure. ID 999 rejects every record before the bad
  // expression is looked at.
  std::vector<Filter> filters = {
      F("no type selected", 0),
      F("any record", kAll, {}, nullptr, {}, nullptr, 0, 0, alpha),
      F("errors", kError, {}, nullptr, {}, nullptr, 0, 0, beta),
      F("warnings", kWarning, {}, nullptr, {}, nullptr, 0, 0, gamma),
      F("audit failures", kAuditFail, {}, nullptr, {}, nullptr, 0, 0, audit),
      F("successes", kSuccess, {}, nullptr, {}, nullptr, 0, 0, backup),
      F("audit successes", kAuditSuccess, {}, nullptr, {}, nullptr, 0, 0, passed),
      F("an unknown type is never selected", kAll, {}, "epsilon"),
      F("id", kAll, 200, nullptr, {}, nullptr, 0, 0, beta),
      F("id and source in another case", kAll, 200, "ALPHA", {}, nullptr, 0, 0, audit),
      F("category", kAll, {}, nullptr, 3, nullptr, 0, 0, audit),
      F("category and id", kAll, 100, nullptr, 7),
      F("all phrases", kAll, {}, nullptr, {}, "LOGON\nunknown", 0, 0, audit),
      F("any phrase", kAll, {}, nullptr, {}, "printer\nspooler", 1, 0, beta),
      F("regular expression", kAll, {}, nullptr, {}, "\\z minutes$", 2, 0, backup),
      F("no phrases match nothing", kAll, {}, nullptr, {}, "", 0, 0),
      F("invalid regular expression", kAll, {}, nullptr, {}, "[z-a]", 2, 0, "Invalid regular expression"),
      F("invalid but never needed", kAll, 999, nullptr, {}, "[z-a]", 2, 0),
      F("not matching fails", kAll, 100, nullptr, {}, nullptr, 0, 1, beta),
      F("all selected records match", kInfo, {}, "alpha", {}, nullptr, 0, 1),
      F("another fail condition", kAll, {}, nullptr, {}, nullptr, 0, 2),
  };
  for (const Filter& filter : filters) {
    SCOPED_TRACE(filter.name);
    EventLogProto* check = NewCheck();
    Apply(check, filter);
    check->put_LastCheckTime4350(static_cast<int32_t>(since));
    // Taken before the run, so the new last check time can be equal or later but never earlier,
    // even when the second changes in between.
    const int64_t before = std::time(nullptr);
    EXPECT_EQ(Outcome(check), filter.expected);
    EXPECT_GE(check->get_LastCheckTime4350(), before);
  }
}

// The text tells the two records apart, as both have the same source and ID. Start must leave out
// "first", the next run reports "second", and the run after that finds nothing new.
TEST_F(EventLogJournal, EachRecordIsJudgedOnceAndStartSkipsTheOldOnes) {
  Write({"loud", 1, 0, 7, "first"});
  TimeOfLast("loud");
  Apply(check_, F("loud records", kAll, {}, "loud"));
  check_->Start();
  EXPECT_EQ(Outcome(check_), "");

  Write({"loud", 1, 0, 7, "second"});
  TimeOfLast("loud");
  EXPECT_EQ(Outcome(check_), "Found record - ID: 7, SOURCE: loud, DESCRIPTION: second");
  EXPECT_EQ(Outcome(check_), "");
}

// A record logged in the second the last test ended on, after its read, is
// still new to the next test.
TEST_F(EventLogJournal, ARecordLaterInTheSameSecondIsNotLost) {
  // With the clock held still, the last check time lands on the very second the test is about,
  // however long the reads take.
  EventLogProto::SetWallClock(&FakeNow);
  bool sameSecond = false;
  // Real time may move to the next second between the two writes, which would prove nothing, so
  // the attempt is repeated until both fall together, 50 times at most.
  for (int attempt = 0; attempt < 50 && !sameSecond; ++attempt) {
    // A name of its own for each attempt keeps records left by earlier attempts from ending the
    // wait or matching the filter.
    const std::string noisy = "noisy " + std::to_string(attempt);
    EventLogProto* check = NewCheck();
    Apply(check, F("loud records", kAll, {}, noisy.c_str()));
    Write({"quiet", 4, 0, 1, "seen"});
    const uint32_t first = TimeOfLast("quiet");
    g_now = first;
    // One second before "quiet", so that this run takes it in as new. Its source does not match
    // the filter, hence the pass expected below.
    check->put_LastCheckTime4350(static_cast<int32_t>(first - 1));
    ASSERT_EQ(Outcome(check), "");
    ASSERT_EQ(check->get_LastCheckTime4350(), static_cast<int32_t>(first));

    Write({noisy.c_str(), 1, 0, 2, "same second"});
    sameSecond = TimeOfLast(noisy) == first;
    if (sameSecond) {
      // The last check time already equals this record's second, so a plain "later than the last
      // check" comparison would lose it.
      EXPECT_EQ(Outcome(check), "Found record - ID: 2, SOURCE: " + noisy + ", DESCRIPTION: same second");
    }
  }
  EXPECT_TRUE(sameSecond) << "no two records fell in one second";
}

// The first failing record ends a test; the records after it, even those of
// the same second, are judged by the next test.
TEST_F(EventLogJournal, RecordsAfterTheFailingOneAreJudgedByTheNextTest) {
  EventLogProto::SetWallClock(&FakeNow);
  bool sameSecond = false;
  for (int attempt = 0; attempt < 50 && !sameSecond; ++attempt) {
    const std::string source = "pair " + std::to_string(attempt);
    EventLogProto* check = NewCheck();
    Apply(check, F("pair records", kAll, {}, source.c_str()));
    Write({source.c_str(), 1, 0, 1, "first"});
    Write({source.c_str(), 1, 0, 2, "second"});
    std::vector<uint32_t> times;
    ASSERT_TRUE(WaitFor([&] {
      std::vector<EventLogRecord> records;
      std::vector<std::string> sources;
      std::vector<std::string> strings;
      EventLog("", "Application", false).ReadRecords(records, sources, strings);
      // The vector outlives the polls. Without clearing, a poll that saw one record followed by
      // one that saw two would leave three entries, and the wait for exactly two would never end.
      times.clear();
      for (size_t i = 0; i < records.size(); ++i) {
        if (sources[i] == source) times.push_back(records[i].TimeGenerated);
      }
      return times.size() == 2;
    })) << Journald().Output();
    // The verdicts below must hold whether or not the seconds agree, so they are checked on every
    // attempt; the loop only goes on until the harder case has occurred.
    sameSecond = times[0] == times[1];
    g_now = times[0];
    check->put_LastCheckTime4350(static_cast<int32_t>(times[0] - 1));
    EXPECT_EQ(Outcome(check), "Found record - ID: 1, SOURCE: " + source + ", DESCRIPTION: first");
    // When both records share a second, time alone cannot separate them: the check must know that
    // it stopped after "first", neither repeating it nor skipping "second".
    EXPECT_EQ(Outcome(check), "Found record - ID: 2, SOURCE: " + source + ", DESCRIPTION: second");
    EXPECT_EQ(Outcome(check), "");
  }
  EXPECT_TRUE(sameSecond) << "no two records fell in one second";
}

// If the record is at 1000, the clock says 900 and the last check was at 800. The run must end
// with 1000, the newest record read, and not 900, from where the same record would still look new.
TEST_F(EventLogJournal, ARecordAheadOfTheClockMovesTheLastCheckTimeToIt) {
  EventLogProto::SetWallClock(&FakeNow);
  Write({"ahead", 4, 0, 1, "from the future"});
  const uint32_t time = TimeOfLast("ahead");
  g_now = time - 100;
  // No record in the shared journal has this ID, so other tests' records within the last 200
  // seconds cannot fail the run and stop it early.
  Apply(check_, F("nothing fails", kAll, 12345));
  check_->put_LastCheckTime4350(static_cast<int32_t>(time - 200));
  EXPECT_EQ(Outcome(check_), "");
  EXPECT_EQ(check_->get_LastCheckTime4350(), static_cast<int32_t>(time));
}

// On its worker: Start puts "_LastCheckTime" at the clock, and the test's
// failure text becomes the check's last error.
class EventLogWorker : public engine_test::ActiveEngine {
 protected:
  void SetUp() override {
    if (!Journald().Skipped().empty()) GTEST_SKIP() << Journald().Skipped();
    socket_ = std::make_unique<ScopedEnv>(eventlog::kSocketVariable, Journald().SocketPath());
    directory_ = std::make_unique<ScopedEnv>(eventlog::kDirectoryVariable, Journald().Directory());
    // Installed before a check is started, because Start already reads the clock to set the last
    // check time.
    previous_ = EventLogProto::SetWallClock(&FakeNow);
  }
  void TearDown() override { EventLogProto::SetWallClock(previous_); }

  std::unique_ptr<ScopedEnv> socket_;
  std::unique_ptr<ScopedEnv> directory_;
  EventLogProto::WallClock previous_ = nullptr;
};

// The same record is judged twice with the clock one second apart, which shows that Start's time
// decides what is old. The filter's "Worker" also has to find the source "worker".
TEST_F(EventLogWorker, StartThenTestOnTheWorker) {
  Write({"worker", 2, 0, 42, "low on memory"});
  const uint32_t time = TimeOfLast("worker");
  auto* check = New<EventLogProto>(otEventLog);
  Apply(check, F("worker records", kAll, {}, "Worker"));
  // Start sets the last check time to the record's own second, so the record counts as old and the
  // check ends well.
  g_now = time;
  EXPECT_EQ(RunOnce(check).first, osOk);
  EXPECT_EQ(check->get_LastCheckTime4350(), static_cast<int32_t>(time));

  // A new check, since the first one has already moved past the record.
  check = New<EventLogProto>(otEventLog);
  Apply(check, F("worker records", kAll, {}, "Worker"));
  // Now the record is one second later than the start and therefore new, even though it lies ahead
  // of the clock.
  g_now = time - 1;
  EXPECT_EQ(RunOnce(check),
            std::make_pair(osError, std::string("Found record - ID: 42, SOURCE: worker, DESCRIPTION: low on memory")));
}

}  // namespace
