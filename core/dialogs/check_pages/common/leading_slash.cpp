/*
 * Adds a missing leading slash to a stored path: "pub/a.txt" becomes "/pub/a.txt", and an empty
 * path stays empty.
 */
#include "core/dialogs/check_pages/common/leading_slash.h"

#include <QComboBox>
#include <string>

namespace tesselui {

void PrefixSlash(_data::BaseData& bag, uint32_t id, QComboBox* field) {
  const std::string path = bag.GetString(id);
  if (path.empty() || path.front() == '/') return;
  bag.SetString(id, "/" + path);
  if (field != nullptr) field->setEditText(QString::fromStdString("/" + path));
}

}  // namespace tesselui
