// The control stand-ins every window is built from, with sample data.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "core/dialogs/flat_buttons/std_button.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_caption.h"
#include "platform/ui/kv_flat_combo_box.h"
#include "platform/ui/kv_flat_tab_ctrl.h"
#include "platform/ui/kv_hyper_link.h"
#include "platform/ui/kv_list_ctrl.h"
#include "platform/ui/kv_shell.h"
#include "platform/ui/kv_tree_ctrl.h"
#include "tools/screenshots/shots.h"

namespace {

// Builds two pictures: a window with one of each control filled with sample content, and the
// computer picker with one machine selected. The helpers for the list and the tree give both model
// and control the window as parent, so Qt deletes them along with it. Each shot returns its top
// widget in a unique_ptr and keeps no other hold on what it made.
QWidget* SampleList(QWidget* parent) {
  auto* model = new QStandardItemModel(0, 3, parent);
  model->setHorizontalHeaderLabels({"Description", "Address", "Status"});
  const char* rows[][3] = {{"Web front page", "www.example.org", "OK"},
                           {"Mail relay", "mail.example.org", "Error"},
                           {"Database", "db01.lab", "OK"},
                           {"File share space", "files.lab", "Not checked"},
                           {"Backup job", "backup.lab", "Checking"}};
  for (const auto& r : rows) {
    model->appendRow({new QStandardItem(r[0]), new QStandardItem(r[1]), new QStandardItem(r[2])});
  }
  // The list is given the sorter, not the model itself, and before the widths, the sort and the
  // selection, which concern columns and rows it has only from then on.
  auto* sorter = new kv::CKvSortClass(parent);
  sorter->setSourceModel(model);
  auto* list = new kv::CKvListCtrl(parent);
  list->setModel(sorter);
  list->SetExtendedStyle(kv::kLvsExFullRowSelect | kv::kLvsExGridLines);
  list->ApplyColumnWidths({150, 140, 90});
  list->SortByColumn(0, true);
  // The row is counted after the sort. In alphabetical order the descriptions begin with Backup
  // job and Database, so row 1 is Database and not Mail relay, the second entry of the table.
  list->selectRow(1);
  return list;
}

// The items are joined from the leaves up, and only the root goes to the model. appendRow() hands
// each item over to its new parent, so deleting the model frees the whole tree.
QWidget* SampleTree(QWidget* parent) {
  auto* model = new QStandardItemModel(parent);
  auto* root = new QStandardItem(kv::Icon(133), "All checks");
  auto* web = new QStandardItem(kv::Icon(133), "Web servers");
  web->appendRow(new QStandardItem(kv::Icon(149), "www.example.org"));
  web->appendRow(new QStandardItem(kv::Icon(149), "shop.example.org"));
  auto* lab = new QStandardItem(kv::Icon(133), "Lab");
  lab->appendRow(new QStandardItem(kv::Icon(149), "db01.lab"));
  root->appendRow(web);
  root->appendRow(lab);
  model->appendRow(root);
  auto* tree = new kv::CKvTreeCtrl(parent);
  tree->setModel(model);
  // Expansion belongs to the view and not to the items, so the model has to be set first.
  tree->ExpandAll();
  return tree;
}

}  // namespace

CORVANE_SHOT(controls) {
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());

  auto* caption = new kv::CKvCaption(window.get());
  caption->SetText("Checks");
  layout->addWidget(caption);

  auto* panes = new QHBoxLayout;
  auto* tree = SampleTree(window.get());
  tree->setMinimumWidth(200);
  panes->addWidget(tree);
  // Stretch 1 against the tree's 0 sends spare width to the list.
  panes->addWidget(SampleList(window.get()), 1);
  layout->addLayout(panes);

  auto* tabs = new kv::CKvFlatTabCtrl(window.get());
  tabs->InsertItem(0, "Information", "What the check found");
  tabs->InsertItem(1, "Log", "The log of the checks");
  tabs->InsertItem(2, "Statistics", "Failures and recoveries");
  layout->addWidget(tabs);

  auto* buttons = new QGroupBox("Flat buttons (every kind, then check all, uncheck all, invert)", window.get());
  auto* grid = new QHBoxLayout(buttons);
  // Runs over the plain numbers from 0 to kKinds - 1, so the row of buttons follows the range of
  // the button class. kNoIcon is the one value passed over.
  for (int kind = 0; kind < tesselui::CStdButton::kKinds; ++kind) {
    if (kind == tesselui::CStdButton::kNoIcon) continue;
    auto* button = new tesselui::CStdButton(buttons);
    button->SetType(kind);
    grid->addWidget(button);
  }
  // Types 0, 1 and 2 have to match the order named in the title of the box: check all, uncheck
  // all, invert.
  for (int kind = 0; kind < 3; ++kind) {
    auto* check = new tesselui::CStdCheckButton(buttons);
    check->SetType(kind);
    grid->addWidget(check);
  }
  // Takes up the rest of the row, which keeps the buttons together at its start.
  grid->addStretch();
  layout->addWidget(buttons);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Host:", window.get()));
  auto* combo = new kv::CKvFlatComboBox(window.get());
  combo->setEditable(true);
  combo->addItems({"www.example.org", "db01.lab"});
  combo->setMinimumWidth(180);
  row->addWidget(combo);
  auto* browse = new tesselui::CStdButton(window.get());
  browse->SetType(tesselui::CStdButton::kComputer);
  row->addWidget(browse);
  row->addSpacing(20);
  auto* link = new kv::CKvHyperLink(window.get());
  link->SetURL("https://www.example.org/corvane");
  row->addWidget(link);
  row->addStretch();
  layout->addLayout(row);

  window->resize(760, 420);
  return window;
}

CORVANE_SHOT(computer_picker) {
  auto picker = std::make_unique<kv::ComputerPicker>(
      "Browse for network machine", QStringList{"build-01", "localhost", "db01.lab", "files.lab", "printer-2"});
  // Found by object name, so this string must stay equal to the name the picker gives its list.
  auto* list = picker->findChild<QListView*>("computerList");
  // Rows count from 0, so with the names kept in the order given, row 2 is db01.lab.
  list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
  return picker;
}
