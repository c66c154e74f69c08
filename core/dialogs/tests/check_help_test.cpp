// F1 on every page of a check's property sheet opens that page's own help
// file, for every kind of check: the sheet is built as the monitor builds it
// and walked with the keys a user presses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/ui/message_box.h"
#include "tests/support/temporary_hives.h"

namespace check_help_test {

// The help file of each page: 0x20000 + the number of the page's form.
constexpr int kGeneral = 132203, kAlerts = 132206, kDependencies = 131264, kScheduler = 131237, kSecurity = 132274;

struct Case {
  ObjectType type;
  int settings;  // 0: the sheet has no Settings page
};

class CheckHelp : public ::testing::Test {
 protected:
  CheckHelp() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager.SetPassiveMode(true);
    setenv("CORVANE_DATA_DIR", (std::string(CORVANE_SOURCE_DIR) + "/share").c_str(), 1);
    CCheckOptionsDialog::SetHelpOpener([this](const QUrl& url) {
      opened.push_back(url.toLocalFile().toStdString());
      return true;
    });
  }
  ~CheckHelp() override {
    CCheckOptionsDialog::SetHelpOpener(nullptr);
    unsetenv("CORVANE_DATA_DIR");
  }

  support_test::TemporaryHives hives;
  kv::MessageBoxScript boxes;
  GlobalManager manager;
  std::vector<std::string> opened;
};

TEST_F(CheckHelp, F1OnEveryPageOpensThatPagesOwnHelpFile) {
  const Case cases[] = {
      {otPing, 0},     {otDatabase, 131210}, {otDiskSpace, 132273}, {otEventLog, 131176}, {otExternal, 131209},
      {otFtp, 132207}, {otHttp, 132210},     {otNtService, 132211}, {otPort, 132208},     {otProcess, 131175},
  };
  std::set<int> files;  // every help file opened, across the cases
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, c.type));
    ASSERT_NE(nullptr, check);
    _data::BaseData staging;
    staging.AssignFrom(*check);
    CheckPropertiesRequest request;
    request.item = check;
    request.hostFlag = true;
    CCheckOptionsDialog dialog;
    tesselui::AddCheckPages(dialog, *check, staging, request);
    ASSERT_TRUE(dialog.Init());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    std::vector<int> expected = {kGeneral};
    if (c.settings != 0) expected.push_back(c.settings);
    expected.insert(expected.end(), {kAlerts, kDependencies, kScheduler, kSecurity});
    ASSERT_EQ(static_cast<int>(expected.size()), dialog.Pages().GetSize());
    opened.clear();
    for (size_t page = 0; page < expected.size(); ++page) {
      if (page > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
      ASSERT_EQ(static_cast<int>(page), dialog.Pages().GetSelected());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    }
    ASSERT_EQ(expected.size(), opened.size());
    for (size_t page = 0; page < expected.size(); ++page) {
      const std::filesystem::path file = opened[page];
      EXPECT_EQ(std::to_string(expected[page]) + ".html", file.filename().string()) << "page " << page;
      files.insert(expected[page]);
    }
  }
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown().front().text.toStdString();
  // One help file per page, none of them the dialog's general one.
  EXPECT_EQ(14u, files.size());
  EXPECT_EQ(0u, files.count(CCheckOptionsDialog::kHelpContext));
}

}  // namespace check_help_test
