#include "monitor/shell/popup_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QWindow>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_icons.h"
#include "platform/ui/icons.h"
#include "ui_popup_dialog.h"

namespace monitor {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kColumnWidths[] = {130, 50, 150, 190, 200};
constexpr const char* kColumnNames[] = {"Time", "Status", "Host Address", "Protocol", "Description"};

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

}  // namespace

bool PopupShows(cfg::EventOption option, std::uint32_t status) {
  if (status == static_cast<std::uint32_t>(osError)) return option == cfg::EVENT_FAILURES || option == cfg::EVENT_BOTH;
  if (status == static_cast<std::uint32_t>(osOk)) return option == cfg::EVENT_RESTORATIONS || option == cfg::EVENT_BOTH;
  return true;
}

CCheckNotifyDialog::CCheckNotifyDialog(GlobalManager& manager, QObject* frame)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint),
      manager_(manager),
      frame_(frame),
      ui_(std::make_unique<Ui::CheckNotifyDialog>()) {
  ui_->setupUi(this);
  setObjectName("checkNotifyDialog");
  // A failure elsewhere must not pull the keyboard away from the user's work.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Closing it while the main window is in the tray must not end the monitor.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowIcon(kv::Icon(128));
  kv::DeliverMessages(this);

  model_ = new QStandardItemModel(0, kColumnCount, this);
  for (int column = 0; column < kColumnCount; ++column)
    model_->setHeaderData(column, Qt::Horizontal, QString::fromUtf8(kColumnNames[column]));
  kv::CKvListCtrl* list = ui_->eventList;
  list->setModel(model_);
  list->SetExtendedStyle(kv::kLvsExGridLines | kv::kLvsExFullRowSelect);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSortingEnabled(false);
  // The classic widths, widened where this font needs more for a whole time
  // or status.
  const QFontMetrics metrics(list->font());
  const int samples[kColumnCount] = {metrics.horizontalAdvance(QStringLiteral("00-00-0000 00:00:00")) + 36,
                                     metrics.horizontalAdvance(QStringLiteral("Status")) + 20, 0, 0, 0};
  for (int column = 0; column < kColumnCount; ++column)
    list->setColumnWidth(column, std::max(kColumnWidths[column], samples[column]));
  list->horizontalHeader()->setStretchLastSection(true);

  ui_->showCombo->setCurrentIndex(static_cast<int>(Config().GetShowNotifyDialog()));
  closeText_ = ui_->closeButton->text();
  if (closeText_.isEmpty()) closeText_ = QStringLiteral("&Close");

  connect(ui_->closeButton, &QPushButton::clicked, this, &CCheckNotifyDialog::accept);
  connect(ui_->locateButton, &QPushButton::clicked, this, &CCheckNotifyDialog::LocateCheck);
  connect(ui_->viewDataButton, &QPushButton::clicked, this, &CCheckNotifyDialog::ViewCheckData);
  connect(list, &QAbstractItemView::doubleClicked, this, &CCheckNotifyDialog::ViewCheckData);
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CCheckNotifyDialog::UpdateButtons);
  // The user's own choice is stored; setting the index from code is not one.
  connect(ui_->showCombo, &QComboBox::activated, this,
          [](int index) { Config().SetShowNotifyDialog(static_cast<cfg::EventOption>(index)); });

  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &CCheckNotifyDialog::Tick);
  // Any touch of the popup keeps it open: watch it and every control in it.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  UpdateButtons();
  WriteCloseText();
}

CCheckNotifyDialog::~CCheckNotifyDialog() = default;

std::int64_t CCheckNotifyDialog::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  if (msg != kv::kMsgStatusChanged) return 0;
  return OnEvent(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam)) ? 1 : 0;
}

bool CCheckNotifyDialog::OnEvent(std::uint32_t id, std::uint32_t status) {
  if (!PopupShows(Config().GetShowNotifyDialog(), status)) return false;
  ItemPtr item = manager_.GetItem(id);
  IProtoItem* check = item ? item->as_proto() : nullptr;
  if (check == nullptr) return false;
  AddEvent(id, QString::fromStdString(check->get_Address4120()), QString::fromStdString(check->get_Description4121()),
           QString::fromStdString(check->GetCheckTypeString()), status);
  if (!isVisible()) show();
  return true;
}

void CCheckNotifyDialog::AddEvent(std::uint32_t id, const QString& address, const QString& description,
                                  const QString& checkType, std::uint32_t status) {
  // A popup that was closed starts again with an empty list.
  if (!isVisible()) model_->removeRows(0, model_->rowCount());
  QList<QStandardItem*> row;
  auto* time = new QStandardItem(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")));
  time->setData(id, kIdRole);
  QString statusText;
  if (status == static_cast<std::uint32_t>(osOk)) {
    statusText = QStringLiteral("OK");
    time->setIcon(StatusIcon(osOk));
  } else if (status == static_cast<std::uint32_t>(osError)) {
    statusText = QStringLiteral("Error");
    time->setIcon(StatusIcon(osError));
  }
  row << time << new QStandardItem(statusText) << new QStandardItem(address) << new QStandardItem(checkType)
      << new QStandardItem(description);
  model_->insertRow(0, row);
  if (model_->rowCount() > kPopupMaxRows) model_->removeRows(kPopupMaxRows, model_->rowCount() - kPopupMaxRows);
  UpdateButtons();
}

int CCheckNotifyDialog::RowCount() const { return model_->rowCount(); }

std::uint32_t CCheckNotifyDialog::RowId(int row) const { return model_->index(row, 0).data(kIdRole).toUInt(); }

QString CCheckNotifyDialog::RowText(int row, int column) const { return model_->index(row, column).data().toString(); }

void CCheckNotifyDialog::SelectRow(int row) { ui_->eventList->selectRow(row); }

std::uint32_t CCheckNotifyDialog::SelectedId() const {
  const QModelIndexList rows = ui_->eventList->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : RowId(rows.first().row());
}

void CCheckNotifyDialog::UpdateButtons() {
  const bool selected = ui_->eventList->selectionModel()->hasSelection();
  ui_->locateButton->setEnabled(selected);
  ui_->viewDataButton->setEnabled(selected);
}

void CCheckNotifyDialog::ViewCheckData() {
  const std::uint32_t id = SelectedId();
  if (id != 0) emit viewCheckDataRequested(id);
}

void CCheckNotifyDialog::LocateCheck() {
  const std::uint32_t id = SelectedId();
  if (id != 0 && id != 0xFFFFFFFFu && !frame_.isNull()) kv::Post(frame_, kv::kMsgLocateCheck, id, 0);
}

void CCheckNotifyDialog::WriteCloseText() {
  ui_->closeButton->setText(timer_.isActive() ? closeText_ + QStringLiteral(" (%1)").arg(count_) : closeText_);
}

void CCheckNotifyDialog::StartCountdown() {
  count_ = kPopupCountdown;
  timer_.start();
  WriteCloseText();
}

void CCheckNotifyDialog::StopCountdown() {
  count_ = kPopupCountdown;
  timer_.stop();
  WriteCloseText();
}

void CCheckNotifyDialog::Tick() {
  if (!timer_.isActive()) return;
  if (count_ <= 0) {
    timer_.stop();
    hide();
    return;
  }
  --count_;
  WriteCloseText();
}

void CCheckNotifyDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  StartCountdown();
}

void CCheckNotifyDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  StopCountdown();
  model_->removeRows(0, model_->rowCount());
  UpdateButtons();
}

// Close and Escape hide the popup; it lives on for the next event.
void CCheckNotifyDialog::accept() { hide(); }
void CCheckNotifyDialog::reject() { hide(); }

bool CCheckNotifyDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowBlocked) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this && modal->windowHandle() != nullptr) GiveWayTo(modal->windowHandle());
  }
  return QDialog::event(event);
}

void CCheckNotifyDialog::GiveWayTo(QWindow* modal) {
  QWindow* own = windowHandle();
  if (own == nullptr || modal_ == modal) return;
  if (modal_ != nullptr) disconnect(modal_, nullptr, this, nullptr);
  modal_ = modal;
  own->setFlag(Qt::WindowStaysOnTopHint, false);
  // Beside the modal window, not over it.
  const QRect box = modal->frameGeometry();
  if (frameGeometry().intersects(box) && modal->screen() != nullptr) {
    const QRect area = modal->screen()->availableGeometry();
    QPoint at = pos();
    if (box.bottom() + frameGeometry().height() + 8 <= area.bottom()) {
      at.setY(box.bottom() + 8);
    } else if (box.top() - frameGeometry().height() - 8 >= area.top()) {
      at.setY(box.top() - frameGeometry().height() - 8);
    } else if (box.left() - frameGeometry().width() - 8 >= area.left()) {
      at.setX(box.left() - frameGeometry().width() - 8);
    } else {
      at.setX(box.right() + 8);
    }
    move(at);
  }
  // A window that belongs to the modal one is not blocked by it: Close,
  // Locate and the list answer while the box waits for its answer.
  own->setTransientParent(modal);
  connect(modal, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) TakeTopBack();
  });
  connect(modal, &QObject::destroyed, this, &CCheckNotifyDialog::TakeTopBack);
}

void CCheckNotifyDialog::TakeTopBack() {
  if (modal_ != nullptr) disconnect(modal_, nullptr, this, nullptr);
  modal_ = nullptr;
  QWindow* own = windowHandle();
  if (own == nullptr) return;
  // Another modal window still open blocks it again, and it gives way to
  // that one in turn.
  own->setTransientParent(nullptr);
  own->setFlag(Qt::WindowStaysOnTopHint, true);
}

bool CCheckNotifyDialog::eventFilter(QObject* watched, QEvent* event) {
  if (timer_.isActive()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
        StopCountdown();
        break;
      case QEvent::FocusIn: {
        // Focus the window system hands over when it shows the popup is no
        // touch of the user's.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::OtherFocusReason)
          StopCountdown();
        break;
      }
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace monitor
