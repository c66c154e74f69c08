/*
 * Drives the filter editor, its conditions panel and the condition dialog through their widgets,
 * and checks the result in the rows and in the filter itself. Conditions go in either straight to
 * a panel or by way of a filter that the dialog opens. Edits stay in the panel until OK writes
 * them to the filter, so the tests read the list first and the stored filter after. Modal dialogs
 * and message boxes hold up the click that opens them, so their answers have to be arranged before
 * that click.
 */
#include "monitor/dialogs/filter/filter_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "core/dialogs/hierarchy/hierarchy_dialog.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/filter_item.h"
#include "monitor/dialogs/find/find_condition_dialog.h"
#include "monitor/dialogs/find/find_conditions_panel.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/message_box.h"
#include "ui_filter_dialog.h"
#include "ui_find_condition_dialog.h"
#include "ui_find_conditions_panel.h"

namespace filter_dialog_test {

using monitor::CFilterDialog;
using monitor::CFindConditionDialog;
using monitor::CFindConditionsPanel;

// The link joins a condition to the one after it, so it has no visible effect on the last row. A
// false positive puts NOT before the relation.
IFilterCondition Condition(const char* name, int type, const char* value, bool positive = true, int link = fiAnd) {
  IFilterCondition c;
  c.put_Name4503(name);
  c.put_Type4501(type);
  c.put_Value4505(value);
  c.put_PositiveIDP_FILTERCOND_POSITIVE(positive);
  c.put_Interrelation4500(link);
  return c;
}

QStringList Rows(CFindConditionsPanel& panel) {
  QStringList rows;
  QTreeWidget* list = panel.Form().conditionList;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
  return rows;
}

// Rows come in list order, whatever order they were selected in, so the result can be compared
// with a plain list.
std::vector<int> SelectedRows(CFindConditionsPanel& panel) {
  std::vector<int> rows;
  QTreeWidget* list = panel.Form().conditionList;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

// Runs answer on the condition dialog once it is open.
void WhenConditionDialogOpens(std::function<void(CFindConditionDialog&)> answer) {
  // The zero timer fires in the next event loop to run, which is that of the dialog the following
  // click opens. Call this before the click. The callback is copied, but what it captures by
  // reference must live until the dialog has closed.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<CFindConditionDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no condition dialog";
      return;
    }
    answer(*dialog);
  });
}

TEST(ConditionText, RowsReadAsTheConditionsWithTheLinkToTheNext) {
  struct Case {
    IFilterCondition condition;
    bool last;
    QString text;
  };
  // The texts are compared exactly, blanks included: a last row ends in a blank where the others
  // have their link word. Relation 42 is expected to read as equal, the same as fcEqual.
  const Case cases[] = {
      {Condition("Name", fcContains, "web", false), true, "\"Name\" NOT contains \"web\" "},
      {Condition("Interval", fcGreater, "60"), false, "\"Interval\" more \"60\" AND"},
      {Condition("Interval", fcLessOrEqual, "5", true, fiOr), false, "\"Interval\" less or equal \"5\" OR"},
      {Condition("Status", fcEqual, "Error"), true, "\"Status\" equal \"Error\" "},
      {Condition("Status", 42, "Error"), true, "\"Status\" equal \"Error\" "},
      {Condition("Port", fcGreaterOrEqual, "1024"), true, "\"Port\" more or equal \"1024\" "},
      {Condition("Port", fcLess, "1024"), true, "\"Port\" less \"1024\" "},
  };
  for (const Case& c : cases) EXPECT_EQ(CFindConditionsPanel::ConditionText(c.condition, c.last), c.text);
}

// Each test starts with one filter on group "web" that has two conditions and subgroups turned
// off, so a value the dialog shows or keeps can be told from an empty one.
class FilterEdit : public monitor_test::MonitorTest {
 protected:
  FilterEdit() {
    web = Group(kRootGroupId, "web");
    mail = Group(kRootGroupId, "mail");
    filter = manager.NewItem(manager.TopFilterItem()->id(), otFilter);
    Filter().put_name("Slow web");
    Filter().put_GroupID4511(static_cast<int32_t>(web));
    Filter().put_RecursiveIDP_FILTER_RECURSIVE(false);
    Filter().SetConditions({Condition("Interval", fcGreater, "60"), Condition("Address", fcContains, "example")});
  }
  // Looks the filter up by id each time, so it reads the manager's current item. The filter must
  // exist, as the result is used unchecked.
  IFilterItem& Filter() { return *manager.GetItem(filter)->as_filter(); }

  uint32_t web = 0, mail = 0, filter = 0;
  // Give the answer before the click that raises a box, then read the box from Shown(), which adds
  // up over the whole test.
  kv::MessageBoxScript boxes;
};

TEST_F(FilterEdit, ConditionsAreAddedEditedMovedAndRemovedOnThePanel) {
  CFindConditionsPanel panel(manager);
  panel.SetConditions({Condition("A", fcEqual, "1"), Condition("B", fcEqual, "2")});
  panel.show();
  auto& ui = panel.Form();
  EXPECT_EQ(Rows(panel), (QStringList{"\"A\" equal \"1\" AND", "\"B\" equal \"2\" "}));
  // Setting the conditions selects the first row. The buttons follow from that: nothing above to
  // move past, one row below, and a next condition to link to.
  EXPECT_EQ(SelectedRows(panel), std::vector<int>{0});
  EXPECT_FALSE(ui.upButton->isEnabled());
  EXPECT_TRUE(ui.downButton->isEnabled());
  EXPECT_TRUE(ui.interrelationCombo->isEnabled());

  // The link of the selected row.
  ui.interrelationCombo->setCurrentIndex(1);
  // Setting the index from code doesn't make a combo box emit activated(), which stands for a
  // user's choice, so it is sent by hand.
  emit ui.interrelationCombo->activated(1);
  EXPECT_EQ(Rows(panel)[0], "\"A\" equal \"1\" OR");

  QString caption;
  WhenConditionDialogOpens([&](CFindConditionDialog& dialog) {
    caption = dialog.windowTitle();
    dialog.Form().nameCombo->setEditText("C");
    dialog.Form().valueEdit->setText("3");
    QTest::mouseClick(dialog.Form().okButton, Qt::LeftButton);
  });
  // Returns only once the dialog has closed, so the caption is filled in by the next line.
  QTest::mouseClick(ui.addButton, Qt::LeftButton);
  EXPECT_EQ(caption, "New Search Condition");
  // The new condition goes to the end, although A was selected. B is no longer last and so shows
  // its link word.
  EXPECT_EQ(Rows(panel), (QStringList{"\"A\" equal \"1\" OR", "\"B\" equal \"2\" AND", "\"C\" equal \"3\" "}));
  EXPECT_EQ(SelectedRows(panel), std::vector<int>{2});
  EXPECT_FALSE(ui.downButton->isEnabled()) << "the last row";
  EXPECT_FALSE(ui.interrelationCombo->isEnabled());

  WhenConditionDialogOpens([&](CFindConditionDialog& dialog) {
    caption = dialog.windowTitle();
    EXPECT_EQ(dialog.Form().nameCombo->currentText(), "C");
    // The relation's number serves as the index in the combo box, so the entries must stay in the
    // order of the fc constants.
    dialog.Form().relationCombo->setCurrentIndex(fcContains);
    QTest::mouseClick(dialog.Form().okButton, Qt::LeftButton);
  });
  QTest::mouseClick(ui.editButton, Qt::LeftButton);
  EXPECT_EQ(caption, "Edit Search Condition");
  EXPECT_EQ(Rows(panel)[2], "\"C\" contains \"3\" ");

  // B and C up together: they pass A, and A, now last, loses its link word.
  ui.conditionList->topLevelItem(1)->setSelected(true);
  // C is still selected from the edit, so both rows move as one block: A, B, C becomes B, C, A.
  QTest::mouseClick(ui.upButton, Qt::LeftButton);
  EXPECT_EQ(Rows(panel), (QStringList{"\"B\" equal \"2\" AND", "\"C\" contains \"3\" AND", "\"A\" equal \"1\" "}));
  EXPECT_EQ(SelectedRows(panel), (std::vector<int>{0, 1}));
  QTest::mouseClick(ui.upButton, Qt::LeftButton);  // already at the top
  EXPECT_EQ(Rows(panel)[0], "\"B\" equal \"2\" AND");
  // The block goes from rows 0 and 1 back to 1 and 2. A shows its OR again: the link was only
  // hidden while A stood last, not lost.
  QTest::mouseClick(ui.downButton, Qt::LeftButton);
  EXPECT_EQ(Rows(panel), (QStringList{"\"A\" equal \"1\" OR", "\"B\" equal \"2\" AND", "\"C\" contains \"3\" "}));

  // Removes both selected rows, B and C, and the selection passes to the row that is left. With
  // none left, the buttons that need a row go off.
  QTest::mouseClick(ui.removeButton, Qt::LeftButton);
  EXPECT_EQ(Rows(panel), (QStringList{"\"A\" equal \"1\" "}));
  EXPECT_EQ(SelectedRows(panel), std::vector<int>{0});
  ASSERT_EQ(panel.GetConditions().size(), 1u);
  EXPECT_EQ(panel.GetConditions()[0].get_Name4503(), "A");
  QTest::mouseClick(ui.removeButton, Qt::LeftButton);
  EXPECT_TRUE(Rows(panel).isEmpty());
  EXPECT_FALSE(ui.editButton->isEnabled());
  EXPECT_FALSE(ui.removeButton->isEnabled());
}

TEST_F(FilterEdit, OkWritesNameGroupSubgroupsAndConditionsOfTheFilter) {
  CFilterDialog dialog(manager, filter);
  dialog.show();
  auto& ui = dialog.Form();
  auto& panel = dialog.Panel();
  EXPECT_EQ(dialog.windowTitle(), QString::fromStdString("Edit Filter - [" + manager.GetItemPath(filter) + "]"));
  EXPECT_EQ(ui.nameEdit->text(), "Slow web");
  EXPECT_EQ(panel.Form().groupEdit->text(), QString::fromStdString(manager.GetItemPath(web)));
  EXPECT_FALSE(panel.Form().subgroupsCheck->isChecked()) << "the filter's own setting";
  EXPECT_EQ(Rows(panel), (QStringList{"\"Interval\" more \"60\" AND", "\"Address\" contains \"example\" "}));

  ui.nameEdit->clear();
  // A filter must have a name, so OK is off while the field is empty and comes back with the first
  // text typed.
  EXPECT_FALSE(ui.okButton->isEnabled());
  QTest::keyClicks(ui.nameEdit, "Slow mail");
  ASSERT_TRUE(ui.okButton->isEnabled());
  // Queued ahead of the browse click, which doesn't return until the picker closes.
  QTimer::singleShot(0, [&] {
    auto* picker = qobject_cast<CHierarchyDialog*>(QApplication::activeModalWidget());
    if (!picker) {
      ADD_FAILURE() << "no group picker";
      return;
    }
    EXPECT_EQ(picker->windowTitle(), "Select Group");
    // The picker opens on the group the filter has now, not on the top one.
    EXPECT_EQ(picker->Tree().GetSelectedID(), web);
    picker->Tree().SetItemSelected(mail);
    // Called through QDialog, where accept() is public; as it is virtual, an override in the
    // picker would still run.
    static_cast<QDialog*>(picker)->accept();
  });
  QTest::mouseClick(panel.Form().browseButton, Qt::LeftButton);
  EXPECT_EQ(panel.Form().groupEdit->text(), QString::fromStdString(manager.GetItemPath(mail)));
  // The click goes to the box at the left edge. By default it would hit the widget's middle, which
  // may lie beyond the label, where a check box does not react.
  QTest::mouseClick(panel.Form().subgroupsCheck, Qt::LeftButton, {},
                    QPoint(6, panel.Form().subgroupsCheck->height() / 2));
  // The first row is selected from the start and would be removed too, so it is deselected before
  // the second one is picked.
  panel.Form().conditionList->topLevelItem(0)->setSelected(false);
  panel.Form().conditionList->topLevelItem(1)->setSelected(true);
  QTest::mouseClick(panel.Form().removeButton, Qt::LeftButton);
  QTest::mouseClick(ui.okButton, Qt::LeftButton);

  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Filter().get_name(), "Slow mail");
  EXPECT_EQ(static_cast<uint32_t>(Filter().get_GroupID4511()), mail);
  EXPECT_TRUE(Filter().get_RecursiveIDP_FILTER_RECURSIVE());
  ASSERT_EQ(Filter().GetConditions().size(), 1u);
  EXPECT_EQ(Filter().GetConditions()[0].get_Name4503(), "Interval");
}

TEST_F(FilterEdit, AMissingGroupIsRefusedAndTheFilterStaysAsItWas) {
  // Deleted before the dialog opens. The filter goes on holding the group's id, as the last line
  // of this test shows, but there is no item behind it.
  manager.DeleteItem(web);
  CFilterDialog dialog(manager, filter);
  dialog.show();
  auto& ui = dialog.Form();
  EXPECT_EQ(dialog.Panel().Form().groupEdit->text(), "") << "the group is gone";
  ui.nameEdit->setText("Renamed");
  // Name and conditions are both changed, so a refused OK that had written either would show: the
  // name would be new, or one condition would stand where there were two.
  dialog.Panel().SetConditions({Condition("Status", fcEqual, "Error")});

  boxes.Answer(kv::kIdOk);
  QTest::mouseClick(ui.okButton, Qt::LeftButton);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Target group is not specified.");
  EXPECT_EQ(boxes.Shown()[0].caption, "Can't Apply Properties");
  EXPECT_EQ(boxes.Shown()[0].style, kv::kMbOk | kv::kMbIconStop);
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
  EXPECT_EQ(Filter().get_name(), "Slow web");
  EXPECT_EQ(Filter().GetConditions().size(), 2u);

  // A filter is no group to look in either.
  dialog.Panel().SetGroup(filter);
  // This id does belong to an item, so the refusal has to come from its kind and not from a failed
  // lookup.
  boxes.Answer(kv::kIdOk);
  QTest::mouseClick(ui.okButton, Qt::LeftButton);
  EXPECT_EQ(boxes.Shown().size(), 2u);

  QTest::mouseClick(ui.cancelButton, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Filter().get_name(), "Slow web");
  EXPECT_EQ(Filter().GetConditions()[0].get_Name4503(), "Interval");
  EXPECT_EQ(static_cast<uint32_t>(Filter().get_GroupID4511()), web);
}

// Both dialogs that edit conditions open their own shipped page on F1.
TEST_F(FilterEdit, F1OpensTheShippedHelpPageOfEachDialog) {
  // Help pages are looked up under this folder, so it must be set before F1 is pressed; here it is
  // the share folder of the source tree.
  setenv("CORVANE_DATA_DIR", CORVANE_SOURCE_DIR "/share", 1);
  QStringList opened;
  // The opener is shared by all paged dialogs and writes to a local list by reference, so it must
  // be taken out again before this test returns.
  PagedDialog::SetHelpOpener([&](const QUrl& url) {
    opened << url.toLocalFile();
    return true;
  });
  CFilterDialog filterDialog(manager, filter);
  CFindConditionDialog conditionDialog;
  const struct {
    QDialog* dialog;
    QWidget* focus;
    const char* page;
  } cases[] = {{&filterDialog, filterDialog.Form().nameEdit, "/share/help/131388.html"},
               {&conditionDialog, conditionDialog.Form().valueEdit, "/share/help/131191.html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    opened.clear();
    c.dialog->show();
    QApplication::setActiveWindow(c.dialog);
    // The key goes to an edit field, where the user's focus would be, so help must work from
    // inside a child widget.
    QTest::keyClick(c.focus, Qt::Key_F1);
    c.dialog->hide();
    ASSERT_EQ(opened.size(), 1);
    // Only the end is compared, as the start depends on where the sources lie.
    EXPECT_TRUE(opened[0].endsWith(c.page)) << opened[0].toStdString();
  }
  PagedDialog::SetHelpOpener(nullptr);
  unsetenv("CORVANE_DATA_DIR");
}

}  // namespace filter_dialog_test
