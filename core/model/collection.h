// _data::Collection: an id-keyed map that tells an optional listener about
// additions and removals and lets it veto removals. The property bag keeps
// its numbers, texts and names in three of them, the item container its items,
// a check its dependency list.
//
// The collection has no lock; its owner serialises access.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "system/error.h"
#include "system/text.h"

namespace _data {

class ICollectionEventListener {
 public:
  virtual ~ICollectionEventListener() = default;
  // An id is about to be created by an accessor.
  virtual void OnAdd(uint32_t owner, uint32_t id) = 0;
  // False keeps the entry.
  virtual bool OnBeforeDelete(uint32_t owner, uint32_t id) = 0;
  // An id was removed; kEndOfRemoveAll marks the end of a RemoveAll.
  virtual void OnAfterDelete(uint32_t owner, uint32_t id) = 0;
};

constexpr uint32_t kEndOfRemoveAll = 0xFFFFFFFF;

// The const look-up of an id that is not there. It carries the id, and being
// an Error it reaches the handlers that every caller already has.
class ElementNotFound : public std_error::InternalError {
 public:
  explicit ElementNotFound(uint32_t id)
      : std_error::InternalError(bastrel::Format("No element with id %u", id).c_str()), id_(id) {}
  uint32_t Id() const { return id_; }

 private:
  uint32_t id_;
};

template <class T>
class Collection {
 public:
  // Ordered, so walks, files and XML come out the same every time.
  using map_type = std::map<uint32_t, T>;

  // A walk position: false once the walk is over.
  class Position {
   public:
    Position() = default;
    explicit operator bool() const { return valid_; }

   private:
    friend class Collection;
    Position(typename map_type::const_iterator it, bool valid) : it_(it), valid_(valid) {}
    typename map_type::const_iterator it_{};
    bool valid_ = false;
  };

  Collection() = default;
  Collection(uint32_t owner, ICollectionEventListener* listener) : owner_(owner), listener_(listener) {}
  // Copies owner, listener and every entry; no events.
  Collection(const Collection&) = default;
  Collection(Collection&&) noexcept = default;
  virtual ~Collection() = default;

  // Entries, listener and owner become the other's; no events.
  Collection& operator=(const Collection& other) {
    if (this != &other) {
      map_ = other.map_;
      listener_ = other.listener_;
      owner_ = other.owner_;
    }
    return *this;
  }
  Collection& operator=(Collection&&) noexcept = default;

  // Every entry of other under its id, replacing ours of the same id; no events.
  Collection& operator+=(const Collection& other) {
    if (this != &other) Copy(map_, other.map_);
    return *this;
  }

  bool Contains(uint32_t id) const { return map_.count(id) != 0; }
  int size() const { return static_cast<int>(map_.size()); }
  bool empty() const { return map_.empty(); }
  const map_type& GetMap() const { return map_; }
  typename map_type::const_iterator begin() const { return map_.begin(); }
  typename map_type::const_iterator end() const { return map_.end(); }

  Position GetStartPosition() const { return Position(map_.begin(), !map_.empty()); }
  void GetNextAssoc(Position& position, uint32_t& id, T& value) const {
    id = position.it_->first;
    value = position.it_->second;
    ++position.it_;
    position.valid_ = position.it_ != map_.end();
  }

  uint32_t GetOwner() const { return owner_; }
  ICollectionEventListener* GetListener() const { return listener_; }
  void SetListener(uint32_t owner, ICollectionEventListener* listener) {
    owner_ = owner;
    listener_ = listener;
  }

  // Inserts or replaces; no event.
  void add(uint32_t id, const T& value) { map_.insert_or_assign(id, value); }

  // An absent id is announced to the listener, then created with a default
  // element.
  T& operator[](uint32_t id) { return at(id); }
  T& at(uint32_t id) {
    auto it = map_.find(id);
    if (it != map_.end()) return it->second;
    Fire_OnAdd(id);
    return map_[id];
  }

  // An absent id throws ElementNotFound.
  const T& operator[](uint32_t id) const { return at(id); }
  const T& at(uint32_t id) const {
    auto it = map_.find(id);
    if (it == map_.end()) throw ElementNotFound(id);
    return it->second;
  }

  // Look-up without side effects: null when absent.
  T* Find(uint32_t id) {
    auto it = map_.find(id);
    return it != map_.end() ? &it->second : nullptr;
  }
  const T* Find(uint32_t id) const {
    auto it = map_.find(id);
    return it != map_.end() ? &it->second : nullptr;
  }

  // The listener is asked first, also for an absent id; only a removal that
  // happened is reported afterwards.
  bool Remove(uint32_t id) {
    if (!Fire_OnBeforeDelete(id)) return false;
    if (map_.erase(id) == 0) return false;
    Fire_OnAfterDelete(id);
    return true;
  }

  // Every entry is offered to the listener; vetoed ones stay. One
  // OnAfterDelete(kEndOfRemoveAll) ends the run, even when nothing went.
  void RemoveAll() {
    if (listener_ == nullptr) {
      map_.clear();
      return;
    }
    map_type kept;
    ForEach([&](uint32_t id, T& value) {
      if (!listener_->OnBeforeDelete(owner_, id)) kept.insert_or_assign(id, value);
    });
    map_ = std::move(kept);
    listener_->OnAfterDelete(owner_, kEndOfRemoveAll);
  }

  // Ids that both hold take the other's element; nothing is added or removed.
  void UpdateFrom(const Collection& other) {
    if (this == &other) return;
    for (auto& [id, value] : map_) {
      DoUpdateElement(id, value, other);
    }
  }

  static void Copy(map_type& destination, const map_type& source) {
    for (const auto& [id, value] : source) destination.insert_or_assign(id, value);
  }

  void Fire_OnAdd(uint32_t id) {
    if (listener_ != nullptr) listener_->OnAdd(owner_, id);
  }
  bool Fire_OnBeforeDelete(uint32_t id) { return listener_ == nullptr || listener_->OnBeforeDelete(owner_, id); }
  void Fire_OnAfterDelete(uint32_t id) {
    if (listener_ != nullptr) listener_->OnAfterDelete(owner_, id);
  }

  // Calls f(id, element) for every entry in id order. The walk moves on by
  // key, so f may remove the current entry (or any other).
  template <class F>
  void ForEach(F&& f) {
    auto it = map_.begin();
    while (it != map_.end()) {
      const uint32_t id = it->first;
      f(id, it->second);
      it = map_.upper_bound(id);
    }
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [id, value] : map_) f(id, value);
  }

 private:
  void DoUpdateElement(uint32_t id, T& value, const Collection& other) {
    auto it = other.map_.find(id);
    if (it != other.map_.end()) value = it->second;
  }

  uint32_t owner_ = 0;
  ICollectionEventListener* listener_ = nullptr;
  map_type map_;
};

}  // namespace _data
