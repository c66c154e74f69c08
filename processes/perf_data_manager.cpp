/*
 * Reads a computer's performance data through the registry and finds objects, counters and
 * instances in it. SetComputer loads the table of English names into names_, and Refresh fills
 * data_ with a block; until Refresh has run there is no block to search. Lookups by object or
 * counter name turn the text into a title index through names_ and compare that index with the
 * ones in the block. The walkers go through At and Remaining, which check each step against the
 * block's length. The pointers they return point into data_, so they must not be used after
 * another Refresh.
 */
#include "processes/perf_data_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/perfdata/perf_provider.h"
#include "system/registry_key.h"
#include "system/system_error.h"
#include "system/text.h"

namespace perfdata {

namespace {

// Opened under HKEY_LOCAL_MACHINE, and read for "Last Counter" alone; the names themselves come
// from HKEY_PERFORMANCE_DATA.
constexpr const char* kPerflibKey = "software\\microsoft\\windows nt\\currentversion\\perflib";
// The Windows error ERROR_BAD_NETPATH, the one code whose message RethrowRemote replaces.
constexpr uint32_t kBadNetPath = 53;
// Tables hold a few thousand names; an index past this is damage.
constexpr long kMaxTitleIndex = 1000000;

// The flag is shared by the whole process, so a source registered after the first manager was
// built is not replaced when further managers are built. The test fixture relies on this: it
// builds one manager first and then registers its own source.
void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] { InstallProvider(); });
}

// Strips the leading backslashes of a UNC-style name: "\\BOX" becomes "BOX". An empty text or one
// made of backslashes alone gives an empty name, which stands for this computer.
std::string WithoutBackslashes(const std::string& computer) {
  size_t start = computer.find_first_not_of('\\');
  return start == std::string::npos ? std::string() : computer.substr(start);
}

// Gives code 53 a message that names the computer and passes other codes on unchanged. The object
// caught by the caller is changed first and then thrown as a copy, so callers must catch it by
// non-const reference.
[[noreturn]] void RethrowRemote(bastrel::SystemError& error, const std::string& computer) {
  if (error.Code() == kBadNetPath)
    error.Clarify(
        "Performance data of another computer (%s) can't be read: processes are read from this "
        "computer's /proc only",
        computer.c_str());
  throw error;
}

}  // namespace

PerfDataManager::PerfDataManager() : PerfDataManager(std::string()) {}

PerfDataManager::PerfDataManager(const std::string& computer) {
  // Must come before SetComputer, because LoadNames already reads from the performance-data root
  // that the provider serves.
  InstallOnce();
  SetComputer(computer);
}

PerfDataManager::~PerfDataManager() = default;

void PerfDataManager::SetComputer(const std::string& computer) {
  computer_ = WithoutBackslashes(computer);
  LoadNames();
}

// Builds the new table in a local vector and moves it into names_ at the very end, so a failed
// read leaves the previous table in place. The vector is indexed by title index, which makes going
// from an index to a name a plain array access.
void PerfDataManager::LoadNames() {
  std::vector<std::string> names;
  try {
    bastrel::RegistryKey machine(HKEY_LOCAL_MACHINE, computer_.c_str(), nullptr);
    uint32_t last = 0;
    bool haveLast = true;
    try {
      machine.GetValue(kPerflibKey, "Last Counter", last);
    } catch (const bastrel::SystemError&) {
      // No perflib key in our own machine hive: the table sizes itself.
      haveLast = false;
    }
    bastrel::RegistryKey performance(HKEY_PERFORMANCE_DATA, computer_.c_str(), nullptr);
    bastrel::HeapMemory table;
    performance.GetValue(nullptr, "Counter 009", table);

    // Pairs of zero-terminated strings, an index and its name; an empty
    // string (or the end of the buffer) ends the table.
    std::vector<std::pair<long, std::string>> pairs;
    const char* text = table;
    size_t size = table.GetSize(), at = 0;
    // Gives the string at the current position and steps over its terminator. For the bytes "2",
    // zero, "System", zero, zero it gives "2" (at becomes 2), "System" (at becomes 9), then an
    // empty string, which returns false. A last string without a terminator is cut at the buffer's
    // end by strnlen, and at then lies past size, so the next call stops.
    auto next = [&](std::string& out) {
      if (at >= size) return false;
      size_t length = strnlen(text + at, size - at);
      out.assign(text + at, length);
      at += length + 1;
      return !out.empty();
    };
    std::string index, name;
    while (next(index) && next(name)) {
      // Text that is not a number gives 0. Such a name lands in slot 0, which NameToIndex does not
      // search.
      long number = std::strtol(index.c_str(), nullptr, 10);
      if (number >= 0 && number <= kMaxTitleIndex) pairs.emplace_back(number, name);
    }
    // The table ends at "Last Counter" (that index included), or at its own
    // highest index when that is lower: a stray huge number in the hive
    // must not size it.
    long highest = 0;
    for (const auto& pair : pairs) highest = std::max(highest, pair.first);
    if (!haveLast || static_cast<unsigned long>(highest) < last) last = static_cast<uint32_t>(highest);
    // One more than the last index, since slot 0 exists too: a highest index of 6 with "Last
    // Counter" at 5000 gives 7 slots. Indexes without a name keep an empty string.
    names.resize(static_cast<size_t>(last) + 1);
    // When an index occurs twice, the later name wins; pairs above last are dropped.
    for (auto& [number, title] : pairs)
      if (static_cast<unsigned long>(number) <= last) names[static_cast<size_t>(number)] = title;
  } catch (bastrel::SystemError& error) {
    RethrowRemote(error, computer_);
  }
  names_ = std::move(names);
}

void PerfDataManager::Refresh(const char* request) {
  try {
    // Opening the key comes before the clearing, so if it throws, the previous block is still
    // whole.
    bastrel::RegistryKey performance(HKEY_PERFORMANCE_DATA, computer_.c_str(), nullptr);
    // A read does not say how much it wrote: a short block must not be
    // taken for the end of the previous one.
    std::memset(data_.Data(), 0, data_.GetSize());
    performance.GetValue(nullptr, request, data_);
  } catch (bastrel::SystemError& error) {
    RethrowRemote(error, computer_);
  }
}

// The bounds check behind the walkers. A null pointer, one before the buffer or a position at or
// past the end gives 0, so callers need no separate test for these.
size_t PerfDataManager::Remaining(const void* p, uint64_t offset) const {
  const unsigned char* base = data_.Data();
  const auto* at = static_cast<const unsigned char*>(p);
  size_t size = data_.GetSize();
  if (base == nullptr || at == nullptr || at < base || size < sizeof(PerfDataBlock)) return 0;
  // The block's own length bounds it, within what the buffer holds.
  PerfDataBlock header;
  std::memcpy(&header, base, sizeof header);
  // With a 20000-byte buffer and a TotalByteLength of 3000 the limit is 3000, and position 2990
  // has 10 bytes left. A zeroed header gives a limit of 0, so nothing can be read from it.
  size_t limit = std::min<size_t>(size, header.TotalByteLength);
  // Added in 64 bits, so a large 32-bit offset from the data can't wrap round to a small position.
  uint64_t position = static_cast<uint64_t>(at - base) + offset;
  return position >= limit ? 0 : static_cast<size_t>(limit - position);
}

template <class T>
const T* PerfDataManager::At(const void* p, uint64_t offset) const {
  if (Remaining(p, offset) < sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(static_cast<const unsigned char*>(p) + offset);
}

const PerfDataBlock* PerfDataManager::DataBlock() const {
  const auto* block = At<PerfDataBlock>(data_.Data(), 0);
  if (block == nullptr || block->TotalByteLength < sizeof(PerfDataBlock)) return nullptr;
  return block;
}

const PerfObjectType* PerfDataManager::FirstObject() const {
  const PerfDataBlock* block = DataBlock();
  return block == nullptr ? nullptr : At<PerfObjectType>(block, block->HeaderLength);
}

// A length smaller than the structure ends the walk; a length of 0 would otherwise give the same
// object for ever.
const PerfObjectType* PerfDataManager::NextObject(const PerfObjectType* object) const {
  if (object == nullptr || object->TotalByteLength < sizeof(PerfObjectType)) return nullptr;
  return At<PerfObjectType>(object, object->TotalByteLength);
}

const PerfObjectType* PerfDataManager::FindObject(unsigned long index) const {
  const PerfDataBlock* block = DataBlock();
  if (block == nullptr) return nullptr;
  const PerfObjectType* object = FirstObject();
  // Bounded by both the count and the block's end, so a count that is too high just ends the
  // search early.
  for (uint32_t i = 0; i < block->NumObjectTypes && object != nullptr; ++i, object = NextObject(object))
    if (object->ObjectNameTitleIndex == index) return object;
  return nullptr;
}

const PerfObjectType* PerfDataManager::FindObject(const std::string& name) const {
  return FindObject(NameToIndex(name));
}

const PerfCounterDefinition* PerfDataManager::FirstCounter(const PerfObjectType* object) const {
  return object == nullptr ? nullptr : At<PerfCounterDefinition>(object, object->HeaderLength);
}

const PerfCounterDefinition* PerfDataManager::NextCounter(const PerfCounterDefinition* counter) const {
  if (counter == nullptr || counter->ByteLength < sizeof(PerfCounterDefinition)) return nullptr;
  return At<PerfCounterDefinition>(counter, counter->ByteLength);
}

const PerfCounterDefinition* PerfDataManager::FindCounter(const PerfObjectType* object, unsigned long index) const {
  if (object == nullptr) return nullptr;
  const PerfCounterDefinition* counter = FirstCounter(object);
  for (uint32_t i = 0; i < object->NumCounters && counter != nullptr; ++i, counter = NextCounter(counter))
    if (counter->CounterNameTitleIndex == index) return counter;
  return nullptr;
}

const PerfCounterDefinition* PerfDataManager::FindCounter(const PerfObjectType* object, const std::string& name) const {
  return FindCounter(object, NameToIndex(name));
}

// DefinitionLength leads past the object's header and counter definitions. For an object without
// instances its own counter block starts there instead, so callers must look at NumInstances
// before they use the result.
const PerfInstanceDefinition* PerfDataManager::FirstInstance(const PerfObjectType* object) const {
  return object == nullptr ? nullptr : At<PerfInstanceDefinition>(object, object->DefinitionLength);
}

// Each instance definition is followed by its counter block, so a step adds two lengths: a
// definition of 96 bytes and a block of 40 put the next instance 136 bytes on.
const PerfInstanceDefinition* PerfDataManager::NextInstance(const PerfInstanceDefinition* instance) const {
  if (instance == nullptr || instance->ByteLength < sizeof(PerfInstanceDefinition)) return nullptr;
  const auto* block = At<PerfCounterBlock>(instance, instance->ByteLength);
  if (block == nullptr || block->ByteLength < sizeof(PerfCounterBlock)) return nullptr;
  return At<PerfInstanceDefinition>(block, block->ByteLength);
}

const PerfInstanceDefinition* PerfDataManager::FindInstance(const PerfObjectType* object,
                                                            const std::string& name) const {
  if (object == nullptr || object->NumInstances <= 0) return nullptr;
  const PerfInstanceDefinition* instance = FirstInstance(object);
  std::string text;
  // Names need not be unique; the first match in block order is returned.
  for (int32_t i = 0; i < object->NumInstances && instance != nullptr; ++i, instance = NextInstance(instance)) {
    InstanceName(instance, text);
    if (text == name) return instance;
  }
  return nullptr;
}

const unsigned char* PerfDataManager::CounterData(const PerfInstanceDefinition* instance,
                                                  const PerfCounterDefinition* counter) const {
  if (instance == nullptr || counter == nullptr || instance->ByteLength < sizeof(PerfInstanceDefinition))
    return nullptr;
  const auto* block = At<PerfCounterBlock>(instance, instance->ByteLength);
  if (block == nullptr) return nullptr;
  return Value(block, counter);
}

const unsigned char* PerfDataManager::CounterData(const PerfObjectType* object,
                                                  const PerfCounterDefinition* counter) const {
  if (object == nullptr || counter == nullptr) return nullptr;
  const auto* block = At<PerfCounterBlock>(object, object->DefinitionLength);
  if (block == nullptr) return nullptr;
  return Value(block, counter);
}

// CounterOffset counts from the start of the counter block. The value must fit both in that
// block's own length and in what is left of the data: offset 8 with size 8 needs a ByteLength of
// at least 16.
const unsigned char* PerfDataManager::Value(const PerfCounterBlock* block, const PerfCounterDefinition* counter) const {
  // Value32 reads four bytes, so a smaller counter must still have four bytes available.
  uint64_t width = std::max<uint32_t>(counter->CounterSize, 4);
  if (uint64_t{counter->CounterOffset} + width > block->ByteLength) return nullptr;
  if (Remaining(block, counter->CounterOffset) < width) return nullptr;
  return reinterpret_cast<const unsigned char*>(block) + counter->CounterOffset;
}

// Puts the value together from little-endian bytes, so the address needs no alignment. An
// eight-byte counter holding 0x100002000 gives 0x2000. The pointer must not be null.
uint32_t PerfDataManager::Value32(const unsigned char* data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

bool PerfDataManager::IsValid(const PerfObjectType* object) const {
  return object != nullptr && object->NumCounters != 0;
}

// An index outside the table leaves the name empty, which is also what an unnamed index gives.
void PerfDataManager::ObjectName(const PerfObjectType* object, std::string& name) const {
  name.clear();
  if (object != nullptr && object->ObjectNameTitleIndex < names_.size()) name = names_[object->ObjectNameTitleIndex];
}

void PerfDataManager::CounterName(const PerfCounterDefinition* counter, std::string& name) const {
  name.clear();
  if (counter != nullptr && counter->CounterNameTitleIndex < names_.size())
    name = names_[counter->CounterNameTitleIndex];
}

void PerfDataManager::InstanceName(const PerfInstanceDefinition* instance, std::string& name) const {
  name.clear();
  if (instance == nullptr) return;
  // Up to the terminator, the name's length or the block's end: whichever comes first.
  size_t available = std::min<size_t>(instance->NameLength, Remaining(instance, instance->NameOffset));
  if (available == 0) return;
  name = Utf16ToUtf8(reinterpret_cast<const unsigned char*>(instance) + instance->NameOffset, available);
}

// Searches downwards, so when a name stands at several indexes the highest is taken. Slot 0 is
// left out because 0 means not found.
unsigned long PerfDataManager::NameToIndex(const std::string& name) const {
  for (size_t i = names_.size(); i-- > 1;)
    if (!names_[i].empty() && bastrel::EqualsNoCase(names_[i], name)) return static_cast<unsigned long>(i);
  return 0;
}

}  // namespace perfdata
