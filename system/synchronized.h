// The lock of shared item data: the item container and every check derive
// from Synchronized and take it through SingleLock. A thread that holds the
// lock may take it again.
#pragma once

#include <mutex>

namespace bastrel {

class Synchronized {
 public:
  Synchronized() = default;
  virtual ~Synchronized() = default;
  Synchronized(const Synchronized&) = delete;
  Synchronized& operator=(const Synchronized&) = delete;

  class SingleLock {
   public:
    explicit SingleLock(const Synchronized* object) : object_(object) { Lock(); }
    // The time-out is accepted for the callers' sake; the lock always waits.
    SingleLock(const Synchronized* object, unsigned long /*timeout*/) : object_(object) { Lock(); }
    ~SingleLock() {
      if (locked_) object_->Unlock();
    }
    SingleLock(const SingleLock&) = delete;
    SingleLock& operator=(const SingleLock&) = delete;

    int IsLocked() const { return locked_ ? 1 : 0; }
    void Lock() {
      if (!locked_) {
        object_->Lock();
        locked_ = true;
      }
    }
    void Unlock() {
      if (locked_) {
        object_->Unlock();
        locked_ = false;
      }
    }

   private:
    const Synchronized* object_;
    bool locked_ = false;
  };

 protected:
  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }

 private:
  mutable std::recursive_mutex mutex_;
};

}  // namespace bastrel
