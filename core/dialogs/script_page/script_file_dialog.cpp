/*
 * Adds a script preview to Qt's file dialog. The constructor puts the editor and its button into
 * the dialog's own grid, and each change of the current file runs ShowPreview. SetPreview is the
 * single place that switches the preview, and it stores the state once LoadState has named a
 * section.
 */
#include "core/dialogs/script_page/script_file_dialog.h"

#include <Qsci/qsciscintilla.h>

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>

#include "core/dialogs/script_page/script_editor.h"
#include "core/model/configurator.h"
#include "platform/ui/file_dialog_sidebar.h"
#include "platform/ui/file_filter.h"

namespace {

constexpr const char* kPreviewValue = "OSCRFDlg Preview";

}  // namespace

CScriptFileDialog::CScriptFileDialog(bool open, const QString& defaultExtension, const QString& fileName,
                                     const QString& filter, QWidget* parent)
    : QFileDialog(parent) {
  // The preview lives inside the dialog: Qt's own dialog, not the desktop's.
  setOption(QFileDialog::DontUseNativeDialog, true);
  // Opening demands an existing file; saving accepts a new name.
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  setNameFilters(kv::QtFilters(filter));
  if (!defaultExtension.isEmpty()) setDefaultSuffix(defaultExtension);
  if (!fileName.isEmpty()) selectFile(fileName);
  setSizeGripEnabled(true);

  preview_ = new QsciScintilla(this);
  preview_->setObjectName(QStringLiteral("ScriptEditor"));
  preview_->setProperty("ctrlId", 100);
  tesselui::SetUpScriptEditor(preview_, tesselui::ScriptEditorFont());
  preview_->setReadOnly(true);
  // A narrow preview shows whole lines.
  preview_->setWrapMode(QsciScintilla::WrapWord);
  preview_->setMinimumWidth(260);
  previewButton_ = new QPushButton(QStringLiteral("Preview <<"), this);
  previewButton_->setObjectName(QStringLiteral("previewButton"));
  // The preview takes a new column right of the present ones. In a grid of 4 rows and 3 columns it
  // fills rows 0 to 2 of column 3, and the button sits in row 3. The column is read first because
  // adding the preview raises columnCount.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const int column = grid->columnCount();
    grid->addWidget(preview_, 0, column, grid->rowCount() - 1, 1);
    grid->addWidget(previewButton_, grid->rowCount() - 1, column, Qt::AlignRight);
  }
  connect(previewButton_, &QPushButton::clicked, this, [this] { SetPreview(!previewOn_); });
  connect(this, &QFileDialog::currentChanged, this, &CScriptFileDialog::ShowPreview);
}

void CScriptFileDialog::LoadState(const std::string& section) {
  // Must be set before SetPreview, which writes the flag to this section. Without a stored value
  // the preview is on.
  section_ = section;
  if (section_.empty()) return;
  SetPreview(cfg::GetCfgr("Application").ReadInt(section_.c_str(), kPreviewValue, 1) != 0);
}

void CScriptFileDialog::SetPreview(bool on) {
  previewOn_ = on;
  preview_->setVisible(on);
  previewButton_->setText(on ? QStringLiteral("Preview <<") : QStringLiteral("Preview >>"));
  if (!on) preview_->clear();
  if (!section_.empty()) cfg::GetCfgr("Application").WriteInt(section_.c_str(), kPreviewValue, on ? 1 : 0);
  // Before the dialog is shown there is no size to correct.
  if (isVisible()) adjustSize();
}

void CScriptFileDialog::ShowPreview(const QString& path) {
  // Cleared first, so every early return below leaves an empty preview and not the previous file's
  // text.
  preview_->clear();
  if (!previewOn_ || path.isEmpty()) return;
  // Only a regular file: a FIFO or a device would hold the window.
  const QFileInfo info(path);
  if (!info.isFile()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  // The read is capped, so a huge file shows only its first part.
  preview_->setText(QString::fromUtf8(file.read(kMaxPreviewSize)));
  tesselui::ColourScript(preview_, tesselui::LanguageOfExtension(path), tesselui::ScriptEditorFont());
}

void CScriptFileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  kv::FitFileDialogSidebar(*this);
}
