// Filters: virtual groups whose members are the checks that meet a list of
// conditions. Only what the container needs is here: the filter interface
// that the container's events call and the filter item itself, of which the
// container keeps the root of the filter tree ("Filters", id 0xFFFFFFFE).
// The conditions and the member tests come with the filter's own work.
#pragma once

#include <mutex>

#include "core/model/item.h"

constexpr uint32_t IDP_FILTER_GROUPID = 4511;
constexpr uint32_t IDP_FILTER_RECURSIVE = 4512;
constexpr uint32_t IDP_FILTER_HIDDEN = 4513;
constexpr uint32_t IDP_FILTER_READONLY = 4514;
constexpr uint32_t IDP_FILTER_PERMANENT = 4515;
constexpr uint32_t IDP_FILTER_TOP = 4516;

class IFilterItem : public IGroupItem, public virtual _data::PersistentData {
 public:
  IFilterItem();

  DATA_LONG_ACCESSORS(GroupID, 4511)
  DATA_BOOL_ACCESSORS(Recursive, IDP_FILTER_RECURSIVE)
  DATA_BOOL_ACCESSORS(Hidden, IDP_FILTER_HIDDEN)
  DATA_BOOL_ACCESSORS(ReadOnly, IDP_FILTER_READONLY)
  DATA_BOOL_ACCESSORS(Permanent, IDP_FILTER_PERMANENT)
  DATA_BOOL_ACCESSORS(TopFilter, IDP_FILTER_TOP)

  // A check's properties, status or state changed. Called on the thread
  // that dispatches the container's events, never on a worker thread.
  virtual void OnPropChanged(uint32_t id) = 0;
  virtual void OnStatusChanged(uint32_t id) = 0;
  virtual void OnStateChanged(uint32_t id) = 0;
  // Recomputes the members at the next get_childs.
  virtual void refresh() {}
};

// Object type 13.
//
// Record layout, in order: the item record (u32 id, u32 parent id); the
// property bag; the name; the property bag again (the filter's part); u32
// number of conditions; the conditions; the ids of the children that are
// permanent filters (u32 count, count x u32).
class FilterItem : public ICommonItem, public IFilterItem {
 public:
  explicit FilterItem(GlobalManager& manager);

  void OnInitialUpdate() override {}
  void OnIdChange(uint32_t /*oldId*/, uint32_t /*newId*/) override {}
  // A deleted child leaves the members (the host hears of it); when the
  // filter itself goes, its sub-filters go with it.
  void OnDeleteItem(uint32_t id) override;
  void Start() override {}
  void Stop() override {}
  void Hold(bool /*on*/) override {}
  bool OnProperties(void* /*parent*/, bool /*newItem*/, bool /*hostFlag*/) override { return false; }
  bool is_filter() const override { return true; }
  ObjectType type_id() const override { return otFilter; }
  IGroupItem* as_group() const override { return const_cast<FilterItem*>(this); }
  IFilterItem* as_filter() const override { return const_cast<FilterItem*>(this); }
  std::string name() const override { return get_name(); }

  ChildList get_childs() const override;
  ItemPtr operator[](uint32_t id) const override;
  uint32_t NewItem(ObjectType /*type*/) override { return 0xFFFFFFFF; }
  void CopyFrom(uint32_t /*source*/, bool /*recursive*/) override {}
  std::string type() const override { return "Filter"; }
  void OnNewChild(uint32_t id) override;

  void OnPropChanged(uint32_t /*id*/) override {}
  void OnStatusChanged(uint32_t id) override { OnPropChanged(id); }
  void OnStateChanged(uint32_t id) override { OnPropChanged(id); }

  // Conditions are not read yet: a record that holds any throws
  // std_error::Error.
  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

 private:
  uint32_t GroupId() const override { return id(); }

  mutable std::mutex childLock_;
  ChildList children_;
};
