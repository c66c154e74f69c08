/*
 * Shows one check in a window of its own, with pages for its counters, its log lines and its
 * properties, and keeps them current while the check runs. A change in the statistics reaches the
 * listener on the check's worker, travels as a posted message to the window's loop, and there
 * makes the window read the check again and hand it to the statistic and properties pages. The log
 * page gets its lines from the logger manager instead. Window and pages share one configuration
 * section, read as they are built and written as they are destroyed. The listener must be detached
 * before the window goes.
 */
#include "monitor/shell/check_info_dialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

#include "core/dialogs/logger_list/logger_list.h"
#include "core/dialogs/property_list/property_list_ctrl.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/statistics.h"
#include "monitor/shell/check_icons.h"
#include "monitor/shell/statistic_format.h"
#include "platform/logger/logger_manager.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_flat_button.h"
#include "platform/ui/kv_window_placement.h"
#include "platform/ui/message_box.h"

namespace monitor {

namespace {

// A moment with seconds, or what stands for "never".
QString TimeOr(std::int64_t time, const QString& whenZero) { return time == 0 ? whenZero : FormatStatTime(time, true); }

cfg::Configurator& Config() { return cfg::GetCfgr("Application"); }

// Inner margin of the page and of the groups, and the gap between columns.
constexpr int kMargin = 5;
constexpr int kColumnGap = 16;
constexpr int kIconSize = 32;

// The widest texts a value field must hold whole.
constexpr const char* kWidestValues[] = {"Mmm 00 00:00:00", "<not started>", "<undefined>", "9999 d. 23:59 59",
                                         "2147483647"};

// Whatever the read leaves in the vector, possibly nothing, goes on to the list. A page that wants
// default widths therefore has to set them before calling this, as CStatViewProps::Show does.
void LoadWidths(kv::CKvListCtrl& list, const char* value) {
  std::vector<uint32_t> widths;
  Config().ReadUintArray(kCheckInfoSection, value, widths);
  list.ApplyColumnWidths(widths);
}

void SaveWidths(const kv::CKvListCtrl& list, const char* value) {
  const std::vector<uint32_t> widths = list.ColumnWidths();
  Config().WriteUintArray(kCheckInfoSection, value, widths.data(), static_cast<int>(widths.size()));
}

// The action becomes a child of the page and is also added to it, as its shortcut works only
// through a widget it belongs to. The context limits the key to focus inside that page, so the log
// and properties pages can both use the Copy and Select All keys without a clash.
QAction* AddAction(QWidget* owner, const QString& text, const QKeySequence& key, const char* name) {
  auto* action = new QAction(text, owner);
  action->setObjectName(name);
  if (!key.isEmpty()) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  owner->addAction(action);
  return action;
}

}  // namespace

const char* StateTip(std::int32_t state) {
  switch (state) {
    case stStopped:
      return "Check stopped";
    case stStarted:
    case stScheduled:
      return "Check is running...";
    case stHold:
      return "Check is hold";
    // An unknown state gives an empty text and not null, so the caller can turn the result into a
    // string without a check.
    default:
      return "";
  }
}

// ---- the statistic page ---------------------------------------------------------------------------

CStatViewStatistics::CStatViewStatistics(QWidget* parent) : QWidget(parent) {
  setObjectName("statisticPage");
  stateIcon_ = new QLabel(this);
  stateIcon_->setObjectName("stateIcon");
  stateIcon_->setProperty("ctrlId", kCtrlStateIcon);
  statusIcon_ = new QLabel(this);
  statusIcon_->setObjectName("statusIcon");
  statusIcon_->setProperty("ctrlId", kCtrlStatusIcon);
  for (QLabel* icon : {stateIcon_, statusIcon_}) {
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setAlignment(Qt::AlignCenter);
  }
  path_ = AddValue(this, kCtrlPath, "pathEdit", nullptr);
  QFont bold = path_->font();
  bold.setBold(true);
  path_->setFont(bold);
  path_->installEventFilter(this);
  type_ = AddValue(this, kCtrlType, "typeEdit", nullptr);
  // AddValue has made these two frameless and transparent like the other values; the frame and the
  // page's own palette are put back, so that path and type look like edits.
  for (QLineEdit* edit : {path_, type_}) {
    edit->setFrame(true);
    edit->setPalette(palette());
  }

  // This group has a single value without a caption, so its fields vector stays empty. The loops
  // over groups elsewhere name only backup_ and fail_, and the start time is handled by itself.
  start_.box = new QGroupBox(QStringLiteral("Start time"), this);
  start_.box->setObjectName("startGroup");
  startTime_ = AddValue(start_.box, _data::IDP_STAT_START_TIME, "startTimeEdit", "Timestamp when check is started.");

  backup_.box = new QGroupBox(QStringLiteral("Backup status"), this);
  backup_.box->setObjectName("backupGroup");
  // The last argument is the column. Rows fill in the order of these calls, separately for each
  // column: the two totals take rows 0 and 1 on the left and the last backup takes row 0 on the
  // right, so the group is two rows high.
  AddField(backup_, _data::IDP_STAT_BACKUP_COUNT, "Total number:", "backupCount",
           "Number of successful check attempts.", 0);
  AddField(backup_, _data::IDP_STAT_BACKUP_TIME, "Overall time:", "backupTime",
           "Total amount of time the checking object was in success state.", 0);
  AddField(backup_, _data::IDP_STAT_LAST_BACKUP_TIME, "Last backup at:", "lastBackup",
           "Timestamp when check was backup last time.", 1);

  fail_.box = new QGroupBox(QStringLiteral("Fail status"), this);
  fail_.box->setObjectName("failGroup");
  AddField(fail_, _data::IDP_STAT_FAIL_COUNT, "Total number:", "failCount", "Number of failed check attempts.", 0);
  AddField(fail_, _data::IDP_STAT_FAIL_TIME, "Overall time:", "failTime",
           "Total amount of time the checking object was in fail state.", 0);
  AddField(fail_, _data::IDP_STAT_LAST_FAIL_TIME, "Last fail at:", "lastFail",
           "Timestamp when check was failed last time.", 0);
  AddField(fail_, _data::IDP_STAT_MIN_FAIL_TIME, "Min. fail time:", "minFailTime",
           "Minimum interval of time the check was in fail state.", 1);
  AddField(fail_, _data::IDP_STAT_MAX_FAIL_TIME, "Max. fail time:", "maxFailTime",
           "Maximum interval of time the check was in fail state.", 1);
  // Has to stay last, since the layout uses the boxes, edits and fields created above.
  LayOut();
}

QLineEdit* CStatViewStatistics::AddValue(QWidget* parent, int id, const char* name, const char* tip) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setProperty("ctrlId", id);
  edit->setReadOnly(true);
  // A value reads as text on the page, not as a field to fill in.
  edit->setFrame(false);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  edit->setPalette(palette);
  if (tip != nullptr) edit->setToolTip(QString::fromLatin1(tip));
  return edit;
}

// Makes a caption and value pair inside the group's box and records it in fields, which the layout
// and the lookup by id go through. The object names derive from one stem: "failCount" gives
// "failCountLabel" and "failCountEdit".
void CStatViewStatistics::AddField(Group& group, int id, const char* label, const char* name, const char* tip,
                                   int column) {
  auto* caption = new QLabel(QString::fromUtf8(label), group.box);
  caption->setObjectName(QString::fromLatin1(name) + "Label");
  caption->setToolTip(QString::fromLatin1(tip));
  QLineEdit* value = AddValue(group.box, id, (std::string(name) + "Edit").c_str(), tip);
  caption->setBuddy(value);
  group.fields.push_back(Field{id, caption, value, column});
}

// The switch covers the controls kept in members; the counters are searched for in the fields of
// the two groups, so a field added with AddField is found here with no further change.
QWidget* CStatViewStatistics::Control(int id) const {
  switch (id) {
    case kCtrlPath:
      return path_;
    case kCtrlType:
      return type_;
    case kCtrlStateIcon:
      return stateIcon_;
    case kCtrlStatusIcon:
      return statusIcon_;
    case _data::IDP_STAT_START_TIME:
      return startTime_;
    default:
      for (const Group* group : {&backup_, &fail_}) {
        for (const Field& field : group->fields) {
          if (field.id == id) return field.value;
        }
      }
      return nullptr;
  }
}

// The start time has no caption, so its id gives null here although Control finds its edit.
QLabel* CStatViewStatistics::Label(int id) const {
  for (const Group* group : {&backup_, &fail_}) {
    for (const Field& field : group->fields) {
      if (field.id == id) return field.label;
    }
  }
  return nullptr;
}

void CStatViewStatistics::Refresh(const IProtoItem& check) {
  path_->setText(QString::fromStdString(check.GetManager().GetItemPath(check.id())));
  // setText leaves the cursor at the end, which would show the tail of a long path. It goes back
  // to the start unless the user is in the field.
  if (!path_->hasFocus()) path_->setCursorPosition(0);
  type_->setText(QString::fromStdString(check.GetCheckTypeString()));

  const ObjectState state = check.state();
  // Two pictures serve all states: started and scheduled share one, everything else gets the
  // stopped one. A held check thus looks stopped, and the tooltip, made from the real state, tells
  // them apart.
  const bool running = state == stStarted || state == stScheduled;
  stateIcon_->setPixmap(StateIcon(running ? stStarted : stStopped).pixmap(kIconSize, kIconSize));
  stateIcon_->setToolTip(QString::fromLatin1(StateTip(state)));
  const ObjectStatus status = check.status();
  // Reduces the status to three pictures. Both alerting statuses and a check in progress use the
  // neutral one, and a status not listed in the switch keeps osOk. The tooltip below is made from
  // the unreduced status, so for osAlertingOnFail it is the tooltip that carries the detail.
  ObjectStatus shown = osOk;
  switch (status) {
    case osError:
      shown = osError;
      break;
    case osNotChecked:
    case osChecking:
    case osAlertingOnFail:
    case osAlertingOnRestore:
      shown = osNotChecked;
      break;
    default:
      break;
  }
  statusIcon_->setPixmap(StatusIcon(shown).pixmap(kIconSize, kIconSize));
  const char* statusText = Status2String(status);
  statusIcon_->setToolTip(statusText != nullptr ? QString::fromLatin1(statusText) : QString());

  startTime_->setText(TimeOr(check.get_statStartTime4320(), QStringLiteral("<not started>")));
  const QString undefined = QStringLiteral("<undefined>");
  // Finds the edit by its property id. The cast turns a missing control, or one that is not an
  // edit, into null, so such an id is passed over without a message.
  auto set = [this](int id, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id))) edit->setText(text);
  };
  set(_data::IDP_STAT_BACKUP_COUNT, QString::number(check.get_statBackupCount4328()));
  set(_data::IDP_STAT_BACKUP_TIME, FormatStatDuration(check.get_statBackupTime4326()));
  set(_data::IDP_STAT_LAST_BACKUP_TIME, TimeOr(check.get_statLastBackupTime4322(), undefined));
  set(_data::IDP_STAT_FAIL_COUNT, QString::number(check.get_statFailCount4327()));
  set(_data::IDP_STAT_FAIL_TIME, FormatStatDuration(check.get_statFailTime4325()));
  set(_data::IDP_STAT_LAST_FAIL_TIME, TimeOr(check.get_statLastFailTime4321(), undefined));
  set(_data::IDP_STAT_MIN_FAIL_TIME, FormatStatDuration(check.get_statMinFailTime4324()));
  set(_data::IDP_STAT_MAX_FAIL_TIME, FormatStatDuration(check.get_statMaxFailTime4323()));
}

// Leaves 8 pixels around the text but never goes below 22: a font 12 pixels high gives 20 and is
// raised to 22, one of 16 gives 24.
int CStatViewStatistics::LineHeight() const { return std::max(fontMetrics().height() + 8, 22); }

// A group: the title, then rows of lines; the tallest column counts.
int CStatViewStatistics::ContentHeight() const {
  const int line = LineHeight();
  const int title = fontMetrics().height() + 6;
  auto groupHeight = [&](int rows) { return title + rows * (line + 2) + kMargin; };
  const int header = std::max(kIconSize, 2 * line + 4);
  // The sum repeats the steps and gaps of LayOut and must change with them, as must the row counts
  // 1, 2 and 3 when a field lengthens a group's tallest column. With a font height of 16 the line
  // is 24, the title 22 and the header 52; the groups are 53, 79 and 105 high, and the whole comes
  // to 319.
  return kMargin + header + 8 + groupHeight(1) + 6 + groupHeight(2) + 6 + groupHeight(3) + kMargin;
}

// The width comes to 161 pixels. The height is that of the full content, because LayOut hides
// fields for lack of width but has no such answer to lack of height.
QSize CStatViewStatistics::minimumSizeHint() const {
  // The icons and a sliver of the edits; the fields hide below their width.
  return {kMargin + 2 * kIconSize + 4 + 8 + 80, ContentHeight()};
}

QSize CStatViewStatistics::sizeHint() const {
  // Wide enough for both columns of every group.
  const QFontMetrics fm = fontMetrics();
  int label = 0;
  for (const Group* group : {&backup_, &fail_}) {
    for (const Field& field : group->fields) label = std::max(label, fm.horizontalAdvance(field.label->text()));
  }
  int value = 0;
  for (const char* text : kWidestValues) value = std::max(value, fm.horizontalAdvance(QLatin1String(text)));
  // This is the smallest width at which LayOut still shows the right column; the 20 is its padding
  // of 8 for labels and 12 for values. With a label of 90 and a value of 110 the result is 481.
  // There the right column starts at 246 and ends at 466, and the limit inside the box is 481 - 15
  // = 466, so one pixel less would hide it.
  return {2 * kMargin + 2 * (label + value + 20) + kColumnGap + 3 * kMargin, ContentHeight()};
}

void CStatViewStatistics::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// The filter only looks on: the event goes to the base, which does not consume it, so the edit
// still takes the focus in its usual way.
bool CStatViewStatistics::eventFilter(QObject* watched, QEvent* event) {
  // Focus on the path shows its start, the check's top group.
  if (watched == path_ && event->type() == QEvent::FocusIn) path_->setCursorPosition(0);
  return QWidget::eventFilter(watched, event);
}

void CStatViewStatistics::LayOut() {
  // Painting is off while the controls move, so that a resize is not drawn half done. It is turned
  // on again only at the end; an early return added in between would leave the page frozen.
  setUpdatesEnabled(false);
  const QFontMetrics fm = fontMetrics();
  const int line = LineHeight();
  const int right = width() - kMargin;

  stateIcon_->move(kMargin, kMargin);
  statusIcon_->move(kMargin + kIconSize + 4, kMargin);
  const int editLeft = kMargin + 2 * kIconSize + 4 + 8;
  // The page can be narrower than the icons and margins, so the widths here and below are held at
  // zero or more.
  path_->setGeometry(editLeft, kMargin, std::max(0, right - editLeft), line);
  type_->setGeometry(editLeft, kMargin + line + 4, std::max(0, right - editLeft), line);

  // One label width and one value width for all groups, so values align.
  int labelWidth = 0;
  for (const Group* group : {&backup_, &fail_}) {
    for (const Field& field : group->fields) {
      labelWidth = std::max(labelWidth, fm.horizontalAdvance(field.label->text()) + 8);
    }
  }
  int valueWidth = 0;
  for (const char* text : kWidestValues) valueWidth = std::max(valueWidth, fm.horizontalAdvance(QLatin1String(text)));
  valueWidth += 12;
  const int title = fm.height() + 6;
  // These positions are relative to a group's box, whose children the fields are, and not to the
  // page. All boxes start at the same left edge, which is why the columns line up from group to
  // group.
  const int columnLeft[2] = {kMargin + 5, kMargin + 5 + labelWidth + valueWidth + kColumnGap};

  int top = kMargin + std::max(kIconSize, 2 * line + 4) + 8;
  // Sets a box at the running top and moves top past it with a gap of 6, so the boxes have to be
  // placed in the order they appear on the page.
  auto placeGroup = [&](QGroupBox* box, int rows) {
    const int height = title + rows * (line + 2) + kMargin;
    box->setGeometry(kMargin, top, std::max(0, right - kMargin), height);
    top += height + 6;
  };
  placeGroup(start_.box, 1);
  startTime_->setGeometry(columnLeft[0], title, std::max(0, start_.box->width() - columnLeft[0] - kMargin), line);
  for (Group* group : {&backup_, &fail_}) {
    // The rows are counted before any field is placed, because the box needs its height first. The
    // fail group has three fields on the left and two on the right and so gets three rows.
    int rows[2] = {0, 0};
    for (const Field& field : group->fields) ++rows[field.column];
    placeGroup(group->box, std::max(rows[0], rows[1]));
    const int limit = group->box->width() - kMargin;
    int row[2] = {0, 0};
    for (const Field& field : group->fields) {
      const int x = columnLeft[field.column];
      // The row counter of the field's column moves on even when the field is hidden below, so
      // neither the other fields nor the group's height shift as the window is made narrower or
      // wider.
      const int y = title + row[field.column]++ * (line + 2);
      field.label->setGeometry(x, y, labelWidth, line);
      field.value->setGeometry(x + labelWidth, y, valueWidth, line);
      // A label goes with its value: shown only while the value fits whole.
      const bool fits = x + labelWidth + valueWidth <= limit;
      // Each pair is judged by itself. As the width shrinks the right column goes first, and the
      // left one only when its own values no longer end inside the box. Widening brings them back,
      // since every resize runs through here.
      field.label->setHidden(!fits);
      field.value->setHidden(!fits);
    }
  }
  setUpdatesEnabled(true);
}

// ---- the log page -------------------------------------------------------------------------------

CStatViewLog::CStatViewLog(std::uint32_t id, QWidget* parent) : QWidget(parent) {
  setObjectName("logPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new tesselui::LoggerList(this);
  list_->setObjectName("logList");
  list_->setProperty("ctrlId", 1084);
  list_->InitControl();
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LoadWidths(*list_, kLogColumnWidthValue);
  layout->addWidget(list_);

  // The filter and the depth are set before any line comes in, because the history taken below is
  // asked for without an id and so is not limited to this check.
  list_->SetFilterId(id, true);
  list_->SetMaxDepth(Config().GetLogHistoryDepth());
  // What the check logged before the window opened, then everything new.
  Logger::LoggerManager* logs = Logger::LoggerManager::GetInstance();
  list_->Model()->Append(logs->GetHistory());
  logs->RegisterLogger(list_);
  Config().RegisterEventListener(this);

  copy_ = AddAction(this, QStringLiteral("&Copy"), QKeySequence::Copy, "copyAction");
  copyAll_ = AddAction(this, QStringLiteral("Copy All"), {}, "copyAllAction");
  selectAll_ = AddAction(this, QStringLiteral("Select &All"), QKeySequence::SelectAll, "selectAllAction");
  find_ = AddAction(this, QStringLiteral("Find..."), QKeySequence::Find, "findAction");
  connect(copy_, &QAction::triggered, this, [this] { list_->Copy2Clipboard(false); });
  connect(copyAll_, &QAction::triggered, this, [this] { list_->Copy2Clipboard(true); });
  connect(selectAll_, &QAction::triggered, list_, &QAbstractItemView::selectAll);
  connect(find_, &QAction::triggered, list_, &tesselui::LoggerList::ShowFindDialog);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The entries are set to the list's present state just before the menu shows them. The menu
    // lives on the stack while exec runs; the actions belong to the page and outlive it.
    UpdateActions();
    QMenu menu(this);
    menu.addActions({copy_, copyAll_, selectAll_});
    menu.addSeparator();
    menu.addAction(find_);
    menu.exec(list_->viewport()->mapToGlobal(pos));
  });
}

CStatViewLog::~CStatViewLog() {
  // The page stops listening first, so that no configuration event arrives while it is being torn
  // down. The list is a child widget, deleted only after this body by the base class, so its
  // column widths can still be read.
  Config().UnregisterEventListener(this);
  SaveWidths(*list_, kLogColumnWidthValue);
}

void CStatViewLog::UpdateActions() {
  const bool rows = list_->model()->rowCount() > 0;
  copy_->setEnabled(list_->selectionModel()->hasSelection());
  copyAll_->setEnabled(rows);
  selectAll_->setEnabled(rows);
  find_->setEnabled(rows);
}

// The depth is read when the queued call runs, not when the event fires, so several changes in a
// row all end at the latest setting. Qt drops the call if the page is deleted before its turn.
void CStatViewLog::OnUpdateConfiguration() {
  // The options dialog may fire from anywhere; the list is the main loop's.
  QMetaObject::invokeMethod(
      this, [this] { list_->SetMaxDepth(Config().GetLogHistoryDepth()); }, Qt::QueuedConnection);
}

// ---- the properties page ------------------------------------------------------------------------

CStatViewProps::CStatViewProps(QWidget* parent) : QWidget(parent) {
  setObjectName("propertiesPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new CPropertyListCtrl(this);
  list_->setObjectName("propertyList");
  list_->setProperty("ctrlId", 1085);
  list_->SetExtendedStyle(kv::kLvsExFullRowSelect);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(list_);

  copy_ = AddAction(this, QStringLiteral("&Copy"), QKeySequence::Copy, "copyAction");
  QAction* copyAll = AddAction(this, QStringLiteral("Copy All"), {}, "copyAllAction");
  QAction* selectAll = AddAction(this, QStringLiteral("Select &All"), QKeySequence::SelectAll, "selectAllAction");
  connect(copy_, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(CopyText(false)); });
  connect(copyAll, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(CopyText(true)); });
  connect(selectAll, &QAction::triggered, list_, &QAbstractItemView::selectAll);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this, copyAll, selectAll](const QPoint& pos) {
    copy_->setEnabled(list_->selectionModel()->hasSelection());
    QMenu menu(this);
    menu.addActions({copy_, copyAll, selectAll});
    menu.exec(list_->viewport()->mapToGlobal(pos));
  });
}

CStatViewProps::~CStatViewProps() { SaveWidths(*list_, kPropColumnWidthValue); }

// Fills the list and sets its columns, which is wanted once when the window opens. Later updates
// go through Refresh, which does not set the widths and so leaves a column the user has dragged
// alone.
void CStatViewProps::Show(const IProtoItem& check) {
  list_->SetProperties(check);
  // Two halves of the width, unless widths were stored.
  const int half = std::max(60, (list_->viewport()->width() - 4) / 2);
  // The default goes in before the stored widths, so that these can replace it. Only the name
  // column needs one, as the last section stretches over the rest: a viewport of 404 gives 200,
  // and one of 100 gives 48, raised to 60.
  list_->horizontalHeader()->resizeSection(tesselui::PropertyListModel::kNameColumn, half);
  LoadWidths(*list_, kPropColumnWidthValue);
}

void CStatViewProps::Refresh(const IProtoItem& check) { list_->Refresh(check); }

QString CStatViewProps::CopyText(bool all) const { return list_->CopyText(all, QStringLiteral("\r\n")); }

// ---- the window ---------------------------------------------------------------------------------

// Told by the check's worker; posts the notice to the window's loop. A
// change is posted once until the window has taken it; Detach, before the
// window goes, makes sure nothing reaches it afterwards.
class CCheckInfoDialog::Listener : public IStatisticsListener {
 public:
  explicit Listener(QObject* window) : window_(window) {}

  void Detach() {
    // Taking the lock waits for a notice that is just being posted. Once this returns, every later
    // event finds a null window and stops, even if the check still holds the listener.
    std::lock_guard<std::mutex> guard(lock_);
    window_ = nullptr;
  }
  void Taken() { queued_.store(false); }

  void OnStatisticsEvent(const IStatistics&, StatisticListenerCommand command, int32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (window_ == nullptr) return;
    // Only the change notices are merged; any other command, such as slcObjectDestroyed, is posted
    // each time. Of three changes made before the window gets to run, the first finds the flag
    // false and posts, and the other two find it true and return.
    if (command == slcStatisticsChanged && queued_.exchange(true)) return;
    kv::Post(window_, kv::kMsgStatistics, static_cast<std::uint64_t>(command), value);
  }

 private:
  std::mutex lock_;
  QObject* window_;
  std::atomic<bool> queued_{false};
};

CCheckInfoDialog* CCheckInfoDialog::Open(GlobalManager& manager, std::uint32_t id, QObject* owner, QObject* mainWindow,
                                         int tab) {
  // The id must name an item that also gives an IProtoItem; an item without one is refused with
  // the same message as a missing one.
  ItemPtr item = manager.GetItem(id);
  if (!item || item->as_proto() == nullptr) {
    kv::MessageBox(qobject_cast<QWidget*>(mainWindow), kOpenFailedText, kv::kMbOk | kv::kMbIconStop);
    return nullptr;
  }
  // The window has no parent and deletes itself on closing, so the pointer returned is for use and
  // not for the caller to delete. It can become invalid as soon as the window is closed.
  auto* window = new CCheckInfoDialog(manager, id, owner, mainWindow);
  window->SetActiveTab(tab);
  if (owner != nullptr) kv::Send(owner, kv::kMsgInfoWindowOpened, id, reinterpret_cast<std::int64_t>(window));
  window->show();
  return window;
}

CCheckInfoDialog::CCheckInfoDialog(GlobalManager& manager, std::uint32_t id, QObject* owner, QObject* mainWindow)
    : QWidget(nullptr, Qt::Window), manager_(manager), id_(id), owner_(owner), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("checkInfo%1").arg(id));
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing it while the main window is in the tray must not end the monitor.
  setAttribute(Qt::WA_QuitOnClose, false);
  QIcon icon = kv::Icon(315);
  setWindowIcon(icon.isNull() ? kv::Icon(128) : icon);
  setWindowTitle(QStringLiteral("%1 - %2").arg(kCheckInfoCaption, QString::fromStdString(manager.GetItemPath(id))));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(2);
  auto* hold = new kv::CKvFlatButton(this);
  hold->setObjectName("holdButton");
  hold->setProperty("ctrlId", kCtrlHold);
  hold->setCheckable(true);
  hold->SetIcon(kv::ThemeIcon("window-pin"), QSize(16, 16));
  hold->setToolTip("Press to hold this window on desktop when main window hides to tray.");
  hold->setAccessibleName(QStringLiteral("Hold on desktop"));
  connect(hold, &QToolButton::clicked, this, &CCheckInfoDialog::OnHold);
  hold_ = hold;
  auto* locate = new kv::CKvFlatButton(this);
  locate->setObjectName("locateButton");
  locate->setProperty("ctrlId", kCtrlLocate);
  locate->SetIcon(kv::ThemeIcon("find-location"), QSize(16, 16));
  locate->setToolTip("Locate this check in main application window.");
  locate->setAccessibleName(QStringLiteral("Locate check"));
  connect(locate, &QToolButton::clicked, this, [this] { kv::Post(mainWindow_, kv::kMsgLocateCheck, id_, 0); });
  locate_ = locate;
  // Kept for its place and tip; it has no action.
  transparency_ = new kv::CKvFlatButton(this);
  transparency_->setObjectName("transparencyButton");
  transparency_->setProperty("ctrlId", kCtrlTransparency);
  transparency_->setToolTip("Set/unset this window transparent style.");
  transparency_->hide();
  buttons->addWidget(hold_);
  buttons->addWidget(locate_);
  buttons->addWidget(transparency_);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("checkInfoTabs");
  tabs_->setProperty("ctrlId", kCtrlTabs);
  // The pages are made without a parent; addTab puts them under the tab widget, which then deletes
  // them along with the window.
  statistics_ = new CStatViewStatistics();
  log_ = new CStatViewLog(id);
  props_ = new CStatViewProps();
  // The order of these calls must match CheckInfoTab, whose values SetActiveTab takes as plain tab
  // indexes.
  tabs_->addTab(statistics_, QStringLiteral("Statistic"));
  tabs_->addTab(log_, QStringLiteral("Log"));
  tabs_->addTab(props_, QStringLiteral("Properties"));
  layout->addWidget(tabs_, 1);

  // The check is there: Open looked. Listen to it, fill the pages.
  listener_ = std::make_shared<Listener>(this);
  if (ItemPtr item = manager_.GetItem(id_); item && item->as_proto() != nullptr) {
    IProtoItem* check = item->as_proto();
    // The listener is added before the pages are filled. A change that falls between the two steps
    // then still posts a notice and leads to another refresh, where the reverse order could miss
    // it.
    check->AddStatListener(listener_);
    statistics_->Refresh(*check);
    props_->Show(*check);
  }

  const QSize hint = sizeHint();
  // A default of at least 480 by 400, set before the stored placement is restored so that this has
  // the last word.
  resize(std::max(hint.width(), 480), std::max(hint.height(), 400));
  kv::CKvWindowPlacement::RestoreFrom(Config(), kCheckInfoSection, kWindowPosValue, this);
}

CCheckInfoDialog::~CCheckInfoDialog() {
  // Detaching comes first and does not depend on the item, so the worker is cut off even when the
  // check has already left the manager and there is nothing to remove the listener from.
  listener_->Detach();
  if (ItemPtr item = manager_.GetItem(id_); item && item->as_proto() != nullptr) {
    item->as_proto()->RemoveStatListener(listener_.get());
  }
  kv::CKvWindowPlacement::SaveTo(Config(), kCheckInfoSection, kWindowPosValue, this);
  // The notice carries just the id, because the window no longer exists by the time a posted
  // message is handled. owner_ is a QPointer and turns null if the owner was deleted earlier.
  if (owner_) kv::Post(owner_, kv::kMsgInfoWindowEnded, id_, 0);
}

void CCheckInfoDialog::SetActiveTab(int index) {
  // An index outside the tabs is ignored and the current tab stays.
  if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
}

int CCheckInfoDialog::ActiveTab() const { return tabs_->currentIndex(); }

void CCheckInfoDialog::Refresh() {
  // Cleared before the work, so that a request made from here on queues a new refresh. If the item
  // is gone the pages keep their last values. The log page is left out, as its lines come from the
  // logger manager.
  refreshQueued_ = false;
  ItemPtr item = manager_.GetItem(id_);
  if (!item || item->as_proto() == nullptr) return;
  const IProtoItem& check = *item->as_proto();
  statistics_->Refresh(check);
  props_->Refresh(check);
}

void CCheckInfoDialog::ScheduleRefresh() {
  // The flag is a plain bool, so this is for the window's own thread. The worker goes through the
  // listener, which has an atomic flag of its own.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QMetaObject::invokeMethod(this, &CCheckInfoDialog::Refresh, Qt::QueuedConnection);
}

void CCheckInfoDialog::OnHold() {
  // The button has already switched when clicked arrives, so isChecked gives the new state.
  // Letting go of the hold while the main window is hidden hides this window at once, since the
  // message that would have hidden it has passed.
  follows_ = !hold_->isChecked();
  if (follows_ && !mainVisible_) hide();
}

std::int64_t CCheckInfoDialog::OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) {
  switch (msg) {
    case kv::kMsgInfoWindowControl:
      switch (static_cast<int>(wParam)) {
        case kInfoClose:
          // The deletion that follows close waits for the event loop, so the window can still
          // receive messages for a while; closing_ marks that time.
          close();
          return 1;
        case kInfoMainShown:
          // Recorded even while the window is held, because OnHold needs it when the hold is
          // released.
          mainVisible_ = lParam != 0;
          if (follows_) setVisible(mainVisible_);
          return 1;
        case kInfoShowsCheck:
          // A window on its way out leaves the check to a new one.
          if (static_cast<std::uint32_t>(lParam) != id_ || closing_) return 0;
          if (isMinimized()) showNormal();
          show();
          raise();
          activateWindow();
          return 1;
        default:
          return 0;
      }
    case kv::kMsgStatistics:
      // The listener's flag is cleared before the check is read. A change made during the refresh
      // then posts a new notice; clearing it afterwards could swallow that change and leave old
      // values on the page.
      listener_->Taken();
      if (wParam == slcObjectDestroyed) {
        close();
      } else {
        Refresh();
      }
      return 1;
    default:
      return 0;
  }
}

void CCheckInfoDialog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Wherever it is opened from (the statistics, Find, the popup) and
  // wherever it was kept, the whole window is on the screen: now, and once
  // more when the frame it got is known. Where the user moves it later is
  // the user's business.
  if (e->spontaneous()) return;
  kv::CKvWindowPlacement::KeepInsideScreen(this);
  // The timer is tied to the window, so nothing runs if the window is deleted before the next turn
  // of the loop.
  QTimer::singleShot(0, this, [this] { kv::CKvWindowPlacement::KeepInsideScreen(this); });
}

void CCheckInfoDialog::closeEvent(QCloseEvent* e) {
  // Set as soon as closing starts, so that kInfoShowsCheck answers 0 from here on. Hiding along
  // with the main window sends no close event and leaves the flag alone.
  closing_ = true;
  QWidget::closeEvent(e);
}

bool CCheckInfoDialog::event(QEvent* e) {
  // The window messages get the first look at an event; what they do not take must reach QWidget,
  // which handles painting, input and the queued calls used above.
  if (kv::Dispatch(this, e)) return true;
  return QWidget::event(e);
}

}  // namespace monitor
