/*
 * Keeps a bag of properties in two halves: the values, which each bag owns, and their descriptions
 * (kinds, limits, flags, names), which sit in a layout that bags can share. A Register call only
 * parks its entry in pending_ and returns a reference for the caller to fill in; Settle later
 * moves the bag to the next layout and puts the value at the matching position. Lookups find an
 * id's index in the layout and use the same index in the value vectors. Larger changes unpack the
 * bag into collections, edit those and repack them. Helpers that take no lock themselves count on
 * the caller holding lock_, which is recursive because locked methods call each other.
 */
#include "core/model/base_data.h"

#include <algorithm>

#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "core/model/meta_property.h"
#include "core/model/xml_saver.h"
#include "system/text.h"

namespace _data {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- properties --------------------------------------------------------------------------

std::string NumberProperty::AsString() const {
  // The integer kinds meet after the switch, where g_meta_props may have a text for this
  // property's number. Without one the number is printed in decimal. The other kinds return their
  // text at once and never reach that lookup.
  int32_t number = 0;
  switch (kind) {
    case ptByte:
      number = value.AsByte();
      break;
    case ptShort:
      number = value.AsShort();
      break;
    case ptLong:
      number = value.AsLong();
      break;
    case ptFloat:
      return FormatFixed(value.AsFloat());
    case ptDouble:
      return FormatFixed(value.AsDouble());
    case ptTime:
      return FormatMomentOrEmpty("%c", value.AsTime());
    case ptBool:
      return value.AsBool() ? "Yes" : "No";
    default:
      number = value.AsLong();
      break;
  }
  std::string text;
  if (g_meta_props.FindText(static_cast<int32_t>(id), static_cast<uint32_t>(number), text)) return text;
  return FormatSigned(number);
}

void NumberProperty::SaveXML(XmlSaver& saver) const {
  // A time is exported as readable text under the type name "time"; other kinds write their kind
  // as a number.
  if (kind == ptTime) {
    saver.SetProperty("type", "time");
    const int32_t time = value.AsTime();
    saver.SetProperty("value", FormatMomentOrEmpty("%d %b %Y, %X", time));
    return;
  }
  saver.SetProperty("type", static_cast<int32_t>(kind));
  switch (kind) {
    case ptByte:
      saver.SetProperty("value", static_cast<uint32_t>(value.AsByte()));
      break;
    case ptShort:
      saver.SetProperty("value", static_cast<int32_t>(value.AsShort()));
      break;
    case ptFloat:
      saver.SetProperty("value", value.AsFloat());
      break;
    case ptDouble:
      saver.SetProperty("value", value.AsDouble());
      break;
    case ptBool:
      saver.SetProperty("value", static_cast<int32_t>(value.AsBool() ? 1 : 0));
      break;
    default:
      saver.SetProperty("value", value.AsLong());
      break;
  }
}

// Only kind and value count; limits, flags and the used mark do not. Times are compared as longs
// by the default case. Floats follow the language's ==, so 0.0 equals -0.0 and a NaN differs even
// from itself.
bool NumberProperty::operator==(const NumberProperty& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case ptByte:
      return value.AsByte() == other.value.AsByte();
    case ptShort:
      return value.AsShort() == other.value.AsShort();
    case ptFloat:
      return value.AsFloat() == other.value.AsFloat();
    case ptDouble:
      return value.AsDouble() == other.value.AsDouble();
    case ptBool:
      return value.AsBool() == other.value.AsBool();
    default:
      return value.AsLong() == other.value.AsLong();
  }
}

// Goes through the assignment, so that a copy made either way follows the same rule for longText.
StringProperty::StringProperty(const StringProperty& other) : IXmlWriter(other), AbstractProperty(other) {
  *this = other;
}

StringProperty& StringProperty::operator=(const StringProperty& other) {
  if (this == &other) return *this;
  AbstractProperty::operator=(other);
  value = other.value;
  exact = other.exact;
  validate = other.validate;
  notEmpty = other.notEmpty;
  trim = other.trim;
  password = other.password;
  // A copied password loses its longText mark. Code that must keep the mark copies the fields with
  // CopyMeta instead.
  longText = other.password ? false : other.longText;
  maxLength = other.maxLength;
  used = other.used;
  return *this;
}

// The mask has a fixed length, so it shows neither how long the password is nor whether it is
// empty.
std::string StringProperty::AsString() const { return password ? "********" : value; }

void StringProperty::SaveXML(XmlSaver& saver) const {
  saver.SetProperty("type", "bstr");
  // An export is read by people and programs the password is not for.
  if (password) {
    saver.SetProperty("value", AsString());
    return;
  }
  // XML readers turn a line break inside an attribute into a blank. Text with a "\n" therefore
  // goes into the node's body, and the attribute holds only the marker "__text__".
  if (value.find('\n') != std::string::npos) {
    saver.SetProperty("value", "__text__");
    saver.SetNodeText(value.c_str());
  } else {
    saver.SetProperty("value", value);
  }
}

// ---- the layout ------------------------------------------------------------------------

namespace {

// Every field but the value, verbatim (a StringProperty copy drops the long
// text mark of a password; a layout keeps what it was given).
bool SameMeta(const NumberProperty& a, const NumberProperty& b) {
  // The value is left out of the comparison, which is what lets bags with different values share
  // one layout.
  return a.flag1 == b.flag1 && a.flag2 == b.flag2 && a.persistent == b.persistent && a.elementType == b.elementType &&
         a.kind == b.kind && a.limited == b.limited && a.minimum == b.minimum && a.maximum == b.maximum &&
         a.used == b.used && a.id == b.id;
}

bool SameMeta(const StringProperty& a, const StringProperty& b) {
  return a.flag1 == b.flag1 && a.flag2 == b.flag2 && a.persistent == b.persistent && a.elementType == b.elementType &&
         a.exact == b.exact && a.validate == b.validate && a.notEmpty == b.notEmpty && a.trim == b.trim &&
         a.password == b.password && a.longText == b.longText && a.maxLength == b.maxLength && a.used == b.used;
}

// Leaves to.value as it is. A new field of StringProperty has to be added here and in SameMeta, or
// layouts will lose it or treat different entries as the same.
void CopyMeta(StringProperty& to, const StringProperty& from) {
  to.flag1 = from.flag1;
  to.flag2 = from.flag2;
  to.persistent = from.persistent;
  to.elementType = from.elementType;
  to.exact = from.exact;
  to.validate = from.validate;
  to.notEmpty = from.notEmpty;
  to.trim = from.trim;
  to.password = from.password;
  to.longText = from.longText;
  to.maxLength = from.maxLength;
  to.used = from.used;
}

// The position of id in sorted ids, or npos.
size_t IndexOf(const std::vector<uint32_t>& ids, uint32_t id) {
  // In {3, 7, 9}, 7 is found at 1. For 8 the search stops at the 9, which is not equal, and the
  // result is npos.
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  return it != ids.end() && *it == id ? static_cast<size_t>(it - ids.begin()) : std::string::npos;
}

// Where id stands or would have to be inserted: in {3, 7, 9} both 8 and 9 give 2. The caller must
// compare the id at that place to tell the two cases apart.
size_t InsertionPoint(const std::vector<uint32_t>& ids, uint32_t id) {
  return static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
}

// A bag's values grow a few at a time while its classes register them: most
// bags are made once and keep their size, so what is reserved stays near
// what is used.
template <class T>
void MakeRoomForOne(std::vector<T>& values, size_t step) {
  // With a step of 8, a full vector of 16 asks for room for 24. Left to itself, a vector commonly
  // grows by a factor of its size.
  if (values.size() == values.capacity()) values.reserve(values.size() + step);
}

// Registrations a layout remembers at most; beyond, bags that register
// unusual sets get layouts of their own.
constexpr size_t kMaxTransitions = 32;

}  // namespace

// What one registration (or the making of an absent id) adds to a layout.
struct BaseData::Registration {
  bool isString = false;
  bool named = true;  // false: an id made by a write or a load keeps its name
  uint32_t id = 0;
  stdl::SharedString name;
  NumberProperty number;
  StringProperty string;

  // The values are not compared: two classes that register the same property with different
  // defaults still arrive at the same layout.
  bool SameAs(const Registration& other) const {
    return isString == other.isString && named == other.named && id == other.id && name == other.name &&
           (isString ? SameMeta(string, other.string) : SameMeta(number, other.number));
  }
};

// A layout that bags point to is not changed any more; a change makes a new one. The ids in each
// list are sorted and match the neighbouring list by index. Layouts remember their successors:
// registering 5 and then 9 leads from the empty layout to {5} and on to {5, 9}, and the next bag
// doing the same can follow that path without building anything. Registering 9 before 5 takes
// another path to a separate layout of equal content.
struct BaseData::Layout {
  std::vector<uint32_t> numberIds;  // sorted; numbers in the same order
  std::vector<NumberProperty> numbers;
  std::vector<uint32_t> stringIds;
  std::vector<StringProperty> strings;
  std::vector<uint32_t> nameIds;
  std::vector<stdl::SharedString> names;

  Layout() = default;
  Layout(const Layout& other)
      : numberIds(other.numberIds),
        numbers(other.numbers),
        stringIds(other.stringIds),
        nameIds(other.nameIds),
        names(other.names) {
    // Copied field by field, because copying a StringProperty would drop the longText mark of a
    // password. The remembered transitions are not taken along: they belong to the layout they
    // start from.
    strings.resize(other.strings.size());
    for (size_t i = 0; i < strings.size(); ++i) CopyMeta(strings[i], other.strings[i]);
  }
  Layout& operator=(const Layout&) = delete;

  bool SameContent(const Layout& other) const {
    // Equal id lists also mean equal lengths, so the loops below can use one index for both
    // layouts.
    if (numberIds != other.numberIds || stringIds != other.stringIds || nameIds != other.nameIds ||
        names != other.names) {
      return false;
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (!SameMeta(numbers[i], other.numbers[i])) return false;
    }
    for (size_t i = 0; i < strings.size(); ++i) {
      if (!SameMeta(strings[i], other.strings[i])) return false;
    }
    return true;
  }

  // This layout with registration applied; the same registration on the
  // same layout gives the same shared result.
  std::shared_ptr<const Layout> Next(const Registration& registration) const {
    {
      std::lock_guard<std::mutex> guard(transitionLock_);
      for (const auto& [key, next] : transitions_) {
        if (key.SameAs(registration)) return next;
      }
    }
    // Built outside the lock, so that other threads can look up transitions meanwhile. Another
    // thread may finish the same step first, which is why the list is searched again before the
    // new layout is added.
    auto made = std::make_shared<Layout>(*this);
    made->Apply(registration);
    std::lock_guard<std::mutex> guard(transitionLock_);
    for (const auto& [key, next] : transitions_) {
      if (key.SameAs(registration)) return next;  // another thread was first
    }
    // Once the list is full the new layout is still returned, but not remembered: the next bag
    // taking this step builds its own. This bounds what a layout keeps alive.
    if (transitions_.size() < kMaxTransitions) transitions_.emplace_back(registration, made);
    return made;
  }

  // Changes the layout in place, so it may only run on a fresh copy that no bag points to yet.
  void Apply(const Registration& registration) {
    const uint32_t id = registration.id;
    if (registration.isString) {
      StringProperty meta;
      CopyMeta(meta, registration.string);
      const size_t at = InsertionPoint(stringIds, id);
      if (at < stringIds.size() && stringIds[at] == id) {
        CopyMeta(strings[at], meta);
      } else {
        stringIds.insert(stringIds.begin() + static_cast<ptrdiff_t>(at), id);
        strings.insert(strings.begin() + static_cast<ptrdiff_t>(at), meta);
        // The insert copied meta and may have dropped its longText mark; this puts the fields back
        // as registered.
        CopyMeta(strings[at], meta);
      }
    } else {
      NumberProperty meta = registration.number;
      // Layouts hold no values. The registered default goes into the bag's own vector in Settle.
      meta.value = {};
      const size_t at = InsertionPoint(numberIds, id);
      if (at < numberIds.size() && numberIds[at] == id) {
        numbers[at] = meta;
      } else {
        numberIds.insert(numberIds.begin() + static_cast<ptrdiff_t>(at), id);
        numbers.insert(numbers.begin() + static_cast<ptrdiff_t>(at), meta);
      }
    }
    // An id made by a write or a load brings no name, and a name known from earlier stays in
    // place.
    if (!registration.named) return;
    const size_t at = InsertionPoint(nameIds, id);
    if (at < nameIds.size() && nameIds[at] == id) {
      names[at] = registration.name;
    } else {
      nameIds.insert(nameIds.begin() + static_cast<ptrdiff_t>(at), id);
      names.insert(names.begin() + static_cast<ptrdiff_t>(at), registration.name);
    }
  }

  static const std::shared_ptr<const Layout>& Empty() {
    // Built on first use, so bags that are themselves static objects, such as NullData, find it
    // ready whatever the order of initialisation.
    static const std::shared_ptr<const Layout> empty = std::make_shared<const Layout>();
    return empty;
  }

 private:
  // Bags see their layout as const, yet Next has to record transitions in it; this lock guards
  // that list alone.
  mutable std::mutex transitionLock_;
  mutable std::vector<std::pair<Registration, std::shared_ptr<const Layout>>> transitions_;
};

// ---- the bag ----------------------------------------------------------------------------

const BaseData BaseData::NullData;

BaseData::BaseData() : layout_(Layout::Empty()) {}

BaseData::BaseData(const BaseData& other) {
  Guard guard(other.lock_);
  // A registration still pending in other is applied first, so the copy gets it as a normal entry
  // and starts with nothing pending. The owner and the listener are copied as well.
  other.Settle();
  layout_ = other.layout_;
  numberValues_ = other.numberValues_;
  stringValues_ = other.stringValues_;
  owner_ = other.owner_;
  listener_ = other.listener_;
}

BaseData& BaseData::operator=(const BaseData& other) {
  if (this == &other) return *this;
  // Copy the other bag under its lock only, then install under ours: two
  // bags assigned to each other on two threads cannot deadlock.
  BaseData copy(other);
  Guard guard(lock_);
  // A registration of this bag that was still waiting is dropped. Kept, it would later be applied
  // on top of the copied content.
  pending_.reset();
  layout_ = std::move(copy.layout_);
  numberValues_ = std::move(copy.numberValues_);
  stringValues_ = std::move(copy.stringValues_);
  owner_ = copy.owner_;
  listener_ = copy.listener_;
  return *this;
}

BaseData::~BaseData() = default;

// One used Registration per thread is kept for the next Register call, which saves an allocation
// for each property while a bag is being set up.
thread_local std::unique_ptr<BaseData::Registration> BaseData::spareRegistration_;

std::unique_ptr<BaseData::Registration> BaseData::NewRegistration() {
  if (std::unique_ptr<Registration> spare = std::move(spareRegistration_)) {
    *spare = Registration();
    return spare;
  }
  return std::make_unique<Registration>();
}

// Applies the waiting registration, if there is one. It is const because readers call it too; what
// they see is the same bag, only brought up to date. The reference a Register call returned ends
// here, since the registration behind it is moved out and reused. Registering an id the bag
// already has replaces its value by the registered one.
void BaseData::Settle() const {
  if (!pending_) return;
  std::unique_ptr<Registration> registration = std::move(pending_);
  // Its destructor hands the registration back on every way out, an exception included. If the
  // thread already holds a spare, this one is simply freed.
  struct Recycle {
    std::unique_ptr<Registration>& registration;
    ~Recycle() {
      if (!spareRegistration_) spareRegistration_ = std::move(registration);
    }
  } recycle{registration};
  const Layout& before = *layout_;
  const uint32_t id = registration->id;
  if (registration->isString) {
    // Looked up in the old layout, because the new one has the id in either case. It decides
    // between overwriting a value and inserting one, which keeps the value vector as long as the
    // id list.
    const bool had = IndexOf(before.stringIds, id) != std::string::npos;
    // The value is taken out before Next, which may store the registration as a key. Left inside,
    // one bag's default text would stay in the shared layout.
    std::string value = std::move(registration->string.value);
    registration->string.value.clear();
    std::shared_ptr<const Layout> next = before.Next(*registration);
    const size_t at = IndexOf(next->stringIds, id);
    if (had) {
      stringValues_[at] = std::move(value);
    } else {
      MakeRoomForOne(stringValues_, 4);
      stringValues_.insert(stringValues_.begin() + static_cast<ptrdiff_t>(at), std::move(value));
    }
    layout_ = std::move(next);
  } else {
    const bool had = IndexOf(before.numberIds, id) != std::string::npos;
    const NumberPropertyData value = registration->number.value;
    registration->number.value = {};
    std::shared_ptr<const Layout> next = before.Next(*registration);
    const size_t at = IndexOf(next->numberIds, id);
    if (had) {
      numberValues_[at] = value;
    } else {
      MakeRoomForOne(numberValues_, 8);
      numberValues_.insert(numberValues_.begin() + static_cast<ptrdiff_t>(at), value);
    }
    layout_ = std::move(next);
  }
}

// Gives the index of id in numberValues_, adding an unnamed entry when it is absent. The listener
// is told before the entry exists and while the lock is held. Register calls do not come through
// here, so they are not reported. The index holds only until the next change of the layout.
size_t BaseData::NumberSlot(uint32_t id) {
  Settle();
  size_t at = IndexOf(layout_->numberIds, id);
  if (at != std::string::npos) return at;
  if (listener_ != nullptr) listener_->OnAdd(owner_, id);
  pending_ = NewRegistration();
  pending_->named = false;
  pending_->id = id;
  Settle();
  return IndexOf(layout_->numberIds, id);
}

size_t BaseData::StringSlot(uint32_t id) {
  Settle();
  size_t at = IndexOf(layout_->stringIds, id);
  if (at != std::string::npos) return at;
  if (listener_ != nullptr) listener_->OnAdd(owner_, id);
  pending_ = NewRegistration();
  pending_->isString = true;
  pending_->named = false;
  pending_->id = id;
  Settle();
  return IndexOf(layout_->stringIds, id);
}

// Joins descriptions and values into collections that can be edited freely. It settles first, so a
// following Repack under the same lock does not meet a waiting registration.
BaseData::Stores BaseData::Unpack() const {
  Settle();
  Stores stores{{owner_, listener_}, {owner_, listener_}, {}};
  const Layout& layout = *layout_;
  for (size_t i = 0; i < layout.numberIds.size(); ++i) {
    NumberProperty property = layout.numbers[i];
    property.value = numberValues_[i];
    stores.numbers.add(layout.numberIds[i], property);
  }
  for (size_t i = 0; i < layout.stringIds.size(); ++i) {
    // Added empty and then filled in place, since a copied StringProperty would lose the longText
    // mark of a password.
    stores.strings.add(layout.stringIds[i], StringProperty());
    StringProperty& property = *stores.strings.Find(layout.stringIds[i]);
    CopyMeta(property, layout.strings[i]);
    property.value = stringValues_[i];
  }
  for (size_t i = 0; i < layout.nameIds.size(); ++i) stores.names.add(layout.nameIds[i], layout.names[i]);
  return stores;
}

// Rebuilds layout and values from the collections. They must deliver their ids in ascending order,
// because IndexOf does a binary search on the resulting lists.
void BaseData::Repack(const Stores& stores) {
  auto made = std::make_shared<Layout>();
  std::vector<NumberPropertyData> numbers;
  std::vector<std::string> strings;
  numbers.reserve(static_cast<size_t>(stores.numbers.size()));
  strings.reserve(static_cast<size_t>(stores.strings.size()));
  for (const auto& [id, property] : stores.numbers) {
    made->numberIds.push_back(id);
    made->numbers.push_back(property);
    made->numbers.back().value = {};
    numbers.push_back(property.value);
  }
  made->strings.resize(static_cast<size_t>(stores.strings.size()));
  size_t i = 0;
  for (const auto& [id, property] : stores.strings) {
    made->stringIds.push_back(id);
    CopyMeta(made->strings[i++], property);
    strings.push_back(property.value);
  }
  for (const auto& [id, name] : stores.names) {
    made->nameIds.push_back(id);
    made->names.push_back(name);
  }
  // If only values changed, the old layout stays, and with it the sharing and the quick path in
  // UpdateFrom.
  if (!made->SameContent(*layout_)) layout_ = std::move(made);
  numberValues_ = std::move(numbers);
  stringValues_ = std::move(strings);
}

bool BaseData::ReadNumberEntry(uint32_t id, NumberProperty& property) const {
  Settle();
  const size_t at = IndexOf(layout_->numberIds, id);
  if (at == std::string::npos) return false;
  property = layout_->numbers[at];
  property.value = numberValues_[at];
  return true;
}

// The id must be in the layout and nothing may be pending, as after a ReadNumberEntry that
// returned true under the same lock; the index is not checked here.
void BaseData::WriteNumberEntry(uint32_t id, const NumberProperty& property) {
  const size_t at = IndexOf(layout_->numberIds, id);
  numberValues_[at] = property.value;
  if (SameMeta(layout_->numbers[at], property)) return;
  // The layout may be shared with other bags, so a changed description goes into a copy that only
  // this bag uses.
  auto made = std::make_shared<Layout>(*layout_);
  made->numbers[at] = property;
  made->numbers[at].value = {};
  layout_ = std::move(made);
}

bool BaseData::ReadStringEntry(uint32_t id, StringProperty& property) const {
  Settle();
  const size_t at = IndexOf(layout_->stringIds, id);
  if (at == std::string::npos) return false;
  CopyMeta(property, layout_->strings[at]);
  property.value = stringValues_[at];
  return true;
}

void BaseData::WriteStringEntry(uint32_t id, const StringProperty& property) {
  const size_t at = IndexOf(layout_->stringIds, id);
  stringValues_[at] = property.value;
  if (SameMeta(layout_->strings[at], property)) return;
  auto made = std::make_shared<Layout>(*layout_);
  CopyMeta(made->strings[at], property);
  layout_ = std::move(made);
}

// Replaces everything, the owner and the listener included, where UpdateFrom and AppendWith keep
// this bag's own.
void BaseData::AssignFrom(const BaseData& other) { BaseData::operator=(other); }

void BaseData::UpdateFrom(const BaseData& other) {
  if (this == &other) return;
  BaseData copy(other);
  Guard guard(lock_);
  Settle();
  // Compares pointers, not contents: bags that went through the same registrations usually meet
  // here. Layouts that are equal but separate take the longer way below, through the collections.
  if (copy.layout_ == layout_) {
    // The same ids and entries: only the values can differ.
    numberValues_ = std::move(copy.numberValues_);
    stringValues_ = std::move(copy.stringValues_);
    return;
  }
  Stores stores = Unpack();
  const Stores theirs = copy.Unpack();
  stores.strings.UpdateFrom(theirs.strings);
  stores.numbers.UpdateFrom(theirs.numbers);
  stores.names.UpdateFrom(theirs.names);
  Repack(stores);
}

// Works like UpdateFrom, except that the += of the collections decides what happens to an id both
// bags hold.
void BaseData::AppendWith(const BaseData& other) {
  if (this == &other) return;
  BaseData copy(other);
  Guard guard(lock_);
  Stores stores = Unpack();
  const Stores theirs = copy.Unpack();
  stores.strings += theirs.strings;
  stores.numbers += theirs.numbers;
  stores.names += theirs.names;
  Repack(stores);
}

// Goes through the names in ascending id order and ignores case, so of two equal names the lower
// id wins. When nothing matches, id keeps what it held. Names outlive their values, so an id whose
// property was removed can still be found.
bool BaseData::FindPropertyID(const char* name, uint32_t& id) const {
  if (name == nullptr) return false;
  Guard guard(lock_);
  Settle();
  const Layout& layout = *layout_;
  for (size_t i = 0; i < layout.nameIds.size(); ++i) {
    if (bastrel::EqualsNoCase(layout.names[i].str(), name)) {
      id = layout.nameIds[i];
      return true;
    }
  }
  return false;
}

void BaseData::SaveXML(XmlSaver& saver) const { SavePropertiesXML(saver, nullptr); }

// An empty list writes no property at all; only the null pointer passed by SaveXML means all of
// them.
void BaseData::SaveNamedXML(XmlSaver& saver, std::span<const std::string_view> names) const {
  SavePropertiesXML(saver, &names);
}

void BaseData::SavePropertiesXML(XmlSaver& saver, const std::span<const std::string_view>* names) const {
  // A snapshot of the values written: the hooks run without the bag's lock.
  std::shared_ptr<const Layout> layout;
  std::vector<std::pair<size_t, NumberPropertyData>> numbers;
  std::vector<std::pair<size_t, std::string>> strings;
  {
    Guard guard(lock_);
    Settle();
    layout = layout_;
    // Names must match exactly here, case included, unlike in FindPropertyID. An id without a name
    // is never picked from a list.
    const auto wanted = [&](uint32_t id) {
      if (names == nullptr) return true;
      const size_t at = IndexOf(layout->nameIds, id);
      return at != std::string::npos && std::find(names->begin(), names->end(), layout->names[at].str()) != names->end();
    };
    if (names == nullptr) {
      numbers.reserve(layout->numberIds.size());
      strings.reserve(layout->stringIds.size());
    }
    for (size_t i = 0; i < layout->numberIds.size(); ++i)
      if (wanted(layout->numberIds[i])) numbers.emplace_back(i, numberValues_[i]);
    for (size_t i = 0; i < layout->stringIds.size(); ++i)
      if (wanted(layout->stringIds[i])) strings.emplace_back(i, stringValues_[i]);
  }
  // The shared layout pointer keeps the descriptions alive, and the indexes valid, even if another
  // thread changes the bag meanwhile. Numbers come first, then strings, each in ascending id
  // order.
  for (const auto& [i, value] : numbers) {
    NumberProperty property = layout->numbers[i];
    property.value = value;
    OnSaveElement(layout->numberIds[i], property, &saver);
  }
  for (auto& [i, value] : strings) {
    StringProperty property;
    CopyMeta(property, layout->strings[i]);
    property.value = std::move(value);
    OnSaveElement(layout->stringIds[i], property, &saver);
  }
}

// The name is looked up in the bag at this moment and not taken from the snapshot, so this takes
// the bag's lock again for a short while.
void BaseData::OnSaveElement(uint32_t id, const IXmlWriter& property, XmlSaver* saver) const {
  saver->AddNodePush("Property");
  saver->SetProperty("id", id);
  saver->SetProperty("name", GetPropertyName(id));
  property.SaveXML(*saver);
  saver->NodePop();
}

// The defaults accept every write unchanged. An override can alter the value through the
// reference, and what it leaves there is stored; returning false cancels the write.
bool BaseData::OnBeforeSetString(uint32_t, std::string&) { return true; }
bool BaseData::OnBeforeSetByte(uint32_t, uint8_t&) { return true; }
bool BaseData::OnBeforeSetShort(uint32_t, int16_t&) { return true; }
bool BaseData::OnBeforeSetLong(uint32_t, int32_t&) { return true; }
bool BaseData::OnBeforeSetFloat(uint32_t, float&) { return true; }
bool BaseData::OnBeforeSetDouble(uint32_t, double&) { return true; }
bool BaseData::OnBeforeSetTime(uint32_t, int32_t&) { return true; }

// The returned reference points into pending_, so the caller has to finish setting limits and the
// default before any other call that settles this bag. No hook and no listener is involved.
NumberProperty& BaseData::RegisterNumber(const char* name, uint32_t id, NumberPropertyType kind, bool limited) {
  Guard guard(lock_);
  Settle();
  pending_ = NewRegistration();
  pending_->id = id;
  pending_->name = stdl::SharedString(name);
  pending_->number = NumberProperty(id, kind);
  pending_->number.limited = limited;
  return pending_->number;
}

NumberProperty& BaseData::RegisterBool(const char* name, uint32_t id) {
  // Held across both steps: the inner call gives up its own guard on return, and another thread
  // could settle the registration before the limits are set.
  Guard guard(lock_);
  NumberProperty& property = RegisterNumber(name, id, ptBool, true);
  property.minimum.Set<uint8_t>(0);
  property.maximum.Set<uint8_t>(1);
  return property;
}

NumberProperty& BaseData::RegisterIPPort(const char* name, uint32_t id, int32_t defaultPort) {
  Guard guard(lock_);
  NumberProperty& property = RegisterNumber(name, id, ptLong, true);
  property.minimum.Set<int32_t>(1);
  property.maximum.Set<int32_t>(65535);
  // The default is stored as given; it is not compared with the limits of 1 to 65535 here.
  property.value.Set<int32_t>(defaultPort);
  return property;
}

StringProperty& BaseData::RegisterString(const char* name, uint32_t id, bool notEmpty, int maxLength, bool password) {
  Guard guard(lock_);
  Settle();
  pending_ = NewRegistration();
  pending_->isString = true;
  pending_->id = id;
  pending_->name = stdl::SharedString(name);
  StringProperty& property = pending_->string;
  property.notEmpty = notEmpty;
  property.maxLength = maxLength;
  // -1 stands for no maximum length. Any other maximum, or the demand for a text, switches
  // validation on.
  property.validate = notEmpty || maxLength != -1;
  property.password = password;
  return property;
}

StringProperty& BaseData::RegisterString(const char* name, uint32_t id, const char* defaultText, int maxLength,
                                         bool password) {
  Guard guard(lock_);
  Settle();
  pending_ = NewRegistration();
  pending_->isString = true;
  pending_->id = id;
  pending_->name = stdl::SharedString(name);
  StringProperty& property = pending_->string;
  // A null default becomes an empty text. In this form only a maximum above 0 switches validation
  // on, so 0 and -1 both leave it off.
  property.value = defaultText != nullptr ? defaultText : "";
  property.maxLength = maxLength;
  property.validate = maxLength > 0;
  property.password = password;
  return property;
}

// Reading never adds an entry: an unknown id gives a default value, which looks the same as a
// stored one. Callers that need the difference ask Contains.
NumberPropertyData BaseData::GetNumber(uint32_t id) const {
  Guard guard(lock_);
  Settle();
  const size_t at = IndexOf(layout_->numberIds, id);
  return at != std::string::npos ? numberValues_[at] : NumberPropertyData{};
}

NumberProperty BaseData::GetNumberProp(uint32_t id) const {
  Guard guard(lock_);
  NumberProperty property;
  if (!ReadNumberEntry(id, property)) return NumberProperty{};
  return property;
}

std::string BaseData::GetString(uint32_t id) const {
  Guard guard(lock_);
  Settle();
  const size_t at = IndexOf(layout_->stringIds, id);
  return at != std::string::npos ? stringValues_[at] : std::string{};
}

StringProperty BaseData::GetStringProp(uint32_t id) const {
  Guard guard(lock_);
  StringProperty property;
  if (!ReadStringEntry(id, property)) return StringProperty{};
  // What a copy of the stored property would be.
  return StringProperty(property);
}

std::string BaseData::GetPropertyName(uint32_t id) const {
  Guard guard(lock_);
  Settle();
  const size_t at = IndexOf(layout_->nameIds, id);
  return at != std::string::npos ? layout_->names[at].str() : std::string{};
}

// Returns a copy that the caller owns. The lock is held from the type check to the copy, so the
// property cannot disappear in between. An id held both as a number and as a string has type 3 and
// ends in the default case.
std::unique_ptr<AbstractProperty> BaseData::GetAbstractProp(uint32_t id) const {
  Guard guard(lock_);
  switch (TypeOf(id)) {
    case 1:
      return GetNumberProp(id).Clone();
    case 2:
      return GetStringProp(id).Clone();
    case 0:
      throw std_error::InternalError("Not registered variable");
    default:
      throw std_error::InternalError("Unknown variable type");
  }
}

bool BaseData::HasPropertyName(uint32_t id) const {
  Guard guard(lock_);
  Settle();
  return IndexOf(layout_->nameIds, id) != std::string::npos;
}

// Bit 1 stands for numbers and bit 2 for strings, in the mask as in the result. With mask 3 an id
// held only as a string gives 2, and an unknown id gives 0.
uint16_t BaseData::Contains(uint32_t id, uint16_t mask) const {
  Guard guard(lock_);
  Settle();
  uint16_t found = 0;
  if ((mask & 1) != 0 && IndexOf(layout_->numberIds, id) != std::string::npos) found |= 1;
  if ((mask & 2) != 0 && IndexOf(layout_->stringIds, id) != std::string::npos) found |= 2;
  return found;
}

uint16_t BaseData::TypeOf(uint32_t id) const { return Contains(id, 3); }

// Stores value unless it is already there or the hook refuses, and tells whether it was stored. An
// absent id is created by the first lookup, so it exists afterwards even when the result is false.
template <class V>
bool BaseData::SetNumberAt(uint32_t id, V value, bool (BaseData::*hook)(uint32_t, V&)) {
  {
    Guard guard(lock_);
    const V current = numberValues_[NumberSlot(id)].template Get<V>();
    // Compares bytes, not numbers: a NaN with the same bits counts as unchanged, while -0.0 over
    // 0.0 is a change.
    if (std::memcmp(&current, &value, sizeof(V)) == 0) return false;
  }
  // The hook runs without the bag's lock: it may take its item's lock.
  if (!(this->*hook)(id, value)) return false;
  Guard guard(lock_);
  // The index is looked up anew, because the hook or another thread may have added or removed
  // entries while the lock was free.
  numberValues_[NumberSlot(id)].Set(value);
  return true;
}

// Follows the same steps as SetNumberAt: compare, ask the hook without the lock, then find the
// slot again and store what the hook left in value.
bool BaseData::SetString(uint32_t id, std::string value) {
  {
    Guard guard(lock_);
    if (stringValues_[StringSlot(id)] == value) return false;
  }
  if (!OnBeforeSetString(id, value)) return false;
  Guard guard(lock_);
  stringValues_[StringSlot(id)] = std::move(value);
  return true;
}

bool BaseData::SetByte(uint32_t id, uint8_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetByte); }
bool BaseData::SetShort(uint32_t id, int16_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetShort); }
bool BaseData::SetLong(uint32_t id, int32_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetLong); }
bool BaseData::SetFloat(uint32_t id, float value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetFloat); }
bool BaseData::SetDouble(uint32_t id, double value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetDouble); }
bool BaseData::SetTime(uint32_t id, int32_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetTime); }
bool BaseData::SetBool(uint32_t id, bool value) {
  // Written as a 32-bit 0 or 1 through the hook for longs, so an override of OnBeforeSetLong sees
  // booleans as well.
  return SetNumberAt(id, static_cast<int32_t>(value ? 1 : 0), &BaseData::OnBeforeSetLong);
}

bool BaseData::Remove(uint32_t id) {
  Guard guard(lock_);
  Stores stores = Unpack();
  // The strings are tried only if no number was removed, so an id held in both forms loses the
  // number and keeps the string. Its name stays in either case.
  const bool removed = stores.numbers.Remove(id) || stores.strings.Remove(id);
  Repack(stores);
  return removed;
}

void BaseData::RemoveAll() {
  Guard guard(lock_);
  Stores stores = Unpack();
  stores.numbers.RemoveAll();
  stores.strings.RemoveAll();
  Repack(stores);
}

// Goes through this bag's ids only: {1, 2} equals {1, 2, 3} if the shared values match, but not
// the other way round. Names and descriptions are ignored, apart from the kind of a number.
bool BaseData::IsEqual(const BaseData& other, const Collection<uint32_t>& excluded) const {
  if (this == &other) return true;
  // The other bag is copied under its own lock before ours is taken, so the two locks are not held
  // together.
  BaseData copy(other);
  Guard guard(lock_);
  Settle();
  const Layout& mine = *layout_;
  const Layout& theirs = *copy.layout_;
  for (size_t i = 0; i < mine.stringIds.size(); ++i) {
    const uint32_t id = mine.stringIds[i];
    if (excluded.Contains(id)) continue;
    const size_t at = IndexOf(theirs.stringIds, id);
    if (at == std::string::npos || stringValues_[i] != copy.stringValues_[at]) return false;
  }
  for (size_t i = 0; i < mine.numberIds.size(); ++i) {
    const uint32_t id = mine.numberIds[i];
    if (excluded.Contains(id)) continue;
    const size_t at = IndexOf(theirs.numberIds, id);
    if (at == std::string::npos) return false;
    NumberProperty a = mine.numbers[i];
    a.value = numberValues_[i];
    NumberProperty b = theirs.numbers[at];
    b.value = copy.numberValues_[at];
    if (!(a == b)) return false;
  }
  return true;
}

// The mark is part of the layout, so setting it usually moves this bag to a layout of its own. An
// unknown id changes nothing.
void BaseData::MarkUsed(uint32_t id) {
  Guard guard(lock_);
  Stores stores = Unpack();
  if (NumberProperty* number = stores.numbers.Find(id)) number->used = true;
  if (StringProperty* text = stores.strings.Find(id)) text->used = true;
  Repack(stores);
}

void BaseData::ResetUsedFlag() {
  Guard guard(lock_);
  Stores stores = Unpack();
  stores.numbers.ForEach([](uint32_t, NumberProperty& property) { property.used = false; });
  stores.strings.ForEach([](uint32_t, StringProperty& property) { property.used = false; });
  Repack(stores);
}

// The last step of a sweep: ResetUsedFlag clears the marks, MarkUsed sets them for the ids still
// wanted, and this drops the rest. Names stay. The callbacks remove the entry being visited, which
// ForEach has to allow.
void BaseData::RemoveUnused() {
  Guard guard(lock_);
  Stores stores = Unpack();
  stores.numbers.ForEach([&stores](uint32_t id, NumberProperty& property) {
    if (!property.used) stores.numbers.Remove(id);
  });
  stores.strings.ForEach([&stores](uint32_t id, StringProperty& property) {
    if (!property.used) stores.strings.Remove(id);
  });
  Repack(stores);
}

// Takes no lock, so the caller has to hold it. The callbacks get references into the bag and its
// layout and must not add or remove entries while the loops run.
void BaseData::VisitLaidOut(
    const std::function<void(uint32_t, const NumberProperty&, const NumberPropertyData&)>& number,
    const std::function<void(uint32_t, const StringProperty&, const std::string&)>& text) const {
  Settle();
  const Layout& layout = *layout_;
  for (size_t i = 0; i < layout.numberIds.size(); ++i) number(layout.numberIds[i], layout.numbers[i], numberValues_[i]);
  for (size_t i = 0; i < layout.stringIds.size(); ++i) text(layout.stringIds[i], layout.strings[i], stringValues_[i]);
}

// The result is detached from the bag: changing it has no effect on the stored properties. The
// same goes for the strings and the names below.
Collection<NumberProperty> BaseData::GetNumberProps() const {
  Guard guard(lock_);
  return Unpack().numbers;
}

Collection<StringProperty> BaseData::GetStringProps() const {
  Guard guard(lock_);
  return Unpack().strings;
}

Collection<stdl::SharedString> BaseData::GetNames() const {
  Guard guard(lock_);
  return Unpack().names;
}

void BaseData::SetStoreListener(uint32_t owner, ICollectionEventListener* listener) {
  Guard guard(lock_);
  owner_ = owner;
  listener_ = listener;
}

// Takes both collections under one lock, so they show the same moment. Separate calls of
// GetNumberProps and GetStringProps could have a write between them.
void BaseData::TakeSnapshot(Collection<NumberProperty>& numbers, Collection<StringProperty>& strings) const {
  Guard guard(lock_);
  Stores stores = Unpack();
  numbers = std::move(stores.numbers);
  strings = std::move(stores.strings);
}

// Writes straight into the slots without asking the OnBeforeSet hooks. Ids the bag lacks are added
// without a name, and ids missing from the lists keep their values. One lock covers it all, so
// other threads do not see a half-loaded bag.
void BaseData::InstallLoaded(const std::vector<LoadedNumber>& numbers, const std::vector<LoadedString>& strings) {
  Guard guard(lock_);
  for (const LoadedNumber& number : numbers) numberValues_[NumberSlot(number.id)] = number.value;
  for (const LoadedString& text : strings) stringValues_[StringSlot(text.id)] = text.value;
}

void BaseData::SavePersistent(Archive& archive) const {
  Guard guard(lock_);
  Settle();
  const Layout& layout = *layout_;
  uint32_t count = 0;
  // The count goes ahead of the records, and the stream has no other mark for their end. It must
  // use the same persistent test as the loop below, or the loader would lose its place.
  for (const NumberProperty& property : layout.numbers) count += property.persistent ? 1 : 0;
  archive << count;
  for (size_t i = 0; i < layout.numberIds.size(); ++i) {
    if (!layout.numbers[i].persistent) continue;
    archive << layout.numberIds[i];
    // All bytes of a number are written whatever its kind, so each record has the same size and
    // the loader needs no type to read it.
    archive.Write(numberValues_[i].bytes, sizeof numberValues_[i].bytes);
  }
  count = 0;
  for (const StringProperty& property : layout.strings) count += property.persistent ? 1 : 0;
  archive << count;
  for (size_t i = 0; i < layout.stringIds.size(); ++i) {
    if (!layout.strings[i].persistent) continue;
    archive << layout.stringIds[i];
    archive.WriteString(stringValues_[i]);
  }
}

// ---- archive form -----------------------------------------------------------------------

void PersistentData::SaveProperties(Archive& archive) const { SavePersistent(archive); }

void PersistentData::LoadProperties(Archive& archive) {
  // A number record is a u32 id and eight value bytes. The smallest string record is a u32 id and
  // the single length byte of an empty text.
  constexpr size_t kNumberRecord = 4 + 8;
  constexpr size_t kSmallestStringRecord = 4 + 1;

  const uint32_t numberCount = archive.ReadU32();
  // Must come before the vector is sized: with 100 bytes left at most 8 records can follow, and a
  // larger count from a damaged file fails here instead of allocating for it.
  archive.CheckCount(numberCount, kNumberRecord);
  std::vector<LoadedNumber> numbers(numberCount);
  for (LoadedNumber& number : numbers) {
    number.id = archive.ReadU32();
    archive.Read(number.value.bytes, sizeof number.value.bytes);
  }

  const uint32_t stringCount = archive.ReadU32();
  archive.CheckCount(stringCount, kSmallestStringRecord);
  std::vector<LoadedString> strings(stringCount);
  for (LoadedString& text : strings) {
    text.id = archive.ReadU32();
    text.value = archive.ReadString();
  }

  // The bag is touched only after both lists have been read whole, so a stream that ends early or
  // is damaged leaves its properties as they were.
  InstallLoaded(numbers, strings);
}

}  // namespace _data
