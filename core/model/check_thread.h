// The seam between a check and the worker thread that runs it in active
// mode. The check engine provides the thread (its run loop, waits and stop
// protocol) and installs a factory at start-up; the item model only starts,
// stops and signals it. Without an engine no check can run in active mode.
#pragma once

#include <atomic>
#include <memory>

#include "core/model/item.h"

class ICheckThread {
 public:
  virtual ~ICheckThread() = default;

  // Starts the worker unless one runs. keepRemainingWait: the first wait of
  // the new worker is the unspent rest of the last interval; otherwise that
  // rest is cleared first. The worker keeps self (a strong reference to its
  // check) until it has ended, so a check is never destroyed under a running
  // test; it must drop it as its very last step. Throws bastrel::SystemError
  // when no thread can be made.
  virtual void StartThread(const ItemPtr& self, bool keepRemainingWait) = 0;
  virtual bool IsRunning() const = 0;
  // Asks the worker to stop; returns at once.
  virtual void RequestStop() = 0;
  // Whether the running worker has been asked to stop.
  virtual bool IsStopRequested() const = 0;
  // Waits until the worker has ended (a worker that outlives a bounded wait
  // is logged and left to end by itself). Returns at once when none runs or
  // when called on the worker itself.
  virtual void WaitForStop() = 0;
  // Cuts the worker's current wait short.
  virtual void SignalCheckNow() = 0;
};

// Makes the thread of one check; called the first time the check starts in
// active mode.
using CheckThreadFactory = std::shared_ptr<ICheckThread> (*)(IProtoItem& check);

// Installs the engine's factory (null removes it); returns the previous one.
CheckThreadFactory SetCheckThreadFactory(CheckThreadFactory factory);
CheckThreadFactory GetCheckThreadFactory();

// A worker that its stopper gave up waiting for runs on until its test
// returns, but the check is no longer its own: it may be stopped, or run by
// a new worker, meanwhile. The engine gives each worker thread a flag that
// it sets, under the check's lock, when it gives the worker up; from then on
// SetStatus and SetState called on that thread change nothing.
// Null clears the calling thread's flag.
void SetWorkerAbandonedFlag(const std::atomic<bool>* flag);
bool IsAbandonedWorker();
