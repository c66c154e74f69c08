/*
 * Reads the services of one computer into a list and hands back the name and display name of the
 * row accepted. Both ways of opening, exec and a plain show, go through Initialise, which reads
 * the list once; the refresh button reads it again. SetSecurity has to come before opening,
 * because the first read already uses the account. The OK button follows the list's selection.
 */
#include "core/dialogs/services_list/list_service_dialog.h"

#include <QHeaderView>
#include <QShowEvent>

#include "core/dialogs/services_list/service_list_ctrl.h"
#include "core/engine/service_control.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "system/error.h"
#include "system/info.h"
#include "system/security.h"
#include "ui_list_service_dialog.h"

namespace {}  // namespace

// A null name becomes empty here, since a std::string cannot be built from a null pointer.
CListServiceDialog::CListServiceDialog(const char* computer, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ListServiceDialog>()), computer_(computer != nullptr ? computer : "") {
  ui_->setupUi(this);
  ui_->serviceList->header()->setStretchLastSection(true);
  ui_->serviceList->setColumnWidth(tesselui::ServiceListModel::kServiceColumn, 140);
  ui_->serviceList->setColumnWidth(tesselui::ServiceListModel::kDisplayNameColumn, 320);
  ui_->serviceList->setColumnWidth(tesselui::ServiceListModel::kStateColumn, 80);
  ui_->okButton->setEnabled(false);

  connect(ui_->refreshButton, &QPushButton::clicked, this, &CListServiceDialog::FillList);
  // The list control sets its model in its own constructor, so the selection model already exists
  // after setupUi. Setting another model on the view would replace it and leave this connection
  // behind.
  connect(ui_->serviceList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CListServiceDialog::UpdateOk);
  connect(ui_->serviceList, &QTreeView::doubleClicked, this, [this] {
    if (ui_->serviceList->GetSelectedIndex() >= 0) accept();
  });
}

CListServiceDialog::~CListServiceDialog() = default;

void CListServiceDialog::SetSecurity(const char* domain, const char* user, const char* password) {
  domain_ = domain != nullptr ? domain : "";
  user_ = user != nullptr ? user : "";
  password_ = password != nullptr ? password : "";
}

CServiceListCtrl* CListServiceDialog::List() const { return ui_->serviceList; }

int CListServiceDialog::DoModal() { return exec() == QDialog::Accepted ? kv::kIdOk : kv::kIdCancel; }

int CListServiceDialog::exec() {
  // The list is read before the window appears, so an empty one returns Rejected without showing
  // the dialog. The showEvent that follows finds initialised_ set and does not read again.
  if (!Initialise()) return QDialog::Rejected;
  return QDialog::exec();
}

void CListServiceDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shown without exec: the list is read now, and an empty one ends the
  // dialog as soon as it can.
  if (!initialised_ && !Initialise()) QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

bool CListServiceDialog::Initialise() {
  if (initialised_) return true;
  initialised_ = true;
  std::string computer = computer_;
  // Only the title gets the looked-up name; computer_ stays empty and is passed on that way for
  // the local computer.
  if (computer.empty()) bastrel::Info::GetComputerNameA(computer);
  setWindowTitle(QStringLiteral("%1 Services").arg(QString::fromStdString(computer)));
  FillList();
  return ui_->serviceList->GetItemCount() > 0;
}

void CListServiceDialog::FillList() {
  kv::WaitCursor wait;
  std::vector<ntservman::ServiceInfo> services;
  try {
    std::unique_ptr<bastrel::LogonImpersonation> impersonation;
    // Declared before the manager, the impersonation is destroyed after it and so covers the
    // opening and the listing. If either throws, it has ended before the catch block shows its
    // message.
    if (!user_.empty()) impersonation = std::make_unique<bastrel::LogonImpersonation>(domain_, user_, password_);
    ntservman::ServiceManager manager(computer_, services::GENERIC_ALL);
    manager.EnumServices(services);
  } catch (const std_error::Error& e) {
    // A logon that fails is shown the same way: the dialog stays usable.
    kv::MessageBox(this, QString::fromStdString(e.Message()), QStringLiteral("Can't get services list"),
                   kv::kMbIconStop);
    return;
  }
  ui_->serviceList->SetServices(std::move(services));
  // A model reset clears the selection without emitting selectionChanged, so the button has to be
  // updated by hand.
  UpdateOk();
}

void CListServiceDialog::UpdateOk() { ui_->okButton->setEnabled(ui_->serviceList->GetSelectedIndex() >= 0); }

void CListServiceDialog::accept() {
  const int row = ui_->serviceList->GetSelectedIndex();
  // With no row selected the index is -1 and the dialog stays open. The names are stored before
  // the base class closes it.
  if (row < 0 || row >= ui_->serviceList->GetItemCount()) return;
  serviceName_ = ui_->serviceList->Service(row).GetServiceName();
  displayName_ = ui_->serviceList->Service(row).GetDisplayName();
  QDialog::accept();
}
