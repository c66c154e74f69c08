/*
 * Answers questions about processes and single counters by walking the performance data held in
 * data_. The query methods are const and read nothing new, so Refresh or RefreshProcessList has to
 * come first. They share one pattern: find the object by name, find the counter if one is needed,
 * then walk the instances up to the object's count or the first null step. A missing object or
 * counter gives false or adds nothing to the list; it does not throw.
 */
#include "processes/process_manager.h"

#include "platform/perfdata/perf_provider.h"
#include "system/text.h"

namespace kestrin {

namespace {

// Both names are looked up in the English name table, ignoring case, so they must be spelled as
// they are there.
constexpr const char* kProcessObject = "Process";
constexpr const char* kIdCounter = "ID Process";

}  // namespace

ProcessManager::ProcessManager() = default;

ProcessManager::ProcessManager(const std::string& computer) : data_(computer) {}

ProcessManager::~ProcessManager() = default;

// Reloads the names at once but keeps the old data block, so call a refresh before the next query.
void ProcessManager::SetComputerNameA(const std::string& computer) { data_.SetComputer(computer); }

void ProcessManager::Refresh() { data_.Refresh(); }

void ProcessManager::RefreshProcessList() { data_.Refresh(perfdata::kProcessListRequest); }

// Compares the whole instance name: "alpha" does not match "alpha.exe". It needs no counter, so it
// works from the object and its instances alone.
bool ProcessManager::CheckProcessExists(const std::string& name) const {
  const perfdata::PerfObjectType* object = data_.FindObject(kProcessObject);
  if (object == nullptr) return false;
  const perfdata::PerfInstanceDefinition* instance = data_.FirstInstance(object);
  std::string text;
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = data_.NextInstance(instance)) {
    data_.InstanceName(instance, text);
    if (bastrel::EqualsNoCase(text, name)) return true;
  }
  return false;
}

bool ProcessManager::CheckProcessExists(unsigned long id) const {
  const perfdata::PerfObjectType* object = data_.FindObject(kProcessObject);
  const perfdata::PerfCounterDefinition* counter = data_.FindCounter(object, kIdCounter);
  // FindCounter gives null for a null object, so this one test covers a missing object as well and
  // makes the use of object below valid.
  if (counter == nullptr) return false;
  const perfdata::PerfInstanceDefinition* instance = data_.FirstInstance(object);
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = data_.NextInstance(instance)) {
    const unsigned char* value = data_.CounterData(instance, counter);
    // An instance whose value does not fit in its block is passed over, and the search goes on.
    if (value != nullptr && perfdata::PerfDataManager::Value32(value) == id) return true;
  }
  return false;
}

// Both must hold for the same instance: with alpha as 100 and Beta as 200, asking for "alpha" and
// 200 gives false.
bool ProcessManager::CheckProcessExists(const std::string& name, unsigned long id) const {
  const perfdata::PerfObjectType* object = data_.FindObject(kProcessObject);
  const perfdata::PerfCounterDefinition* counter = data_.FindCounter(object, kIdCounter);
  if (counter == nullptr) return false;
  const perfdata::PerfInstanceDefinition* instance = data_.FirstInstance(object);
  std::string text;
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = data_.NextInstance(instance)) {
    const unsigned char* value = data_.CounterData(instance, counter);
    // The id is compared first, so a name is converted from UTF-16 just for instances with the
    // right id. A wrong name does not end the search, since another instance may carry the same
    // id.
    if (value == nullptr || perfdata::PerfDataManager::Value32(value) != id) continue;
    data_.InstanceName(instance, text);
    if (bastrel::EqualsNoCase(text, name)) return true;
  }
  return false;
}

void ProcessManager::EnumProcesses(std::vector<ProcessData>& list) const {
  const perfdata::PerfObjectType* object = data_.FindObject(kProcessObject);
  const perfdata::PerfCounterDefinition* counter = data_.FindCounter(object, kIdCounter);
  if (counter == nullptr || object->NumInstances <= 0) return;
  const perfdata::PerfInstanceDefinition* instance = data_.FirstInstance(object);
  std::string name;
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = data_.NextInstance(instance)) {
    const unsigned char* value = data_.CounterData(instance, counter);
    // Without an id there is no entry, so the list can be shorter than NumInstances.
    if (value == nullptr) continue;
    data_.InstanceName(instance, name);
    list.emplace_back(name, static_cast<int>(perfdata::PerfDataManager::Value32(value)));
  }
}

// Stores into value on success alone; on false the caller's variable is unchanged. The instance
// name must not be null even for an object without instances.
bool ProcessManager::GetPerfData(const char* /*computer*/, const char* objectName, const char* instanceName,
                                 const char* counterName, uint32_t* value) const {
  if (objectName == nullptr || instanceName == nullptr || counterName == nullptr || value == nullptr) return false;
  const perfdata::PerfObjectType* object = data_.FindObject(objectName);
  const perfdata::PerfCounterDefinition* counter = data_.FindCounter(object, counterName);
  if (counter == nullptr) return false;
  if (object->NumInstances == perfdata::kNoInstances) {
    // A counter of size 0 has no value of its own. CounterData would still widen it to four bytes
    // and give whatever stands at its offset, so it is ruled out here.
    const unsigned char* data = counter->CounterSize != 0 ? data_.CounterData(object, counter) : nullptr;
    if (data == nullptr) return false;
    *value = perfdata::PerfDataManager::Value32(data);
    return true;
  }
  const perfdata::PerfInstanceDefinition* instance = data_.FirstInstance(object);
  std::string name;
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = data_.NextInstance(instance)) {
    data_.InstanceName(instance, name);
    // The first instance of the name decides. With Beta running as 200 and as 201, in that order,
    // the value is that of 200; if it can't be read, the result is false and 201 is not tried.
    if (!bastrel::EqualsNoCase(name, instanceName)) continue;
    const unsigned char* data = data_.CounterData(instance, counter);
    if (data == nullptr) return false;
    *value = perfdata::PerfDataManager::Value32(data);
    return true;
  }
  return false;
}

// Gives true even when there is no data block; the vector then stays as it was. Objects whose
// title index has no name are left out.
bool ProcessManager::GetObjects(std::vector<std::string>& names) const {
  const perfdata::PerfDataBlock* block = data_.DataBlock();
  if (block == nullptr) return true;
  const perfdata::PerfObjectType* object = data_.FirstObject();
  std::string name;
  for (uint32_t i = 0; i < block->NumObjectTypes && object != nullptr; ++i, object = data_.NextObject(object)) {
    data_.ObjectName(object, name);
    if (!name.empty()) names.push_back(name);
  }
  return true;
}

bool ProcessManager::GetInstances(const char* objectName, std::vector<std::string>& names) const {
  if (objectName == nullptr) return false;
  const perfdata::PerfObjectType* object = data_.FindObject(objectName);
  if (!data_.IsValid(object)) return false;
  // Emptied after the checks, so a false result leaves the caller's names alone. An object without
  // instances passes the checks and gives true with an empty list.
  names.clear();
  const perfdata::PerfInstanceDefinition* instance = data_.FirstInstance(object);
  std::string name;
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = data_.NextInstance(instance)) {
    data_.InstanceName(instance, name);
    if (!name.empty()) names.push_back(name);
  }
  return true;
}

bool ProcessManager::GetCounters(const char* objectName, const char* instanceName, std::vector<std::string>& names,
                                 std::vector<CounterValue>& values) const {
  if (objectName == nullptr) return false;
  const perfdata::PerfObjectType* object = data_.FindObject(objectName);
  if (!data_.IsValid(object)) return false;
  const perfdata::PerfInstanceDefinition* instance = nullptr;
  if (object->NumInstances != perfdata::kNoInstances) {
    // The match is case-sensitive, unlike in GetPerfData, and a null name is searched for as an
    // empty one. A failed search returns before either vector is changed.
    instance = data_.FindInstance(object, instanceName != nullptr ? instanceName : "");
    if (instance == nullptr) return false;
  }
  names.clear();
  const perfdata::PerfCounterDefinition* counter = data_.FirstCounter(object);
  std::string name;
  for (uint32_t i = 0; i < object->NumCounters && counter != nullptr; ++i, counter = data_.NextCounter(counter)) {
    // A null instance here means that the object has none, so the values come from the object's
    // own counter block.
    const unsigned char* data =
        instance != nullptr ? data_.CounterData(instance, counter) : data_.CounterData(object, counter);
    // Non-null data has at least CounterSize bytes inside the block, so the text conversion can't
    // read past it. Missing data still adds an entry, an empty text or 0, because each counter
    // must add one value and one name.
    if ((counter->CounterType & perfdata::kCounterText) != 0) {
      // A UTF-16 text filling the counter's width.
      values.emplace_back(data != nullptr ? perfdata::Utf16ToUtf8(data, counter->CounterSize) : std::string());
    } else {
      values.emplace_back(data != nullptr ? static_cast<int>(perfdata::PerfDataManager::Value32(data)) : 0);
    }
    data_.CounterName(counter, name);
    names.push_back(name);
  }
  return true;
}

}  // namespace kestrin
