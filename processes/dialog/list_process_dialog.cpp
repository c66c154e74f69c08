/*
 * Lets the user pick one process of a computer in a modal dialog. ProcessManager's records go into
 * a ProcessListModel, which a sort proxy orders for the list; OK or a double click maps the
 * selected row back to the source model and keeps its id and name for GetSelectedProcess. The
 * first reading is made by exec, before the window appears, or by showEvent when the dialog is
 * shown without exec. For other modules there are a handler whose copies share one dialog and a
 * function registered as the process browser.
 */
#include "processes/dialog/list_process_dialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QThread>
#include <vector>

#include "platform/ui/kv_list_ctrl.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "processes/dialog/process_list_model.h"
#include "processes/kestrin_exports.h"
#include "processes/process_manager.h"
#include "system/error.h"
#include "system/info.h"
#include "system/security.h"
#include "ui_list_process_dialog.h"

namespace {

// Serves the window title alone: computer_ stays empty for this computer, and the empty name is
// what ProcessManager is given.
std::string DisplayedComputer(const std::string& computer) {
  std::string name = computer;
  if (name.empty()) bastrel::Info::GetComputerNameA(name);
  return name;
}

}  // namespace

CListProcessDialog::CListProcessDialog(const char* computer, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::ListProcessDialog>()),
      model_(new kestrin::ProcessListModel(this)),
      sorted_(new QSortFilterProxyModel(this)),
      computer_(computer != nullptr ? computer : "") {
  ui_->setupUi(this);
  sorted_->setSourceModel(model_);
  sorted_->setSortRole(kestrin::ProcessListModel::kSortRole);
  sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
  // Sorted by id, ascending, until the user sorts otherwise; a refresh keeps
  // the user's order.
  sorted_->setDynamicSortFilter(true);
  ui_->processList->setModel(sorted_);
  ui_->processList->SetExtendedStyle(kv::kLvsExFullRowSelect);
  ui_->processList->SortByColumn(kestrin::ProcessListModel::kPidColumn, true);
  ui_->processList->horizontalHeader()->setStretchLastSection(true);
  ui_->processList->setColumnWidth(kestrin::ProcessListModel::kPidColumn, 70);
  ui_->processList->setColumnWidth(kestrin::ProcessListModel::kImageColumn, 320);
  ui_->okButton->setEnabled(false);

  connect(ui_->refreshButton, &QPushButton::clicked, this, &CListProcessDialog::OnRefresh);
  // setModel gives the view a new selection model, so this connection has to come after it; made
  // earlier, it would not follow the selection of the sorted list.
  connect(ui_->processList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CListProcessDialog::UpdateOk);
  connect(ui_->processList, &QAbstractItemView::doubleClicked, this, [this] {
    if (SelectedRow() >= 0) accept();
  });
}

CListProcessDialog::~CListProcessDialog() = default;

// Only stores the account; FillList logs on with it at each reading, Refresh included. It has to
// be called before DoModal to count for the first reading.
void CListProcessDialog::SetSecurity(const char* domain, const char* user, const char* password) {
  security_ = true;
  domain_ = domain != nullptr ? domain : "";
  user_ = user != nullptr ? user : "";
  password_ = password != nullptr ? password : "";
}

kv::CKvListCtrl* CListProcessDialog::List() const { return ui_->processList; }

int CListProcessDialog::DoModal() { return exec() == QDialog::Accepted ? kv::kIdOk : kv::kIdCancel; }

// Reads the list before the window is shown, so a failure returns Rejected without the dialog ever
// appearing. The show event that QDialog::exec causes then finds initialised_ set and does not
// read again.
int CListProcessDialog::exec() {
  if (!Initialise()) return QDialog::Rejected;
  return QDialog::exec();
}

void CListProcessDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shown without exec: the list is read now, and a failure ends the dialog
  // as soon as it can.
  if (!initialised_ && !Initialise()) QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

// The flag is set before the reading, so a show event that arrives while FillList is still
// running, or showing its error, does not start a second one.
bool CListProcessDialog::Initialise() {
  if (initialised_) return true;
  initialised_ = true;
  setWindowTitle(QStringLiteral("%1 Processes").arg(QString::fromStdString(DisplayedComputer(computer_))));
  return FillList();
}

bool CListProcessDialog::FillList() {
  kv::WaitCursor wait;
  std::vector<kestrin::ProcessData> processes;
  try {
    // Declared ahead of the manager and so destroyed after it: the whole reading takes place while
    // the impersonation lives, and it is over before the error box or the model is touched.
    std::unique_ptr<bastrel::LogonImpersonation> impersonation;
    if (security_) impersonation = std::make_unique<bastrel::LogonImpersonation>(domain_, user_, password_);
    kestrin::ProcessManager manager(computer_);
    manager.Refresh();
    manager.EnumProcesses(processes);
  } catch (const std_error::Error& e) {
    kv::MessageBox(this, QStringLiteral("Can't get process list\n") + QString::fromStdString(e.Message()), QString(),
                   kv::kMbIconStop);
    // The model is left alone, so a failed Refresh keeps the previous rows on show.
    return false;
  }
  model_->SetProcesses(processes);
  // A model reset clears the selection without emitting selectionChanged, so OK would stay enabled
  // with nothing selected if it were not updated here.
  UpdateOk();
  return true;
}

// The result is not needed: unlike a failed first reading, a failed refresh leaves the dialog
// open.
void CListProcessDialog::OnRefresh() {
  ui_->refreshButton->setEnabled(false);
  FillList();
  ui_->refreshButton->setEnabled(true);
}

// View rows and model rows differ, so the index goes through the proxy. With records 0, 5, 9 the
// model holds 9, 5, 0; the row shown first, id 0, is source row 2.
int CListProcessDialog::SelectedRow() const {
  const QModelIndexList rows = ui_->processList->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  return sorted_->mapToSource(rows.first()).row();
}

void CListProcessDialog::UpdateOk() { ui_->okButton->setEnabled(SelectedRow() >= 0); }

void CListProcessDialog::accept() {
  // Only OK chooses; any row can be chosen, the first one too.
  const int row = SelectedRow();
  // The dialog stays open when nothing is selected.
  if (row < 0) return;
  // Copied out of the model here and nowhere else, so closing any other way leaves the initial -1
  // and empty name.
  chosenId_ = model_->Process(row).GetID();
  chosenName_ = model_->Process(row).GetName();
  QDialog::accept();
}

void CListProcessDialog::GetSelectedProcess(int& id, std::string& name) const {
  id = chosenId_;
  name = chosenName_;
}

namespace kestrin {

// The QPointer turns null when the parent window deletes the dialog first; deleting null does
// nothing, so the dialog is never deleted twice.
struct CDialogHandler::Owner {
  QPointer<CListProcessDialog> dialog;
  ~Owner() { delete dialog.data(); }
};

CDialogHandler::CDialogHandler(const char* computer, QWidget* parent) : owner_(std::make_shared<Owner>()) {
  owner_->dialog = new CListProcessDialog(computer, parent);
}

CDialogHandler::~CDialogHandler() = default;

CListProcessDialog* CDialogHandler::operator->() const { return Get(); }

// Null once the parent window has taken the dialog with it, so a caller that may outlive the
// parent must check before using it or operator->.
CListProcessDialog* CDialogHandler::Get() const { return owner_->dialog.data(); }

namespace {

// BrowseProcess's dialog: only where widgets can be shown, on their thread.
int BrowseWithDialog(void* parent, const char* computer, int& id, std::string& name) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr || QThread::currentThread() != app->thread()) return -1;
  CListProcessDialog dialog(computer, static_cast<QWidget*>(parent));
  const int result = dialog.DoModal();
  // After Cancel this writes -1 and an empty name; BrowseProcess reads them only when the result
  // is 1.
  dialog.GetSelectedProcess(id, name);
  return result;
}

}  // namespace

void InstallProcessBrowser() { SetProcessBrowser(&BrowseWithDialog); }

namespace {

// Loading the library installs the dialog; unloading it takes it out again.
struct BrowserRegistration {
  BrowserRegistration() { SetProcessBrowser(&BrowseWithDialog); }
  // Without this the registered pointer would outlive the code it points to.
  ~BrowserRegistration() { SetProcessBrowser(nullptr); }
} g_registration;

}  // namespace

}  // namespace kestrin
