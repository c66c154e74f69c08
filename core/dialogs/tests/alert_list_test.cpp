/*
 * Checks the alert list control, which shows alerts as rows of type, restore, failure and info
 * text, and the DialogArray that keeps a set of pages in step with such a list. The first fixture
 * registers a recording alert class for sound alerts and adds alerts to a ping check, so a test
 * can tell on which object an info text was read. The fixture derived from it puts four one-field
 * pages into an array attached to a list whose row selection picks the page. Edits stay in the
 * pages until the array's OnOk, which writes them to the targets only if no page throws.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <set>

#include "core/dialogs/alert_list/alert_list_ctrl.h"
#include "core/dialogs/pages/dialog_array.h"
#include "core/model/alert_manager.h"
#include "core/model/alert_types.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "system/error.h"

namespace alert_list_test {

using tesselui::AlertListModel;

// A sound alert that says on which object its info was read.
std::set<const IAlertItem*> g_infoReadOn;
// GetInfo notes the object it runs on, then expands the owner's address in front of the file name:
// "a.wav" on the fixture's check gives "gw.example.org:a.wav". The file name "broken" makes it
// throw, which is how a test provokes a failed info read.
class RecordingAlert : public TypedAlert<_data::PlaySoundAlertItemData, atPlaySound> {
 public:
  using TypedAlert::TypedAlert;
  void Run() override {}
  std::string GetInfo() const override {
    g_infoReadOn.insert(this);
    if (get_Filename4130() == "broken") throw std_error::Error("no info", 0, std_error::SEVERITY_ERROR);
    return ProcessNamedItems("%Address%:" + get_Filename4130());
  }
};
// Has the shape of an AlertCreator: the new alert is handed out as a bare pointer, and whoever
// called the creator owns it.
IAlertItem* MakeRecording(const IProtoItem* owner) { return new RecordingAlert(owner); }

class AlertList : public ::testing::Test {
 protected:
  // Registering returns the creator that was in place, and the destructor puts it back so that
  // other tests get the ordinary class. previous_ is the first member, so the recording class is
  // registered before manager is built.
  AlertList() : previous_(AlertManager::RegisterAlertClass(atPlaySound, &MakeRecording)) {
    g_infoReadOn.clear();
    manager.SetPassiveMode(true);
    // The item belongs to manager; check only points to it.
    check = manager.GetProto(manager.NewItem(kRootGroupId, otPing));
    check->put_Address4120("gw.example.org");
  }
  ~AlertList() override { AlertManager::RegisterAlertClass(atPlaySound, previous_); }

  stdl::aptr<IAlertItem> Add(const std::string& file, bool onFail, bool onEvery, bool onBackup) {
    stdl::aptr<IAlertItem> alert = check->GetAlerts().Add(atPlaySound);
    alert->SetString(4130, file);
    alert->SetBool(_data::IDP_ALERT_ONFAIL, onFail);
    alert->SetBool(_data::IDP_ALERT_ONEVERYFAIL, onEvery);
    alert->SetBool(_data::IDP_ALERT_ONBACKUP, onBackup);
    return alert;
  }

  AlertCreator previous_;
  GlobalManager manager;
  IProtoItem* check = nullptr;
};

// On Failure depends on two flags: "Every" needs both onFail and onEvery, and onFail alone gives
// "Once". The third case has onEvery without onFail and must stay blank. On Restore follows
// onBackup alone.
TEST_F(AlertList, RowsShowWhenEachAlertFires) {
  struct Case {
    bool onFail, onEvery, onBackup;
    const char *restore, *failure;
  };
  const Case cases[] = {
      {true, true, false, "", "Every"},
      {true, false, true, "Yes", "Once"},
      {false, true, false, "", ""},
      {false, false, true, "Yes", ""},
  };
  for (const Case& c : cases) Add("a.wav", c.onFail, c.onEvery, c.onBackup);
  CAlertListCtrl list(check->GetAlerts());
  // Attached before Fill, so the tester also watches the rows come in; in Fatal mode an
  // inconsistent model ends the run at once.
  QAbstractItemModelTester tester(&list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  list.Fill();

  const char* titles[] = {"Type", "On Restore", "On Failure", "Info"};
  const int widths[] = {120, 70, 50};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(titles[column], list.Model().headerData(column, Qt::Horizontal).toString().toStdString());
    // Only the first three columns have a least width; Info is left out of the check.
    if (column < 3) {
      EXPECT_LE(widths[column], list.columnWidth(column));
    }
  }
  ASSERT_EQ(4, list.RowCount());
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ("Play Sound", list.Model().Text(row, AlertListModel::kType).toStdString());
    EXPECT_EQ(cases[row].restore, list.Model().Text(row, AlertListModel::kOnRestore).toStdString());
    EXPECT_EQ(cases[row].failure, list.Model().Text(row, AlertListModel::kOnFailure).toStdString());
    EXPECT_EQ("gw.example.org:a.wav", list.Model().Text(row, AlertListModel::kInfo).toStdString());
  }
}

// The alert may belong to a running check: showing edited settings must
// never put them into the alert itself, not even for a moment.
TEST_F(AlertList, InfoOfEditedSettingsLeavesTheAlertAlone) {
  stdl::aptr<IAlertItem> alert = Add("old.wav", true, false, false);
  CAlertListCtrl list(check->GetAlerts());
  list.Fill();
  // Filling the list may read the info on the alert itself, so the record is emptied to count only
  // what UpdateItem causes.
  g_infoReadOn.clear();

  _data::PlaySoundAlertItemData edited;
  edited.AssignFrom(*alert);
  edited.put_Filename4130("new.wav");
  edited.SetBool(_data::IDP_ALERT_ONBACKUP, true);
  list.UpdateItem(0, edited);
  EXPECT_EQ("gw.example.org:new.wav", list.Model().Text(0, AlertListModel::kInfo).toStdString())
      << "expanded with the owning check";
  EXPECT_EQ("Yes", list.Model().Text(0, AlertListModel::kOnRestore).toStdString());
  EXPECT_EQ(0u, g_infoReadOn.count(alert.get())) << "the info was read on the live alert";
  EXPECT_EQ("old.wav", alert->GetString(4130));
  EXPECT_FALSE(alert->GetBool(_data::IDP_ALERT_ONBACKUP));

  // GetInfo throws for this name. The error must not leave UpdateInfo, and the row keeps its last
  // good text.
  edited.put_Filename4130("broken");
  list.UpdateInfo(0, edited);
  EXPECT_EQ("gw.example.org:new.wav", list.Model().Text(0, AlertListModel::kInfo).toStdString())
      << "a failure keeps the old text";
  list.UpdateInfo(7, edited);  // no such alert: nothing happens
}

// A page over a sound alert's settings with one field: the file name.
class FilePage : public ExDialog {
 public:
  FilePage(_data::BaseData* target, bool prune, bool refuse = false) : ExDialog(target, prune), refuse_(refuse) {
    edit_ = new QLineEdit(this);
    edit_->setProperty("ctrlId", 4130);
  }
  void OnOk() override {
    // The base class goes first, so the refusal comes after the page's ordinary OK work is done.
    ExDialog::OnOk();
    if (refuse_) throw std_error::InternalError("Failed");
  }
  QLineEdit* edit_;

 protected:
  bool ExchangeData(bool save) override {
    // Marked on loading as well as on saving. The file name is the one property this page shows,
    // and a pruned page must not write back the others.
    Bag().MarkUsed(4130);
    if (save) return Bag().SetString(4130, edit_->text().toStdString()), true;
    edit_->setText(QString::fromStdString(Bag().GetString(4130)));
    return true;
  }

 private:
  bool refuse_;
};

class Pages : public AlertList {
 protected:
  // The file name is shown on a page and the description is not, so a test can tell which of the
  // two a page writes back.
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      targets[i].put_Filename4130("file" + std::to_string(i));
      targets[i].put_Description4319("about " + std::to_string(i));
    }
  }
  // Four pages (the last refuses when asked) in a window with the alert list.
  void Build(bool lastRefuses = false) {
    for (int i = 0; i < 4; ++i) {
      auto* page = new FilePage(&targets[i], true, lastRefuses && i == 3);
      // The array owns the page; pages[i] merely observes it and must not be used once that page
      // is removed.
      pages[i] = page;
      ASSERT_TRUE(array.Add(QString("page %1").arg(i), DialogArray::Page(page), 0));
    }
    // Create comes before Attach because pages of an attached array need a parent window to be
    // made in.
    ASSERT_TRUE(array.Create(&window));
    array.Attach(&list, QRect(10, 10, 200, 100));
    QObject::connect(&list, &CAlertListCtrl::rowSelected, [this](int row) { array.Select(row); });
  }
  // Each call also compares every list row with the array's caption at the same index, so a test
  // that reads the captions checks both sides.
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (int row = 0; row < list.RowCount(); ++row) {
      out.push_back(list.Model().Text(row, AlertListModel::kType).toStdString());
      EXPECT_EQ(array.GetCaption(row).toStdString(), out.back()) << "the list is in step";
    }
    return out;
  }
  int Visible() {
    int shown = -1;
    for (int i = 0; i < array.GetSize(); ++i) {
      // isVisibleTo asks whether the page would show if the window did, so this works with a
      // window that was never shown. The result is -1 when no page is up.
      if (array[i]->isVisibleTo(&window)) {
        EXPECT_EQ(-1, shown) << "one page at a time";
        shown = i;
      }
    }
    return shown;
  }

  // Members are destroyed in reverse order, so the targets outlive the pages that point to them.
  _data::PlaySoundAlertItemData targets[4];
  FilePage* pages[4] = {};
  QWidget window;
  // Holds no alerts: the rows of list come from the array alone.
  AlertManager none;
  CAlertListCtrl list{none};
  DialogArray array;  // after the window and the list: it goes first
};

TEST_F(Pages, AttachShowsTheFirstPageAndTheListSelectsPages) {
  Build();
  EXPECT_EQ((std::vector<std::string>{"page 0", "page 1", "page 2", "page 3"}), Captions());
  EXPECT_EQ(0, array.GetSelected());
  EXPECT_EQ(0, list.SelectedRow());
  EXPECT_EQ(0, Visible());
  EXPECT_EQ(QRect(10, 10, 200, 100), pages[2]->geometry());

  // Both are shown so that the row has a laid-out rectangle to click; list is a top-level widget
  // of its own.
  window.show();
  list.show();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.Model().index(2, 0)).center());
  EXPECT_EQ(2, array.GetSelected());
  EXPECT_EQ(2, Visible());

  // -1 is a valid request: it clears the selection in the array and the list and hides the page.
  EXPECT_EQ(-1, array.Select(-1));
  EXPECT_EQ(-1, Visible());
  EXPECT_EQ(-1, list.SelectedRow());
  EXPECT_EQ(-1, array.Select(9)) << "outside the array: nothing changes";
}

TEST_F(Pages, MovesKeepTheListAndTheSelectionInStep) {
  Build();
  struct Case {
    const char* what;
    std::function<bool()> move;
    bool moved;
  };
  // With four pages the valid indexes are 0 to 3, so each of these reaches one step outside and
  // must leave the order alone.
  const Case refused[] = {
      {"MoveUp(0)", [&] { return array.MoveUp(0); }, false},
      {"MoveDown(last)", [&] { return array.MoveDown(3); }, false},
      {"Exchange(-1, 0)", [&] { return array.Exchange(-1, 0); }, false},
      {"Exchange(0, 4)", [&] { return array.Exchange(0, 4); }, false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.move());
    EXPECT_EQ((std::vector<std::string>{"page 0", "page 1", "page 2", "page 3"}), Captions());
  }
  // The selection follows the page, not the index: page 1 goes from index 1 to 2, then two moves
  // up take it to 0, where a third is refused.
  array.Select(1);
  EXPECT_TRUE(array.MoveDownSelected());
  EXPECT_EQ((std::vector<std::string>{"page 0", "page 2", "page 1", "page 3"}), Captions());
  EXPECT_EQ(2, array.GetSelected());
  EXPECT_EQ(2, list.SelectedRow());
  EXPECT_EQ(pages[1], array[2].get());
  EXPECT_EQ(2, Visible());
  EXPECT_TRUE(array.MoveUpSelected());
  EXPECT_TRUE(array.MoveUpSelected());
  EXPECT_EQ((std::vector<std::string>{"page 1", "page 0", "page 2", "page 3"}), Captions());
  EXPECT_EQ(0, array.GetSelected());
  EXPECT_FALSE(array.MoveUpSelected());

  // Removing page 1 from index 0 does not pass the selection on to page 0, which takes its place.
  array.RemoveSelected();
  EXPECT_EQ((std::vector<std::string>{"page 0", "page 2", "page 3"}), Captions());
  EXPECT_EQ(-1, array.GetSelected());
  EXPECT_EQ(-1, Visible());
  array.RemoveSelected();  // nothing selected: nothing happens
  EXPECT_EQ(3, array.GetSize());
  array.RemoveAll();
  EXPECT_EQ(0, list.RowCount());
  EXPECT_EQ(0, array.GetSize());
}

TEST_F(Pages, OkWritesBackOnlyWhenEveryPageAgrees) {
  Build(/*lastRefuses=*/true);
  for (int i = 0; i < 4; ++i) pages[i]->edit_->setText(QString("edited%1").arg(i));
  // Three pages have already agreed when the last one throws, so the array must ask them all
  // before it writes anything.
  EXPECT_THROW(array.OnOk(), std_error::InternalError);
  EXPECT_EQ(3, array.GetSelected()) << "the refusing page is shown";
  EXPECT_EQ(3, Visible());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ("file" + std::to_string(i), targets[i].get_Filename4130()) << "page " << i << " wrote before OK";
  }
}

TEST_F(Pages, OkWritesWhatEachPageShowsAndNothingElse) {
  Build();
  for (int i = 0; i < 4; ++i) {
    pages[i]->edit_->setText(QString("edited%1").arg(i));
    // Changed behind the pages' backs meanwhile: a pruned page must not
    // write its stale copy of it back.
    targets[i].put_Description4319("changed " + std::to_string(i));
  }
  array.OnOk();
  for (int i = 0; i < 4; ++i) {
    // The edited file name arrives, while the description keeps the value set after the pages were
    // made.
    EXPECT_EQ("edited" + std::to_string(i), targets[i].get_Filename4130());
    EXPECT_EQ("changed " + std::to_string(i), targets[i].get_Description4319());
  }
}

TEST_F(Pages, AddingAfterAttachMakesAndSelectsThePage) {
  // Build is not called here, so the fixture's own array stays empty and lone has the list to
  // itself.
  DialogArray lone;
  _data::PlaySoundAlertItemData target;
  lone.Attach(&list, QRect(0, 0, 50, 50));
  EXPECT_FALSE(lone.Add("no parent", DialogArray::Page(new FilePage(&target, false)), 0))
      << "attached but no parent window yet";
  ASSERT_TRUE(lone.Create(&window));
  auto* page = new FilePage(&target, false);
  // With list, rectangle and parent window all known, Add makes the page at once, places it at the
  // rectangle given to Attach and selects it.
  ASSERT_TRUE(lone.Add("late", DialogArray::Page(page), 0));
  EXPECT_EQ(0, lone.GetSelected());
  EXPECT_EQ(&window, page->parentWidget());
  EXPECT_EQ(QRect(0, 0, 50, 50), page->geometry());
}

}  // namespace alert_list_test
