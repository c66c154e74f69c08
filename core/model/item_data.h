// The data classes that every item is made of. Each registers a fixed set of
// properties in the shared bag (a virtual base), so an item that combines
// several of them holds the union of their properties in one bag. They add no
// members of their own: their state is their properties.
//
// The property ids are the system's vocabulary: the data file and the XML
// exports carry properties by id, so they never change.
#pragma once

#include <cstdint>
#include <string>

#include "core/model/base_data.h"
#include "system/error.h"

namespace _data {

// ---- property ids ---------------------------------------------------------------------------

// LogData
constexpr uint32_t IDP_LOG_ENABLED = 4101;
// TypenameData
constexpr uint32_t IDP_TYPE_NAME = 4317;
constexpr uint32_t IDP_TYPE_ID = 4318;
// GroupData
constexpr uint32_t IDP_RECURSIVE_START = 4190;
constexpr uint32_t IDP_RECURSIVE_STOP = 4191;
constexpr uint32_t IDP_EXPANDED = 4194;
// ThreadData
constexpr uint32_t IDP_THREAD_PRIORITY = 4100;
// SecuredData
constexpr uint32_t IDP_THREAD_SECURED = 4132;
constexpr uint32_t IDP_THREAD_USER_DOMAIN = 4133;
constexpr uint32_t IDP_THREAD_USER_NAME = 4134;
constexpr uint32_t IDP_THREAD_USER_PASSWORD = 4135;
constexpr uint32_t IDP_THREAD_SECURITY_TYPE = 4530;
// ProtoData
constexpr uint32_t IDP_ADDRESS = 4120;
constexpr uint32_t IDP_DESCRIPTION = 4121;
constexpr uint32_t IDP_INTERVAL = 4122;
constexpr uint32_t IDP_TIMEOUT = 4123;
constexpr uint32_t IDP_RETRY_COUNT = 4124;
constexpr uint32_t IDP_LAST_ERROR = 4125;
constexpr uint32_t IDP_INTERVAL_ON_ERROR = 4290;
constexpr uint32_t IDP_INTERVAL_ON_ERROR_AS_OK = 4291;
constexpr uint32_t IDP_INTERVAL_BETWEEN_ATTEMPTS = 4292;
constexpr uint32_t IDP_STATISTICS_SAVED = 4401;
constexpr uint32_t IDP_STATUS = 4540;
constexpr uint32_t IDP_STATE = 4541;
constexpr uint32_t IDP_PERSISTENT_STATUS = 4542;

// The longest wait a check's intervals allow, in seconds.
constexpr int32_t kMaxIntervalSeconds = 6000;

// ---- the classes ------------------------------------------------------------------------------

// "Log Enabled" and the log writer of a check, an alert list or the item
// container. The owner names itself (EngineName, the log's category) and its
// kind of source (SourceType: 'C' checks, 'A' alert lists, 'G' the container).
// Nothing is written while "Log Enabled" is 0.
class LogData : public virtual BaseData {
 public:
  LogData();
  LogData(const LogData&) = default;
  LogData& operator=(const LogData&) = default;
  ~LogData() override = default;

  virtual std::string EngineName() const = 0;
  virtual char SourceType() const = 0;

  // An error under another category name (an alert's caption).
  void LogEvent(const std::string& name, const std_error::Error& error, uint32_t id) const;
  // An error under the owner's own category.
  void LogError(const std_error::Error& error, uint32_t id) const;
  // A message under the owner's own category.
  void LogMessage(std_error::ERRORSEVERITY severity, int32_t code, const std::string& message, int32_t extra,
                  uint32_t id) const;

  DATA_BOOL_ACCESSORS(LogEnabled, 4101)
};

// The type name and number that every item and alert carries.
class TypenameData : public virtual BaseData {
 public:
  TypenameData();
  TypenameData(const TypenameData&) = default;
  TypenameData& operator=(const TypenameData&) = default;

  DATA_STRING_ACCESSORS(TypeName, 4317)
  DATA_BYTE_ACCESSORS(TypeID, 4318)
};

// Groups and filters.
class GroupData : public virtual BaseData {
 public:
  GroupData();
  GroupData(const GroupData&) = default;
  GroupData& operator=(const GroupData&) = default;

  DATA_BOOL_ACCESSORS(RecursiveStart, 4190)
  DATA_BOOL_ACCESSORS(RecursiveStop, 4191)
  DATA_BOOL_ACCESSORS(Expanded, 4194)
};

// The priority of a check's worker thread: 0 "Normal", 1 "Low".
class ThreadData : public virtual BaseData {
 public:
  ThreadData();
  ThreadData(const ThreadData&) = default;
  ThreadData& operator=(const ThreadData&) = default;

  DATA_BYTE_ACCESSORS(ThreadPriority, 4100)
};

// The account a check (or a command or add-in alert) runs under.
class SecuredData : public virtual BaseData {
 public:
  SecuredData();
  SecuredData(const SecuredData&) = default;
  SecuredData& operator=(const SecuredData&) = default;

  DATA_BOOL_ACCESSORS(ThreadSecured, 4132)
  DATA_STRING_ACCESSORS(ThreadUserDomain, 4133)
  DATA_STRING_ACCESSORS(ThreadUserName, 4134)
  DATA_STRING_ACCESSORS(ThreadUserPassword, 4135)
  // 0 "NT Domain", 1 "Windows Workgroup".
  DATA_BYTE_ACCESSORS(ThreadSecurityType, 4530)
};

// What every check has: the host it tests, its intervals and retries, its
// last error, status and state.
class ProtoData : public virtual BaseData {
 public:
  ProtoData();
  ProtoData(const ProtoData&) = default;
  ProtoData& operator=(const ProtoData&) = default;

  DATA_STRING_ACCESSORS(Address, 4120)
  DATA_STRING_ACCESSORS(Description, 4121)
  DATA_STRING_ACCESSORS(LastError, 4125)
  DATA_LONG_ACCESSORS(Interval, 4122)
  DATA_LONG_ACCESSORS(Timeout, 4123)
  DATA_LONG_ACCESSORS(RetryCount, 4124)
  DATA_LONG_ACCESSORS(IntervalOnError, 4290)
  DATA_LONG_ACCESSORS(IntervalBetweenAttempts, 4292)
  DATA_BOOL_ACCESSORS(IntervalOnErrorAsOk, 4291)
  DATA_BOOL_ACCESSORS(StatisticsSaved, 4401)
  DATA_LONG_ACCESSORS(Status, 4540)
  DATA_LONG_ACCESSORS(PersistentStatus, 4542)
  DATA_LONG_ACCESSORS(State, 4541)

  // The seconds a worker waits after a pass: "Interval" after an OK pass (or
  // always, with "Interval On Error As Ok"), else "Interval On Error". Never
  // below one second, whatever a file holds, so a check can't spin.
  int32_t PassWaitSeconds(bool passOk) const;
};

// Kept with the item classes: the part that writes and reads the bag in the
// data file (PersistentData, from base_data.h) registers nothing.

}  // namespace _data
