// GlobalManager: events, the notification sink and the host's dispatch.
#include <poll.h>

#include "core/model/check_runner.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/notification_sink.h"

// Carries item events from the code that raises them to the host's listener through a queue, the
// sink. The Fire_ methods squeeze an event into three numbers and post it under sinkLock_; the
// host waits on the sink's descriptor and calls DispatchEvents, which takes the messages out one
// at a time and hands them to the listener, or to the filters when the message is a filter update.
// Posting works only between EnsureSinkWnd and DestroySinkWnd, and dispatch only on the thread
// recorded in sinkThread_. Events raised while fireLock_ is above zero are dropped, not delayed.
void GlobalManager::EnsureSinkWnd() {
  std::lock_guard<std::mutex> guard(sinkLock_);
  if (sink_) return;
  try {
    sink_ = std::make_unique<NotificationSink>();
    sinkThread_ = sink_->GetThreadId();
  } catch (const std_error::InternalError&) {
    // Without a sink the manager works on; its events are dropped.
  }
}

// The sink is moved out under the lock but destroyed after it is released, since the outer pointer
// outlives the inner block. Calling this without a sink does nothing.
void GlobalManager::DestroySinkWnd() {
  std::unique_ptr<NotificationSink> sink;
  {
    std::lock_guard<std::mutex> guard(sinkLock_);
    sink = std::move(sink_);
    // Messages still queued go with the sink, so they are counted as dispatched up to the last one
    // posted.
    if (sink) dispatched_.store(sink->LastPosted());
  }
}

void GlobalManager::Fire_OnEvent(uint32_t message, uint32_t wParam, uint32_t lParam) {
  PostEvent(message, wParam, lParam);
}

// Returns true only when the message was queued; CmdAutosave relies on that to know whether its
// request got through.
bool GlobalManager::PostEvent(uint32_t message, uint32_t wParam, uint32_t lParam) {
  if (IsTerminating() || fireLock_.load() != 0 || listener.load() == nullptr) return false;
  std::lock_guard<std::mutex> guard(sinkLock_);
  if (!sink_) return false;
  // Posting under sinkLock_ keeps DestroySinkWnd from taking the sink away in the middle of the
  // call.
  sink_->Post(message, wParam, lParam);
  return true;
}

// Unlike PostEvent this ignores fireLock_, so status and state changes still reach the filters
// while events are locked out.
void GlobalManager::QueueFilterUpdate(uint32_t id) {
  if (IsTerminating() || listener.load() == nullptr) return;
  std::lock_guard<std::mutex> guard(sinkLock_);
  if (sink_) sink_->PostFilterUpdate(id);
}

void GlobalManager::Fire_OnNewItem(uint32_t id) { Fire_OnEvent(smNewItem, id, 0); }

void GlobalManager::Fire_OnGroupRenamed(uint32_t id) { Fire_OnEvent(smGroupRenamed, id, 0); }

void GlobalManager::Fire_OnDeleteItem(uint32_t id, uint32_t parent) { Fire_OnEvent(smDeleteItem, id, parent); }

void GlobalManager::Fire_OnFilterItemAppeared(uint32_t filter, uint32_t item) {
  Fire_OnEvent(smFilterItemAppeared, filter, item);
}

void GlobalManager::Fire_OnFilterItemGone(uint32_t filter, uint32_t item) {
  Fire_OnEvent(smFilterItemGone, filter, item);
}

void GlobalManager::Fire_OnFilterGone(uint32_t filter) { Fire_OnEvent(smFilterGone, filter, 0); }

void GlobalManager::Fire_OnFilterRefresh(uint32_t filter) { Fire_OnEvent(smFilterRefresh, filter, 0); }

namespace {

// lParam: the old value's low 16 bits, then the packed new value and
// persistent status.
uint32_t PackChange(int32_t old, int32_t packed) {
  // With old 2 and packed 0x0103 the result is 0x01030002, which HandleSinkMessage splits into old
  // 2, new 3 and persistent 1. The masks keep a negative or large value from spilling into the
  // other half.
  return (static_cast<uint32_t>(old) & 0xFFFF) | ((static_cast<uint32_t>(packed) & 0xFFFF) << 16);
}

}  // namespace

void GlobalManager::Fire_OnStatusChanged(uint32_t id, int32_t old, int32_t packed) {
  // Only the low byte of packed is the new status. A change of the persistent byte alone posts no
  // event, yet the filters are still told below.
  if (old != (packed & 0xFF)) Fire_OnEvent(smStatusChanged, id, PackChange(old, packed));
  QueueFilterUpdate(id);
}

void GlobalManager::Fire_OnStateChanged(uint32_t id, int32_t old, int32_t packed) {
  if (old != (packed & 0xFF)) Fire_OnEvent(smStateChanged, id, PackChange(old, packed));
  QueueFilterUpdate(id);
}

void GlobalManager::Fire_OnPropChanged(uint32_t id) {
  // Checked here as well as in PostEvent because QueueFilterUpdate does not look at fireLock_:
  // under a lock, a property change skips the filters too.
  if (IsTerminating() || fireLock_.load() != 0) return;
  Fire_OnEvent(smPropChanged, id, 0);
  QueueFilterUpdate(id);
}

int GlobalManager::CmdAutosave() {
  // The exchange lets one caller through while a request is pending; the flag then stays set until
  // BlockAutoSave(false) clears it.
  if (autosavePending_.exchange(true)) return 0;
  if (PostEvent(smCommand, cmdAutosave, 0)) return 1;
  // Nobody will hear this request, so it must not block the next one.
  autosavePending_.store(false);
  return 0;
}

void GlobalManager::BlockAutoSave(bool pending) { autosavePending_.store(pending); }

int GlobalManager::CmdUpdateStat(uint32_t id) {
  Fire_OnEvent(smCommand, cmdUpdateStat, id);
  return 1;
}

// Locks nest: each guard adds one to the counter, and events flow again when the last guard is
// gone.
CIncrementer GlobalManager::LockFires() { return CIncrementer(&fireLock_); }

// ---- the host's side ----------------------------------------------------------------------------

int GlobalManager::GetEventFd() const {
  std::lock_guard<std::mutex> guard(sinkLock_);
  return sink_ ? sink_->GetFd() : -1;
}

size_t GlobalManager::GetPendingEventCount() const {
  std::lock_guard<std::mutex> guard(sinkLock_);
  return sink_ ? sink_->Pending() : 0;
}

bool GlobalManager::WaitForEvents(int timeoutMs) const {
  const int fd = GetEventFd();
  if (fd < 0) return false;
  pollfd wait{fd, POLLIN, 0};
  // A timeout and a failed or interrupted poll both give false. A negative timeout waits without
  // limit, and sinkLock_ is not held meanwhile, so other threads can post.
  return ::poll(&wait, 1, timeoutMs) > 0;
}

int GlobalManager::DispatchEvents() { return DispatchEvents(std::chrono::steady_clock::time_point::max()); }

// Returns how many messages were handled. The deadline is looked at only after a message, so at
// least one is handled even if it has already passed.
int GlobalManager::DispatchEvents(std::chrono::steady_clock::time_point until) {
  {
    std::lock_guard<std::mutex> guard(sinkLock_);
    if (!sink_) return 0;
    if (std::this_thread::get_id() != sinkThread_) {
      throw std_error::InternalError("GlobalManager::DispatchEvents - not the thread that created the manager");
    }
  }
  runner_->RunDueTimers(std::chrono::steady_clock::now());

  // Only what is queued now: events the listener causes wait for the next
  // round, so a listener that keeps posting cannot hold the host here.
  size_t count = GetPendingEventCount();
  int handled = 0;
  while (count-- > 0) {
    NotificationSink::Message message;
    {
      std::lock_guard<std::mutex> guard(sinkLock_);
      // The sink is checked again on each round because a handler may have destroyed it.
      if (!sink_ || !sink_->Take(message)) break;
    }
    // Runs without sinkLock_: a listener that changes items posts new events, which would deadlock
    // on this non-recursive mutex.
    HandleSinkMessage(message.message, message.wParam, message.lParam);
    // Stored after the handler returns, so the number covers only finished messages.
    dispatched_.store(message.sequence);
    ++handled;
    if (count > 0 && std::chrono::steady_clock::now() >= until) break;
  }
  return handled;
}

void GlobalManager::HandleSinkMessage(uint32_t message, uint32_t wParam, uint32_t lParam) {
  // Filter updates come before the listener check, so those already queued are carried out even if
  // the listener has since been removed.
  if (message == NotificationSink::kFilterUpdate) {
    NotifyFilters(wParam);
    return;
  }
  // Loaded once, so the null check and the call use the same pointer.
  IGlobalManagerEvents* events = listener.load();
  if (events == nullptr) return;
  const uint32_t low = lParam & 0xFFFF;
  const uint32_t newValue = (lParam >> 16) & 0xFF;
  const uint32_t persistent = (lParam >> 24) & 0xFF;
  switch (message) {
    case smStatusChanged:
      events->OnStatusChanged(wParam, low, newValue, persistent);
      break;
    case smStateChanged:
      events->OnStateChanged(wParam, low, newValue, persistent);
      break;
    case smNewItem:
      events->OnNewItem(wParam);
      break;
    case smDeleteItem:
      events->OnDeleteItem(wParam, lParam);
      break;
    case smCommand:
      events->OnCommand(wParam, lParam);
      break;
    case smGroupRenamed:
      events->OnGroupRenamed(wParam);
      break;
    case smFilterItemGone:
      events->OnFilterItemGone(wParam, lParam);
      break;
    case smFilterGone:
      events->OnFilterGone(wParam);
      break;
    case smFilterItemAppeared:
      events->OnFilterItemAppeared(wParam, lParam);
      break;
    case smFilterRefresh:
      events->OnFilterRefresh(wParam);
      break;
    case smPropChanged:
      events->OnPropChanged(wParam);
      break;
    default:
      break;
  }
}

void GlobalManager::NotifyFilters(uint32_t id) {
  if (IsTerminating()) return;
  ItemPtr root = TopFilterItem();
  if (!root) return;
  for (uint32_t child : root->as_group()->get_childs()) {
    ItemPtr item = GetItem(child);
    // Termination is checked again before each filter, so a shutdown that begins during the loop
    // stops the remaining updates. Only direct children of the top filter item are visited; ids
    // that no longer resolve are skipped.
    if (item && item->is_filter() && !IsTerminating()) item->as_filter()->OnPropChanged(id);
  }
}
