/*
 * Edits a copy of the automatic export settings: the constructor fills the controls from
 * settings_, and accept writes them back. UpdateStates decides which controls are enabled and
 * whether OK can be pressed, so the switches and the required texts are connected to it. The two
 * number fields take another path: TakeNumber checks them during typing and stores the last good
 * value, the period in settings_ and the reload time in reloadSeconds_, so accept has no text to
 * parse.
 */
#include "monitor/dialogs/export/auto_export_dialog.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/flat_buttons/std_button.h"
#include "core/dialogs/pages/paged_dialog.h"
#include "platform/ui/file_filter.h"
#include "ui_auto_export_dialog.h"

namespace monitor {

namespace {

constexpr const char* kXmlFilter = "XML Documents (*.xml)|*.xml|All Files (*.*)|*.*|";
constexpr const char* kProgramFilter = "Programs (*.exe)|*.exe|MS-DOS Batch Files (*.bat)|*.bat|All Files (*.*)|*.*|";

// The selection is cleared first, because a filled box may already stand on row 0 and would show
// that for an unknown value. With no match the box stays at -1, and ShowStateOf then returns the
// stored value.
void SelectShowState(QComboBox* box, int value) {
  box->setCurrentIndex(-1);
  for (int row = 0; row < box->count(); ++row) {
    if (box->itemData(row).toInt() == value) box->setCurrentIndex(row);
  }
}

// The row's value; a value no row stands for stays as it was.
int ShowStateOf(const QComboBox* box, int old) { return box->currentIndex() >= 0 ? box->currentData().toInt() : old; }

}  // namespace

// Signals are connected after the controls are filled, so a half-filled dialog doesn't trigger
// UpdateStates; the call at the end sets the first state.
CAutoExportDialog::CAutoExportDialog(const AutoExportSettings& settings, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AutoExportDialog>()), settings_(settings) {
  ui_->setupUi(this);
  for (tesselui::CStdButton* button : {ui_->xmlBrowse, ui_->htmlBrowse, ui_->preProgramBrowse, ui_->preFolderBrowse,
                                       ui_->postProgramBrowse, ui_->postFolderBrowse}) {
    button->SetType(tesselui::CStdButton::kBrowse);
  }
  ui_->xmlFileCombo->SetHistoryPath("Export XML File Name");
  ui_->htmlFolderCombo->SetHistoryPath("Export HTML Directory");
  ui_->preProgramCombo->SetHistoryPath("Export Pre-Command");
  ui_->preFolderCombo->SetHistoryPath("Export Pre-Startup Directory");
  ui_->postProgramCombo->SetHistoryPath("Export Post-Command");
  ui_->postFolderCombo->SetHistoryPath("Export Post-Startup Directory");
  // The row number is what periodType stores: 0, 1 or 2 in this order.
  ui_->periodUnitCombo->addItems({QStringLiteral("Minute(s)"), QStringLiteral("Hour(s)"), QStringLiteral("Day(s)")});
  for (QComboBox* box : {ui_->preShowCombo, ui_->postShowCombo}) {
    for (const ShowState& state : kShowStates) box->addItem(QString::fromLatin1(state.text), state.value);
  }

  const AutoExportSettings& s = settings_;
  ui_->enableCheck->setChecked(s.enabled);
  (s.kind == 1 ? ui_->xmlRadio : ui_->htmlRadio)->setChecked(true);
  ui_->xmlFileCombo->setEditText(QString::fromStdString(s.xmlFile));
  ui_->htmlFolderCombo->setEditText(QString::fromStdString(s.htmlFolder));
  ui_->periodEdit->setText(QString::number(s.period));
  // A stored unit outside 0 to 2 falls back to minutes.
  ui_->periodUnitCombo->setCurrentIndex(s.periodType >= 0 && s.periodType <= 2 ? s.periodType : 0);
  ui_->reloadCheck->setChecked(s.reload != 0);
  // A reload of 0 means off. reloadSeconds_ then keeps its initial value, so the field has a
  // number to show when the box is ticked.
  if (s.reload > 0) reloadSeconds_ = s.reload;
  ui_->reloadEdit->setText(QString::number(reloadSeconds_));
  // Lets one loop fill both the pre and the post command. The reference points into settings_,
  // which outlives the loop.
  struct Group {
    const ExportCommand& command;
    QCheckBox* check;
    QComboBox* program;
    QComboBox* folder;
    QComboBox* show;
    QCheckBox* quiet;
  };
  for (const Group& g :
       {Group{s.pre, ui_->preCheck, ui_->preProgramCombo, ui_->preFolderCombo, ui_->preShowCombo, ui_->preQuietCheck},
        Group{s.post, ui_->postCheck, ui_->postProgramCombo, ui_->postFolderCombo, ui_->postShowCombo,
              ui_->postQuietCheck}}) {
    g.check->setChecked(g.command.enabled);
    g.program->setEditText(QString::fromStdString(g.command.command));
    g.folder->setEditText(QString::fromStdString(g.command.folder));
    SelectShowState(g.show, g.command.showMode);
    g.quiet->setChecked(g.command.quiet);
  }

  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(ui_->enableCheck), static_cast<QAbstractButton*>(ui_->xmlRadio),
        static_cast<QAbstractButton*>(ui_->htmlRadio), static_cast<QAbstractButton*>(ui_->reloadCheck),
        static_cast<QAbstractButton*>(ui_->preCheck), static_cast<QAbstractButton*>(ui_->postCheck)}) {
    connect(button, &QAbstractButton::toggled, this, &CAutoExportDialog::UpdateStates);
  }
  // These are the texts UpdateStates tests for OK. The startup folders may stay empty, so they
  // aren't watched.
  for (QComboBox* box :
       {static_cast<QComboBox*>(ui_->xmlFileCombo), static_cast<QComboBox*>(ui_->htmlFolderCombo),
        static_cast<QComboBox*>(ui_->preProgramCombo), static_cast<QComboBox*>(ui_->postProgramCombo)}) {
    connect(box, &QComboBox::editTextChanged, this, &CAutoExportDialog::UpdateStates);
  }
  // textEdited fires for typing but not for setText, so TakeNumber can restore the text without
  // calling itself.
  connect(ui_->periodEdit, &QLineEdit::textEdited, this, [this] { TakeNumber(ui_->periodEdit, settings_.period); });
  connect(ui_->reloadEdit, &QLineEdit::textEdited, this, [this] { TakeNumber(ui_->reloadEdit, reloadSeconds_); });

  connect(ui_->xmlBrowse, &QAbstractButton::clicked, this, [this] {
    Browse(ui_->xmlFileCombo, false, true, QStringLiteral("Save As"), kXmlFilter, QStringLiteral("xml"));
  });
  connect(ui_->htmlBrowse, &QAbstractButton::clicked, this,
          [this] { Browse(ui_->htmlFolderCombo, true, false, QStringLiteral("Select HTML save location"), {}, {}); });
  for (auto [program, programBrowse, folder, folderBrowse] :
       {std::tuple{ui_->preProgramCombo, ui_->preProgramBrowse, ui_->preFolderCombo, ui_->preFolderBrowse},
        std::tuple{ui_->postProgramCombo, ui_->postProgramBrowse, ui_->postFolderCombo, ui_->postFolderBrowse}}) {
    // program = program copies the pointer into the lambda, as C++17 can't capture a structured
    // binding directly.
    connect(programBrowse, &QAbstractButton::clicked, this, [this, program = program] {
      Browse(program, false, false, QStringLiteral("Open"), kProgramFilter, QStringLiteral("exe"));
    });
    connect(folderBrowse, &QAbstractButton::clicked, this, [this, folder = folder] {
      Browse(folder, true, false, QStringLiteral("Select Startup Directory"), {}, {});
    });
  }

  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &CAutoExportDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &CAutoExportDialog::reject);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });
  // Long paths show from their start.
  for (QComboBox* box : findChildren<CHistoryComboBox*>()) box->lineEdit()->setCursorPosition(0);
  UpdateStates();
}

CAutoExportDialog::~CAutoExportDialog() = default;

// Accepts 1 to INT32_MAX and puts the last good number back for anything else. With last at 15,
// typing 150 stores 150, while an emptied field, 0 or 2147483648 brings 15 back.
void CAutoExportDialog::TakeNumber(QLineEdit* edit, int& last) {
  bool ok = false;
  const uint value = edit->text().toUInt(&ok);
  if (ok && value != 0 && value <= static_cast<uint>(INT32_MAX)) {
    last = static_cast<int>(value);
  } else {
    edit->setText(QString::number(last));
  }
  UpdateStates();
}

// The box's current text is the starting place for both kinds of dialog. For files, save chooses
// between a save and an open dialog, and Qt adds suffix to a name that has none. Cancelling leaves
// the box as it was.
void CAutoExportDialog::Browse(QComboBox* box, bool folder, bool save, const QString& title, const QString& filter,
                               const QString& suffix) {
  QString chosen;
  if (folder) {
    chosen = QFileDialog::getExistingDirectory(this, title, box->currentText());
  } else {
    QFileDialog dialog(this, title, box->currentText(), kv::QtFilterString(filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  box->setEditText(chosen);
  UpdateStates();
}

// A group is enabled only when enableCheck and its own switch are on. Ticks and texts aren't
// touched, so they are still there when the group is enabled again.
void CAutoExportDialog::UpdateStates() {
  const bool on = ui_->enableCheck->isChecked();
  const bool xml = ui_->xmlRadio->isChecked();
  const bool pre = ui_->preCheck->isChecked();
  const bool post = ui_->postCheck->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->xmlRadio, ui_->htmlRadio, ui_->periodLabel, ui_->periodEdit,
                                                    ui_->periodUnitCombo, ui_->preCheck, ui_->postCheck}) {
    w->setEnabled(on);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->xmlFileLabel, ui_->xmlFileCombo, ui_->xmlBrowse}) {
    w->setEnabled(on && xml);
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui_->htmlFolderLabel, ui_->htmlFolderCombo, ui_->htmlBrowse, ui_->reloadCheck}) {
    w->setEnabled(on && !xml);
  }
  // Needs the reload box as well as export and HTML; the unit label follows the field.
  ui_->reloadEdit->setEnabled(on && !xml && ui_->reloadCheck->isChecked());
  ui_->reloadUnitLabel->setEnabled(ui_->reloadEdit->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->preProgramLabel, ui_->preProgramCombo, ui_->preProgramBrowse,
                                                    ui_->preFolderLabel, ui_->preFolderCombo, ui_->preFolderBrowse,
                                                    ui_->preShowLabel, ui_->preShowCombo, ui_->preQuietCheck}) {
    w->setEnabled(on && pre);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui_->postProgramLabel, ui_->postProgramCombo, ui_->postProgramBrowse, ui_->postFolderLabel,
           ui_->postFolderCombo, ui_->postFolderBrowse, ui_->postShowLabel, ui_->postShowCombo, ui_->postQuietCheck}) {
    w->setEnabled(on && post);
  }
  // With export off, OK is allowed whatever the fields hold. With it on, the chosen target, the
  // period and the program of each ticked command must be filled. For example, XML with a.xml,
  // period 10 and preCheck ticked without a program leaves OK off.
  const QString target = xml ? ui_->xmlFileCombo->currentText() : ui_->htmlFolderCombo->currentText();
  const bool ready = !on || (!target.trimmed().isEmpty() && !ui_->periodEdit->text().isEmpty() &&
                             (!pre || !ui_->preProgramCombo->currentText().trimmed().isEmpty()) &&
                             (!post || !ui_->postProgramCombo->currentText().trimmed().isEmpty()));
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ready);
}

// accept is a slot that can be called without the button, so the OK state is tested here too.
// Histories are saved only once it passes.
void CAutoExportDialog::accept() {
  if (!ui_->buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) return;
  for (CHistoryComboBox* box : {ui_->xmlFileCombo, ui_->htmlFolderCombo, ui_->preProgramCombo, ui_->preFolderCombo,
                                ui_->postProgramCombo, ui_->postFolderCombo}) {
    box->SaveHistory();
  }
  // The XML file and the HTML folder are both stored, so the one not in use is kept. The period
  // isn't set here, as TakeNumber has already done it.
  AutoExportSettings& s = settings_;
  s.enabled = ui_->enableCheck->isChecked();
  s.kind = ui_->xmlRadio->isChecked() ? 1 : 0;
  s.xmlFile = ui_->xmlFileCombo->currentText().toStdString();
  s.htmlFolder = ui_->htmlFolderCombo->currentText().toStdString();
  s.periodType = ui_->periodUnitCombo->currentIndex();
  // Turning reload off stores 0, so the number of seconds isn't kept in the settings.
  s.reload = ui_->reloadCheck->isChecked() ? reloadSeconds_ : 0;
  // The right side is built in full before the assignment, so ShowStateOf still gets the old
  // showMode.
  s.pre = {ui_->preCheck->isChecked(), ui_->preProgramCombo->currentText().toStdString(),
           ui_->preFolderCombo->currentText().toStdString(), ShowStateOf(ui_->preShowCombo, s.pre.showMode),
           ui_->preQuietCheck->isChecked()};
  s.post = {ui_->postCheck->isChecked(), ui_->postProgramCombo->currentText().toStdString(),
            ui_->postFolderCombo->currentText().toStdString(), ShowStateOf(ui_->postShowCombo, s.post.showMode),
            ui_->postQuietCheck->isChecked()};
  QDialog::accept();
}

}  // namespace monitor
