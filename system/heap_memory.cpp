#include "heap_memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "last_error.h"
#include "system_error.h"

namespace bastrel {

HeapMemory::HeapMemory(uint32_t size, bool zero) { Realloc(size, zero); }

HeapMemory::HeapMemory(HeapMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HeapMemory& HeapMemory::operator=(HeapMemory&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

HeapMemory::~HeapMemory() { std::free(data_); }

void HeapMemory::Realloc(uint32_t size, bool zero) {
  // A zero-byte request still gets a block of its own, so that a buffer
  // exists (realloc to 0 would free it).
  void* grown = std::realloc(data_, size == 0 ? 1 : size);
  if (grown == nullptr) {
    SetLastError(ERR_NOT_ENOUGH_MEMORY);
    throw SystemError();
  }
  if (zero && size > size_) std::memset(static_cast<unsigned char*>(grown) + size_, 0, size - size_);
  data_ = grown;
  size_ = size;
}

}  // namespace bastrel
