/*
 * Shows names and values in three tabbed lists and hands out the selected names as "%name%" text,
 * by clipboard or by drag. Refresh refills the lists and then adjusts the tabs; a change of tab
 * goes through ShowList, which keeps the tab strip, the stacked list and the copy button in step.
 * Copying and dragging share GetFormatedName, which reads the list now shown. The check list is
 * filled from the check pointer, which each Refresh reads again.
 */
#include "core/dialogs/environment/environment_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QStandardItemModel>
#include <algorithm>

#include "core/dialogs/pages/paged_dialog.h"
#include "core/model/global_variables.h"
#include "core/model/proto_item.h"
#include "ui_environment_dialog.h"

// The process's environment block: an array of "name=value" strings ended by a null pointer.
extern char** environ;

namespace {

QStandardItemModel* NameValueModel(QObject* parent) {
  auto* model = new QStandardItemModel(0, 2, parent);
  model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  return model;
}

void AppendRow(QStandardItemModel& model, const std::string& name, const std::string& value) {
  auto* nameItem = new QStandardItem(QString::fromStdString(name));
  auto* valueItem = new QStandardItem(QString::fromStdString(value));
  for (QStandardItem* item : {nameItem, valueItem}) item->setEditable(false);
  model.appendRow({nameItem, valueItem});
}

}  // namespace

CEnvironmentDialog::CEnvironmentDialog(IProtoItem* check, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      ui_(std::make_unique<Ui::EnvironmentDialog>()),
      check_(check),
      systemModel_(NameValueModel(this)),
      globalModel_(NameValueModel(this)) {
  ui_->setupUi(this);
  // Closing only hides the window, so whoever holds it can show it again and stays responsible for
  // deleting it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  ui_->copyButton->SetType(tesselui::CStdButton::kCopy);
  ui_->systemList->setModel(systemModel_);
  ui_->globalList->setModel(globalModel_);
  // The two setModel calls must come before this loop: setModel gives a view a new selection
  // model, so a selectionChanged connection made earlier would watch the old one and the copy
  // button would stop following the selection.
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(ui_->systemList), static_cast<QAbstractItemView*>(ui_->globalList),
        static_cast<QAbstractItemView*>(ui_->checkList)}) {
    auto* table = static_cast<kv::CKvListCtrl*>(view);
    table->SetExtendedStyle(kv::kLvsExFullRowSelect | kv::kLvsExGridLines);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    // The name column takes about half the window and the stretched last column the rest: a width
    // of 400 gives 400 / 2 - 3 = 197, and below 126 the floor of 60 applies.
    table->setColumnWidth(0, std::max(60, width() / 2 - 3));
    // Mouse events of a scrolling view arrive at its viewport, so eventFilter has to watch that
    // and not the view itself.
    view->viewport()->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CEnvironmentDialog::UpdateCopyButton);
  }
  connect(ui_->copyButton, &QAbstractButton::clicked, this, &CEnvironmentDialog::OnButtonCopytoclipboardClicked);
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
          [this] { PagedDialog::OpenHelpFile(this, {0x20000 + kTemplateId}); });
  connect(ui_->tabs, &kv::CKvFlatTabCtrl::selectionChanged, this, &CEnvironmentDialog::ShowList);
  Refresh();
  ShowList(kSystemTab);
}

CEnvironmentDialog::~CEnvironmentDialog() = default;

// Splits at the first "=", so a value may hold more of them: "A=b=c" gives "A" and "b=c", and "A="
// gives "A" with an empty value. On false, name and value are left as they were.
bool CEnvironmentDialog::SplitEnvironmentEntry(const std::string& entry, std::string& name, std::string& value) {
  const size_t equals = entry.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  name = entry.substr(0, equals);
  value = entry.substr(equals + 1);
  return true;
}

void CEnvironmentDialog::Refresh() {
  FillEnviromentList();
  FillVariableList();
  FillCheckList();
  UpdateTabs();
}

void CEnvironmentDialog::FillEnviromentList() {
  systemModel_->removeRows(0, systemModel_->rowCount());
  // The first test covers an environment pointer that is itself null; the second finds the end of
  // the array.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string name;
    std::string value;
    if (SplitEnvironmentEntry(*entry, name, value)) AppendRow(*systemModel_, name, value);
  }
}

void CEnvironmentDialog::FillVariableList() {
  globalModel_->removeRows(0, globalModel_->rowCount());
  for (const auto& [name, value] : g_variables.GetAll()) AppendRow(*globalModel_, name, value);
}

void CEnvironmentDialog::FillCheckList() {
  ui_->checkList->Clear();
  if (check_ != nullptr) ui_->checkList->SetProperties(*check_);
}

void CEnvironmentDialog::UpdateTabs() {
  // A tab's index is also the page of listStack, so the "Check" tab has to stay last. Two tabs
  // make the count equal kCheckTab and the tab is added; three make it greater and the tab is
  // removed. If "Check" (2) was shown when its check went away, min(2, 2 - 1) moves the user to
  // "Global".
  const int shown = ui_->tabs->count() > 0 ? ui_->tabs->currentIndex() : kSystemTab;
  const bool withCheck = check_ != nullptr;
  if (ui_->tabs->count() == 0) {
    ui_->tabs->InsertItem(kSystemTab, QStringLiteral("System"), QStringLiteral("Windows System Environment Variables"));
    ui_->tabs->InsertItem(kGlobalTab, QStringLiteral("Global"), QStringLiteral("Global Variables"));
  }
  if (withCheck && ui_->tabs->count() == kCheckTab) {
    ui_->tabs->InsertItem(kCheckTab, QStringLiteral("Check"), QStringLiteral("Current Check Properties"));
  } else if (!withCheck && ui_->tabs->count() > kCheckTab) {
    ui_->tabs->removeTab(kCheckTab);
  }
  ShowList(std::min(shown, ui_->tabs->count() - 1));
}

void CEnvironmentDialog::ShowList(int tab) {
  if (tab < 0 || tab >= ui_->listStack->count()) return;
  // The test keeps a change that came from the tab strip itself from being set on the strip a
  // second time.
  if (ui_->tabs->currentIndex() != tab) ui_->tabs->setCurrentIndex(tab);
  ui_->listStack->setCurrentIndex(tab);
  ui_->listStack->currentWidget()->setFocus();
  UpdateCopyButton();
}

QAbstractItemView* CEnvironmentDialog::GetInfoView() const {
  return static_cast<QAbstractItemView*>(ui_->listStack->currentWidget());
}

void CEnvironmentDialog::UpdateCopyButton() {
  const QAbstractItemView* view = GetInfoView();
  ui_->copyButton->setEnabled(view != nullptr && view->selectionModel()->hasSelection());
}

QString CEnvironmentDialog::GetFormatedName() const {
  const QAbstractItemView* view = GetInfoView();
  if (view == nullptr) return {};
  QModelIndexList rows = view->selectionModel()->selectedRows(0);
  // The selection lists rows in no promised order, so they are sorted to give the names from top
  // to bottom, whichever was clicked first.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList names;
  for (const QModelIndex& row : rows) names << QLatin1Char('%') + row.data().toString() + QLatin1Char('%');
  return names.join(QStringLiteral("\r\n"));
}

void CEnvironmentDialog::OnButtonCopytoclipboardClicked() {
  const QString text = GetFormatedName();
  // Without a selection the clipboard keeps what it held.
  if (text.isEmpty()) return;
  QApplication::clipboard()->setText(text);
}

void CEnvironmentDialog::PlaceBeside(const QWidget* parent) {
  if (parent == nullptr) return;
  const QRect frame = parent->frameGeometry();
  // The frame is placed; the window's own size leaves room for its border.
  const QSize border = frameGeometry().size() - size();
  const int width = std::max(frameGeometry().width(), minimumWidth() + border.width());
  int left = frame.right() + 1;
  if (const QScreen* screen = parent->screen()) {
    const QRect area = screen->availableGeometry();
    // QRect's right() is the last pixel inside, hence the ones added and taken off. On a screen
    // spanning 0 to 1919, a parent ending at 1699 and a width of 300 would reach 1999, so left
    // becomes 1920 - 300 = 1620; it never goes past the screen's left edge.
    if (left + width - 1 > area.right()) left = std::max(area.left(), area.right() + 1 - width);
  }
  resize(width - border.width(), std::max(minimumHeight(), frame.height() - border.height()));
  move(left, frame.top());
}

bool CEnvironmentDialog::eventFilter(QObject* watched, QEvent* event) {
  // A drag out of a list carries the selected names as text.
  QAbstractItemView* view = GetInfoView();
  if (view != nullptr && watched == view->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      // The press is only noted and still reaches the view, so clicking selects as usual.
      dragStart_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
      const auto* move = static_cast<QMouseEvent*>(event);
      if ((move->buttons() & Qt::LeftButton) != 0 &&
          (move->position().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
        const QString text = GetFormatedName();
        if (!text.isEmpty()) {
          auto* drag = new QDrag(view);
          auto* mime = new QMimeData;
          mime->setText(text);
          drag->setMimeData(mime);
          drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
          // The move that started the drag is swallowed, so that the view does not also treat it
          // as extending the selection.
          return true;
        }
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
