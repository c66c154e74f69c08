// Protocol traces: a verbatim copy of the bytes a protocol session sends and
// receives, so that an administrator can read the SMTP, FTP or HTTP dialogue.
//
// Attach one to a socket stream with sockstreambuf::SetTracer (it takes the
// stdl::aptr handle). Nothing is added to the dialogue (no direction marks,
// times or separators), with one exception: credentials never reach a trace.
// A traced line is masked when it is
//   - a "PASS" command                         -> "PASS ****"
//   - an "AUTH <mechanism> <initial response>" -> "AUTH <mechanism> ****"
//   - an "Authorization:" or "Proxy-Authorization:" header
//                                              -> "<name>: <scheme> ****"
//   - a line announced with ConcealNextLine()  -> "****"
// (line endings kept). To do that a stream tracer writes whole lines only: it
// holds back the unfinished end of a block until its line feed arrives (or the
// tracer is destroyed, or the line grows past kMaxLine). A file tracer writes
// each batch of whole lines with one append, so sessions tracing into the same
// file at once never interleave inside a line.
//
// Trace never lets a std_error::Error out: a failure to pass or write the
// bytes is logged as a warning (type 'S', category "TRACE") and the bytes are
// lost for that tracer. A tracer belongs to one session on one thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "system/aptr.h"
#include "system/error.h"

class Tracer {
 public:
  // A failure of a tracer, logged as a warning; never reaches the session.
  class TraceError : public std_error::Error {
   public:
    explicit TraceError(const std_error::Error& error);
  };

  Tracer() = default;
  explicit Tracer(stdl::aptr<Tracer> next) : next_(std::move(next)) {}
  virtual ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Hands the bytes to the next tracer of the chain. Never throws a
  // std_error::Error.
  virtual void Trace(const char* data, int length);
  // The next complete line that passes (in either direction) is a secret:
  // it is traced as "****". The chain is told too. A client calls this after
  // flushing what it wrote before, and before it writes the secret line.
  virtual void ConcealNextLine();

  const stdl::aptr<Tracer>& Next() const { return next_; }

 protected:
  // Logs a failure of this tracer (type 'S', category "TRACE").
  static void LogTraceError(const std_error::Error& error);

 private:
  stdl::aptr<Tracer> next_;
};

// A tracer that writes to an output stream, masked and line by line.
class StreamTracer : public Tracer {
 public:
  // An unfinished line longer than this is written without waiting for its end.
  static constexpr size_t kMaxLine = 8192;

  // stream may be null (nothing is written); owned streams are deleted.
  StreamTracer(std::ostream* stream, bool ownsStream, stdl::aptr<Tracer> next = {});
  // Writes the unfinished line, flushes the stream, deletes it when owned.
  ~StreamTracer() override;

  // Passes the bytes down the chain, then writes the whole lines among them.
  void Trace(const char* data, int length) override;
  void ConcealNextLine() override;

  // The masked form of one line (its line ending included) as it is traced.
  // concealed: the line was announced with ConcealNextLine.
  static std::string MaskLine(std::string_view line, bool concealed);

 protected:
  // For derived tracers that write elsewhere (WriteText overridden).
  explicit StreamTracer(stdl::aptr<Tracer> next);
  // Writes text that ends on a line boundary (except for the last text of a
  // tracer, or the head of an over-long line). Throws std_error::Error.
  virtual void WriteText(const std::string& text);
  // Writes the held-back unfinished line; derived destructors call it first,
  // since the base destructor can no longer reach their WriteText.
  void FinishLine();

 private:
  // Turns what arrived into masked text ready to write; keeps the unfinished end.
  std::string TakeLines(const char* data, size_t length);
  // The held-back unfinished line as it is to be written; empties it.
  std::string TakeUnfinished();
  void Write(const std::string& text);

  std::ostream* stream_ = nullptr;
  bool ownsStream_ = false;
  std::string pending_;         // the unfinished line
  bool midLine_ = false;        // the head of the current line was already written
  bool midLineMasked_ = false;  // ... and the rest of that line is hidden
  int concealed_ = 0;           // lines still to conceal
};

// A stream tracer on a file opened for appending (created when missing).
class FileTracer : public StreamTracer {
 public:
  // The open failed: the system error, clarified with the path.
  class TraceFileOpenError : public Tracer::TraceError {
   public:
    TraceFileOpenError(const std_error::Error& error, const char* path);
  };

  // Throws TraceFileOpenError when the file cannot be opened.
  explicit FileTracer(const char* path, stdl::aptr<Tracer> next = {});
  ~FileTracer() override;

  const std::string& Path() const { return path_; }

 protected:
  void WriteText(const std::string& text) override;

 private:
  std::string path_;
  int fd_ = -1;
};

// The tracer a protocol session of the configuration gets: a FileTracer on
// "<logFolder>/<fileName>" ("smtp.log", "ftp.log", "http.log") when enabled is
// set, else an empty handle. A file that cannot be opened is logged (type 'G',
// category "TRACE") and gives an empty handle, so the session runs untraced.
stdl::aptr<Tracer> CreateProtocolTracer(const std::string& logFolder, const char* fileName, bool enabled);
