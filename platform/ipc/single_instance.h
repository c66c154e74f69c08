// One monitor per user: the instance lock, the hand-over of a second start's
// file to the running instance, and ending an instance that hangs in its
// shutdown.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "instance_record.h"

namespace ipc {

inline constexpr char kInstanceMutexName[] = "GWDCVEU_GRLNSKTC_V-396VN123-H44Z-33E7-QA42-121246225028";
inline constexpr char kInstancePipeName[] = "SYNC_CORVANE_INSTANCES_PIPE";

// What a second start asks of the running instance.
struct HandOverRequest {
  std::string path;  // the file to open; empty: only come to the front
};

class SingleInstance {
 public:
  enum Result {
    First,      // this process is the instance; it holds the lock and listens
    OtherRuns,  // another instance runs and has taken the file (if any)
    NoAnswer,   // another instance runs but did not take the file: it is still ours
  };

  // The default time the running instance has to take a hand-over.
  static constexpr std::chrono::milliseconds kAnswerBound{10000};

  // Works in the runtime folder given (RuntimeFolder() for the monitor).
  // Throws bastrel::SystemError.
  explicit SingleInstance(std::string folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The single-instance test with the command line's file (may be empty).
  // Anybody of our user can write the record, so its closing flag alone
  // ends nothing: an instance it names is asked first (the hand-over below),
  // and is ended (when it is ours) only when it has itself left its
  // hand-overs behind, as it does on its way out, and holds the instance
  // lock. One that still listens but does not answer (stopped, or busy) is
  // not closing: the start ends with NoAnswer and the instance runs on. When
  // another instance runs, the file is handed to it; the call returns when
  // that instance has taken it, or with NoAnswer when it did not take it
  // within answerBound: it is then certain never to open it, and the caller
  // still owns the file. An instance that dies during the hand-over does not
  // take the file either; this process then tries to become the instance.
  // Throws bastrel::SystemError when the instance cannot be set up.
  Result CheckSingleInstance(const std::string& file, std::chrono::milliseconds answerBound = kAnswerBound);

  InstanceRecord& Record() { return record_; }

  // The first instance's side of the hand-over. Descriptor() turns readable
  // when TakeRequest may have something; TakeRequest never waits. A request
  // it returns has been acknowledged: the second start has ended, and the
  // file is the caller's to open.
  int Descriptor() const { return poll_; }
  std::optional<HandOverRequest> TakeRequest();

  // Entering shutdown: no more hand-overs; the record says no window and
  // closing, and keeps our process id so that a new start can end us.
  void MarkClosing();

 private:
  enum HandOverOutcome { Taken, Retry, TimedOut, NotListening };

  bool TryTakeLock();
  // The process that holds the instance lock, from the kernel's table of
  // locks; 0 when nobody does (or it cannot be told).
  uint32_t LockHolder() const;
  void Listen();
  void StopListening();
  HandOverOutcome HandOver(const std::string& file, std::chrono::milliseconds answerBound);
  void DropConnection(int fd);

  std::string folder_;
  InstanceRecord record_;
  int lock_ = -1;
  int listener_ = -1;
  int poll_ = -1;
  std::set<int> connections_;
};

// Ends an old instance that is closing: only when pid is another live
// process running our program as our user, through a process descriptor so
// that a reused id is never hit. Waits up to wait for it to end. True when it
// was killed.
bool EndClosingInstance(uint32_t pid, std::chrono::milliseconds wait = std::chrono::milliseconds(500));

}  // namespace ipc
