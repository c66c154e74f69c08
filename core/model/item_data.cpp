/*
 * Builds the property sets that items are combined from: each constructor registers its names, ids
 * and limits in the shared bag and then puts the defaults it needs. Display texts for numeric
 * values go to the process-wide g_meta_props instead, once per process. The log methods pass
 * events on to Logger under the owner's source type, and PassWaitSeconds turns the interval
 * settings into the actual wait.
 */
#include "core/model/item_data.h"

#include <algorithm>
#include <mutex>

#include "core/model/meta_property.h"
#include "platform/logger/logger_manager.h"

namespace _data {

namespace {

// The texts belong to a property id, not to one object, so the constructors call this under a
// once_flag rather than for every item built.
void RegisterTexts(uint32_t id, std::initializer_list<std::pair<uint32_t, const char*>> texts) {
  MetaProperty meta(1);
  for (const auto& [value, text] : texts) meta.AddText(value, text);
  g_meta_props.Register(static_cast<int32_t>(id), meta);
}

// Works on the reference that RegisterNumber returns, so a property gets its bounds in the
// statement that registers it.
NumberProperty& Limit(NumberProperty& property, int32_t minimum, int32_t maximum) {
  property.minimum.Set<int32_t>(minimum);
  property.maximum.Set<int32_t>(maximum);
  return property;
}

}  // namespace

// ---- LogData --------------------------------------------------------------------------------

LogData::LogData() {
  RegisterBool("Log Enabled", IDP_LOG_ENABLED);
  // A new object logs until this property is changed.
  put_LogEnabled4101(true);
}

void LogData::LogEvent(const std::string& name, const std_error::Error& error, uint32_t id) const {
  if (!get_LogEnabled4101()) return;
  Logger::LogEvent(SourceType(), name, error, id);
}

void LogData::LogError(const std_error::Error& error, uint32_t id) const {
  // The same switch guards all three log methods, and it is tested before EngineName and
  // SourceType are asked.
  if (!get_LogEnabled4101()) return;
  Logger::LogEvent(SourceType(), EngineName(), error, id);
}

void LogData::LogMessage(std_error::ERRORSEVERITY severity, int32_t code, const std::string& message, int32_t extra,
                         uint32_t id) const {
  if (!get_LogEnabled4101()) return;
  Logger::LogEvent(SourceType(), EngineName(), severity, code, message, extra, id);
}

// ---- TypenameData, GroupData, ThreadData ------------------------------------------------------

TypenameData::TypenameData() {
  RegisterString("Type Name", IDP_TYPE_NAME, false, -1, false).flag2 = true;
  RegisterNumber("Type ID", IDP_TYPE_ID, ptByte, false).flag2 = true;
}

GroupData::GroupData() {
  RegisterBool("RecursiveStart", IDP_RECURSIVE_START);
  RegisterBool("RecursiveStop", IDP_RECURSIVE_STOP);
  RegisterBool("Expanded", IDP_EXPANDED).flag2 = true;
  put_Expanded4194(true);
}

ThreadData::ThreadData() {
  RegisterNumber("Thread Priority", IDP_THREAD_PRIORITY, ptByte, false);
  // Shared by all objects of the class. call_once keeps the registration to a single run even when
  // the first items are built on several threads at once.
  static std::once_flag texts;
  std::call_once(texts, [] { RegisterTexts(IDP_THREAD_PRIORITY, {{0, "Normal"}, {1, "Low"}}); });
}

// ---- SecuredData ------------------------------------------------------------------------------

SecuredData::SecuredData() {
  RegisterBool("Thread Secured", IDP_THREAD_SECURED);
  RegisterString("Thread User Domain", IDP_THREAD_USER_DOMAIN, false, -1, false);
  RegisterString("Thread User Name", IDP_THREAD_USER_NAME, true, -1, false);
  RegisterString("Thread User Password", IDP_THREAD_USER_PASSWORD, false, -1, true);
  RegisterNumber("Thread Security Type", IDP_THREAD_SECURITY_TYPE, ptByte, false);
  static std::once_flag texts;
  std::call_once(texts, [] { RegisterTexts(IDP_THREAD_SECURITY_TYPE, {{0, "NT Domain"}, {1, "Windows Workgroup"}}); });
}

// ---- ProtoData --------------------------------------------------------------------------------

ProtoData::ProtoData() {
  RegisterString("Address", IDP_ADDRESS, true, -1, false);
  RegisterString("Description", IDP_DESCRIPTION, false, -1, false);
  RegisterString("Last Error", IDP_LAST_ERROR, false, -1, false).flag2 = true;
  // An interval of 0 would make a worker test without pause: one second is
  // the shortest a dialog accepts.
  Limit(RegisterNumber("Interval", IDP_INTERVAL, ptLong, true), 1, kMaxIntervalSeconds);
  // Unlike "Interval", a timeout of 0 is within the limits, as is the wait between attempts below.
  Limit(RegisterNumber("Timeout", IDP_TIMEOUT, ptLong, true), 0, kMaxIntervalSeconds);
  Limit(RegisterNumber("Retry Count", IDP_RETRY_COUNT, ptLong, true), 1, 100);
  // The two waits on error take their upper limit from "Interval".
  Limit(RegisterNumber("Interval On Error", IDP_INTERVAL_ON_ERROR, ptLong, true), 1, kMaxIntervalSeconds);
  put_IntervalOnError4290(60);
  Limit(RegisterNumber("Interval Between Attempts", IDP_INTERVAL_BETWEEN_ATTEMPTS, ptLong, true), 0,
        kMaxIntervalSeconds);
  put_IntervalBetweenAttempts4292(0);
  RegisterBool("Interval On Error As Ok", IDP_INTERVAL_ON_ERROR_AS_OK);
  // With this default PassWaitSeconds uses "Interval" after failed passes too; the 60 put into
  // "Interval On Error" takes effect only once this is turned off.
  put_IntervalOnErrorAsOk4291(true);
  RegisterBool("Statistics Saved", IDP_STATISTICS_SAVED).flag2 = true;
  put_StatisticsSaved4401(false);
  RegisterNumber("Status", IDP_STATUS, ptLong, false).flag2 = true;
  put_Status4540(0);
  RegisterNumber("Persistent Status", IDP_PERSISTENT_STATUS, ptLong, false).flag2 = true;
  put_PersistentStatus4542(0);
  RegisterNumber("State", IDP_STATE, ptLong, false).flag2 = true;
  put_State4541(0);

  put_Address4120("localhost");
  put_RetryCount4124(1);
  put_Interval4122(60);
  put_Timeout4123(60);

  static std::once_flag texts;
  std::call_once(texts, [] {
    // Values 4 and 5 share one text, so the text alone does not tell which status is set.
    RegisterTexts(IDP_STATUS,
                  {{0, "Not checked"}, {1, "Checking"}, {2, "OK"}, {3, "Error"}, {4, "Alerting"}, {5, "Alerting"}});
    // Only 0, 2 and 3 have texts here, and they read the same as in "Status".
    RegisterTexts(IDP_PERSISTENT_STATUS, {{0, "Not checked"}, {2, "OK"}, {3, "Error"}});
    RegisterTexts(IDP_STATE, {{0, "Stopped"}, {1, "Started"}, {2, "Scheduled"}, {3, "Hold"}});
  });
}

int32_t ProtoData::PassWaitSeconds(bool passOk) const {
  // The whole "or" is the condition of the choice. With "Interval" 60, "Interval On Error" 10 and
  // the flag off, an OK pass gives 60 and a failed one 10; with the flag on, both give 60.
  const int32_t seconds = passOk || get_IntervalOnErrorAsOk4291() ? get_Interval4122() : get_IntervalOnError4290();
  // Holds even for values outside the registered limits: 0 or -5 comes out as 1.
  return std::max(seconds, 1);
}

}  // namespace _data
