// Everything that is written to and read from an archive record by record.
#pragma once

namespace _data {
class Archive;
}

class ISerializable {
 public:
  virtual ~ISerializable() = default;
  virtual void Load(_data::Archive& archive) = 0;
  virtual void Save(_data::Archive& archive) const = 0;
};
