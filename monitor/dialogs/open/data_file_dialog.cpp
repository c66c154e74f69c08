#include "monitor/dialogs/open/data_file_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <algorithm>

#include "core/model/configurator.h"
#include "monitor/dialogs/preview/preview_pane.h"
#include "platform/ui/file_dialog_sidebar.h"
#include "platform/ui/file_filter.h"

namespace monitor {

namespace {

constexpr const char* kPreviewValue = "ODFDlg Preview";

}  // namespace

CDataFileDialog::CDataFileDialog(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
  setObjectName("dataFileDialog");
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setNameFilters(kv::QtFilters(QString::fromLatin1(kDataFileFilter)));
  pane_ = new CPreviewPane(this);
  pane_->setObjectName("previewPane");
  button_ = new QPushButton(this);
  button_->setObjectName("previewButton");
  button_->setAutoDefault(false);
  // Qt's own dialog lays its controls out on a grid: the pane takes a
  // column of its own to the right, the button sits under it.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const int column = grid->columnCount();
    const int rows = grid->rowCount();
    grid->addWidget(pane_, 0, column, rows - 1, 1);
    grid->addWidget(button_, rows - 1, column, 1, 1, Qt::AlignRight);
  }
  connect(button_, &QPushButton::clicked, this, &CDataFileDialog::TogglePreview);
  connect(this, &QFileDialog::currentChanged, this, &CDataFileDialog::OnSelectionChanged);
  // A name typed or put there by selectFile names the file as well; the list
  // reports it only once its folder is read.
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (!text.isEmpty()) OnSelectionChanged(directory().absoluteFilePath(text));
    });
  }
  // A chosen file needs its preview no more.
  connect(this, &QFileDialog::fileSelected, pane_, &CPreviewPane::Reset);
  kv::FitFileDialogColumns(*this);
  // Room for the list and the pane side by side.
  resize(900, 520);
  ShowPreview(preview_);
}

CDataFileDialog::~CDataFileDialog() = default;

void CDataFileDialog::LoadState(const std::string& name) {
  stateName_ = name;
  if (!name.empty()) preview_ = cfg::GetCfgr("Application").ReadInt(name.c_str(), kPreviewValue, 1) != 0;
  ShowPreview(preview_);
}

void CDataFileDialog::TogglePreview() {
  preview_ = !preview_;
  ShowPreview(preview_);
  if (!stateName_.empty()) cfg::GetCfgr("Application").WriteInt(stateName_.c_str(), kPreviewValue, preview_ ? 1 : 0);
}

void CDataFileDialog::ShowPreview(bool show) {
  // The pane's column comes and goes with the pane: the window gives up
  // the room the files' side gains or takes it back, and the list keeps
  // its width.
  if (show != pane_->isVisibleTo(this)) {
    if (!show) {
      const int before = FilesWidth();
      pane_->setVisible(false);
      paneRoom_ = std::max(0, FilesWidth() - before);
      resize(width() - paneRoom_, height());
    } else {
      pane_->setVisible(true);
      resize(width() + paneRoom_, height());
    }
  }
  button_->setText(show ? QStringLiteral("Preview <<") : QStringLiteral("Preview >>"));
  const QStringList selected = selectedFiles();
  OnSelectionChanged(selected.isEmpty() ? QString() : selected.first());
}

int CDataFileDialog::FilesWidth() {
  layout()->activate();
  auto* files = findChild<QSplitter*>(QStringLiteral("splitter"));
  return files != nullptr ? files->width() : 0;
}

void CDataFileDialog::OnSelectionChanged(const QString& path) {
  if (!preview_ || path.isEmpty() || !QFileInfo(path).isFile()) {
    pane_->Reset();
    return;
  }
  pane_->ShowFile(path);
}

QString CDataFileDialog::GetOpenFileName(QWidget* parent, const QString& title, const std::string& stateName) {
  CDataFileDialog dialog(parent, title);
  dialog.LoadState(stateName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

void CDataFileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  kv::FitFileDialogSidebar(*this);
}

}  // namespace monitor
