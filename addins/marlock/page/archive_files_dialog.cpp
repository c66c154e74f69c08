/*
 * Shows the members of an archive in a sortable tree and remembers the name the user picks. The
 * entries keep the order they came in; sorting only permutes order_, and Fill rebuilds the rows
 * from it. Selecting a row and double-clicking one both store its name in chosen_, which survives
 * a cancelled dialog, so a caller must check that exec returned Accepted before using it.
 */
#include "addins/marlock/page/archive_files_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <algorithm>
#include <ctime>
#include <numeric>

#include "ui_archive_files_dialog.h"

namespace marlock {

ArchiveFilesDialog::ArchiveFilesDialog(ArchiveEntries entries, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ArchiveFilesDialog>()), entries_(std::move(entries)) {
  ui_->setupUi(this);
  QHeaderView* header = ui_->fileList->header();
  header->resizeSection(0, 180);
  header->resizeSection(1, 140);
  header->resizeSection(2, 90);
  header->resizeSection(3, 90);
  header->setSectionsClickable(true);
  resize(560, 320);
  ui_->buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  order_.resize(entries_.size());
  std::iota(order_.begin(), order_.end(), size_t{0});
  // Runs before the signals are connected, so the first Fill reaches no handler. It also leaves
  // descending_ true, so a click on the name header next sorts descending.
  SortBy(0);
  connect(header, &QHeaderView::sectionClicked, this, &ArchiveFilesDialog::SortBy);
  connect(ui_->fileList, &QTreeWidget::itemSelectionChanged, this, &ArchiveFilesDialog::OnSelectionChanged);
  connect(ui_->fileList, &QTreeWidget::itemDoubleClicked, this, &ArchiveFilesDialog::OnDoubleClicked);
  connect(ui_->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here because the header only forward-declares the Ui class, which unique_ptr must see
// complete to delete.
ArchiveFilesDialog::~ArchiveFilesDialog() = default;

// Both limits are exclusive: 1024 gives "1024 Bytes", 1025 gives "1.0 KB" and 1048576 still gives
// "1024.0 KB".
QString ArchiveFilesDialog::SizeText(uint32_t size) {
  if (size > 1048576u) return QString::asprintf("%.1fMB", size / 1048576.0);
  if (size > 1024u) return QString::asprintf("%.1f KB", size / 1024.0);
  return QString::asprintf("%.0f Bytes", static_cast<double>(size));
}

QString ArchiveFilesDialog::TimeText(uint32_t dosTime) {
  const int64_t when = TimeFromDosTime(dosTime);
  if (when < 0) return {};
  const time_t t = static_cast<time_t>(when);
  struct tm local {};
  if (!localtime_r(&t, &local)) return {};
  char text[128];
  // strftime writes in the locale's encoding and returns 0 when the text doesn't fit, which gives
  // an empty string here.
  const size_t n = strftime(text, sizeof text, "%x %X", &local);
  return QString::fromLocal8Bit(text, static_cast<qsizetype>(n));
}

void ArchiveFilesDialog::SortBy(int column) {
  const auto byName = [this](size_t a, size_t b) {
    const QString x = QString::fromStdString(entries_[a].name);
    const QString y = QString::fromStdString(entries_[b].name);
    const int order = x.compare(y, Qt::CaseInsensitive);
    return descending_ ? order > 0 : order < 0;
  };
  const auto byField = [this](uint32_t ArchiveEntry::*field) {
    return [this, field](size_t a, size_t b) { return entries_[a].*field < entries_[b].*field; };
  };
  switch (column) {
    case 0:
      std::stable_sort(order_.begin(), order_.end(), byName);
      break;
    case 1:
      // A DOS time holds the year in its top bits and the seconds in its lowest, so comparing the
      // plain numbers gives date order.
      std::stable_sort(order_.begin(), order_.end(), byField(&ArchiveEntry::time));
      break;
    case 2:
      std::stable_sort(order_.begin(), order_.end(), byField(&ArchiveEntry::packedSize));
      break;
    case 3:
      std::stable_sort(order_.begin(), order_.end(), byField(&ArchiveEntry::unpackedSize));
      break;
    default:
      return;
  }
  // Flips after a sort by any of the four columns, though byName alone reads it: a sort by time
  // between two by name makes both of these run the same way.
  descending_ = !descending_;
  Fill();
}

void ArchiveFilesDialog::Fill() {
  // Clearing and reselecting rows can run OnSelectionChanged, which writes chosen_; the copy keeps
  // the name to look for fixed meanwhile.
  const QString selected = chosen_;
  ui_->fileList->clear();
  for (const size_t index : order_) {
    const ArchiveEntry& entry = entries_[index];
    auto* row = new QTreeWidgetItem(ui_->fileList, {QString::fromStdString(entry.name), TimeText(entry.time),
                                                    SizeText(entry.packedSize), SizeText(entry.unpackedSize)});
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(index));
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    if (!selected.isEmpty() && row->text(0) == selected) row->setSelected(true);
  }
}

void ArchiveFilesDialog::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> rows = ui_->fileList->selectedItems();
  if (!rows.isEmpty()) chosen_ = rows.front()->text(0);
  ui_->buttons->button(QDialogButtonBox::Ok)->setEnabled(!rows.isEmpty());
}

void ArchiveFilesDialog::OnDoubleClicked(QTreeWidgetItem* item) {
  ui_->buttons->button(QDialogButtonBox::Ok)->setEnabled(item != nullptr);
  if (item == nullptr) return;
  chosen_ = item->text(0);
  accept();
}

}  // namespace marlock
