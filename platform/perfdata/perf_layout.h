// The performance data block: one snapshot of every object of a computer,
// with its counter definitions and, per instance, a block of counter values.
// The provider writes it; perfdata::PerfDataManager walks it by the length
// fields alone. All fields are little-endian; offsets are from the start of
// the structure named.
//
//   data block header (88 bytes)
//     0  Signature        4 UTF-16 units "PERF"
//     8  LittleEndian     1
//    20  TotalByteLength  the whole block
//    24  HeaderLength     the first object follows the header
//    28  NumObjectTypes
//    72  PerfTime100nSec  64-bit, the monotonic clock in 100 ns units
//   object (64 bytes), repeated NumObjectTypes times
//     0  TotalByteLength       the next object
//     4  DefinitionLength      the first instance (or the object's counter
//                              block when it has no instances)
//     8  HeaderLength          the first counter definition
//    12  ObjectNameTitleIndex  index into the counter-name table
//    32  NumCounters
//    40  NumInstances          kNoInstances (-1) for an object without any
//   counter definition (40 bytes), NumCounters times after the object header
//     0  ByteLength             the next definition
//     4  CounterNameTitleIndex
//    28  CounterType            kCounterText marks a text counter
//    32  CounterSize            bytes of the value (4 or 8)
//    36  CounterOffset          of the value in a counter block
//   instance (24 bytes + name), NumInstances times after the definitions
//     0  ByteLength    the instance's counter block follows
//    12  UniqueID      -1: instances are told apart by name
//    16  NameOffset    UTF-16 name, zero-terminated, from the instance start
//    20  NameLength    bytes of the name with its terminator
//   counter block: ByteLength (32-bit) first, then the values
//
// The structures are packed: the walker casts any position of a byte buffer
// to them, so they must not ask for alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace perfdata {

struct __attribute__((packed)) PerfDataBlock {
  char16_t Signature[4];
  uint32_t LittleEndian;
  uint32_t reserved1[2];
  uint32_t TotalByteLength;
  uint32_t HeaderLength;
  uint32_t NumObjectTypes;
  uint32_t reserved2[10];
  int64_t PerfTime100nSec;
  uint32_t reserved3[2];
};

struct __attribute__((packed)) PerfObjectType {
  uint32_t TotalByteLength;
  uint32_t DefinitionLength;
  uint32_t HeaderLength;
  uint32_t ObjectNameTitleIndex;
  uint32_t reserved1[4];
  uint32_t NumCounters;
  uint32_t reserved2;
  int32_t NumInstances;
  uint32_t reserved3[5];
};

struct __attribute__((packed)) PerfCounterDefinition {
  uint32_t ByteLength;
  uint32_t CounterNameTitleIndex;
  uint32_t reserved[5];
  uint32_t CounterType;
  uint32_t CounterSize;
  uint32_t CounterOffset;
};

struct __attribute__((packed)) PerfInstanceDefinition {
  uint32_t ByteLength;
  uint32_t reserved[2];
  int32_t UniqueID;
  uint32_t NameOffset;
  uint32_t NameLength;
};

struct __attribute__((packed)) PerfCounterBlock {
  uint32_t ByteLength;
};

static_assert(sizeof(PerfDataBlock) == 88 && offsetof(PerfDataBlock, TotalByteLength) == 20 &&
              offsetof(PerfDataBlock, HeaderLength) == 24 && offsetof(PerfDataBlock, NumObjectTypes) == 28 &&
              offsetof(PerfDataBlock, PerfTime100nSec) == 72);
static_assert(sizeof(PerfObjectType) == 64 && offsetof(PerfObjectType, NumCounters) == 32 &&
              offsetof(PerfObjectType, NumInstances) == 40);
static_assert(sizeof(PerfCounterDefinition) == 40 && offsetof(PerfCounterDefinition, CounterType) == 28 &&
              offsetof(PerfCounterDefinition, CounterOffset) == 36);
static_assert(sizeof(PerfInstanceDefinition) == 24 && offsetof(PerfInstanceDefinition, NameOffset) == 16);

constexpr int32_t kNoInstances = -1;

// CounterType bits: the value's width and text counters.
constexpr uint32_t kCounterDword = 0x000;
constexpr uint32_t kCounterLarge = 0x100;
constexpr uint32_t kCounterText = 0x800;

// UTF-8 to UTF-16 (little-endian units); a byte that is not valid UTF-8
// stands for the code point of the same number, so nothing is dropped.
std::u16string Utf8ToUtf16(std::string_view text);
// The UTF-16 text at bytes (at most size bytes, up to its first zero unit)
// as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const unsigned char* bytes, size_t size);

}  // namespace perfdata
