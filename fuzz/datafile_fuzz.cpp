// Feeds arbitrary bytes to the data-file loader as a damaged or hostile
// ".kvd" file would present them (the part after the document comment).
// A file the loader takes must then hold a tree that every walk finishes,
// and must save to bytes that load back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/archive.h"
#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/xml_saver.h"
#include "private_hives.h"
#include "system/error.h"

namespace {

std::vector<uint8_t> SaveAll(const GlobalManager& manager) {
  _data::Archive archive;
  manager.Save(archive);
  return archive.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateHives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GlobalManager* manager = [] {
    auto* made = new GlobalManager();
    made->SetPassiveMode(true);
    return made;
  }();
  const std::vector<uint8_t> before = SaveAll(*manager);
  _data::Archive archive(data, size);
  try {
    manager->Load(archive);
  } catch (const std_error::Error&) {
    // A refused file leaves the model as it was.
    if (SaveAll(*manager) != before) __builtin_trap();
    return 0;
  }

  // Every walk over the loaded tree ends.
  for (uint32_t id : manager->GetIds()) {
    (void)manager->GetItemPath(id);
    ItemPtr item = manager->GetItem(id);
    if (item && item->is_group()) (void)item->as_group()->get_childs();
  }
  _data::XmlSaver saver("Checks");
  manager->TopItem()->as_group()->SaveXML(saver);
  // What reports make of each check's history.
  for (uint32_t id : manager->GetIds()) {
    ItemPtr item = manager->GetItem(id);
    if (!item || !item->is_proto()) continue;
    _data::XmlSaver history("Report");
    item->as_proto()->SaveSummaryXml(nullptr, nullptr, history);
    item->as_proto()->SaveFullXML(nullptr, nullptr, history);
  }

  const std::vector<uint8_t> saved = SaveAll(*manager);
  GlobalManager again;
  again.SetPassiveMode(true);
  _data::Archive in(saved);
  again.Load(in);
  if (SaveAll(again) != saved) __builtin_trap();
  return 0;
}
