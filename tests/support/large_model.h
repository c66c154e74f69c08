// The data file of a large installation, made record by record: groups
// under the root, each with the same number of checks of four types. Items
// are written with their ids, so a file of 100,000 checks is made in well
// under a second (NewItem would look for a free id each time). Header only:
// the programs that include it link the item model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/archive.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

namespace support_test {

inline std::vector<uint8_t> MakeLargeDataFile(int groups, int checksPerGroup) {
  GlobalManager scratch;
  scratch.SetPassiveMode(true);
  _data::Archive archive;
  archive << static_cast<uint32_t>(0);
  scratch.SaveProperties(archive);
  archive << static_cast<uint32_t>(groups * (checksPerGroup + 1) + 2);
  ItemPtr root = scratch.TopItem();
  const ObjectType types[] = {otPing, otPort, otHttp, otFtp};
  auto groupId = [&](int g) { return static_cast<uint32_t>(2 + g * (checksPerGroup + 1)); };
  for (int g = 0; g < groups; ++g) root->as_group()->OnNewChild(groupId(g));
  archive << static_cast<uint32_t>(otGroup);
  root->Save(archive);
  for (int g = 0; g < groups; ++g) {
    const uint32_t id = groupId(g);
    ItemPtr group = scratch.CreateItem(otGroup);
    group->set_id(id);
    group->set_parent_id(kRootGroupId);
    group->as_group()->put_name("Group " + std::to_string(g));
    for (int c = 0; c < checksPerGroup; ++c) group->as_group()->OnNewChild(id + 1 + c);
    archive << static_cast<uint32_t>(otGroup);
    group->Save(archive);
    for (int c = 0; c < checksPerGroup; ++c) {
      ItemPtr item = scratch.CreateItem(types[c % 4]);
      item->set_id(id + 1 + c);
      item->set_parent_id(id);
      IProtoItem* check = item->as_proto();
      check->put_Address4120("host-" + std::to_string(g) + "-" + std::to_string(c) + ".example.org");
      check->put_Description4121("check " + std::to_string(c) + " of group " + std::to_string(g));
      check->put_Interval4122(60 + c);
      archive << static_cast<uint32_t>(types[c % 4]);
      item->Save(archive);
    }
  }
  archive << static_cast<uint32_t>(otFilter);
  scratch.TopFilterItem()->Save(archive);
  return archive.Bytes();
}

// Loads bytes into manager (switched to passive mode: nothing runs).
inline void LoadDataFile(GlobalManager& manager, const std::vector<uint8_t>& bytes) {
  manager.SetPassiveMode(true);
  _data::Archive archive(bytes);
  manager.Load(archive);
}

}  // namespace support_test
