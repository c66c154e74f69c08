// A 64-bit unsigned number kept as two 32-bit words, low word first.
#pragma once

#include <cstdint>

namespace bastrel {

// The two-word layout that system calls fill in. A LargeInteger is one, so it
// passes wherever a ULargeInteger reference or pointer is asked for.
struct ULargeInteger {
  uint32_t LowPart;
  uint32_t HighPart;
};

class LargeInteger : public ULargeInteger {
 public:
  LargeInteger() : ULargeInteger{0, 0} {}
  LargeInteger(uint32_t high, uint32_t low) : ULargeInteger{low, high} {}
  LargeInteger(const ULargeInteger& other) : ULargeInteger(other) {}
  LargeInteger& operator=(const ULargeInteger& other) {
    ULargeInteger::operator=(other);
    return *this;
  }

  bool operator>(const LargeInteger& other) const {
    return HighPart != other.HighPart ? HighPart > other.HighPart : LowPart > other.LowPart;
  }
  bool operator==(const LargeInteger& other) const { return HighPart == other.HighPart && LowPart == other.LowPart; }

  // Logical shifts of the whole 64-bit value in place. Callers shift by
  // 1..31; other counts are well defined too: 0 or less changes nothing,
  // 64 or more shifts every bit out.
  LargeInteger& operator>>(int n) { return Set(n <= 0 ? Value() : n >= 64 ? 0 : Value() >> n); }
  LargeInteger& operator<<(int n) { return Set(n <= 0 ? Value() : n >= 64 ? 0 : Value() << n); }

  uint32_t Low() const { return LowPart; }
  uint32_t High() const { return HighPart; }
  uint32_t Low(uint32_t low) { return LowPart = low; }
  uint32_t High(uint32_t high) { return HighPart = high; }

  uint64_t Value() const { return (static_cast<uint64_t>(HighPart) << 32) | LowPart; }
  operator double() const { return HighPart * 4294967296.0 + LowPart; }

 private:
  LargeInteger& Set(uint64_t value) {
    LowPart = static_cast<uint32_t>(value);
    HighPart = static_cast<uint32_t>(value >> 32);
    return *this;
  }
};

}  // namespace bastrel
