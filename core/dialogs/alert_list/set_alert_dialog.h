// CSetAlertDialog: the "Alerts" page of the check dialog (and the body of
// the alert repository's editor). The list of a check's alerts in their run
// order, the settings page of the selected one beside it, when it fires,
// and the commands to add an alert of any type, remove one, move one and
// try one at once (Test).
//
// The page edits its own copy of the list: each alert's page edits a copy
// of that alert's settings, and the firing rules and the description are
// kept in the copy of the alert. Nothing reaches the list the page was made
// over before WriteBack, which the check dialog runs once, under the
// check's lock, with its other pages.
//
// The copy's alerts belong to a scratch copy of the check, in a private
// passive manager where nothing runs: the list's "Info" and a test expand
// their texts with the check as it is being edited.
//
// "Repository >>" copies alerts from the process's alert repository into
// the list and exports the selected one to it (through the repository's
// editor); "View Environment" opens the names the alerts' texts may use.
#pragma once

#include <QPointer>
#include <QSize>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dialogs/environment/environment_dialog.h"
#include "core/dialogs/pages/dialog_array.h"
#include "core/dialogs/pages/ex_dialog.h"
#include "core/model/alert_manager.h"

class GlobalManager;
class IProtoItem;
class QMenu;
namespace Ui {
class SetAlertDialog;
}

class CSetAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 1134;
  // The texts a test ends with.
  static constexpr const char* kTestSucceeded = "Alert has been successfully executed.";
  static constexpr const char* kTestFailed = "Failed to execute alert.";
  // The Repository menu's commands.
  static constexpr int kCmdImportFromRepository = 153;
  static constexpr int kCmdExportToRepository = 154;
  // The add-in alerts of the Add menu: the add-in at position n of the
  // registry's list has command kCmdAddinFirst + n (an add-in without a name
  // keeps its number and gets no entry); at most kMaxAddins are offered, so
  // the range never meets the built-in commands.
  static constexpr int kCmdAddinFirst = 2000;
  static constexpr int kMaxAddins = 1000;

  // alerts: the list the page edits a copy of (it must outlive the page);
  // check: the check that owns it, null for the repository.
  CSetAlertDialog(AlertManager& alerts, IProtoItem* check, QWidget* parent = nullptr);
  ~CSetAlertDialog() override;

  bool Create(QWidget* parent) override;
  // Takes the firing rules into the selected alert, then every alert's page
  // validates in order; the first that refuses is shown.
  void OnOk() override;
  // Every alert's page writes into the copy, and the copy replaces the
  // alerts of the list the page was made over.
  void WriteBack() override;

  // The page's copy of the list, in list order.
  const AlertManager& Alerts() const { return *alerts_; }
  DialogArray& AlertPages() { return pages_; }
  Ui::SetAlertDialog& Form() { return *ui_; }
  QMenu& AddMenu() { return *addMenu_; }
  QMenu& RepositoryMenu() { return *repositoryMenu_; }
  // The variables browser, null until "View Environment" first opens it.
  CEnvironmentDialog* Environment() const { return environment_; }

  // The description field (the repository's editor shows it).
  void SetAllowDescription(bool allow);
  // "Repository >>" (the repository's editor hides it).
  void SetShowRepositoryButton(bool show);
  enum ButtonsUpdown { kUp, kDown };
  bool IsUpDownEnabled(int button) const;
  void SelectLastAlert();

  // Adds a new alert of type at the end of the list and selects it.
  void AddAlert(AlertType type);
  // Adds a new add-in alert of the add-in registered under name.
  void AddAddinAlert(const std::string& name);
  // Adds copies of alerts at the end of the list, in the order given, each
  // without its description, and selects the last. (Kept in order, so that
  // a list exported and imported again comes back as it was.)
  void AddAlerts(const std::vector<stdl::aptr<IAlertItem>>& alerts);
  // Runs the command of the Add menu: a built-in type or an add-in.
  void OnAddCommand(int command);
  // The pages' edits go into the page's copy of the list (the list the
  // page was made over is not touched); false when a page refused them,
  // after it said why.
  bool TakeEdits();
  void OnButtonAdd();
  void OnButtonRemove();
  void OnButtonUp();
  void OnButtonDown();
  // Runs the selected alert as it stands on the page, on a worker behind
  // the wait window; the user may cancel the wait.
  void OnTestAlert();
  void OnButtonRepository();
  // Copies the alerts chosen from the repository into the list.
  void OnImportFromRepos();
  // Opens the repository's editor with a copy of the selected alert added;
  // after OK the repository is saved.
  void OnExportToRepos();
  // Opens (or refreshes) the variables browser beside the dialog.
  void OnButtonEnvironment();

  // Tests whose worker has not ended yet (cancelled ones run on until their
  // alert gives up).
  static int RunningTests() { return runningTests_.load(); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Scratch;
  struct TestRun;

  void BuildAddMenu();
  // The new alert joins the list's end, with its page, and is selected.
  void AppendAlert(const std::function<stdl::aptr<IAlertItem>()>& make);
  // Puts the page of alert at the end of the array.
  bool AddPage(const stdl::aptr<IAlertItem>& alert);
  void SetNotEmpty(bool notEmpty);
  void UpdateUpDown();
  // The firing rules and description on the page go into the selected
  // alert; the page's fields are taken as they stand.
  void StoreCommon();
  // The controls show the firing rules and description of alert index.
  void LoadCommon(int index);
  // Row index drawn from its alert as its page has it now.
  void UpdateRow(int index);
  void OnRowSelected(int row);
  void OnFiringChanged();
  // The check as the pages before this one have it now, in a manager of its
  // own (a test's worker shares it); null check when there is none.
  Scratch MakeScratch() const;
  static QSize LargestAlertPage();

  std::unique_ptr<Ui::SetAlertDialog> ui_;
  AlertManager& original_;
  IProtoItem* check_;
  // The scratch copy of the check; the copy of the list belongs to it.
  std::shared_ptr<GlobalManager> scratchManager_;
  IProtoItem* scratchCheck_ = nullptr;
  std::unique_ptr<AlertManager> alerts_;
  QMenu* addMenu_ = nullptr;
  QMenu* repositoryMenu_ = nullptr;
  // Add menu command -> registry name of the add-in alert it adds.
  std::map<int, std::string> addinCommands_;
  QPointer<CEnvironmentDialog> environment_;
  // The manager of the check the browser shows.
  std::shared_ptr<GlobalManager> environmentScratch_;
  bool allowDescription_ = false;
  // Set while rows are put in or moved by the page itself.
  bool adding_ = false;
  bool testing_ = false;
  // Goes before the form's widgets, which the alert pages sit in.
  DialogArray pages_;

  static std::atomic<int> runningTests_;
};
