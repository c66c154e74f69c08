// The per-thread record of network work through which a worker thread is
// stopped while it waits on the network.
//
// A worker makes one NetOperation on its own thread; the record registers
// itself in a process-wide table under the thread's id. A stopper calls
// Abort (or AbortNetOperation with the worker's id): every socket wait of
// that thread then ends at once with std_error::TerminateEvent, because each
// wait polls the record's wake-up descriptor beside its socket. The record's
// time-out is the longest slice a wait runs before it looks at the abort
// flag again.
//
// Descriptors: a record opens its wake-up descriptor (an eventfd) on the
// first wait of its thread, so workers that never touch the network cost no
// descriptor; a worker gives it back (ReleaseWakeDescriptor) when its
// waits on the network are done for a while, so that a sleeping worker
// holds none. A few unsignalled ones are kept for the next records' waits.
// The descriptor turns readable when the record is aborted and stays so.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>

class NetOperation {
 public:
  // Registers the record under the calling thread's id; a record already
  // there for that id is replaced.
  explicit NetOperation(int timeoutMs = 250);
  // Removes the record from the table (only if it is still the one
  // registered for its thread); may run on any thread.
  ~NetOperation();
  NetOperation(const NetOperation&) = delete;
  NetOperation& operator=(const NetOperation&) = delete;

  uint32_t ThreadId() const;
  int Timeout() const;
  void SetTimeout(int timeoutMs);
  // Sets the abort flag and wakes the thread's wait, if any.
  void Abort();
  // Closes the wake-up descriptor; the next wait opens it again. Called by
  // the record's thread between its waits.
  void ReleaseWakeDescriptor();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The calling thread's id as the operating system numbers it (gettid).
uint32_t CurrentThreadId();

// Thread id 0 means the calling thread.
bool IsNetOperationAborted(uint32_t threadId = 0);
// -1 when the thread has no record.
int GetNetOperationTimeout(uint32_t threadId = 0);
// Aborts the record of a thread; false when the thread has none.
bool AbortNetOperation(uint32_t threadId);
// Throws std_error::TerminateEvent when the calling thread's record is aborted.
void ThrowIfNetOperationAborted();

// Waits until fd shows one of events, for at most totalMs (0: look once;
// negative counts as 0). On a thread with a record the wait runs in slices
// of the record's time-out, ends at once when the record is aborted and then
// throws std_error::TerminateEvent; without a record it is one plain wait.
// Returns the descriptor's poll result bits (0 on time-out). A failing poll
// throws ESocket.
short WaitForDescriptor(int fd, short events, int totalMs);
