#include "wizards/prop_wiz_page1.h"

#include "core/dialogs/flat_buttons/std_button.h"
#include "ui_prop_wiz_page1.h"
#include "wizards/fennick_module.h"

namespace {

struct TypeEntry {
  const char* label;
  int type;
};

// No add-ins: their settings are theirs alone.
const TypeEntry kCheckTypes[] = {{"Ping", 1},       {"TCP/IP Port", 2},      {"FTP file", 3},   {"HTTP URL", 4},
                                 {"Disk space", 5}, {"External command", 6}, {"Database", 7},   {"Script", 8},
                                 {"Process", 10},   {"EventLog record", 11}, {"NT service", 12}};
const TypeEntry kAlertTypes[] = {{"Command", 1},        {"E-Mail", 2},
                                 {"Play sound", 0},     {"Write to SysLog", 3},
                                 {"Script", 4},         {"Write to NT event log file", 6},
                                 {"Reboot machine", 7}, {"Restart NT service", 8}};

template <size_t N>
void Fill(QListWidget& list, const TypeEntry (&types)[N]) {
  for (const TypeEntry& entry : types) {
    auto* item = new QListWidgetItem(QString::fromLatin1(entry.label), &list);
    item->setData(Qt::UserRole, entry.type);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

// how: 0 tick all, 1 untick all, 2 invert.
void TickAll(QListWidget& list, int how) {
  for (int i = 0; i < list.count(); ++i) {
    QListWidgetItem* item = list.item(i);
    const bool on = how == 0 || (how == 2 && item->checkState() != Qt::Checked);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

}  // namespace

CPropWizPage1::CPropWizPage1(int fixedMode, QString caption, int helpContext)
    : ui_(std::make_unique<Ui::PropWizPage1>()), caption_(std::move(caption)), helpContext_(helpContext) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  Fill(*ui_->checkTypeList, kCheckTypes);
  Fill(*ui_->alertTypeList, kAlertTypes);
  const struct {
    tesselui::CStdCheckButton* button;
    QListWidget* list;
    int how;
  } buttons[] = {{ui_->checkAllChecks, ui_->checkTypeList, 0},   {ui_->uncheckAllChecks, ui_->checkTypeList, 1},
                 {ui_->invertChecks, ui_->checkTypeList, 2},     {ui_->checkAllAlerts, ui_->alertTypeList, 0},
                 {ui_->uncheckAllAlerts, ui_->alertTypeList, 1}, {ui_->invertAlerts, ui_->alertTypeList, 2}};
  for (const auto& entry : buttons) {
    entry.button->SetType(entry.how);
    connect(entry.button, &QAbstractButton::clicked, this, [this, entry] {
      TickAll(*entry.list, entry.how);
      emit completeChanged();
    });
  }
  for (QListWidget* list : {ui_->checkTypeList, ui_->alertTypeList}) {
    connect(list, &QListWidget::itemChanged, this,
            [this, list](QListWidgetItem* item) { OnItemChanged(list, list->row(item)); });
  }
  connect(ui_->modeCombo, &QComboBox::currentIndexChanged, this, &CPropWizPage1::OnModeChanged);
  ui_->modeCombo->setCurrentIndex(fixedMode == 1 ? 1 : 0);
  if (fixedMode != -1) {
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->changeLabel, ui_->modeCombo, ui_->propertyLabel}) w->hide();
  }
  if (fixedMode == 0) {
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->alertTypeList, ui_->checkAllAlerts, ui_->uncheckAllAlerts,
                                                      ui_->invertAlerts}) {
      w->hide();
    }
    // The check types take the room of the alert types.
    ui_->alertSpacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui_->listsLayout->setStretch(0, 1);
    ui_->listsLayout->setStretch(1, 0);
  }
  OnModeChanged();
}

CPropWizPage1::~CPropWizPage1() = default;

void CPropWizPage1::OnModeChanged() {
  const bool alerts = ui_->modeCombo->currentIndex() == 1;
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->alertTypeList, ui_->checkAllAlerts, ui_->uncheckAllAlerts,
                                                    ui_->invertAlerts}) {
    w->setEnabled(alerts);
  }
  emit completeChanged();
}

void CPropWizPage1::OnItemChanged(QListWidget* list, int row) {
  if (updating_) return;
  // A selected row's box sets that of every selected row.
  QListWidgetItem* item = list->item(row);
  if (item->isSelected()) {
    updating_ = true;
    for (QListWidgetItem* other : list->selectedItems()) other->setCheckState(item->checkState());
    updating_ = false;
  }
  emit completeChanged();
}

std::vector<int> CPropWizPage1::Ticked(const QListWidget& list) {
  std::vector<int> types;
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i)->checkState() == Qt::Checked) types.push_back(list.item(i)->data(Qt::UserRole).toInt());
  }
  return types;
}

bool CPropWizPage1::IsComplete() const {
  if (Ticked(*ui_->checkTypeList).empty()) return false;
  return ui_->modeCombo->currentIndex() == 0 || !Ticked(*ui_->alertTypeList).empty();
}

bool CPropWizPage1::OnWizardNext() {
  fennick::Module& module = fennick::Module::Get();
  module.changeMode = ui_->modeCombo->currentIndex();
  module.checkTypes = Ticked(*ui_->checkTypeList);
  module.alertTypes = module.changeMode == 1 ? Ticked(*ui_->alertTypeList) : std::vector<int>{};
  return true;
}

void CPropWizPage1::SetExplanation(const QString& text) { ui_->explanationLabel->setText(text); }
