/*
 * Lists a domain's machines in a background thread and lets the user tick some of them. The first
 * show starts the worker, which fetches the list and posts the result back to the dialog's own
 * thread, where OnListed fills the rows or shows the error and rejects. OK stays disabled until a
 * list has arrived. Ticks live only in the tree rows, from which Chosen reads them.
 */
#include "wizards/list_netitem_dialog.h"

#include <QPushButton>

#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_list_netitem_dialog.h"

CListNetitemDialog::CListNetitemDialog(std::shared_ptr<fennick::DomainSource> source, const std::string& domain,
                                       std::set<std::string> preselected, bool all, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::ListNetitemDialog>()),
      source_(std::move(source)),
      domain_(domain),
      preselected_(std::move(preselected)),
      all_(all) {
  ui_->setupUi(this);
  // The domain is the row's: shown, not chosen here.
  ui_->domainCombo->addItem(QString::fromStdString(domain));
  ui_->domainCombo->setEnabled(false);
  ui_->machineList->header()->resizeSection(0, 200);
  OkButton()->setEnabled(false);
}

CListNetitemDialog::~CListNetitemDialog() {
  // The worker uses this to post its result, so it must end before the dialog goes; destroying a
  // joinable std::thread would also terminate the program.
  if (worker_.joinable()) worker_.join();
}

QPushButton* CListNetitemDialog::OkButton() const { return ui_->buttonBox->button(QDialogButtonBox::Ok); }

void CListNetitemDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (worker_.joinable() || loaded_) return;
  // Source and domain are captured as copies, so the worker touches no member while it waits for
  // the list.
  worker_ = std::thread([this, source = source_, domain = domain_] {
    fennick::MachineList machines;
    QString error;
    try {
      machines = source->Machines(domain);
    } catch (const std_error::Error& e) {
      error = QString::fromUtf8(e.Message());
    }
    // Widgets may be used only in the GUI thread, hence the queued call.
    QMetaObject::invokeMethod(
        this, [this, machines, error] { OnListed(machines, error); }, Qt::QueuedConnection);
  });
}

void CListNetitemDialog::OnListed(const fennick::MachineList& list, const QString& error) {
  if (worker_.joinable()) worker_.join();
  loaded_ = true;
  if (!error.isEmpty()) {
    // The row stays as it was.
    kv::MessageBox(this, error, kv::kMbOk | kv::kMbIconStop);
    reject();
    return;
  }
  for (const fennick::NetItem& machine : list.machines) {
    auto* row = new QTreeWidgetItem(ui_->machineList,
                                    {QString::fromStdString(machine.name), QString::fromStdString(machine.comment)});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, all_ || preselected_.count(machine.name) != 0 ? Qt::Checked : Qt::Unchecked);
  }
  QString status = QStringLiteral("%1 machine(s)").arg(list.machines.size());
  // An empty list with a reason reads "0 machine(s): reason"; OK is enabled for it too, so Chosen
  // may return nothing.
  if (list.machines.empty() && !list.whyEmpty.empty())
    status += QStringLiteral(": %1").arg(QString::fromStdString(list.whyEmpty));
  ui_->statusLabel->setText(status);
  OkButton()->setEnabled(true);
}

std::vector<fennick::NetItem> CListNetitemDialog::Chosen() const {
  std::vector<fennick::NetItem> chosen;
  for (int i = 0; i < ui_->machineList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = ui_->machineList->topLevelItem(i);
    if (row->checkState(0) == Qt::Checked) chosen.push_back({row->text(0).toStdString(), row->text(1).toStdString()});
  }
  return chosen;
}

int CListNetitemDialog::Listed() const { return ui_->machineList->topLevelItemCount(); }
