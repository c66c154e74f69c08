// The check-options dialog over a sample HTTP check, on its General page.
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tools/screenshots/shots.h"

namespace {

// The dialog with the check it edits: the check and the pages' staging copy
// live as long as the picture's window.
class SampleSheet : public CCheckOptionsDialog {
 public:
  SampleSheet() {
    manager_.SetPassiveMode(true);
    IProtoItem& check = *manager_.GetProto(manager_.NewItem(kRootGroupId, otHttp));
    check.put_Address4120("intranet.example.org");
    check.put_Description4121("Intranet front page");
    check.put_Interval4122(300);
    check.put_IntervalOnErrorAsOk4291(false);
    check.put_IntervalOnError4290(60);
    check.put_Timeout4123(20);
    check.put_RetryCount4124(3);
    check.put_IntervalBetweenAttempts4292(10);
    staging_.AssignFrom(check);
    CheckPropertiesRequest request;
    request.item = &check;
    request.hostFlag = true;
    request.newItem = false;
    request.stateAtOpen = stStarted;
    tesselui::AddCheckPages(*this, check, staging_, request);
    SetTitles(QString::fromStdString(manager_.GetItemPath(check.id())),
              QString::fromStdString(check.GetCheckTypeString()));
    Init();
  }

 private:
  GlobalManager manager_;
  _data::BaseData staging_;
};

}  // namespace

CORVANE_SHOT(check_options_general) { return std::make_unique<SampleSheet>(); }
