/*
 * Runs an object's Save or Load and adds the archive's file name to a std_error::Error on its way
 * out.
 */
#include "core/model/archive_operators.h"

namespace _data {

namespace {

template <class Call>
Archive& Run(Archive& archive, Call call) {
  try {
    call();
  } catch (std_error::Error& error) {
    // A memory archive has no file to name.
    if (!archive.GetFileName().empty()) error.Clarify("File \"%s\"", archive.GetFileName().c_str());
    // A bare throw passes on the caught object itself; throwing error by name would cut it down to
    // std_error::Error.
    throw;
  }
  return archive;
}

}  // namespace

Archive& operator<<(Archive& archive, const ISerializable& object) {
  return Run(archive, [&] { object.Save(archive); });
}

Archive& operator>>(Archive& archive, ISerializable& object) {
  return Run(archive, [&] { object.Load(archive); });
}

}  // namespace _data
