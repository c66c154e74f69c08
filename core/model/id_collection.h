// id_collection: a set of item ids that is written to the data file, for a
// check's dependencies, a group's children and a filter's sub-filters. Each id
// is both key and value of the collection.
//
// Record layout (little-endian): u32 count, then count x u32 id, in id order.
#pragma once

#include <cstdint>

#include "core/model/collection.h"
#include "core/model/serializable.h"

class id_collection : public _data::Collection<uint32_t>, public ISerializable {
 public:
  id_collection() = default;
  id_collection(uint32_t owner, _data::ICollectionEventListener* listener)
      : _data::Collection<uint32_t>(owner, listener) {}
  id_collection(const id_collection&) = default;
  // All ids are removed (the listener hears it), then the other's ids, owner
  // and listener are taken over.
  id_collection& operator=(const id_collection& other);

  // Puts id in the set; an id not yet there is announced to the listener.
  void Insert(uint32_t id) { at(id) = id; }

  // The listener hears the removal of the old ids, then each new id. The
  // whole record is read before the set changes, so a damaged one leaves the
  // set as it was.
  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;
};
