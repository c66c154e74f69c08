// The fields of a journal entry as the event-log check reads them: any
// program may write an entry with any fields, so the record made of them
// must hold whatever they say. Input: "NAME=value" lines (the first of a
// name counts, as for the journal's own lookup); a line "=cursor" gives the
// entry's cursor.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/eventlog/event_log.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string, std::less<>> fields;
  std::string cursor;
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals == 0) {
      cursor = line.substr(1);
    } else if (equals != std::string_view::npos) {
      fields.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    start = end + 1;
  }
  const eventlog::EntryFields lookup = [&fields](const char* name) -> std::optional<std::string> {
    const auto found = fields.find(std::string_view(name));
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };

  // The entry is in exactly one of the three logs.
  int logs = 0;
  for (const char* log : {"Application", "System", "Security"}) logs += eventlog::EntryInLog(lookup, log) ? 1 : 0;
  FUZZ_REQUIRE(logs == 1);

  const std::optional<uint32_t> sequence = eventlog::SequenceOfCursor(cursor.c_str());
  uint64_t written = 0;
  if (size >= sizeof written) memcpy(&written, data, sizeof written);
  const eventlog::EventRecord record = eventlog::RecordOfEntry(lookup, written, sequence.value_or(1));
  FUZZ_REQUIRE(record.timeWritten == std::min<uint64_t>(written / 1000000, UINT32_MAX));
  for (const std::string& text : record.strings) FUZZ_REQUIRE(text.size() <= size);
  FUZZ_REQUIRE(record.strings.size() <= fields.size());
  FUZZ_REQUIRE(record.source.size() <= size && record.computer.size() <= size);
  return 0;
}
