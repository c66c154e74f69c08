// Meta properties: the texts for the values of one number property (a thread
// priority, a status, a search type ...), kept by property id in the one
// process-wide registry g_meta_props. Data classes register theirs on their
// first construction; views, filters and wizards read them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/model/collection.h"
#include "core/model/shared_string.h"
#include "system/aptr.h"

namespace _data {

class MetaProperty {
 public:
  // 1 for every meta property a data class registers; 0 for the empty one
  // handed out for an id nobody registered.
  explicit MetaProperty(int32_t kind = 1) : kind_(kind) {}

  int32_t GetKind() const { return kind_; }
  // Puts a copy of text under value, replacing an earlier one.
  void AddText(uint32_t value, const char* text) { texts_.add(value, stdl::SharedString(text)); }
  // The text of value, or the value as "%d" when it has none.
  std::string GetText(uint32_t value) const;
  bool HasText(uint32_t value) const { return texts_.Contains(value); }
  const Collection<stdl::SharedString>& GetTexts() const { return texts_; }

 private:
  int32_t kind_;
  Collection<stdl::SharedString> texts_;
};

// Registration and look-up may happen on any thread (two data classes first
// built on two threads register at once), so the registry has a lock of its
// own. A handle from GetMeta keeps its meta property alive after a later
// registration replaces it.
class MetaPropertyCollection {
 public:
  MetaPropertyCollection() = default;
  ~MetaPropertyCollection() = default;
  MetaPropertyCollection(const MetaPropertyCollection&) = delete;
  MetaPropertyCollection& operator=(const MetaPropertyCollection&) = delete;

  // Stores a copy of meta under id, releasing one registered before.
  void Register(int32_t id, const MetaProperty& meta);
  // The meta property of id; for an unregistered id a new empty one of kind
  // 0, which is not stored.
  stdl::aptr<MetaProperty> GetMeta(int32_t id) const;
  // The registered text for value of property id, without allocating a meta
  // property for ids nobody registered. False when there is none.
  bool FindText(int32_t id, uint32_t value, std::string& text) const;

 private:
  mutable std::mutex lock_;
  std::map<int32_t, stdl::aptr<MetaProperty>> metas_;
};

extern MetaPropertyCollection g_meta_props;

}  // namespace _data
