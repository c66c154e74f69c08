// How item events reach the host: the listener interface, the message
// numbers of the notification sink and the guard that counts locks.
#pragma once

#include <atomic>
#include <cstdint>

// The numbers under which item events travel through the notification sink
// (they were window messages WM_USER + 125 ...; peers keep using them).
enum SinkMessage : uint32_t {
  smStatusChanged = 1149,       // wParam id; lParam old status | new << 16 | persistent << 24
  smStateChanged = 1150,        // wParam id; lParam old state | new << 16 | persistent << 24
  smNewItem = 1151,             // wParam id
  smDeleteItem = 1152,          // wParam id; lParam parent id
  smCommand = 1153,             // wParam command; lParam argument
  smGroupRenamed = 1154,        // wParam id
  smFilterItemGone = 1155,      // wParam filter id; lParam item id
  smFilterGone = 1156,          // wParam filter id
  smFilterItemAppeared = 1157,  // wParam filter id; lParam item id
  smFilterRefresh = 1158,       // wParam filter id
  smPropChanged = 1159,         // wParam id
};

// Commands of smCommand.
enum ManagerCommand : uint32_t {
  cmdAutosave = 1,    // argument 0
  cmdUpdateStat = 2,  // argument: the check whose statistics changed
};

// The host's listener. Every call comes on the thread that created the
// manager, in the order the events were posted.
class IGlobalManagerEvents {
 public:
  virtual ~IGlobalManagerEvents() = default;
  virtual void OnStatusChanged(uint32_t id, uint32_t oldStatus, uint32_t newStatus, uint32_t persistentStatus) = 0;
  virtual void OnStateChanged(uint32_t id, uint32_t oldState, uint32_t newState, uint32_t persistentStatus) = 0;
  virtual void OnPropChanged(uint32_t id) = 0;
  virtual void OnNewItem(uint32_t id) = 0;
  virtual void OnDeleteItem(uint32_t id, uint32_t parentId) = 0;
  virtual void OnGroupRenamed(uint32_t id) = 0;
  virtual void OnFilterItemAppeared(uint32_t filterId, uint32_t itemId) = 0;
  virtual void OnFilterItemGone(uint32_t filterId, uint32_t itemId) = 0;
  virtual void OnFilterGone(uint32_t filterId) = 0;
  virtual void OnFilterRefresh(uint32_t filterId) = 0;
  virtual int OnCommand(uint32_t command, uint32_t argument) = 0;
};

// Counts itself into a counter for as long as it lives: GlobalManager::
// LockFires hands one out, a check holds one while its property sheet is
// open. A null counter counts nothing.
class CIncrementer {
 public:
  explicit CIncrementer(std::atomic<int32_t>* counter) : counter_(counter) {
    if (counter_ != nullptr) counter_->fetch_add(1);
  }
  CIncrementer(CIncrementer&& other) noexcept : counter_(other.counter_) { other.counter_ = nullptr; }
  CIncrementer(const CIncrementer&) = delete;
  CIncrementer& operator=(const CIncrementer&) = delete;
  CIncrementer& operator=(CIncrementer&&) = delete;
  ~CIncrementer() {
    if (counter_ != nullptr) counter_->fetch_sub(1);
  }

 private:
  std::atomic<int32_t>* counter_;
};
