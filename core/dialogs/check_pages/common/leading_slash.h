// Paths on a server (the FTP file, the HTTP page) are stored from the
// server's root, with their leading "/".
#pragma once

#include <cstdint>

#include "core/model/base_data.h"

class QComboBox;

namespace tesselui {

// Puts "/" in front of the string property id of bag when it is not empty
// and lacks one, and shows the result in field (may be null).
void PrefixSlash(_data::BaseData& bag, uint32_t id, QComboBox* field);

}  // namespace tesselui
