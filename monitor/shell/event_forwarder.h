// The road from the item container to the monitor's windows. The manager
// queues its events from any thread; they are read on the main loop when its
// event descriptor turns readable and each one becomes the numbered message
// the views have always taken, sent to every registered view in turn. A
// change of a check to Error or back to OK also tells the main frame (tray
// text) and the notification popup. The views are the document's.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "core/model/global_manager_events.h"

class GlobalManager;
class QSocketNotifier;

namespace monitor {

class CCorvaneDoc;

// Message 2046's lParam: bits 0-7 the previous persistent status, 8-15 the
// old status, 16-31 the new status.
constexpr std::uint32_t PackStatusChange(std::uint32_t oldStatus, std::uint32_t newStatus, std::uint32_t persistent) {
  return (persistent & 0xFF) | ((oldStatus & 0xFF) << 8) | ((newStatus & 0xFFFF) << 16);
}

// Whether a change raises the tray text and the popup: a check that turns
// to Error or to OK from another persistent status. A repeated failure or
// success, and the alerting statuses, only reach the views.
constexpr bool IsNotableChange(std::uint32_t newStatus, std::uint32_t persistent) {
  return (newStatus == 3 && persistent != 3) || (newStatus == 2 && persistent != 2);
}

class EventForwarder : public QObject, public IGlobalManagerEvents {
  Q_OBJECT
 public:
  // Becomes manager's listener and watches its event descriptor; both are
  // given back when this goes. The view messages go to document's views.
  EventForwarder(GlobalManager& manager, CCorvaneDoc& document, QObject* parent = nullptr);
  ~EventForwarder() override;
  EventForwarder(const EventForwarder&) = delete;
  EventForwarder& operator=(const EventForwarder&) = delete;

  GlobalManager& Manager() const { return manager_; }

  // The main frame. Events are dropped while there is none (never set, or
  // gone) and after SetClosing(true), as the main window is being destroyed.
  // The frame gets message 2028 with the new status as wParam and, as
  // lParam, a pointer to a QString with the check's path, valid only during
  // the call.
  void SetMainFrame(QObject* frame);
  void SetClosing(bool closing) { closing_ = closing; }

  // The notification popup, made by factory on the first notable change
  // while "Show Notify Dialog" is set, and posted 2028 (check id, new status)
  // for each one. The flag is read at every change through showNotify
  // (default: the "Application" configuration's).
  void SetPopupFactory(std::function<QObject*()> factory) { popupFactory_ = std::move(factory); }
  void SetShowNotify(std::function<bool()> showNotify) { showNotify_ = std::move(showNotify); }
  QObject* Popup() const { return popup_; }

  // Reads every event waiting now; the event loop does this by itself, a
  // slice of time at a turn.
  int Pump();
  // The manager is about to end and close its event descriptor: the loop
  // must stop watching it first (a closed descriptor, or the next file that
  // gets its number, would be polled). The timer still pumps.
  void StopWatching();

  // Set by an autosave request until the next idle turn of the loop, which
  // clears it (letting the manager ask again) and runs the document's
  // auto-save: a named document without unsaved changes is saved, any other
  // becomes modified and gets its backup. A request still waiting when the
  // document's contents are replaced (closed, new, opened, merged) is
  // dropped.
  bool AutosaveRequested() const { return autosave_; }
  void ClearAutosaveRequest();
  void RunAutosave();

  // IGlobalManagerEvents
  void OnStatusChanged(std::uint32_t id, std::uint32_t oldStatus, std::uint32_t newStatus,
                       std::uint32_t persistentStatus) override;
  void OnStateChanged(std::uint32_t id, std::uint32_t oldState, std::uint32_t newState,
                      std::uint32_t persistentStatus) override;
  void OnPropChanged(std::uint32_t id) override;
  void OnNewItem(std::uint32_t id) override;
  void OnDeleteItem(std::uint32_t id, std::uint32_t parentId) override;
  void OnGroupRenamed(std::uint32_t id) override;
  void OnFilterItemAppeared(std::uint32_t filterId, std::uint32_t itemId) override;
  void OnFilterItemGone(std::uint32_t filterId, std::uint32_t itemId) override;
  void OnFilterGone(std::uint32_t filterId) override;
  void OnFilterRefresh(std::uint32_t filterId) override;
  int OnCommand(std::uint32_t command, std::uint32_t argument) override;

 Q_SIGNALS:
  // The manager asked for an auto-save; it runs at the next idle turn.
  void autosaveRequested();
  // The statistics of a check changed (for the statistics view).
  void statisticsChanged(std::uint32_t checkId);
  // A check's properties were changed (for the properties view).
  void propertiesChanged(std::uint32_t checkId);

 private:
  bool Live() const;
  void PumpSlice();

  GlobalManager& manager_;
  CCorvaneDoc& document_;
  QSocketNotifier* notifier_ = nullptr;
  // The runner's timers are run by the dispatch, also while no event comes.
  QTimer timerTick_;
  QPointer<QObject> frame_;
  bool closing_ = false;
  std::function<QObject*()> popupFactory_;
  std::function<bool()> showNotify_;
  QPointer<QObject> popup_;
  bool autosave_ = false;
  // The document's contents are being replaced: events are dropped.
  bool stale_ = false;
};

}  // namespace monitor
