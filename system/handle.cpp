#include "handle.h"

namespace bastrel {

KernelObject::~KernelObject() = default;

void CloseHandle(void* handle) { delete static_cast<KernelObject*>(handle); }

IHandler::IHandler() : storage_(new handle_storage{nullptr, 1}) {}

IHandler::IHandler(void* handle) : storage_(new handle_storage{handle, 1}) {}

IHandler::IHandler(const IHandler& other) : storage_(other.storage_) { storage_->holders.fetch_add(1); }

// The block is normally released by the derived destructor; a holder whose
// derived part never finished construction frees it here without closing.
IHandler::~IHandler() {
  if (storage_ != nullptr && storage_->holders.fetch_sub(1) == 1) delete storage_;
}

int IHandler::operator=(const IHandler& other) {
  if (other.storage_ == storage_) return 0;
  handle_storage* shared = other.storage_;
  shared->holders.fetch_add(1);
  Attach(shared);
  return 0;
}

int IHandler::operator=(void* const handle) {
  Attach(handle);
  return 0;
}

IHandler::operator void**() {
  Attach(static_cast<void*>(nullptr));
  return &storage_->handle;
}

void IHandler::Attach(void* handle) {
  Detach();
  storage_ = new handle_storage{handle, 1};
}

// Takes over a block whose count the caller already raised.
void IHandler::Attach(handle_storage* storage) {
  Detach();
  storage_ = storage;
}

void IHandler::Detach() {
  handle_storage* block = storage_;
  storage_ = nullptr;
  if (block == nullptr) return;
  if (block->holders.fetch_sub(1) == 1) {
    if (block->handle != nullptr) close_handle(block->handle);
    delete block;
  }
}

Handler::~Handler() { ReleaseForDestruction(); }

void Handler::close_handle(void* handle) { CloseHandle(handle); }

}  // namespace bastrel
