/*
 * Shows the properties the selected items have in common, lets the user change them and writes the
 * changes on Finish. Entering the step builds common_ from the keys in Module; the list shows its
 * bag through ChangeColours, which reads the state of each property from the same common_.
 * OnChange and OnUndo edit only common_, then refresh the list and the buttons. The items
 * themselves are touched only by OnWizardFinish.
 */
#include "wizards/prop_wiz_page3.h"

#include <QGuiApplication>
#include <QMenu>
#include <atomic>

#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/model/global_manager.h"
#include "platform/ui/message_box.h"
#include "ui_prop_wiz_page3.h"
#include "wizards/fennick_module.h"
#include "wizards/property_editors.h"

using fennick::Module;

namespace fennick {

uint32_t ChangeColours::IdAt(int row) const {
  // The cast holds because the page sets the property list's own model as source. An identity
  // proxy keeps row numbers, so row needs no mapping.
  return static_cast<const tesselui::PropertyListModel*>(sourceModel())->IdAt(row);
}

QVariant ChangeColours::data(const QModelIndex& index, int role) const {
  if (index.isValid()) {
    const uint32_t id = IdAt(index.row());
    if (role == Qt::ForegroundRole) {
      // Changed is asked before Same: a property that differed and was then given a value is blue,
      // not grey.
      if (common_.Changed(id)) return QColor(100, 100, 255);
      if (!common_.Same(id)) return QColor(150, 150, 150);
    }
    // The bag holds the first item's value even where the others differ, so showing it would pass
    // it off as common to all.
    if (role == Qt::DisplayRole && index.column() == 1 && !common_.Changed(id) && !common_.Same(id)) return QString();
  }
  return QIdentityProxyModel::data(index, role);
}

}  // namespace fennick

CPropWizPage3::CPropWizPage3() : ui_(std::make_unique<Ui::PropWizPage3>()) {
  ui_->setupUi(this);
  SetTemplateId(kTemplateId);
  colours_ = new fennick::ChangeColours(common_, this);
  colours_->setSourceModel(&ui_->propertyList->Model());
  // setModel gives the view a new selection model, so the selectionChanged connection further down
  // must come after it.
  ui_->propertyList->setModel(colours_);
  connect(ui_->changeButton, &QPushButton::clicked, this, &CPropWizPage3::OnChange);
  connect(ui_->undoButton, &QPushButton::clicked, this, &CPropWizPage3::OnUndo);
  connect(ui_->propertyList, &QAbstractItemView::doubleClicked, this, &CPropWizPage3::OnChange);
  connect(ui_->propertyList, &QWidget::customContextMenuRequested, this, &CPropWizPage3::OnContextMenu);
  connect(ui_->propertyList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CPropWizPage3::UpdateButtons);
  UpdateButtons();
}

CPropWizPage3::~CPropWizPage3() = default;

void CPropWizPage3::OnSetActive() {
  Module& module = Module::Get();
  if (module.Current() != nullptr) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Build starts from nothing, so every entry into the step drops earlier changes. OnWizardBack
    // asks the user for that reason.
    common_.Build(*module.Current(), static_cast<fennick::ChangeMode>(module.changeMode), module.selection);
    QGuiApplication::restoreOverrideCursor();
  }
  ShowProperties();
  emit completeChanged();
}

void CPropWizPage3::ShowProperties() {
  // The selection is remembered by property id, since a row number need not mean the same property
  // once the list is filled again.
  const uint32_t selected = SelectedId();
  ui_->propertyList->SetProperties(common_.Bag());
  if (selected != 0) SelectProperty(selected);
  colours_->Refresh();
  UpdateButtons();
}

uint32_t CPropWizPage3::SelectedId() const {
  const QModelIndexList rows = ui_->propertyList->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : colours_->IdAt(rows.front().row());
}

void CPropWizPage3::SelectProperty(uint32_t id) {
  for (int row = 0; row < colours_->rowCount(); ++row) {
    if (colours_->IdAt(row) == id) {
      ui_->propertyList->selectRow(row);
      return;
    }
  }
}

void CPropWizPage3::UpdateButtons() {
  const uint32_t id = SelectedId();
  ui_->changeButton->setEnabled(id != 0);
  ui_->undoButton->setEnabled(id != 0 && common_.Changed(id));
}

void CPropWizPage3::OnChange() {
  const uint32_t id = SelectedId();
  if (id == 0) return;
  const _data::BaseData& bag = common_.Bag();
  // False when the items differ and no value has been entered yet: the bag then has only the first
  // item's value.
  const bool show = common_.Changed(id) || common_.Same(id);
  const QString caption = QStringLiteral("Change Property \"%1\"").arg(QString::fromStdString(bag.GetPropertyName(id)));
  // In TypeOf, bit 1 marks a number and bit 2 a text. A property with both is edited here as a
  // number.
  if ((bag.TypeOf(id) & 1) != 0) {
    CNumericPropertyDialog editor(bag.GetNumberProp(id), show, caption, this);
    if (editor.exec() != QDialog::Accepted) return;
    common_.Change(editor.Property());
  } else {
    const _data::StringProperty property = bag.GetStringProp(id);
    CStringPropertyDialog editor(property, show, property.longText, caption, this);
    if (editor.exec() != QDialog::Accepted) return;
    common_.Change(id, editor.Property());
  }
  ShowProperties();
  emit completeChanged();
}

void CPropWizPage3::OnUndo() {
  // Without a selected row the id is 0; Undo ignores an id that has no change.
  common_.Undo(SelectedId());
  ShowProperties();
  emit completeChanged();
}

void CPropWizPage3::OnContextMenu(const QPoint& pos) {
  const QModelIndex at = ui_->propertyList->indexAt(pos);
  if (!at.isValid()) return;
  // The clicked row is selected first because OnChange and OnUndo act on the selected property,
  // not on a position.
  ui_->propertyList->selectRow(at.row());
  QMenu menu(this);
  QAction* change = menu.addAction(QStringLiteral("&Change property"));
  QAction* undo = menu.addAction(QStringLiteral("&Undo"));
  undo->setEnabled(common_.Changed(SelectedId()));
  QAction* chosen = menu.exec(ui_->propertyList->viewport()->mapToGlobal(pos));
  // A menu closed without a choice returns null, which equals neither action.
  if (chosen == change) OnChange();
  if (chosen == undo) OnUndo();
}

bool CPropWizPage3::OnWizardBack() {
  if (!common_.AnyChanged()) return true;
  return kv::MessageBox(this, QStringLiteral("All changed you made will be lost. Do you really want to go back ?"),
                        kv::kMbYesNo | kv::kMbIconQuestion) == kv::kIdYes;
}

bool CPropWizPage3::OnWizardFinish() {
  Module& module = Module::Get();
  if (module.Current() == nullptr) return false;
  // Atomic, so the progress callback can read the count while Apply stores it.
  std::atomic<int> written{0};
  const auto total = static_cast<std::uint32_t>(module.selection.size());
  {
    tesselui::CWaitState wait(
        QStringLiteral("updating selected items, please wait..."),
        [&](std::uint32_t call, void*) { return call == 0 ? total : static_cast<std::uint32_t>(written.load()); },
        nullptr, this);
    wait.Run([&] {
      written_ = common_.Apply(*module.Current(), static_cast<fennick::ChangeMode>(module.changeMode), module.selection,
                               &written);
    });
  }
  return true;
}
