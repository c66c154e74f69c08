/*
 * Tests checks against lists of stored conditions and keeps, for each filter, the list of checks
 * that pass. SetConditions and Load only mark a filter dirty; the next get_childs runs Rebuild,
 * which walks the source group and puts each check through TestProto. Between rebuilds,
 * OnPropChanged moves single checks in or out of a top filter and tells the manager. rebuildLock_
 * covers a whole computation or single-check update, while childLock_ covers just the access to
 * the member list and is taken inside it. Conditions have a lock of their own and are handed out
 * as copies.
 */
#include "core/model/filter_item.h"

#include <locale.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "core/model/archive.h"
#include "core/model/global_manager.h"
#include "core/model/meta_property.h"
#include "system/text.h"

namespace {

// atoi/atol as users know them: leading blanks, a sign, digits, and the
// rest ignored; no digits give 0. Out of range values stop at the bounds
// instead of being undefined.
int64_t ReadInteger(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    // Stopping at one past INT32_MAX keeps the 64-bit value from overflowing on long digit strings
    // and serves both signs: "-9999999999" becomes -2147483648, while "9999999999" is cut to
    // 2147483647 below.
    if (value > INT32_MAX) {
      value = static_cast<int64_t>(INT32_MAX) + 1;
      break;
    }
  }
  value = negative ? -value : value;
  if (value > INT32_MAX) return INT32_MAX;
  return value;
}

// atof in the C locale, whatever locale the process runs in: condition
// values are stored texts and must mean the same everywhere.
double ReadReal(const std::string& text) {
  // Made once, on first use, and kept for the life of the process, since each real-valued
  // condition needs it.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
  return strtod_l(text.c_str(), nullptr, c);
}

// The property's value is on the left and the condition's on the right, so fcGreater asks whether
// the check's value is the greater one. Types without a case here, fcContains among them, give
// false.
template <class V>
bool Compare(V left, V right, int32_t type) {
  switch (type) {
    case fcEqual:
      return left == right;
    case fcGreater:
      return left > right;
    case fcGreaterOrEqual:
      return left >= right;
    case fcLess:
      return left < right;
    case fcLessOrEqual:
      return left <= right;
    default:
      return false;
  }
}

}  // namespace

// ---- IFilterCondition -----------------------------------------------------------------------

IFilterCondition::IFilterCondition() {
  RegisterNumber("Condition Interrelation", IDP_FILTERCOND_INTERRELATION, _data::ptLong, false);
  RegisterNumber("Condition Type", IDP_FILTERCOND_TYPE, _data::ptLong, false);
  RegisterNumber("Condition Property ID", IDP_FILTERCOND_PROPID, _data::ptLong, false);
  RegisterString("Condition Property Name", IDP_FILTERCOND_NAME, false, -1, false);
  // A new condition is taken as it reads.
  RegisterBool("Condition Positive", IDP_FILTERCOND_POSITIVE).value.Set<int32_t>(1);
  RegisterString("Condition Property Value", IDP_FILTERCOND_VALUE, false, -1, false);
}

IFilterCondition::IFilterCondition(const IFilterCondition& other)
    : _data::BaseData(other), _data::PersistentData(other), ISerializable() {}

IFilterCondition& IFilterCondition::operator=(const IFilterCondition& other) {
  if (this != &other) _data::BaseData::operator=(other);
  return *this;
}

// ---- IFilterItem ----------------------------------------------------------------------------

IFilterItem::IFilterItem() {
  // -1 means no source group: Rebuild then finds no matches and InScope refuses every check.
  _data::NumberProperty& group = RegisterNumber("Filter GroupID", IDP_FILTER_GROUPID, _data::ptLong, false);
  group.value.Set<int32_t>(-1);
  RegisterBool("Filter Recursive", IDP_FILTER_RECURSIVE);
  RegisterBool("Filter Hidden", IDP_FILTER_HIDDEN);
  RegisterBool("Filter ReadOnly", IDP_FILTER_READONLY);
  RegisterBool("Filter Permanent", IDP_FILTER_PERMANENT);
  RegisterBool("Filter Top", IDP_FILTER_TOP);
}

FilterConditions IFilterItem::GetConditions() const {
  // The caller gets a copy, so a test can run through the conditions without holding the lock
  // while another thread replaces them.
  std::lock_guard<std::mutex> guard(conditionLock_);
  return conditions_;
}

void IFilterItem::SetConditions(const FilterConditions& conditions) {
  // Copied before the lock is taken; after the swap this local holds the old list, which is freed
  // once the lock is released.
  FilterConditions copies(conditions.begin(), conditions.end());
  {
    std::lock_guard<std::mutex> guard(conditionLock_);
    conditions_.swap(copies);
  }
  // Set after the new list is in place: a rebuild started by this flag must find the new
  // conditions, not the old ones.
  dirty_.store(true);
}

void IFilterItem::SaveFilterRecord(_data::Archive& archive) const {
  // The order is fixed by LoadFilterRecord: the group part, read back as one string, then the
  // properties, the number of conditions and the conditions themselves.
  IGroupItem::Save(archive);
  SaveProperties(archive);
  const FilterConditions conditions = GetConditions();
  archive << static_cast<uint32_t>(conditions.size());
  for (const IFilterCondition& condition : conditions) condition.Save(archive);
}

void IFilterItem::LoadFilterRecord(_data::Archive& archive) {
  const std::string name = archive.ReadString();
  LoadProperties(archive);
  const uint32_t count = archive.ReadU32();
  // A condition's record holds at least its two property counts.
  archive.CheckCount(count, 2 * sizeof(uint32_t));
  // Conditions are read into a local list and handed over at the end, so a read that throws
  // halfway leaves the former conditions in place. The properties have already been replaced by
  // then.
  FilterConditions conditions(count);
  for (IFilterCondition& condition : conditions) condition.Load(archive);
  put_name(name);
  SetConditions(conditions);
}

// ---- FilterItem: members --------------------------------------------------------------------

FilterItem::FilterItem(GlobalManager& manager) : ICommonItem(manager) {}

ItemPtr FilterItem::operator[](uint32_t id) const { return GetManager().GetItem(id); }

ChildList FilterItem::RawChildren() const {
  // Gives the list as it stands, without a rebuild. Code that holds rebuildLock_ must use this and
  // not get_childs, which could enter Rebuild and lock the same mutex a second time.
  std::lock_guard<std::mutex> guard(childLock_);
  return children_;
}

ChildList FilterItem::get_childs() const {
  // The list is computed on demand, so this const reader may change the members, and may have
  // sub-filters deleted, before it returns.
  if (dirty_.load()) const_cast<FilterItem*>(this)->Rebuild();
  return RawChildren();
}

void FilterItem::OnNewChild(uint32_t id) {
  std::lock_guard<std::mutex> guard(childLock_);
  children_.Add(id);
}

void FilterItem::Rebuild() {
  // Sub-filters the last computation made go from the container once the
  // rebuild lock is released: deleting takes the container lock, which a
  // reader of get_childs may hold while it waits for this rebuild.
  std::vector<uint32_t> doomed;
  {
    std::lock_guard<std::mutex> rebuild(rebuildLock_);
    // Cleared first: a change of conditions during the computation asks
    // for another one.
    if (!dirty_.exchange(false)) return;

    // Collects what the new list must lose: checks, ids whose item no longer exists, and
    // sub-filters that are neither top nor permanent. Only the last are also doomed, because
    // checks belong to their groups and merely leave the filter.
    std::vector<uint32_t> dropped;
    for (uint32_t child : RawChildren()) {
      ItemPtr item = GetManager().GetItem(child);
      IFilterItem* filter = item && item->is_filter() ? item->as_filter() : nullptr;
      if (filter != nullptr) {
        if (filter->get_TopFilterIDP_FILTER_TOP() || filter->get_PermanentIDP_FILTER_PERMANENT()) continue;
        doomed.push_back(child);
      }
      dropped.push_back(child);
    }

    std::vector<uint32_t> matches;
    const int32_t source = get_GroupID4511();
    ItemPtr group = source != -1 ? GetManager().GetItem(static_cast<uint32_t>(source)) : ItemPtr();
    // The source must be a plain group. With a missing group or a filter as source, matches stays
    // empty and the filter keeps just its top and permanent sub-filters.
    if (group && group->is_group() && !group->is_filter()) {
      // A top filter looks into sub-groups when recursive; others see the
      // group's own checks.
      const bool deep = get_TopFilterIDP_FILTER_TOP() && get_RecursiveIDP_FILTER_RECURSIVE();
      // The result of the callback says whether the walk goes below the item: never into a filter,
      // into a sub-group only when deep.
      group->as_group()->WalkBelow([&](const ItemPtr& item, size_t) {
        if (item->is_filter()) return false;
        if (item->is_group()) return deep;
        if (item->is_proto() && TestProto(*item)) matches.push_back(item->id());
        return false;
      });
    }

    // The tests are done by now, so childLock_ is held just for the exchange and readers see
    // either the old list or the new one.
    std::lock_guard<std::mutex> guard(childLock_);
    // Removals come first because a check that still matches is in both lists: with members 5 and
    // 7 and matches 7 and 9, both 5 and 7 go, then 7 and 9 are added.
    for (uint32_t id : dropped) children_.Remove(id);
    for (uint32_t id : matches) children_.Add(id);
  }
  for (uint32_t id : doomed) {
    // Caught for each sub-filter, so one that cannot be deleted is logged and the others are still
    // tried.
    try {
      GetManager().DeleteItem(id);
    } catch (const std_error::Error& error) {
      GetManager().LogError(error, id);
    }
  }
}

bool FilterItem::InScope(uint32_t id) const {
  // Answers for one check what the walk in Rebuild decides for the whole group, so the two must
  // keep the same rules on depth and on filters in between.
  const int32_t source = get_GroupID4511();
  if (source == -1) return false;
  ItemPtr item = GetManager().GetItem(id);
  if (!item) return false;
  uint32_t parent = item->parent_id();
  // A direct child of the source is in reach of any filter; going further up is for recursive top
  // filters.
  if (parent == static_cast<uint32_t>(source)) return true;
  if (!get_TopFilterIDP_FILTER_TOP() || !get_RecursiveIDP_FILTER_RECURSIVE()) return false;
  // Remembers the ids passed on the way up, so that a loop of parents ends the climb. With source
  // 3 and a check in group 7, itself in group 3, the climb goes 7, then 3, and succeeds.
  std::set<uint32_t> seen{id};
  while (parent != kNoParent && seen.insert(parent).second) {
    if (parent == static_cast<uint32_t>(source)) return true;
    ItemPtr up = GetManager().GetItem(parent);
    // The chain must consist of plain groups: a missing parent or a filter before the source is
    // reached puts the check out of reach.
    if (!up || !up->is_group() || up->is_filter()) return false;
    parent = up->parent_id();
  }
  return false;
}

void FilterItem::OnPropChanged(uint32_t id) {
  // Held to the end, so that no rebuild replaces the members between the membership test and the
  // change made from it.
  std::lock_guard<std::mutex> rebuild(rebuildLock_);
  // A dirty filter needs no single update, as the coming rebuild tests every check in reach again.
  // Filters that are not top do not follow single changes.
  if (!get_TopFilterIDP_FILTER_TOP() || dirty_.load()) return;
  ItemPtr item = GetManager().GetItem(id);
  if (!item || !item->is_proto()) return;

  const bool member = RawChildren().Contains(id);
  // A check that left the source group's reach leaves the filter too.
  const bool passes = InScope(id) && TestProto(*item);
  if (member && !passes) {
    RemoveProto(id);
  } else if (!member && passes) {
    {
      std::lock_guard<std::mutex> guard(childLock_);
      children_.Add(id);
    }
    // Sent after childLock_ is released but with rebuildLock_ still held.
    GetManager().Fire_OnFilterItemAppeared(this->id(), id);
  }
}

void FilterItem::RemoveProto(uint32_t id) {
  bool removed = false;
  {
    std::lock_guard<std::mutex> guard(childLock_);
    removed = children_.Remove(id);
  }
  // Told only when the id really was a member, so a second removal of the same check sends
  // nothing. childLock_ is free again by now.
  if (removed) GetManager().Fire_OnFilterItemGone(this->id(), id);
}

void FilterItem::OnDeleteItems(const std::vector<uint32_t>&, const std::set<uint32_t>& going) {
  // Collected first from a copy of the list, because OnDeleteItem changes the members as it goes.
  std::vector<uint32_t> held;
  for (uint32_t member : RawChildren()) {
    if (going.count(member) != 0) held.push_back(member);
  }
  for (uint32_t id : held) OnDeleteItem(id);
}

void FilterItem::OnDeleteItem(uint32_t id) {
  try {
    // Two cases share this method: another item is going and leaves the list, or this filter
    // itself is going.
    if (id != this->id()) {
      RemoveProto(id);
      return;
    }
    // The filter goes: its own sub-filters go with it (top ones too, which
    // would otherwise stay behind without a parent); members only leave.
    for (uint32_t child : RawChildren()) {
      ItemPtr item = GetManager().GetItem(child);
      // The parent is compared as well, so a filter that is listed here but belongs elsewhere is
      // not deleted.
      if (item && item->is_filter() && item->parent_id() == this->id()) {
        GetManager().DeleteItem(child);
      }
      // Taken after DeleteItem, not around it: the mutex is not recursive, and a deletion that
      // came back to this filter through RemoveProto would wait for it forever.
      std::lock_guard<std::mutex> guard(childLock_);
      children_.Remove(child);
    }
  } catch (std_error::Error& error) {
    error.Clarify("Failed to delete group.");
    // Rethrows the caught object itself, with the clarification added and its own type kept.
    throw;
  }
}

// ---- FilterItem: sub-filters ----------------------------------------------------------------

uint32_t FilterItem::AddFilter(uint32_t groupId) {
  GlobalManager& manager = GetManager();
  ItemPtr group = manager.GetItem(groupId);
  // Only a plain group can be a source; kNoParent tells the caller that no sub-filter was made.
  if (!group || !group->is_group() || group->is_filter()) return kNoParent;

  const uint32_t id = manager.NewItem(this->id(), otFilter);
  ItemPtr item = manager.GetItem(id);
  IFilterItem* filter = item->as_filter();
  // Copies this filter's conditions and also marks the new filter dirty, which makes the
  // get_childs call below compute its members. The source group and the top flag must therefore be
  // set before that call.
  filter->SetConditions(GetConditions());
  filter->put_GroupID4511(static_cast<int32_t>(groupId));
  filter->put_RecursiveIDP_FILTER_RECURSIVE(get_RecursiveIDP_FILTER_RECURSIVE());
  filter->put_name(group->as_group()->get_name());
  filter->put_ReadOnlyIDP_FILTER_READONLY(true);
  // Neither permanent nor top: the next Rebuild of this filter drops and deletes it, and Save
  // leaves it out.
  filter->put_PermanentIDP_FILTER_PERMANENT(false);
  filter->put_TopFilterIDP_FILTER_TOP(false);
  // The sub-filter stays only if some check of the group passes. It is listed among the members
  // after this test; an empty one is deleted again.
  if (!filter->get_childs().empty()) {
    OnNewChild(id);
    return id;
  }
  manager.DeleteItem(id);
  return kNoParent;
}

bool FilterItem::DoFindParentFilter(uint32_t id, uint32_t target, uint32_t& out) const {
  // Searches depth first with a stack of its own; visited keeps filters that list each other from
  // being walked forever. The output is set only when a filter holding the target is found.
  std::set<uint32_t> visited;
  std::vector<uint32_t> pending{id};
  while (!pending.empty()) {
    const uint32_t next = pending.back();
    pending.pop_back();
    if (!visited.insert(next).second) continue;
    ItemPtr item = GetManager().GetItem(next);
    if (!item || !item->is_filter()) continue;
    const ChildList children = item->as_group()->get_childs();
    if (children.Contains(target)) {
      out = next;
      return true;
    }
    // Pushed in reverse so that children are taken in list order: for 2 and 3 the stack gets 3,
    // then 2, and 2 with all below it is searched before 3.
    for (auto it = children.ids().rbegin(); it != children.ids().rend(); ++it) pending.push_back(*it);
  }
  return false;
}

void FilterItem::DoGetPermanentItems(uint32_t id, std::set<uint32_t>& ids) const {
  ItemPtr item = GetManager().GetItem(id);
  if (!item || !item->is_filter()) return;
  // Its own list is read without a rebuild. That loses nothing, since Rebuild never drops
  // permanent sub-filters. Only direct children are looked at.
  const ChildList children = item->id() == this->id() ? RawChildren() : item->as_group()->get_childs();
  for (uint32_t child : children) {
    ItemPtr sub = GetManager().GetItem(child);
    if (sub && sub->is_filter() && sub->as_filter()->get_PermanentIDP_FILTER_PERMANENT()) ids.insert(child);
  }
}

// ---- FilterItem: the tests ------------------------------------------------------------------

bool FilterItem::TestProto(const _data::BaseData& check) const { return TestProto(check, GetConditions()); }

bool FilterItem::TestProto(const _data::BaseData& check, const FilterConditions& conditions) {
  // Runs of conditions linked by OR are tested until one holds; a run in
  // which none holds ends the test with false.
  size_t at = 0;
  // A condition's link tells how it joins the next one, and the last one's link is not used. With
  // A linked by OR, then B and C, the first run is 0 to 1 and the second is 2 alone: (A or B) and
  // C.
  while (at < conditions.size()) {
    bool holds = false;
    size_t end = at;
    while (end + 1 < conditions.size() && conditions[end].get_Interrelation4500() == fiOr) ++end;
    for (size_t i = at; i <= end && !holds; ++i) holds = TestCondition(check, conditions[i]);
    if (!holds) return false;
    at = end + 1;
  }
  // A list without conditions also ends here, so it lets every check through.
  return true;
}

bool FilterItem::TestCondition(const _data::BaseData& check, const IFilterCondition& condition) {
  uint32_t id = 0;
  // A check without the named property fails the condition even when the condition is inverted,
  // because this return comes before the Positive flag is applied.
  if (!check.FindPropertyID(condition.get_Name4503().c_str(), id)) return false;
  // An id may hold a number and a text ("Port" and "Port Name"); its name
  // is the later registration's, the text's.
  const uint16_t kind = check.TypeOf(id);
  bool result = false;
  // The text bit is tested first, so an id that holds both a number and a text is compared by its
  // text.
  if ((kind & 2) != 0) {
    result = TestStringCondition(id, check, condition);
  } else if ((kind & 1) != 0) {
    result = TestNumericCondition(id, check, condition);
  } else {
    return false;
  }
  // A cleared flag turns the answer round, including a false that came from a type the value does
  // not support or from a date that could not be read.
  return condition.get_PositiveIDP_FILTERCOND_POSITIVE() ? result : !result;
}

bool FilterItem::TestStringCondition(uint32_t id, const _data::BaseData& check, const IFilterCondition& condition) {
  return TestStringValues(condition.get_Value4505(), check.GetString(id), condition.get_Type4501());
}

bool FilterItem::TestStringValues(const std::string& value, const std::string& text, int32_t type) {
  // Letter case does not count in either kind of text test. The condition's value is looked for
  // inside the check's text, not the other way round.
  if (type == fcContains) return bastrel::ToLower(text).find(bastrel::ToLower(value)) != std::string::npos;
  // The sign of the text comparison is compared with 0, so fcGreater holds when the check's text
  // sorts after the condition's value.
  return Compare(bastrel::CompareNoCase(text, value), 0, type);
}

bool FilterItem::TestNumericCondition(uint32_t id, const _data::BaseData& check, const IFilterCondition& condition) {
  const _data::NumberProperty property = check.GetNumberProp(id);
  const std::string text = condition.get_Value4505();
  const int32_t type = condition.get_Type4501();
  const _data::NumberPropertyData& value = property.value;

  // Enumerated values compare by their names.
  int64_t whole = 0;
  // Real numbers and times have no value names, so they skip the lookup.
  bool enumerable = true;
  switch (property.kind) {
    case _data::ptByte:
      whole = value.AsByte();
      break;
    case _data::ptShort:
      whole = value.AsShort();
      break;
    case _data::ptLong:
      whole = value.AsLong();
      break;
    case _data::ptBool:
      whole = value.AsBool() ? 1 : 0;
      break;
    default:
      enumerable = false;
      break;
  }
  std::string name;
  // Once a value has a name, the name alone is compared: a condition that gives the number behind
  // it is matched against the name as text.
  if (enumerable && _data::g_meta_props.FindText(static_cast<int32_t>(id), static_cast<uint32_t>(whole), name)) {
    return TestStringValues(text, name, type);
  }

  switch (property.kind) {
    case _data::ptByte:
      return Compare(value.AsByte(), static_cast<uint8_t>(ReadInteger(text)), type);
    case _data::ptShort:
      return Compare(value.AsShort(), static_cast<int16_t>(ReadInteger(text)), type);
    case _data::ptLong:
      return Compare(value.AsLong(), static_cast<int32_t>(ReadInteger(text)), type);
    case _data::ptFloat:
      // The condition is narrowed to float as well: 0.1 read as a double differs from a stored
      // float 0.1, and fcEqual would fail.
      return Compare(value.AsFloat(), static_cast<float>(ReadReal(text)), type);
    case _data::ptDouble:
      return Compare(value.AsDouble(), ReadReal(text), type);
    case _data::ptTime: {
      int64_t when = 0;
      // A condition that is not a readable date does not hold, whatever the comparison.
      if (!ParseDateTime(text, when)) return false;
      return Compare(static_cast<int64_t>(value.AsTime()), when, type);
    }
    case _data::ptBool:
      // Booleans know equality alone; a number other than 0 in the condition stands for true.
      return type == fcEqual && value.AsBool() == (ReadInteger(text) != 0);
    default:
      return false;
  }
}

bool FilterItem::ParseDateTime(const std::string& text, int64_t& seconds) {
  // Tried from top to bottom, and the first form that uses up the whole text wins. "2024-05-01
  // 10:30" fails the first two forms and is read by the third.
  static constexpr const char* kForms[] = {
      "%Y-%m-%d %H:%M:%S",
      "%Y-%m-%dT%H:%M:%S",
      "%Y-%m-%d %H:%M",
      "%Y-%m-%d",
      "%d %b %Y, %H:%M:%S",
      "%d %b %Y",
      "%x %X",
      "%x %H:%M",
      "%x",
      "%c",
  };
  const std::string trimmed = bastrel::Trim(text);
  if (trimmed.empty()) return false;
  for (const char* form : kForms) {
    // Cleared for each form, since a failed attempt may leave some fields filled. Fields a form
    // does not name stay 0, so a date alone means midnight.
    std::tm fields{};
    const char* end = strptime(trimmed.c_str(), form, &fields);
    if (end == nullptr || *end != '\0') continue;
    // Lets mktime find out whether daylight saving time applies on that date; the fields are taken
    // as local time.
    fields.tm_isdst = -1;
    seconds = static_cast<int64_t>(std::mktime(&fields));
    return true;
  }
  return false;
}

// ---- FilterItem: the record -----------------------------------------------------------------

void FilterItem::Save(_data::Archive& archive) const {
  // Load reads the same sequence. Properties are written here and once more within the filter
  // record, and both places must stay for the two methods to agree.
  SaveBaseRecord(archive);
  SaveProperties(archive);
  SaveFilterRecord(archive);
  // Only permanent sub-filters are stored. Member checks and temporary sub-filters are left out,
  // as Load marks the filter dirty and its checks are found again.
  ChildList permanent;
  for (uint32_t child : RawChildren()) {
    ItemPtr item = GetManager().GetItem(child);
    if (item && item->is_filter() && item->as_filter()->get_PermanentIDP_FILTER_PERMANENT()) permanent.Add(child);
  }
  permanent.Save(archive);
}

void FilterItem::Load(_data::Archive& archive) {
  LoadBaseRecord(archive);
  LoadProperties(archive);
  LoadFilterRecord(archive);
  // Read into a local list first, so that an error in the archive leaves the present members as
  // they were.
  ChildList children;
  children.Load(archive);
  // Every filter read from a file is permanent, the filters root too: a
  // root stored with 0 (earlier builds wrote it so) is written back with 1.
  // Nothing depends on the root's flag: it is saved whatever the flag says.
  put_PermanentIDP_FILTER_PERMANENT(true);
  {
    std::lock_guard<std::mutex> guard(childLock_);
    children_ = std::move(children);
  }
  // The list holds just the stored sub-filters so far; the next get_childs adds the matching
  // checks.
  dirty_.store(true);
}
