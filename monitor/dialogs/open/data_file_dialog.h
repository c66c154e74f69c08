// The file dialog in which the monitor chooses a data file: Qt's own
// (never the desktop's native one, which could not hold the pane) with a
// preview beside the file list. The selected file is read on a worker into
// a private passive manager: its comment and its tree of groups, checks and
// alerts show, nothing of it runs, and a file that is not a data file shows
// why. "Preview >>" / "Preview <<" hides and shows the pane; with a state
// name the choice is kept under that section for the next dialog.
//
//   monitor::CDataFileDialog dialog(parent, QStringLiteral("Open"));
//   dialog.LoadState("Program");
//   if (dialog.exec() == QDialog::Accepted) path = dialog.selectedFiles().value(0);
#pragma once

#include <QFileDialog>
#include <string>

class QPushButton;

namespace monitor {

class CPreviewPane;

inline constexpr const char* kDataFileFilter = "Corvane Data Files (*.kvd)|*.kvd|All Files (*.*)|*.*||";

class CDataFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  // An open dialog for an existing file, filters kDataFileFilter.
  explicit CDataFileDialog(QWidget* parent = nullptr, const QString& title = QStringLiteral("Open"));
  ~CDataFileDialog() override;

  // The preview's state from "ODFDlg Preview" of the section name (empty:
  // neither read nor written).
  void LoadState(const std::string& name);
  bool IsPreviewShown() const { return preview_; }
  // The button's work: the pane shown or hidden, the state written.
  void TogglePreview();

  CPreviewPane& Preview() const { return *pane_; }
  QPushButton& PreviewButton() const { return *button_; }

  // The chosen path, or empty when the user cancelled.
  static QString GetOpenFileName(QWidget* parent, const QString& title = QStringLiteral("Open"),
                                 const std::string& stateName = "Program");

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowPreview(bool show);
  void OnSelectionChanged(const QString& path);
  // The width of the places and files, laid out as the window stands.
  int FilesWidth();

  CPreviewPane* pane_;
  QPushButton* button_;
  std::string stateName_;
  bool preview_ = true;
  int paneRoom_ = 0;  // what the files gained when the pane was hidden
};

}  // namespace monitor
