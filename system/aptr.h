// stdl::aptr: the shared-ownership handle in which items, alerts, pages and
// meta properties travel between libraries and threads.
//
// Every handle to one object points to one share block holding an atomic count
// and the way to delete the object; the handle keeps its own typed pointer, so
// an aptr<Derived> converts to an aptr<Base> sharing the same block. The last
// release deletes the object exactly once, through the type it was created
// with. The count is atomic, so copies may be made and dropped on any thread;
// the object itself is not guarded by the handle, and one handle object
// belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace stdl {

namespace detail {

struct aptr_block {
  std::atomic<long> count;
  void* object;
  void (*destroy)(void*);
};

}  // namespace detail

template <class T>
class aptr {
 public:
  aptr() noexcept = default;
  aptr(std::nullptr_t) noexcept {}  // NOLINT: an empty handle from nullptr

  // Takes ownership of object; null gives an empty handle.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  explicit aptr(U* object) {
    if (object == nullptr) return;
    try {
      block_ = new detail::aptr_block{{1}, object, [](void* p) { delete static_cast<U*>(p); }};
    } catch (...) {
      delete object;
      throw;
    }
    object_ = object;
  }

  aptr(const aptr& other) noexcept : block_(other.block_), object_(other.object_) { AddRef(); }
  aptr(aptr&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), object_(std::exchange(other.object_, nullptr)) {}

  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  aptr(const aptr<U>& other) noexcept : block_(other.block_), object_(other.object_) {  // NOLINT: like T* from U*
    AddRef();
  }

  // Shares block with a pointer of another type (the casts below).
  template <class U>
  aptr(const aptr<U>& other, T* object) noexcept : block_(object != nullptr ? other.block_ : nullptr), object_(object) {
    AddRef();
  }

  ~aptr() { Release(); }

  aptr& operator=(const aptr& other) noexcept {
    if (block_ != other.block_) {
      aptr copy(other);
      swap(copy);
    } else {
      object_ = other.object_;
    }
    return *this;
  }
  aptr& operator=(aptr&& other) noexcept {
    if (this != &other) {
      aptr moved(std::move(other));
      swap(moved);
    }
    return *this;
  }
  aptr& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }

  // Drops this handle's reference; the last one deletes the object.
  void Release() noexcept {
    detail::aptr_block* block = std::exchange(block_, nullptr);
    object_ = nullptr;
    if (block != nullptr && block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      block->destroy(block->object);
      delete block;
    }
  }

  void swap(aptr& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(object_, other.object_);
  }

  T* get() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  long use_count() const noexcept { return block_ != nullptr ? block_->count.load(std::memory_order_acquire) : 0; }

  friend bool operator==(const aptr& a, const aptr& b) noexcept { return a.get() == b.get(); }
  friend bool operator==(const aptr& a, std::nullptr_t) noexcept { return a.get() == nullptr; }

 private:
  template <class U>
  friend class aptr;

  void AddRef() noexcept {
    if (block_ != nullptr) block_->count.fetch_add(1, std::memory_order_relaxed);
  }

  detail::aptr_block* block_ = nullptr;
  T* object_ = nullptr;
};

template <class T, class... Args>
aptr<T> make_aptr(Args&&... args) {
  return aptr<T>(new T(std::forward<Args>(args)...));
}

template <class T, class U>
aptr<T> static_aptr_cast(const aptr<U>& handle) noexcept {
  return aptr<T>(handle, static_cast<T*>(handle.get()));
}

// An empty handle when the object is not a T.
template <class T, class U>
aptr<T> dynamic_aptr_cast(const aptr<U>& handle) noexcept {
  return aptr<T>(handle, dynamic_cast<T*>(handle.get()));
}

}  // namespace stdl
