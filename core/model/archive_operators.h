// The stream form of anything serialisable: ar << object saves it, ar >> object
// loads it. An error on the way is clarified with the archive's file, so the
// user learns which file was bad.
#pragma once

#include "core/model/archive.h"
#include "core/model/serializable.h"

namespace _data {

// Both rethrow a std_error::Error (keeping its class) with "File \"<path>\""
// in front of its message when the archive belongs to a file; other
// exceptions pass unchanged.
Archive& operator<<(Archive& archive, const ISerializable& object);
Archive& operator>>(Archive& archive, ISerializable& object);

}  // namespace _data
