// Loads a shared library by name and finds its exported functions.
#pragma once

#include <memory>
#include <string>

namespace bastrel {

class LibLoader {
 public:
  // Remembers the name ("libx.so", or a path); nothing is loaded yet.
  explicit LibLoader(const char* name);
  // Copies share the loaded library; the last one to go unloads it.
  LibLoader(const LibLoader&) = default;
  LibLoader& operator=(const LibLoader&) = default;
  virtual ~LibLoader();

  // Loads the library when it is not loaded yet, looking for it as the
  // dynamic linker does (and next to this library). A library that cannot
  // be loaded throws SystemError 126.
  virtual void Load();
  // The address of the named export; SystemError 127 when it is missing or
  // nothing is loaded.
  void* GetProcAddress(const char* name);

  bool IsLoaded() const { return module_ != nullptr; }
  const std::string& GetName() const { return name_; }

 private:
  std::shared_ptr<void> module_;
  std::string name_;
};

}  // namespace bastrel
