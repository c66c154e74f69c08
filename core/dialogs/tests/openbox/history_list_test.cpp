// The host field's history list under a window manager: the check dialog
// on a private X server with openbox (run_under_openbox.sh), typed into and
// clicked with xdotool, so that keys, clicks and the list's popup go
// through the X server as on a desktop. What is typed after a click on the
// description lands there, with the list open or not.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/check_pages/general/set_host_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/configurator.h"
#include "core/model/proto_item.h"
#include "tests/support/wait_for.h"

namespace history_list_test {

// Runs xdotool with args on the test's display; true when it succeeded.
bool XDo(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

bool Until(const std::function<bool()>& condition) {
  return support_test::WaitFor([&] {
    QApplication::processEvents();
    return condition();
  });
}

class HistoryUnderOpenbox : public check_page_test::PageTest {
 protected:
  void SetUp() override {
    // One remembered host.
    cfg::GetCfgr("Application").WriteStr("History", CSetHostDialog::kHostHistory, "127.0.0.1");
    IProtoItem* item = manager_.GetProto(manager_.NewItem(kRootGroupId, otPort));
    ASSERT_NE(item, nullptr);
    staging_.AssignFrom(*item);
    CheckPropertiesRequest request;
    request.item = item;
    request.newItem = true;
    request.hostFlag = true;
    tesselui::AddCheckPages(dialog_, *item, staging_, request, &general_);
    ASSERT_TRUE(dialog_.Init());
    dialog_.show();
    dialog_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog_));
    host_ = general_->findChild<QComboBox*>("hostCombo");
    description_ = general_->findChild<QLineEdit*>("descriptionEdit");
    ASSERT_NE(host_, nullptr);
    ASSERT_NE(description_, nullptr);
    ASSERT_TRUE(Until([&] { return host_->hasFocus(); })) << "the dialog opens in Host";
  }

  QAbstractItemView* List() const { return host_->completer()->popup(); }

  // Clicks description_ at pos (its own coordinates) on the screen.
  bool Click(const QPoint& pos) {
    const QPoint at = description_->mapToGlobal(pos);
    return XDo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }

  _data::BaseData staging_;
  CCheckOptionsDialog dialog_;  // after the bag its pages edit
  CSetHostDialog* general_ = nullptr;
  QComboBox* host_ = nullptr;
  QLineEdit* description_ = nullptr;
};

TEST_F(HistoryUnderOpenbox, AHostTypedWhollyOpensNoListOverTheDescription) {
  ASSERT_TRUE(XDo("type --delay 30 127.0.0.1"));
  ASSERT_TRUE(Until([&] { return host_->currentText() == QStringLiteral("127.0.0.1"); }));
  // Where the list would lie: over the top of the description, just below
  // the host. The remembered entry is what was typed: nothing to offer.
  ASSERT_TRUE(Click(QPoint(description_->width() / 2, 3)));
  ASSERT_TRUE(Until([&] { return description_->hasFocus(); })) << "the click reached the description";
  EXPECT_FALSE(List()->isVisible());
  ASSERT_TRUE(XDo("type --delay 30 'port 47101'"));
  EXPECT_TRUE(Until([&] { return description_->text() == QStringLiteral("port 47101"); }))
      << description_->text().toStdString();
  EXPECT_EQ(host_->currentText().toStdString(), "127.0.0.1");
}

TEST_F(HistoryUnderOpenbox, AClickBesideTheOpenListClosesItAndReachesTheDescription) {
  ASSERT_TRUE(XDo("type --delay 30 127.0.0"));
  ASSERT_TRUE(Until([&] { return List()->isVisible(); })) << "the remembered host is offered";
  const QRect list(List()->mapToGlobal(QPoint(0, 0)), List()->size());
  const QPoint below(description_->width() / 2, description_->height() - 3);
  ASSERT_FALSE(list.contains(description_->mapToGlobal(below))) << "the click goes beside the list";
  ASSERT_TRUE(Click(below));
  ASSERT_TRUE(Until([&] { return description_->hasFocus() && !List()->isVisible(); }));
  ASSERT_TRUE(XDo("type --delay 30 'port 47101'"));
  EXPECT_TRUE(Until([&] { return description_->text() == QStringLiteral("port 47101"); }))
      << description_->text().toStdString();
  EXPECT_EQ(host_->currentText().toStdString(), "127.0.0");
}

}  // namespace history_list_test
