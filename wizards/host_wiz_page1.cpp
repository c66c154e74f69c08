#include "wizards/host_wiz_page1.h"

#include <QFileDialog>
#include <QHeaderView>
#include <set>

#include "platform/ui/message_box.h"
#include "ui_host_wiz_page1.h"
#include "wizards/fennick_module.h"
#include "wizards/import_grid_dialog.h"
#include "wizards/list_netitem_dialog.h"
#include "wizards/search_progress_dialog.h"

namespace {

constexpr int kSourceRole = Qt::UserRole;

}  // namespace

CHostWizPage1::CHostWizPage1() : ui_(std::make_unique<Ui::HostWizPage1>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  ui_->sourcesList->header()->setSectionResizeMode(QHeaderView::Interactive);
  ui_->sourcesList->header()->resizeSection(0, 190);
  connect(ui_->selectAllButton, &QPushButton::clicked, this, [this] { OnSelectAll(true); });
  connect(ui_->clearAllButton, &QPushButton::clicked, this, [this] { OnSelectAll(false); });
  connect(ui_->browseButton, &QPushButton::clicked, this, &CHostWizPage1::OnBrowse);
  connect(ui_->renameButton, &QPushButton::clicked, this, &CHostWizPage1::OnRename);
  connect(ui_->loadFileButton, &QPushButton::clicked, this, &CHostWizPage1::OnLoadFile);
  connect(ui_->removeButton, &QPushButton::clicked, this, &CHostWizPage1::OnRemove);
  connect(ui_->sourcesList, &QTreeWidget::itemDoubleClicked, this, [this] { OnBrowse(); });
  connect(ui_->sourcesList, &QTreeWidget::itemChanged, this, &CHostWizPage1::OnItemChanged);
  connect(ui_->sourcesList, &QTreeWidget::itemSelectionChanged, this, &CHostWizPage1::UpdateButtons);
  UpdateButtons();
  // The domains come from a worker: asking the network may take a while.
  if (const auto& make = fennick::Module::Get().domainSource) domainSource_ = make();
  if (domainSource_) {
    domainLister_ = std::thread([this, source = domainSource_] {
      fennick::DomainList list = source->Domains();
      QMetaObject::invokeMethod(
          this, [this, list = std::move(list)] { AddDomains(list); }, Qt::QueuedConnection);
    });
  } else {
    domainsListed_ = true;
  }
}

CHostWizPage1::~CHostWizPage1() {
  if (domainLister_.joinable()) domainLister_.join();
}

void CHostWizPage1::AddDomains(const fennick::DomainList& list) {
  if (domainLister_.joinable()) domainLister_.join();
  domainsListed_ = true;
  updating_ = true;
  int place = 0;
  for (const std::string& domain : list.domains) {
    sources_.push_back(std::make_unique<Source>(Source{{}, domain, {}}));
    const QString name = QString::fromStdString(domain);
    // Domains stand above the files the user may have loaded meanwhile.
    auto* row = new QTreeWidgetItem({name, QStringLiteral("domain %1").arg(name)});
    ui_->sourcesList->insertTopLevelItem(place++, row);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    row->setData(0, kSourceRole, static_cast<unsigned>(sources_.size() - 1));
    row->setCheckState(0, Qt::Unchecked);
  }
  updating_ = false;
  UpdateButtons();
  // A source that is missing says why, on the page where the user looks
  // for it.
  QStringList notes;
  for (const std::string& note : list.notes) notes << QString::fromStdString(note);
  const QString error = QString::fromStdString(list.error);
  if (!error.isEmpty()) notes << QStringLiteral("No network domains: %1.").arg(error);
  ui_->notesLabel->setText(notes.join(QLatin1Char('\n')));
  ui_->notesLabel->setVisible(!notes.isEmpty());
  // Files still work when no domain answers.
  if (!error.isEmpty()) {
    kv::MessageBox(this, QStringLiteral("Can't get domain list: %1.").arg(error), kv::kMbOk | kv::kMbIconStop);
  }
}

CHostWizPage1::Source& CHostWizPage1::SourceOf(QTreeWidgetItem* row) {
  return *sources_.at(row->data(0, kSourceRole).toUInt());
}

void CHostWizPage1::SetStateFromChoice(QTreeWidgetItem* row) {
  if (!SourceOf(row).domain.empty()) return;
  const fennick::ImportTable& table = SourceOf(row).table;
  const size_t rows = fennick::ParseImport(table.text, table.separator).rows.size();
  const size_t chosen = table.chosenLines.size();
  updating_ = true;
  row->setCheckState(0, chosen == 0 ? Qt::Unchecked : chosen >= rows ? Qt::Checked : Qt::PartiallyChecked);
  updating_ = false;
  UpdateButtons();
}

bool CHostWizPage1::LoadFile(const QString& path) {
  fennick::ImportTable table;
  table.path = path;
  CImportGridDialog grid(table, this);
  if (grid.exec() != QDialog::Accepted) return false;
  AddFile(std::move(table));
  return true;
}

void CHostWizPage1::AddFile(fennick::ImportTable table) {
  const QString path = table.path;
  sources_.push_back(std::make_unique<Source>(Source{std::move(table), {}, {}}));
  updating_ = true;
  auto* row = new QTreeWidgetItem(ui_->sourcesList, {path, QStringLiteral("file %1").arg(path)});
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
  row->setData(0, kSourceRole, static_cast<unsigned>(sources_.size() - 1));
  updating_ = false;
  ui_->sourcesList->setCurrentItem(row);
  ui_->sourcesList->scrollToItem(row);
  SetStateFromChoice(row);
  emit completeChanged();
}

void CHostWizPage1::OnLoadFile() {
  const QString path = QFileDialog::getOpenFileName(
      this, QString(), QString(),
      QStringLiteral("Comma Separated Values File (*.csv *.txt);;Tab Separated Values File (*.txt);;All Files (*)"));
  if (!path.isEmpty()) LoadFile(path);
}

void CHostWizPage1::OnBrowse() {
  QTreeWidgetItem* row = ui_->sourcesList->currentItem();
  if (row == nullptr) return;
  if (!SourceOf(row).domain.empty()) {
    BrowseDomain(row);
    return;
  }
  fennick::ImportTable copy = SourceOf(row).table;
  CImportGridDialog grid(copy, this);
  if (grid.exec() != QDialog::Accepted) return;
  SourceOf(row).table = std::move(copy);
  SetStateFromChoice(row);
  emit completeChanged();
}

void CHostWizPage1::BrowseDomain(QTreeWidgetItem* row) {
  Source& source = SourceOf(row);
  if (!domainSource_) return;
  std::set<std::string> preselected;
  for (const fennick::NetItem& machine : source.choice) preselected.insert(machine.name);
  CListNetitemDialog browse(domainSource_, source.domain, preselected,
                            source.choice.empty() && row->checkState(0) == Qt::Checked, this);
  if (browse.exec() != QDialog::Accepted) return;
  std::vector<fennick::NetItem> chosen = browse.Chosen();
  const bool some = !chosen.empty() && static_cast<int>(chosen.size()) < browse.Listed();
  source.choice = some ? std::move(chosen) : std::vector<fennick::NetItem>{};
  updating_ = true;
  row->setCheckState(0, some ? Qt::PartiallyChecked : browse.Chosen().empty() ? Qt::Unchecked : Qt::Checked);
  updating_ = false;
  UpdateButtons();
  emit completeChanged();
}

void CHostWizPage1::OnSelectAll(bool check) {
  for (int i = 0; i < ui_->sourcesList->topLevelItemCount(); ++i) {
    ui_->sourcesList->topLevelItem(i)->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
  }
}

void CHostWizPage1::OnRemove() {
  qDeleteAll(ui_->sourcesList->selectedItems());
  UpdateButtons();
  emit completeChanged();
}

void CHostWizPage1::OnRename() {
  if (QTreeWidgetItem* row = ui_->sourcesList->currentItem()) ui_->sourcesList->editItem(row, 0);
}

void CHostWizPage1::OnItemChanged(QTreeWidgetItem* row, int column) {
  if (updating_ || column != 0) return;
  updating_ = true;
  if (row->text(0).trimmed().isEmpty()) {  // no empty names
    const Source& source = SourceOf(row);
    row->setText(0, source.domain.empty() ? source.table.path : QString::fromStdString(source.domain));
  }
  // The user checked or unchecked the row: all its lines, or none; the
  // other selected rows follow.
  const Qt::CheckState state = row->checkState(0);
  std::vector<QTreeWidgetItem*> rows{row};
  if (row->isSelected()) {
    for (QTreeWidgetItem* other : ui_->sourcesList->selectedItems()) {
      if (other != row) rows.push_back(other);
    }
  }
  for (QTreeWidgetItem* each : rows) {
    if (state == Qt::PartiallyChecked) break;
    each->setCheckState(0, state);
    if (!SourceOf(each).domain.empty()) {
      SourceOf(each).choice.clear();  // checked whole, or not at all
      continue;
    }
    fennick::ImportTable& table = SourceOf(each).table;
    table.chosenLines.clear();
    if (state == Qt::Checked) {
      for (const fennick::ImportRow& line : fennick::ParseImport(table.text, table.separator).rows) {
        table.chosenLines.push_back(line.line);
      }
    }
  }
  updating_ = false;
  UpdateButtons();
  emit completeChanged();
}

void CHostWizPage1::UpdateButtons() {
  int checked = 0;
  int unchecked = 0;
  const int count = ui_->sourcesList->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    const Qt::CheckState state = ui_->sourcesList->topLevelItem(i)->checkState(0);
    state == Qt::Unchecked ? ++unchecked : ++checked;
  }
  const bool selected = !ui_->sourcesList->selectedItems().isEmpty();
  ui_->selectAllButton->setEnabled(count > 0 && checked < count);
  ui_->clearAllButton->setEnabled(count > 0 && unchecked < count);
  ui_->browseButton->setEnabled(selected);
  ui_->renameButton->setEnabled(selected);
  ui_->removeButton->setEnabled(selected);
}

bool CHostWizPage1::IsComplete() const {
  for (int i = 0; i < ui_->sourcesList->topLevelItemCount(); ++i) {
    if (ui_->sourcesList->topLevelItem(i)->checkState(0) != Qt::Unchecked) return true;
  }
  return false;
}

bool CHostWizPage1::OnWizardNext() {
  auto& groups = fennick::Module::Get().machineGroups;
  groups.clear();
  std::vector<std::string> search;
  for (int i = 0; i < ui_->sourcesList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ui_->sourcesList->topLevelItem(i);
    if (row->checkState(0) == Qt::Unchecked) continue;
    const Source& source = SourceOf(row);
    if (!source.domain.empty()) {
      if (row->checkState(0) == Qt::PartiallyChecked) {
        // The machines chosen one by one, under the row's name.
        fennick::MachineGroup group{row->text(0).toStdString(), {}};
        for (const fennick::NetItem& machine : source.choice) group.machines.push_back({machine.name, machine.comment});
        groups.push_back(std::move(group));
      } else {
        // A domain checked whole is searched; its group takes its name.
        search.push_back(source.domain);
      }
      continue;
    }
    const fennick::ImportTable& table = source.table;
    groups.push_back({row->text(0).toStdString(),
                      fennick::ChosenMachines(table, fennick::ParseImport(table.text, table.separator))});
  }
  if (search.empty() || !domainSource_) return true;
  CSearchProgressDialog progress(domainSource_, search, this);
  if (progress.exec() != QDialog::Accepted) return false;
  groups.insert(groups.end(), progress.Groups().begin(), progress.Groups().end());
  return true;
}
