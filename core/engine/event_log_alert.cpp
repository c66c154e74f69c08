// The event-log alert: one record in the event log of a computer.
#include "core/engine/event_log.h"
#include "core/engine/safe_thread.h"
#include "core/model/alert_types.h"
#include "platform/eventlog/event_log.h"
#include "system/text.h"

namespace {

const char* TypeName(int32_t eventType) {
  switch (eventType) {
    case 1:
      return "Error";
    case 2:
      return "Warning";
    case 3:
      return "Information";
    default:
      return "Success";
  }
}

}  // namespace

uint16_t EventLogAlert::RecordType(int32_t eventType) {
  switch (eventType) {
    case 1:
      return eventlog::EVENTLOG_ERROR_TYPE;
    case 2:
      return eventlog::EVENTLOG_WARNING_TYPE;
    case 3:
      return eventlog::EVENTLOG_INFORMATION_TYPE;
    default:
      // As the info text names it.
      return eventlog::EVENTLOG_SUCCESS;
  }
}

std::string EventLogAlert::GetInfo() const {
  std::string info = std::string("Type:") + TypeName(get_EventType4332());
  const std::string computer = get_ComputerName4174();
  if (!computer.empty()) info += ";Computer:" + computer;
  info += ";Source:" + get_EventSource4331();
  info += bastrel::Format(";ID:%d", static_cast<int>(get_EventID4334()));
  return info;
}

void EventLogAlert::Run() {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  const std::string source = ProcessNamedItems(get_EventSource4331());
  const std::string computer = ProcessNamedItems(get_ComputerName4174());
  // The writer is closed when `log` goes, also when the write throws.
  EventLog log(computer, source, true);
  const std::string message = ProcessNamedItems(get_Message4333());
  log.Report(RecordType(get_EventType4332()), message, static_cast<uint32_t>(get_EventID4334()));
}
