#include "core/dialogs/check_options/check_properties_editor.h"

#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/dependencies/set_depend_dialog.h"
#include "core/dialogs/check_pages/general/set_host_dialog.h"
#include "core/dialogs/check_pages/ping/ping_proto_dialog.h"
#include "core/dialogs/check_pages/scheduler/set_schedule_dialog.h"
#include "core/dialogs/check_pages/security/set_security_dialog.h"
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
  if (std::unique_ptr<ExDialog> settings = MakeSettingsPage(item.type_id(), {&staging, &item})) {
    // A ping check's page offers only the protocol, and on a computer
    // without IPX, IP is the only one there is: the page is shown when the
    // caller asks for it, when IPX can be chosen, or when the check holds
    // an IPX it cannot send here, so that the user can set it back to IP.
    const auto* ping = qobject_cast<const CPingProtoDialog*>(settings.get());
    if (ping == nullptr || request.pingSettings || ping->IpxAvailable() || ping->ChangedToIp()) {
      pages.Add(kv::LoadString(kv::kIdsPageSettings), DialogArray::Page(settings.release()),
                CCheckOptionsDialog::kImageSettings);
    }
  }
  // The Alerts page edits a copy of the check's alerts and writes them into
  // the check itself, with the other pages, under the check's lock
  // (CommitCheckPages): result.alerts stays null.
  pages.Add(kv::LoadString(kv::kIdsPageAlerts), DialogArray::Page(new CSetAlertDialog(item.GetAlerts(), &item)),
            CCheckOptionsDialog::kImageAlerts);
  // The dependencies and the schedule are the check's own, not properties
  // of the staging copy: those pages write the check itself, under the same
  // lock as the rest (CommitCheckPages).
  pages.Add(kv::LoadString(kv::kIdsPageDependencies), DialogArray::Page(new CSetDependDialog(&item)),
            CCheckOptionsDialog::kImageDependencies);
  pages.Add(kv::LoadString(kv::kIdsPageScheduler), DialogArray::Page(new CSetScheduleDialog(&item)),
            CCheckOptionsDialog::kImageScheduler);
  pages.Add(kv::LoadString(kv::kIdsPageSecurity), DialogArray::Page(new CSetSecurityDialog(staging)),
            CCheckOptionsDialog::kImageSecurity);

  host->SetProtoType(item.type_id());
  host->SetNewItem(request.newItem);
  host->SetState(request.stateAtOpen);
}

namespace {

// What the pages changed in staging since opened: only those properties, so
// that what a page writes to the live check itself (the schedule, the
// dependencies) is not put back from the staging copy.
_data::BaseData ChangedProperties(const _data::BaseData& staging, const _data::BaseData& opened) {
  _data::BaseData changes;
  changes.AssignFrom(staging);
  changes.ResetUsedFlag();
  for (const auto& [id, property] : staging.GetNumberProps()) {
    if (!(opened.TypeOf(id) & 1) || !(opened.GetNumberProp(id) == property)) changes.MarkUsed(id);
  }
  for (const auto& [id, property] : staging.GetStringProps()) {
    if (!(opened.TypeOf(id) & 2) || !(opened.GetStringProp(id) == property)) changes.MarkUsed(id);
  }
  changes.RemoveUnused();
  return changes;
}

}  // namespace

bool CommitCheckPages(DialogArray& pages, IProtoItem& item, _data::BaseData& staging, std::string* error) {
  stdl::aptr<IProtoItem::PropertyLock> lock = item.OnPropChange();
  lock->lock();
  // What the check had, to put back should a page fail half way.
  _data::BaseData before;
  before.AssignFrom(item);
  const id_collection depsOk = item.GetDepsOk();
  const id_collection depsFail = item.GetDepsFail();
  const AlertManager alerts(item.GetAlerts());
  _data::BaseData opened;
  opened.AssignFrom(staging);
  try {
    pages.WriteBack();
    item.UpdateFrom(ChangedProperties(staging, opened));
    return true;
  } catch (const std::exception& failure) {
    if (error != nullptr) *error = failure.what();
  } catch (const std_error::Error& failure) {
    if (error != nullptr) *error = failure.Message();
  }
  item.UpdateFrom(before);
  item.SetDepsOk(depsOk);
  item.SetDepsFail(depsFail);
  item.GetAlerts() = alerts;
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
