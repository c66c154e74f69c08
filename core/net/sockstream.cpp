/*
 * Carries standard stream reads and writes over a socket through one block split into a put and a
 * get area. An emptied get area leads to underflow, which waits, receives and exposes the new
 * bytes; written bytes gather until overflow or sync sends them through Flush. Streams enter the
 * owner list when bound and leave it in their destructors, so a buffer handed in must outlive its
 * streams. On a stop, PassStop arms the listed streams before the exception travels up through
 * them.
 */
#include "core/net/sockstream.h"

#include <algorithm>
#include <cstring>

#include "core/net/net_operation.h"
#include "system/error.h"

sockstreambuf::sockstreambuf(Socket& socket) : socket_(socket), block_(new char[kBlockSize]) {
  char* block = block_.get();
  setp(block, block + kHalf);
  // The get pointer already stands at the end, so the first read goes to underflow.
  setg(block + kHalf, block + kBlockSize, block + kBlockSize);
}

sockstreambuf::~sockstreambuf() = default;

void sockstreambuf::AddOwner(std::ios* stream) {
  if (std::find(owners_.begin(), owners_.end(), stream) == owners_.end()) owners_.push_back(stream);
}

void sockstreambuf::RemoveOwner(std::ios* stream) {
  owners_.erase(std::remove(owners_.begin(), owners_.end(), stream), owners_.end());
}

void sockstreambuf::PassStop() {
  // A stream rethrows what its buffer threw only when badbit is in its
  // exception mask.
  for (std::ios* stream : owners_) {
    try {
      stream->exceptions(stream->exceptions() | std::ios::badbit);
    } catch (...) {
      // The stream was bad already; the mask is set all the same.
    }
  }
}

void sockstreambuf::Trace(const char* data, int length) {
  if (trace_ && length > 0) trace_(data, length);
}

sockstreambuf::int_type sockstreambuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  char* area = block_.get() + kHalf;
  try {
    if (!socket_.WaitReady(Socket::WaitRead, seconds_, milliseconds_)) return traits_type::eof();
    int n = socket_.Receive(area, kHalf);
    if (n <= 0) return traits_type::eof();
    Trace(area, n);
    setg(area, area, area + n);
    return traits_type::to_int_type(*gptr());
  } catch (const std_error::TerminateEvent&) {
    PassStop();
    throw;
  } catch (const ESocket& e) {
    lastError_ = e;
    // Rethrown rather than answered with eof: the stream then sets badbit, which a caller can tell
    // from the eofbit of a time-out.
    throw;
  }
}

// With all false it stops once a byte is free, which is enough for overflow. On a time-out the
// unsent bytes stay in the put area.
bool sockstreambuf::Flush(bool all) {
  while (pptr() > pbase()) {
    if (!all && pptr() < epptr()) break;
    // A connected socket nearly always has room: send first and wait only
    // when it had none (a wait is a poll more on every command). A stop
    // still ends the write as the wait would have.
    ThrowIfNetOperationAborted();
    if (!socket_.IsOpen()) throw ESocket(10038);
    const int pending = static_cast<int>(pptr() - pbase());
    const int sent = socket_.Send(pbase(), pending);
    if (sent <= 0) {
      if (!socket_.WaitReady(Socket::WaitWrite, seconds_, milliseconds_)) return false;
      continue;
    }
    Trace(pbase(), sent);
    char* block = block_.get();
    // After a partial send the rest moves to the front: with 4096 pending and 1000 sent, 3096
    // bytes move, and the put pointer, which setp resets, is bumped by 3096. The ranges can
    // overlap, hence memmove.
    memmove(block, block + sent, pending - sent);
    setp(block, block + kHalf);
    pbump(pending - sent);
  }
  return true;
}

sockstreambuf::int_type sockstreambuf::overflow(int_type c) {
  try {
    if (!Flush(false)) return traits_type::eof();
  } catch (const std_error::TerminateEvent&) {
    PassStop();
    throw;
  } catch (const ESocket& e) {
    lastError_ = e;
    return traits_type::eof();
  }
  // An eof argument asks only for room, so success must be reported as some value other than eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int sockstreambuf::sync() {
  try {
    return Flush(true) ? 0 : -1;
  } catch (const std_error::TerminateEvent&) {
    PassStop();
    throw;
  } catch (const ESocket& e) {
    lastError_ = e;
    return -1;
  }
}

namespace {

template <class Stream>
void Bind(Stream& stream, sockstreambuf* buffer) {
  // The stream base is built before owned_ and so starts without a buffer, which sets badbit;
  // rdbuf with a real buffer clears it.
  stream.rdbuf(buffer);
  if (buffer != nullptr) buffer->AddOwner(&stream);
}

}  // namespace

isockstream::isockstream(Socket& socket) : std::istream(nullptr), owned_(new sockstreambuf(socket)) {
  buffer_ = owned_.get();
  Bind(*this, buffer_);
}

isockstream::isockstream(sockstreambuf* buffer) : std::istream(nullptr), buffer_(buffer) { Bind(*this, buffer_); }

// The body runs before owned_ is destroyed, so a buffer of its own still exists here.
isockstream::~isockstream() {
  if (buffer_ != nullptr) buffer_->RemoveOwner(this);
}

osockstream::osockstream(Socket& socket) : std::ostream(nullptr), owned_(new sockstreambuf(socket)) {
  buffer_ = owned_.get();
  Bind(*this, buffer_);
}

osockstream::osockstream(sockstreambuf* buffer) : std::ostream(nullptr), buffer_(buffer) { Bind(*this, buffer_); }

osockstream::~osockstream() {
  if (buffer_ != nullptr) buffer_->RemoveOwner(this);
}

iosockstream::iosockstream(Socket& socket) : std::iostream(nullptr), owned_(new sockstreambuf(socket)) {
  buffer_ = owned_.get();
  Bind(*this, buffer_);
}

iosockstream::iosockstream(sockstreambuf* buffer) : std::iostream(nullptr), buffer_(buffer) { Bind(*this, buffer_); }

iosockstream::~iosockstream() {
  if (buffer_ != nullptr) buffer_->RemoveOwner(this);
}
