// The alert repository on the desktop: its editor (export to and import
// from repository files, damaged files refused), the selection dialog, the
// Alerts page's "Repository >>" commands over the process's repository,
// the variables browser, and add-in alerts in the Add menu.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/dialogs/addin_host/addin_page_host.h"
#include "core/dialogs/alert_list/alert_list_ctrl.h"
#include "core/dialogs/alert_list/set_alert_dialog.h"
#include "core/dialogs/alert_pages/syslog/syslog_alert_dialog.h"
#include "core/dialogs/alert_repository/edit_alert_repository.h"
#include "core/dialogs/alert_repository/select_alerts_dialog.h"
#include "core/dialogs/environment/environment_dialog.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/dialogs/services/qt_ui_services.h"
#include "core/dialogs/tests/alert_page_fixture.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/alert_types.h"
#include "core/model/custom_modules_manager.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "system/registry_key.h"
#include "ui_edit_alert_repository.h"
#include "ui_environment_dialog.h"
#include "ui_select_alerts_dialog.h"
#include "ui_set_alert_dialog.h"
#include "ui_syslog_alert_dialog.h"

namespace alert_repository_test {

using alert_page_test::FileAnswer;
using check_page_test::WhenShown;

// Reads in binary mode so that damaged and saved files compare byte for byte. A file that cannot
// be opened gives an empty string, not an error.
std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends and the dialog can read the file at once. The string is written by its length, so
// zero bytes in the random content survive.
void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// One line per alert: its type and what it targets.
std::vector<std::string> Describe(const AlertManager& list) {
  std::vector<std::string> lines;
  for (const auto& alert : list.items()) {
    // The sound file and the syslog server are joined without a separator, because an alert of
    // either type leaves the other property empty. A syslog alert reads "3 logs.example.org [to
    // the log host]", and a sound alert without a description reads "0 a.wav []".
    lines.push_back(std::to_string(alert->type_id()) + " " + alert->GetString(_data::IDP_SOUND_FILENAME) +
                    alert->GetString(_data::IDP_SYSLOG_SERVER) + " [" + alert->GetString(_data::IDP_ALERT_DESCRIPTION) +
                    "]");
  }
  return lines;
}

// Clicks row of list, with Ctrl to add it to the chosen rows.
void ClickRow(QAbstractItemView* list, int row, bool add = false) {
  // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
  // itself. The list must already be shown and laid out for the row to have a place.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier,
                    list->visualRect(list->model()->index(row, 0)).center());
}

// Gives each test a directory of its own for repository files and a way to open the editor. The
// scripted message boxes, boxes_, come from the base fixture.
class Repository : public check_page_test::PageTest {
 protected:
  Repository() { dir_ = hives_.Dir(); }

  // Shows the editor with show() rather than a modal loop, so the test goes on and can click in
  // it. The list must outlive the editor, since accept() puts the edited alerts back into it.
  std::unique_ptr<CEditAlertRepository> OpenEditor(AlertManager& list) {
    auto editor = std::make_unique<CEditAlertRepository>(list);
    editor->resize(1000, 620);
    editor->show();
    return editor;
  }

  std::filesystem::path dir_;
};

// Follows two alerts through a file and into another list. Export takes what the pages show,
// import adds to the editor's working alerts, and the list behind the editor changes when OK is
// given.
TEST_F(Repository, ExportedAlertsComeBackInOrderAsEditedAndOkKeepsThem) {
  FileAnswer files;
  AlertManager repository;
  repository.Add(atPlaySound)->SetString(_data::IDP_SOUND_FILENAME, "a.wav");
  auto editor = OpenEditor(repository);
  CSetAlertDialog& page = editor->Page();
  EXPECT_FALSE(page.Form().repositoryButton->isVisible()) << "the editor is the repository";
  EXPECT_TRUE(page.Form().descriptionEdit->isVisible());

  // A syslog alert added and edited, not yet committed by OK.
  page.AddAlert(atSyslog);
  // The new alert's page follows the first one, at index 1. The cast to a reference throws if the
  // page is of another type, which fails the test here.
  auto& syslog = dynamic_cast<CSyslogAlertDialog&>(*page.AlertPages()[1]);
  syslog.Form().serverCombo->setEditText(QStringLiteral("logs.example.org"));
  page.Form().descriptionEdit->setPlainText(QStringLiteral("to the log host"));

  // The answer must be in place before the click, because the file prompt is opened and answered
  // while the click is being handled.
  files.answer = (dir_ / "shared.rpa").string();
  QTest::mouseClick(editor->Form().exportButton, Qt::LeftButton);
  // False means that a name to save to was asked for; the import further down expects true.
  EXPECT_FALSE(files.open);
  EXPECT_EQ("Varnock Alert Repository (*.rpa)|*.rpa||", files.filter);
  EXPECT_EQ("rpa", files.defaultExtension);
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ(CEditAlertRepository::kExported, boxes_.Shown()[0].text.toStdString());
  EXPECT_EQ("Information", boxes_.Shown()[0].caption.toStdString());
  EXPECT_EQ(1, repository.GetCount()) << "exporting is no OK";
  // Loading into a fresh list checks the file itself, apart from anything the editor still holds
  // in memory.
  AlertManager written;
  written.Load(files.answer.c_str());
  EXPECT_EQ((std::vector<std::string>{"0 a.wav []", "3 logs.example.org [to the log host]"}), Describe(written))
      << "the file holds what the pages show";
  // Destroys the editor without OK, so the added syslog alert now exists in the exported file but
  // not in the first list.
  editor.reset();

  // Imported into another list: appended in the file's order, without
  // descriptions.
  AlertManager other;
  other.Add(atPlaySound)->SetString(_data::IDP_SOUND_FILENAME, "old.wav");
  editor = OpenEditor(other);
  files.answer = (dir_ / "shared.rpa").string();
  QTest::mouseClick(editor->Form().importButton, Qt::LeftButton);
  EXPECT_TRUE(files.open);
  // One alert of its own and two from the file make three in the editor, while the list behind it
  // still has one.
  EXPECT_EQ(3, editor->Page().Alerts().GetCount());
  EXPECT_EQ(1, other.GetCount()) << "Cancel would keep the list";
  editor->accept();
  EXPECT_EQ(QDialog::Accepted, editor->result());
  // The file holds "to the log host" as the syslog alert's description, as checked above, so the
  // empty brackets show that import drops it. The list's own alert stays in front.
  EXPECT_EQ((std::vector<std::string>{"0 old.wav []", "0 a.wav []", "3 logs.example.org []"}), Describe(other));
}

// Offers the import one bad file after another. Each must give one error box that names the file,
// and must leave both the editor and the list behind it as they were, even after OK.
TEST_F(Repository, ADamagedOrForeignFileIsRefusedAndChangesNothing) {
  FileAnswer files;
  AlertManager sample;
  sample.Add(atPlaySound)->SetString(_data::IDP_SOUND_FILENAME, "a.wav");
  sample.Add(atSyslog)->SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
  const std::filesystem::path good = dir_ / "good.rpa";
  // A properly saved list is the base for the damaged variants, so each of those differs from a
  // good file in one way.
  sample.Save(good.c_str());
  const std::string bytes = FileBytes(good);
  // Makes sure there is enough content for the half-length cut to lose something and for the first
  // four bytes to be overwritten.
  ASSERT_GT(bytes.size(), 16u);

  // The seed is fixed, so the noise is the same in every run and a failure can be repeated.
  std::mt19937 random(20261213);
  std::string noise(512, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  // Overwrites the first four bytes with FF FF FF 7F. Read as a little-endian 32-bit count that is
  // 2147483647, far more alerts than the file has bytes for, so an import that believed it would
  // run past the end or reserve a huge amount of memory.
  std::string hugeCount = bytes;
  hugeCount[0] = hugeCount[1] = hugeCount[2] = '\xFF';
  hugeCount[3] = '\x7F';
  // Each entry is a label and the file's content. "missing" and "empty" have the same content and
  // differ in whether a file is written at all. "bytes after the list" starts with a complete,
  // valid list and must still be refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing", ""},
      {"empty", std::string()},
      {"cut short", bytes.substr(0, bytes.size() / 2)},
      {"bytes after the list", bytes + "tail"},
      {"a count larger than the file", hugeCount},
      {"random bytes", noise},
      {"a data file of text", "<html>not a repository</html>"},
  };
  AlertManager repository;
  repository.Add(atSendMail)->SetString(_data::IDP_MAIL_TO, "ops@example.org");
  const std::filesystem::path before = dir_ / "before.rpa";
  // The saved bytes are the reference that the list is compared with after each refused import.
  repository.Save(before.c_str());
  for (const auto& [what, content] : cases) {
    SCOPED_TRACE(what);
    const std::filesystem::path file = dir_ / ("bad-" + std::to_string(&content - &cases[0].second) + ".rpa");
    // For this label the name given to the dialog leads to no file.
    if (what != "missing") WriteFile(file, content);
    files.answer = file.string();
    auto editor = OpenEditor(repository);
    // The recorded boxes pile up over the rounds, so the check is for one more than before this
    // click.
    const size_t shown = boxes_.Shown().size();
    QTest::mouseClick(editor->Form().importButton, Qt::LeftButton);
    ASSERT_EQ(shown + 1, boxes_.Shown().size());
    const QString text = boxes_.Shown().back().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to import alerts.\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(file.filename().string()))) << "names the file";
    // The mask 0xF0 keeps the icon bits of the style and drops the button bits.
    EXPECT_EQ(static_cast<unsigned>(kv::kMbIconStop), boxes_.Shown().back().style & 0xF0u);
    EXPECT_EQ(1, editor->Page().Alerts().GetCount()) << "nothing is added";
    // Alerts and pages are counted separately, so an alert added without its page, or a page left
    // over from a half-read file, would show.
    EXPECT_EQ(1, editor->Page().AlertPages().GetSize());
    // OK writes the editor's alerts back to the list, so alerts that had slipped in unseen would
    // now reach the saved bytes compared below.
    editor->accept();
    const std::filesystem::path after = dir_ / "after.rpa";
    repository.Save(after.c_str());
    EXPECT_EQ(FileBytes(before), FileBytes(after));
  }
}

// Checks when OK becomes available, which description is shown, and that the result depends on the
// rows and not on the order in which they were clicked.
TEST_F(Repository, TheSelectionGivesTheChosenRowsInRowOrder) {
  AlertManager empty;
  {
    CSelectAlertsDialog dialog(empty);
    dialog.show();
    EXPECT_FALSE(dialog.Form().buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) << "nothing to choose";
  }
  AlertManager repository;
  for (const char* file : {"a.wav", "b.wav", "c.wav"}) {
    stdl::aptr<IAlertItem> alert = repository.Add(atPlaySound);
    alert->SetString(_data::IDP_SOUND_FILENAME, file);
    alert->SetString(_data::IDP_ALERT_DESCRIPTION, std::string("plays ") + file);
  }
  CSelectAlertsDialog dialog(repository);
  dialog.resize(600, 360);
  dialog.show();
  CAlertListCtrl* list = dialog.Form().alertList;
  ASSERT_EQ(3, list->RowCount());
  EXPECT_TRUE(list->Model().Text(1, tesselui::AlertListModel::kInfo).contains("b.wav"));
  QPushButton* ok = dialog.Form().buttonBox->button(QDialogButtonBox::Ok);
  // Having alerts in the list is not enough: OK waits until a row is chosen.
  EXPECT_FALSE(ok->isEnabled());
  // Row 2 is clicked before row 0 on purpose. The result below is still a.wav and then c.wav,
  // which is row order and not click order.
  ClickRow(list, 2);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ("plays c.wav", dialog.Form().descriptionEdit->toPlainText().toStdString());
  ClickRow(list, 0, true);
  EXPECT_EQ("plays a.wav", dialog.Form().descriptionEdit->toPlainText().toStdString()) << "the first chosen row's";
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, dialog.result());
  // Starts with b.wav, which was not chosen. Two results afterwards mean that GetSelectedAlerts
  // replaces what the vector held and does not add to it.
  std::vector<stdl::aptr<IAlertItem>> chosen{repository[1]};
  dialog.GetSelectedAlerts(chosen);
  ASSERT_EQ(2u, chosen.size());
  EXPECT_EQ("a.wav", chosen[0]->GetString(_data::IDP_SOUND_FILENAME));
  EXPECT_EQ("c.wav", chosen[1]->GetString(_data::IDP_SOUND_FILENAME));

  // A double click chooses its row.
  CSelectAlertsDialog again(repository);
  again.show();
  QAbstractItemView* rows = again.Form().alertList;
  const QPoint middle = rows->visualRect(rows->model()->index(1, 0)).center();
  // The single click selects the row, and the double click then accepts the dialog without the OK
  // button.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, middle);
  QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, middle);
  EXPECT_EQ(QDialog::Accepted, again.result());
  // The vector still holds the two alerts of the first dialog, and must come back with b.wav
  // alone.
  again.GetSelectedAlerts(chosen);
  ASSERT_EQ(1u, chosen.size());
  EXPECT_EQ("b.wav", chosen[0]->GetString(_data::IDP_SOUND_FILENAME));
}

// The Alerts page of a check over the process's repository, with the
// desktop's dialogs answering the model.
class RepositoryCommands : public Repository {
 protected:
  RepositoryCommands() {
    // g_manager is global to the process, so the earlier value is kept here and put back by the
    // destructor for the tests that follow.
    previous_ = g_manager;
    g_manager = &manager_;
    tesselui::Install(services_);
    // Puts the process's repository file in the test's own directory, where the tests below look
    // for it after an OK or a Cancel.
    cfg::GetCfgr("Application").SetAlertRepository((dir_ / "process.rpa").string());
  }
  // The body runs before the members are destroyed, so the services are uninstalled while
  // services_ still exists.
  ~RepositoryCommands() override {
    tesselui::Uninstall();
    g_manager = previous_;
  }

  // Makes the page inside the fixture's window and shows it, replacing a page opened earlier. The
  // check may be null, as the add-in test has it. The test macro is EXPECT because the ASSERT form
  // cannot be used in a function that returns a value.
  CSetAlertDialog& OpenPage(AlertManager& list, IProtoItem* check) {
    page_ = std::make_unique<CSetAlertDialog>(list, check);
    EXPECT_TRUE(page_->Create(&window_));
    window_.resize(900, 520);
    page_->resize(900, 520);
    window_.show();
    page_->show();
    return *page_;
  }
  // Chooses command from the Repository menu once it shows.
  static void ChooseFromRepositoryMenu(const QString& text) {
    // Must be called before the click that opens the menu: that click does not return until the
    // menu is closed and the command has run. The timer fires inside the menu's event loop and
    // looks every 5 milliseconds.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // No menu is up yet, so the timer keeps running and looks again.
      if (menu == nullptr) return;
      // Stops before the key is sent. The chosen command may open a modal dialog, whose event loop
      // would otherwise fire this timer again.
      timer->stop();
      // The timer is being deleted from its own signal, so the deletion is put off until control
      // is back in an event loop.
      timer->deleteLater();
      for (QAction* action : menu->actions()) {
        if (action->text() == text) {
          // Marks the entry and presses Return, so the command starts from the menu as it does for
          // a keyboard user.
          menu->setActiveAction(action);
          QTest::keyClick(menu, Qt::Key_Return);
          return;
        }
      }
      ADD_FAILURE() << "no entry " << text.toStdString();
      // Without an entry to choose, the menu must be closed here, or the click that opened it
      // would never return and the test would hang.
      menu->close();
    });
    timer->start(5);
  }

  tesselui::QtUiServices services_;
  GlobalManager* previous_ = nullptr;
  // Destroyed before the window it is shown in, because window_ belongs to a base class and base
  // members go last.
  std::unique_ptr<CSetAlertDialog> page_;
};

// Goes both ways between a check's page and the process's repository: two alerts are copied in,
// then an edited one is sent out. The check's own list stays empty throughout, because the page
// works on a copy.
TEST_F(RepositoryCommands, ImportCopiesTheChosenAlertsAndExportSavesTheRepository) {
  for (const char* file : {"a.wav", "b.wav", "c.wav"}) {
    stdl::aptr<IAlertItem> alert = manager_.GetRepository().Add(atPlaySound);
    alert->SetString(_data::IDP_SOUND_FILENAME, file);
    alert->SetString(_data::IDP_ALERT_DESCRIPTION, "shared");
  }
  IProtoItem& check = *manager_.GetProto(manager_.NewItem(kRootGroupId, otPort));
  check.put_Address4120("db1.example.org");
  CSetAlertDialog& page = OpenPage(check.GetAlerts(), &check);
  ASSERT_TRUE(page.Form().repositoryButton->isEnabled());

  // Both helpers are set up before the click. The click opens the menu, the menu opens the dialog,
  // and the handler closes the dialog, all before mouseClick returns.
  WhenShown<CSelectAlertsDialog>([](CSelectAlertsDialog& dialog) {
    ClickRow(dialog.Form().alertList, 2);
    ClickRow(dialog.Form().alertList, 0, true);
    dialog.accept();
  });
  ChooseFromRepositoryMenu(QStringLiteral("Import From Repository"));
  QTest::mouseClick(page.Form().repositoryButton, Qt::LeftButton);
  ASSERT_EQ(2, page.Alerts().GetCount());
  // The rows were clicked as 2 and then 0 but arrive in row order. The description "shared" is
  // left behind in the repository.
  EXPECT_EQ((std::vector<std::string>{"0 a.wav []", "0 c.wav []"}), Describe(page.Alerts()));
  EXPECT_EQ(check.id(), page.Alerts()[0]->owner()->id()) << "the copies belong to the scratch check";
  EXPECT_EQ(1, page.AlertPages().GetSelected()) << "the last one added is selected";
  EXPECT_EQ(3, manager_.GetRepository().GetCount()) << "the repository keeps its alerts";

  // The selected alert, as edited, goes to the repository's editor; OK
  // there saves the repository.
  page.AddAlert(atSyslog);
  // Index 2, since the two imported alerts hold pages 0 and 1.
  auto& syslog = dynamic_cast<CSyslogAlertDialog&>(*page.AlertPages()[2]);
  syslog.Form().serverCombo->setEditText(QStringLiteral("logs.example.org"));
  // Stays 0 if the editor never opens, so the comparison with 4 below also proves that the handler
  // ran.
  int editorAlerts = 0;
  WhenShown<CEditAlertRepository>([&](CEditAlertRepository& editor) {
    editorAlerts = editor.Page().Alerts().GetCount();
    // The exported alert is added at the end. With three alerts there before, the editor shows
    // four and index 3 is selected.
    EXPECT_EQ(editorAlerts - 1, editor.Page().AlertPages().GetSelected()) << "the exported alert is selected";
    editor.accept();
  });
  ChooseFromRepositoryMenu(QStringLiteral("Export To Repository"));
  QTest::mouseClick(page.Form().repositoryButton, Qt::LeftButton);
  EXPECT_EQ(4, editorAlerts);
  ASSERT_EQ(4, manager_.GetRepository().GetCount());
  EXPECT_EQ("logs.example.org", manager_.GetRepository()[3]->GetString(_data::IDP_SYSLOG_SERVER));
  EXPECT_EQ(nullptr, manager_.GetRepository()[3]->owner()) << "the repository's alerts belong to no check";
  AlertManager saved;
  // Reads the repository file back into a separate list, to show that OK saved it and did not just
  // change the alerts in memory.
  saved.Load((dir_ / "process.rpa").c_str());
  EXPECT_EQ(Describe(manager_.GetRepository()), Describe(saved));
  EXPECT_EQ(0, check.GetAlerts().GetCount()) << "the check's alerts wait for the dialog's OK";
}

// The editor adds an alert to its working copy and is then cancelled. The repository must keep its
// one alert, and no file may be written.
TEST_F(RepositoryCommands, CancelInTheEditorLeavesTheRepositoryAndItsFile) {
  manager_.GetRepository().Add(atPlaySound)->SetString(_data::IDP_SOUND_FILENAME, "a.wav");
  WhenShown<CEditAlertRepository>([](CEditAlertRepository& editor) {
    editor.Page().AddAlert(atSyslog);
    editor.reject();
  });
  // Does not return until the editor closes, which is why the handler that rejects it is set up
  // first.
  manager_.EditAlertRepository();
  EXPECT_EQ(1, manager_.GetRepository().GetCount());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "process.rpa"));
}

// F1 in each of the three windows opens its own shipped page.
TEST_F(Repository, F1OpensTheShippedHelpPageOfEachWindow) {
  // Points the help lookup at the pages kept in the source tree, so the test checks the real
  // files.
  setenv("CORVANE_DATA_DIR", CORVANE_SOURCE_DIR "/share", 1);
  QStringList opened;
  // Catches the address in place of opening a browser. The function refers to the local list
  // above, so it must be taken out again before the test ends.
  PagedDialog::SetHelpOpener([&](const QUrl& url) {
    opened << url.toLocalFile();
    return true;
  });
  AlertManager list;
  list.Add(atPlaySound);
  CEditAlertRepository editor(list);
  CSelectAlertsDialog select(list);
  CEnvironmentDialog browser(nullptr);
  // Each case names the window, the control that gets the key press and the ending of the help
  // file's path.
  const struct {
    QWidget* window;
    QWidget* focus;
    const char* page;
  } cases[] = {{&editor, editor.Page().Form().alertList, "/share/help/131195.html"},
               {&select, select.Form().alertList, "/share/help/131194.html"},
               {&browser, browser.Form().systemList, "/share/help/131243.html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    opened.clear();
    c.window->show();
    QApplication::setActiveWindow(c.window);
    QTest::keyClick(c.focus, Qt::Key_F1);
    c.window->hide();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(c.page)) << opened[0].toStdString();
    // The file must also be there: a correct number without a page behind it would pass the check
    // above.
    EXPECT_TRUE(QFileInfo::exists(opened[0]));
  }
  PagedDialog::SetHelpOpener(nullptr);
  unsetenv("CORVANE_DATA_DIR");
}

TEST(EnvironmentEntry, NameIsTheTextBeforeTheFirstEqualsSign) {
  struct Case {
    const char* entry;
    bool listed;
    const char* name;
    const char* value;
  };
  // "A=b=c" splits at the first sign into A and b=c, and "EMPTY=" is listed with an empty value.
  // "=C:=C:\work" has nothing before its first sign and "NOEQUALS" has no sign, so neither is
  // listed.
  const Case cases[] = {
      {"PATH=/usr/bin", true, "PATH", "/usr/bin"},
      {"A=b=c", true, "A", "b=c"},
      {"EMPTY=", true, "EMPTY", ""},
      {"=C:=C:\\work", false, "", ""},
      {"NOEQUALS", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, value;
    EXPECT_EQ(c.listed, CEnvironmentDialog::SplitEnvironmentEntry(c.entry, name, value)) << c.entry;
    if (!c.listed) continue;
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.value, value);
  }
}

// Returns the texts of column 0 in row order, so a position in the result is also the row in the
// view. A name that is not there gives -1 from indexOf.
QStringList Names(QAbstractItemView* view) {
  QStringList names;
  for (int row = 0; row < view->model()->rowCount(); ++row) names << view->model()->index(row, 0).data().toString();
  return names;
}

// The first part opens the browser without a check and copies two global variables. The second
// opens it from a check's page and carries a property name over the clipboard into a field.
TEST_F(RepositoryCommands, TheBrowserListsTheNamesAndItsCopyGoesIntoAField) {
  // Set before the browser is made. The value has an equals sign of its own, so the row must show
  // "x=1" whole.
  setenv("CORVANE_BROWSER_TEST", "x=1", 1);
  g_variables.SetValue("Alpha", "1");
  g_variables.SetValue("Beta", "2");
  {
    CEnvironmentDialog browser(nullptr);
    browser.show();
    Ui::EnvironmentDialog& ui = browser.Form();
    EXPECT_EQ(2, ui.tabs->count()) << "no check: no Check tab";
    EXPECT_EQ(ui.systemList, browser.GetInfoView());
    const int row = static_cast<int>(Names(ui.systemList).indexOf("CORVANE_BROWSER_TEST"));
    ASSERT_GE(row, 0);
    EXPECT_EQ("x=1", ui.systemList->model()->index(row, 1).data().toString().toStdString());
    EXPECT_FALSE(ui.copyButton->isEnabled()) << "nothing selected";

    ui.tabs->setCurrentIndex(CEnvironmentDialog::kGlobalTab);
    EXPECT_TRUE(ui.globalList->isVisible());
    EXPECT_FALSE(ui.systemList->isVisible());
    const QStringList globals = Names(ui.globalList);
    // The rows are looked up by name, so the test does not depend on which other global variables
    // exist or how they are sorted.
    ClickRow(ui.globalList, static_cast<int>(globals.indexOf("Alpha")));
    ClickRow(ui.globalList, static_cast<int>(globals.indexOf("Beta")), true);
    ASSERT_TRUE(ui.copyButton->isEnabled());
    QTest::mouseClick(ui.copyButton, Qt::LeftButton);
    // Each name is put between percent signs, and several names are joined by a carriage return
    // and line feed, with none after the last.
    EXPECT_EQ("%Alpha%\r\n%Beta%", QApplication::clipboard()->text().toStdString());
  }
  // These variables and the environment entry belong to the whole process and would be seen by
  // later tests.
  g_variables.RemoveKey("Alpha");
  g_variables.RemoveKey("Beta");
  unsetenv("CORVANE_BROWSER_TEST");

  // From a check's Alerts page: the browser opens beside the window, shows
  // the check as edited, and a copied name goes into an alert's field.
  IProtoItem& check = *manager_.GetProto(manager_.NewItem(kRootGroupId, otPort));
  check.put_Address4120("db1.example.org");
  check.GetAlerts().Add(atSyslog)->SetString(_data::IDP_SYSLOG_SERVER, "logs.example.org");
  CSetAlertDialog& page = OpenPage(check.GetAlerts(), &check);
  QTest::mouseClick(page.Form().environmentButton, Qt::LeftButton);
  CEnvironmentDialog* browser = page.Environment();
  ASSERT_NE(nullptr, browser);
  EXPECT_TRUE(browser->isVisible());
  EXPECT_EQ(browser->frameGeometry().top(), window_.frameGeometry().top());
  Ui::EnvironmentDialog& ui = browser->Form();
  // A check adds a third tab to the two counted above.
  ASSERT_EQ(3, ui.tabs->count());
  EXPECT_EQ("Current Check Properties", ui.tabs->tabToolTip(CEnvironmentDialog::kCheckTab).toStdString());
  ui.tabs->setCurrentIndex(CEnvironmentDialog::kCheckTab);
  auto* properties = static_cast<CPropertyListCtrl*>(ui.checkList);
  const int address = static_cast<int>(Names(properties).indexOf("Address"));
  ASSERT_GE(address, 0);
  EXPECT_EQ("db1.example.org", properties->model()->index(address, 1).data().toString().toStdString());
  ClickRow(properties, address);
  QTest::mouseClick(ui.copyButton, Qt::LeftButton);

  auto& syslog = dynamic_cast<CSyslogAlertDialog&>(*page.AlertPages()[0]);
  QLineEdit* message = syslog.Form().messageCombo->lineEdit();
  message->clear();
  QTest::keyClicks(message, "down: ");
  // Pastes at the cursor, after the typed text. The single copied name gives "down: %Address%",
  // with no line break.
  QTest::keyClick(message, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ("", Ok(page));
  // The page edits a copy, so the check's own alert does not have the new message until this call.
  page.WriteBack();
  EXPECT_EQ("down: %Address%", check.GetAlerts()[0]->GetString(_data::IDP_SYSLOG_MESSAGE));
  page_.reset();
}

// Registers two alert add-ins, one of them without a name, and checks the menu entry, the command
// number and the page of the named one.
TEST_F(RepositoryCommands, AddinAlertsAreOfferedAndEditedOnTheirOwnPage) {
  bastrel::RegistryKey user(HKEY_CURRENT_USER);
  // The first has no name: it keeps its number (2000) and gets no entry.
  user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctAlertAddin, "{0A}").c_str(), "", "");
  user.SetValue(CCustomModulesManager::GetAddinReqRoot(ctAlertAddin, "{0B}").c_str(), "", "Pager Alert");
  AlertManager list;
  CSetAlertDialog& page = OpenPage(list, nullptr);
  QAction* pager = nullptr;
  for (QAction* action : page.AddMenu().actions()) {
    if (action->text() == " Pager Alert") pager = action;
  }
  ASSERT_NE(nullptr, pager);
  // The add-in without a name still uses up the first number, so the named one gets the second.
  // Commands can therefore be matched to add-ins by number even when an entry is left out.
  EXPECT_EQ(CSetAlertDialog::kCmdAddinFirst + 1, pager->data().toInt());
  EXPECT_TRUE(page.AddMenu().actions()[page.AddMenu().actions().indexOf(pager) - 1]->isSeparator());

  page.OnAddCommand(CSetAlertDialog::kCmdAddinFirst);
  EXPECT_EQ(0, page.Alerts().GetCount()) << "a number without an entry adds nothing";
  page.OnAddCommand(pager->data().toInt());
  ASSERT_EQ(1, page.Alerts().GetCount());
  EXPECT_EQ(atAddin, page.Alerts()[0]->type_id());
  // The new alert remembers which add-in it belongs to by the registered identifier, not by the
  // menu's text or number.
  EXPECT_EQ("{0B}", page.Alerts()[0]->GetString(_data::IDP_ADDIN_MODULE_CLSID));
  // Its page is the add-in's own, hosted; this add-in cannot be made, so the
  // host says why in place of the page.
  auto* host = dynamic_cast<CCustomAlertDialog*>(page.AlertPages()[0].get());
  ASSERT_NE(nullptr, host);
  EXPECT_FALSE(host->StartError().isEmpty());
}

}  // namespace alert_repository_test
