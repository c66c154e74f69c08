#include "core/dialogs/check_options/check_properties_editor.h"

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/general/set_host_dialog.h"
#include "core/dialogs/services/qt_ui_services.h"
#include "core/model/proto_item.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"
#include "system/error.h"

namespace tesselui {

void AddCheckPages(CCheckOptionsDialog& dialog, IProtoItem& item, _data::BaseData& staging,
                   const CheckPropertiesRequest& request, CSetHostDialog** general) {
  DialogArray& pages = dialog.Pages();
  auto* host = new CSetHostDialog(staging, request.hostFlag);
  pages.Add(kv::LoadString(kv::kIdsPageGeneral), DialogArray::Page(host), CCheckOptionsDialog::kImageGeneral);
  if (general != nullptr) *general = host;
  // A ping check has no Settings page: it would offer only the choice of
  // protocol, and IP is the only one there is.
  if (item.type_id() != otPing) {
    if (std::unique_ptr<ExDialog> settings = MakeSettingsPage(item.type_id(), {&staging, &item})) {
      pages.Add(kv::LoadString(kv::kIdsPageSettings), DialogArray::Page(settings.release()),
                CCheckOptionsDialog::kImageSettings);
    }
  }
  // The alert list page joins here (kIdsPageAlerts, kImageAlerts) once it
  // exists; until then the check keeps its alerts (result.alerts is null).
  //
  // The Dependencies, Scheduler and Security pages join here, in that order
  // (kIdsPageDependencies, kIdsPageScheduler, kIdsPageSecurity).

  host->SetProtoType(item.type_id());
  host->SetNewItem(request.newItem);
  host->SetState(request.stateAtOpen);
}

bool CommitCheckPages(DialogArray& pages, IProtoItem& item, _data::BaseData& staging, std::string* error) {
  stdl::aptr<IProtoItem::PropertyLock> lock = item.OnPropChange();
  lock->lock();
  // What the check had, to put back should a page fail half way.
  _data::BaseData before;
  before.AssignFrom(item);
  const id_collection depsOk = item.GetDepsOk();
  const id_collection depsFail = item.GetDepsFail();
  try {
    pages.WriteBack();
    item.UpdateFrom(staging);
    return true;
  } catch (const std::exception& failure) {
    item.UpdateFrom(before);
    item.SetDepsOk(depsOk);
    item.SetDepsFail(depsFail);
    if (error != nullptr) *error = failure.what();
  } catch (const std_error::Error& failure) {
    item.UpdateFrom(before);
    item.SetDepsOk(depsOk);
    item.SetDepsFail(depsFail);
    if (error != nullptr) *error = failure.Message();
  }
  return false;
}

CheckPropertiesResult EditCheckProperties(const CheckPropertiesRequest& request) {
  CheckPropertiesResult result;
  if (request.item == nullptr) return result;
  IProtoItem& item = *request.item;
  _data::BaseData staging;
  staging.AssignFrom(item);

  CCheckOptionsDialog dialog(ParentOf(request.parent));
  CSetHostDialog* general = nullptr;
  AddCheckPages(dialog, item, staging, request, &general);
  dialog.SetTitles(QString::fromStdString(request.caption), QString::fromStdString(item.GetCheckTypeString()));
  if (dialog.exec() != QDialog::Accepted) return result;

  std::string error;
  if (!CommitCheckPages(dialog.Pages(), item, staging, &error)) {
    kv::MessageBox(ParentOf(request.parent), QString::fromStdString(error), kv::kMbOk | kv::kMbIconStop);
    return result;
  }
  result.ok = true;
  result.testChanged = general != nullptr && general->CheckNow();
  return result;
}

}  // namespace tesselui
