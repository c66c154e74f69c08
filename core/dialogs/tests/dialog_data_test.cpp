/*
 * Exercises the exchange between a page's property bag and its widgets in both directions.
 * SamplePage ties properties to controls by id and fills the bag; UpdateData(false) then loads the
 * widgets, a test edits them, and SaveAndValidate or SaveWithoutValidate carries the edits back
 * into the bag. A refused value shows up in two places, as an InternalError from the save and as a
 * message box recorded by the script, so the tests compare both with the focus and the stored
 * values. A page has to be loaded before it is edited, because loading overwrites what the widgets
 * show.
 */
#include "core/dialogs/exchange/dialog_data.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <functional>
#include <string>

#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tests/support/fifo_tripwire.h"
#include "ui_exchange_page.h"

namespace dialog_data_test {

using _data::NumberProperty;
using _data::StringProperty;

// A page over the sample form: one property per control kind.
class SamplePage : public _data::DialogData {
 public:
  // The numbers 100 to 114 are control ids. A widget carries its id in the dynamic property
  // "ctrlId", as the nested page in the last test sets by hand.
  SamplePage() {
    ui.setupUi(this);
    Limit(RegisterNumber("Retry Count", 100, _data::ptLong, true), 1, 100);
    SetLong(100, 3);
    NumberProperty& ratio = RegisterNumber("Ratio", 101, _data::ptDouble, true);
    // The explicit template argument turns the literal 10 into a double, so both bounds have the
    // type of the ptDouble property.
    ratio.minimum.Set<double>(0.5);
    ratio.maximum.Set<double>(10);
    SetDouble(101, 2.5);
    Limit(RegisterNumber("Timeout", 102, _data::ptLong, true), 1, 100);
    SetLong(102, 30);
    RegisterBool("Secured", 103);
    RegisterNumber("Priority", 104, _data::ptLong, false);
    SetLong(104, 1);
    RegisterNumber("Check Type", 105, _data::ptLong, false);
    SetLong(105, 2);
    RegisterString("Host", 106, true, -1, false);
    SetString(106, "srv");
    RegisterNumber("Since", 107, _data::ptTime, false);
    SetTime(107, 1700000000);
    // The length limit of 8 and the trimming work together with the ban on empty text: "  bob  "
    // is stored as "bob", and three spaces are refused as empty, so trimming comes before that
    // check.
    RegisterString("User", 108, true, 8, false).trim = true;
    SetString(108, "ann");
    // With exact off, a stored prefix is enough to select a list row: "Sch" selects "Schedule".
    RegisterString("Service", 109, false, -1, false).exact = false;
    SetString(109, "Sch");
    Limit(RegisterNumber("Level", 110, _data::ptByte, true), 0, 10);
    SetByte(110, 4);
    RegisterString("Comment", 111, false, -1, false);
    SetString(111, "first\nsecond");
    RegisterString("Status", 112, false, -1, false);
    SetString(112, "Ready");
    RegisterString("Disabled", 113, false, -1, false);
    // Loading leaves the disabled control empty while the bag still holds "kept"; the hidden
    // control of 114 is loaded normally.
    SetString(113, "kept");
    RegisterString("Hidden", 114, false, -1, false);
    SetString(114, "shown");
  }

  Ui::ExchangePage ui;
  // Both counters are raised by the hooks below. They must stay at 1 after a second load, since
  // the hooks belong to the first one only.
  int before = 0;
  int after = 0;

 protected:
  void OnBeforeFirstDataInit() override { ++before; }
  void OnAfterFirstDataInit() override { ++after; }

 private:
  // Bounds must be stored in the type of the property's kind: uint8_t for ptByte, int32_t for the
  // ptLong properties passed here. The byte cast keeps only the low 8 bits, so byte limits must
  // lie within 0 to 255. The double property sets its bounds itself.
  static void Limit(NumberProperty& property, int32_t low, int32_t high) {
    if (property.kind == _data::ptByte) {
      property.minimum.Set<uint8_t>(static_cast<uint8_t>(low));
      property.maximum.Set<uint8_t>(static_cast<uint8_t>(high));
    } else {
      property.minimum.Set<int32_t>(low);
      property.maximum.Set<int32_t>(high);
    }
  }
};

// Replaces the content by key events rather than setText, so the widget's own input handling runs
// as it does for a user. Delete removes the selection first; with an empty text no further key
// follows and the field stays empty. Only spin boxes and line edits get their content selected, so
// a caller with an editable drop-down passes its lineEdit().
void Retype(QWidget* control, const QString& text) {
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    spin->selectAll();
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->selectAll();
  }
  QTest::keyClick(control, Qt::Key_Delete);
  QTest::keyClicks(control, text);
}

class DialogDataTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a page that was never loaded.
  void SetUp() override { ASSERT_TRUE(page_.UpdateData(false)); }

  // OK on the page: true when it took the values; else the refusal's message.
  bool Ok(QString& message) {
    try {
      // A refusal leaves this call as an exception, after the message box has been shown. On
      // success the message argument is left untouched.
      page_.SaveAndValidate();
      return true;
    } catch (const std_error::InternalError& e) {
      // The exception only has to contain "Failed"; the text meant for the user is in the box,
      // which is why the message is read from there.
      EXPECT_NE(std::string::npos, std::string(e.Message()).find("Failed"));
      message = boxes_.Shown().empty() ? QString() : boxes_.Shown().back().text;
      return false;
    }
  }

  // Declared before the page so that it is destroyed after it, and the script still stands while
  // the page goes away.
  kv::MessageBoxScript boxes_;
  SamplePage page_;
};

TEST_F(DialogDataTest, LoadingShowsEveryKindOfControl) {
  const auto& ui = page_.ui;
  EXPECT_EQ("3", ui.retryEdit->text());
  EXPECT_EQ("2.5", ui.ratioEdit->text());
  EXPECT_EQ(30, ui.timeoutSpin->value());
  EXPECT_FALSE(ui.securedCheck->isChecked());
  // The stored 1 stands for the normal button; the radio group case below stores 2 for the high
  // one.
  EXPECT_TRUE(ui.normalRadio->isChecked());
  EXPECT_EQ(2, ui.modeCombo->currentIndex());
  // The editable drop-down shows the stored text, not the entry it begins.
  EXPECT_EQ("srv", ui.hostCombo->currentText());
  // Compared as seconds since the epoch, so the result does not depend on the time zone of the
  // machine.
  EXPECT_EQ(1700000000, ui.sinceEdit->dateTime().toSecsSinceEpoch());
  EXPECT_EQ("ann", ui.userEdit->text());
  ASSERT_NE(nullptr, ui.serviceList->currentItem());
  EXPECT_EQ("Schedule", ui.serviceList->currentItem()->text());
  EXPECT_EQ(4, ui.levelSlider->value());
  EXPECT_EQ("first\nsecond", ui.commentEdit->toPlainText());
  EXPECT_EQ("Ready", ui.statusLabel->text());
  EXPECT_EQ("", ui.disabledEdit->text());
  EXPECT_EQ("shown", ui.hiddenEdit->text());
  EXPECT_TRUE(ui.unboundEdit->isEnabled());
  EXPECT_EQ(1, page_.before);
  EXPECT_EQ(1, page_.after);
  // A repeated load must not run the first-time hooks again.
  ASSERT_TRUE(page_.UpdateData(false));
  EXPECT_EQ(1, page_.before);
  EXPECT_EQ(1, page_.after);
}

// A label bound to a value shows it as it stands, whatever it looks like.
TEST_F(DialogDataTest, ALabelShowsItsValueAsPlainText) {
  // The markup names a fifo as an image source, so reading that image would show up in Opened(). A
  // label that guessed the format from the text would treat the value as rich text.
  support_test::FifoTripwire fifo;
  const std::string value = "<b>down</b> " + fifo.Markup();
  page_.SetString(112, value);
  ASSERT_TRUE(page_.UpdateData(false));
  // Showing and grabbing the page makes the label lay out and paint its text, the point at which
  // an image would be fetched. Without this the count of 0 would prove nothing.
  page_.show();
  page_.grab();
  EXPECT_EQ(0, fifo.Opened()) << "an image named by the value was loaded";
  EXPECT_EQ(Qt::PlainText, page_.ui.statusLabel->textFormat());
  EXPECT_EQ(QString::fromStdString(value), page_.ui.statusLabel->text());
}

TEST_F(DialogDataTest, SavingAnUntouchedPageChangesNoValue) {
  // The list selected "Schedule" for the stored "Sch" by prefix, the editable
  // drop-down lists "srv2" for "srv": neither is what the user chose.
  const _data::BaseData before = page_;
  const auto disabled = page_.ui.disabledEdit;
  // setText works on disabled and hidden widgets too, so the widget and the bag now differ, and
  // the save has to skip both controls. The page itself is never shown in this test, so hidden
  // means the control's own state, not whether it can be seen on screen.
  disabled->setText("typed while disabled");
  page_.ui.hiddenEdit->setText("typed while hidden");
  QString message;
  ASSERT_TRUE(Ok(message)) << message.toStdString();
  EXPECT_EQ("Sch", page_.GetString(109));
  EXPECT_EQ("srv", page_.GetString(106));
  EXPECT_EQ("kept", page_.GetString(113));
  EXPECT_EQ("shown", page_.GetString(114));
  // Compares the whole bag with the copy taken before the save, which also covers the values not
  // checked one by one above.
  EXPECT_TRUE(page_.IsEqual(before, {}));
  EXPECT_TRUE(boxes_.Shown().empty());
}

struct Case {
  const char* name;
  std::function<void(Ui::ExchangePage&)> act;
  // Empty: OK takes the values and check holds; else OK is refused with this
  // message and the focus on the control called focus.
  QString refusal;
  const char* focus;
  // Runs after a refusal as well, to show what the bag holds then. May be null where only the
  // message and the focus matter.
  std::function<bool(const SamplePage&)> check;
};

TEST_F(DialogDataTest, EachControlKindTakesValidValuesAndRefusesOthers) {
  const QDateTime moment(QDate(2031, 5, 6), QTime(7, 8, 9));
  // The range the property allows, not the storage's.
  const QString wholeNumber = "Enter a whole number between 1 and 100.";
  // A number that parses but breaks a limit is already in the bag when it is refused: 101 is
  // stored, then reported. Text that does not parse leaves the old 3. 4294967297 is 2^32 + 1 and
  // would become 1 if cut to 32 bits, a value within 1 to 100, so it must fail as unparsable. The
  // date limits are those of a signed 32-bit count of seconds since 1970, which the year 2100
  // exceeds.
  const std::vector<Case> cases = {
      {"edit long",
       [](auto& ui) { Retype(ui.retryEdit, "42"); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetLong(100) == 42; }},
      {"edit long above limit", [](auto& ui) { Retype(ui.retryEdit, "101"); }, "Enter a value between 1 and 100.",
       "retryEdit", [](const SamplePage& p) { return p.GetLong(100) == 101; }},
      {"edit long unparsable", [](auto& ui) { Retype(ui.retryEdit, "4x"); }, wholeNumber, "retryEdit",
       [](const SamplePage& p) { return p.GetLong(100) == 3; }},
      {"edit long wider than 32 bits", [](auto& ui) { Retype(ui.retryEdit, "4294967297"); }, wholeNumber, "retryEdit",
       [](const SamplePage& p) { return p.GetLong(100) == 3; }},
      {"edit double",
       [](auto& ui) { Retype(ui.ratioEdit, " 7.25 "); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetDouble(101) == 7.25; }},
      {"edit double below limit", [](auto& ui) { Retype(ui.ratioEdit, "0.25"); }, "Enter a value between 0.5 and 10.",
       "ratioEdit", nullptr},
      {"edit double unparsable", [](auto& ui) { Retype(ui.ratioEdit, "1,5"); }, "Enter a number.", "ratioEdit",
       nullptr},
      {"spin box",
       [](auto& ui) { Retype(ui.timeoutSpin, "45"); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetLong(102) == 45; }},
      {"spin box above limit", [](auto& ui) { Retype(ui.timeoutSpin, "500"); }, "Enter a value between 1 and 100.",
       "timeoutSpin", nullptr},
      {"spin box empty", [](auto& ui) { Retype(ui.timeoutSpin, ""); }, wholeNumber, "timeoutSpin", nullptr},
      {"check box",
       [](auto& ui) { QTest::mouseClick(ui.securedCheck, Qt::LeftButton); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetBool(103); }},
      {"radio group",
       [](auto& ui) { QTest::mouseClick(ui.highRadio, Qt::LeftButton); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetLong(104) == 2; }},
      {"drop-down list",
       [](auto& ui) { ui.modeCombo->setCurrentIndex(0); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetLong(105) == 0; }},
      {"editable drop-down",
       [](auto& ui) { Retype(ui.hostCombo->lineEdit(), "gateway2"); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetString(106) == "gateway2"; }},
      {"editable drop-down empty", [](auto& ui) { Retype(ui.hostCombo->lineEdit(), ""); },
       "String value is not allowed to be empty!", "hostCombo", nullptr},
      {"date and time",
       [&](auto& ui) { ui.sinceEdit->setDateTime(moment); },
       {},
       nullptr,
       [&](const SamplePage& p) { return p.GetTime(107) == moment.toSecsSinceEpoch(); }},
      {"date and time beyond 2038", [](auto& ui) { ui.sinceEdit->setDateTime(QDateTime(QDate(2100, 1, 1), {})); },
       "Enter a date and time between 1901-12-14 and 2038-01-19.", "sinceEdit",
       [](const SamplePage& p) { return p.GetTime(107) == 1700000000; }},
      {"edit text trimmed",
       [](auto& ui) { Retype(ui.userEdit, "  bob  "); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetString(108) == "bob"; }},
      {"edit text too long", [](auto& ui) { Retype(ui.userEdit, "administrator"); }, "Enter no more than 8 characters.",
       "userEdit", nullptr},
      {"edit text empty", [](auto& ui) { Retype(ui.userEdit, "   "); }, "String value is not allowed to be empty!",
       "userEdit", nullptr},
      {"list",
       [](auto& ui) { ui.serviceList->setCurrentRow(2); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetString(109) == "Sshd"; }},
      {"slider",
       [](auto& ui) { ui.levelSlider->setValue(7); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetByte(110) == 7; }},
      {"plain text",
       [](auto& ui) { ui.commentEdit->setPlainText("one\ntwo"); },
       {},
       nullptr,
       [](const SamplePage& p) { return p.GetString(111) == "one\ntwo"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script collects boxes over all cases, so each case is measured against the count at its
    // start.
    const size_t shown = boxes_.Shown().size();
    // A fresh page for each case keeps one edit from leaking into the next.
    SamplePage page;
    ASSERT_TRUE(page.UpdateData(false));
    c.act(page.ui);
    bool taken = true;
    try {
      page.SaveAndValidate();
    } catch (const std_error::InternalError&) {
      taken = false;
    }
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(taken);
      EXPECT_EQ(shown, boxes_.Shown().size());
    } else {
      EXPECT_FALSE(taken);
      // Exactly one box per refusal. The assertion also guards the call to back() below.
      ASSERT_EQ(shown + 1, boxes_.Shown().size());
      EXPECT_EQ(c.refusal, boxes_.Shown().back().text);
      ASSERT_NE(nullptr, page.focusWidget());
      // focusWidget() names the child that last received the focus within the page, even though
      // the page is not the active window.
      const QWidget* focus = page.focusWidget();
      // In a composite control the focus may sit on an inner widget, such as the line edit of a
      // drop-down; one step up then gives the control named in the case.
      if (focus->objectName() != c.focus && focus->parentWidget() != nullptr) focus = focus->parentWidget();
      EXPECT_EQ(c.focus, focus->objectName().toStdString());
    }
    if (c.check) {
      EXPECT_TRUE(c.check(page));
    }
  }
}

// The save goes through the controls in turn and stops at the first refusal. Here 108 refuses, so
// 100 and 106 are already stored while 111 keeps its old text; nothing is rolled back.
TEST_F(DialogDataTest, ARefusalKeepsWhatWasTakenBeforeItAndWithoutValidationNothingIsRefused) {
  Retype(page_.ui.retryEdit, "12");
  Retype(page_.ui.userEdit, "");
  Retype(page_.ui.hostCombo->lineEdit(), "db1");
  page_.ui.commentEdit->setPlainText("later");
  QString message;
  EXPECT_FALSE(Ok(message));
  EXPECT_EQ("String value is not allowed to be empty!", message);
  EXPECT_EQ(unsigned{kv::kMbOk}, boxes_.Shown().back().style);
  EXPECT_EQ(12, page_.GetLong(100));  // before the refusing control
  EXPECT_EQ("db1", page_.GetString(106));
  EXPECT_EQ("first\nsecond", page_.GetString(111));  // after it

  // The same page state is now taken completely: the empty user name is stored, the save goes on
  // to 111, and the box count stays at 1.
  page_.SaveWithoutValidate();
  EXPECT_EQ("", page_.GetString(108));
  EXPECT_EQ("later", page_.GetString(111));
  EXPECT_EQ(1u, boxes_.Shown().size());
}

TEST_F(DialogDataTest, NumbersKeepTheirKindAndStoredValuesAreNotClamped) {
  SamplePage page;
  // A double behind a drop-down holds the index as a number.
  page.RegisterNumber("Ratio", 105, _data::ptDouble, false);
  // A stored value beyond the form's range stays as it is.
  page.SetLong(102, 5000);
  ASSERT_TRUE(page.UpdateData(false));
  // QSpinBox clamps setValue to its range, so reading 5000 here shows that loading made room for
  // the stored value first.
  EXPECT_EQ(5000, page.ui.timeoutSpin->value());
  page.ui.modeCombo->setCurrentIndex(1);
  // 5000 also lies outside the property's limits of 1 to 100, which this save does not enforce.
  page.SaveWithoutValidate();
  EXPECT_EQ(1.0, page.GetDouble(105));
  EXPECT_EQ(5000, page.GetLong(102));
}

TEST_F(DialogDataTest, UnboundControlsAreDisabledOnlyWhenAsked) {
  SamplePage page;
  // Must be set before the load, which is what disables the controls. The fixture's page was
  // already loaded without it, hence a page of its own.
  page.disableUnboundControls = true;
  ASSERT_TRUE(page.UpdateData(false));
  EXPECT_FALSE(page.ui.unboundEdit->isEnabled());
  EXPECT_TRUE(page.ui.retryLabel->isEnabled());  // a label without property
  // Qt disables children along with their parent, so a group has to stay enabled for the controls
  // inside it to be usable.
  EXPECT_TRUE(page.ui.priorityGroup->isEnabled());
}

TEST_F(DialogDataTest, ANestedPageExchangesItsOwnBag) {
  class Inner : public _data::DialogData {
   public:
    explicit Inner(QWidget* parent) : DialogData(parent), edit(new QLineEdit(this)) {
      // The same id as the outer page's Retry Count, so a lookup that ignored page borders would
      // put "3" into this edit.
      edit->setProperty("ctrlId", 100);
      RegisterString("Name", 100, true, -1, false);
      SetString(100, "inner");
    }
    QLineEdit* edit;
  };
  // The Qt parent owns the nested page and deletes it together with the outer form.
  auto* inner = new Inner(page_.ui.priorityGroup);
  ASSERT_TRUE(page_.UpdateData(false));
  EXPECT_EQ("", inner->edit->text());  // not the outer page's 100

  // With this flag the outer page passes loading and saving on to the nested page, which then uses
  // its own bag.
  page_.updateUnknownChildren = true;
  ASSERT_TRUE(page_.UpdateData(false));
  EXPECT_EQ("inner", inner->edit->text());
  // The nested property must not be empty, so its refusal has to come out through the outer page's
  // save.
  inner->edit->clear();
  QString message;
  EXPECT_FALSE(Ok(message));
  EXPECT_EQ("String value is not allowed to be empty!", message);
  // The outer 100 is still a number with its old value; the nested string of the same id did not
  // touch it.
  EXPECT_EQ(3, page_.GetLong(100));
}

}  // namespace dialog_data_test
