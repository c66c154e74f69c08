// Every alert type's settings page in one table: the page is made for a new
// alert of the type, every property id on it binds a property of the alert
// and has a tooltip, its help page exists, and the values of a sample alert
// go through the page and back into the alert unchanged. A new page joins
// by its row below.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/dialogs/pages/paged_dialog.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "platform/ui/kv_shell.h"

namespace alert_page_table_test {

// Control ids from here on are property ids; those below are the forms' own.
constexpr int kFirstPropertyId = 4000;

struct Row {
  AlertType type;
  const char* page;     // the page's class
  int form;             // its form number; its help is 0x20000 + form
  std::set<int> drops;  // the fields that take dropped text (variables)
  // Values unlike a new alert's for every property the page shows.
  std::function<void(_data::BaseData&)> sample;
};

const Row kRows[] = {
    {atPlaySound,
     "CPlaySoundAlertDialog",
     1147,
     {4130},
     [](_data::BaseData& b) { b.SetString(_data::IDP_SOUND_FILENAME, "/usr/share/sounds/alarm.wav"); }},
    {atRestartComputer,
     "CRestartComputerAlertDialog",
     106,
     {4171},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_RESTART_COMPUTER_NAME, "%MACHINE%");
       b.SetString(_data::IDP_RESTART_MESSAGE, "Going down\nfor maintenance");
       b.SetLong(_data::IDP_RESTART_TIMEOUT, 90);
       b.SetBool(_data::IDP_RESTART_FORCIBLE, true);
     }},
    {atSyslog,
     "CSyslogAlertDialog",
     206,
     {4184, 4129},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
       b.SetLong(_data::IDP_SYSLOG_PORT, 1514);
       b.SetString(_data::IDP_SYSLOG_MESSAGE, "%h is %s");
       b.SetLong(_data::IDP_SYSLOG_DOWN_FACILITY, 17);  // the last entry, "Local7"
       b.SetLong(_data::IDP_SYSLOG_DOWN_LEVEL, 2);
       b.SetLong(_data::IDP_SYSLOG_UP_FACILITY, 0);
       b.SetLong(_data::IDP_SYSLOG_UP_LEVEL, 7);
     }},
    {atExecuteCommand,
     "CExecuteCommandAlertDialog",
     1148,
     {4136, 4137},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_CMD_COMMAND, "/usr/local/bin/notify --host %Address%");
       b.SetBool(_data::IDP_CMD_USE_STARTUP_DIR, true);
       b.SetString(_data::IDP_CMD_DIRECTORY, "/var/tmp/");
       b.SetByte(_data::IDP_CMD_PRIORITY, 2);
       b.SetLong(_data::IDP_CMD_WND_SHOW_STATE, 3);
       b.SetBool(_data::IDP_CMD_BLOCKED, true);
       b.SetLong(_data::IDP_CMD_HIDE_CONSOLE, 1);
     }},
    {atEventLog,
     "CEventLogAlertDialog",
     105,
     {4174, 4331},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_EVA_COMPUTER_NAME, "%COMPUTERNAME%");
       b.SetString(_data::IDP_EVA_EVENT_SOURCE, "Nightly backup");
       b.SetLong(_data::IDP_EVA_EVENT_TYPE, 3);
       b.SetLong(_data::IDP_EVA_EVENT_ID, 4711);
       b.SetString(_data::IDP_EVA_MESSAGE, "Check %Description% failed:\n%LastError%");
     }},
    {atNtService,
     "CNtServiceAlertDialog",
     107,
     {4168, 4169},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_NSA_COMPUTER_NAME, "localhost");
       b.SetString(_data::IDP_NSA_SERVICE_NAME, "nginx");
       b.SetLong(_data::IDP_NSA_STATUS, 0);
       b.SetBool(_data::IDP_NSA_STOP_FIRST, true);
       b.SetString(_data::IDP_NSA_ARGUMENTS, "--verbose\n--config=/etc/nginx/alt.conf");
     }},
    {atSqlScript,
     "CSqlScriptAlertDialog",
     180,
     {4601, 4602, 4603},
     [](_data::BaseData& b) {
       b.SetByte(_data::IDP_SQL_ENGINE, 1);
       b.SetString(_data::IDP_SQL_DATABASE_NAME, "inventory");
       b.SetBool(_data::IDP_SQL_USE_WINDOWS_SECURITY, true);
       b.SetString(_data::IDP_SQL_LOGIN_NAME, "monitor");
       b.SetString(_data::IDP_SQL_PASSWORD, "s3cret");
       b.SetString(_data::IDP_SQL_SCRIPT, "INSERT INTO outages VALUES ('%Address%')");
     }},
    {atSendMail,
     "CSendMailAlertDialog",
     203,
     {4175, 4176, 4177, 4178, 4180, 4181, 4183, 4192, 4193},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_MAIL_FROM, "monitor@example.org");
       b.SetString(_data::IDP_MAIL_TO, "ops@example.org;dba@example.org");
       b.SetString(_data::IDP_MAIL_CC, "boss@example.org");
       b.SetString(_data::IDP_MAIL_SUBJECT, "%Address% is %Status%");
       b.SetString(_data::IDP_MAIL_BODY, "Check: %Description%\nError: %LastError%");
       b.SetString(_data::IDP_MAIL_SMTP_SERVER, "smtp.example.org");
       b.SetLong(_data::IDP_MAIL_SMTP_PORT, 587);
       b.SetLong(_data::IDP_MAIL_SMTP_TIMEOUT, 30);
       b.SetString(_data::IDP_MAIL_SMTP_USER, "monitor");
       b.SetString(_data::IDP_MAIL_SMTP_PASS, "s3cret");
     }},
    {atRunScript,
     "CRunScriptAlertDialog",
     142,
     {},
     [](_data::BaseData& b) {
       b.SetString(_data::IDP_SCRIPT_LANGUAGE, "Lua");
       b.SetString(_data::IDP_SCRIPT_SOURCE_CODE,
                   "-- n\xc3\xbc"
                   "chtern\r\nfunction Notify()\r\n\treturn true\r\nend\r\n");
       b.SetString(_data::IDP_SCRIPT_MAIN_FUNCTION, "Notify");
     }},
};

class AlertPageTable : public alert_page_test::AlertPageTest {};

TEST_F(AlertPageTable, EveryPageIsMadeBindsItsAlertsPropertiesAndKeepsItsValues) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.page);
    std::unique_ptr<IAlertItem> alert = NewAlert(row.type);
    row.sample(*alert);
    const _data::BaseData sample = Copy(*alert);
    std::unique_ptr<ExDialog> page = tesselui::MakeAlertPage(row.type, {alert.get()});
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(row.page, std::string(page->metaObject()->className()));
    ASSERT_TRUE(page->Create(&window_));

    EXPECT_EQ(row.form, page->TemplateId());
    const std::filesystem::path help = std::filesystem::path(CORVANE_SOURCE_DIR) / "share/help" /
                                       (std::to_string(PagedDialog::HelpContextOf(page.get(), 0)) + ".html");
    EXPECT_EQ(0x20000 + row.form, PagedDialog::HelpContextOf(page.get(), 0));
    EXPECT_TRUE(std::filesystem::exists(help)) << help;

    // The alert goes back to a new one's values: what OK writes is the page's.
    alert->UpdateFrom(*NewAlert(row.type));
    EXPECT_EQ("", Ok(*page));
    page->WriteBack();
    int bound = 0;
    for (const QWidget* control : page->findChildren<QWidget*>()) {
      const int id = _data::ControlId(control);
      if (id < kFirstPropertyId) continue;
      ++bound;
      const auto uid = static_cast<uint32_t>(id);
      ASSERT_NE(0, alert->TypeOf(uid)) << control->objectName().toStdString() << " (" << id
                                       << ") binds no property of the alert";
      EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString() << " says what it is";
      EXPECT_EQ(sample.GetAbstractProp(uid)->AsString(), alert->GetAbstractProp(uid)->AsString())
          << control->objectName().toStdString() << " (" << id << ")";
    }
    EXPECT_GT(bound, 0);
  }
}

TEST_F(AlertPageTable, TextIsDroppedOnTheFieldsThatTakeVariablesOnly) {
  QMimeData text;
  text.setText("%Address%");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.page);
    std::unique_ptr<IAlertItem> alert = NewAlert(row.type);
    ExDialog& page = MakeAlertPage<ExDialog>(row.type, *alert);
    page.resize(page.sizeHint().expandedTo(QSize(580, 390)));
    QApplication::processEvents();
    for (QWidget* field : page.findChildren<QWidget*>()) {
      const int id = _data::ControlId(field);
      if (id < kFirstPropertyId || !field->isVisible()) continue;
      SCOPED_TRACE(id);
      const QPoint at = field->mapTo(&page, field->rect().center());
      // A drag enters before it moves: Qt sends the moves to where it entered.
      QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&page, &enter);
      QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&page, &move);
      EXPECT_EQ(row.drops.count(id) != 0 && field->isEnabled(), move.isAccepted());
      // Leaving clears the drag's target that Qt remembers: a later move
      // must never be sent to a field of a page already gone.
      QDragLeaveEvent leave;
      QApplication::sendEvent(&page, &leave);
    }
  }
}

// The pages that name a machine pick it from the computers this one knows.
TEST_F(AlertPageTable, TheNetworkBrowsePutsThePickedMachineIntoItsField) {
  struct Browse {
    AlertType type;
    int button;
    uint32_t field;
  };
  const Browse browses[] = {
      {atRestartComputer, 202, _data::IDP_RESTART_COMPUTER_NAME},
      {atEventLog, 202, _data::IDP_EVA_COMPUTER_NAME},
      {atNtService, 202, _data::IDP_NSA_COMPUTER_NAME},
      {atSyslog, 1144, _data::IDP_SYSLOG_SERVER},
      {atSendMail, 1078, _data::IDP_MAIL_SMTP_SERVER},
  };
  for (const Browse& b : browses) {
    SCOPED_TRACE(b.type);
    std::unique_ptr<IAlertItem> alert = NewAlert(b.type);
    alert->SetString(b.field, "old-host");
    MakeAlertPage<ExDialog>(b.type, *alert);
    auto* button = qobject_cast<QAbstractButton*>(page_->Control(b.button));
    auto* field = qobject_cast<QComboBox*>(page_->Control(static_cast<int>(b.field)));
    ASSERT_NE(nullptr, button);
    ASSERT_NE(nullptr, field);
    for (const bool accept : {false, true}) {
      check_page_test::WhenShown<kv::ComputerPicker>([accept](kv::ComputerPicker& picker) {
        if (!accept) return picker.reject();
        QTest::keyClicks(picker.findChild<QLineEdit*>("computerEdit"), "db7");
        picker.accept();
      });
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_EQ(accept ? "db7" : "old-host", field->currentText()) << (accept ? "picked" : "cancelled");
    }
  }
}

// A port is 1 to 65535 and is taken as typed: a number out of range is
// refused with the range when the page is validated, never cut short in the
// field (47125 once became 4712), and a stored one shows whole.
TEST_F(AlertPageTable, APortIsTakenAsTypedAndRefusedOutOfRange) {
  struct Typed {
    const char* text;
    const char* refusal;  // empty: taken
  };
  const Typed typed[] = {
      {"47125", ""},
      {"65535", ""},
      {"1", ""},
      {"70000", "Enter a value between 1 and 65535."},
      {"0", "Enter a value between 1 and 65535."},
      {"port", "Enter a whole number between 1 and 65535."},
  };
  for (const auto& [type, port] :
       {std::pair{atSyslog, _data::IDP_SYSLOG_PORT}, std::pair{atSendMail, _data::IDP_MAIL_SMTP_PORT}}) {
    SCOPED_TRACE(type);
    std::unique_ptr<IAlertItem> alert = NewAlert(type);
    for (const Row& row : kRows) {
      if (row.type == type) row.sample(*alert);  // every field the page needs
    }
    alert->SetLong(port, 47125);
    ExDialog& page = MakeAlertPage<ExDialog>(type, *alert);
    auto* field = qobject_cast<QLineEdit*>(page.Control(static_cast<int>(port)));
    ASSERT_NE(nullptr, field) << "the port is typed into a text field";
    EXPECT_EQ("47125", field->text().toStdString()) << "a stored port shows whole";
    for (const Typed& t : typed) {
      SCOPED_TRACE(t.text);
      alert->SetLong(port, 25);
      Retype(field, t.text);
      EXPECT_EQ(t.text, field->text().toStdString()) << "every digit stays in the field";
      EXPECT_EQ(t.refusal, Ok(page));
      if (*t.refusal != '\0') {
        EXPECT_EQ(field, field->window()->focusWidget()) << "the field at fault takes the focus";
        continue;
      }
      page.WriteBack();
      EXPECT_EQ(std::stol(t.text), alert->GetLong(port));
    }
  }
}

// The server fields' check resolves the name as it stands in the field.
TEST_F(AlertPageTable, TheAddressCheckResolvesTheServerField) {
  for (const auto& [type, field] :
       {std::pair{atSyslog, _data::IDP_SYSLOG_SERVER}, std::pair{atSendMail, _data::IDP_MAIL_SMTP_SERVER}}) {
    SCOPED_TRACE(type);
    std::unique_ptr<IAlertItem> alert = NewAlert(type);
    MakeAlertPage<ExDialog>(type, *alert);
    Retype(page_->Control(static_cast<int>(field)), " localhost ");
    boxes_.Answer(kv::kIdOk);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(page_->Control(1012)), Qt::LeftButton);
    ASSERT_FALSE(boxes_.Shown().empty());
    EXPECT_TRUE(boxes_.Shown().back().text.startsWith("Hostname 'localhost' resolved as '"))
        << boxes_.Shown().back().text.toStdString();
  }
}

TEST_F(AlertPageTable, TypesWithoutAPageHereGetNone) {
  // An add-in alert's page comes with its add-in; a number outside the
  // table has none.
  _data::BaseData bag;
  EXPECT_EQ(nullptr, tesselui::MakeAlertPage(atAddin, {&bag}));
  EXPECT_EQ(nullptr, tesselui::MakeAlertPage(static_cast<AlertType>(kAlertTypeCount), {&bag}));
  EXPECT_FALSE(tesselui::RegisterAlertPage(static_cast<AlertType>(-1), nullptr));
}

}  // namespace alert_page_table_test
