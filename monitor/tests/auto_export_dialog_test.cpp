// The export settings dialogs: the export contents bound to the options, and
// the automatic export's settings, their states and what the main window
// stores and arms from them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/model/configurator.h"
#include "core/model/xml_saver.h"
#include "monitor/dialogs/export/auto_export_dialog.h"
#include "monitor/dialogs/export/export_dialog.h"
#include "monitor/shell/corvane_app.h"
#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "ui_auto_export_dialog.h"
#include "ui_export_dialog.h"

namespace auto_export_dialog_test {

using monitor::AutoExportSettings;
using monitor::CAutoExportDialog;

QPushButton* Ok(CAutoExportDialog& dialog) { return dialog.Form().buttonBox->button(QDialogButtonBox::Ok); }

TEST(ExportDialog, TheBoxesShowAndSetTheOptionsAndCancelKeepsThem) {
  _data::XmlSaverData options;
  // Two options are switched off and the rest keep their defaults, so the boxes show a mix of
  // states that a dialog ignoring the options would not match.
  options.put_SaveDependenciesPROP_XML_SAVE_DEPENDS(false);
  options.put_SaveAlertDescPROP_XML_SAVE_ALERT_DESC(false);
  {
    monitor::CExportDialog dialog(options);
    auto& f = dialog.Form();
    EXPECT_TRUE(f.groupPropsCheck->isChecked());
    EXPECT_FALSE(f.dependenciesCheck->isChecked());
    EXPECT_TRUE(f.alertsCheck->isChecked());
    EXPECT_TRUE(f.statisticsCheck->isChecked());
    // Changed and then cancelled: the option must still be true after the block, which shows that
    // a box does not write to the options directly.
    f.alertsCheck->setChecked(false);
    dialog.reject();
  }
  EXPECT_TRUE(options.get_SaveAlertsPROP_XML_SAVE_ALERTS());
  monitor::CExportDialog dialog(options);
  auto& f = dialog.Form();
  // Every box but the alerts one is flipped, so OK has to write both new values and an unchanged
  // one.
  f.groupPropsCheck->setChecked(false);
  f.dependenciesCheck->setChecked(true);
  f.statisticsCheck->setChecked(false);
  QTest::mouseClick(f.okButton, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(options.get_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS());
  EXPECT_TRUE(options.get_SaveDependenciesPROP_XML_SAVE_DEPENDS());
  EXPECT_TRUE(options.get_SaveAlertsPROP_XML_SAVE_ALERTS());
  EXPECT_FALSE(options.get_SaveStatPROP_XML_SAVE_STATISTICS());
  // No box of its own: left as it was.
  EXPECT_FALSE(options.get_SaveAlertDescPROP_XML_SAVE_ALERT_DESC());
}

class AutoExportDialog : public monitor_test::MonitorTest {};

TEST_F(AutoExportDialog, SettingsComeBackAsGivenAfterOk) {
  AutoExportSettings in;
  in.enabled = true;
  // Kind 0 is the HTML export, as the checked radio button below shows. The XML file is filled in
  // as well, to see that the unused path is kept too.
  in.kind = 0;
  in.xmlFile = "/srv/state.xml";
  in.htmlFolder = "/srv/site";
  in.period = 15;
  in.periodType = 1;
  in.reload = 30;
  in.pre = {true, "  backup.sh --now \"a b\"  ", "/srv", 6, true};
  // The command is switched off and empty, yet its state 7 must survive OK, even though the combo
  // box has no row for it and shows index -1.
  in.post = {false, "", "", 7, false};  // 7: a state no row stands for
  CAutoExportDialog dialog(in);
  auto& f = dialog.Form();
  EXPECT_TRUE(f.htmlRadio->isChecked());
  EXPECT_EQ(f.periodUnitCombo->currentText(), "Hour(s)");
  EXPECT_TRUE(f.reloadCheck->isChecked());
  EXPECT_EQ(f.reloadEdit->text(), "30");
  EXPECT_EQ(f.preShowCombo->currentText(), "Minimize and not activate");
  EXPECT_EQ(f.postShowCombo->currentIndex(), -1);
  QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const AutoExportSettings& out = dialog.Settings();
  // Comparing the formatted text covers the export settings in one go; the two commands are
  // formatted separately and compared below.
  EXPECT_EQ(out.FormatExport(), in.FormatExport());
  // Commands are kept as typed, blanks and all.
  EXPECT_EQ(AutoExportSettings::FormatCommand(out.pre), AutoExportSettings::FormatCommand(in.pre));
  EXPECT_EQ(AutoExportSettings::FormatCommand(out.post), AutoExportSettings::FormatCommand(in.post));
  // The histories keep what was used.
  std::string history;
  cfg::GetCfgr("Application").ReadStr("History", "Export Pre-Command", "", history);
  // rfind with position 0 finds the text only at the very start, so the last used command must
  // come first in the history with its two leading blanks.
  EXPECT_EQ(history.rfind("  backup.sh", 0), 0u) << history;

  // Reload switched off is stored as 0; switched on again, it starts at 10.
  CAutoExportDialog off(in);
  off.Form().reloadCheck->setChecked(false);
  QTest::mouseClick(Ok(off), Qt::LeftButton);
  EXPECT_EQ(off.Settings().reload, 0);
  // Opened with the 0 just stored: the box is off, and the edit offers 10 instead of a 0 that
  // would not be a usable interval.
  CAutoExportDialog fresh(off.Settings());
  EXPECT_FALSE(fresh.Form().reloadCheck->isChecked());
  EXPECT_EQ(fresh.Form().reloadEdit->text(), "10");
}

TEST_F(AutoExportDialog, ControlsAndOkFollowWhatIsChosen) {
  AutoExportSettings in;
  in.xmlFile = "state.xml";
  CAutoExportDialog dialog(in);
  auto& f = dialog.Form();
  // Shown first, because the loop below skips widgets that are not visible.
  dialog.show();
  // Switched off: nothing but Enable, and OK.
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    // Leaves out what may stay enabled: the Enable box, the dialog's own buttons and separate
    // windows. Labels, group boxes and inner widgets that take no focus are passed over next,
    // unless they are buttons.
    if (w == f.enableCheck || w->parentWidget() == f.buttonBox || w->isWindow() || !w->isVisible()) continue;
    if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QGroupBox*>(w) != nullptr) continue;
    if (w->focusPolicy() == Qt::NoFocus && qobject_cast<QAbstractButton*>(w) == nullptr) continue;
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  // Switching the export off is a valid choice, so OK must not ask for a path or a program.
  EXPECT_TRUE(Ok(dialog)->isEnabled());

  struct Step {
    const char* what;
    std::function<void()> act;
    // Whether OK is expected to be enabled after act; the two lists name the controls that must be
    // enabled or disabled at that point.
    bool ok;
    std::vector<QWidget*> enabled, disabled;
  } steps[] = {
      {"enabled with an XML file",
       [&] { f.enableCheck->setChecked(true); },
       true,
       {f.xmlFileCombo, f.xmlBrowse, f.periodEdit, f.preCheck},
       {f.htmlFolderCombo, f.reloadCheck, f.preProgramCombo}},
      {"HTML without a folder",
       [&] { f.htmlRadio->setChecked(true); },
       false,
       {f.htmlFolderCombo, f.htmlBrowse, f.reloadCheck},
       {f.xmlFileCombo, f.reloadEdit}},
      {"HTML with a folder of blanks", [&] { f.htmlFolderCombo->setEditText("   "); }, false, {}, {}},
      {"HTML with a folder", [&] { f.htmlFolderCombo->setEditText("site"); }, true, {}, {}},
      {"reload on", [&] { f.reloadCheck->setChecked(true); }, true, {f.reloadEdit}, {}},
      {"pre-export command without a program",
       [&] { f.preCheck->setChecked(true); },
       false,
       {f.preProgramCombo, f.preProgramBrowse, f.preFolderCombo, f.preShowCombo, f.preQuietCheck},
       {f.postProgramCombo}},
      {"with a program", [&] { f.preProgramCombo->setEditText("backup.sh"); }, true, {}, {}},
      {"post-export command without a program", [&] { f.postCheck->setChecked(true); }, false, {}, {}},
      {"switched off again", [&] { f.enableCheck->setChecked(false); }, true, {}, {f.preProgramCombo, f.htmlRadio}},
  };
  // The steps build on each other in one dialog, so their order matters. Blanks don't count as a
  // folder: "   " keeps OK disabled and "site" enables it. At the end the post-export command
  // still lacks a program, yet OK is enabled because the whole export is off.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(Ok(dialog)->isEnabled(), step.ok);
    for (QWidget* w : step.enabled) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : step.disabled) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
}

TEST_F(AutoExportDialog, ANumberThatIsNotAboveZeroGivesWayToTheLastOne) {
  AutoExportSettings in;
  in.enabled = true;
  in.xmlFile = "state.xml";
  in.period = 5;
  CAutoExportDialog dialog(in);
  QLineEdit* period = dialog.Form().periodEdit;
  dialog.show();
  period->selectAll();
  // Typed over the selected 5, the 0 is refused and the 5 comes back.
  QTest::keyClicks(period, "0");
  EXPECT_EQ(period->text(), "5");
  period->selectAll();
  // Each key is judged as it is typed: "1" is accepted and then "12", which becomes the number to
  // fall back to. The letter after it changes nothing.
  QTest::keyClicks(period, "12");
  EXPECT_EQ(period->text(), "12");
  QTest::keyClicks(period, "x");
  EXPECT_EQ(period->text(), "12");
  // Emptied: the last number comes back at once.
  period->selectAll();
  QTest::keyClick(period, Qt::Key_Backspace);
  // The fallback is 12, the last accepted number, and not the 5 the dialog started with.
  EXPECT_EQ(period->text(), "12");
  EXPECT_TRUE(Ok(dialog)->isEnabled());
  QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  EXPECT_EQ(dialog.Settings().period, 12);
}

// Command 302 of the main window: the timer is off while the settings are
// edited; OK stores them (file and folder trimmed) and arms it, Cancel
// leaves it off.
class AutoExportCommand : public monitor_test::AppTest {};

TEST_F(AutoExportCommand, OkStoresAndArmsCancelLeavesTheTimerOff) {
  AutoExportSettings start;
  start.enabled = true;
  start.xmlFile = "state.xml";
  // Written before the start, so the program reads enabled settings and has its timer armed from
  // the beginning.
  start.Write();
  auto app = Start({});
  monitor::CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(frame.IsExportArmed());

  bool armedWhileOpen = true;
  // The command blocks while the dialog is open, so the second function looks at the timer from
  // inside and then closes the dialog.
  ASSERT_TRUE(monitor_test::WithModalDialog([&] { frame.OnCommand(monitor::kCmdAutoExportSettings); },
                                            [&](QDialog* dialog) {
                                              armedWhileOpen = frame.IsExportArmed();
                                              dialog->reject();
                                            }));
  EXPECT_FALSE(armedWhileOpen);
  // After Cancel the timer stays off although the stored settings, compared next, still say
  // enabled.
  EXPECT_FALSE(frame.IsExportArmed());
  EXPECT_EQ(AutoExportSettings::Read().FormatExport(), start.FormatExport());

  ASSERT_TRUE(monitor_test::WithModalDialog([&] { frame.OnCommand(monitor::kCmdAutoExportSettings); },
                                            [&](QDialog* dialog) {
                                              // The cast relies on this command opening a
                                              // CAutoExportDialog and nothing else.
                                              auto& f = static_cast<CAutoExportDialog*>(dialog)->Form();
                                              f.htmlRadio->setChecked(true);
                                              // Typed with blanks on both sides, but stored as
                                              // "site folder": the blank inside stays and the
                                              // outer ones go.
                                              f.htmlFolderCombo->setEditText("  site folder  ");
                                              f.periodUnitCombo->setCurrentIndex(2);
                                              QTest::mouseClick(Ok(*static_cast<CAutoExportDialog*>(dialog)),
                                                                Qt::LeftButton);
                                            }));
  const AutoExportSettings stored = AutoExportSettings::Read();
  EXPECT_EQ(stored.kind, 0);
  EXPECT_EQ(stored.htmlFolder, "site folder");
  EXPECT_EQ(stored.periodType, 2);
  // The timer was still off from the cancelled round, so it is this OK that armed it.
  EXPECT_TRUE(frame.IsExportArmed());
  // The settings are kept apart from the document, so storing them must not mark it as changed.
  EXPECT_FALSE(frame.isWindowModified());
  frame.close();
  app->ExitInstance();
}

}  // namespace auto_export_dialog_test
