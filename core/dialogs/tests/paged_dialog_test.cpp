// The paged frame on its own: a dialog of another kind than the check
// dialog (its own list, its own help context) gets the frame's behaviour by
// standing on it.
#include "core/dialogs/pages/paged_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/item_data.h"
#include "platform/ui/message_box.h"
#include "system/error.h"

namespace paged_dialog_test {

// A page with one field that can be told to refuse.
class Page : public ExDialog {
 public:
  Page(_data::BaseData* target, int form) : ExDialog(target) {
    auto* layout = new QHBoxLayout(this);
    field = new QLineEdit(this);
    field->setProperty("ctrlId", 4121);
    layout->addWidget(field);
    if (form != 0) SetTemplateId(form);
  }
  void OnOk() override {
    if (refuse) {
      kv::MessageBox(this, "No", kv::kMbOk | kv::kMbIconExclamation);
      throw std_error::InternalError("Failed");
    }
    ExDialog::OnOk();
  }
  QLineEdit* field;
  bool refuse = false;
};

// A dialog of its own on the frame: a list that is no widget, a frame, and
// help context 0x20000 + 179.
class OtherDialog : public PagedDialog {
 public:
  static constexpr int kHelp = 0x20000 + 179;
  OtherDialog() : PagedDialog(kHelp) {
    frame = new QWidget(this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(frame);
    SetPageHost(&list, frame);
  }
  check_page_test::RowList list;
  QWidget* frame;
};

TEST(PagedFrame, AnotherDialogOnItValidatesSwitchesPagesAndOpensEachPagesHelp) {
  kv::MessageBoxScript boxes;
  _data::ProtoData target;
  target.put_Description4121("kept");
  OtherDialog dialog;
  Page* pages[] = {new Page(&target, 0), new Page(&target, 1131), new Page(&target, 0)};
  for (Page* page : pages) ASSERT_TRUE(dialog.Pages().Add("page", DialogArray::Page(page), 0));
  ASSERT_TRUE(dialog.Init());
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.list.rows.size(), 3u);
  EXPECT_EQ(dialog.list.selected, 0);

  // Ctrl+PageDown from a field walks on and stops at the last page.
  pages[0]->field->setFocus();
  for (int expected : {1, 2, 2}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(dialog.Pages().GetSelected(), expected);
  }

  // Help: the page's own, else this dialog's.
  const std::filesystem::path data = std::filesystem::temp_directory_path() / ("cvpaged" + std::to_string(getpid()));
  std::filesystem::create_directories(data / "help");
  std::ofstream(data / "help" / (std::to_string(OtherDialog::kHelp) + ".html")) << "<p>dialog</p>";
  std::ofstream(data / "help/132203.html") << "<p>page</p>";
  setenv("CORVANE_DATA_DIR", data.c_str(), 1);
  std::vector<std::string> opened;
  PagedDialog::SetHelpOpener([&](const QUrl& url) {
    opened.push_back(url.fileName().toStdString());
    return true;
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  dialog.ChoosePage(1);
  QTest::keyClick(&dialog, Qt::Key_F1);
  EXPECT_EQ(opened, (std::vector<std::string>{std::to_string(OtherDialog::kHelp) + ".html", "132203.html"}));
  PagedDialog::SetHelpOpener(nullptr);
  unsetenv("CORVANE_DATA_DIR");
  std::filesystem::remove_all(data);

  // OK: the refusing page is shown and the dialog stays open.
  pages[0]->refuse = true;
  boxes.Answer(kv::kIdOk);
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Pages().GetSelected(), 0);
  EXPECT_EQ(dialog.list.selected, 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  pages[0]->refuse = false;
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(target.get_Description4121(), "kept") << "the caller writes back";
}

}  // namespace paged_dialog_test
