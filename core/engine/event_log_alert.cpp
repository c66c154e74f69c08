// The event-log alert: one record in the event log of a computer.
#include "core/engine/event_log.h"
#include "core/engine/safe_thread.h"
#include "core/engine/type_runs.h"
#include "platform/eventlog/event_log.h"
#include "system/text.h"

namespace {

// The record type of an "EventType": 3 information, 1 error, 2 warning,
// anything else success.
uint16_t RecordType(int32_t eventType) {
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

}  // namespace

void RunEventLogAlert(EventLogAlert& alert) {
  if (!SafeThread::ShouldContinue()) throw std_error::TerminateEvent();

  const std::string source = alert.ProcessNamedItems(alert.get_EventSource4331());
  const std::string computer = alert.ProcessNamedItems(alert.get_ComputerName4174());
  // The writer is closed when `log` goes, also when the write throws.
  EventLog log(computer, source, true);
  const std::string message = alert.ProcessNamedItems(alert.get_Message4333());
  log.Report(RecordType(alert.get_EventType4332()), message, static_cast<uint32_t>(alert.get_EventID4334()));
}
