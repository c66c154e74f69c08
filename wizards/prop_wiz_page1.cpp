/*
 * Lets the user tick check types and alert types in two lists and hands the choice to the later
 * steps through the shared Module. The constructor fills the lists, adds the add-ins if asked, and
 * hides what a fixed mode leaves no choice about. Each change of a tick or of the mode emits
 * completeChanged, so that IsComplete is asked again. OnWizardNext then writes mode, types and
 * add-in names into Module, where the second step reads them.
 */
#include "wizards/prop_wiz_page1.h"

#include <algorithm>

#include "core/dialogs/flat_buttons/std_button.h"
#include "core/model/custom_modules_manager.h"
#include "system/error.h"
#include "ui_prop_wiz_page1.h"
#include "wizards/fennick_module.h"

namespace {

// An add-in row keeps its registry name beside its type.
constexpr int kAddinRole = Qt::UserRole + 1;
// The built-in tables below leave out check type 9 and alert type 5, so these numbers mean an
// add-in and nothing else. All add-ins of a kind share the one type; kAddinRole tells them apart.
constexpr int kAddinCheckType = 9;
constexpr int kAddinAlertType = 5;

struct TypeEntry {
  const char* label;
  int type;
};

// The built-in types; the registered add-ins follow where the wizard asks.
const TypeEntry kCheckTypes[] = {{"Ping", 1},       {"TCP/IP Port", 2},      {"FTP file", 3},   {"HTTP URL", 4},
                                 {"Disk space", 5}, {"External command", 6}, {"Database", 7},   {"Script", 8},
                                 {"Process", 10},   {"EventLog record", 11}, {"NT service", 12}};
const TypeEntry kAlertTypes[] = {{"Command", 1},        {"E-Mail", 2},
                                 {"Play sound", 0},     {"Write to SysLog", 3},
                                 {"Script", 4},         {"Write to NT event log file", 6},
                                 {"Reboot machine", 7}, {"Restart NT service", 8}};

// N is deduced from the array, so a type added to a table gets its row without a count to keep up.
template <size_t N>
void Fill(QListWidget& list, const TypeEntry (&types)[N]) {
  for (const TypeEntry& entry : types) {
    auto* item = new QListWidgetItem(QString::fromLatin1(entry.label), &list);
    item->setData(Qt::UserRole, entry.type);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a box only for an item that has a check state, so the flag alone would not show
    // one.
    item->setCheckState(Qt::Unchecked);
  }
}

// The registered add-ins of a kind that have a name to show, in the
// registry's order, as rows of type type.
void FillAddins(QListWidget& list, tagComponentType kind, int type) {
  std::vector<std::string> names;
  try {
    CCustomModulesManager::GetAddinList(kind, names);
  } catch (const std_error::Error&) {
    return;  // the registry cannot be read: the built-in types alone
  }
  for (const std::string& name : names) {
    std::string display;
    try {
      display = CCustomModulesManager::GetAddinRegName(kind, name.c_str());
    } catch (const std_error::Error&) {
      // One add-in that cannot be read costs only its own row; the loop goes on with the next.
      continue;  // no name: no row
    }
    if (display.empty()) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(display), &list);
    item->setData(Qt::UserRole, type);
    // Only add-in rows carry this role. TickedAddins relies on that to pass over the built-in
    // types.
    item->setData(kAddinRole, QString::fromStdString(name));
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

CPropWizPage1::CPropWizPage1(int fixedMode, QString caption, int helpContext, bool listAddins)
    : ui_(std::make_unique<Ui::PropWizPage1>()), caption_(std::move(caption)), helpContext_(helpContext) {
  // Creates the widgets, so it comes before anything that uses ui_'s lists and buttons.
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  Fill(*ui_->checkTypeList, kCheckTypes);
  Fill(*ui_->alertTypeList, kAlertTypes);
  if (listAddins) {
    FillAddins(*ui_->checkTypeList, ctCheckAddin, kAddinCheckType);
    FillAddins(*ui_->alertTypeList, ctAlertAddin, kAddinAlertType);
  }
  const struct {
    tesselui::CStdCheckButton* button;
    QListWidget* list;
    int how;
  } buttons[] = {{ui_->checkAllChecks, ui_->checkTypeList, 0},   {ui_->uncheckAllChecks, ui_->checkTypeList, 1},
                 {ui_->invertChecks, ui_->checkTypeList, 2},     {ui_->checkAllAlerts, ui_->alertTypeList, 0},
                 {ui_->uncheckAllAlerts, ui_->alertTypeList, 1}, {ui_->invertAlerts, ui_->alertTypeList, 2}};
  for (const auto& entry : buttons) {
    // One number serves both as the button's type and as TickAll's how, so the two numberings must
    // stay in step.
    entry.button->SetType(entry.how);
    // entry is captured by value because the buttons array is gone once the constructor returns,
    // while the clicks come later.
    connect(entry.button, &QAbstractButton::clicked, this, [this, entry] {
      TickAll(*entry.list, entry.how);
      emit completeChanged();
    });
  }
  // Connected after the lists are filled, so adding the rows does not run OnItemChanged.
  for (QListWidget* list : {ui_->checkTypeList, ui_->alertTypeList}) {
    connect(list, &QListWidget::itemChanged, this,
            [this, list](QListWidgetItem* item) { OnItemChanged(list, list->row(item)); });
  }
  connect(ui_->modeCombo, &QComboBox::currentIndexChanged, this, &CPropWizPage1::OnModeChanged);
  // Index 1 is alerts and 0 is checks; -1, the user's choice, starts at checks as well.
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
  // The combo signals only when its index changes. If it was at 0 already, nothing has set the
  // enabled state of the alert widgets yet, so it is done here.
  OnModeChanged();
}

CPropWizPage1::~CPropWizPage1() = default;

// Alert ticks are kept while the list is disabled: switching to checks and back loses none.
// IsComplete and OnWizardNext leave them out of account in mode 0.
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
    // Setting the other boxes emits itemChanged again, at once and from within this loop. The flag
    // makes those nested calls return, so that ticking one of three selected rows sets the other
    // two and emits completeChanged once.
    updating_ = true;
    for (QListWidgetItem* other : list->selectedItems()) other->setCheckState(item->checkState());
    updating_ = false;
  }
  emit completeChanged();
}

// Gives the types in row order. With Ping and two add-in checks ticked the result is {1, 9}. The
// steady order lets the second step compare the vectors to see whether the choice changed.
std::vector<int> CPropWizPage1::Ticked(const QListWidget& list) {
  std::vector<int> types;
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i)->checkState() != Qt::Checked) continue;
    const int type = list.item(i)->data(Qt::UserRole).toInt();
    // Two add-ins ticked: their type once.
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

std::vector<std::string> CPropWizPage1::TickedAddins(const QListWidget& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.count(); ++i) {
    const QVariant name = list.item(i)->data(kAddinRole);
    // A built-in row has no kAddinRole data, so its QVariant is invalid and no name is added.
    if (list.item(i)->checkState() == Qt::Checked && name.isValid()) names.push_back(name.toString().toStdString());
  }
  return names;
}

bool CPropWizPage1::IsComplete() const {
  // Check types are needed in alert mode too, because the second step filters the checks by them
  // before it looks at their alerts.
  if (Ticked(*ui_->checkTypeList).empty()) return false;
  return ui_->modeCombo->currentIndex() == 0 || !Ticked(*ui_->alertTypeList).empty();
}

bool CPropWizPage1::OnWizardNext() {
  fennick::Module& module = fennick::Module::Get();
  module.changeMode = ui_->modeCombo->currentIndex();
  module.checkTypes = Ticked(*ui_->checkTypeList);
  // In mode 0 the alert choice is passed on empty, so ticks left in the disabled list neither
  // reach the later steps nor make the second one rebuild its tree.
  module.alertTypes = module.changeMode == 1 ? Ticked(*ui_->alertTypeList) : std::vector<int>{};
  module.checkAddins = TickedAddins(*ui_->checkTypeList);
  module.alertAddins = module.changeMode == 1 ? TickedAddins(*ui_->alertTypeList) : std::vector<std::string>{};
  return true;
}

void CPropWizPage1::SetExplanation(const QString& text) { ui_->explanationLabel->setText(text); }
