// The file dialog of the script pages: Qt's own (non-native) file dialog
// with a read-only preview of the selected script beside its list, shown or
// hidden by the "Preview" button. Whether the preview is on is kept in the
// settings ("Application", the section given to LoadState, "OSCRFDlg
// Preview").
#pragma once

#include <QFileDialog>
#include <string>

class QsciScintilla;
class QPushButton;

class CScriptFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Previews never read more than this of a file.
  static constexpr qint64 kMaxPreviewSize = 1024 * 1024;

  // open: an open dialog, else a save dialog (asks before overwriting).
  // filter is in the classic "label|patterns|...||" form.
  CScriptFileDialog(bool open, const QString& defaultExtension, const QString& fileName, const QString& filter,
                    QWidget* parent = nullptr);

  // Reads the preview flag from section (empty: the flag stays on and is not
  // stored).
  void LoadState(const std::string& section);
  bool PreviewOn() const { return previewOn_; }
  void SetPreview(bool on);
  QsciScintilla* Preview() const { return preview_; }
  QPushButton* PreviewButton() const { return previewButton_; }

  // Shows the file in the preview (empty when it cannot be read or the
  // preview is off).
  void ShowPreview(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QsciScintilla* preview_ = nullptr;
  QPushButton* previewButton_ = nullptr;
  bool previewOn_ = true;
  std::string section_;
};
