#include "service/service_log_source.h"

#include <mutex>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"

void ServiceLogSource::SetManager(GlobalManager* manager) {
  std::unique_lock lock(managerLock_);
  manager_ = manager;
}

bool ServiceLogSource::LogEvent(Logger::LogItem* item) {
  // 0 is "no item" to the model's own lines, 0xFFFFFFFF to the service's.
  const uint32_t id = item->Id();
  if (id != 0xFFFFFFFFu && id != 0) {
    // Look-ups take only the manager's item-map lock, never the container
    // lock, so a check that logs while the manager waits for it to stop
    // cannot deadlock here.
    std::shared_lock lock(managerLock_);
    if (manager_ != nullptr) {
      ItemPtr found = manager_->GetItem(id);
      if (found && found->is_proto()) {
        IProtoItem* check = found->as_proto();
        item->SetSourceDescription(check->get_Description4121());
        item->SetSourceName(check->get_Address4120());
        item->SetSourcePath(manager_->GetItemPath(id));
      }
    }
  }
  return Logger::FileLogger::LogEvent(item);
}
