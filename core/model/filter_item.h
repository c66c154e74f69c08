// Filters: virtual groups whose members are the checks of one group (or of
// its subtree) that meet a list of conditions. Filters live under the
// container's filter root ("Filters", id 0xFFFFFFFE). Their members are
// computed, not stored: a filter tests the checks of its source group when it
// is rebuilt, and a top filter also follows status, state and property
// changes one check at a time, telling the host of checks that appear in it
// or leave it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/model/item.h"

constexpr uint32_t IDP_FILTERCOND_INTERRELATION = 4500;
constexpr uint32_t IDP_FILTERCOND_TYPE = 4501;
constexpr uint32_t IDP_FILTERCOND_PROPID = 4502;
constexpr uint32_t IDP_FILTERCOND_NAME = 4503;
constexpr uint32_t IDP_FILTERCOND_POSITIVE = 4504;
constexpr uint32_t IDP_FILTERCOND_VALUE = 4505;

constexpr uint32_t IDP_FILTER_GROUPID = 4511;
constexpr uint32_t IDP_FILTER_RECURSIVE = 4512;
constexpr uint32_t IDP_FILTER_HIDDEN = 4513;
constexpr uint32_t IDP_FILTER_READONLY = 4514;
constexpr uint32_t IDP_FILTER_PERMANENT = 4515;
constexpr uint32_t IDP_FILTER_TOP = 4516;

// How a condition links to the next one.
enum FilterInterrelation : int32_t {
  fiAnd = 0,
  fiOr = 1,
};

// How a condition compares the check's value (on the left) with its own.
enum FilterConditionType : int32_t {
  fcEqual = 0,
  fcGreater = 1,
  fcGreaterOrEqual = 2,
  fcLess = 3,
  fcLessOrEqual = 4,
  fcContains = 5,  // texts only
};

// One condition of a filter: the property it tests (found by name), how it
// compares, the value it compares with (as text), whether its result is
// negated and how it links to the next condition.
//
// Record layout: the property bag.
class IFilterCondition : public virtual _data::PersistentData, public ISerializable {
 public:
  IFilterCondition();
  IFilterCondition(const IFilterCondition& other);
  IFilterCondition& operator=(const IFilterCondition& other);
  ~IFilterCondition() override = default;

  DATA_LONG_ACCESSORS(Interrelation, 4500)
  DATA_LONG_ACCESSORS(Type, 4501)
  // Kept for the editor; the test goes by the name.
  DATA_LONG_ACCESSORS(PropID, 4502)
  DATA_STRING_ACCESSORS(Name, 4503)
  DATA_BOOL_ACCESSORS(Positive, IDP_FILTERCOND_POSITIVE)
  DATA_STRING_ACCESSORS(Value, 4505)

  void Load(_data::Archive& archive) override { LoadProperties(archive); }
  void Save(_data::Archive& archive) const override { SaveProperties(archive); }
};

using FilterConditions = std::vector<IFilterCondition>;

// A filter's data and its change interface.
//
// Record layout (the filter's part of its item record): the name; the
// property bag; u32 number of conditions; each condition's record.
class IFilterItem : public IGroupItem, public virtual _data::PersistentData {
 public:
  IFilterItem();

  DATA_LONG_ACCESSORS(GroupID, 4511)
  DATA_BOOL_ACCESSORS(Recursive, IDP_FILTER_RECURSIVE)
  DATA_BOOL_ACCESSORS(Hidden, IDP_FILTER_HIDDEN)
  DATA_BOOL_ACCESSORS(ReadOnly, IDP_FILTER_READONLY)
  DATA_BOOL_ACCESSORS(Permanent, IDP_FILTER_PERMANENT)
  DATA_BOOL_ACCESSORS(TopFilter, IDP_FILTER_TOP)

  // A copy of the conditions, in their order.
  FilterConditions GetConditions() const;
  // Replaces the conditions by copies of these; the members are computed
  // again at the next get_childs.
  void SetConditions(const FilterConditions& conditions);

  bool IsDirty() const { return dirty_.load(); }

  // A check's properties, status or state changed. Called on the thread
  // that dispatches the container's events, never on a worker thread.
  virtual void OnPropChanged(uint32_t id) = 0;
  virtual void OnStatusChanged(uint32_t id) = 0;
  virtual void OnStateChanged(uint32_t id) = 0;
  // Recomputes the members at the next get_childs.
  virtual void refresh() {}

 protected:
  void SaveFilterRecord(_data::Archive& archive) const;
  // Reads the whole part before anything changes.
  void LoadFilterRecord(_data::Archive& archive);

  // Set while the members must be computed again: by new conditions, a
  // refresh or a load. A new filter has no members until it gets conditions.
  mutable std::atomic<bool> dirty_{false};

 private:
  mutable std::mutex conditionLock_;
  FilterConditions conditions_;
};

// Object type 13.
//
// Record layout, in order: the item record (u32 id, u32 parent id); the
// property bag; the filter's part (the name, the property bag again, u32
// number of conditions, the conditions); the ids of the children that are
// permanent filters (u32 count, count x u32). Every filter read from a file
// is permanent, and the listed sub-filters are its first children.
//
// Threads: members are rebuilt and followed on the thread that dispatches
// the container's events; get_childs may be called on any thread. No lock
// of the filter is held while it calls into the container's tree
// operations.
class FilterItem : public ICommonItem, public IFilterItem {
 public:
  explicit FilterItem(GlobalManager& manager);

  void OnInitialUpdate() override {}
  void OnIdChange(uint32_t /*oldId*/, uint32_t /*newId*/) override {}
  // A deleted member leaves the filter (the host hears of it); when the
  // filter itself goes, its sub-filters go with it.
  void OnDeleteItem(uint32_t id) override;
  // Told of the ids among its members only.
  void OnDeleteItems(const std::vector<uint32_t>& ids, const std::set<uint32_t>& going) override;
  void Start() override {}
  void Stop() override {}
  void Hold(bool /*on*/) override {}
  bool OnProperties(void* /*parent*/, bool /*newItem*/, bool /*hostFlag*/) override { return false; }
  bool is_filter() const override { return true; }
  ObjectType type_id() const override { return otFilter; }
  IGroupItem* as_group() const override { return const_cast<FilterItem*>(this); }
  IFilterItem* as_filter() const override { return const_cast<FilterItem*>(this); }
  std::string name() const override { return get_name(); }

  // The members and sub-filters; computed again first when the filter is
  // dirty.
  ChildList get_childs() const override;
  ItemPtr operator[](uint32_t id) const override;
  uint32_t NewItem(ObjectType /*type*/) override { return 0xFFFFFFFF; }
  void CopyFrom(uint32_t /*source*/, bool /*recursive*/) override {}
  std::string type() const override { return "Filter"; }
  void OnNewChild(uint32_t id) override;

  // A top filter that is not dirty takes in a check of its scope that now
  // meets the conditions and lets go of a member that no longer does (or
  // left its scope).
  void OnPropChanged(uint32_t id) override;
  void OnStatusChanged(uint32_t id) override { OnPropChanged(id); }
  void OnStateChanged(uint32_t id) override { OnPropChanged(id); }
  void refresh() override { dirty_.store(true); }

  // ---- the tests ----

  // The conditions combined: OR binds tighter than AND, so the filter is
  // the AND of runs of conditions linked by OR. True without conditions.
  bool TestProto(const _data::BaseData& check) const;
  static bool TestProto(const _data::BaseData& check, const FilterConditions& conditions);
  // One condition; false when the check has no property of that name
  // (whatever "Condition Positive" says).
  static bool TestCondition(const _data::BaseData& check, const IFilterCondition& condition);
  static bool TestStringCondition(uint32_t id, const _data::BaseData& check, const IFilterCondition& condition);
  // Enumerated values compare by their names ("Status" by "OK", "Error"),
  // others by the property's kind.
  static bool TestNumericCondition(uint32_t id, const _data::BaseData& check, const IFilterCondition& condition);
  // Types 0-4 compare the texts without regard to case, 5 looks for value
  // in text; any other type is false.
  static bool TestStringValues(const std::string& value, const std::string& text, int32_t type);
  // A date and time as a user types it, in local time: the locale's date
  // and time, ISO 8601, or the exports' "%d %b %Y, %X". False when the text
  // is none of them.
  static bool ParseDateTime(const std::string& text, int64_t& seconds);

  // ---- sub-filters ----

  // Makes a read-only, non-permanent sub-filter for the group groupId with
  // this filter's conditions and "Filter Recursive"; keeps it only when it
  // has members. Returns its id, or 0xFFFFFFFF when it was dropped.
  uint32_t AddFilter(uint32_t groupId);
  // Looks through the filter tree below the filter id for a filter that
  // holds target; stores its id in out.
  bool DoFindParentFilter(uint32_t id, uint32_t target, uint32_t& out) const;
  // Adds the ids of the children of the filter id that are permanent
  // filters.
  void DoGetPermanentItems(uint32_t id, std::set<uint32_t>& ids) const;

  // Lets go of a member and tells the host.
  void RemoveProto(uint32_t id);
  // The children as they are, without computing anything.
  ChildList RawChildren() const;

  void Load(_data::Archive& archive) override;
  void Save(_data::Archive& archive) const override;

 private:
  uint32_t GroupId() const override { return id(); }

  void Rebuild();
  // Whether the check id lies where this filter looks: a child of the
  // source group, or, for a recursive top filter, anywhere below it.
  bool InScope(uint32_t id) const;

  mutable std::mutex childLock_;
  ChildList children_;
  // One rebuild at a time; never held while the container is called for a
  // tree operation.
  mutable std::mutex rebuildLock_;
};
