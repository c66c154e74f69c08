// The kinds of items and the run states of a check.
#pragma once

#include <cstdint>

// The kind of an item; the number is stored in the data file before each
// item record and in the item's "Type ID".
enum ObjectType : int32_t {
  otInvalid = -1,
  otGroup = 0,
  otPing = 1,
  otPort = 2,
  otFtp = 3,
  otHttp = 4,
  otDiskSpace = 5,
  otExternal = 6,
  otDatabase = 7,
  otScript = 8,
  otAddin = 9,
  otProcess = 10,
  otEventLog = 11,
  otNtService = 12,
  otFilter = 13,
};

constexpr int kObjectTypeCount = 14;

// A check's run state.
enum ObjectState : int32_t {
  stStopped = 0,
  stStarted = 1,
  stScheduled = 2,
  stHold = 3,
};

// True for the twelve check types.
constexpr bool IsCheckType(int32_t type) { return type >= otPing && type <= otNtService; }

// The "Type Name" an item of this type is given when the container creates
// or loads it: "Group", "Ping", ..., "NT Service"; empty for a filter and for
// any value outside the table.
const char* ObjectTypeName(int32_t type);
