// Texts of enumeration values shown in views, logs, XML and reports.
#pragma once

#include <cstdint>

// A check's status.
enum ObjectStatus : int32_t {
  osNotChecked = 0,
  osChecking = 1,
  osOk = 2,
  osError = 3,
  osAlertingOnFail = 4,
  osAlertingOnRestore = 5,
};

// "Not checked", "Checking", "OK", "Error", "Alerting" (both alerting
// statuses); null for any other value, so callers must test the result.
const char* Status2String(ObjectStatus status);

// The event-log check's description search type: 1 "Any phrase",
// 2 "Regular expression", anything else "All phrases".
const char* SearchType2String(int32_t searchType);
