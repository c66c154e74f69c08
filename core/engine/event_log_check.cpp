// The event-log check: judges the records logged since the last test (or
// since the start) against the filter, and fails on the first that matches
// it, or with "Fail Condition" 1 on the first that does not.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/engine/event_log.h"
#include "core/engine/event_regex.h"
#include "core/engine/type_runs.h"
#include "system/text.h"

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std_error::Error(text, 0, std_error::SEVERITY_ERROR); }

// The value "_LastCheckTime" holds for a time: it is a signed 32-bit number.
int32_t Stored(int64_t seconds) { return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX)); }

// Each non-empty line of the phrases, lower-cased. A line may end with a
// carriage return when the text was typed on Windows; it is no part of the
// phrase.
std::vector<std::string> Phrases(const std::string& text) {
  std::vector<std::string> phrases;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = bastrel::ToLower(std::string_view(text).substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) phrases.push_back(std::move(line));
    at = end + 1;
  }
  return phrases;
}

// MatchEventDescription with the compiled pattern kept for the rest of a test.
bool MatchesDescription(const EventLogProto& check, const std::string& description,
                        std::optional<EventRegex>& pattern) {
  const int32_t search = check.get_DescriptionSearchType4344();
  if (search == 2) {
    if (!pattern) {
      try {
        pattern.emplace(check.get_EventDescription4343());
      } catch (const std::invalid_argument&) {
        Fail("Invalid regular expression");
      }
    }
    return pattern->Search(description);
  }
  const std::string text = bastrel::ToLower(description);
  const std::vector<std::string> phrases = Phrases(check.get_EventDescription4343());
  const auto found = [&](const std::string& phrase) { return text.find(phrase) != std::string::npos; };
  if (search == 1) return std::any_of(phrases.begin(), phrases.end(), found);
  return !phrases.empty() && std::all_of(phrases.begin(), phrases.end(), found);
}

}  // namespace

bool MatchEventDescription(const EventLogProto& check, const std::string& description) {
  std::optional<EventRegex> pattern;
  return MatchesDescription(check, description, pattern);
}

void RunEventLogCheck(EventLogProto& check) {
  const int64_t since = check.get_LastCheckTime4350();
  // Opened before anything is stored: a log that cannot be opened or read
  // leaves the time and the records seen as they were.
  EventLog log(check.get_Address4120(), check.get_FileName4335(), false);
  // Only the records from the second of the last test on are read, one at
  // a time: the whole journal may hold millions.
  log.SeekTime(static_cast<uint32_t>(std::clamp<int64_t>(since, 0, UINT32_MAX)));

  int64_t newest = std::max<int64_t>(since, EventLogProto::Now());

  // The records of the second the last test ended on that it has seen; the
  // others of that second came after its read and are new.
  const EventLogProto::SeenRecords last = check.GetSeenRecords();
  const bool boundaryKnown = last.valid && last.time == since;
  const std::vector<uint32_t>& seen = last.records;
  const auto isNew = [&](const EventLogRecord& record) {
    const int64_t generated = record.TimeGenerated;
    if (generated > since) return true;
    return boundaryKnown && generated == since &&
           std::find(seen.begin(), seen.end(), record.RecordNumber) == seen.end();
  };

  // The records read so far whose time is the newest: what the next test
  // must not judge again.
  std::vector<uint32_t> atNewest;
  const auto remember = [&] {
    check.put_LastCheckTime4350(Stored(newest));
    EventLogProto::SeenRecords now;
    now.valid = true;
    now.time = Stored(newest);
    if (Stored(newest) == newest) now.records = std::move(atNewest);
    check.SetSeenRecords(std::move(now));
  };

  std::optional<EventRegex> pattern;
  EventLogRecord record{};
  std::string source;
  std::string description;
  while (log.ReadRecord(record, source, description)) {
    const int64_t generated = record.TimeGenerated;
    if (generated > newest) {
      newest = generated;
      atNewest.clear();
    }
    if (generated == newest) atNewest.push_back(record.RecordNumber);
    if (!isNew(record)) continue;
    if (!check.IsEventTypeSelected(record.EventType)) continue;
    bool matches = true;
    if (check.get_UseEventID4336() && record.EventID != static_cast<uint32_t>(check.get_EventID4337())) matches = false;
    if (matches && check.get_UseEventCategory4340() && record.EventCategory != check.get_EventCategory4341())
      matches = false;
    if (matches && check.get_UseEventSource4338() && !bastrel::EqualsNoCase(source, check.get_EventSrc4339()))
      matches = false;
    if (matches && check.get_UseEventDescription4342()) {
      try {
        matches = MatchesDescription(check, description, pattern);
      } catch (...) {
        remember();
        throw;
      }
    }
    const bool fails = check.get_FailCondition4400() == 0 ? matches : check.get_FailCondition4400() == 1 && !matches;
    if (fails) {
      // The records after this one are judged by the next test.
      remember();
      Fail(bastrel::Format("Found record - ID: %d, SOURCE: %s, DESCRIPTION: %s", static_cast<int>(record.EventID),
                           source.c_str(), description.c_str()));
    }
  }
  remember();
}
