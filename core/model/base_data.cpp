#include "core/model/base_data.h"

#include "core/model/archive.h"
#include "core/model/c_format.h"
#include "core/model/meta_property.h"
#include "core/model/xml_saver.h"
#include "system/text.h"

namespace _data {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- properties --------------------------------------------------------------------------

std::string NumberProperty::AsString() const {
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
      return FormatLocalTime("%c", value.AsTime());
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
  if (kind == ptTime) {
    saver.SetProperty("type", "time");
    const int32_t time = value.AsTime();
    saver.SetProperty("value", time == 0 ? std::string() : FormatLocalTime("%d %b %Y, %X", time));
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
  longText = other.password ? false : other.longText;
  maxLength = other.maxLength;
  used = other.used;
  return *this;
}

std::string StringProperty::AsString() const { return password ? "********" : value; }

void StringProperty::SaveXML(XmlSaver& saver) const {
  saver.SetProperty("type", "bstr");
  // An export is read by people and programs the password is not for.
  if (password) {
    saver.SetProperty("value", AsString());
    return;
  }
  if (value.find('\n') != std::string::npos) {
    saver.SetProperty("value", "__text__");
    saver.SetNodeText(value.c_str());
  } else {
    saver.SetProperty("value", value);
  }
}

// ---- the bag ----------------------------------------------------------------------------

const BaseData BaseData::NullData;

BaseData::BaseData(const BaseData& other) {
  Guard guard(other.lock_);
  numbers_ = other.numbers_;
  strings_ = other.strings_;
  names_ = other.names_;
}

BaseData& BaseData::operator=(const BaseData& other) {
  if (this == &other) return *this;
  // Copy the other bag under its lock only, then install under ours: two
  // bags assigned to each other on two threads cannot deadlock.
  Collection<NumberProperty> numbers;
  Collection<StringProperty> strings;
  Collection<stdl::SharedString> names;
  {
    Guard guard(other.lock_);
    numbers = other.numbers_;
    strings = other.strings_;
    names = other.names_;
  }
  Guard guard(lock_);
  numbers_ = std::move(numbers);
  strings_ = std::move(strings);
  names_ = std::move(names);
  return *this;
}

BaseData::~BaseData() = default;

void BaseData::AssignFrom(const BaseData& other) { BaseData::operator=(other); }

void BaseData::UpdateFrom(const BaseData& other) {
  if (this == &other) return;
  BaseData copy(other);
  Guard guard(lock_);
  strings_.UpdateFrom(copy.strings_);
  numbers_.UpdateFrom(copy.numbers_);
  names_.UpdateFrom(copy.names_);
}

void BaseData::AppendWith(const BaseData& other) {
  if (this == &other) return;
  BaseData copy(other);
  Guard guard(lock_);
  strings_ += copy.strings_;
  numbers_ += copy.numbers_;
  names_ += copy.names_;
}

bool BaseData::FindPropertyID(const char* name, uint32_t& id) const {
  if (name == nullptr) return false;
  Guard guard(lock_);
  for (const auto& [key, text] : names_) {
    if (bastrel::EqualsNoCase(text.str(), name)) {
      id = key;
      return true;
    }
  }
  return false;
}

void BaseData::SaveXML(XmlSaver& saver) const {
  Collection<NumberProperty> numbers;
  Collection<StringProperty> strings;
  TakeSnapshot(numbers, strings);
  for (const auto& [id, property] : numbers) OnSaveElement(id, property, &saver);
  for (const auto& [id, property] : strings) OnSaveElement(id, property, &saver);
}

void BaseData::OnSaveElement(uint32_t id, const IXmlWriter& property, XmlSaver* saver) const {
  saver->AddNodePush("Property");
  saver->SetProperty("id", id);
  saver->SetProperty("name", GetPropertyName(id));
  property.SaveXML(*saver);
  saver->NodePop();
}

bool BaseData::OnBeforeSetString(uint32_t, std::string&) { return true; }
bool BaseData::OnBeforeSetByte(uint32_t, uint8_t&) { return true; }
bool BaseData::OnBeforeSetShort(uint32_t, int16_t&) { return true; }
bool BaseData::OnBeforeSetLong(uint32_t, int32_t&) { return true; }
bool BaseData::OnBeforeSetFloat(uint32_t, float&) { return true; }
bool BaseData::OnBeforeSetDouble(uint32_t, double&) { return true; }
bool BaseData::OnBeforeSetTime(uint32_t, int32_t&) { return true; }

NumberProperty& BaseData::RegisterNumber(const char* name, uint32_t id, NumberPropertyType kind, bool limited) {
  Guard guard(lock_);
  NumberProperty property(id, kind);
  property.limited = limited;
  numbers_.add(id, property);
  names_.add(id, stdl::SharedString(name));
  return *numbers_.Find(id);
}

NumberProperty& BaseData::RegisterBool(const char* name, uint32_t id) {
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
  property.maximum.Set<int32_t>(0xFFFE);
  property.value.Set<int32_t>(defaultPort);
  return property;
}

StringProperty& BaseData::RegisterString(const char* name, uint32_t id, bool notEmpty, int maxLength, bool password) {
  Guard guard(lock_);
  StringProperty property;
  property.notEmpty = notEmpty;
  property.maxLength = maxLength;
  property.validate = notEmpty || maxLength != -1;
  property.password = password;
  strings_.add(id, property);
  names_.add(id, stdl::SharedString(name));
  return *strings_.Find(id);
}

StringProperty& BaseData::RegisterString(const char* name, uint32_t id, const char* defaultText, int maxLength,
                                         bool password) {
  Guard guard(lock_);
  StringProperty property;
  property.value = defaultText != nullptr ? defaultText : "";
  property.maxLength = maxLength;
  property.validate = maxLength > 0;
  property.password = password;
  strings_.add(id, property);
  names_.add(id, stdl::SharedString(name));
  return *strings_.Find(id);
}

NumberPropertyData BaseData::GetNumber(uint32_t id) const {
  Guard guard(lock_);
  const NumberProperty* property = numbers_.Find(id);
  return property != nullptr ? property->value : NumberPropertyData{};
}

NumberProperty BaseData::GetNumberProp(uint32_t id) const {
  Guard guard(lock_);
  const NumberProperty* property = numbers_.Find(id);
  return property != nullptr ? *property : NumberProperty{};
}

std::string BaseData::GetString(uint32_t id) const {
  Guard guard(lock_);
  const StringProperty* property = strings_.Find(id);
  return property != nullptr ? property->value : std::string{};
}

StringProperty BaseData::GetStringProp(uint32_t id) const {
  Guard guard(lock_);
  const StringProperty* property = strings_.Find(id);
  return property != nullptr ? *property : StringProperty{};
}

std::string BaseData::GetPropertyName(uint32_t id) const {
  Guard guard(lock_);
  const stdl::SharedString* name = names_.Find(id);
  return name != nullptr ? name->str() : std::string{};
}

std::unique_ptr<AbstractProperty> BaseData::GetAbstractProp(uint32_t id) const {
  Guard guard(lock_);
  switch (TypeOf(id)) {
    case 1:
      return numbers_.at(id).Clone();
    case 2:
      return strings_.at(id).Clone();
    case 0:
      throw std_error::InternalError("Not registered variable");
    default:
      throw std_error::InternalError("Unknown variable type");
  }
}

bool BaseData::HasPropertyName(uint32_t id) const {
  Guard guard(lock_);
  return names_.Contains(id);
}

uint16_t BaseData::Contains(uint32_t id, uint16_t mask) const {
  Guard guard(lock_);
  uint16_t found = 0;
  if ((mask & 1) != 0 && numbers_.Contains(id)) found |= 1;
  if ((mask & 2) != 0 && strings_.Contains(id)) found |= 2;
  return found;
}

uint16_t BaseData::TypeOf(uint32_t id) const { return Contains(id, 3); }

template <class V>
bool BaseData::SetNumberAt(uint32_t id, V value, bool (BaseData::*hook)(uint32_t, V&)) {
  {
    Guard guard(lock_);
    const V current = numbers_.at(id).value.template Get<V>();
    if (std::memcmp(&current, &value, sizeof(V)) == 0) return false;
  }
  // The hook runs without the bag's lock: it may take its item's lock.
  if (!(this->*hook)(id, value)) return false;
  Guard guard(lock_);
  numbers_.at(id).value.Set(value);
  return true;
}

bool BaseData::SetString(uint32_t id, std::string value) {
  {
    Guard guard(lock_);
    if (strings_.at(id).value == value) return false;
  }
  if (!OnBeforeSetString(id, value)) return false;
  Guard guard(lock_);
  strings_.at(id).value = std::move(value);
  return true;
}

bool BaseData::SetByte(uint32_t id, uint8_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetByte); }
bool BaseData::SetShort(uint32_t id, int16_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetShort); }
bool BaseData::SetLong(uint32_t id, int32_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetLong); }
bool BaseData::SetFloat(uint32_t id, float value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetFloat); }
bool BaseData::SetDouble(uint32_t id, double value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetDouble); }
bool BaseData::SetTime(uint32_t id, int32_t value) { return SetNumberAt(id, value, &BaseData::OnBeforeSetTime); }
bool BaseData::SetBool(uint32_t id, bool value) {
  return SetNumberAt(id, static_cast<int32_t>(value ? 1 : 0), &BaseData::OnBeforeSetLong);
}

bool BaseData::Remove(uint32_t id) {
  Guard guard(lock_);
  if (numbers_.Remove(id)) return true;
  return strings_.Remove(id);
}

void BaseData::RemoveAll() {
  Guard guard(lock_);
  numbers_.RemoveAll();
  strings_.RemoveAll();
}

bool BaseData::IsEqual(const BaseData& other, const Collection<uint32_t>& excluded) const {
  if (this == &other) return true;
  BaseData copy(other);
  Guard guard(lock_);
  for (const auto& [id, property] : strings_) {
    if (excluded.Contains(id)) continue;
    const StringProperty* theirs = copy.strings_.Find(id);
    if (theirs == nullptr || !(property == *theirs)) return false;
  }
  for (const auto& [id, property] : numbers_) {
    if (excluded.Contains(id)) continue;
    const NumberProperty* theirs = copy.numbers_.Find(id);
    if (theirs == nullptr || !(property == *theirs)) return false;
  }
  return true;
}

void BaseData::MarkUsed(uint32_t id) {
  Guard guard(lock_);
  if (NumberProperty* number = numbers_.Find(id)) number->used = true;
  if (StringProperty* text = strings_.Find(id)) text->used = true;
}

void BaseData::ResetUsedFlag() {
  Guard guard(lock_);
  numbers_.ForEach([](uint32_t, NumberProperty& property) { property.used = false; });
  strings_.ForEach([](uint32_t, StringProperty& property) { property.used = false; });
}

void BaseData::RemoveUnused() {
  Guard guard(lock_);
  numbers_.ForEach([this](uint32_t id, NumberProperty& property) {
    if (!property.used) numbers_.Remove(id);
  });
  strings_.ForEach([this](uint32_t id, StringProperty& property) {
    if (!property.used) strings_.Remove(id);
  });
}

Collection<NumberProperty> BaseData::GetNumberProps() const {
  Guard guard(lock_);
  return numbers_;
}

Collection<StringProperty> BaseData::GetStringProps() const {
  Guard guard(lock_);
  return strings_;
}

Collection<stdl::SharedString> BaseData::GetNames() const {
  Guard guard(lock_);
  return names_;
}

void BaseData::SetStoreListener(uint32_t owner, ICollectionEventListener* listener) {
  Guard guard(lock_);
  numbers_.SetListener(owner, listener);
  strings_.SetListener(owner, listener);
}

void BaseData::TakeSnapshot(Collection<NumberProperty>& numbers, Collection<StringProperty>& strings) const {
  Guard guard(lock_);
  numbers = numbers_;
  strings = strings_;
}

void BaseData::InstallLoaded(const std::vector<LoadedNumber>& numbers, const std::vector<LoadedString>& strings) {
  Guard guard(lock_);
  for (const LoadedNumber& number : numbers) numbers_.at(number.id).value = number.value;
  for (const LoadedString& text : strings) strings_.at(text.id).value = text.value;
}

// ---- archive form -----------------------------------------------------------------------

void PersistentData::SaveProperties(Archive& archive) const {
  Collection<NumberProperty> numbers;
  Collection<StringProperty> strings;
  TakeSnapshot(numbers, strings);

  uint32_t count = 0;
  for (const auto& entry : numbers) count += entry.second.persistent ? 1 : 0;
  archive << count;
  for (const auto& [id, property] : numbers) {
    if (!property.persistent) continue;
    archive << id;
    archive.Write(property.value.bytes, sizeof property.value.bytes);
  }

  count = 0;
  for (const auto& entry : strings) count += entry.second.persistent ? 1 : 0;
  archive << count;
  for (const auto& [id, property] : strings) {
    if (!property.persistent) continue;
    archive << id;
    archive.WriteString(property.value);
  }
}

void PersistentData::LoadProperties(Archive& archive) {
  constexpr size_t kNumberRecord = 4 + 8;
  constexpr size_t kSmallestStringRecord = 4 + 1;

  const uint32_t numberCount = archive.ReadU32();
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

  InstallLoaded(numbers, strings);
}

}  // namespace _data
