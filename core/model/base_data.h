// The property bag: every item, alert, settings object and options page keeps
// its data as typed properties addressed by a numeric id, each with a
// registered name. Data classes register their properties in their
// constructors; items write the bag to the data file (PersistentData) and to
// XML (SaveXML).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/collection.h"
#include "core/model/shared_string.h"

namespace _data {

class Archive;
class XmlSaver;

// The kind of a number property and the width of its value.
enum NumberPropertyType : int32_t {
  ptByte = 0,    // unsigned 8-bit
  ptShort = 1,   // signed 16-bit
  ptLong = 2,    // signed 32-bit
  ptFloat = 3,   // 32-bit IEEE
  ptDouble = 4,  // 64-bit IEEE
  ptTime = 5,    // signed 32-bit seconds since 1970 UTC
  ptBool = 6,    // 8-bit, zero false
};

// The 8-byte value slot of a number property. A value sits in the low-order
// bytes (a double fills all eight); the bytes are kept least significant
// first, so they go to and come from a file unchanged. Every typed store
// clears the bytes above its width, so a value never carries bytes left over
// from a wider one.
struct NumberPropertyData {
  uint8_t bytes[8] = {};

  uint8_t AsByte() const { return bytes[0]; }
  int16_t AsShort() const { return Get<int16_t>(); }
  int32_t AsLong() const { return Get<int32_t>(); }
  float AsFloat() const { return Get<float>(); }
  double AsDouble() const { return Get<double>(); }
  int32_t AsTime() const { return Get<int32_t>(); }
  bool AsBool() const { return bytes[0] != 0; }

  // Stores value at its own width and clears the rest.
  template <class V>
  void Set(V value) {
    static_assert(sizeof(V) <= 8);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(V));
    for (int i = 0; i < 8; ++i) bytes[i] = i < static_cast<int>(sizeof(V)) ? static_cast<uint8_t>(bits >> (8 * i)) : 0;
  }
  template <class V>
  V Get() const {
    static_assert(sizeof(V) <= 8);
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(V); ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    V value;
    std::memcpy(&value, &bits, sizeof(V));
    return value;
  }

  friend bool operator==(const NumberPropertyData& a, const NumberPropertyData& b) {
    return std::memcmp(a.bytes, b.bytes, 8) == 0;
  }
};

class IXmlWriter {
 public:
  virtual ~IXmlWriter() = default;
  virtual void SaveXML(XmlSaver& saver) const = 0;
};

class AbstractProperty {
 public:
  enum ElementType : int32_t { etNumber = 1, etString = 2 };

  virtual ~AbstractProperty() = default;
  virtual std::string AsString() const = 0;
  virtual std::unique_ptr<AbstractProperty> Clone() const = 0;

  bool flag1 = false;      // kept, never read by the framework
  bool flag2 = false;      // the schema's second mark, never read by the framework
  bool persistent = true;  // written by the archive form
  ElementType elementType;

 protected:
  explicit AbstractProperty(ElementType type) : elementType(type) {}
  AbstractProperty(const AbstractProperty&) = default;
  AbstractProperty& operator=(const AbstractProperty&) = default;
};

class NumberProperty : public IXmlWriter, public AbstractProperty {
 public:
  // Kind byte, id 0xFFFFFFFF: what a read or load of an unregistered id makes.
  NumberProperty() : NumberProperty(0xFFFFFFFF, ptByte) {}
  NumberProperty(uint32_t propertyId, NumberPropertyType propertyKind)
      : AbstractProperty(etNumber), kind(propertyKind), id(propertyId) {}
  NumberProperty(const NumberProperty&) = default;
  NumberProperty& operator=(const NumberProperty&) = default;

  // Byte, short and long show their meta-property text when there is one,
  // else "%d"; float and double "%f"; time the local "%c"; bool "Yes"/"No".
  std::string AsString() const override;
  std::unique_ptr<AbstractProperty> Clone() const override { return std::make_unique<NumberProperty>(*this); }
  void SaveXML(XmlSaver& saver) const override;

  // Same kind and the same value of that kind (float and double exactly;
  // bools by truth).
  bool operator==(const NumberProperty& other) const;

  NumberPropertyType kind;
  NumberPropertyData value;
  bool limited = false;  // range-checked in dialogs
  NumberPropertyData minimum;
  NumberPropertyData maximum;
  bool used = false;  // a dialog exchanged it
  uint32_t id;
};

class StringProperty : public IXmlWriter, public AbstractProperty {
 public:
  StringProperty() : AbstractProperty(etString) {}
  // A copy of a password property never carries the long-text mark.
  StringProperty(const StringProperty& other);
  StringProperty& operator=(const StringProperty& other);

  // "********" for a password, else the text.
  std::string AsString() const override;
  std::unique_ptr<AbstractProperty> Clone() const override { return std::make_unique<StringProperty>(*this); }
  void SaveXML(XmlSaver& saver) const override;

  // The texts, byte for byte.
  bool operator==(const StringProperty& other) const { return value == other.value; }

  std::string value;
  bool exact = true;      // lists select by exact match
  bool validate = false;  // checked in dialogs
  bool notEmpty = true;   // an empty text is refused when validated
  bool trim = false;      // white space trimmed from a control's text
  bool password = false;  // AsString masks the text
  bool longText = false;  // the schema's long-text mark
  int maxLength = 0;      // -1: no length check
  bool used = false;
};

// The bag.
//
// Thread safety: a bag is read by the GUI and export threads while the worker
// thread of its check changes it, so every operation takes the bag's own lock
// and every read hands back a copy (a value, a text, a property), never a
// reference into the bag. No reader can see a text half-written. The lock is
// a leaf: it is never held while a change hook or an XML hook runs, so a hook
// may take its item's lock and call back into the bag. The store listener
// (OnAdd/OnBeforeDelete/OnAfterDelete) is called with the lock held; it may
// read the bag on its own thread but must not wait for another thread that
// uses the bag.
//
// Reading an absent id gives the default (a zero number, an empty text) and
// leaves the bag unchanged; only writes and loads create entries.
class BaseData {
 public:
  BaseData();
  // Copies the values and shares the layout, owner and listener included;
  // no events.
  BaseData(const BaseData& other);
  BaseData& operator=(const BaseData& other);
  virtual ~BaseData();

  // Every number property, then every string property, through OnSaveElement.
  virtual void SaveXML(XmlSaver& saver) const;
  // Those alone whose registered names are among names, as SaveXML writes them.
  void SaveNamedXML(XmlSaver& saver, std::span<const std::string_view> names) const;
  // An exact copy of other's stores; no events.
  virtual void AssignFrom(const BaseData& other);
  // Ids both bags hold take the other's entry (value, limits, flags); nothing
  // is added or removed.
  virtual void UpdateFrom(const BaseData& other);
  // Every entry of other is put in under its id, replacing ours; no events.
  virtual void AppendWith(const BaseData& other);
  // Case-insensitive look-up of a registered name.
  virtual bool FindPropertyID(const char* name, uint32_t& id) const;
  // Writes one property as a "Property" element with id and name.
  virtual void OnSaveElement(uint32_t id, const IXmlWriter& property, XmlSaver* saver) const;

  // Change hooks, called before a typed setter stores a different value. The
  // value may be adjusted in place; false keeps the old value.
  virtual bool OnBeforeSetString(uint32_t id, std::string& value);
  virtual bool OnBeforeSetByte(uint32_t id, uint8_t& value);
  virtual bool OnBeforeSetShort(uint32_t id, int16_t& value);
  virtual bool OnBeforeSetLong(uint32_t id, int32_t& value);
  virtual bool OnBeforeSetFloat(uint32_t id, float& value);
  virtual bool OnBeforeSetDouble(uint32_t id, double& value);
  virtual bool OnBeforeSetTime(uint32_t id, int32_t& value);

  // Registration, from data-class constructors: each stores a fresh property
  // (replacing one of the same id and kind of store) and its name, and
  // returns the property for the caller to set value, limits and flags while
  // the object is still being built. The reference holds until the next call
  // on the bag, which takes the property in as it then stands.
  NumberProperty& RegisterNumber(const char* name, uint32_t id, NumberPropertyType kind, bool limited);
  NumberProperty& RegisterBool(const char* name, uint32_t id);
  // A long limited to 1..65535, every port there is.
  NumberProperty& RegisterIPPort(const char* name, uint32_t id, int32_t defaultPort);
  StringProperty& RegisterString(const char* name, uint32_t id, bool notEmpty, int maxLength, bool password);
  StringProperty& RegisterString(const char* name, uint32_t id, const char* defaultText, int maxLength, bool password);

  // Reads; an absent id gives the default element's value.
  NumberPropertyData GetNumber(uint32_t id) const;
  NumberProperty GetNumberProp(uint32_t id) const;
  std::string GetString(uint32_t id) const;
  StringProperty GetStringProp(uint32_t id) const;
  // Empty for an id without a name.
  std::string GetPropertyName(uint32_t id) const;
  // A copy of the number or string property of id. Throws InternalError
  // "Not registered variable" when neither store holds id and "Unknown
  // variable type" when both do.
  std::unique_ptr<AbstractProperty> GetAbstractProp(uint32_t id) const;
  bool HasPropertyName(uint32_t id) const;
  // Bit 0: mask bit 0 and a number property; bit 1: mask bit 1 and a string.
  uint16_t Contains(uint32_t id, uint16_t mask) const;
  // 1 number, 2 string, 3 both, 0 neither.
  uint16_t TypeOf(uint32_t id) const;

  uint8_t GetByte(uint32_t id) const { return GetNumber(id).AsByte(); }
  int16_t GetShort(uint32_t id) const { return GetNumber(id).AsShort(); }
  int32_t GetLong(uint32_t id) const { return GetNumber(id).AsLong(); }
  float GetFloat(uint32_t id) const { return GetNumber(id).AsFloat(); }
  double GetDouble(uint32_t id) const { return GetNumber(id).AsDouble(); }
  int32_t GetTime(uint32_t id) const { return GetNumber(id).AsTime(); }
  bool GetBool(uint32_t id) const { return GetNumber(id).AsBool(); }

  // Typed setters: an absent id is announced and created; an unchanged value
  // (compared at the setter's width) stops here; else the matching hook may
  // adjust or veto; the value is then stored at the setter's width. A bool is
  // stored as a 32-bit 0 or 1 through OnBeforeSetLong. True when stored.
  bool SetString(uint32_t id, std::string value);
  bool SetByte(uint32_t id, uint8_t value);
  bool SetShort(uint32_t id, int16_t value);
  bool SetLong(uint32_t id, int32_t value);
  bool SetFloat(uint32_t id, float value);
  bool SetDouble(uint32_t id, double value);
  bool SetTime(uint32_t id, int32_t value);
  bool SetBool(uint32_t id, bool value);

  // Removes the number property of id or, failing that (absent or vetoed),
  // the string property. The name stays.
  bool Remove(uint32_t id);
  // Both stores; names stay.
  void RemoveAll();

  // Every id of this bag that excluded does not hold must be in other with
  // the same element type and an equal property. Ids only other holds are
  // not looked at.
  bool IsEqual(const BaseData& other, const Collection<uint32_t>& excluded) const;

  // Used marks: dialog data exchange marks what it binds; pages drop the rest.
  void MarkUsed(uint32_t id);
  void ResetUsedFlag();
  void RemoveUnused();

  // Copies of the stores, for walks in id order.
  Collection<NumberProperty> GetNumberProps() const;
  Collection<StringProperty> GetStringProps() const;
  Collection<stdl::SharedString> GetNames() const;

  // The same walk without the copies, under the bag's lock: number gets each
  // number property's id, its registration (kind, limits; its value is not
  // set) and its value; text each string property's id, registration and
  // value. Neither may call other bags or wait on other threads.
  template <class N, class T>
  void VisitValues(N&& number, T&& text) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    VisitLaidOut(
        [&](uint32_t id, const NumberProperty& property, const NumberPropertyData& value) {
          number(id, property, value);
        },
        [&](uint32_t id, const StringProperty& property, const std::string& value) { text(id, property, value); });
  }

  // Runs f on the stored property of id under the bag's lock (to change
  // limits or flags after construction). False when id is absent. f must not
  // call other bags or wait on other threads.
  template <class F>
  bool EditNumberProp(uint32_t id, F&& f) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    NumberProperty property;
    if (!ReadNumberEntry(id, property)) return false;
    f(property);
    WriteNumberEntry(id, property);
    return true;
  }
  template <class F>
  bool EditStringProp(uint32_t id, F&& f) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    StringProperty property;
    if (!ReadStringEntry(id, property)) return false;
    f(property);
    WriteStringEntry(id, property);
    return true;
  }

  void DUMP(const char* /*title*/) const {}

  // An empty bag for callers that need a reference to one.
  static const BaseData NullData;

 protected:
  // Installs the listener of the number and string stores.
  void SetStoreListener(uint32_t owner, ICollectionEventListener* listener);

  // For the archive form: writing takes a snapshot, reading installs what
  // was read in one step.
  void TakeSnapshot(Collection<NumberProperty>& numbers, Collection<StringProperty>& strings) const;
  struct LoadedNumber {
    uint32_t id;
    NumberPropertyData value;
  };
  struct LoadedString {
    uint32_t id;
    std::string value;
  };
  void InstallLoaded(const std::vector<LoadedNumber>& numbers, const std::vector<LoadedString>& strings);
  // The persistent values in the archive form (see PersistentData).
  void SavePersistent(Archive& archive) const;

 private:
  struct Registration;
  // What every bag built the same way holds alike (ids, kinds, limits,
  // flags, names), shared between bags and replaced, never changed, when one
  // bag's differs. The values are the bag's own.
  struct Layout;
  struct Stores {
    Collection<NumberProperty> numbers;
    Collection<StringProperty> strings;
    Collection<stdl::SharedString> names;
  };

  template <class V>
  bool SetNumberAt(uint32_t id, V value, bool (BaseData::*hook)(uint32_t, V&));
  void VisitLaidOut(const std::function<void(uint32_t, const NumberProperty&, const NumberPropertyData&)>& number,
                    const std::function<void(uint32_t, const StringProperty&, const std::string&)>& text) const;
  // Takes in the property of the last registration. Every operation calls it
  // under the lock first.
  void Settle() const;
  static std::unique_ptr<Registration> NewRegistration();
  // One registration record per thread waits for the next: a data class
  // registers dozens of properties in a row.
  static thread_local std::unique_ptr<Registration> spareRegistration_;
  // The index of id's value, made (and announced to the listener) when absent.
  size_t NumberSlot(uint32_t id);
  size_t StringSlot(uint32_t id);
  // The stores as maps, for the operations that add, remove or re-flag
  // entries; Repack keeps the shared layout when nothing of it changed.
  Stores Unpack() const;
  void Repack(const Stores& stores);
  bool ReadNumberEntry(uint32_t id, NumberProperty& property) const;
  void WriteNumberEntry(uint32_t id, const NumberProperty& property);
  // SaveXML of every property, or of those named in names when given.
  void SavePropertiesXML(XmlSaver& saver, const std::span<const std::string_view>* names) const;
  bool ReadStringEntry(uint32_t id, StringProperty& property) const;
  void WriteStringEntry(uint32_t id, const StringProperty& property);

  mutable std::recursive_mutex lock_;
  mutable std::shared_ptr<const Layout> layout_;
  mutable std::vector<NumberPropertyData> numberValues_;
  mutable std::vector<std::string> stringValues_;
  mutable std::unique_ptr<Registration> pending_;
  uint32_t owner_ = 0;
  ICollectionEventListener* listener_ = nullptr;
};

// The part of an item, filter, condition or alert that writes its bag to an
// archive and reads it back.
//
// Layout (little-endian):
//   u32 count of persistent number properties
//   count x { u32 id, the 8 bytes of the value }
//   u32 count of persistent string properties
//   count x { u32 id, string (the archive's string form) }
// Kinds, limits, flags and names are never stored: they come from the data
// classes' registrations. Loading puts each value into the property of its
// id, creating an entry (a byte number or a text) for an id nobody
// registered; it installs nothing until the whole record was read, so a
// damaged record leaves the bag as it was.
class PersistentData : public virtual BaseData {
 public:
  void SaveProperties(Archive& archive) const;
  void LoadProperties(Archive& archive);
};

}  // namespace _data

// The accessor pairs of a data class: get_<Name><Id>() and put_<Name><Id>(v),
// named after the property and its id (or id constant). The getter reads the
// bag; the setter goes through the bag's typed setter, so an unchanged value
// calls no hook and a hook may veto.
#define DATA_BOOL_ACCESSORS(Name, Id)                 \
  bool get_##Name##Id() const { return GetBool(Id); } \
  void put_##Name##Id(bool value) { SetBool(Id, value); }
#define DATA_BYTE_ACCESSORS(Name, Id)                    \
  uint8_t get_##Name##Id() const { return GetByte(Id); } \
  void put_##Name##Id(uint8_t value) { SetByte(Id, value); }
#define DATA_LONG_ACCESSORS(Name, Id)                    \
  int32_t get_##Name##Id() const { return GetLong(Id); } \
  void put_##Name##Id(int32_t value) { SetLong(Id, value); }
#define DATA_DOUBLE_ACCESSORS(Name, Id)                   \
  double get_##Name##Id() const { return GetDouble(Id); } \
  void put_##Name##Id(double value) { SetDouble(Id, value); }
#define DATA_TIME_ACCESSORS(Name, Id)                    \
  int32_t get_##Name##Id() const { return GetTime(Id); } \
  void put_##Name##Id(int32_t value) { SetTime(Id, value); }
#define DATA_STRING_ACCESSORS(Name, Id)                        \
  std::string get_##Name##Id() const { return GetString(Id); } \
  void put_##Name##Id(const std::string& value) { SetString(Id, value); }
