/*
 * Replaces "%name%" in a text by the values of an item. ProcessItemNamedItems copies the property
 * bag into a collector, lets the item add its own values, merges both into one map of texts and
 * then scans the text once from left to right.
 */
#include "core/model/named_items.h"

#include "core/model/c_format.h"

void INamedItemCollector::add(const std::string& name, int64_t value) { values_[name] = _data::FormatSigned(value); }

void INamedItemCollector::add(const std::string& name, double value) {
  values_[name] = _data::FormatGeneral(value, 15);
}

void INamedItemProcessor::OnBeforeProcessing(INamedItemCollector& /*collector*/) const {}

std::string ProcessItemNamedItems(const INamedItemProcessor& item, const std::string& text) {
  INamedItemCollector collector(item);
  item.OnBeforeProcessing(collector);

  // Name -> text, in the order of precedence: the first definition of a name
  // is the one that is substituted.
  std::map<std::string, std::string> names;
  const _data::BaseData& properties = collector.GetProperties();
  const _data::Collection<stdl::SharedString> registered = properties.GetNames();
  auto define = [&](uint32_t id, const _data::AbstractProperty& property) {
    const stdl::SharedString* name = registered.Find(id);
    if (name == nullptr || name->empty()) return;
    // emplace leaves an existing entry alone, so the order of the three passes below decides which
    // value a name gets.
    names.emplace(name->str(), property.AsString());
  };
  properties.GetNumberProps().ForEach([&](uint32_t id, const _data::NumberProperty& p) { define(id, p); });
  properties.GetStringProps().ForEach([&](uint32_t id, const _data::StringProperty& p) { define(id, p); });
  for (const auto& [name, value] : collector.GetValues()) names.emplace(name, value);

  std::string result;
  result.reserve(text.size());
  size_t position = 0;
  while (position < text.size()) {
    const size_t open = text.find('%', position);
    if (open == std::string::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    auto found = names.find(text.substr(open + 1, close - open - 1));
    if (found == names.end()) {
      // The closing sign may open the next name.
      result.append(text, position, close - position);
      // With "50% of %Address%" the first pair encloses " of ", which is unknown. "50% of " is
      // copied and the scan resumes at the second sign, so "Address" is still found.
      position = close;
      continue;
    }
    result.append(text, position, open - position);
    result += found->second;
    position = close + 1;
  }
  result.append(text, position, std::string::npos);
  return result;
}
