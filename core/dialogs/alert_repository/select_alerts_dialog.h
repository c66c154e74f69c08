// CSelectAlertsDialog: "Select alert(s) from repository". The repository's
// alerts, a row each in the list's order; any number of rows may be chosen,
// and the first chosen alert's description is shown below the list.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "core/model/alert_manager.h"

namespace Ui {
class SelectAlertsDialog;
}

class CSelectAlertsDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 122;

  // repository must outlive the dialog.
  explicit CSelectAlertsDialog(const AlertManager& repository, QWidget* parent = nullptr);
  ~CSelectAlertsDialog() override;

  // Empties alerts, then appends the alerts chosen with OK in row order.
  void GetSelectedAlerts(std::vector<stdl::aptr<IAlertItem>>& alerts) const;

  Ui::SelectAlertsDialog& Form() { return *ui_; }

 public slots:
  void accept() override;

 private:
  void OnSelectionChanged();

  std::unique_ptr<Ui::SelectAlertsDialog> ui_;
  const AlertManager& repository_;
  std::vector<stdl::aptr<IAlertItem>> chosen_;
};
