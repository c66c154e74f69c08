/*
 * Registers number and text properties in a page's bag, together with the limits that belong to
 * them. A number gets its minimum and maximum before its initial value; a text is marked as
 * allowed to be empty.
 */
#include "monitor/dialogs/options/opt_page_support.h"

namespace options {

void RegisterRange(_data::BaseData& bag, const char* name, uint32_t id, int32_t minimum, int32_t maximum,
                   int32_t initial) {
  _data::NumberProperty& property = bag.RegisterNumber(name, id, _data::ptLong, true);
  property.minimum.Set<int32_t>(minimum);
  property.maximum.Set<int32_t>(maximum);
  property.value.Set<int32_t>(initial);
}

void RegisterText(_data::BaseData& bag, const char* name, uint32_t id, int maxLength, bool password) {
  _data::StringProperty& property = bag.RegisterString(name, id, "", maxLength, password);
  property.notEmpty = false;
}

}  // namespace options
