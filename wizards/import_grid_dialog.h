// CImportGridDialog: an imported file shown as a grid, one row per line that
// holds a field. The user picks the separator, the address column (a click
// on its header, or "Address" in the header's menu) and the description
// column ("Description"), and checks the lines to import. OK stores the
// checked lines in the table; Cancel leaves it as it was.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <set>

#include "wizards/import_table.h"

namespace Ui {
class ImportGridDialog;
}

namespace fennick {

// The grid: texts from the parse, a check box per row, the address
// column's colours.
class ImportGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ImportGridModel(ImportTable& table, QObject* parent = nullptr) : QAbstractTableModel(parent), table_(table) {}

  void SetParse(ParsedImport parsed);
  const ParsedImport& Parse() const { return parsed_; }
  std::set<uint32_t>& Checked() { return checked_; }
  void SetAllChecked(int how);  // 1 all, 0 none, -1 inverted
  void SetAddressColumn(int column);
  void SetDescriptionColumn(int column);
  void Sort();
  int CheckedCount() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  void checksChanged();
  // The user checked or unchecked row.
  void rowChecked(int row, bool checked);

 private:
  ImportTable& table_;
  ParsedImport parsed_;
  std::set<uint32_t> checked_;
};

}  // namespace fennick

class CImportGridDialog : public QDialog {
  Q_OBJECT

 public:
  CImportGridDialog(fennick::ImportTable& table, QWidget* parent = nullptr);
  ~CImportGridDialog() override;

  // Reads the file again and parses it (a read error is told and the old
  // text parsed).
  void Refresh();
  void accept() override;

  fennick::ImportGridModel& Model() { return *model_; }
  Ui::ImportGridDialog& Form() { return *ui_; }

 private:
  bool ReadFile();
  void Parse();
  void UpdateStatus();
  void OnHeaderClicked(int section);
  void OnHeaderMenu(const QPoint& pos);
  // The other selected rows take the state of a selected row the user
  // checked or unchecked.
  void OnRowChecked(int row, bool checked);

  std::unique_ptr<Ui::ImportGridDialog> ui_;
  fennick::ImportTable& table_;
  fennick::ImportGridModel* model_;
};
