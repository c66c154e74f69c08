#include "core/dialogs/alert_list/set_alert_dialog.h"

#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

#include "core/dialogs/alert_list/alert_list_ctrl.h"
#include "core/dialogs/alert_pages/alert_pages.h"
#include "core/dialogs/alert_repository/edit_alert_repository.h"
#include "core/dialogs/environment/environment_dialog.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/custom_modules_manager.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/net/net_operation.h"
#include "platform/ui/icons.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_set_alert_dialog.h"

using tesselui::AlertListModel;

namespace {

// The Add menu: its texts, commands and the type each adds.
struct AddEntry {
  const char* text;
  int command;
  AlertType type;
};
constexpr AddEntry kAddMenu[] = {
    {" Execute Command", 32799, atExecuteCommand},
    {" Play Sound", 32807, atPlaySound},
    {" Send Mail", 32805, atSendMail},
    {" Log Event To Syslog", 32808, atSyslog},
    {" Run Script", 32809, atRunScript},
    {" Write in the Event Log", 157, atEventLog},
    {" Restart Computer", 32802, atRestartComputer},
    {" Change NT Service status", 32803, atNtService},
    {" Run SQL Script", 181, atSqlScript},
};

// What the page's own bag starts from: the four settings every alert has.
// Never written: the page writes into its copy of the list.
_data::BaseData* CommonDefaults() {
  static _data::AlertData defaults;
  return &defaults;
}

// Stands beside an alert whose type has no settings page here: the alert
// keeps its settings, and its firing rules can still be changed.
class NoSettingsPage : public ExDialog {
 public:
  explicit NoSettingsPage(_data::BaseData* target) : ExDialog(target, true) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("The settings of this alert cannot be changed here."), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch();
  }
};

// Which types have a settings page, and the room the largest one needs.
struct AlertPagesInfo {
  std::array<bool, kAlertTypeCount> hasPage{};
  QSize largest;
};
const AlertPagesInfo& PagesInfo() {
  static const AlertPagesInfo info = [] {
    AlertPagesInfo made;
    AlertManager samples;
    for (int type = 0; type < kAlertTypeCount; ++type) {
      try {
        const stdl::aptr<IAlertItem> alert = samples.Add(static_cast<AlertType>(type));
        const std::unique_ptr<ExDialog> page = tesselui::MakeAlertPage(static_cast<AlertType>(type), {alert.get()});
        if (!page) continue;
        made.hasPage[static_cast<size_t>(type)] = true;
        made.largest = made.largest.expandedTo(page->sizeHint());
      } catch (const std_error::Error&) {
        // A type the model cannot make gets no entry.
      }
    }
    return made;
  }();
  return info;
}

}  // namespace

std::atomic<int> CSetAlertDialog::runningTests_{0};

struct CSetAlertDialog::Scratch {
  std::shared_ptr<GlobalManager> manager;
  IProtoItem* check = nullptr;
};

// One test: the scratch check, a list of one copy of the alert, and what the
// worker tells the window. Shared by the window and the worker, so that a
// cancelled test's worker keeps what it uses until its alert gives up.
struct CSetAlertDialog::TestRun {
  Scratch scratch;
  std::unique_ptr<AlertManager> alerts;
  stdl::aptr<IAlertItem> alert;

  std::mutex lock;
  QEventLoop* loop = nullptr;  // told when the run ends; null once nobody waits
  bool done = false;
  bool cancelled = false;
  uint32_t thread = 0;  // the worker, while its network record lives
  bool failed = false;
  std::string error;
};

CSetAlertDialog::CSetAlertDialog(AlertManager& alerts, IProtoItem* check, QWidget* parent)
    : ExDialog(CommonDefaults(), false, parent),
      ui_(std::make_unique<Ui::SetAlertDialog>()),
      original_(alerts),
      check_(check) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  if (check_ != nullptr) {
    const Scratch scratch = MakeScratch();
    scratchManager_ = scratch.manager;
    scratchCheck_ = scratch.check;
  }
  alerts_ = std::make_unique<AlertManager>(scratchCheck_);
  *alerts_ = original_;
  ui_->alertList->SetAlerts(*alerts_);
  for (const stdl::aptr<IAlertItem>& alert : alerts_->items()) AddPage(alert);
  BuildAddMenu();
  repositoryMenu_ = new QMenu(this);
  repositoryMenu_->addAction(QStringLiteral("Import From Repository"))->setData(kCmdImportFromRepository);
  repositoryMenu_->addAction(QStringLiteral("Export To Repository"))->setData(kCmdExportToRepository);
  ui_->alertFrame->setMinimumSize(PagesInfo().largest);
  // The repository is the process's: without one there is nothing to copy
  // from or to.
  ui_->repositoryButton->setEnabled(g_manager != nullptr);
  ui_->descriptionEdit->hide();

  connect(ui_->addButton, &QPushButton::clicked, this, &CSetAlertDialog::OnButtonAdd);
  connect(ui_->removeButton, &QPushButton::clicked, this, &CSetAlertDialog::OnButtonRemove);
  connect(ui_->upButton, &QPushButton::clicked, this, &CSetAlertDialog::OnButtonUp);
  connect(ui_->downButton, &QPushButton::clicked, this, &CSetAlertDialog::OnButtonDown);
  connect(ui_->testButton, &QPushButton::clicked, this, &CSetAlertDialog::OnTestAlert);
  connect(ui_->repositoryButton, &QPushButton::clicked, this, &CSetAlertDialog::OnButtonRepository);
  connect(ui_->environmentButton, &QPushButton::clicked, this, &CSetAlertDialog::OnButtonEnvironment);
  for (QCheckBox* box : {ui_->onFailCheck, ui_->onEveryFailCheck, ui_->onBackupCheck}) {
    connect(box, &QCheckBox::clicked, this, &CSetAlertDialog::OnFiringChanged);
  }
  connect(ui_->alertList, &CAlertListCtrl::rowSelected, this, &CSetAlertDialog::OnRowSelected);
}

CSetAlertDialog::~CSetAlertDialog() {
  // The browser shows the scratch check, which goes with the page.
  delete environment_.data();
  pages_.Detach();
  pages_.RemoveAll();
}

void CSetAlertDialog::BuildAddMenu() {
  addMenu_ = new QMenu(this);
  for (const AddEntry& entry : kAddMenu) {
    QAction* action = addMenu_->addAction(AlertListModel::TypeImage(entry.type), QString::fromLatin1(entry.text));
    action->setData(entry.command);
    // A type whose page is not built yet is offered, not added.
    action->setEnabled(PagesInfo().hasPage[static_cast<size_t>(entry.type)]);
  }
  // The registered add-in alerts, after a separator. An add-in keeps its
  // position in the registry's list as its number even when it has no name
  // to offer, and a command is taken only when it names an entry.
  try {
    std::vector<std::string> names;
    CCustomModulesManager::GetAddinList(ctAlertAddin, names);
    const int count = std::min(static_cast<int>(names.size()), kMaxAddins);
    for (int n = 0; n < count; ++n) {
      const std::string& name = names[static_cast<size_t>(n)];
      std::string display;
      try {
        display = CCustomModulesManager::GetAddinRegName(ctAlertAddin, name.c_str());
      } catch (const std_error::Error&) {
        continue;  // no name: no entry
      }
      if (display.empty()) continue;
      if (addinCommands_.empty()) addMenu_->addSeparator();
      // The module's own picture when it registered one.
      const std::uint32_t picture = CCustomModulesManager::GetAlertBitmap(name.c_str(), nullptr);
      const QIcon image = picture != 0 ? kv::Icon(static_cast<int>(picture)) : QIcon();
      QAction* action = addMenu_->addAction(image.isNull() ? AlertListModel::TypeImage(atAddin) : image,
                                            QStringLiteral(" ") + QString::fromStdString(display));
      action->setData(kCmdAddinFirst + n);
      addinCommands_[kCmdAddinFirst + n] = name;
    }
  } catch (...) {
    // The registry cannot be read: the built-in alerts alone.
  }
}

bool CSetAlertDialog::AddPage(const stdl::aptr<IAlertItem>& alert) {
  std::unique_ptr<ExDialog> page = tesselui::MakeAlertPage(alert->type_id(), {alert.get()});
  if (!page) page = std::make_unique<NoSettingsPage>(alert.get());
  return pages_.Add(QString::fromStdString(alert->GetTypeName()), DialogArray::Page(page.release()), alert->type_id());
}

bool CSetAlertDialog::Create(QWidget* parent) {
  if (!ExDialog::Create(parent)) return false;
  if (!pages_.Create(ui_->alertFrame)) return false;
  ui_->alertFrame->installEventFilter(this);
  adding_ = true;
  pages_.Attach(ui_->alertList, ui_->alertFrame->rect());
  for (int i = 0; i < pages_.GetSize(); ++i) UpdateRow(i);
  adding_ = false;
  SetAllowDescription(allowDescription_);
  if (pages_.GetSelected() >= 0) LoadCommon(pages_.GetSelected());
  SetNotEmpty(alerts_->GetCount() > 0);
  return true;
}

void CSetAlertDialog::showEvent(QShowEvent* event) {
  ExDialog::showEvent(event);
  if (pages_.GetSelected() < 0 && pages_.GetSize() > 0) {
    pages_.Select(0);
    LoadCommon(0);
    SetNotEmpty(true);
  }
}

bool CSetAlertDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->alertFrame && event->type() == QEvent::Resize) {
    for (int i = 0; i < pages_.GetSize(); ++i) pages_[i]->setGeometry(ui_->alertFrame->rect());
  }
  return ExDialog::eventFilter(watched, event);
}

void CSetAlertDialog::SetAllowDescription(bool allow) {
  allowDescription_ = allow;
  ui_->descriptionEdit->setVisible(allow);
  ui_->descriptionEdit->setEnabled(allow && alerts_->GetCount() > 0);
}

bool CSetAlertDialog::IsUpDownEnabled(int button) const {
  const int selected = pages_.GetSelected();
  if (alerts_->GetCount() <= 1 || selected < 0) return false;
  if (button == kUp) return selected > 0;
  if (button == kDown) return selected < alerts_->GetCount() - 1;
  return false;
}

void CSetAlertDialog::UpdateUpDown() {
  QWidget* focused = focusWidget();
  const bool up = IsUpDownEnabled(kUp);
  const bool down = IsUpDownEnabled(kDown);
  ui_->upButton->setEnabled(up);
  ui_->downButton->setEnabled(down);
  // A move that reaches the end disables its button; the keyboard stays
  // with the moves instead of passing on to Repository, where the next
  // Space would open another window.
  if ((focused == ui_->upButton && !up) || (focused == ui_->downButton && !down)) {
    QWidget* other = focused == ui_->upButton ? ui_->downButton : ui_->upButton;
    (other->isEnabled() ? other : static_cast<QWidget*>(ui_->alertList))->setFocus();
  }
}

void CSetAlertDialog::SelectLastAlert() {
  if (pages_.GetSize() == 0) return;
  OnRowSelected(pages_.GetSize() - 1);
}

void CSetAlertDialog::SetNotEmpty(bool notEmpty) {
  ui_->testButton->setEnabled(notEmpty);
  ui_->removeButton->setEnabled(notEmpty);
  ui_->onFailCheck->setEnabled(notEmpty);
  ui_->onBackupCheck->setEnabled(notEmpty);
  ui_->descriptionEdit->setEnabled(notEmpty && allowDescription_);
  ui_->onEveryFailCheck->setEnabled(notEmpty && ui_->onFailCheck->isChecked());
  UpdateUpDown();
}

void CSetAlertDialog::StoreCommon() {
  const stdl::aptr<IAlertItem> alert = (*alerts_)[pages_.GetSelected()];
  if (!alert) return;
  SaveWithoutValidate();
  alert->UpdateFrom(Bag());
}

void CSetAlertDialog::LoadCommon(int index) {
  const stdl::aptr<IAlertItem> alert = (*alerts_)[index];
  if (!alert) return;
  // The page's bag holds the four settings alone: it takes only those.
  Bag().UpdateFrom(*alert);
  // Filled whatever "On failure" says, then enabled only with it.
  ui_->onEveryFailCheck->setEnabled(true);
  UpdateData(false);
  ui_->onEveryFailCheck->setEnabled(ui_->onFailCheck->isEnabled() && ui_->onFailCheck->isChecked());
}

void CSetAlertDialog::UpdateRow(int index) {
  const stdl::aptr<IAlertItem> alert = (*alerts_)[index];
  const DialogArray::Page page = pages_[index];
  if (!alert || !page) return;
  _data::BaseData settings;
  settings.AssignFrom(*alert);
  settings.UpdateFrom(page->Bag());
  ui_->alertList->UpdateItem(index, settings);
}

void CSetAlertDialog::OnRowSelected(int row) {
  if (adding_ || testing_) return;
  const int old = pages_.GetSelected();
  if (row == old || row < 0 || row >= pages_.GetSize()) return;
  if (old >= 0) {
    try {
      SaveAndValidate();
    } catch (const std_error::InternalError&) {
      ui_->alertList->SelectRow(old);
      return;
    }
    StoreCommon();
    pages_[old]->SaveWithoutValidate();
    UpdateRow(old);
  }
  pages_.Select(row);
  LoadCommon(row);
  UpdateUpDown();
}

void CSetAlertDialog::OnFiringChanged() {
  const int selected = pages_.GetSelected();
  if (adding_ || selected < 0) return;
  ui_->onEveryFailCheck->setEnabled(ui_->onFailCheck->isChecked());
  StoreCommon();
  UpdateRow(selected);
}

void CSetAlertDialog::OnButtonAdd() {
  const QAction* chosen = addMenu_->exec(ui_->addButton->mapToGlobal(QPoint(0, ui_->addButton->height())));
  if (chosen == nullptr) return;
  OnAddCommand(chosen->data().toInt());
}

void CSetAlertDialog::OnAddCommand(int command) {
  for (const AddEntry& entry : kAddMenu) {
    if (entry.command == command) {
      if (PagesInfo().hasPage[static_cast<size_t>(entry.type)]) AddAlert(entry.type);
      return;
    }
  }
  const auto addin = addinCommands_.find(command);
  if (addin != addinCommands_.end()) AddAddinAlert(addin->second);
}

void CSetAlertDialog::AddAlert(AlertType type) {
  AppendAlert([this, type] { return alerts_->Add(type); });
}

void CSetAlertDialog::AddAddinAlert(const std::string& name) {
  AppendAlert([this, &name] {
    stdl::aptr<IAlertItem> alert = alerts_->Add(atAddin);
    alert->SetString(_data::IDP_ADDIN_MODULE_CLSID, name);
    return alert;
  });
}

void CSetAlertDialog::AddAlerts(const std::vector<stdl::aptr<IAlertItem>>& alerts) {
  for (const stdl::aptr<IAlertItem>& source : alerts) {
    if (!source) continue;
    AppendAlert([this, &source] {
      stdl::aptr<IAlertItem> alert = alerts_->AddCopy(source);
      alert->SetString(_data::IDP_ALERT_DESCRIPTION, std::string());
      return alert;
    });
  }
}

void CSetAlertDialog::AppendAlert(const std::function<stdl::aptr<IAlertItem>()>& make) {
  const int selected = pages_.GetSelected();
  if (selected >= 0) {
    StoreCommon();
    pages_[selected]->SaveWithoutValidate();
    UpdateRow(selected);
  }
  stdl::aptr<IAlertItem> alert;
  try {
    alert = make();
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  adding_ = true;
  if (!AddPage(alert)) {
    alerts_->DeleteAt(alerts_->GetCount() - 1);
    adding_ = false;
    return;
  }
  const int last = pages_.GetSize() - 1;
  if (DialogArray::Page page = pages_[last]) page->setGeometry(ui_->alertFrame->rect());
  UpdateRow(last);
  adding_ = false;
  LoadCommon(last);
  SetNotEmpty(true);
}

void CSetAlertDialog::OnButtonRemove() {
  const int index = pages_.GetSelected();
  if (index < 0 || alerts_->GetCount() == 0) return;
  adding_ = true;
  try {
    pages_.RemoveSelected();
  } catch (...) {
    // The page is gone from the array either way.
  }
  alerts_->DeleteAt(index);
  adding_ = false;
  if (alerts_->GetCount() > 0) {
    const int next = std::max(0, index - 1);
    pages_.Select(next);
    LoadCommon(next);
    SetNotEmpty(true);
  } else {
    SetNotEmpty(false);
  }
}

void CSetAlertDialog::OnButtonUp() {
  if (!IsUpDownEnabled(kUp)) return;
  StoreCommon();
  pages_[pages_.GetSelected()]->SaveWithoutValidate();
  adding_ = true;
  if (pages_.MoveUpSelected()) {
    const int now = pages_.GetSelected();
    alerts_->Exchange(now, now + 1);
    UpdateRow(now);
    UpdateRow(now + 1);
  }
  adding_ = false;
  UpdateUpDown();
}

void CSetAlertDialog::OnButtonDown() {
  if (!IsUpDownEnabled(kDown)) return;
  StoreCommon();
  pages_[pages_.GetSelected()]->SaveWithoutValidate();
  adding_ = true;
  if (pages_.MoveDownSelected()) {
    const int now = pages_.GetSelected();
    alerts_->Exchange(now - 1, now);
    UpdateRow(now - 1);
    UpdateRow(now);
  }
  adding_ = false;
  UpdateUpDown();
}

void CSetAlertDialog::OnOk() {
  ExDialog::OnOk();
  StoreCommon();
  try {
    pages_.Validate();
  } catch (...) {
    // The refusing alert is the selected one now: its rules are shown.
    LoadCommon(pages_.GetSelected());
    UpdateUpDown();
    throw;
  }
}

bool CSetAlertDialog::TakeEdits() {
  try {
    OnOk();
  } catch (const std_error::InternalError&) {
    return false;
  }
  pages_.WriteBack();
  return true;
}

void CSetAlertDialog::WriteBack() {
  pages_.WriteBack();
  // One step: the list the page was made over takes copies of the page's
  // alerts (and keeps its owner).
  original_ = *alerts_;
}

CSetAlertDialog::Scratch CSetAlertDialog::MakeScratch() const {
  Scratch scratch;
  if (check_ == nullptr) return scratch;
  try {
    scratch.manager = std::make_shared<GlobalManager>();
    scratch.manager->SetPassiveMode(true);
    scratch.check = scratch.manager->GetProto(scratch.manager->NewItem(kRootGroupId, check_->type_id()));
    scratch.check->UpdateFrom(*check_);
    // The pages before this one hold the check's settings as they are being
    // edited (the General page, the Settings page).
    if (const DialogArray* array = Array()) {
      for (int i = 0; i < array->GetSize(); ++i) {
        const DialogArray::Page page = array->Get(i);
        if (page.get() == this) break;
        page->SaveWithoutValidate();
        scratch.check->UpdateFrom(page->Bag());
      }
    }
  } catch (...) {
    // Without a scratch check the alerts expand without a check.
    scratch.check = nullptr;
  }
  return scratch;
}

void CSetAlertDialog::OnTestAlert() {
  const int index = pages_.GetSelected();
  const DialogArray::Page page = pages_[index];
  if (testing_ || !page) return;
  try {
    page->OnOk();
  } catch (const std_error::InternalError&) {
    return;  // the page said why
  }
  StoreCommon();

  auto run = std::make_shared<TestRun>();
  run->scratch = MakeScratch();
  if (tesselui::ConfirmAlertTest(*page, run->scratch.check) != 0) return;
  try {
    run->alerts = std::make_unique<AlertManager>(run->scratch.check);
    run->alert = run->alerts->AddCopy((*alerts_)[index]);
    run->alert->UpdateFrom(page->Bag());
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromLatin1(kTestFailed) + QLatin1Char('\n') + QString::fromUtf8(error.Message()),
                   kv::kMbOk | kv::kMbIconStop);
    return;
  }

  tesselui::CWaitWnd wait(this);
  wait.SetText(QStringLiteral("Testing the alert, please wait..."));
  wait.SetButton(true, QStringLiteral("Cancel"));
  wait.setWindowModality(Qt::WindowModal);
  QEventLoop loop;
  bool cancelled = false;
  connect(&wait, &QDialog::rejected, &loop, [&] {
    cancelled = true;
    loop.quit();
  });
  {
    std::lock_guard guard(run->lock);
    run->loop = &loop;
  }
  testing_ = true;
  ++runningTests_;
  std::thread([run]() mutable {
    {
      NetOperation record;
      {
        std::lock_guard guard(run->lock);
        run->thread = record.ThreadId();
        if (run->cancelled) record.Abort();
      }
      bool failed = false;
      std::string error;
      try {
        run->alert->OnBeforeRun();
        run->alert->OnPrepareRun();
        run->alert->Run();
      } catch (const ErrorNoLogging&) {
        // Ended on purpose, with nothing to tell.
      } catch (const std_error::Error& e) {
        failed = true;
        error = e.Message();
      } catch (const std::exception& e) {
        failed = true;
        error = e.what();
      } catch (...) {
        failed = true;
        error = "Unknown error";
      }
      std::lock_guard guard(run->lock);
      run->thread = 0;
      run->failed = failed;
      run->error = error;
      run->done = true;
      if (run->loop != nullptr) QMetaObject::invokeMethod(run->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    run.reset();
    --runningTests_;
  }).detach();
  wait.Create();
  wait.show();
  loop.exec();

  bool done = false;
  bool failed = false;
  QString error;
  {
    std::lock_guard guard(run->lock);
    run->loop = nullptr;
    done = run->done && !cancelled;
    if (!run->done) {
      run->cancelled = true;
      if (run->thread != 0) AbortNetOperation(run->thread);
    }
    failed = run->failed;
    error = QString::fromStdString(run->error);
  }
  wait.hide();
  testing_ = false;
  if (!done) return;
  if (failed) {
    kv::MessageBox(this, QString::fromLatin1(kTestFailed) + QLatin1Char('\n') + error, kv::kMbOk | kv::kMbIconStop);
  } else {
    kv::MessageBox(this, QString::fromLatin1(kTestSucceeded), kv::kMbOk | kv::kMbIconInformation);
  }
}

void CSetAlertDialog::SetShowRepositoryButton(bool show) { ui_->repositoryButton->setVisible(show); }

void CSetAlertDialog::OnButtonRepository() {
  // Export takes the selected alert.
  for (QAction* action : repositoryMenu_->actions()) {
    if (action->data().toInt() == kCmdExportToRepository) action->setEnabled(pages_.GetSelected() >= 0);
  }
  const QAction* chosen =
      repositoryMenu_->exec(ui_->repositoryButton->mapToGlobal(QPoint(0, ui_->repositoryButton->height())));
  if (chosen == nullptr) return;
  if (chosen->data().toInt() == kCmdImportFromRepository) OnImportFromRepos();
  if (chosen->data().toInt() == kCmdExportToRepository) OnExportToRepos();
}

void CSetAlertDialog::OnImportFromRepos() {
  if (g_manager == nullptr) return;
  std::vector<stdl::aptr<IAlertItem>> chosen;
  if (g_manager->SelectAlerts(this, chosen) != 0) AddAlerts(chosen);
}

void CSetAlertDialog::OnExportToRepos() {
  const int index = pages_.GetSelected();
  const DialogArray::Page page = pages_[index];
  if (g_manager == nullptr || !page) return;
  try {
    SaveAndValidate();
    StoreCommon();
    page->OnOk();
  } catch (const std_error::InternalError&) {
    return;  // the page said why
  }
  // The alert as it stands on the page, in a list of its own.
  AlertManager exported(nullptr);
  try {
    const stdl::aptr<IAlertItem> alert = exported.AddCopy((*alerts_)[index]);
    alert->UpdateFrom(page->Bag());
    alert->UpdateFrom(Bag());
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromUtf8(error.Message()), kv::kMbOk | kv::kMbIconStop);
    return;
  }
  AlertManager repository(g_manager->GetRepository());
  CEditAlertRepository editor(repository, this);
  editor.AddAlerts(exported.items());
  editor.SelectLastAlert();
  if (editor.exec() != QDialog::Accepted) return;
  g_manager->GetRepository() = repository;
  g_manager->SaveAlertRepository();
}

void CSetAlertDialog::OnButtonEnvironment() {
  // The browser names the check as the other pages have it now.
  const Scratch scratch = MakeScratch();
  if (!environment_) environment_ = new CEnvironmentDialog(scratch.check, window());
  environment_->SetProto(scratch.check);
  environmentScratch_ = scratch.manager;
  environment_->Refresh();
  if (!environment_->isVisible()) environment_->PlaceBeside(window());
  environment_->show();
  environment_->raise();
}
