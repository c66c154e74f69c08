// The Add New Checks wizard as the monitor runs it: the library loaded by
// its file, its entry point called with a real manager, the sheet driven
// with the buttons a user presses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/services/qt_ui_services.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/engine/engine.h"
#include "core/model/group_item.h"
#include "core/model/proto_item.h"
#include "tests/support/wait_for.h"
#include "ui_host_wiz_page1.h"
#include "ui_host_wiz_page2.h"
#include "ui_import_grid_dialog.h"
#include "ui_wizard_sheet.h"
#include "wizards/fennick_module.h"
#include "wizards/host_wiz_page1.h"
#include "wizards/host_wiz_page2.h"
#include "wizards/import_grid_dialog.h"
#include "wizards/wizard_sheet.h"

namespace check_wizard_test {

using check_page_test::WhenShown;
using Entry = bool (*)(QWidget*, GlobalManager*);

// Loads the wizard library with dlopen and runs its check wizard from the entry point to the
// closing of the sheet. The entry point returns only when the sheet has ended, so a test first
// registers handlers with WhenShown and then makes the call; the handlers press the buttons from
// inside it. RunToFinish holds the usual path: import the file, go to the second step, customise
// the template, Finish. Tests vary it through its arguments and then inspect manager_, the shared
// Module and the message boxes recorded in boxes_.
class CheckWizard : public check_page_test::PageTest {
 protected:
  CheckWizard() {
    tesselui::Install(services_);
    // RTLD_NOW resolves the library's undefined functions while it loads, so a missing one fails
    // here and not halfway through a wizard run.
    handle_ = dlopen(FENNICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
    // The names are looked up unmangled, so the library has to export these functions with C
    // linkage.
    for (const char* name : {"ShowCheckWizard", "ShowPropWizard", "ShowAddAlertWizard", "ShowRemoveAlertWizard"}) {
      EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    }
    // dlsym gives an untyped address and the cast checks nothing: Entry has to be kept equal to
    // the function's real signature.
    entry_ = reinterpret_cast<Entry>(dlsym(handle_, "ShowCheckWizard"));
    // The process id keeps test processes that run at the same time from sharing one file.
    file_ = std::filesystem::temp_directory_path() / ("fennick" + std::to_string(getpid()) + ".csv");
    // The file mixes the awkward cases: a header, blank lines, a quoted note with a comma inside
    // and an empty note. Only the alpha and beta lines may end up as checks.
    std::ofstream(file_) << "name,address,note\n\nalpha,10.0.0.1,\"first, of all\"\n\nbeta,10.0.0.2,\n";
  }
  ~CheckWizard() override {
    std::filesystem::remove(file_);
    dlclose(handle_);
    tesselui::Uninstall();
  }

  // What the user does in the check's dialog on one press of Customize; it
  // ends the dialog (OK or Cancel).
  using Customisation = std::function<void(CCheckOptionsDialog&)>;
  static void Accept(CCheckOptionsDialog& dialog) { dialog.accept(); }

  // Runs the wizard: the file's data lines (its header line left out) with
  // the address in the second column, a ping check customised (once unless
  // customise says otherwise), and Finish. Returns what the entry point
  // answered.
  bool RunToFinish(int* shownPages = nullptr, std::function<void()> beforeFinish = {},
                   std::vector<Customisation> customise = {Accept}) {
    // This only registers the handler; it runs while entry_ below is waiting for the sheet. The
    // grid and check dialogs are handled by further handlers, each registered before the action
    // that opens its dialog.
    WhenShown<CWizardSheet>([this, shownPages, beforeFinish, customise](CWizardSheet& sheet) {
      auto* first = static_cast<CHostWizPage1*>(sheet.Page(0));
      EXPECT_FALSE(sheet.Form().nextButton->isEnabled()) << "no source checked yet";
      // Runs inside the LoadFile call further down. Columns count from 0, so 1 is the address and
      // 2 the note.
      WhenShown<CImportGridDialog>([](CImportGridDialog& grid) {
        grid.Model().SetAddressColumn(1);
        grid.Model().SetDescriptionColumn(2);
        QTest::mouseClick(grid.Form().selectAllButton, Qt::LeftButton);
        // Has to follow Select All, which would tick the header line again.
        grid.Model().setData(grid.Model().index(0, 0), Qt::Unchecked, Qt::CheckStateRole);  // the header line
        grid.accept();
      });
      QTest::keyClick(&sheet, Qt::Key_PageDown, Qt::ControlModifier);
      EXPECT_EQ(sheet.CurrentIndex(), 0) << "Ctrl+PageDown is Next, and Next is not open yet";
      EXPECT_TRUE(first->LoadFile(QString::fromStdString(file_.string())));
      EXPECT_EQ(first->Form().sourcesList->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
      // The row's label becomes the name of the group in the document, which the first test
      // checks.
      first->Form().sourcesList->topLevelItem(0)->setText(0, "Imported");
      QTest::mouseClick(sheet.Form().nextButton, Qt::LeftButton);
      EXPECT_EQ(sheet.CurrentIndex(), 1);
      auto* second = static_cast<CHostWizPage2*>(sheet.Page(1));
      EXPECT_FALSE(sheet.Form().finishButton->isEnabled()) << "Finish waits for the customised check";
      // Back and on again (by the keys): the sources are kept.
      QTest::keyClick(second->Form().typeCombo, Qt::Key_PageUp, Qt::ControlModifier);
      EXPECT_EQ(sheet.CurrentIndex(), 0);
      // Emptied so that the single group found below can only come from the second passage through
      // Next, not from the first.
      fennick::Module::Get().machineGroups.clear();
      QTest::keyClick(first->Form().sourcesList, Qt::Key_PageDown, Qt::ControlModifier);
      EXPECT_EQ(sheet.CurrentIndex(), 1);
      EXPECT_EQ(fennick::Module::Get().machineGroups.size(), 1u) << "the keys ran Next's work";
      // Finish opens only after a confirmed dialog, so the list needs at least one step that ends
      // with OK.
      for (const Customisation& step : customise) {
        WhenShown<CCheckOptionsDialog>(step);
        QTest::mouseClick(second->Form().customizeButton, Qt::LeftButton);
      }
      EXPECT_TRUE(sheet.Form().finishButton->isEnabled());
      // Read before Finish is pressed, because the sheet ends with that click.
      if (shownPages != nullptr) *shownPages = sheet.Pages().GetSize();
      if (beforeFinish) beforeFinish();
      QTest::mouseClick(sheet.Form().finishButton, Qt::LeftButton);
    });
    // Blocks until the handler above has pressed Finish, so the pointer and the callbacks it uses
    // are still valid while it runs.
    return entry_(&window_, &manager_);
  }

  std::vector<std::string> Addresses() {
    std::vector<std::string> out;
    // GetIds lists groups along with checks, hence the filter. The order is the manager's own, and
    // the first test expects it to match the file's lines.
    for (uint32_t id : manager_.GetIds()) {
      ItemPtr item = manager_.GetItem(id);
      if (item->is_proto()) out.push_back(item->as_proto()->get_Address4120());
    }
    return out;
  }

  tesselui::QtUiServices services_;
  void* handle_ = nullptr;
  Entry entry_ = nullptr;
  std::filesystem::path file_;
};

TEST_F(CheckWizard, FinishAddsAPingCheckPerChosenLineAndASecondRunAddsNothing) {
  int pages = 0;
  ASSERT_TRUE(RunToFinish(&pages));
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(fennick::Module::Get().Current(), nullptr);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  const IGroupItem* group = manager_.GetGroup(manager_.TopItem()->as_group()->get_childs().ids().at(0));
  EXPECT_EQ(group->get_name(), "Imported");
  // The comma inside the quotes must not split the note into two columns.
  EXPECT_EQ(manager_.GetProto(group->get_childs().ids().at(0))->get_Description4121(), "first, of all");

  // Saved and read back, the checks are there.
  const auto saved = std::filesystem::temp_directory_path() / ("fennick" + std::to_string(getpid()) + ".cvd");
  manager_.SaveDataFile(saved.string());
  GlobalManager reloaded;
  reloaded.SetPassiveMode(true);
  reloaded.LoadDataFile(saved.string());
  std::filesystem::remove(saved);
  EXPECT_EQ(reloaded.GetTypeCount(otPing), 2u);

  // manager_ still holds the two checks of the first run, so the same file and the same template
  // settings give only duplicates.
  EXPECT_FALSE(RunToFinish()) << "nothing new, so the document did not change";
  EXPECT_EQ(Addresses().size(), 2u);
  EXPECT_EQ(boxes_.Unexpected(), 0);
}

TEST_F(CheckWizard, TheChecksStartWhenTheTemplatesGeneralPageSaysSo) {
  // "Start check on creation" on the template's General page, left ticked
  // or cleared, with OK or Cancel, over one or two presses of Customize.
  const auto box = [](bool ticked, bool ok) -> Customisation {
    return [ticked, ok](CCheckOptionsDialog& dialog) {
      auto* start = dialog.Pages()[0]->findChild<QCheckBox*>(QStringLiteral("checkNowBox"));
      ASSERT_NE(start, nullptr);
      EXPECT_TRUE(start->isChecked()) << "a new check starts unless the user says otherwise";
      // Each opening of the dialog shows the box ticked, even after an earlier press cleared it,
      // so the key is needed only for the cleared cases.
      if (start->isChecked() != ticked) QTest::keyClick(start, Qt::Key_Space);
      ASSERT_EQ(start->isChecked(), ticked);
      ok ? dialog.accept() : dialog.reject();
    };
  };
  // The last dialog ended with OK decides. In "cleared, then ticked but cancelled" the first press
  // stores cleared, the second opens ticked and is rejected, so the checks stay stopped.
  const struct {
    const char* what;
    std::vector<Customisation> steps;
    ObjectState state;
  } cases[] = {
      {"ticked", {box(true, true)}, stStarted},
      {"cleared", {box(false, true)}, stStopped},
      {"ticked, then cleared", {box(true, true), box(false, true)}, stStopped},
      {"cleared, then ticked but cancelled", {box(false, true), box(true, false)}, stStopped},
      {"ticked, then cleared but cancelled", {box(true, true), box(false, false)}, stStarted},
  };
  // The document's manager runs its checks, as the monitor's does.
  InitEngine();
  manager_.SetPassiveMode(false);
  for (const auto& c : cases) {
    ASSERT_TRUE(RunToFinish(nullptr, {}, c.steps)) << c.what;
    int checks = 0;
    for (uint32_t id : manager_.GetIds()) {
      const ItemPtr item = manager_.GetItem(id);
      if (!item->is_proto()) continue;
      ++checks;
      const std::string address = item->as_proto()->get_Address4120();
      // Starting happens on another thread, so the state is polled. A check that must not start is
      // read at once, and its status shows as well that it has no result yet.
      if (c.state == stStarted) {
        // The check's worker reports the state once it runs.
        ASSERT_TRUE(support_test::WaitFor([&] { return manager_.GetState(id) == stStarted; }))
            << c.what << ": " << address << " did not start";
      } else {
        EXPECT_EQ(manager_.GetState(id), stStopped) << c.what << ": " << address;
        EXPECT_EQ(manager_.GetStatus(id, true), osNotChecked) << c.what << ": " << address;
      }
    }
    // Without this count an empty document would pass, since the loop above would have nothing to
    // test.
    EXPECT_EQ(checks, 2) << c.what;
    EXPECT_EQ(fennick::Module::Get().Scratch().GetCount(), 2u) << c.what << ": the template never stays behind";
    // The next case imports the same machines; were these checks left in place, the run could find
    // only duplicates and answer false.
    manager_.Reset();
  }
  EXPECT_EQ(boxes_.Unexpected(), 0);
}

TEST_F(CheckWizard, FinishTellsTheErrorsItMetInsteadOfEndingSilently) {
  // The template is gone by the time Finish copies it: every copy fails.
  boxes_.Answer(kv::kIdOk);
  // The callback runs after the template was confirmed and Finish became enabled, so the click
  // goes through and the failure arises during the copying itself.
  EXPECT_FALSE(RunToFinish(nullptr, [] {
    fennick::Module& module = fennick::Module::Get();
    module.Scratch().DeleteItem(module.templateId);
  }));
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].caption, "Error");
  // The text gives the count of added checks, then the failures by address in file order. Only the
  // start is compared, as the rest is the error's own wording.
  EXPECT_TRUE(boxes_.Shown()[0].text.startsWith("0 check(s) were added; these failed:\n10.0.0.1: "))
      << boxes_.Shown()[0].text.toStdString();
  EXPECT_TRUE(Addresses().empty());
  EXPECT_EQ(fennick::Module::Get().Scratch().GetCount(), 2u) << "nothing left behind for the next run";
}

TEST_F(CheckWizard, EachStepTakesTheLinesItsWrappedTextNeeds) {
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    QListWidget* steps = sheet.Form().stepList;
    // The window manager gives the sheet its size after it shows; the
    // second step wraps at the width the list then has.
    sheet.resize(800, 500);
    // Lets the pending resize and layout events run, so that the width read next is the final one.
    QApplication::processEvents();
    const int width = steps->viewport()->width();
    // Qt's item views keep the focus frame margin plus one pixel free on either side of the text,
    // so twice this is taken off the width below.
    const int margin = steps->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, steps) + 1;
    int bottom = 0;
    for (int row = 0; row < steps->count(); ++row) {
      const QRect rect = steps->visualItemRect(steps->item(row));
      // The height of 10000 only leaves room to wrap; the returned rectangle has the height the
      // wrapped lines really take.
      const QRect text = steps->fontMetrics().boundingRect(QRect(0, 0, width - 2 * margin, 10000), Qt::TextWordWrap,
                                                           steps->item(row)->text());
      EXPECT_GE(rect.height(), text.height())
          << "step " << row << " is cut: " << steps->item(row)->text().toStdString();
      EXPECT_GE(rect.top(), bottom) << "step " << row << " overlaps the one above";
      // QRect::bottom() is the last row inside the rectangle: an item at top 0 with height 40 has
      // bottom 39, and the next may start at 40.
      bottom = rect.bottom() + 1;
    }
    // Guards the test itself: if the second step fitted on one line, the height comparison would
    // prove nothing about wrapping.
    EXPECT_GT(steps->fontMetrics().horizontalAdvance(steps->item(1)->text()), width) << "the test wraps nothing";
    QTest::mouseClick(sheet.Form().cancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(entry_(&window_, &manager_));
}

TEST_F(CheckWizard, CancelChangesNothingAndAnswersFalse) {
  // Help opens the page's own file, which the program ships.
  setenv("CORVANE_DATA_DIR", CORVANE_SOURCE_DIR "/share", 1);
  std::vector<std::string> opened;
  // The opener is static and this one holds a reference to the local list, so it has to be taken
  // out again before the test ends.
  PagedDialog::SetHelpOpener([&](const QUrl& url) {
    opened.push_back(url.fileName().toStdString());
    return true;
  });
  WhenShown<CWizardSheet>([](CWizardSheet& sheet) {
    EXPECT_FALSE(sheet.Form().backButton->isEnabled());
    QTest::mouseClick(sheet.Form().helpButton, Qt::LeftButton);
    QTest::mouseClick(sheet.Form().cancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(entry_(&window_, &manager_));
  EXPECT_EQ(fennick::Module::Get().Current(), nullptr);
  EXPECT_TRUE(Addresses().empty());
  EXPECT_EQ(opened, std::vector<std::string>{"196710.html"});
  // Each step and the sheet have their page.
  for (int context : {CHostWizPage1::kTemplateId, CHostWizPage2::kTemplateId, 104, 105, 112, 113, 119, 120}) {
    const int file = CWizardPage::kHelpBase + context;
    EXPECT_TRUE(
        std::filesystem::exists(std::string(CORVANE_SOURCE_DIR) + "/share/help/" + std::to_string(file) + ".html"))
        << file;
  }
  PagedDialog::SetHelpOpener(nullptr);
  unsetenv("CORVANE_DATA_DIR");
  // The argument is an index from 0: 0 to 3 are answered with true, and 4 is the first value past
  // the end.
  auto has = reinterpret_cast<bool (*)(int)>(dlsym(handle_, "FennickHasWizard"));
  ASSERT_NE(has, nullptr);
  EXPECT_TRUE(has(0));
  EXPECT_TRUE(has(1));
  EXPECT_TRUE(has(2));
  EXPECT_TRUE(has(3));
  EXPECT_FALSE(has(4));
}

}  // namespace check_wizard_test
