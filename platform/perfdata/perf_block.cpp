/*
 * Turns a Snapshot into binary blocks in the Windows performance data layout and supplies the
 * table that names the title indexes used in them. A Writer collects the bytes, an ObjectWriter
 * adds one object, and Seal completes the block. Most lengths are known only after the data is
 * written, so headers go in blank and are patched later. This fixes the order: blank block header
 * first, then for each object the constructor, its Instance or Values calls and Finish before the
 * next object starts, and Seal last.
 */
#include "platform/perfdata/perf_block.h"

#include <cstring>
#include <vector>

#include "platform/perfdata/perf_layout.h"

namespace perfdata {

namespace {

// Title indexes of our own; even numbers, as the table pairs them.
enum Title : uint32_t {
  kSystem = 2,
  kMemory = 4,
  kProcessor = 6,
  kProcess = 8,
  kProcessorTime = 10,
  kUserTime = 12,
  kPrivilegedTime = 14,
  kIdleTime = 16,
  kIdProcess = 18,
  kCreatingProcessId = 20,
  kThreadCount = 22,
  kPriorityBase = 24,
  kWorkingSet = 26,
  kVirtualBytes = 28,
  kAvailableBytes = 30,
  kCommittedBytes = 32,
  kCommitLimit = 34,
  kProcesses = 36,
  kThreads = 38,
};

// The blocks carry only the index, so a title used in one needs a row here for readers to find its
// name.
constexpr struct {
  Title index;
  const char* name;
} kTitles[] = {
    {kSystem, "System"},
    {kMemory, "Memory"},
    {kProcessor, "Processor"},
    {kProcess, "Process"},
    {kProcessorTime, "% Processor Time"},
    {kUserTime, "% User Time"},
    {kPrivilegedTime, "% Privileged Time"},
    {kIdleTime, "% Idle Time"},
    {kIdProcess, "ID Process"},
    {kCreatingProcessId, "Creating Process ID"},
    {kThreadCount, "Thread Count"},
    {kPriorityBase, "Priority Base"},
    {kWorkingSet, "Working Set"},
    {kVirtualBytes, "Virtual Bytes"},
    {kAvailableBytes, "Available Bytes"},
    {kCommittedBytes, "Committed Bytes"},
    {kCommitLimit, "Commit Limit"},
    {kProcesses, "Processes"},
    {kThreads, "Threads"},
};

struct Counter {
  Title title;
  bool large;  // 64-bit
};

// Appends the structures of one block; positions are byte offsets into it.
class Writer {
 public:
  size_t Size() const { return bytes_.size(); }

  template <class T>
  size_t Append(const T& value) {
    // The result is an offset, not a pointer, because the buffer may move as it grows. The value
    // is copied byte for byte, so T must be a plain structure or number.
    size_t at = bytes_.size();
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return at;
  }
  void AppendBytes(const std::string& bytes) { bytes_ += bytes; }
  // Pads with zeros to the next multiple of 8 from the start of the block: a size of 13 becomes 20
  // & ~7 = 16, and 16 stays 16.
  void Align8() { bytes_.resize((bytes_.size() + 7) & ~size_t{7}, '\0'); }

  template <class T>
  void Patch(size_t at, const T& value) {
    // Overwrites bytes already appended; the range is not checked, so pass offsets that Append
    // returned. memcpy is used because the position need not be aligned for T.
    std::memcpy(bytes_.data() + at, &value, sizeof value);
  }
  template <class T>
  T Read(size_t at) const {
    T value;
    std::memcpy(&value, bytes_.data() + at, sizeof value);
    return value;
  }
  // Moves the buffer out, so this comes last for a Writer.
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Writes one object: its header, its counter definitions, then either its
// one counter block or its instances, each with its name and block.
class ObjectWriter {
 public:
  ObjectWriter(Writer& out, Title title, std::vector<Counter> counters, bool hasInstances)
      : out_(out), counters_(std::move(counters)), hasInstances_(hasInstances) {
    start_ = out_.Append(PerfObjectType{});
    // Counter offsets are counted from the start of the counter block, whose own header comes
    // first.
    uint32_t offset = sizeof(PerfCounterBlock);
    for (const Counter& counter : counters_) {
      PerfCounterDefinition definition{};
      definition.ByteLength = sizeof definition;
      definition.CounterNameTitleIndex = counter.title;
      definition.CounterType = counter.large ? kCounterLarge : kCounterDword;
      definition.CounterSize = counter.large ? 8 : 4;
      // Puts 64-bit values on multiples of 8: an offset of 12 becomes 16. In the process object
      // the four 32-bit counters fill 16 bytes, so the 64-bit ones after them need no gap.
      if (counter.large) offset = (offset + 7) & ~uint32_t{7};
      definition.CounterOffset = offset;
      offsets_.push_back(offset);
      offset += definition.CounterSize;
      out_.Append(definition);
    }
    // Rounded up so that whatever follows the block, an instance or the next object, starts on a
    // multiple of 8 too.
    blockLength_ = (offset + 7) & ~uint32_t{7};
    out_.Align8();
    PerfObjectType header{};
    header.HeaderLength = sizeof(PerfObjectType);
    // Measured after the padding, so a reader that skips this many bytes lands on the first
    // instance or on the single counter block.
    header.DefinitionLength = static_cast<uint32_t>(out_.Size() - start_);
    header.ObjectNameTitleIndex = title;
    header.NumCounters = static_cast<uint32_t>(counters_.size());
    // The 0 is provisional; Finish puts in the real count. kNoInstances tells a reader that a
    // counter block follows directly.
    header.NumInstances = hasInstances_ ? 0 : kNoInstances;
    out_.Patch(start_, header);
  }

  // Values in the order of the counters.
  void Instance(const std::string& name, const std::vector<uint64_t>& values) {
    size_t at = out_.Append(PerfInstanceDefinition{});
    std::u16string wide = Utf8ToUtf16(name);
    wide.push_back(u'\0');
    for (char16_t unit : wide) out_.Append(static_cast<uint16_t>(unit));
    out_.Align8();
    PerfInstanceDefinition instance{};
    // Covers the definition, the name and the padding but not the values, so the instance's
    // counter block begins this many bytes after its definition.
    instance.ByteLength = static_cast<uint32_t>(out_.Size() - at);
    instance.UniqueID = -1;
    instance.NameOffset = sizeof(PerfInstanceDefinition);
    // In bytes and with the terminating zero: "Idle" is five units, so 10.
    instance.NameLength = static_cast<uint32_t>(wide.size() * 2);
    out_.Patch(at, instance);
    Values(values);
    ++instances_;
  }

  // The counter block of an object without instances.
  void Values(const std::vector<uint64_t>& values) {
    // Starts as zeros, so gaps between counters and counters without a value read as 0. Values
    // beyond the last counter are ignored.
    std::string block(blockLength_, '\0');
    uint32_t length = blockLength_;
    std::memcpy(block.data(), &length, sizeof length);
    for (size_t i = 0; i < counters_.size() && i < values.size(); ++i) {
      if (counters_[i].large) {
        std::memcpy(block.data() + offsets_[i], &values[i], 8);
      } else {
        // Keeps the low 32 bits, so 4294967301 would be stored as 5.
        uint32_t low = static_cast<uint32_t>(values[i]);
        std::memcpy(block.data() + offsets_[i], &low, 4);
      }
    }
    out_.AppendBytes(block);
  }

  // Reads the header back to keep what the constructor filled in. The length runs to the end of
  // the buffer, so an object appended before this call would be counted as part of this one.
  void Finish() {
    PerfObjectType header = out_.Read<PerfObjectType>(start_);
    header.TotalByteLength = static_cast<uint32_t>(out_.Size() - start_);
    if (hasInstances_) header.NumInstances = instances_;
    out_.Patch(start_, header);
  }

 private:
  Writer& out_;
  std::vector<Counter> counters_;
  std::vector<uint32_t> offsets_;
  bool hasInstances_;
  size_t start_ = 0;
  uint32_t blockLength_ = 0;
  int32_t instances_ = 0;
};

// Whole-number division: the remainder is dropped, and a count of 0 gives 0.
uint64_t Mean(uint64_t sum, size_t count) { return count == 0 ? 0 : sum / count; }

// The block's header, once its objects are written.
void Seal(Writer& out, uint32_t objects, int64_t time100ns) {
  PerfDataBlock header{};
  // Four UTF-16 units with no terminator, 8 bytes in all.
  const char16_t signature[4] = {u'P', u'E', u'R', u'F'};
  std::memcpy(header.Signature, signature, sizeof signature);
  header.LittleEndian = 1;
  header.TotalByteLength = static_cast<uint32_t>(out.Size());
  header.HeaderLength = sizeof(PerfDataBlock);
  header.NumObjectTypes = objects;
  header.PerfTime100nSec = time100ns;
  // Relies on the blank header having been the first thing appended, at offset 0.
  out.Patch(0, header);
}

}  // namespace

const std::string& CounterNameTable() {
  // Built once, on the first call, even if several threads ask together. The returned reference
  // stays valid from then on.
  static const std::string table = [] {
    std::string text;
    for (const auto& title : kTitles) {
      text += std::to_string(title.index);
      // Appends one zero character. The string literal "\0" would append nothing, as it ends at
      // its first zero.
      text += '\0';
      text += title.name;
      text += '\0';
    }
    // One more zero leaves an empty string at the end, which marks the end of the list.
    text += '\0';
    return text;
  }();
  return table;
}

std::string BuildDataBlock(const Snapshot& snapshot) {
  Writer out;
  out.Append(PerfDataBlock{});

  // Summed up front because the system object, which needs it, is written before the processes.
  uint64_t threads = 0;
  for (const ProcessSample& process : snapshot.processes) threads += process.threads;

  ObjectWriter system(out, kSystem, {{kProcesses, false}, {kThreads, false}}, false);
  system.Values({snapshot.processes.size(), threads});
  system.Finish();

  ObjectWriter memory(out, kMemory, {{kAvailableBytes, true}, {kCommittedBytes, true}, {kCommitLimit, true}}, false);
  memory.Values({snapshot.availableBytes, snapshot.committedBytes, snapshot.commitLimit});
  memory.Finish();

  // Busy time, so that the share of elapsed time reads as the load.
  ObjectWriter processor(out, kProcessor,
                         {{kProcessorTime, true}, {kUserTime, true}, {kPrivilegedTime, true}, {kIdleTime, true}}, true);
  // The order must match the counter list above, since values are paired with counters by
  // position.
  auto cpuValues = [](const CpuSample& cpu) {
    return std::vector<uint64_t>{cpu.userTime + cpu.kernelTime, cpu.userTime, cpu.kernelTime, cpu.idleTime};
  };
  for (size_t i = 0; i < snapshot.cpus.size(); ++i) processor.Instance(std::to_string(i), cpuValues(snapshot.cpus[i]));
  // At least 1, so that without per-processor samples the totals count as those of one processor.
  size_t cpuCount = snapshot.cpus.empty() ? 1 : snapshot.cpus.size();
  const CpuSample& all = snapshot.allCpus;
  // An average, not a sum, so it compares with a single processor: user time 800 and kernel time
  // 400 over four processors give 300 busy.
  processor.Instance("_Total", {Mean(all.userTime + all.kernelTime, cpuCount), Mean(all.userTime, cpuCount),
                                Mean(all.kernelTime, cpuCount), Mean(all.idleTime, cpuCount)});
  processor.Finish();

  ObjectWriter process(out, kProcess,
                       {{kProcessorTime, true},
                        {kUserTime, true},
                        {kPrivilegedTime, true},
                        {kIdProcess, false},
                        {kCreatingProcessId, false},
                        {kThreadCount, false},
                        {kPriorityBase, false},
                        {kWorkingSet, true},
                        {kVirtualBytes, true}},
                       true);
  // Nine values in the order of the nine counters above; a new counter needs its value at the same
  // place here.
  auto processValues = [](const ProcessSample& p) {
    return std::vector<uint64_t>{p.userTime + p.kernelTime,
                                 p.userTime,
                                 p.kernelTime,
                                 static_cast<uint32_t>(p.pid),
                                 static_cast<uint32_t>(p.parentPid),
                                 p.threads,
                                 static_cast<uint32_t>(p.priority),
                                 p.workingSet,
                                 p.virtualBytes};
  };
  // The processors' idle time stands as a process of id 0, as the system
  // process list shows it.
  ProcessSample idle;
  idle.name = "Idle";
  // Entered as kernel time, so it shows in both processor time and privileged time. Unlike the
  // processor object's "_Total", this is the sum over the processors.
  idle.kernelTime = all.idleTime;
  idle.threads = static_cast<uint32_t>(cpuCount);
  process.Instance(idle.name, processValues(idle));
  ProcessSample total;
  total.name = "_Total";
  // The total begins with the idle entry. With 4 processors and 300 process threads it shows 304
  // threads, while the system object shows 300.
  total.kernelTime = idle.kernelTime;
  total.threads = idle.threads;
  for (const ProcessSample& p : snapshot.processes) {
    process.Instance(p.name, processValues(p));
    total.userTime += p.userTime;
    total.kernelTime += p.kernelTime;
    total.threads += p.threads;
    total.workingSet += p.workingSet;
    total.virtualBytes += p.virtualBytes;
  }
  process.Instance(total.name, processValues(total));
  process.Finish();

  // The 4 must equal the number of objects written above.
  Seal(out, 4, snapshot.time100ns);
  return out.Take();
}

// A smaller block with one object, giving just the names and identifiers of the processes.
std::string BuildProcessListBlock(const Snapshot& snapshot) {
  Writer out;
  out.Append(PerfDataBlock{});
  ObjectWriter process(out, kProcess, {{kIdProcess, false}, {kCreatingProcessId, false}}, true);
  auto values = [](const ProcessSample& p) {
    return std::vector<uint64_t>{static_cast<uint32_t>(p.pid), static_cast<uint32_t>(p.parentPid)};
  };
  // Idle first and "_Total" last, as in the full block, so the same snapshot gives the same
  // instance order in both.
  process.Instance("Idle", {0, 0});
  for (const ProcessSample& p : snapshot.processes) process.Instance(p.name, values(p));
  process.Instance("_Total", {0, 0});
  process.Finish();
  Seal(out, 1, snapshot.time100ns);
  return out.Take();
}

}  // namespace perfdata
