// The preview of a data file beside a file list or in the recovery offer:
// the file's comment and the tree of its groups, checks and alerts, read on
// a worker into a private passive manager (PreviewLoader). A file that is
// not a data file, or a damaged one, shows why in the pane; nothing else
// happens.
#pragma once

#include <QWidget>
#include <memory>

#include "monitor/dialogs/preview/preview_loader.h"

namespace Ui {
class PreviewPane;
}

namespace monitor {

class CPreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit CPreviewPane(QWidget* parent = nullptr);
  ~CPreviewPane() override;

  // Empties the pane and reads path (empty: nothing is read).
  void ShowFile(const QString& path);
  // Empties the pane and forgets the private manager.
  void Reset();
  // A file is being read.
  bool IsLoading() const { return loading_; }
  // The manager the tree shows; null when no file is shown.
  GlobalManager* PreviewManager() const { return manager_.get(); }
  // The text shown when the file could not be read; empty otherwise.
  QString Message() const;
  // Shows what a read gave (the loader's answer; pictures read at once).
  void ShowResult(const PreviewResult& result);

  Ui::PreviewPane& Form() { return *ui_; }

 signals:
  // The file asked for last is shown (or its message is).
  void shown();

 private:
  std::unique_ptr<Ui::PreviewPane> ui_;
  PreviewLoader* loader_;
  std::shared_ptr<GlobalManager> manager_;
  bool loading_ = false;
};

}  // namespace monitor
