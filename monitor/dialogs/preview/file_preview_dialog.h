// "File Preview": a data file's comment and tree without opening it, read
// into a private passive manager (never the application's), with a note
// above and "Restore" and "Cancel" below. The document offers its unsaved
// work this way after a crash: Restore (Accepted) restores from the file.
//
//   monitor::CFilePreviewDialog dialog(parent);
//   dialog.SetFilePath(backup);
//   dialog.setWindowTitle("Unsaved Document Recovery");
//   dialog.SetNote(question);
//   if (dialog.exec() == QDialog::Accepted) ...
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class FilePreviewDialog;
}

namespace monitor {

class CPreviewPane;

class CFilePreviewDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 304;

  explicit CFilePreviewDialog(QWidget* parent = nullptr);
  ~CFilePreviewDialog() override;

  // The file shown; read when the dialog shows.
  void SetFilePath(const QString& path) { path_ = path; }
  QString FilePath() const { return path_; }
  void SetNote(const QString& note);

  CPreviewPane& Preview();
  Ui::FilePreviewDialog& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::FilePreviewDialog> ui_;
  QString path_;
};

}  // namespace monitor
