/*
 * Drives the General page of a check's settings with keys and clicks, first alone over plain data
 * and then inside the whole options sheet over a real check. The GeneralPage fixture makes the
 * pages, and its Ok runs OnOk and then WriteBack, turning a refusal into the text of the box that
 * was shown. CheckSheet adds a manager, an HTTP check and a snapshot of it, so a test can name
 * exactly the properties that may differ. A modal window holds up its caller, so WhenOpen is armed
 * before the call that opens one. The last tests commit staged values beside pages that fail or
 * write to the live check.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/check_pages/general/set_host_dialog.h"
#include "core/dialogs/services/qt_ui_services.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/item_data.h"
#include "core/model/proto_item.h"
#include "platform/ui/kv_shell.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace general_page_test {

constexpr const char* kEmpty = "String value is not allowed to be empty!";

// Runs action on the first modal window of type W as soon as it is open.
template <class W>
void WhenOpen(std::function<void(W&)> action) {
  // On the heap because this function returns before the window opens. The timer keeps polling
  // until a window of type W is the active modal one; with no modal window, or one of another
  // type, the cast gives null and it waits on.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
      // Stopped before the action runs, so that events handled during the action cannot start it a
      // second time. The timer is inside its own signal here, so it is deleted later and not at
      // once.
      poll->stop();
      poll->deleteLater();
      action(*window);
    }
  });
  poll->start(5);
}

// The page's controls by name.
struct Form {
  // Finds the controls by object name, at any depth below the page. A name that is not found
  // leaves a null pointer, and the pointers are good only as long as the page lives.
  explicit Form(QWidget& page)
      : hostCombo(page.findChild<QComboBox*>("hostCombo")),
        testButton(page.findChild<QAbstractButton*>("testButton")),
        browseButton(page.findChild<QAbstractButton*>("browseButton")),
        descriptionEdit(page.findChild<QLineEdit*>("descriptionEdit")),
        intervalSpin(page.findChild<QSpinBox*>("intervalSpin")),
        sameAsOkCheck(page.findChild<QCheckBox*>("sameAsOkCheck")),
        errorIntervalSpin(page.findChild<QSpinBox*>("errorIntervalSpin")),
        timeoutLabel(page.findChild<QLabel*>("timeoutLabel")),
        timeoutSpin(page.findChild<QSpinBox*>("timeoutSpin")),
        timeoutUnitLabel(page.findChild<QLabel*>("timeoutUnitLabel")),
        retryCountSpin(page.findChild<QSpinBox*>("retryCountSpin")),
        checkNowBox(page.findChild<QCheckBox*>("checkNowBox")) {}
  QComboBox* hostCombo;
  QAbstractButton* testButton;
  QAbstractButton* browseButton;
  QLineEdit* descriptionEdit;
  QSpinBox* intervalSpin;
  QCheckBox* sameAsOkCheck;
  QSpinBox* errorIntervalSpin;
  QLabel* timeoutLabel;
  QSpinBox* timeoutSpin;
  QLabel* timeoutUnitLabel;
  QSpinBox* retryCountSpin;
  QCheckBox* checkNowBox;
};

// Replaces a field's text by real key strokes, so that validators and filters see each character,
// which setText would bypass. An empty text still clears the field, through the Delete key.
void Retype(QWidget* control, const QString& text) {
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    spin->setFocus();
    spin->selectAll();
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // The keys below go to whatever control points at, so for a combo box it is moved on to the
    // line edit inside.
    control = combo->lineEdit();
    combo->lineEdit()->selectAll();
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->selectAll();
  }
  QTest::keyClick(control, Qt::Key_Delete);
  QTest::keyClicks(control, text);
}

class GeneralPage : public ::testing::Test {
 protected:
  // As a member, hives is constructed before this body, so it is in place when the configuration
  // root is set. The error interval of 30 differs from the interval of 120, and the box that makes
  // them the same is off, so both fields start with values that can be told apart.
  GeneralPage() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    data.put_Address4120("www.example.org");
    data.put_Description4121("front page");
    data.put_Interval4122(120);
    data.put_IntervalOnErrorAsOk4291(false);
    data.put_IntervalOnError4290(30);
    data.put_RetryCount4124(3);
  }

  // A page over data, made in a window and shown.
  std::unique_ptr<CSetHostDialog> Page(ObjectType type, bool isNew = true, ObjectState state = stStopped,
                                       bool editable = true) {
    // The type, the new flag and the state are given before Create, so the page is made already
    // knowing them. The page works on the fixture's data itself, not on a copy: what WriteBack
    // stores is read back from there.
    auto page = std::make_unique<CSetHostDialog>(data, editable);
    page->SetProtoType(type);
    page->SetNewItem(isNew);
    page->SetState(state);
    EXPECT_TRUE(page->Create(&window));
    page->resize(page->sizeHint());
    page->show();
    return page;
  }

  // OK on the page: true when it agreed; message holds what was shown.
  bool Ok(CSetHostDialog& page, QString& message) {
    // WriteBack runs only when OnOk did not throw, so a refused page never gets to store anything.
    // Only InternalError counts as a refusal; another exception goes on to the test and fails it.
    try {
      page.OnOk();
      page.WriteBack();
      return true;
    } catch (const std_error::InternalError&) {
      // The last box is the one for this refusal, since boxes from earlier calls stay in the list.
      // When OK agrees, message is left as the caller passed it.
      message = boxes.Shown().empty() ? QString() : boxes.Shown().back().text;
      return false;
    }
  }

  // Defined further down, after the key helpers it uses. It returns nothing because the ASSERT
  // macros in it leave with a bare return.
  void LeaveOpenSuggestions(const std::function<void(const Form&)>& leave);

  // Members are destroyed in reverse order: the window goes first and the hives last, after
  // everything that may still use the configuration.
  support_test::TemporaryHives hives;
  kv::MessageBoxScript boxes;
  _data::ProtoData data;
  QWidget window;
};

// Each row types into one field of a fresh HTTP page and gives both the answer of OK and the value
// then stored. For a refused row the stored value is the one from the fixture, which shows that
// nothing was written.
TEST_F(GeneralPage, ValuesTypedAreStoredOrRefused) {
  struct Case {
    const char* field;  // object name
    const char* typed;
    const char* message;  // null: OK agrees
    uint32_t property;
    const char* stored;  // text of the stored value
  };
  const Case cases[] = {
      {"hostCombo", "db.example.org", nullptr, 4120, "db.example.org"},
      {"hostCombo", "http://www.example.org", nullptr, 4120, "www.example.org"},
      {"hostCombo", "FTP://files.example.org", nullptr, 4120, "files.example.org"},
      {"hostCombo", "gopher.example.org", nullptr, 4120, "gopher.example.org"},
      {"hostCombo", "", kEmpty, 4120, "www.example.org"},
      {"hostCombo", "http://", kEmpty, 4120, "www.example.org"},
      // One name or one address, nothing else.
      {"hostCombo", "  db-2.example.org  ", nullptr, 4120, "db-2.example.org"},
      {"hostCombo", "192.0.2.7", nullptr, 4120, "192.0.2.7"},
      {"hostCombo", "fe80::1%eth0", nullptr, 4120, "fe80::1%eth0"},
      {"hostCombo", "[2001:db8::1]", nullptr, 4120, "[2001:db8::1]"},
      {"hostCombo", "my_host.local.", nullptr, 4120, "my_host.local."},
      {"hostCombo", "kbd page", "Host name or address 'kbd page' is invalid", 4120, "www.example.org"},
      {"hostCombo", "   ", kEmpty, 4120, "www.example.org"},
      {"hostCombo", "FTP://files.example.org/pub", "Host name or address 'files.example.org/pub' is invalid", 4120,
       "www.example.org"},
      // Only the first of two prefixes goes; what is left is no host.
      {"hostCombo", "https://http://srv", "Host name or address 'http://srv' is invalid", 4120, "www.example.org"},
      {"hostCombo", "srv:8080", "Host name or address 'srv:8080' is invalid", 4120, "www.example.org"},
      {"hostCombo", "-srv.example.org", "Host name or address '-srv.example.org' is invalid", 4120, "www.example.org"},
      {"hostCombo", "a..example.org", "Host name or address 'a..example.org' is invalid", 4120, "www.example.org"},
      {"descriptionEdit", "", nullptr, 4121, ""},
      {"intervalSpin", "90", nullptr, 4122, "90"},
      {"intervalSpin", "6000", nullptr, 4122, "6000"},
      // Beyond the limit the spin box takes no further digit.
      {"intervalSpin", "60001", nullptr, 4122, "6000"},
      // Letters are not taken: the field is left empty, which OK refuses.
      {"intervalSpin", "abc", "Enter a whole number between 1 and 6000.", 4122, "120"},
      {"retryCountSpin", "100", nullptr, 4124, "100"},
      {"retryCountSpin", "250", nullptr, 4124, "25"},
      {"timeoutSpin", "0", nullptr, 4123, "0"},
      {"attemptIntervalSpin", "15", nullptr, 4292, "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.typed + "\"");
    // OK writes straight into the shared data, so each row saves it here and puts it back at its
    // end; otherwise a stored host would become the next row's starting value.
    _data::ProtoData before = data;
    auto page = Page(otHttp);
    // Looked up by name and not through Form, which has no member for attemptIntervalSpin.
    auto* field = page->findChild<QWidget*>(c.field);
    ASSERT_NE(field, nullptr);
    Retype(field, c.typed);
    // The boxes add up over all rows, so only the difference counts: exactly one more for a
    // refusal, none for an agreement.
    const size_t shown = boxes.Shown().size();
    QString message;
    const bool agreed = Ok(*page, message);
    EXPECT_EQ(agreed, c.message == nullptr) << message.toStdString();
    EXPECT_EQ(boxes.Shown().size(), shown + (c.message != nullptr ? 1 : 0));
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
    // The lowest bit of the property's type tells whether it is read as a number or as text.
    // Numbers are turned into text, so one column serves both: an interval of 90 is compared as
    // "90".
    const std::string stored =
        data.TypeOf(c.property) & 1 ? std::to_string(data.GetLong(c.property)) : data.GetString(c.property);
    EXPECT_EQ(stored, c.stored);
    data = before;
  }
}

// Three patterns are covered: HTTP and ping use host and time-out, disk space uses the host alone,
// and external, script and add-in checks use neither. The description can be edited for all of
// them.
TEST_F(GeneralPage, EachCheckTypeShowsTheFieldsItUses) {
  struct Case {
    ObjectType type;
    bool host;     // the host field and its two buttons
    bool timeout;  // the time-out, its label and unit
  };
  for (const Case& c : {Case{otHttp, true, true}, Case{otPing, true, true}, Case{otDiskSpace, true, false},
                        Case{otExternal, false, false}, Case{otScript, false, false}, Case{otAddin, false, false}}) {
    SCOPED_TRACE(c.type);
    auto page = Page(c.type);
    const Form form(*page);
    EXPECT_EQ(form.hostCombo->isEnabled(), c.host);
    EXPECT_EQ(form.testButton->isEnabled(), c.host);
    EXPECT_EQ(form.browseButton->isEnabled(), c.host);
    EXPECT_TRUE(form.descriptionEdit->isEnabled());
    EXPECT_EQ(form.timeoutSpin->isEnabled(), c.timeout);
    EXPECT_EQ(form.timeoutLabel->isEnabled(), c.timeout);
    EXPECT_EQ(form.timeoutUnitLabel->isEnabled(), c.timeout);
  }
  // Not editable: host, description and the test are locked; browse stays.
  auto locked = Page(otHttp, true, stStopped, false);
  EXPECT_FALSE(Form(*locked).hostCombo->isEnabled());
  EXPECT_FALSE(Form(*locked).descriptionEdit->isEnabled());
  EXPECT_FALSE(Form(*locked).testButton->isEnabled());
  EXPECT_TRUE(Form(*locked).browseButton->isEnabled());
  // A disabled host is neither stripped nor checked, and stays as it was.
  data.put_Address4120("");
  auto external = Page(otExternal);
  QString message;
  // The same empty host is refused on an HTTP page, so it is the locked field that makes OK pass
  // over it here.
  EXPECT_TRUE(Ok(*external, message)) << message.toStdString();
  EXPECT_EQ(data.get_Address4120(), "");
}

// Keys and clicks go where a user sends them: to the suggestion list while
// it is open, else to the focused field of the active window.
void UserTypes(const QString& text) { QTest::keyClicks(static_cast<QWidget*>(nullptr), text); }
void UserPresses(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

// The host's suggestions never take a key or a click meant for another
// field, and never change a field the user has left: with the suggestions
// open, leave moves on to the description, where "QQ" is then typed.
void GeneralPage::LeaveOpenSuggestions(const std::function<void(const Form&)>& leave) {
  cfg::GetCfgr("Application")
      .WriteStr("History", CSetHostDialog::kHostHistory, "127.0.0.10\n127.0.0.200\nmail.example.org");
  auto page = Page(otHttp);
  window.show();
  window.activateWindow();
  // Keys sent to no particular widget follow the focus, which needs an active window; without one
  // the rest would prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const Form form(*page);
  QTest::mouseClick(form.hostCombo->lineEdit(), Qt::LeftButton);
  form.hostCombo->lineEdit()->selectAll();
  UserPresses(Qt::Key_Delete);
  UserTypes("127.0.0.1");
  ASSERT_TRUE(form.hostCombo->completer()->popup()->isVisible()) << "the scene: suggestions open";
  leave(form);
  // Selecting does not move the focus. QQ therefore lands in the description only if leave really
  // brought the focus there, and it replaces "front page" as a whole.
  form.descriptionEdit->selectAll();
  UserTypes("QQ");
  EXPECT_FALSE(form.hostCombo->completer()->popup()->isVisible());
  EXPECT_EQ(form.hostCombo->currentText(), "127.0.0.1");
  EXPECT_EQ(form.descriptionEdit->text(), "QQ");
  QString message;
  ASSERT_TRUE(Ok(*page, message)) << message.toStdString();
  EXPECT_EQ(data.get_Address4120(), "127.0.0.1");
  EXPECT_EQ(data.get_Description4121(), "QQ");
}

// Alt+D is the shortcut that moves to the description. It is pressed while the list is open, so
// the list has to pass it on and not swallow it.
TEST_F(GeneralPage, HostSuggestionsLetAnAltKeyThrough) {
  LeaveOpenSuggestions([](const Form&) { UserPresses(Qt::Key_D, Qt::AltModifier); });
}

TEST_F(GeneralPage, HostSuggestionsLetAClickThrough) {
  LeaveOpenSuggestions([](const Form& form) { QTest::mouseClick(form.descriptionEdit, Qt::LeftButton); });
}

TEST_F(GeneralPage, TheSameIntervalOnErrorLocksItsField) {
  auto page = Page(otHttp);
  const Form form(*page);
  EXPECT_EQ(form.intervalSpin->value(), 120);
  EXPECT_EQ(form.errorIntervalSpin->value(), 30);
  EXPECT_TRUE(form.errorIntervalSpin->isEnabled());
  QTest::mouseClick(form.sameAsOkCheck, Qt::LeftButton);
  EXPECT_FALSE(form.errorIntervalSpin->isEnabled());
  QTest::mouseClick(form.sameAsOkCheck, Qt::LeftButton);
  EXPECT_TRUE(form.errorIntervalSpin->isEnabled());
  // Attempts cannot be spun below 1.
  form.retryCountSpin->setValue(1);
  // The value is already at the minimum, so the step down must change nothing.
  form.retryCountSpin->stepDown();
  EXPECT_EQ(form.retryCountSpin->value(), 1);
  EXPECT_EQ(form.retryCountSpin->minimum(), 1);
  // These limits are what the typing table relies on: with a maximum of 100 the entry "250" stops
  // at 25, and with 6000 the entry "60001" stops at 6000.
  EXPECT_EQ(form.retryCountSpin->maximum(), 100);
  EXPECT_EQ(form.intervalSpin->minimum(), 1);
  EXPECT_EQ(form.intervalSpin->maximum(), 6000);
}

// A new check offers to start and has the box checked. An existing one offers an immediate check,
// unchecked, and only while it is started; when it is stopped the box is locked.
TEST_F(GeneralPage, TheStartBoxFollowsWhetherTheCheckIsNewAndRunning) {
  struct Case {
    bool isNew;
    ObjectState state;
    const char* text;
    bool enabled;
    bool checked;
  };
  for (const Case& c : {Case{true, stStopped, "&Start check on creation", true, true},
                        Case{false, stStopped, "Check immediatelly", false, false},
                        Case{false, stStarted, "Check immediatelly", true, false}}) {
    SCOPED_TRACE(c.text);
    auto page = Page(otHttp, c.isNew, c.state);
    QCheckBox* box = Form(*page).checkNowBox;
    EXPECT_EQ(box->text(), c.text);
    EXPECT_EQ(box->isEnabled(), c.enabled);
    EXPECT_EQ(box->isChecked(), c.checked);
    // Only a box the user could click is checked here. CheckNow must then be true exactly for the
    // enabled rows, and the locked one reports false.
    if (c.enabled) box->setChecked(true);
    QString message;
    ASSERT_TRUE(Ok(*page, message));
    EXPECT_EQ(page->CheckNow(), c.enabled);
  }
}

TEST_F(GeneralPage, BrowseTakesTheChosenComputerAndOkRemembersTheHost) {
  auto page = Page(otHttp);
  // Armed before the browse call below, which does not return until the picker is closed.
  WhenOpen<kv::ComputerPicker>([](kv::ComputerPicker& picker) {
    EXPECT_EQ(picker.windowTitle(), "Browse for network machine");
    QLineEdit* name = picker.findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    name->setText("build7.example.org");
    picker.accept();
  });
  page->OnButtonBrowse();
  EXPECT_EQ(Form(*page).hostCombo->currentText(), "build7.example.org");
  QString message;
  ASSERT_TRUE(Ok(*page, message));
  EXPECT_EQ(data.get_Address4120(), "build7.example.org");
  std::string history;
  // The section and key are spelled out here, which pins the names the history is stored under.
  // The host is the only entry, so no line break follows it.
  cfg::GetCfgr("Application").ReadStr("History", "Host Name", "", history);
  EXPECT_EQ(history, "build7.example.org");
}

// The whole sheet over a real check, as the monitor opens it.
class CheckSheet : public GeneralPage {
 protected:
  // The snapshot is taken after the last value is set, or the fixture's own setup would count as a
  // change. NewItem gives an id, which GetProto turns into the pointer the tests work with.
  CheckSheet() {
    manager.SetPassiveMode(true);
    check = manager.GetProto(manager.NewItem(kRootGroupId, otHttp));
    check->put_Address4120("www.example.org");
    check->put_Description4121("front page");
    check->put_Interval4122(120);
    check->SetString(4151, "/index.html");
    before.AssignFrom(*check);
    tesselui::Install(services);
  }
  // Runs before the members are destroyed, so services is taken out of use while it still exists.
  ~CheckSheet() override { tesselui::Uninstall(); }

  // The cast is not checked at run time: it holds only as long as the General page is the first
  // one in the sheet.
  static CSetHostDialog& General(CCheckOptionsDialog& dialog) {
    return *static_cast<CSetHostDialog*>(dialog.Pages()[0].get());
  }
  // The check's settings equal those it had, apart from the ids given.
  bool Unchanged(std::initializer_list<uint32_t> except = {}) {
    // Each id is both key and value. With 4120 and 4122 given, host and interval may differ, while
    // a change in any other compared property makes the result false.
    _data::Collection<uint32_t> excluded;
    for (uint32_t id : except) excluded.add(id, id);
    return check->IsEqual(before, excluded);
  }

  GlobalManager manager;
  IProtoItem* check = nullptr;
  _data::BaseData before;
  tesselui::QtUiServices services;
};

TEST_F(CheckSheet, OkTakesTheEditedValuesAndNothingElse) {
  WhenOpen<CCheckOptionsDialog>([](CCheckOptionsDialog& dialog) {
    // The first 24 characters run up to and including the backslash after "Groups"; what follows
    // in the title is not compared.
    EXPECT_EQ(dialog.windowTitle().left(24), "Check options - [Groups\\");
    EXPECT_EQ(dialog.PageListCtrl()->item(0)->text(), "General");
    const Form form(General(dialog));
    EXPECT_EQ(form.hostCombo->currentText(), "www.example.org");
    Retype(form.hostCombo, "HTTP://intranet.example.org");
    Retype(form.intervalSpin, "300");
    dialog.accept();
  });
  // Returns only after the action above has closed the dialog, and is true because it was
  // accepted. The second argument tells whether the check is new, as the test of a new check shows
  // by passing true.
  EXPECT_TRUE(check->OnProperties(nullptr, false, true));
  EXPECT_EQ(check->get_Address4120(), "intranet.example.org");
  EXPECT_EQ(check->get_Interval4122(), 300);
  // Apart from the two fields typed into, everything passed through the dialog and came back the
  // same.
  EXPECT_TRUE(Unchanged({4120, 4122}));
  EXPECT_EQ(check->state(), stStopped) << "not asked to check at once";
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(CheckSheet, CancelAndARefusalChangeNothing) {
  // Edited, then cancelled.
  WhenOpen<CCheckOptionsDialog>([](CCheckOptionsDialog& dialog) {
    Retype(Form(General(dialog)).descriptionEdit, "edited");
    Retype(Form(General(dialog)).intervalSpin, "45");
    dialog.reject();
  });
  EXPECT_FALSE(check->OnProperties(nullptr, false, true));
  EXPECT_TRUE(Unchanged());

  // A refusal keeps the dialog open on the page; the values typed on it
  // never reach the check.
  bool stayed = false;
  // stayed may be captured by reference because the action runs during OnProperties, before this
  // scope ends.
  WhenOpen<CCheckOptionsDialog>([&stayed](CCheckOptionsDialog& dialog) {
    Retype(Form(General(dialog)).descriptionEdit, "edited");
    Retype(Form(General(dialog)).hostCombo, "");
    // The empty host makes the page refuse, so this accept leaves the dialog open, still on the
    // first page.
    dialog.accept();
    stayed = dialog.isVisible() && dialog.Pages().GetSelected() == 0;
    // Needed after the refusal: the dialog is still open, and OnProperties would not return
    // without it.
    dialog.reject();
  });
  EXPECT_FALSE(check->OnProperties(nullptr, false, true));
  EXPECT_TRUE(stayed);
  // One box for both parts together, so the cancelled dialog showed none.
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, kEmpty);
  EXPECT_TRUE(Unchanged());
}

TEST_F(CheckSheet, ANewCheckStartsWhenTheBoxSaysSo) {
  manager.SetPassiveMode(true);
  WhenOpen<CCheckOptionsDialog>([](CCheckOptionsDialog& dialog) {
    EXPECT_TRUE(Form(General(dialog)).checkNowBox->isChecked());
    dialog.accept();
  });
  EXPECT_TRUE(check->OnProperties(nullptr, true, true));
  EXPECT_EQ(check->state(), stStarted);
  // The check really was started, so it is stopped before the fixture is torn down.
  check->Stop();
}

// A page that changes the live check as it writes back, then fails.
class FailingPage : public ExDialog {
 public:
  FailingPage(_data::BaseData* target, IProtoItem& item) : ExDialog(target), item_(item) {}
  void WriteBack() override {
    // The staged values are written first, then the live check is changed in two places, and only
    // then comes the throw. Undoing it must therefore cover the dependencies as well as the
    // description.
    ExDialog::WriteBack();
    id_collection deps;
    deps.add(kRootGroupId, kRootGroupId);
    item_.SetDepsOk(deps);
    item_.put_Description4121("half written");
    throw std_error::Error("disk full", 0, std_error::SEVERITY_ERROR);
  }

 private:
  IProtoItem& item_;
};

TEST_F(CheckSheet, APageThatFailsWhileWritingLeavesTheCheckAsItWas) {
  // The pages edit this copy, and only the commit carries values to the check. It is declared
  // before the dialog, so it outlives the pages that point to it.
  _data::BaseData staging;
  staging.AssignFrom(*check);
  CCheckOptionsDialog dialog;
  CheckPropertiesRequest request;
  request.item = check;
  request.hostFlag = true;
  tesselui::AddCheckPages(dialog, *check, staging, request);
  dialog.Pages().Add("Failing", DialogArray::Page(new FailingPage(&staging, *check)), 1);
  ASSERT_TRUE(dialog.Init());
  Retype(Form(General(dialog)).intervalSpin, "45");
  // Takes what was typed into the pages, so the commit has an interval of 45 to write when the
  // failure comes.
  dialog.Pages().Validate();
  std::string error;
  // The exception does not get out of the commit: it becomes a false result, with its text in
  // error.
  EXPECT_FALSE(tesselui::CommitCheckPages(dialog.Pages(), *check, staging, &error));
  EXPECT_EQ(error, "disk full");
  EXPECT_TRUE(Unchanged());
  // The dependencies are looked at by themselves, next to the comparison of the settings.
  EXPECT_TRUE(check->GetDepsOk().empty());
}

// A page that writes the live check itself, as the Scheduler page does.
class LivePage : public ExDialog {
 public:
  // There is no target, since the page edits no staged values; it holds the check by reference, so
  // the check must outlive it.
  explicit LivePage(IProtoItem& item) : ExDialog(nullptr), item_(item) {}
  void WriteBack() override { item_.put_Timeout4123(77); }

 private:
  IProtoItem& item_;
};

// The copy still has the old time-out when the Live page puts 77 into the check. A commit that
// ended by copying the whole staging data back would undo that, so the test asks for both: 45 from
// the copy and 77 from the page.
TEST_F(CheckSheet, WhatAPageWritesToTheCheckItselfIsNotPutBackFromTheCopy) {
  _data::BaseData staging;
  staging.AssignFrom(*check);
  CCheckOptionsDialog dialog;
  CheckPropertiesRequest request;
  request.item = check;
  request.hostFlag = true;
  tesselui::AddCheckPages(dialog, *check, staging, request);
  dialog.Pages().Add("Live", DialogArray::Page(new LivePage(*check)), 1);
  ASSERT_TRUE(dialog.Init());
  Retype(Form(General(dialog)).intervalSpin, "45");
  dialog.Pages().Validate();
  ASSERT_TRUE(tesselui::CommitCheckPages(dialog.Pages(), *check, staging));
  EXPECT_EQ(check->get_Interval4122(), 45);
  EXPECT_EQ(check->get_Timeout4123(), 77);
  EXPECT_TRUE(Unchanged({4122, 4123}));
}

}  // namespace general_page_test
