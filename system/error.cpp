/*
 * Builds, extends and reports the errors that are thrown as std_error::Error. The constructors
 * turn texts, string table entries, exceptions and plug-in results into a code, a severity and a
 * message; Clarify and AddMessage then add to the front and the end of it. Report hands the
 * finished text to a process-wide handler guarded by g_reportLock, or to standard error when none
 * is set.
 */
#include "error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "last_error.h"
#include "string_table.h"
#include "system_error.h"
#include "text.h"

namespace std_error {

namespace {

std::mutex g_reportLock;
ReportHandler g_report;

std::string TextOrTableEntry(const char* text) {
  // Null has to be ruled out first, as its value 0 would otherwise count as an entry number. A
  // pointer value up to 0xFFFF is used as a number and never read through.
  if (text == nullptr) return {};
  auto value = reinterpret_cast<uintptr_t>(text);
  if (value <= 0xFFFF) return bastrel::LoadString(static_cast<uint32_t>(value));
  return text;
}

}  // namespace

Error::Error(unsigned int code, ERRORSEVERITY severity) : code_(code), severity_(severity) {}

Error::Error(const char* text, int code, ERRORSEVERITY severity)
    : code_(static_cast<uint32_t>(code)), severity_(severity), message_(TextOrTableEntry(text)) {}

Error::Error(const std::string& text, int code, ERRORSEVERITY severity)
    : code_(static_cast<uint32_t>(code)), severity_(severity), message_(text) {}

Error::Error(const std::exception& e)
    : code_(bastrel::GetLastError()), severity_(SEVERITY_ERROR), message_(e.what() ? e.what() : "") {}

Error::Error(const ComError& e) : code_(e.hresult), severity_(SEVERITY_ERROR), message_(e.text) {
  if (!e.hasErrorInfo) return;
  message_.clear();
  if (!e.source.empty()) message_ += "Source : " + e.source + "\r\n";
  if (!e.description.empty()) message_ += "Descripton : " + e.description + "\r\n";
}

Error::~Error() = default;

const char* Error::Message() const { return message_.c_str(); }

void Error::Clarify(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Sized from vsnprintf's answer, so a long clarification is kept whole.
  std::string text = bastrel::FormatV(format, args);
  va_end(args);
  text = bastrel::Trim(text);
  if (text.empty() || text.back() != '.') text += ". ";
  // Message() is virtual, so a text that a derived class builds on demand is included. The sum is
  // a new string, complete before message_ is overwritten.
  message_ = text + Message();
}

void Error::Report(const char* leading, unsigned int type, unsigned int helpId) const {
  std::string box = (leading != nullptr && *leading != '\0') ? std::string(leading) + "\n" + Message() : Message();
  // The handler is copied under the lock and called after it is released, so it may take its time,
  // or call Report or SetReportHandler itself, without a deadlock.
  ReportHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_reportLock);
    handler = g_report;
  }
  if (handler) {
    handler(box, type, helpId);
  } else {
    fprintf(stderr, "%s\n", box.c_str());
  }
}

void Error::AddMessage(const char* text) {
  if (text != nullptr) message_ += text;
}

// The prefix goes in front of the text: "no events" becomes "Internal error. no events".
InternalError::InternalError(const char* text) : Error(text, 0, SEVERITY_ERROR) { Clarify("Internal error"); }

TerminateEvent::TerminateEvent() : Error("Terminated.", 0, SEVERITY_SUCCESS) {}

void SetReportHandler(ReportHandler handler) {
  std::lock_guard<std::mutex> lock(g_reportLock);
  g_report = std::move(handler);
}

}  // namespace std_error
