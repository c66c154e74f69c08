#include "global_memory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "last_error.h"
#include "system_error.h"

namespace bastrel {

namespace {

// A block is this header followed by its bytes; the handle is the header.
struct alignas(std::max_align_t) BlockHeader {
  uint32_t size;
  uint32_t flags;
};

BlockHeader* Header(void* handle) { return static_cast<BlockHeader*>(handle); }
unsigned char* Bytes(void* handle) { return reinterpret_cast<unsigned char*>(Header(handle) + 1); }

}  // namespace

void* GlobalAlloc(uint32_t flags, uint32_t size) {
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) {
    SetLastError(ERR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->size = size;
  block->flags = flags;
  if (flags & GMEM_ZEROINIT) std::memset(block + 1, 0, size);
  return block;
}

void* GlobalReAlloc(void* handle, uint32_t size, uint32_t flags) {
  if (handle == nullptr) {
    SetLastError(ERR_INVALID_HANDLE);
    return nullptr;
  }
  uint32_t old = Header(handle)->size;
  auto* block = static_cast<BlockHeader*>(std::realloc(handle, sizeof(BlockHeader) + size));
  if (block == nullptr) {
    SetLastError(ERR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & GMEM_ZEROINIT) && size > old)
    std::memset(reinterpret_cast<unsigned char*>(block + 1) + old, 0, size - old);
  block->size = size;
  return block;
}

void* GlobalLock(void* handle) { return handle ? Bytes(handle) : nullptr; }

bool GlobalUnlock(void* handle) { return handle != nullptr; }

uint32_t GlobalSize(void* handle) { return handle ? Header(handle)->size : 0; }

void* GlobalFree(void* handle) {
  std::free(handle);
  return nullptr;
}

GlobalMemory::GlobalMemory(uint32_t flags) : flags_(flags) {}

GlobalMemory::GlobalMemory(uint32_t flags, uint32_t size) : flags_(flags) { Realloc(flags, size); }

GlobalMemory::GlobalMemory(uint32_t flags, const std::string& text) : flags_(flags) { *this = text; }

GlobalMemory::~GlobalMemory() { GlobalFree(handle_); }

const std::string& GlobalMemory::operator=(const std::string& text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    SetLastError(ERR_NOT_ENOUGH_MEMORY);
    throw SystemError();
  }
  uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
  if (GetSize() < needed) Realloc(flags_, needed);
  std::memcpy(GlobalLock(handle_), text.c_str(), needed);
  GlobalUnlock(handle_);
  return text;
}

void GlobalMemory::Realloc(uint32_t flags, uint32_t size) {
  void* block = handle_ ? GlobalReAlloc(handle_, size, flags) : GlobalAlloc(flags, size);
  if (block == nullptr) throw SystemError();
  handle_ = block;
}

void* GlobalMemory::Detach() {
  void* handle = handle_;
  handle_ = nullptr;
  return handle;
}

}  // namespace bastrel
