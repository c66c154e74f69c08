/*
 * Turns enumeration numbers into fixed English texts for display; both functions return string
 * literals, so the caller frees nothing and the pointers stay valid until the program ends.
 */
#include "core/model/status_texts.h"

const char* Status2String(ObjectStatus status) {
  switch (status) {
    case osNotChecked:
      return "Not checked";
    case osChecking:
      return "Checking";
    case osOk:
      return "OK";
    case osError:
      return "Error";
    case osAlertingOnFail:
    case osAlertingOnRestore:
      return "Alerting";
  }
  return nullptr;
}

const char* SearchType2String(int32_t searchType) {
  switch (searchType) {
    case 1:
      return "Any phrase";
    case 2:
      return "Regular expression";
    default:
      return "All phrases";
  }
}
