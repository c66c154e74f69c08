#include "monitor/shell/popup_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QWindow>
#include <functional>
#include <utility>
#include <vector>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/check_icons.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_clear_place.h"
#include "ui_popup_dialog.h"

namespace monitor {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kColumnWidths[] = {130, 50, 150, 190, 200};
constexpr const char* kColumnNames[] = {"Time", "Status", "Host Address", "Protocol", "Description"};

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

// Tells the popup of a press of a mouse button in any window of the
// program (a window of its own is told apart by the popup).
class ClickWatch : public QObject {
 public:
  ClickWatch(QObject* parent, std::function<void(QWindow*)> pressed) : QObject(parent), pressed_(std::move(pressed)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) pressed_(static_cast<QWindow*>(watched));
    return false;
  }

 private:
  std::function<void(QWindow*)> pressed_;
};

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
  // Room for a row, under the scroll bar of the columns it then needs: the
  // popup may shrink that far to keep a box clear.
  list->setMinimumHeight(list->horizontalHeader()->sizeHint().height() + list->verticalHeader()->defaultSectionSize() +
                         list->horizontalScrollBar()->sizeHint().height() +
                         2 * list->frameWidth());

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
  wantedSize_ = size();
  clickWatch_ = new ClickWatch(this, [this](QWindow* window) { OnClickElsewhere(window); });
  qApp->installEventFilter(clickWatch_);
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
  if (!isVisible()) {
    // A box that waits for an answer already: the popup shows off it and
    // answerable (which needs its window made).
    winId();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this && modal->isVisible() && modal->windowHandle() != nullptr)
      GiveWayTo(modal->windowHandle());
    Place();
    SetAbove(!CoversModal());
    show();
  } else if (modal_ == nullptr) {
    // Back on top, where it went among the windows after a click elsewhere.
    SetAbove(true);
  }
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
  // What happened is not for editing.
  for (QStandardItem* cell : row) cell->setEditable(false);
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
    // A box that is closing still blocks while it goes: no giving way to it.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this && modal->isVisible() && modal->windowHandle() != nullptr)
      GiveWayTo(modal->windowHandle());
  }
  return QDialog::event(event);
}

void CCheckNotifyDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Where the user puts it, it shows again.
  if (!placing_ && isVisible() && modal_ == nullptr && event->spontaneous()) home_ = pos();
}

void CCheckNotifyDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The size it is given (by the user, or the program) is the size it
  // wants; shrinking to give way is not.
  if (!placing_ && modal_ == nullptr) wantedSize_ = size();
}

void CCheckNotifyDialog::Place() {
  QScreen* screen = nullptr;
  if (modal_ != nullptr) screen = modal_->screen();
  if (screen == nullptr && home_) screen = QGuiApplication::screenAt(*home_);
  if (screen == nullptr && QApplication::activeWindow() != nullptr) screen = QApplication::activeWindow()->screen();
  if (screen == nullptr) screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QMargins frame = kv::FrameMargins(*this);
  const QSize size = wantedSize_.grownBy(frame);
  const QRect wanted(home_.value_or(QPoint(area.right() + 1 - size.width(), area.bottom() + 1 - size.height())), size);
  // The windows the user works in: the active one, a box waiting for an
  // answer; the program's other windows count less.
  const std::vector<kv::KeepClear> keep = kv::ProgramWindows(this);
  const QSize minimum = minimumSizeHint().expandedTo(minimumSize()).grownBy(frame);
  const QRect place = kv::ClearPlace(wanted, minimum, area, keep);
  placing_ = true;
  // The inside of the frame: a window not yet shown takes a position as its
  // inside's, a shown one as its frame's.
  setGeometry(place.marginsRemoved(frame));
  placing_ = false;
}

void CCheckNotifyDialog::SetAbove(bool above) {
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, above);
  if (flags == windowFlags() && (windowHandle() == nullptr || windowHandle()->flags() == flags)) return;
  // Told to the window system at once, without hiding the window (as
  // setWindowFlags would do).
  overrideWindowFlags(flags);
  if (QWindow* own = windowHandle()) own->setFlags(flags);
}

void CCheckNotifyDialog::OnClickElsewhere(QWindow* window) {
  if (!isVisible() || window == windowHandle() || window->type() == Qt::Popup || window->type() == Qt::ToolTip) return;
  // Its own drop-down lists belong to it.
  for (const QWindow* above = window->transientParent(); above != nullptr; above = above->transientParent()) {
    if (above == windowHandle()) return;
  }
  // The user works in a window the popup lies over: it comes above the
  // popup, as it would above any other window.
  if (frameGeometry().intersects(window->frameGeometry())) SetAbove(false);
}

void CCheckNotifyDialog::GiveWayTo(QWindow* modal) {
  QWindow* own = windowHandle();
  if (own == nullptr || modal_ == modal) return;
  if (modal_ != nullptr) {
    disconnect(modal_, nullptr, this, nullptr);
  } else if (isVisible()) {
    beforeModal_ = geometry();
  }
  modal_ = modal;
  // A window that belongs to the modal one is not blocked by it: Close,
  // Locate and the list answer while the box waits for its answer.
  own->setTransientParent(modal);
  // Once the box is gone from the modal windows: another one still open
  // blocks the popup again then, and it gives way to that one.
  connect(
      modal, &QWindow::visibleChanged, this,
      [this](bool visible) {
        if (!visible && (modal_ == nullptr || !modal_->isVisible())) TakeTopBack();
      },
      Qt::QueuedConnection);
  connect(modal, &QObject::destroyed, this, &CCheckNotifyDialog::TakeTopBack);
  if (!isVisible()) return;
  // Off the box, inside the screen; above the other windows only where it
  // leaves the box clear (a box it lay over would wait under it).
  Place();
  SetAbove(!CoversModal());
}

bool CCheckNotifyDialog::CoversModal() const {
  if (modal_ == nullptr) return false;
  QRect box = modal_->frameGeometry();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowHandle() == modal_) box = kv::FrameRect(*window);
  }
  // An edge of the box (its title, a margin) may lie under the popup where
  // the screen has no more room; more of it may not.
  const QRect covered = kv::FrameRect(*this).intersected(box);
  return !covered.isEmpty() && static_cast<long long>(covered.width()) * covered.height() * 20 >
                                   static_cast<long long>(box.width()) * box.height();
}

void CCheckNotifyDialog::TakeTopBack() {
  if (modal_ != nullptr) disconnect(modal_, nullptr, this, nullptr);
  modal_ = nullptr;
  QWindow* own = windowHandle();
  if (own == nullptr) return;
  // Another modal window still open blocks it again, and it gives way to
  // that one in turn.
  own->setTransientParent(nullptr);
  if (const std::optional<QRect> before = std::exchange(beforeModal_, std::nullopt); before && isVisible()) {
    // Back where it was, whole, and inside the screen it is on.
    QScreen* screen = QGuiApplication::screenAt(before->center());
    if (screen == nullptr) screen = this->screen();
    const QMargins frame = kv::FrameMargins(*this);
    QRect back = before->marginsAdded(frame);
    if (screen != nullptr) back = kv::InsideArea(back, screen->availableGeometry());
    placing_ = true;
    setGeometry(back.marginsRemoved(frame));
    placing_ = false;
  }
  SetAbove(true);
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
