/*
 * Queues messages and mirrors "the queue is not empty" onto an eventfd. Post writes to the
 * descriptor only when the first message enters an empty queue, and Take reads it back to zero
 * when the last one leaves, so it stays readable in between.
 */
#include "core/model/notification_sink.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "system/error.h"

NotificationSink::NotificationSink() : thread_(std::this_thread::get_id()) {
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) throw std_error::InternalError("");
}

NotificationSink::~NotificationSink() { ::close(fd_); }

uint64_t NotificationSink::Post(uint32_t message, uint32_t wParam, uint32_t lParam) {
  queue_.push_back(Message{message, wParam, lParam, ++lastSequence_});
  if (queue_.size() == 1) Wake();
  return lastSequence_;
}

void NotificationSink::PostFilterUpdate(uint32_t id) {
  if (!pendingFilterIds_.insert(id).second) return;
  Post(kFilterUpdate, id, 0);
}

bool NotificationSink::Take(Message& message) {
  if (queue_.empty()) return false;
  message = queue_.front();
  queue_.pop_front();
  // The id is freed as the message is taken, so a later change of the item queues a new update.
  if (message.message == kFilterUpdate) pendingFilterIds_.erase(message.wParam);
  if (queue_.empty()) Drain();
  return true;
}

void NotificationSink::Wake() {
  const uint64_t one = 1;
  // The counter cannot overflow: it is drained whenever the queue empties.
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

void NotificationSink::Drain() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t read = ::read(fd_, &count, sizeof count);
}
