// A block of bytes handed over to a receiver (the clipboard) by handle.
//
// A handle names a block made by GlobalAlloc; the block knows its size and the
// flags it was made with. GlobalMemory owns one block until Detach, after
// which the receiver reads it with GlobalLock/GlobalSize and frees it with
// GlobalFree.
#pragma once

#include <cstdint>
#include <string>

namespace bastrel {

// Allocation flags that change what a block holds. Others (for example the
// movable flag) are kept with the block and mean nothing more here.
enum : uint32_t {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
};

// Null on failure, with the last error set. New bytes are zero-filled only
// with GMEM_ZEROINIT.
void* GlobalAlloc(uint32_t flags, uint32_t size);
void* GlobalReAlloc(void* handle, uint32_t size, uint32_t flags);
void* GlobalLock(void* handle);  // the block's bytes; null for a null handle
bool GlobalUnlock(void* handle);
uint32_t GlobalSize(void* handle);  // 0 for a null handle
void* GlobalFree(void* handle);     // null (nothing left to free)

class GlobalMemory {
 public:
  explicit GlobalMemory(uint32_t flags);
  GlobalMemory(uint32_t flags, uint32_t size);
  // A block of the text's length + 1 holding the text and its terminator.
  GlobalMemory(uint32_t flags, const std::string& text);
  GlobalMemory(const GlobalMemory&) = delete;
  GlobalMemory& operator=(const GlobalMemory&) = delete;
  virtual ~GlobalMemory();

  // Copies the text with its terminator into the block, growing (or first
  // making) the block when the text does not fit.
  const std::string& operator=(const std::string& text);

  void Realloc(uint32_t flags, uint32_t size);
  uint32_t GetSize() const { return GlobalSize(handle_); }
  operator void*() const { return handle_; }
  // Gives the block up: the receiver owns it from now on.
  void* Detach();

 private:
  void* handle_ = nullptr;
  uint32_t flags_;
};

}  // namespace bastrel
