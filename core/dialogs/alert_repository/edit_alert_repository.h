// CEditAlertRepository: the "Alert repository" editor. The alert list page
// over a list of the repository's alerts (a working copy: the caller takes
// it over after OK), with the description of each alert, and the commands
// to export the list to a repository file and to import the alerts of one.
//
// A repository file is outside input: one that cannot be read, or that is
// damaged, is refused as a whole with the reason, and the list stays as it
// was.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "core/model/alert_manager.h"

class CSetAlertDialog;
namespace Ui {
class EditAlertRepository;
}

class CEditAlertRepository : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 123;
  static constexpr int kHelpContext = 0x20000 + kTemplateId;
  static constexpr const char* kExported = "Alerts successfully saved!";
  static constexpr const char* kExportFailed = "Failed to export alerts.";
  static constexpr const char* kImportFailed = "Failed to import alerts.";
  static constexpr const char* kOkFailed = "Error occured.";

  // repository: the list the editor changes after OK; it must outlive the
  // editor.
  explicit CEditAlertRepository(AlertManager& repository, QWidget* parent = nullptr);
  ~CEditAlertRepository() override;

  // Copies of alerts join the list's end (see CSetAlertDialog::AddAlerts).
  void AddAlerts(const std::vector<stdl::aptr<IAlertItem>>& alerts);
  void SelectLastAlert();

  CSetAlertDialog& Page() { return *page_; }
  Ui::EditAlertRepository& Form() { return *ui_; }

  // Writes the list as edited to a file the user picks.
  void OnExport();
  // Adds the alerts of a file the user picks.
  void OnImport();

 public slots:
  // The pages check what they hold; a refusal keeps the editor open. Then
  // the list the editor was made over takes the edited one.
  void accept() override;

 private:
  std::unique_ptr<Ui::EditAlertRepository> ui_;
  std::unique_ptr<CSetAlertDialog> page_;
};
