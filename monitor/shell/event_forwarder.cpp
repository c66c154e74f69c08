#include "monitor/shell/event_forwarder.h"

#include <QSocketNotifier>
#include <chrono>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "monitor/shell/corvane_doc.h"
#include "platform/ui/window_message.h"

namespace monitor {

namespace {

// The container's pool timer ticks once a second; a tick a little more often
// keeps it on time without costing anything measurable.
constexpr int kTimerTickMs = 500;
// How long the loop reads events at one turn; a burst (thousands of checks
// starting) is read over several turns, with the window drawn between them.
constexpr std::chrono::milliseconds kPumpSlice{10};
// How often a save asked for while the checks start looks whether the start
// is through.
constexpr int kAutosaveWhileStartingMs = 250;

bool ConfiguredShowNotify() { return cfg::GetCfgr("Application").GetShowNotifyDialog() != cfg::EVENT_NONE; }

}  // namespace

EventForwarder::EventForwarder(GlobalManager& manager, CCorvaneDoc& document, QObject* parent)
    : QObject(parent), manager_(manager), document_(document) {
  manager_.listener.store(this);
  // While the contents are replaced the events of the items that go are
  // dropped, and so are those still queued when the new contents are in:
  // their ids may name other items now, and a failure of a check that went
  // would be told of the check that has its id (tray, popup). The views
  // read the new contents whole.
  connect(&document_, &CCorvaneDoc::contentsReplacing, this, [this] { stale_ = true; });
  connect(&document_, &CCorvaneDoc::contentsReplaced, this, [this] {
    if (stale_) {
      Pump();
      stale_ = false;
    }
    // A request made for contents since replaced would save the new ones
    // (into the old file, or as a change of a document nobody changed);
    // cleared after the pump, which may have dropped one.
    ClearAutosaveRequest();
  });
  const int fd = manager_.GetEventFd();
  if (fd >= 0) {
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EventForwarder::PumpSlice);
    timerTick_.setInterval(kTimerTickMs);
    connect(&timerTick_, &QTimer::timeout, this, &EventForwarder::PumpSlice);
    timerTick_.start();
  }
}

EventForwarder::~EventForwarder() {
  IGlobalManagerEvents* self = this;
  manager_.listener.compare_exchange_strong(self, nullptr);
}

void EventForwarder::StopWatching() {
  delete notifier_;
  notifier_ = nullptr;
}

void EventForwarder::SetMainFrame(QObject* frame) {
  frame_ = frame;
  closing_ = false;
}

void EventForwarder::ClearAutosaveRequest() {
  autosave_ = false;
  manager_.BlockAutoSave(false);
}

void EventForwarder::RunAutosave() {
  if (!autosave_) return;
  // The checks' start asks for a save as each one starts: the file is
  // written once the start is through, not again and again meanwhile.
  if (manager_.IsStarting()) {
    QTimer::singleShot(kAutosaveWhileStartingMs, this, &EventForwarder::RunAutosave);
    return;
  }
  // Taken first, so a change that the save itself causes may ask again.
  ClearAutosaveRequest();
  // Not while the manager stops every check to end or to be emptied (the
  // wait window runs the loop meanwhile): the file would be written with
  // every check stopped, or half emptied.
  if (manager_.IsTerminating() != 0) return;
  document_.AutoSaveInBackground();
}

bool EventForwarder::Live() const { return !frame_.isNull() && !closing_ && !stale_; }

int EventForwarder::Pump() {
  // The descriptor stays readable until the queue is empty; one pass takes
  // what is queued now, so a burst is handled in a few passes.
  int handled = 0;
  for (int pass = 0; pass < 4; ++pass) {
    const int n = manager_.DispatchEvents();
    handled += n;
    if (n == 0) break;
  }
  return handled;
}

void EventForwarder::PumpSlice() { manager_.DispatchEvents(std::chrono::steady_clock::now() + kPumpSlice); }

void EventForwarder::OnStatusChanged(std::uint32_t id, std::uint32_t oldStatus, std::uint32_t newStatus,
                                     std::uint32_t persistentStatus) {
  if (!Live()) return;
  document_.SendToViews(kv::kMsgStatusChanged, id, newStatus);
  document_.SendToViews(kv::kMsgStatusChangedPacked, id, PackStatusChange(oldStatus, newStatus, persistentStatus));
  if (!IsNotableChange(newStatus, persistentStatus)) return;
  const QString path = QString::fromStdString(manager_.GetItemPath(id));
  kv::Send(frame_, kv::kMsgStatusChanged, newStatus, reinterpret_cast<std::int64_t>(&path));
  const bool show = showNotify_ ? showNotify_() : ConfiguredShowNotify();
  if (!show) return;
  if (popup_.isNull() && popupFactory_) popup_ = popupFactory_();
  if (!popup_.isNull()) kv::Post(popup_, kv::kMsgStatusChanged, id, newStatus);
}

void EventForwarder::OnStateChanged(std::uint32_t id, std::uint32_t /*oldState*/, std::uint32_t newState,
                                    std::uint32_t /*persistentStatus*/) {
  if (Live()) document_.SendToViews(kv::kMsgStateChanged, id, newState);
}

// Only the properties pane shows properties; the other views hear of a
// change with the next status or state change.
void EventForwarder::OnPropChanged(std::uint32_t id) {
  if (Live()) Q_EMIT propertiesChanged(id);
}

void EventForwarder::OnNewItem(std::uint32_t id) {
  if (Live()) document_.SendToViews(kv::kMsgNewItem, id, 0);
}

void EventForwarder::OnDeleteItem(std::uint32_t id, std::uint32_t parentId) {
  if (Live()) document_.SendToViews(kv::kMsgDeletedItem, id, parentId);
}

void EventForwarder::OnGroupRenamed(std::uint32_t id) {
  if (Live()) document_.SendToViews(kv::kMsgGroupNameOrFilter, id, 0);
}

void EventForwarder::OnFilterItemAppeared(std::uint32_t filterId, std::uint32_t itemId) {
  if (Live()) document_.SendToViews(kv::kMsgCheckEnteredFilter, filterId, itemId);
}

void EventForwarder::OnFilterItemGone(std::uint32_t filterId, std::uint32_t itemId) {
  if (Live()) document_.SendToViews(kv::kMsgCheckLeftFilter, filterId, itemId);
}

void EventForwarder::OnFilterGone(std::uint32_t filterId) {
  if (Live()) document_.SendToViews(kv::kMsgFilterGone, filterId, 0);
}

void EventForwarder::OnFilterRefresh(std::uint32_t filterId) {
  if (Live()) document_.SendToViews(kv::kMsgFilterRefreshed, filterId, 0);
}

int EventForwarder::OnCommand(std::uint32_t command, std::uint32_t argument) {
  if (!Live()) return 0;
  switch (command) {
    case cmdAutosave:
      // Saved when the loop is idle, not inside the event dispatch: the save
      // may show a box, and a burst of state changes asks once.
      if (!autosave_) QTimer::singleShot(0, this, &EventForwarder::RunAutosave);
      autosave_ = true;
      Q_EMIT autosaveRequested();
      return 0;
    case cmdUpdateStat:
      Q_EMIT statisticsChanged(argument);
      return 1;
    default:
      return 0;
  }
}

}  // namespace monitor
