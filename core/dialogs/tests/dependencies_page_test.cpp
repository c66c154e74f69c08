/*
 * Tests the page that edits which other checks a check depends on, kept as two id lists: one for
 * status OK, one for status Error. The fixture builds a small tree of groups and checks in a real
 * manager, and a page subclass answers the term dialog and menu, so no modal window opens. A page
 * works on lists of its own: the buttons change those and the rows, and the check gets them only
 * through WriteBack() or the OK of the whole dialog array. The tests therefore compare three
 * things: the rows, the page's lists and the check's lists. The real term dialog is tested by
 * itself at the end.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <set>
#include <string>
#include <tuple>

#include "core/dialogs/check_pages/dependencies/depend_term_dialog.h"
#include "core/dialogs/check_pages/dependencies/set_depend_dialog.h"
#include "core/dialogs/hierarchy/hierarchy_tree_ctrl.h"
#include "core/dialogs/pages/dialog_array.h"
#include "core/model/global_manager.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "system/error.h"
#include "ui_depend_term_dialog.h"

namespace dependencies_page_test {

using Ids = std::set<uint32_t>;
// The same two values select a list in Deps() and are what the term dialog returns, so the tests
// use them for both.
constexpr int kOk = CSetDependDialog::kIfStatusOk;
constexpr int kError = CSetDependDialog::kIfStatusError;

// Keeps the ids alone, as a set, so comparisons ignore order; where order matters the tests
// compare Rows() instead.
Ids IdsOf(const id_collection& list) {
  Ids ids;
  for (const auto& entry : list) ids.insert(entry.first);
  return ids;
}

// The page with the term dialog and the term menu answered by the test.
class Page : public CSetDependDialog {
 public:
  using CSetDependDialog::CSetDependDialog;
  // Set these before pressing a button; they are read at the moment the page asks.
  uint32_t answerId = 0;
  bool answerRecursive = false;
  int answerTerm = kOk;
  // 0 stands for a menu closed without a choice.
  int menuCommand = 0;

 protected:
  // Returning true means the dialog was confirmed, so every OnButtonAdd() in these tests goes on
  // to add something or to skip it by the page's own rules.
  bool QueryTerm(uint32_t& id, bool& recursive, int& term) override {
    id = answerId;
    recursive = answerRecursive;
    term = answerTerm;
    return true;
  }
  int TrackTermMenu() override { return menuCommand; }
};

// Refuses the removal of one id.
class Keeper : public _data::ICollectionEventListener {
 public:
  explicit Keeper(uint32_t kept) : kept_(kept) {}
  void OnAdd(uint32_t, uint32_t) override {}
  // Asked before an id is removed; false keeps it in the list. The first argument is ignored, so
  // the answer depends on the id alone.
  bool OnBeforeDelete(uint32_t, uint32_t id) override { return id != kept_; }
  void OnAfterDelete(uint32_t, uint32_t) override {}

 private:
  uint32_t kept_;
};

// Root
//   "web":   "self" (the edited check), "www", "alpha",
//            "inner": "deep"
//   "mail":  "mx"
class Dependencies : public ::testing::Test {
 protected:
  // Parents come before their children, since NewItem() needs the parent's id. In "web" the check
  // "deep" sits one group further down, which is what separates a recursive add from a plain one.
  void SetUp() override {
    manager.SetPassiveMode(true);
    web = Group(kRootGroupId, "web");
    self = Check(web, "self");
    www = Check(web, "www");
    alpha = Check(web, "alpha");
    inner = Group(web, "inner");
    deep = Check(inner, "deep");
    mail = Group(kRootGroupId, "mail");
    mx = Check(mail, "mx");
    item = manager.GetProto(self);
  }
  uint32_t Group(uint32_t parent, const std::string& name) {
    const uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  uint32_t Check(uint32_t parent, const std::string& address) {
    const uint32_t id = manager.NewItem(parent, otPing);
    manager.GetProto(id)->put_Address4120(address);
    manager.GetProto(id)->put_Description4121("about " + address);
    return id;
  }
  // Walks the sets in ascending id order and hands both lists to the check itself, so it has to
  // run before the page is made.
  void SetDeps(const Ids& ok, const Ids& fail) {
    id_collection a, b;
    for (uint32_t id : ok) a.Insert(id);
    for (uint32_t id : fail) b.Insert(id);
    item->SetDepsOk(a);
    item->SetDepsFail(b);
  }
  // Each row as "path|term|id".
  static std::vector<std::string> Rows(CSetDependDialog& page) {
    std::vector<std::string> rows;
    for (int row = 0; row < page.Rows().rowCount(); ++row) {
      rows.push_back(page.Rows().item(row, 0)->text().toStdString() + "|" +
                     page.Rows().item(row, 1)->text().toStdString() + "|" + std::to_string(page.RowId(row)));
    }
    return rows;
  }
  // Builds the expected text in the format of Rows(), with the path taken from the manager, so a
  // row must show the full path and not just the address.
  std::string Row(uint32_t id, int term) {
    return manager.GetItemPath(id) + "|" + (term == kOk ? "If status OK" : "If status Error") + "|" +
           std::to_string(id);
  }

  GlobalManager manager;
  uint32_t web = 0, self = 0, www = 0, alpha = 0, inner = 0, deep = 0, mail = 0, mx = 0;
  // A plain pointer obtained from the manager. The pages using it are locals of the test bodies
  // and are gone before the fixture's manager is.
  IProtoItem* item = nullptr;
};

TEST_F(Dependencies, StartShowsTheChecksOfBothListsAndKeepsOtherIds) {
  SetDeps({www, web}, {mx});
  Page page(item);
  // Watches the row model from here on and aborts the test as soon as the model breaks the rules
  // of Qt's item models.
  QAbstractItemModelTester tester(&page.Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Two rows for three stored ids: "web" is a group and gets none. Rows of the OK list come before
  // those of the Error list.
  EXPECT_EQ((std::vector<std::string>{Row(www, kOk), Row(mx, kError)}), Rows(page));
  EXPECT_EQ(manager.GetProto(www)->GetCheckTypeString(), page.Rows().item(0, 2)->text().toStdString());
  EXPECT_EQ("about www", page.Rows().item(0, 3)->text().toStdString());
  // A group id shows no row but stays in the list the check gets back.
  page.WriteBack();
  // "web" must survive here. If the page rebuilt its lists from the visible rows, opening and
  // confirming it would silently drop that id.
  EXPECT_EQ((Ids{www, web}), IdsOf(item->GetDepsOk()));
  EXPECT_EQ((Ids{mx}), IdsOf(item->GetDepsFail()));
}

TEST_F(Dependencies, AddingChecksAndGroups) {
  struct Case {
    const char* name;
    std::vector<std::tuple<uint32_t*, bool, int>> adds;  // item, recursive, term
    Ids ok, fail;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"a group adds the checks right in it, never the edited check", {{&web, false, kOk}}, {www, alpha}, {}, 2},
      {"recursively the checks of its sub-groups too", {{&web, true, kOk}}, {www, alpha, deep}, {}, 3},
      {"the same check twice with one term gives one row", {{&www, false, kOk}, {&www, false, kOk}}, {www}, {}, 1},
      {"the other term gives a second row", {{&www, false, kOk}, {&www, false, kError}}, {www}, {www}, 2},
      {"the edited check itself is skipped", {{&self, false, kError}}, {}, {}, 0},
      {"two groups, one of them recursively",
       {{&mail, false, kError}, {&web, true, kError}},
       {},
       {mx, www, alpha, deep},
       4},
  };
  // Worked through for "web": it holds self, www, alpha and the group inner. A plain add skips
  // self and leaves inner closed, giving www and alpha; a recursive one also takes deep, giving
  // three rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDeps({}, {});
    Page page(item);
    for (const auto& [id, recursive, term] : c.adds) {
      page.answerId = *id;
      page.answerRecursive = recursive;
      page.answerTerm = term;
      page.OnButtonAdd();
    }
    EXPECT_EQ(c.ok, IdsOf(page.Deps(kOk)));
    EXPECT_EQ(c.fail, IdsOf(page.Deps(kError)));
    // Counted apart from the lists because an id in both of them needs two rows, while a repeated
    // add with the same term must not leave a second one.
    EXPECT_EQ(c.rows, static_cast<size_t>(page.Rows().rowCount()));
    EXPECT_TRUE(item->GetDepsOk().empty() && item->GetDepsFail().empty()) << "nothing reaches the check before OK";
  }
}

TEST_F(Dependencies, ARefusedRemovalKeepsItsRow) {
  SetDeps({www, alpha}, {mx});
  Page page(item);
  Keeper keeper(alpha);
  // The listener sits on the page's OK list only, so the removal of mx from the Error list is not
  // put to it.
  page.Deps(kOk).SetListener(self, &keeper);
  page.SelectRows({0, 1, 2});
  page.OnButtonRemove();
  // The refused row lies between two that go. The removal has to carry on past it and still hit
  // the right rows after the first one has disappeared.
  EXPECT_EQ((std::vector<std::string>{Row(alpha, kOk)}), Rows(page));
  EXPECT_EQ((Ids{alpha}), IdsOf(page.Deps(kOk)));
  EXPECT_TRUE(page.Deps(kError).empty());
}

TEST_F(Dependencies, ChangingTerms) {
  SetDeps({www, alpha}, {mx, alpha});
  {
    Page page(item);
    // One row flips; an id the other list holds already keeps its other row
    // only, instead of showing twice.
    page.SelectRows({0});
    // With a single row selected the term flips at once: menuCommand is still 0, which would
    // change nothing if the menu were asked.
    page.OnButtonChangeTerm();
    page.SelectRows({1});
    page.OnButtonChangeTerm();
    // The page starts with www OK, alpha OK, alpha Error, mx Error. Flipping row 0 turns www to
    // Error in place; flipping row 1 finds alpha in the Error list already, so that row goes and
    // three are left.
    EXPECT_EQ((std::vector<std::string>{Row(www, kError), Row(alpha, kError), Row(mx, kError)}), Rows(page));
    EXPECT_TRUE(page.Deps(kOk).empty());
    EXPECT_EQ((Ids{www, alpha, mx}), IdsOf(page.Deps(kError)));
  }
  {
    // The first page never wrote back, so this one starts from the same four rows.
    Page page(item);
    // Several rows: the menu's choice moves only the rows of the other term;
    // closing the menu changes nothing.
    page.SelectRows({0, 3});
    page.menuCommand = 0;
    page.OnButtonChangeTerm();
    EXPECT_EQ((Ids{www, alpha}), IdsOf(page.Deps(kOk)));
    page.menuCommand = CSetDependDialog::kCmdTermOk;
    // Rows 0 and 3 are www with OK and mx with Error. Choosing OK leaves www alone and moves mx
    // over; alpha was not selected and stays in both lists.
    page.OnButtonChangeTerm();
    EXPECT_EQ((Ids{www, alpha, mx}), IdsOf(page.Deps(kOk)));
    EXPECT_EQ((Ids{alpha}), IdsOf(page.Deps(kError)));
  }
}

// A page that refuses OK.
class Refusing : public ExDialog {
 public:
  Refusing() : ExDialog(nullptr) {}
  // Throwing InternalError is how a page refuses OK.
  void OnOk() override { throw std_error::InternalError("Failed"); }
};

TEST_F(Dependencies, TheCheckChangesOnlyWhenTheWholeDialogIsConfirmed) {
  SetDeps({www}, {});
  // The refused pass comes first and must leave the check as it was, so the second pass can start
  // from the same lists.
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "another page refuses" : "every page agrees");
    QWidget window;
    DialogArray array;
    auto* page = new Page(item);
    ASSERT_TRUE(array.Add("Dependencies", DialogArray::Page(page), 3));
    if (refuse) {
      ASSERT_TRUE(array.Add("Security", DialogArray::Page(new Refusing), 5));
    }
    ASSERT_TRUE(array.Create(&window));
    page->answerId = mx;
    page->answerTerm = kError;
    page->OnButtonAdd();
    // Row 0 is www, from the OK list; the newly added mx comes after it with the term Error.
    page->SelectRows({0});
    page->OnButtonRemove();
    if (refuse) {
      // The exception has to leave the array before any list is written. A page that wrote as soon
      // as it agreed itself would show up in the next two lines.
      EXPECT_THROW(array.OnOk(), std_error::InternalError);
      EXPECT_EQ((Ids{www}), IdsOf(item->GetDepsOk()));
      EXPECT_TRUE(item->GetDepsFail().empty());
    } else {
      // No WriteBack() is called here: the array does that part once its pages have agreed.
      array.OnOk();
      EXPECT_TRUE(item->GetDepsOk().empty());
      EXPECT_EQ((Ids{mx}), IdsOf(item->GetDepsFail()));
    }
  }
}

TEST_F(Dependencies, TheTermDialogOffersEverythingButTheCheckItself) {
  CDependTermDialog dialog(&manager, self);
  Ui::DependTermDialog& form = dialog.Form();
  tesselui::HierarchyModel& model = form.itemTree->Model();
  // Leaving the edited check out of the tree keeps the user from making it depend on itself.
  EXPECT_FALSE(model.FindItem(self).isValid());
  for (uint32_t id : {web, www, inner, deep, mx}) EXPECT_TRUE(model.FindItem(id).isValid()) << id;
  EXPECT_FALSE(form.buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) << "nothing chosen yet";

  form.itemTree->SetItemSelected(www);
  EXPECT_FALSE(form.recursiveCheck->isEnabled()) << "only a group can be applied recursively";
  form.itemTree->SetItemSelected(inner);
  EXPECT_TRUE(form.recursiveCheck->isEnabled());
  form.recursiveCheck->setChecked(true);
  // Entry 1 of the list is the Error term, as the result below shows.
  form.termCombo->setCurrentIndex(1);
  dialog.accept();
  EXPECT_EQ(inner, dialog.ItemId());
  EXPECT_TRUE(dialog.Recursive());
  EXPECT_EQ(kError, dialog.Term());

  CDependTermDialog again(&manager, self);
  EXPECT_TRUE(again.Form().recursiveCheck->isChecked()) << "the box is remembered";
  // Accepting a dialog carries this box over to the next one, so it is cleared before this one is
  // accepted.
  again.Form().recursiveCheck->setChecked(false);
  again.Form().itemTree->SetItemSelected(mx);
  again.accept();
  // Unlike the box, the term is not remembered: the first dialog was confirmed with Error, yet
  // this one, left untouched, gives OK.
  EXPECT_EQ(kOk, again.Term());
}

}  // namespace dependencies_page_test
