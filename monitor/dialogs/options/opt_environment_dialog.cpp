/*
 * Edits a list of name and value pairs kept in a separate file, next to a flag and a file name
 * stored under "Variables". Load and SetFile read the file into variables_, FillList mirrors that
 * copy into the tree, and the add, edit and remove handlers change copy and tree together. The
 * file stays untouched until Save. OnOk tests beforehand whether the path can be written and
 * throws to refuse. ReadFile takes its path from the kIdFileName value, so that value has to be
 * set before it is called.
 */
#include "monitor/dialogs/options/opt_environment_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeWidget>

#include "core/model/configurator.h"
#include "monitor/dialogs/options/edit_variable_dialog.h"
#include "monitor/dialogs/options/opt_page_support.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "system/last_error.h"
#include "system/system_error.h"
#include "ui_opt_environment_dialog.h"

namespace {

constexpr const char* kSection = "Variables";

QString ErrorText(const std_error::Error& error) { return QString::fromUtf8(error.Message()); }

}  // namespace

COptEnvironmentDialog::COptEnvironmentDialog(cfg::Configurator* configurator)
    : COptBaseDialog(configurator), ui_(std::make_unique<Ui::OptEnvironmentDialog>()) {
  RegisterBool("Load", kIdLoad);
  options::RegisterText(*this, "File Name", kIdFileName, -1);
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  SetName(QStringLiteral("Variables"));
  SetDescription(QStringLiteral(
      "In this tab you can add and edit global variables, which can be used in alarms. For example you can specify "
      "e-mail groups"));
  ui_->browseButton->SetType(tesselui::CStdButton::kBrowse);
  ui_->variableList->header()->setSectionResizeMode(QHeaderView::Stretch);
  ui_->variableList->setAllColumnsShowFocus(true);
  // clicked is emitted for the user's clicks, not for setChecked, so the state after loading is
  // set by OnLoaded.
  connect(ui_->loadCheck, &QAbstractButton::clicked, this, &COptEnvironmentDialog::UpdateControls);
  connect(ui_->variableList, &QTreeWidget::itemSelectionChanged, this, &COptEnvironmentDialog::UpdateControls);
  connect(ui_->variableList, &QTreeWidget::itemDoubleClicked, this, &COptEnvironmentDialog::OnEdit);
  connect(ui_->browseButton, &QAbstractButton::clicked, this, &COptEnvironmentDialog::OnBrowse);
  connect(ui_->addButton, &QAbstractButton::clicked, this, &COptEnvironmentDialog::OnAdd);
  connect(ui_->editButton, &QAbstractButton::clicked, this, &COptEnvironmentDialog::OnEdit);
  connect(ui_->removeButton, &QAbstractButton::clicked, this, &COptEnvironmentDialog::OnRemove);
}

COptEnvironmentDialog::~COptEnvironmentDialog() = default;

void COptEnvironmentDialog::Load(cfg::Configurator& configurator) {
  SetBool(kIdLoad, configurator.ReadInt(kSection, "Load", 0) != 0);
  std::string file;
  configurator.ReadStr(kSection, "File Name", "", file);
  SetString(kIdFileName, file);
  // This comes after SetString because ReadFile fetches the path through GetString. The tree is
  // filled later, in OnLoaded.
  ReadFile();
}

void COptEnvironmentDialog::Save(cfg::Configurator& configurator) {
  // With the flag off the file is left alone, while the flag and the name are still stored below.
  if (GetBool(kIdLoad)) {
    try {
      // The file is written before the settings that point to it. A std_error::Error is shown and
      // goes no further, so the two settings are stored in that case too.
      variables_.Save(GetString(kIdFileName).c_str());
    } catch (const std_error::Error& error) {
      kv::MessageBox(this, ErrorText(error), kv::kMbOk | kv::kMbIconStop);
    }
  }
  configurator.WriteInt(kSection, "Load", GetBool(kIdLoad) ? 1 : 0);
  configurator.WriteStr(kSection, "File Name", GetString(kIdFileName).c_str());
}

void COptEnvironmentDialog::OnLoaded() {
  // The list is filled first: clearing it drops the selection, which UpdateControls then reads.
  FillList();
  UpdateControls();
}

void COptEnvironmentDialog::ReadFile() {
  // Clearing comes before the early return and the read, so an empty path or a missing file leaves
  // no variables of the previous file behind. The tree is not touched here; callers run FillList
  // afterwards.
  variables_.Clear();
  const std::string file = GetString(kIdFileName);
  if (file.empty()) return;
  try {
    variables_.Load(file.c_str());
  } catch (const bastrel::SystemError& error) {
    // A file not made yet is an empty list; OK makes it.
    if (error.Code() != bastrel::ERR_FILE_NOT_FOUND)
      kv::MessageBox(this, ErrorText(error), kv::kMbOk | kv::kMbIconStop);
  }
}

void COptEnvironmentDialog::FillList() {
  ui_->variableList->clear();
  for (const auto& [name, value] : variables_.GetAll()) {
    // An entry without a name gets no row but stays in variables_.
    if (name.empty()) continue;
    // The tree takes ownership of the new item; clear() or deleting the row frees it.
    ui_->variableList->addTopLevelItem(
        new QTreeWidgetItem(QStringList{QString::fromStdString(name), QString::fromStdString(value)}));
  }
}

// Each condition includes the one before it. With the box ticked, a file named and no row
// selected, Browse, the list and Add are enabled, while Edit and Remove are not.
void COptEnvironmentDialog::UpdateControls() {
  const bool load = ui_->loadCheck->isChecked();
  const bool file = load && !ui_->fileEdit->text().isEmpty();
  const bool selected = file && !ui_->variableList->selectedItems().isEmpty();
  ui_->browseButton->setEnabled(load);
  ui_->variableList->setEnabled(file);
  ui_->addButton->setEnabled(file);
  ui_->editButton->setEnabled(selected);
  ui_->removeButton->setEnabled(selected);
}

// The path goes to two places because UpdateControls looks at the edit's text and ReadFile at the
// stored value. Reading replaces variables_, so changes made to the former file's variables and
// not yet saved are dropped.
void COptEnvironmentDialog::SetFile(const QString& path) {
  ui_->fileEdit->setText(path);
  SetString(kIdFileName, path.toStdString());
  ReadFile();
  FillList();
  UpdateControls();
}

void COptEnvironmentDialog::OnBrowse() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), ui_->fileEdit->text(),
                                                    QStringLiteral("Text files (*.txt);;All files (*)"));
  // A cancelled file dialog returns an empty string, and the current file and its variables stay.
  if (!path.isEmpty()) SetFile(path);
}

void COptEnvironmentDialog::OnAdd() {
  CEditVariableDialog dialog(this, variables_);
  dialog.SetCaption(QStringLiteral("Add New Variable"));
  if (dialog.exec() != QDialog::Accepted) return;
  // The copy and the tree are changed side by side without a FillList, so a change to one needs
  // the same change to the other.
  variables_.SetValue(dialog.Name().toStdString(), dialog.Value().toStdString());
  // The new row goes to the end; the next FillList puts the rows in the order of GetAll.
  auto* item = new QTreeWidgetItem(QStringList{dialog.Name(), dialog.Value()});
  ui_->variableList->addTopLevelItem(item);
  ui_->variableList->scrollToItem(item);
}

void COptEnvironmentDialog::OnEdit() {
  const QList<QTreeWidgetItem*> selected = ui_->variableList->selectedItems();
  // With nothing selected there is no front() to take.
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.front();
  // The old name is kept apart from the row, since it is needed after the dialog closes to find
  // the entry being renamed.
  const QString old = item->text(0);
  CEditVariableDialog dialog(this, variables_);
  dialog.SetCaption(QStringLiteral("Edit Variable - %1").arg(old));
  dialog.SetName(old);
  dialog.SetValue(item->text(1));
  if (dialog.exec() != QDialog::Accepted) return;
  // A renamed variable goes under its new name only.
  if (dialog.Name() != old) variables_.RemoveKey(old.toStdString());
  // Renaming "mail" to "team" has removed "mail" by now and stores "team"; with the name unchanged
  // this just sets the value.
  variables_.SetValue(dialog.Name().toStdString(), dialog.Value().toStdString());
  item->setText(0, dialog.Name());
  item->setText(1, dialog.Value());
}

void COptEnvironmentDialog::OnRemove() {
  // selectedItems() returns a list of its own, so deleting rows does not disturb the loop.
  for (QTreeWidgetItem* item : ui_->variableList->selectedItems()) {
    // The name has to be read before the item is deleted.
    variables_.RemoveKey(item->text(0).toStdString());
    // Deleting a QTreeWidgetItem also takes it out of its tree.
    delete item;
  }
  UpdateControls();
}

void COptEnvironmentDialog::OnOk() {
  // If the base class throws, the file checks below do not run.
  COptBaseDialog::OnOk();
  if (!GetBool(kIdLoad)) return;
  // The file is written once every page agreed (Save): a page that refuses
  // later, and then Cancel, must leave it as it was. Here only whether it
  // can be written.
  const QString file = QString::fromStdString(GetString(kIdFileName));
  uint32_t problem = 0;
  if (file.isEmpty()) {
    problem = bastrel::ERR_INVALID_PARAMETER;
  } else {
    const QFileInfo info(file);
    // For "/data/kv/vars.txt" this is "/data/kv", the folder that must exist for the file to be
    // made.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
      // A missing folder is told apart from one without write access. A file that does not exist
      // yet passes when its folder is writable; an existing one must be writable itself.
      problem = bastrel::ERR_PATH_NOT_FOUND;
    } else if (!folder.isWritable() || (info.exists() && !info.isWritable())) {
      problem = bastrel::ERR_ACCESS_DENIED;
    }
  }
  if (problem == 0) return;
  kv::MessageBox(this, ErrorText(bastrel::SystemError(static_cast<int>(problem))), kv::kMbOk | kv::kMbIconStop);
  // The exception is what tells the caller that the page refuses, after the user has seen the
  // reason.
  throw std_error::InternalError("Failed");
}
