// Named-item substitution: "%Address%" in an alert text, a check's message or
// a script becomes the item's address. Every registered property name of the
// item can be used this way, and an item adds computed values of its own
// ("Status", "State", "LastCheckTime", a query's fields).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/model/base_data.h"

// What an item hands its computed values to: a copy of the item's property
// bag and the values the item adds by name.
class INamedItemCollector {
 public:
  explicit INamedItemCollector(const _data::BaseData& properties) : properties_(properties) {}

  // Adds a value under name (case-sensitive), replacing one added before.
  void add(const std::string& name, const std::string& value) { values_[name] = value; }
  void add(const std::string& name, int64_t value);
  void add(const std::string& name, double value);

  const _data::BaseData& GetProperties() const { return properties_; }
  const std::map<std::string, std::string>& GetValues() const { return values_; }

 private:
  _data::BaseData properties_;
  std::map<std::string, std::string> values_;
};

// The part of an item that substitution reaches: its property bag and the
// hook through which it adds computed values.
class INamedItemProcessor : public virtual _data::BaseData {
 public:
  ~INamedItemProcessor() override = default;
  // Adds the item's computed values; the base adds none.
  virtual void OnBeforeProcessing(INamedItemCollector& collector) const;
};

// Replaces every "%name%" in text whose name is a registered property name
// of item (by its text form; number properties before string properties) or
// a value the item added in OnBeforeProcessing; a property wins over an
// added value of the same name. Names are case-sensitive, an unknown name
// stays as it is, and inserted values are never scanned again. The item's
// bag is copied first, so the item may change meanwhile on another thread.
std::string ProcessItemNamedItems(const INamedItemProcessor& item, const std::string& text);
