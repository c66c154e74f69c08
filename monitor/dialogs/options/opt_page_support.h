// What the options pages share: their properties' registration with the
// limits the range checks of OK apply.
#pragma once

#include <cstdint>

#include <string>

#include "core/model/base_data.h"
#include "core/model/configurator.h"

namespace options {

// The longest text a field of the options pages takes.
inline constexpr int kMaxText = 255;

// A 32-bit number the exchange checks against minimum..maximum on OK.
void RegisterRange(_data::BaseData& bag, const char* name, uint32_t id, int32_t minimum, int32_t maximum,
                   int32_t initial);
// A text of at most maxLength characters, may be empty.
void RegisterText(_data::BaseData& bag, const char* name, uint32_t id, int maxLength = kMaxText, bool password = false);
// A text option read through one of the configurator's getters, which leave
// their argument as it was when nothing is stored: empty then.
inline std::string Text(const cfg::Configurator& configurator, void (cfg::Configurator::*getter)(std::string&) const) {
  std::string text;
  (configurator.*getter)(text);
  return text;
}
// value, or fallback when it lies outside minimum..maximum.
inline int32_t InRangeOr(int32_t value, int32_t minimum, int32_t maximum, int32_t fallback) {
  return value < minimum || value > maximum ? fallback : value;
}

}  // namespace options
