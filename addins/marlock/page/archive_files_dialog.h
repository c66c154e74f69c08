// "Archive Files": the members of an archive, to choose the one the file
// check tests. Rows start sorted by name; a click on a column's header sorts
// by it (names alternate between ascending and descending, times and sizes
// always ascend).
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "addins/marlock/archive.h"

namespace Ui {
class ArchiveFilesDialog;
}
class QTreeWidgetItem;

namespace marlock {

class ArchiveFilesDialog : public QDialog {
 public:
  ArchiveFilesDialog(ArchiveEntries entries, QWidget* parent = nullptr);
  ~ArchiveFilesDialog() override;

  // The chosen member's name.
  QString Chosen() const { return chosen_; }
  // Sorts the rows by a column (0 name, 1 time, 2 packed, 3 unpacked), as
  // a click on its header does.
  void SortBy(int column);

  // "1.5MB", "2.0 KB", "512 Bytes".
  static QString SizeText(uint32_t size);
  // The member's local time as the C library writes "%x %X"; empty when
  // the DOS time is invalid.
  static QString TimeText(uint32_t dosTime);

 private:
  void Fill();
  void OnSelectionChanged();
  void OnDoubleClicked(QTreeWidgetItem* item);

  std::unique_ptr<Ui::ArchiveFilesDialog> ui_;
  ArchiveEntries entries_;
  std::vector<size_t> order_;  // row -> entry
  bool descending_ = false;
  QString chosen_;
};

}  // namespace marlock
