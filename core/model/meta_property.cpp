/*
 * Keeps the value texts of number properties by property id and answers look-ups from any thread.
 * The lock covers just the map: a handle is swapped in or copied out under it, and the text search
 * runs on that handle afterwards, so a slow reader does not hold up a registration.
 */
#include "core/model/meta_property.h"

#include "core/model/c_format.h"

namespace _data {

MetaPropertyCollection g_meta_props;

std::string MetaProperty::GetText(uint32_t value) const {
  if (const stdl::SharedString* text = texts_.Find(value)) return text->str();
  // The cast makes large values negative: 4294967295 without a text gives "-1".
  return FormatSigned(static_cast<int32_t>(value));
}

void MetaPropertyCollection::Register(int32_t id, const MetaProperty& meta) {
  stdl::aptr<MetaProperty> fresh(new MetaProperty(meta));
  stdl::aptr<MetaProperty> previous;
  {
    std::lock_guard<std::mutex> guard(lock_);
    previous = std::exchange(metas_[id], fresh);
  }
  // The old one goes (or lives on in its readers' handles) outside the lock.
}

stdl::aptr<MetaProperty> MetaPropertyCollection::GetMeta(int32_t id) const {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = metas_.find(id);
    if (it != metas_.end()) return it->second;
  }
  return stdl::aptr<MetaProperty>(new MetaProperty(0));
}

bool MetaPropertyCollection::FindText(int32_t id, uint32_t value, std::string& text) const {
  stdl::aptr<MetaProperty> meta;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = metas_.find(id);
    if (it == metas_.end()) return false;
    meta = it->second;
  }
  if (!meta->HasText(value)) return false;
  text = meta->GetText(value);
  return true;
}

}  // namespace _data
