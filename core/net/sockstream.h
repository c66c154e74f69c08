// Buffered character streams over a socket, for the line protocols.
//
// The buffer is one 8192-byte block: the first half collects what is
// written, the second half holds what was read. Reads and writes wait with
// the buffer's time-out (0 by default: look once).
//
// How failures reach the caller:
// - A read that finds no data within the time-out is end of file (eofbit).
// - A socket error while reading leaves the stream bad (badbit) without an
//   exception, as the standard streams do; LastError() tells which error.
//   A socket error while writing makes the write fail (badbit) the same way.
// - A stop of the worker thread (std_error::TerminateEvent) always reaches
//   the caller: the standard streams would turn it into badbit, so the
//   buffer makes its streams rethrow it. Such a stream rethrows every later
//   failure too; a stopped session is over.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "core/net/net_error.h"
#include "core/net/socket.h"

class sockstreambuf : public std::streambuf {
 public:
  enum : int { kBlockSize = 8192, kHalf = kBlockSize / 2 };

  explicit sockstreambuf(Socket& socket);
  ~sockstreambuf() override;  // does not flush: a flush may wait
  sockstreambuf(const sockstreambuf&) = delete;
  sockstreambuf& operator=(const sockstreambuf&) = delete;

  Socket& GetSocket() { return socket_; }
  void SetTimeout(int seconds, int milliseconds) {
    seconds_ = seconds;
    milliseconds_ = milliseconds;
  }

  // Gets a copy of every block sent and received, after the call succeeded:
  // any handle with operator-> to an object with Trace(const char*, int); an
  // empty handle removes the tracer.
  template <class TracerHandle>
  void SetTracer(TracerHandle tracer) {
    if (!tracer) {
      trace_ = nullptr;
      return;
    }
    trace_ = [tracer](const char* data, int length) { tracer->Trace(data, length); };
  }

  // The socket error of the last failed read or write; null when none.
  const ESocket* LastError() const { return lastError_ ? &*lastError_ : nullptr; }

  // The streams over this buffer register here, so that a stop reaches them.
  void AddOwner(std::ios* stream);
  void RemoveOwner(std::ios* stream);

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Sends the put area; false when the socket did not take all of it.
  bool Flush(bool all);
  void PassStop();
  void Trace(const char* data, int length);

  Socket& socket_;
  std::unique_ptr<char[]> block_;
  int seconds_ = 0;
  int milliseconds_ = 0;
  std::function<void(const char*, int)> trace_;
  std::optional<ESocket> lastError_;
  std::vector<std::ios*> owners_;
};

// The streams. Built on a socket they make their own buffer and delete it;
// built on a buffer they only use it.
class isockstream : public std::istream {
 public:
  explicit isockstream(Socket& socket);
  explicit isockstream(sockstreambuf* buffer);
  ~isockstream() override;
  sockstreambuf* sockbuf() const { return buffer_; }

 private:
  std::unique_ptr<sockstreambuf> owned_;
  sockstreambuf* buffer_;
};

class osockstream : public std::ostream {
 public:
  explicit osockstream(Socket& socket);
  explicit osockstream(sockstreambuf* buffer);
  ~osockstream() override;
  sockstreambuf* sockbuf() const { return buffer_; }

 private:
  std::unique_ptr<sockstreambuf> owned_;
  sockstreambuf* buffer_;
};

class iosockstream : public std::iostream {
 public:
  explicit iosockstream(Socket& socket);
  explicit iosockstream(sockstreambuf* buffer);
  ~iosockstream() override;
  sockstreambuf* sockbuf() const { return buffer_; }

 private:
  std::unique_ptr<sockstreambuf> owned_;
  sockstreambuf* buffer_;
};
