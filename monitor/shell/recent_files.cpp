/*
 * Keeps the list of recent files in the settings alone, with no copy in memory: Add and Remove
 * each load it, edit the vector and store it again.
 */
#include "monitor/shell/recent_files.h"

#include <algorithm>

#include "core/model/configurator.h"

namespace monitor {

namespace {

std::string ValueName(int index) { return "File" + std::to_string(index + 1); }

}  // namespace

std::vector<std::string> RecentFileList::Load() {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  std::vector<std::string> files;
  for (int i = 0; i < kRecentFileCount; ++i) {
    std::string path;
    config.ReadStr(kRecentFileSection, ValueName(i).c_str(), "", path);
    // Blank and repeated entries are dropped, so values a, blank, a, b load as a, b.
    if (!path.empty() && std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  return files;
}

void RecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> files = Load();
  // Erasing first moves a known path to the front instead of listing it twice.
  std::erase(files, path);
  files.insert(files.begin(), path);
  if (files.size() > static_cast<std::size_t>(kRecentFileCount)) files.resize(kRecentFileCount);
  Store(files);
}

void RecentFileList::Remove(const std::string& path) {
  std::vector<std::string> files = Load();
  if (std::erase(files, path) > 0) Store(files);
}

void RecentFileList::Store(const std::vector<std::string>& files) {
  cfg::Configurator& config = cfg::GetCfgr("Application");
  for (int i = 0; i < kRecentFileCount; ++i) {
    const std::string name = ValueName(i);
    if (static_cast<std::size_t>(i) < files.size()) {
      config.WriteStr(kRecentFileSection, name.c_str(), files[i].c_str());
    } else {
      // Leftover slots must go: after c is removed from a, b, c, a File3 left in place would bring
      // it back.
      config.DeleteEntry(kRecentFileSection, name.c_str());
    }
  }
}

}  // namespace monitor
