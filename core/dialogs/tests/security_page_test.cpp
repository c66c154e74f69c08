/*
 * Drives the security page through its own widgets and compares the outcome with the SecuredData
 * the page was built over. A Page is created in a window, edited through its form and confirmed
 * with OnOk, which refuses by throwing; WriteBack then carries the values into the data. The user
 * picker is answered by a subclass and the message boxes by a script, so no test waits for a
 * person. Later tests put the page into a DialogArray, read the machine's local accounts, and try
 * a logon with an account made for the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <string>

#include "core/dialogs/check_pages/security/account_test.h"
#include "core/dialogs/check_pages/security/set_security_dialog.h"
#include "core/dialogs/flat_buttons/std_button.h"
#include "core/dialogs/history/history_combo_box.h"
#include "core/dialogs/pages/dialog_array.h"
#include "core/model/configurator.h"
#include "core/model/item_data.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/test_account.h"
#include "ui_set_security_dialog.h"

namespace security_page_test {

// The page with the user picker answered by the test.
class Page : public CSetSecurityDialog {
 public:
  using CSetSecurityDialog::CSetSecurityDialog;
  QString chosen;  // empty: cancelled
  // The name the page handed to the picker, recorded even when the pick is cancelled, so a test
  // can check what the picker would start from.
  QString offered;

 protected:
  // The argument goes both ways: it arrives with the name the page shows and is overwritten only
  // when the result is true. A cancelled pick therefore hands back the name unchanged.
  bool BrowseUser(QString& user) override {
    offered = user;
    if (chosen.isEmpty()) return false;
    user = chosen;
    return true;
  }
};

class SecurityPage : public ::testing::Test {
 protected:
  // Besides the run before each test, the table tests call this by hand at the start of every
  // pass, so an account stored by one case is not the starting point of the next. It resets only
  // data; the record of shown boxes carries over.
  void SetUp() override {
    data.put_ThreadSecured4132(true);
    data.put_ThreadUserName4134("ann");
    data.put_ThreadUserPassword4135("secret");
    data.put_ThreadUserDomain4133("");
    data.put_ThreadSecurityType4530(0);
  }
  // OK on the page alone: true when it took the values (written back).
  bool Ok(Page& page) {
    // Only a refusal is turned into false; an exception of another type leaves the method and
    // fails the test. WriteBack is skipped after a refusal, so data keeps what it held.
    try {
      page.OnOk();
    } catch (const std_error::InternalError&) {
      return false;
    }
    page.WriteBack();
    return true;
  }
  // Sets the text without choosing a list entry, so names that no history holds yet can be
  // entered.
  static void Retype(QComboBox* combo, const QString& text) { combo->setEditText(text); }

  support_test::TemporaryHives hives;
  _data::SecuredData data;
  QWidget window;
  kv::MessageBoxScript boxes;
};

TEST_F(SecurityPage, EditedAccountsAndWhatIsStored) {
  // The last five fields are what data must hold after OK. For type, 0 goes with the domain radio,
  // which is checked when the page opens on SetUp's values, and 1 with the workgroup radio.
  struct Case {
    const char* name;
    std::function<void(Ui::SetSecurityDialog&)> edit;
    bool accepted;
    std::string user, password, domain;
    int type;
  };
  const Case cases[] = {
      {"unchanged", nullptr, true, "ann", "secret", "", 0},
      {"another account of a directory",
       [](Ui::SetSecurityDialog& f) {
         Retype(f.userCombo, "bob");
         f.passwordEdit->setText("pw2");
         Retype(f.domainCombo, "corp.example");
         f.workgroupSecurityRadio->setChecked(true);
       },
       true, "bob", "pw2", "corp.example", 1},
      {"an empty user is refused", [](Ui::SetSecurityDialog& f) { Retype(f.userCombo, ""); }, false, "ann", "secret",
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Page page(data);
    ASSERT_TRUE(page.Create(&window));
    Ui::SetSecurityDialog& form = page.Form();
    EXPECT_EQ("ann", form.userCombo->currentText().toStdString());
    EXPECT_EQ("secret", form.passwordEdit->text().toStdString());
    EXPECT_TRUE(form.domainSecurityRadio->isChecked());
    if (c.edit) c.edit(form);
    // Boxes from earlier cases are still counted, so the test compares with the count before OK
    // and not with zero: a refusal must add exactly one, an accepted page none.
    const size_t shown = boxes.Shown().size();
    if (!c.accepted) boxes.Answer(kv::kIdOk);
    EXPECT_EQ(c.accepted, Ok(page));
    EXPECT_EQ(c.accepted ? shown : shown + 1, boxes.Shown().size()) << "a refusal says why";
    // For the refused case these are SetUp's values again: the emptied user name must not have
    // reached data.
    EXPECT_EQ(c.user, data.get_ThreadUserName4134());
    EXPECT_EQ(c.password, data.get_ThreadUserPassword4135());
    EXPECT_EQ(c.domain, data.get_ThreadUserDomain4133());
    EXPECT_EQ(c.type, data.get_ThreadSecurityType4530());
  }
  // The accepted names went into their histories.
  CHistoryComboBox user;
  // A new combo box has no tie to the page, so finding "bob" under the same history path shows
  // that the page kept the name there. findText gives -1 for a text that is not listed.
  user.SetHistoryPath("Check Security User");
  EXPECT_NE(-1, user.findText("bob"));
  CHistoryComboBox domain;
  domain.SetHistoryPath("Check Security Domain");
  EXPECT_NE(-1, domain.findText("corp.example"));
}

TEST_F(SecurityPage, WithoutPrivilegesTheAccountStaysAsStored) {
  data.put_ThreadSecured4132(false);
  data.put_ThreadUserDomain4133("corp");
  data.put_ThreadSecurityType4530(1);
  Page page(data);
  ASSERT_TRUE(page.Create(&window));
  Ui::SetSecurityDialog& form = page.Form();
  // isEnabledTo looks at the control and its parents up to the page only, so the state of the
  // window around the page plays no part. The casts give the braced list one element type.
  for (QWidget* control : {static_cast<QWidget*>(form.userCombo), static_cast<QWidget*>(form.passwordEdit),
                           static_cast<QWidget*>(form.domainCombo), static_cast<QWidget*>(form.browseButton),
                           static_cast<QWidget*>(form.testButton), static_cast<QWidget*>(form.securityTypeGroup),
                           static_cast<QWidget*>(form.workgroupSecurityRadio)}) {
    EXPECT_FALSE(control->isEnabledTo(&page)) << control->objectName().toStdString();
  }
  ASSERT_TRUE(Ok(page)) << "an account that is not used need not be complete";
  EXPECT_FALSE(data.get_ThreadSecured4132());
  EXPECT_EQ("ann", data.get_ThreadUserName4134());
  EXPECT_EQ("secret", data.get_ThreadUserPassword4135());
  EXPECT_EQ("corp", data.get_ThreadUserDomain4133());
  EXPECT_EQ(1, data.get_ThreadSecurityType4530());

  // The box was off, so this click turns it on. The same widgets are looked at before and after,
  // and the radio for type 1 and the domain must already be filled in.
  QTest::mouseClick(form.securedCheck, Qt::LeftButton);
  EXPECT_TRUE(form.userCombo->isEnabledTo(&page));
  EXPECT_TRUE(form.workgroupSecurityRadio->isChecked());
  EXPECT_EQ("corp", form.domainCombo->currentText().toStdString()) << "the stored account was shown all along";
  ASSERT_TRUE(Ok(page));
  EXPECT_TRUE(data.get_ThreadSecured4132());
}

TEST_F(SecurityPage, ChoosingAUserClearsThePasswordAndTheDomain) {
  data.put_ThreadUserDomain4133("corp");
  Page page(data);
  ASSERT_TRUE(page.Create(&window));
  Ui::SetSecurityDialog& form = page.Form();
  // Differs from the stored "secret", so a page that reloaded the stored account on a cancelled
  // pick would be noticed.
  form.passwordEdit->setText("typed");
  page.OnButtonBrowseuser();  // cancelled: nothing changes
  EXPECT_EQ("ann", page.offered.toStdString());
  EXPECT_EQ("typed", form.passwordEdit->text().toStdString());
  page.chosen = "bob";
  // The first pick called the handler directly; this one goes through the button and so covers its
  // connection too.
  form.browseButton->click();
  EXPECT_EQ("bob", form.userCombo->currentText().toStdString());
  EXPECT_EQ("", form.passwordEdit->text().toStdString());
  EXPECT_EQ("", form.domainCombo->currentText().toStdString());
  EXPECT_EQ("ann", data.get_ThreadUserName4134()) << "nothing reaches the check before OK";
}

TEST_F(SecurityPage, CancelOrARefusalElsewhereChangesNothing) {
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "another page refuses" : "every page agrees");
    SetUp();
    DialogArray array;
    // The array takes over the page; the plain pointer is kept only to reach the form and must not
    // be used once the array is gone.
    auto* page = new Page(data);
    // Stands in the array after the security page and refuses on OK. The security page has nothing
    // to object to, yet its new password must not be stored, because one refusal holds for the
    // whole array.
    struct Refusing : ExDialog {
      Refusing() : ExDialog(nullptr) {}
      void OnOk() override { throw std_error::InternalError("Failed"); }
    };
    ASSERT_TRUE(array.Add("Security", DialogArray::Page(page), 5));
    if (refuse) {
      ASSERT_TRUE(array.Add("Other", DialogArray::Page(new Refusing), 0));
    }
    ASSERT_TRUE(array.Create(&window));
    page->Form().passwordEdit->setText("changed");
    if (refuse) {
      EXPECT_THROW(array.OnOk(), std_error::InternalError);
      EXPECT_EQ("secret", data.get_ThreadUserPassword4135());
    } else {
      // On the array, OnOk alone is enough to store the values, whereas the lone page in Ok()
      // needs WriteBack called after it.
      array.OnOk();
      EXPECT_EQ("changed", data.get_ThreadUserPassword4135());
    }
  }
}

TEST(LocalAccounts, ComeFromTheNameServiceAndThePickerPresetsOne) {
  const std::vector<tesselui::LocalAccount> accounts = tesselui::LocalAccounts();
  // root is an account a Linux system has anyway, so the test needs no set-up. The assertion comes
  // before any use of the list in the picker.
  const auto root = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a.name == "root"; });
  ASSERT_NE(accounts.end(), root);
  EXPECT_TRUE(
      std::is_sorted(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
  tesselui::UserPicker picker(accounts, "root");
  EXPECT_EQ("root", picker.User().toStdString());
  // A name that is not in the list must leave the picker with no user at all, not with the first
  // row.
  tesselui::UserPicker none(accounts, "cvt-nobody-has-this-name");
  EXPECT_EQ("", none.User().toStdString());
}

// The account test against PAM with an account of the test's own.
using AccountTest = support_test::WithTestAccount<SecurityPage>;

// Adds account_ and kPassword to the SecurityPage fixture. Each password is tried with both
// security types, and the verdict has to depend on the password alone.
TEST_F(AccountTest, TellsWhetherTheAccountLogsOn) {
  struct Case {
    const char* password;
    int type;
    std::string shown;
    unsigned icon;
  };
  const Case cases[] = {
      {kPassword, 0, "Provided account is valid.", kv::kMbIconInformation},
      {kPassword, 1, "Provided account is valid.", kv::kMbIconInformation},
      {"wrong", 0, "Provided account is invalid.\nReason: Logon failure: unknown user name or bad password.",
       kv::kMbIconExclamation},
      {"wrong", 1, "Provided account is invalid.\nReason: Logon failure: unknown user name or bad password.",
       kv::kMbIconExclamation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " " + std::to_string(c.type));
    data.put_ThreadUserName4134(account_->Name());
    data.put_ThreadUserPassword4135(c.password);
    data.put_ThreadSecurityType4530(static_cast<uint8_t>(c.type));
    Page page(data);
    ASSERT_TRUE(page.Create(&window));
    const size_t before = boxes.Shown().size();
    // The answer is queued before the click, because the result box is shown and answered within
    // it; the count is checked straight afterwards.
    boxes.Answer(kv::kIdOk);
    page.Form().testButton->click();
    ASSERT_EQ(before + 1, boxes.Shown().size());
    EXPECT_EQ(c.shown, boxes.Shown().back().text.toStdString());
    // The mask keeps the icon part of the style, so the buttons of the box do not matter to the
    // comparison.
    EXPECT_EQ(c.icon, boxes.Shown().back().style & 0xF0);
    EXPECT_EQ(c.password, page.Form().passwordEdit->text().toStdString()) << "the page stays as it was";
    EXPECT_EQ(account_->Name(), page.Form().userCombo->currentText().toStdString());
  }
}

}  // namespace security_page_test
