// The most recently used data files, newest first, at most kRecentFileCount,
// kept under "Recent File List" ("File1", "File2", ...) of the user's
// settings so that they outlast the program. The File menu shows them as
// commands kCmdRecentFileFirst + index.
#pragma once

#include <string>
#include <vector>

namespace monitor {

inline constexpr int kRecentFileCount = 10;
inline constexpr const char* kRecentFileSection = "Recent File List";

class RecentFileList {
 public:
  // The list as stored now.
  static std::vector<std::string> Load();
  // path goes to the front (once); the oldest falls off the end.
  static void Add(const std::string& path);
  static void Remove(const std::string& path);

 private:
  static void Store(const std::vector<std::string>& files);
};

}  // namespace monitor
