// CPropWizPage3: the last step of the Change Properties wizard: the
// properties every chosen item has, changed one by one with Undo, and
// written into all of them by Finish.
#pragma once

#include <QIdentityProxyModel>
#include <QString>
#include <memory>

#include "wizards/property_change.h"
#include "wizards/wizard_page.h"

namespace Ui {
class PropWizPage3;
}

namespace fennick {

// The property list's rows coloured: changed blue, differing grey and
// without a value.
class ChangeColours : public QIdentityProxyModel {
  Q_OBJECT

 public:
  ChangeColours(const CommonProperties& common, QObject* parent) : QIdentityProxyModel(parent), common_(common) {}
  QVariant data(const QModelIndex& index, int role) const override;
  uint32_t IdAt(int row) const;
  void Refresh() { emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1)); }

 private:
  const CommonProperties& common_;
};

}  // namespace fennick

class CPropWizPage3 : public CWizardPage {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 113;
  CPropWizPage3();
  ~CPropWizPage3() override;

  QString Caption() const override { return QStringLiteral("Step 3 of 3 (Change Properties)"); }
  void OnSetActive() override;
  bool IsComplete() const override { return common_.AnyChanged(); }
  bool OnWizardBack() override;
  bool OnWizardFinish() override;

  // The property of the selected row, 0 for none.
  uint32_t SelectedId() const;
  void SelectProperty(uint32_t id);
  void OnChange();
  void OnUndo();
  fennick::CommonProperties& Common() { return common_; }
  // Lists the properties again (after a change made through Common()).
  void ShowProperties();
  int Written() const { return written_; }

  Ui::PropWizPage3& Form() { return *ui_; }

 private:
  void UpdateButtons();
  void OnContextMenu(const QPoint& pos);

  std::unique_ptr<Ui::PropWizPage3> ui_;
  fennick::CommonProperties common_;
  fennick::ChangeColours* colours_;
  int written_ = 0;
};
