/*
 * Stores an id set as a count and its ids, and replaces a whole set by removal and insertion.
 */
#include "core/model/id_collection.h"

#include <vector>

#include "core/model/archive.h"

id_collection& id_collection::operator=(const id_collection& other) {
  // RemoveAll would otherwise empty the source too.
  if (this == &other) return *this;
  RemoveAll();
  _data::Collection<uint32_t>::operator=(other);
  return *this;
}

void id_collection::Save(_data::Archive& archive) const {
  archive << static_cast<uint32_t>(size());
  for (const auto& entry : *this) archive << entry.first;
}

void id_collection::Load(_data::Archive& archive) {
  const uint32_t count = archive.ReadU32();
  // Must come before the vector is sized from a count taken from the file.
  archive.CheckCount(count, sizeof(uint32_t));
  std::vector<uint32_t> ids(count);
  for (uint32_t& id : ids) id = archive.ReadU32();

  RemoveAll();
  for (uint32_t id : ids) Insert(id);
}
