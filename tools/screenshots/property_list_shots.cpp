// The property list of a sample port check.
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/model/check_data.h"
#include "tools/screenshots/shots.h"

namespace {

// Shows a port check's properties without running a check: the sample type supplies the engine
// name and source type, and the picture sets address, description and port before it hands the
// check to the list.
struct SamplePortCheck : _data::PortCheckData {
  std::string EngineName() const override { return "Port"; }
  char SourceType() const override { return 'C'; }
};

}  // namespace

CORVANE_SHOT(property_list) {
  SamplePortCheck check;
  check.SetString(4120, "mail.example.org");
  check.SetString(4121, "Mail relay of the head office");
  check.put_Port4141(25);
  check.put_PortName4141("smtp");
  auto list = std::make_unique<CPropertyListCtrl>();
  list->setWindowTitle("Properties");
  list->SetProperties(check);
  list->resize(460, 420);
  return list;
}
