// The groups tree of the monitor over a small sample network.
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "core/model/filter_item.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "tools/screenshots/shots.h"

namespace {

// The manager and the document live as long as the picture's widget.
class GroupViewShot : public QWidget {
 public:
  // The order of the steps matters: groups and checks come first, then the filter over them, and
  // then the document and the view, so that Fill() finds the network complete.
  GroupViewShot() {
    manager_.SetPassiveMode(true);
    const uint32_t offices = Group(kRootGroupId, "Branch offices");
    // The numbers are total, good and failing: 12 checks, of which 11 are good and 1 fails.
    Checks(Group(offices, "Leeds"), 12, 11, 1);
    Checks(Group(offices, "Porto"), 8, 8, 0);
    Checks(Group(offices, "Tallinn"), 5, 3, 2);
    const uint32_t core = Group(kRootGroupId, "Data centre");
    Checks(core, 4, 4, 0);
    Checks(Group(core, "Databases"), 6, 5, 0);
    Checks(Group(core, "Web servers"), 10, 9, 1);
    Checks(Group(kRootGroupId, "Mail"), 3, 3, 0);
    manager_.GetGroup(kRootGroupId)->put_Expanded4194(true);
    manager_.GetGroup(offices)->put_Expanded4194(true);
    manager_.GetGroup(core)->put_Expanded4194(true);
    // A filter of the failing checks, as Find's Save Filter makes it.
    const uint32_t failing = manager_.NewItem(manager_.TopFilterItem()->id(), otFilter);
    IFilterItem* filter = manager_.GetItem(failing)->as_filter();
    filter->put_TopFilterIDP_FILTER_TOP(true);
    filter->put_PermanentIDP_FILTER_PERMANENT(true);
    filter->put_RecursiveIDP_FILTER_RECURSIVE(true);
    filter->put_GroupID4511(static_cast<int32_t>(kRootGroupId));
    filter->put_name("Failing checks");
    IFilterCondition failed;
    failed.put_Name4503("Status");
    failed.put_Type4501(fcEqual);
    failed.put_Value4505("Error");
    failed.put_PositiveIDP_FILTERCOND_POSITIVE(true);
    filter->SetConditions({failed});
    // Comes after the start group, the flags and the conditions, so that it works on the finished
    // filter. Four checks have the error status: one in Leeds, two in Tallinn and one among the
    // web servers.
    filter->refresh();

    doc_ = std::make_unique<monitor::CCorvaneDoc>(manager_);
    view_ = new monitor::CGroupView(*doc_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->Fill();
    // Selecting and marking as cut come after Fill(), when the tree has its items.
    view_->Select(offices);
    view_->Model().SetCutItem(core);
    resize(340, 330);
  }

  // The view goes before the document it is registered with.
  ~GroupViewShot() override { delete view_; }

 private:
  uint32_t Group(uint32_t parent, const char* name) {
    const uint32_t id = manager_.NewItem(parent, otGroup);
    manager_.GetGroup(id)->put_name(name);
    return id;
  }
  // Gives the first ok checks a good status, the next fail checks an error, and leaves the rest
  // stopped and not checked. With 6, 5 and 0, as for Databases, checks 0 to 4 are good and check 5
  // is stopped.
  void Checks(uint32_t group, int total, int ok, int fail) {
    for (int i = 0; i < total; ++i) {
      IProtoItem* check = manager_.GetProto(manager_.NewItem(group, otPing));
      check->put_State4541(i < ok + fail ? stStarted : stStopped);
      check->put_Status4540(i < ok ? osOk : i < ok + fail ? osError : osNotChecked);
      check->put_PersistentStatus4542(i < ok ? osOk : osError);
    }
  }

  // Declared before the document that is built on it: members are destroyed in reverse order, so
  // the manager goes last.
  GlobalManager manager_;
  std::unique_ptr<monitor::CCorvaneDoc> doc_;
  // Also a child of this widget. Left to Qt, it would be deleted only after the members above were
  // gone, hence the delete in the destructor, which also takes it off the parent's list of
  // children.
  monitor::CGroupView* view_ = nullptr;
};

}  // namespace

CORVANE_SHOT(group_view) { return std::make_unique<GroupViewShot>(); }
