// GlobalManager: the data file (".kvd").
//
// File layout (little-endian, the archive's primitives):
//   string   the document comment (written and read by the host)
//   u32      version, always 0
//   bag      the manager's own properties ("Log Enabled")
//   u32      n, the number of item records
//   n x      u32 ObjectType of the item, then the item's own record
// An item's record holds its id and its parent's id, so the tree is rebuilt
// from the records in any order. Records carry no length: a record that
// cannot be read whole leaves no trustworthy position for the next one, so
// such a file is refused as a whole.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <thread>
#include <utility>

#include "core/model/archive.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "system/text.h"

namespace {

// The smallest item record: the type code, the two ids and an empty bag.
constexpr size_t kSmallestItemRecord = 4 + 8 + 8;

// Models with fewer items are read and written without helper threads.
constexpr size_t kHelpersFrom = 4096;

// The loaded items by id, kept without an allocation per item.
class ItemIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  explicit ItemIndex(const std::vector<ItemPtr>& items) : items_(items) {
    order_.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) order_.emplace_back(items[i]->id(), i);
    std::sort(order_.begin(), order_.end());
  }
  // The position of the item id, or npos.
  size_t Find(uint32_t id) const {
    auto found = std::lower_bound(order_.begin(), order_.end(), std::make_pair(id, size_t{0}));
    return found != order_.end() && found->first == id ? found->second : npos;
  }
  const ItemPtr* Get(uint32_t id) const {
    const size_t at = Find(id);
    return at != npos ? &items_[at] : nullptr;
  }

 private:
  const std::vector<ItemPtr>& items_;
  std::vector<std::pair<uint32_t, size_t>> order_;
};

// The children as a record lists them (a filter's as stored: computing its
// members would look into the model the file is about to replace).
ChildList StoredChildren(const ItemPtr& item) {
  if (const auto* filter = dynamic_cast<const FilterItem*>(item.get())) return filter->RawChildren();
  if (!item->is_filter() && item->as_group() != nullptr) return item->as_group()->get_childs();
  return {};
}

// An item that names a parent of the other tree (a check under a filter, a
// filter under a group) is taken back to its own root.
void ReturnStrays(const std::vector<ItemPtr>& items, const ItemIndex& index) {
  for (const ItemPtr& item : items) {
    if (item->id() == kRootGroupId || item->id() == kRootFilterId) continue;
    const ItemPtr* parent = index.Get(item->parent_id());
    if (parent != nullptr && (*parent)->is_filter() != item->is_filter()) {
      item->set_parent_id(item->is_filter() ? kRootFilterId : kRootGroupId);
    }
  }
}

// Whether loaded items form two whole trees: every item but the roots names
// a parent of its own kind (a group, or for a filter a filter) that lists
// it, every listed child names its lister (a filter's listed children are
// its sub-filters), nobody lists a root, and every chain of parents ends at
// a root. Files that Save wrote always do; the rest go through RepairTree.
bool IsWholeTree(const std::vector<ItemPtr>& items, const ItemIndex& index) {
  const ItemPtr* group = index.Get(kRootGroupId);
  const ItemPtr* filter = index.Get(kRootFilterId);
  if (group == nullptr || filter == nullptr) return false;
  if ((*group)->parent_id() != kNoParent || (*filter)->parent_id() != kNoParent) return false;

  std::vector<char> listed(items.size(), 0);
  for (const ItemPtr& item : items) {
    if (!item->is_group()) continue;
    if (item->is_filter() && dynamic_cast<const FilterItem*>(item.get()) == nullptr) return false;
    for (uint32_t child : StoredChildren(item)) {
      const size_t at = index.Find(child);
      if (at == ItemIndex::npos || child == kRootGroupId || child == kRootFilterId) return false;
      const ItemPtr& childItem = items[at];
      if (childItem->parent_id() != item->id() || childItem->is_filter() != item->is_filter()) return false;
      listed[at] = 1;
    }
  }
  // Each item is listed by the parent it names, so following parents walks
  // the lists upwards; a walk that comes back to an item is a loop.
  std::vector<char> reachesRoot(items.size(), 0);
  reachesRoot[index.Find(kRootGroupId)] = reachesRoot[index.Find(kRootFilterId)] = 1;
  std::vector<size_t> path;
  for (size_t i = 0; i < items.size(); ++i) {
    if (reachesRoot[i] != 0) continue;
    if (listed[i] == 0) return false;
    path.clear();
    size_t at = i;
    while (reachesRoot[at] == 0) {
      if (path.size() > items.size()) return false;
      path.push_back(at);
      at = index.Find(items[at]->parent_id());
      if (at == ItemIndex::npos) return false;
    }
    for (size_t p : path) reachesRoot[p] = 1;
  }
  return true;
}

}  // namespace

// Building an empty item (registering its properties) costs far more than
// reading its record, so while a large file is read helper threads build
// items of the types the file has asked for so far, and the reader takes
// them from stock. An item from stock is what the factory makes on the spot;
// when the stock of a type is empty the reader makes one itself.
class GlobalManager::ItemStock {
 public:
  ItemStock(GlobalManager& manager, unsigned helpers) : manager_(manager) {
    for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Work(); });
  }
  ~ItemStock() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  ItemStock(const ItemStock&) = delete;
  ItemStock& operator=(const ItemStock&) = delete;

  ItemPtr Take(ObjectType type) {
    if (Int2ObjectType(type) == otInvalid) return manager_.CreateItem(type);
    const auto slot = static_cast<size_t>(type);
    {
      std::lock_guard<std::mutex> guard(lock_);
      wanted_[slot] = true;
      if (!stock_[slot].empty()) {
        ItemPtr item = std::move(stock_[slot].back());
        stock_[slot].pop_back();
        wake_.notify_one();
        return item;
      }
    }
    wake_.notify_one();
    return manager_.CreateItem(type);
  }

 private:
  static constexpr size_t kDepth = 256;

  // The wanted type with the least in stock while one is below its depth;
  // -1 when there is none.
  int Neediest() const {
    int neediest = -1;
    for (size_t type = 0; type < stock_.size(); ++type) {
      if (!wanted_[type] || stock_[type].size() >= kDepth) continue;
      if (neediest < 0 || stock_[type].size() < stock_[static_cast<size_t>(neediest)].size()) {
        neediest = static_cast<int>(type);
      }
    }
    return neediest;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      int type = -1;
      wake_.wait(lock, [&] { return stop_ || (type = Neediest()) >= 0; });
      if (stop_) return;
      lock.unlock();
      ItemPtr item;
      try {
        item = manager_.CreateItem(static_cast<ObjectType>(type));
      } catch (...) {
        // The reader builds its own then.
      }
      lock.lock();
      if (!item) {
        wanted_[static_cast<size_t>(type)] = false;
        continue;
      }
      stock_[static_cast<size_t>(type)].push_back(std::move(item));
    }
  }

  GlobalManager& manager_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::array<std::vector<ItemPtr>, kObjectTypeCount> stock_;
  std::array<bool, kObjectTypeCount> wanted_{};
  std::vector<std::thread> helpers_;
};

void GlobalManager::ValidateVersion(uint32_t version) {
  if (version != 0) throw std_error::Error("Invalid file version.", 0, std_error::SEVERITY_ERROR);
}

bool GlobalManager::MustBeSaved(uint32_t id, const ItemPtr& item) {
  if (!item->is_filter()) return true;
  return id == kRootFilterId || item->as_filter()->get_PermanentIDP_FILTER_PERMANENT();
}

// ---- saving ---------------------------------------------------------------------------------

void GlobalManager::Save(_data::Archive& archive) const {
  ManagerLock lock(*this);
  std::vector<ItemPtr> items;
  {
    std::lock_guard<std::mutex> guard(mapLock_);
    items.reserve(static_cast<size_t>(items_.size()));
    for (const auto& [id, item] : items_) {
      if (MustBeSaved(id, item)) items.push_back(item);
    }
  }
  archive << static_cast<uint32_t>(0);
  SaveProperties(archive);
  archive << static_cast<uint32_t>(items.size());

  auto write = [&items](_data::Archive& out, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      out << static_cast<uint32_t>(items[i]->type_id());
      items[i]->Save(out);
    }
  };
  // A large model is written in runs of records on helper threads, each
  // into an archive of its own; the runs are then joined in order, so the
  // bytes are those of a write in one go.
  const unsigned cores = std::thread::hardware_concurrency();
  if (items.size() < kHelpersFrom || cores < 2) {
    write(archive, 0, items.size());
    return;
  }
  const size_t runs = std::min<size_t>(cores, 4);
  std::vector<_data::Archive> parts(runs);
  std::vector<std::exception_ptr> errors(runs);
  std::vector<std::thread> helpers;
  for (size_t run = 1; run < runs; ++run) {
    helpers.emplace_back([&, run] {
      try {
        write(parts[run], items.size() * run / runs, items.size() * (run + 1) / runs);
      } catch (...) {
        errors[run] = std::current_exception();
      }
    });
  }
  try {
    write(parts[0], 0, items.size() / runs);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  for (const _data::Archive& part : parts) archive.Write(part.Bytes().data(), part.Bytes().size());
}

namespace {

// Runs work; an error it throws leaves with the data file's path in front
// of its text ("loaded" or "saved" as doing says), keeping its class and code.
template <class Work>
auto NamingFile(const std::string& path, const char* doing, Work work) {
  try {
    return work();
  } catch (std_error::Error& error) {
    error.Clarify("The data file \"%s\" cannot be %s", path.c_str(), doing);
    throw;
  }
}

}  // namespace

void GlobalManager::SaveDataFile(const std::string& path, const std::string& comment) const {
  NamingFile(path, "saved", [&] {
    _data::Archive archive = _data::Archive::OpenFile(path, _data::Archive::store);
    archive.WriteString(comment);
    Save(archive);
    archive.Close();
  });
}

// ---- loading --------------------------------------------------------------------------------

ItemPtr GlobalManager::DoLoadItem(_data::Archive& archive, ItemStock* stock) {
  const uint32_t code = archive.ReadU32();
  const ObjectType type =
      code <= static_cast<uint32_t>(kObjectTypeCount) ? Int2ObjectType(static_cast<int>(code)) : otInvalid;
  ItemPtr item = stock != nullptr ? stock->Take(type) : CreateItem(type);
  item->Load(archive);
  item->put_TypeID4318(static_cast<uint8_t>(type));
  item->put_TypeName4317(ObjectTypeName(type));

  const uint32_t id = item->id();
  if (id == 0 || id == kNoParent) throw std_error::Error("Invalid item id.", 0, std_error::SEVERITY_ERROR);
  // Taking such a list apart would read as deleting the group.
  if (StoredChildren(item).Contains(id)) {
    throw std_error::Error("A group of the file holds itself.", 0, std_error::SEVERITY_ERROR);
  }
  // The roots are what every walk of the tree starts from.
  if ((id == kRootGroupId && type != otGroup) || (id == kRootFilterId && type != otFilter)) {
    throw std_error::Error("Invalid item type.", 0, std_error::SEVERITY_ERROR);
  }
  return item;
}

void GlobalManager::Load(_data::Archive& archive) { LoadModel(archive, false); }

void GlobalManager::LoadModel(_data::Archive& archive, bool toEnd) {
  const uint32_t version = archive.ReadU32();
  ValidateVersion(version);

  _data::PersistentData properties;
  properties.LoadProperties(archive);

  const uint32_t count = archive.ReadU32();
  archive.CheckCount(count, kSmallestItemRecord);
  std::vector<ItemPtr> read;
  read.reserve(count);
  {
    const unsigned cores = std::thread::hardware_concurrency();
    std::unique_ptr<ItemStock> stock;
    if (count >= kHelpersFrom && cores > 1) stock = std::make_unique<ItemStock>(*this, std::min(cores - 1, 4u));
    for (uint32_t i = 0; i < count; ++i) {
      archive.SetObjectSchema(version);
      read.push_back(DoLoadItem(archive, stock.get()));
    }
  }
  if (toEnd) archive.RequireEnd();

  // Of records with one id the first counts. Each record was read whole,
  // so those after a duplicate started where they should.
  std::vector<std::pair<uint32_t, size_t>> order;
  order.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) order.emplace_back(read[i]->id(), i);
  std::sort(order.begin(), order.end());
  std::vector<char> dropped(read.size(), 0);
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i].first != order[i - 1].first) continue;
    dropped[order[i].second] = 1;
    LogError(std_error::Error("Duplicate item id. Item ignored.", 0, std_error::SEVERITY_ERROR), order[i].first);
  }
  std::vector<ItemPtr> loaded;
  loaded.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    if (dropped[i] == 0) loaded.push_back(std::move(read[i]));
  }
  read.clear();
  const ItemIndex index(loaded);
  ReturnStrays(loaded, index);
  const bool whole = IsWholeTree(loaded, index);

  // Everything was read: from here on the file replaces the open model.
  try {
    Reset();
  } catch (...) {
    // The old tree is dropped whatever stopping it said.
  }
  {
    ManagerLock lock(*this);
    std::vector<LoadedNumber> numbers;
    std::vector<LoadedString> strings;
    for (const auto& [id, property] : properties.GetNumberProps()) numbers.push_back({id, property.value});
    for (const auto& [id, property] : properties.GetStringProps()) strings.push_back({id, property.value});
    InstallLoaded(numbers, strings);
    InstallLoadedItems(loaded);
    if (!whole) RepairTree();
  }
  if (!GetPassiveMode()) FireInitialUpdate();
}

void GlobalManager::InstallLoadedItems(const std::vector<ItemPtr>& items) {
  ManagerLock lock(*this);
  std::vector<ItemPtr> old;
  {
    std::lock_guard<std::mutex> guard(mapLock_);
    items_.ForEach([&](uint32_t, ItemPtr& item) { old.push_back(item); });
    RemoveAllFromMap();
    rootGroup_ = nullptr;
    rootFilter_ = nullptr;
  }
  for (const ItemPtr& item : old) item->SetAttached(false);
  old.clear();

  ItemPtr group;
  ItemPtr filter;
  for (const ItemPtr& item : items) {
    if (item->id() == kRootGroupId) group = item;
    if (item->id() == kRootFilterId) filter = item;
  }
  for (const ItemPtr& item : items) StoreItem(item);

  if (!group) {
    group = CreateItem(otGroup);
    group->put_TypeID4318(otGroup);
    group->put_TypeName4317(ObjectTypeName(otGroup));
    group->set_id(kRootGroupId);
    group->as_group()->put_name("Groups");
    StoreItem(group);
  }
  if (!filter) {
    filter = CreateItem(otFilter);
    filter->put_TypeID4318(otFilter);
    filter->put_TypeName4317(ObjectTypeName(otFilter));
    filter->set_id(kRootFilterId);
    filter->as_group()->put_name("Filters");
    // As every filter that comes from a file is.
    filter->as_filter()->put_PermanentIDP_FILTER_PERMANENT(true);
    StoreItem(filter);
  }
  group->set_parent_id(kNoParent);
  filter->set_parent_id(kNoParent);
  std::lock_guard<std::mutex> guard(mapLock_);
  rootGroup_ = group;
  rootFilter_ = filter;
}

_data::Archive GlobalManager::OpenDataFile(const std::string& path, std::string& comment) {
  _data::Archive archive = _data::Archive::OpenFile(path, _data::Archive::load);
  archive.RequireNotBlank();
  comment = archive.ReadString();
  return archive;
}

std::string GlobalManager::LoadDataFile(const std::string& path) {
  return NamingFile(path, "loaded", [&] {
    std::string comment;
    _data::Archive archive = OpenDataFile(path, comment);
    LoadModel(archive, true);
    return comment;
  });
}

// ---- merging --------------------------------------------------------------------------------

void GlobalManager::Merge(_data::Archive& archive) {
  GlobalManager source;
  source.SetPassiveMode(true);
  source.Load(archive);
  Merge(source);
}

void GlobalManager::MergeDataFile(const std::string& path) {
  GlobalManager source;
  source.SetPassiveMode(true);
  NamingFile(path, "loaded", [&] {
    std::string comment;
    _data::Archive archive = OpenDataFile(path, comment);
    source.LoadModel(archive, true);
  });
  Merge(source);
}
