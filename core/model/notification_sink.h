// The queue through which item events travel from any thread to the thread
// that created the item container. Posting never blocks on that thread; the
// host drains the queue on it (GlobalManager::DispatchEvents) whenever the
// descriptor GetFd() turns readable, so a GUI adds it to its event loop.
//
// The sink has no lock of its own: its owner serialises every call.
#pragma once

#include <cstdint>
#include <deque>
#include <thread>
#include <unordered_set>

class NotificationSink {
 public:
  // What the desktop monitor's window list calls it.
  static constexpr const char* kTitle = "Global Manager Notification Sink";
  // A message of our own that tells the filters about an item's change.
  static constexpr uint32_t kFilterUpdate = 0;

  struct Message {
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    uint64_t sequence = 0;
  };

  // Belongs to the calling thread. Throws std_error::InternalError when the
  // wake-up descriptor cannot be made.
  NotificationSink();
  ~NotificationSink();
  NotificationSink(const NotificationSink&) = delete;
  NotificationSink& operator=(const NotificationSink&) = delete;

  // Queues a message and returns its sequence number (from 1 up).
  uint64_t Post(uint32_t message, uint32_t wParam, uint32_t lParam);
  // Queues a filter update for id unless one is already waiting, so the
  // queue never holds more of them than there are items.
  void PostFilterUpdate(uint32_t id);
  // Takes the oldest message; false when the queue is empty.
  bool Take(Message& message);
  size_t Pending() const { return queue_.size(); }
  // The sequence number of the last message posted (0 before the first).
  uint64_t LastPosted() const { return lastSequence_; }

  // Readable while a message waits.
  int GetFd() const { return fd_; }
  std::thread::id GetThreadId() const { return thread_; }

 private:
  void Wake();
  void Drain();

  int fd_ = -1;
  std::thread::id thread_;
  std::deque<Message> queue_;
  std::unordered_set<uint32_t> pendingFilterIds_;
  uint64_t lastSequence_ = 0;
};
