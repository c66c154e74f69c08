// The one fixture of the page tests: the configuration on temporary hives,
// a manager in passive mode for live checks, scripted message boxes, OK on
// a page, a stand-in General page with the host field, and answering the
// modal dialog a page opens. settings_page_fixture.h adds a Settings page
// made as the check dialog makes it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogs/pages/dialog_array.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tests/support/temporary_hives.h"

namespace check_page_test {

// What Ok gives for a page that refused without a message.
inline constexpr const char* kRefusedSilently = "<refused silently>";

// The General page as far as Settings pages see it: its host field.
class HostPage : public ExDialog {
 public:
  explicit HostPage(_data::BaseData* target) : ExDialog(target, true) {
    host = new QComboBox(this);
    host->setEditable(true);
    host->setProperty("ctrlId", 4120);
  }
  QComboBox* host;
};

// The page column as the array sees it.
class RowList : public PageList {
 public:
  int RowCount() const override { return static_cast<int>(rows.size()); }
  void DeleteAllRows() override { rows.clear(); }
  void InsertRow(int row, const QString& caption, int) override { rows.insert(rows.begin() + row, caption); }
  void SetRow(int row, const QString& caption, int) override { rows[static_cast<size_t>(row)] = caption; }
  void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
  int SelectedRow() const override { return selected; }
  void SelectRow(int row) override { selected = row; }
  void LockUpdates(bool) override {}
  std::vector<QString> rows;
  int selected = -1;
};

class PageTest : public ::testing::Test {
 protected:
  PageTest() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager_.SetPassiveMode(true);
  }

  // A check of the manager: the live item a page edits.
  template <class Check>
  Check& NewCheck(ObjectType type) {
    return *dynamic_cast<Check*>(manager_.GetProto(manager_.NewItem(kRootGroupId, type)));
  }
  static _data::BaseData Copy(const _data::BaseData& from) {
    _data::BaseData copy;
    copy.AssignFrom(from);
    return copy;
  }

  // OK on the page alone: empty when it agreed, else the message it showed
  // (kRefusedSilently for a refusal without one). Nothing is written back.
  std::string Ok(ExDialog& page) {
    const size_t before = boxes_.Shown().size();
    try {
      page.OnOk();
      return "";
    } catch (const std_error::InternalError& e) {
      EXPECT_NE(nullptr, strstr(e.Message(), "Failed"));
      return boxes_.Shown().size() > before ? boxes_.Shown().back().text.toStdString() : kRefusedSilently;
    }
  }

  // Puts page second in an array behind a General page holding host, in a
  // window; returns the page.
  template <class Page>
  Page* InArray(std::unique_ptr<Page> page, const QString& host) {
    general_ = new HostPage(&generalBag_);
    general_->host->setEditText(host);
    Page* raw = page.release();
    EXPECT_TRUE(array_.Add("General", DialogArray::Page(general_), 0));
    EXPECT_TRUE(array_.Add("Settings", DialogArray::Page(raw), 1));
    EXPECT_TRUE(array_.Create(&window_));
    array_.Attach(&list_, QRect(0, 0, 460, 380));
    general_->host->setEditText(host);
    array_.Select(1);
    return raw;
  }

  support_test::TemporaryHives hives_;
  GlobalManager manager_;
  kv::MessageBoxScript boxes_;
  _data::BaseData generalBag_;
  QWidget window_;
  HostPage* general_ = nullptr;
  RowList list_;
  DialogArray array_;  // after the window: it goes first
};

// Runs act on the next modal dialog of type D once it is shown (a dialog the
// code under test opens with exec()); act accepts or rejects it.
template <class D>
void WhenShown(std::function<void(D&)> act) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, act] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (dialog == nullptr && ++*tries < 4000) return;
    timer->stop();
    timer->deleteLater();
    if (dialog != nullptr) act(*dialog);
  });
  timer->start(5);
}

}  // namespace check_page_test
