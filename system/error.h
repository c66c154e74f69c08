// The error family that every library of the system throws and catches.
//
// A failure is thrown by value as a std_error::Error (or a class derived from
// it) and caught by reference to the base. The message is built lazily by the
// derived classes that format a system or fault text.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace std_error {

enum ERRORSEVERITY : int32_t {
  SEVERITY_SUCCESS = 1,  // nothing went wrong; also a stop request
  SEVERITY_INFO = 2,
  SEVERITY_WARNING = 3,
  SEVERITY_ERROR = 4,
  SEVERITY_FATAL = 5,
};

// What a plug-in hands back for a failed call: a result code and, when the
// plug-in gave one, an error-information record with a source and a description.
struct ComError {
  uint32_t hresult = 0;
  std::string text;           // the standard text of the result code
  bool hasErrorInfo = false;  // source and description are meaningful
  std::string source;
  std::string description;
};

class Error {
 public:
  Error(unsigned int code, ERRORSEVERITY severity);
  // A text whose pointer value is at most 0xFFFF names an entry of the
  // program's string table (empty when there is none).
  Error(const char* text, int code, ERRORSEVERITY severity);
  Error(const std::string& text, int code, ERRORSEVERITY severity);
  // A library or runtime exception: the code is the thread's last error.
  explicit Error(const std::exception& e);
  explicit Error(const ComError& e);
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
  virtual ~Error();

  virtual const char* Message() const;
  // Puts a printf-style explanation in front of the message.
  virtual void Clarify(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Shows the error to the user through the report handler.
  virtual void Report(const char* leading = nullptr, unsigned int type = 0, unsigned int helpId = 0) const;

  void AddMessage(const char* text);

  uint32_t Code() const { return code_; }
  ERRORSEVERITY Severity() const { return severity_; }

 protected:
  uint32_t code_;
  ERRORSEVERITY severity_;
  // Mutable so that the lazy formatters can fill it from Message() const.
  mutable std::string message_;
};

class InternalError : public Error {
 public:
  explicit InternalError(const char* text);
};

class TerminateEvent : public Error {
 public:
  TerminateEvent();
};

// Where Report sends its text. The desktop monitor sets a message box; the
// default writes the text to standard error (the service has nobody to ask).
using ReportHandler = std::function<void(const std::string& text, unsigned int type, unsigned int helpId)>;
void SetReportHandler(ReportHandler handler);

}  // namespace std_error
