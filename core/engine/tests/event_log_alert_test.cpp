// The event-log alert and the event log it writes through: the record's
// fields on the journal socket, its info text, the shared handle, and the
// records read back from a private journald.
#include <dirent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/engine/event_log.h"
#include "core/model/alert_types.h"
#include "core/model/global_manager.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "core/model/tests/item_test_support.h"
#include "platform/eventlog/event_log.h"
#include "platform/eventlog/tests/journal_test_support.h"
#include "system/system_error.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

using ::testing::HasSubstr;
using namespace journal_test;
using support_test::WaitFor;

namespace {

// The count includes the descriptor that opendir itself holds while reading. That adds the same
// one to every call, so only differences between two counts mean anything.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

class EventLogAlertRun : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_.SetPassiveMode(true);
    check_ = manager_.GetProto(manager_.NewItem(kRootGroupId, otPing));
    check_->put_Address4120("db1");
  }
  // The variables are global and outlive the fixture, so a SITE set by one test would otherwise
  // reach the next one's source name.
  void TearDown() override { g_variables.RemoveKey("SITE"); }

  // The texts are templates: %SITE% is filled from the global variables and %Address% from the
  // check that owns the alert. The activation flag matters for Fire_Failed; a direct Run is the
  // caller's own decision.
  stdl::aptr<IAlertItem> NewAlert(int32_t type, const std::string& computer = "") {
    stdl::aptr<IAlertItem> alert = check_->GetAlerts().Add(atEventLog);
    alert->SetString(_data::IDP_EVA_COMPUTER_NAME, computer);
    alert->SetString(_data::IDP_EVA_EVENT_SOURCE, "Corvane %SITE%");
    alert->SetLong(_data::IDP_EVA_EVENT_TYPE, type);
    alert->SetString(_data::IDP_EVA_MESSAGE, "check %Address% failed");
    alert->SetLong(_data::IDP_EVA_EVENT_ID, 4711);
    alert->put_ActivateOnFailIDP_ALERT_ONFAIL(true);
    return alert;
  }

  support_test::TemporaryHives hives_;
  GlobalManager manager_;
  IProtoItem* check_ = nullptr;
};

TEST_F(EventLogAlertRun, InfoTextNamesTypeComputerSourceAndId) {
  struct Case {
    int32_t type;
    const char* computer;
    const char* info;
  };
  // The info text keeps %SITE% as written, and an empty computer drops its whole part. Type 0 and
  // the unknown 9 both read "Success".
  const Case cases[] = {
      {1, "", "Type:Error;Source:Corvane %SITE%;ID:4711"},
      {2, "", "Type:Warning;Source:Corvane %SITE%;ID:4711"},
      {3, "srv%SITE%", "Type:Information;Computer:srv%SITE%;Source:Corvane %SITE%;ID:4711"},
      {0, "", "Type:Success;Source:Corvane %SITE%;ID:4711"},
      {9, "", "Type:Success;Source:Corvane %SITE%;ID:4711"},
  };
  for (const Case& c : cases) EXPECT_EQ(NewAlert(c.type, c.computer)->GetInfo(), c.info);
}

TEST_F(EventLogAlertRun, WritesOneRecordOfTheMappedType) {
  JournalListener listener;
  ScopedEnv socket(eventlog::kSocketVariable, listener.Path());
  g_variables.SetValue("SITE", "north");
  struct Case {
    int32_t eventType;
    const char* recordType;
    const char* priority;
  };
  // Each row maps the alert's type to the record's type and its syslog priority: 3 becomes type 4
  // at priority 6 (informational), 1 becomes type 1 at priority 3 (error). The unknown -1 is
  // written just like 0.
  const Case cases[] = {{3, "4", "6"}, {0, "0", "5"}, {1, "1", "3"}, {2, "2", "4"}, {-1, "0", "5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eventType);
    // "localhost" counts as this computer, so the record still reaches the local socket; the next
    // test shows another name being refused.
    stdl::aptr<IAlertItem> alert = NewAlert(c.eventType, "localhost");
    alert->Run();
    const std::optional<std::string> entry = listener.Receive();
    ASSERT_TRUE(entry);
    const Fields fields = ParseEntry(*entry);
    EXPECT_EQ(Only(fields, "CORVANE_EVENT_TYPE"), c.recordType);
    EXPECT_EQ(Only(fields, "PRIORITY"), c.priority);
    EXPECT_EQ(Only(fields, "SYSLOG_IDENTIFIER"), "Corvane north");
    EXPECT_EQ(Only(fields, "CORVANE_EVENT_ID"), "4711");
    EXPECT_EQ(Only(fields, "CORVANE_EVENT_CATEGORY"), "0");
    EXPECT_EQ(Only(fields, "CORVANE_EVENT_STRING_1"), "check db1 failed");
    EXPECT_EQ(fields.count("CORVANE_EVENT_STRING_2"), 0u);
    // Removes this row's alert so that they do not pile up in the check's list.
    check_->GetAlerts().DeleteAt(0);
  }
}

TEST_F(EventLogAlertRun, FailuresAreSystemErrorsThatTheManagerLogs) {
  TempDir dir;
  // The folder exists but nothing listens at this path, so the write itself has to fail.
  ScopedEnv socket(eventlog::kSocketVariable, dir.Path() + "/no-journal");
  struct Case {
    const char* computer;
    uint32_t code;
    const char* says;
  };
  const Case cases[] = {
      {"", 1722, "does not take the record"},
      {"faraway.invalid", 50, "another computer (faraway.invalid)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.computer);
    stdl::aptr<IAlertItem> alert = NewAlert(1, c.computer);
    try {
      alert->Run();
      ADD_FAILURE() << "no error";
    } catch (const bastrel::SystemError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_THAT(e.Message(), HasSubstr(c.says));
    }
    check_->GetAlerts().DeleteAt(0);
  }
  // Counted before the alert fires, so a writer left open by the failing write would show up as
  // one more at the end.
  const int before = OpenDescriptors();
  NewAlert(2);
  item_test::LogCollector log;
  // Unlike the direct Run above, which throws, firing through the list catches the error and logs
  // it with the alert's info text. The loop emptied the list, so only this alert fires.
  check_->GetAlerts().Fire_Failed(true);
  EXPECT_TRUE(log.Contains("Write to NT EventLog File [Type:Warning;Source:Corvane %SITE%;ID:4711]"))
      << ::testing::PrintToString(log.Messages());
  // The writer was closed although the write threw.
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(EventLogHandle, CopiesShareOneHandleThatTheLastCloses) {
  JournalListener listener;
  ScopedEnv socket(eventlog::kSocketVariable, listener.Path());
  const int before = OpenDescriptors();
  auto original = std::make_unique<EventLog>("", "shared", true);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // Copying opens nothing new: the count stays at one above the start.
  auto copy = std::make_unique<EventLog>(*original);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // The original goes first, on purpose: the copy must still be able to write, and only its own
  // end may bring the count back.
  original.reset();
  copy->Report(eventlog::EVENTLOG_WARNING_TYPE, "still open", 5);
  const std::optional<std::string> entry = listener.Receive();
  ASSERT_TRUE(entry);
  EXPECT_EQ(Only(ParseEntry(*entry), "MESSAGE"), "still open");
  copy.reset();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(EventLogRead, AnEmptyLogGivesEmptyArrays) {
  TempDir dir;
  ScopedEnv journal(eventlog::kDirectoryVariable, dir.Path());
  std::vector<EventLogRecord> records;
  std::vector<std::string> sources;
  std::vector<std::string> strings;
  EventLog("", "Application", false).ReadRecords(records, sources, strings);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(sources.empty());
  EXPECT_TRUE(strings.empty());

  // Overrides the same variable a second time. An empty folder is a valid log with no records,
  // while a missing one already throws in the constructor.
  ScopedEnv missing(eventlog::kDirectoryVariable, dir.Path() + "/missing");
  EXPECT_THROW(EventLog("", "Application", false), bastrel::SystemError);
}

TEST_F(EventLogAlertRun, WhatTheAlertWritesIsReadBackAsARecord) {
  PrivateJournald journald;
  if (!journald.Skipped().empty()) GTEST_SKIP() << journald.Skipped();
  ScopedEnv socket(eventlog::kSocketVariable, journald.SocketPath());
  ScopedEnv directory(eventlog::kDirectoryVariable, journald.Directory());
  g_variables.SetValue("SITE", "south");
  // Taken before the writes and in whole seconds, so a record made within the same second still
  // passes the "not earlier" comparison below.
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  // The order matters: the information record must come back first, with the lower record number,
  // and the error record second.
  NewAlert(3)->Run();
  NewAlert(1)->Run();

  std::vector<EventLogRecord> records;
  std::vector<std::string> sources;
  std::vector<std::string> strings;
  std::vector<size_t> ours;
  // The journal stores records on its own time, so the log is read again until both are there. The
  // arrays are emptied first so that each try counts only its own reading.
  ASSERT_TRUE(WaitFor([&] {
    records.clear();
    sources.clear();
    strings.clear();
    ours.clear();
    EventLog("", "Application", false).ReadRecords(records, sources, strings);
    for (size_t i = 0; i < sources.size(); ++i) {
      // The journal may hold records of other sources; only the indexes of ours are kept.
      if (sources[i] == "Corvane south") ours.push_back(i);
    }
    return ours.size() == 2;
  })) << journald.Output();
  // The three arrays run in parallel: one index names the same record in each, which the lookups
  // below rely on.
  ASSERT_EQ(records.size(), sources.size());
  ASSERT_EQ(records.size(), strings.size());
  const EventLogRecord& first = records[ours[0]];
  EXPECT_EQ(first.EventType, eventlog::EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(records[ours[1]].EventType, eventlog::EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(first.EventID, 4711u);
  EXPECT_EQ(first.EventCategory, 0);
  EXPECT_EQ(first.NumStrings, 1);
  EXPECT_GE(first.TimeGenerated, before);
  EXPECT_LT(first.RecordNumber, records[ours[1]].RecordNumber);
  EXPECT_EQ(strings[ours[0]], "check db1 failed");
  // The fixed part points past source and computer to the strings.
  EXPECT_GE(first.StringOffset, sizeof(EventLogRecord) + sources[ours[0]].size() + 2);
  // Strictly greater, which leaves room for the string's terminator: "check db1 failed" has 16
  // characters, so the record must reach at least 17 bytes past the offset.
  EXPECT_GT(first.Length, first.StringOffset + strings[ours[0]].size());
}

}  // namespace
