// The event-search expressions a user types into an event-log check, and
// the descriptions they are searched in: the first line of the input is the
// pattern, the rest the text.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/engine/event_regex.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  bool compiled = false;
  try {
    EventRegex regex(pattern);
    compiled = true;
    const bool found = regex.Search(text);
    // A compiled pattern keeps no state between searches.
    FUZZ_REQUIRE(regex.Search(text) == found);
    (void)regex.Search(pattern);
    (void)regex.Search({});
  } catch (const std::invalid_argument&) {
  }
  // The settings pages ask the same question.
  FUZZ_REQUIRE(CompilesAsEventRegex(pattern) == compiled);
  return 0;
}
