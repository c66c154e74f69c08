// The window-message layer of the desktop side. Windows talk to each other
// with numbered messages carrying two arguments, posted (queued, no answer)
// or sent (delivered at once on the GUI thread, answered). The numbers are
// the ones the windows have always used, so a routing table reads the same
// in code and in tests, and routing can be tested without a screen.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>

namespace kv {

// Base of the numbers private to one window class.
inline constexpr int kWmUser = 1024;
// A menu entry or tool bar button was chosen (command id, 0); bars send it
// to their window.
inline constexpr int kWmCommand = 0x0111;

// Messages between the monitor's application, frame, views and windows.
enum ViewMsg : int {
  kMsgGetSelectedGroup = 2025,     // -> frame; answer: group id, 0xFFFFFFFF when none
  kMsgGroupSelected = 2026,        // (0, group id)
  kMsgGroupRenamed = 2027,         // (group id, 0)
  kMsgStatusChanged = 2028,        // (check id, new status)
  kMsgStateChanged = 2029,         // (check id, new state)
  kMsgPopupEnded = 2030,           // the popup has ended
  kMsgNewItem = 2031,              // (item id)
  kMsgDeletedItem = 2032,          // (item id)
  kMsgInfoWindowOpened = 2033,     // (check id, window)
  kMsgInfoWindowEnded = 2034,      // (check id)
  kMsgInfoWindowControl = 2035,    // 0 close; 1 main window shown (1) / hidden (0); 2 shows check lParam?
  kMsgLocateCheck = 2036,          // (check id)
  kMsgCheckSelected = 2037,        // (0, check id)
  kMsgShowCheckProperties = 2038,  // (0, check id)
  kMsgLocateGroup = 2039,          // (group id)
  kMsgGroupNameOrFilter = 2040,    // (id)
  kMsgRefreshGroup = 2041,         // (id; 0xFFFFFFFF all)
  kMsgCheckLeftFilter = 2042,      // (filter id, check id)
  kMsgFilterGone = 2043,           // (filter id)
  kMsgCheckEnteredFilter = 2044,   // (filter id, check id)
  kMsgFilterRefreshed = 2045,      // (filter id)
  kMsgStatusChangedPacked = 2046,  // (check id; bits 0-7 previous persistent, 8-15 old, 16-31 new status)
  kMsgGetView = 10025,             // (view 0 or 1, pointer to fill); non-zero when filled
  kMsgTrayCallback = 1025,         // the tray icon's callback
  kMsgStatistics = 1171,           // statistics changed (0) or the check goes away (1)
  kMsgStartNow = 1804,             // a wait window's "Start Now"
};

// Answer of kMsgGetSelectedGroup when no group is selected.
inline constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

// A window that takes numbered messages. Widgets that receive messages
// derive from it besides their Qt base.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Handles message msg; the answer is what Send returns (0 when unhandled).
  virtual std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) = 0;
};

// The event that carries a posted message to a QObject's event(); objects
// that are MessageTarget get it delivered by the layer itself when they
// install DeliverMessages (below) or call Dispatch from event().
class MessageEvent : public QEvent {
 public:
  // target: where it is posted; an event that reaches it alive without
  // being handed over is reported (see SetUndeliveredPostHandler).
  MessageEvent(int msg, std::uint64_t wParam, std::int64_t lParam, QObject* target = nullptr);
  ~MessageEvent() override;
  static QEvent::Type EventType();

  int msg;
  std::uint64_t wParam;
  std::int64_t lParam;

 private:
  friend bool Dispatch(QObject* object, QEvent* e);
  QPointer<QObject> target_;
  bool delivered_ = false;
};

// Posts msg to target on target's thread. False when target is null or is
// no MessageTarget (nothing there could ever take it). The message is
// dropped with the target if the target dies first; one that reaches a
// living target which does not hand it to OnMessage (it neither installed
// DeliverMessages nor calls Dispatch from event()) is an error, reported to
// the undelivered-post handler.
bool Post(QObject* target, int msg, std::uint64_t wParam = 0, std::int64_t lParam = 0);

// Called on the target's thread for every posted message that its living
// target did not take; null (the program's own) logs a warning. The test
// programs' main sets one that fails the running test. Returns the one set
// before.
using UndeliveredPostHandler = void (*)(int msg, const QObject* target);
UndeliveredPostHandler SetUndeliveredPostHandler(UndeliveredPostHandler handler);
// Sends msg to target and returns its answer. Must run on the GUI thread;
// null targets and targets that handle nothing answer 0.
std::int64_t Send(QObject* target, int msg, std::uint64_t wParam = 0, std::int64_t lParam = 0);

// For an object's event(): when e is a MessageEvent and object is a
// MessageTarget, hands it over and returns true.
bool Dispatch(QObject* object, QEvent* e);

// Makes every posted message to object reach its OnMessage without object
// overriding event() (an event filter owned by object).
void DeliverMessages(QObject* object);

}  // namespace kv
