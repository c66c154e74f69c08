/*
 * Copies session bytes to a stream or file with credentials masked. Trace passes the raw block
 * down the chain, then TakeLines joins it to the held-back text, cuts whole lines and sends them
 * through MaskLine, and the virtual WriteText puts the result out. The held-back text, the count
 * of lines to conceal and the state of an over-long line carry over from block to block. Write
 * errors travel as exceptions up to Trace or FinishLine, where they are logged. A derived tracer
 * must call FinishLine in its own destructor, while its output is still open.
 */
#include "core/net/tracer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/logger/logger.h"
#include "system/system_error.h"
#include "system/text.h"

namespace {

constexpr const char* kCategory = "TRACE";
constexpr const char* kHidden = "****";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && bastrel::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Splits a line into its text and its ending ("\r\n", "\n" or nothing).
std::string_view SplitEnding(std::string_view line, std::string_view* ending) {
  // For "250 ok\r\n" cut goes from 8 to 7 to 6. A carriage return without a line feed after it
  // stays part of the text.
  size_t cut = line.size();
  if (cut > 0 && line[cut - 1] == '\n') {
    --cut;
    if (cut > 0 && line[cut - 1] == '\r') --cut;
  }
  *ending = line.substr(cut);
  return line.substr(0, cut);
}

// The end of the first word starting at from (after blanks), and where it starts.
size_t WordEnd(std::string_view text, size_t from, size_t* start) {
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
  *start = from;
  while (from < text.size() && text[from] != ' ' && text[from] != '\t') ++from;
  // In "AUTH PLAIN x", from 5 gives start 5 and end 10, and from 10 gives start 11 and end 12.
  // When only blanks are left, start equals the text size, which is how MaskLine sees that no word
  // follows.
  return from;
}

}  // namespace

// ---------------------------------------------------------------- Tracer

Tracer::TraceError::TraceError(const std_error::Error& error)
    : std_error::Error(std::string(error.Message()), static_cast<int>(error.Code()), std_error::SEVERITY_WARNING) {}

Tracer::~Tracer() = default;

// Catching here lets a derived tracer go on with its own output after the next one has failed.
void Tracer::Trace(const char* data, int length) {
  if (!next_) return;
  try {
    next_->Trace(data, length);
  } catch (const std_error::Error& e) {
    LogTraceError(e);
  } catch (const std::exception& e) {
    LogTraceError(std_error::Error(e));
  }
}

void Tracer::ConcealNextLine() {
  if (next_) next_->ConcealNextLine();
}

// Wrapping in TraceError keeps message and code but lowers the severity to a warning.
void Tracer::LogTraceError(const std_error::Error& error) { Logger::LogEvent('S', kCategory, TraceError(error), 0); }

// ---------------------------------------------------------- StreamTracer

StreamTracer::StreamTracer(std::ostream* stream, bool ownsStream, stdl::aptr<Tracer> next)
    : Tracer(std::move(next)), stream_(stream), ownsStream_(ownsStream) {}

StreamTracer::StreamTracer(stdl::aptr<Tracer> next) : Tracer(std::move(next)) {}

// For a derived tracer that has already called FinishLine, the call here finds nothing pending and
// writes nothing.
StreamTracer::~StreamTracer() {
  FinishLine();
  if (stream_ != nullptr) {
    stream_->flush();
    if (ownsStream_) delete stream_;
  }
}

void StreamTracer::Trace(const char* data, int length) {
  // The next tracer gets the bytes unmasked and does its own masking. It also gets null or empty
  // blocks, since the check comes after.
  Tracer::Trace(data, length);
  if (data == nullptr || length <= 0) return;
  try {
    std::string text = TakeLines(data, static_cast<size_t>(length));
    if (!text.empty()) Write(text);
  } catch (const std_error::Error& e) {
    LogTraceError(e);
  } catch (const std::exception& e) {
    LogTraceError(std_error::Error(e));
  }
}

void StreamTracer::ConcealNextLine() {
  // A count and not a flag, so two announcements in a row hide two lines.
  ++concealed_;
  Tracer::ConcealNextLine();
}

// The patterns are tried before the concealed flag, so a recognised command or scheme stays
// readable even in an announced line.
std::string StreamTracer::MaskLine(std::string_view line, bool concealed) {
  std::string_view ending;
  std::string_view text = SplitEnding(line, &ending);
  std::string masked;
  if (StartsWithNoCase(text, "PASS ") && text.size() > 5) {
    masked = std::string(text.substr(0, 5)) + kHidden;
  } else if (StartsWithNoCase(text, "AUTH ")) {
    // "AUTH <mechanism>" alone is harmless; an initial response is not.
    size_t start = 0;
    size_t end = WordEnd(text, 5, &start);
    size_t restStart = 0;
    WordEnd(text, end, &restStart);
    if (restStart >= text.size()) return concealed ? kHidden + std::string(ending) : std::string(line);
    masked = std::string(text.substr(0, end)) + " " + kHidden;
  } else if (StartsWithNoCase(text, "Authorization:") || StartsWithNoCase(text, "Proxy-Authorization:")) {
    size_t colon = text.find(':');
    size_t start = 0;
    // In "Authorization: Basic abc" the colon is at 13, the scheme runs from 15 to 20, and the
    // result is "Authorization: Basic ****".
    size_t end = WordEnd(text, colon + 1, &start);
    if (start >= text.size()) return concealed ? kHidden + std::string(ending) : std::string(line);
    // The scheme stays readable: it tells which exchange happened.
    masked = std::string(text.substr(0, end)) + " " + kHidden;
  } else if (concealed) {
    masked = kHidden;
  } else {
    return std::string(line);
  }
  masked += ending;
  return masked;
}

std::string StreamTracer::TakeLines(const char* data, size_t length) {
  pending_.append(data, length);
  std::string out;
  size_t start = 0;
  for (size_t nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n', start)) {
    // A view into pending_, valid because pending_ is not changed before the erase after the loop.
    std::string_view line(pending_.data() + start, nl + 1 - start);
    if (midLine_) {
      // The rest of an over-long line whose head is already out.
      if (midLineMasked_) {
        out += (line.size() >= 2 && line[line.size() - 2] == '\r') ? "\r\n" : "\n";
      } else {
        out += line;
      }
      midLine_ = false;
    } else {
      bool concealed = concealed_ > 0;
      // Used up by whole lines here; for an over-long line TakeUnfinished has already used it up
      // with the head.
      if (concealed) --concealed_;
      out += MaskLine(line, concealed);
    }
    start = nl + 1;
  }
  // With no line feed in the block, start is 0 and all of the text stays held back.
  pending_.erase(0, start);
  if (pending_.size() > kMaxLine) {
    out += TakeUnfinished();  // the head goes out, the rest of its line follows it
    // Set after TakeUnfinished, which resets it. If the rest of the line passes the limit again,
    // it goes out, or stays hidden, the same way.
    midLine_ = true;
  }
  return out;
}

// Runs inside destructors, where an escaping exception would end the process, so write errors are
// logged here.
void StreamTracer::FinishLine() {
  std::string text = TakeUnfinished();
  if (text.empty()) return;
  try {
    Write(text);
  } catch (const std_error::Error& e) {
    LogTraceError(e);
  } catch (const std::exception& e) {
    LogTraceError(std_error::Error(e));
  }
}

std::string StreamTracer::TakeUnfinished() {
  std::string text;
  if (pending_.empty()) return text;
  if (midLine_) {
    if (!midLineMasked_) text = pending_;
  } else {
    bool concealed = concealed_ > 0;
    if (concealed) --concealed_;
    text = MaskLine(pending_, concealed);
    // If masking changed the head, the rest of the line belongs to the secret and TakeLines must
    // drop it.
    midLineMasked_ = text != pending_;
  }
  pending_.clear();
  midLine_ = false;
  return text;
}

void StreamTracer::Write(const std::string& text) { WriteText(text); }

void StreamTracer::WriteText(const std::string& text) {
  if (stream_ == nullptr) return;
  stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing before the check brings out errors that the stream's buffer would hide until later.
  stream_->flush();
  if (!*stream_) {
    // Without this the error state would stay and make later writes fail too.
    stream_->clear();
    throw std_error::Error("Failed to write the protocol trace", 0, std_error::SEVERITY_WARNING);
  }
}

// ------------------------------------------------------------ FileTracer

FileTracer::TraceFileOpenError::TraceFileOpenError(const std_error::Error& error, const char* path)
    : TraceError(error) {
  Clarify("Failed to open file '%s'", path != nullptr ? path : "");
}

FileTracer::FileTracer(const char* path, stdl::aptr<Tracer> next)
    : StreamTracer(std::move(next)), path_(path != nullptr ? path : "") {
  // The trace holds mail addresses and server dialogue: the owner reads it.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // When this throws, ~FileTracer does not run; there is no descriptor to close, and the base
  // destructors release the chain.
  if (fd_ < 0) throw TraceFileOpenError(bastrel::SystemError::FromErrno(errno), path_.c_str());
}

FileTracer::~FileTracer() {
  FinishLine();
  if (fd_ >= 0) ::close(fd_);
}

void FileTracer::WriteText(const std::string& text) {
  // One append per batch of whole lines: O_APPEND places each write at the
  // end as a unit, so other sessions' lines cannot land inside ours.
  const char* data = text.data();
  size_t left = text.size();
  // write may take just part of the text; the loop then goes on with the rest. An interrupted call
  // wrote nothing and is repeated.
  while (left > 0) {
    ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      bastrel::SystemError error = bastrel::SystemError::FromErrno(errno);
      error.Clarify("Failed to write file '%s'", path_.c_str());
      throw error;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

// ------------------------------------------------------------------------

stdl::aptr<Tracer> CreateProtocolTracer(const std::string& logFolder, const char* fileName, bool enabled) {
  if (!enabled || fileName == nullptr || *fileName == '\0') return {};
  std::string path = logFolder;
  // "logs" and "ftp.log" give "logs/ftp.log"; an empty folder leaves the bare file name, relative
  // to the working directory.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += fileName;
  try {
    return stdl::aptr<Tracer>(new FileTracer(path.c_str()));
  } catch (const std_error::Error& e) {
    Logger::LogEvent('G', kCategory, e, 0);
    return {};
  }
}
