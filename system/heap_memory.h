// A growable byte buffer that owns its memory.
//
// The size is our own record of what was asked for (the C heap cannot tell a
// block's size). The buffer is never shared: copies are forbidden, moves hand
// the buffer over.
#pragma once

#include <cstdint>

namespace bastrel {

class HeapMemory {
 public:
  HeapMemory() = default;
  // A buffer of size bytes, zero-filled when zero is true.
  HeapMemory(uint32_t size, bool zero);
  HeapMemory(const HeapMemory&) = delete;
  HeapMemory& operator=(const HeapMemory&) = delete;
  HeapMemory(HeapMemory&& other) noexcept;
  HeapMemory& operator=(HeapMemory&& other) noexcept;
  virtual ~HeapMemory();

  // 0 without a buffer.
  uint32_t GetSize() const { return size_; }
  // Allocates the buffer or resizes it keeping its content; new bytes are
  // zero-filled when zero is true. On failure the old buffer stays and
  // SystemError is thrown.
  void Realloc(uint32_t size, bool zero);

  // The buffer (null without one). A Win32 "long" is 32 bits: use int.
  operator void*() { return data_; }
  operator const void*() const { return data_; }
  operator char*() { return static_cast<char*>(data_); }
  operator const char*() const { return static_cast<const char*>(data_); }
  operator unsigned char*() { return static_cast<unsigned char*>(data_); }
  operator const unsigned char*() const { return static_cast<const unsigned char*>(data_); }
  operator short*() { return static_cast<short*>(data_); }
  operator const short*() const { return static_cast<const short*>(data_); }
  operator unsigned short*() { return static_cast<unsigned short*>(data_); }
  operator const unsigned short*() const { return static_cast<const unsigned short*>(data_); }
  operator int*() { return static_cast<int*>(data_); }
  operator const int*() const { return static_cast<const int*>(data_); }
  operator unsigned int*() { return static_cast<unsigned int*>(data_); }
  operator const unsigned int*() const { return static_cast<const unsigned int*>(data_); }

  // The same pointer without a conversion, for call sites where several
  // conversions would be ambiguous.
  unsigned char* Data() { return static_cast<unsigned char*>(data_); }
  const unsigned char* Data() const { return static_cast<const unsigned char*>(data_); }

 private:
  void* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace bastrel
