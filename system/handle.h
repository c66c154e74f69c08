// Shared holders of operating-system handles.
//
// Every holder points to one share block (the handle and the number of
// holders); copies share the block and the last holder to let go closes the
// handle through the virtual close_handle. Counts are atomic, so copies may
// be released on different threads; one holder object belongs to one thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace bastrel {

// Our kernel objects (events, tokens, processes, ...) are C++ objects behind
// an opaque handle; CloseHandle destroys one.
class KernelObject {
 public:
  virtual ~KernelObject();
};
void CloseHandle(void* handle);

class IHandler {
 public:
  struct handle_storage {
    void* handle;
    std::atomic<int32_t> holders;
  };

  IHandler();
  explicit IHandler(void* handle);
  IHandler(const IHandler& other);
  virtual ~IHandler();

  int operator=(const IHandler& other);
  int operator=(void* const handle);

  bool IsValid() const { return storage_->handle != nullptr; }
  explicit operator bool() const { return IsValid(); }
  operator void*() const { return storage_->handle; }
  void*& GetHandle() { return storage_->handle; }
  // Lets a system call write a newly opened handle straight into the holder.
  // Explicit: as an implicit conversion it would win over operator void*()
  // for a non-const holder passed as a void*, and silently release the handle.
  explicit operator void**();

 protected:
  virtual void close_handle(void* handle) = 0;
  void Attach(void* handle);
  void Attach(handle_storage* storage);
  void Detach();
  // Derived destructors release the block while their close_handle is in force.
  void ReleaseForDestruction() { Detach(); }

  handle_storage* storage_;
};

class Handler : public IHandler {
 public:
  Handler() = default;
  explicit Handler(void* handle) : IHandler(handle) {}
  Handler(const Handler& other) : IHandler(other) {}
  ~Handler() override;
  Handler& operator=(const Handler& other) {
    IHandler::operator=(other);
    return *this;
  }
  int operator=(void* const handle) { return IHandler::operator=(handle); }

 protected:
  void close_handle(void* handle) override;
};

}  // namespace bastrel
