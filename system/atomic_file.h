// The one way a file of the system is replaced.
#pragma once

#include <cstddef>
#include <string>

namespace bastrel {

class AtomicFile {
 public:
  // Replaces the file at path with bytes: a temporary file beside it is
  // written, flushed to disk and renamed over the old one, then the folder is
  // flushed, so the last good file survives any failure or crash. An existing
  // file keeps its permission bits. Failures throw bastrel::SystemError and
  // leave no temporary file behind.
  static void Replace(const std::string& path, const void* data, size_t size);
  static void Replace(const std::string& path, const std::string& bytes) { Replace(path, bytes.data(), bytes.size()); }
};

}  // namespace bastrel
