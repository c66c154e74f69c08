/*
 * Lets the user pick one event-log record to copy its properties from. Run() reads the log before
 * the window opens; the refresh button and the log combo read it again through the same Refresh().
 * Records pass from the reader into a local vector and then into EventRecordModel, which formats
 * them only when the view asks. The selected row is the only record of the choice, from which
 * OnSelection() updates the description and the OK button and Chosen() builds the result.
 */
#include "core/dialogs/check_pages/event_log/choose_event_log_item_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <ctime>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "platform/eventlog/event_log.h"
#include "platform/ui/icons.h"
#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_choose_event_log_item_dialog.h"

using tesselui::CWaitState;
using tesselui::EventLogChoice;
using tesselui::EventLogEntry;

namespace {

// The record's time in the C library's locale forms ("%x", "%X").
QString FormatTime(uint32_t seconds, const char* format) {
  // The record stores seconds since 1970 in 32 bits; localtime_r turns them into this computer's
  // time zone.
  const time_t moment = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&moment, &local);
  char text[64] = {};
  strftime(text, sizeof text, format, &local);
  return QString::fromLocal8Bit(text);
}

// Audit failures share the error icon. Audit successes and unknown types fall through to the
// information icon, although TypeText gives successes a word of their own.
QIcon TypeIcon(uint16_t type) {
  switch (type) {
    case eventlog::EVENTLOG_ERROR_TYPE:
    case eventlog::EVENTLOG_AUDIT_FAILURE:
      return kv::ThemeIcon("dialog-error");
    case eventlog::EVENTLOG_WARNING_TYPE:
      return kv::ThemeIcon("dialog-warning");
    default:
      return kv::ThemeIcon("dialog-information");
  }
}

}  // namespace

namespace tesselui {

QString EventRecordModel::TypeText(uint16_t type) {
  switch (type) {
    case eventlog::EVENTLOG_ERROR_TYPE:
      return QStringLiteral("Error");
    case eventlog::EVENTLOG_WARNING_TYPE:
      return QStringLiteral("Warning");
    case eventlog::EVENTLOG_AUDIT_SUCCESS:
      return QStringLiteral("Success");
    case eventlog::EVENTLOG_AUDIT_FAILURE:
      return QStringLiteral("Failure");
    default:
      return QStringLiteral("Information");
  }
}

// Replaces all records within a model reset, so the view drops its old rows and its selection; row
// numbers and entry references taken earlier are no longer valid.
void EventRecordModel::SetEntries(std::vector<EventLogEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int EventRecordModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a child level, which a flat table does not have, hence 0.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int EventRecordModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant EventRecordModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
  const EventLogEntry& entry = Entry(index.row());
  if (role == Qt::DecorationRole && index.column() == kType) return TypeIcon(entry.record.EventType);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kType:
      return TypeText(entry.record.EventType);
    case kDate:
      return FormatTime(entry.record.TimeGenerated, "%x");
    case kTime:
      return FormatTime(entry.record.TimeGenerated, "%X");
    case kSource:
      return QString::fromStdString(entry.source);
    case kCategory:
      return QString::number(entry.record.EventCategory & 0xFFFFu);
    case kEvent:
      // Shows the low 16 bits, the event's code without the severity and facility bits above it:
      // 0xC0000007 appears as 7. Chosen() passes on the full value.
      return QString::number(entry.record.EventID & 0xFFFFu);
    default:
      return {};
  }
}

QVariant EventRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The titles are indexed by section, so their order must follow the column constants used in
  // data().
  static const char* const titles[kColumns] = {"Type", "Date", "Time", "Source", "Category ID", "Event"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(titles[section]) : QVariant();
}

}  // namespace tesselui

CChooseEventLogItemDialog::CChooseEventLogItemDialog(const QString& computer, const QString& log, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ChooseEventLogItemDialog>()), computer_(computer) {
  ui_->setupUi(this);
  // No log has a display name of its own here: the names stand alone.
  ui_->logCombo->addItems({"Application", "Security", "System"});
  const int logIndex = ui_->logCombo->findText(QString::fromStdString(eventlog::CanonicalLogName(log.toStdString())));
  // findText returns -1 for a log outside the three names; max turns that into 0, so the dialog
  // starts with Application.
  ui_->logCombo->setCurrentIndex(std::max(0, logIndex));
  ui_->recordList->setModel(&model_);
  ui_->recordList->verticalHeader()->hide();
  ui_->recordList->verticalHeader()->setDefaultSectionSize(ui_->recordList->fontMetrics().height() + 6);
  ui_->recordList->horizontalHeader()->setStretchLastSection(true);
  connect(ui_->recordList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CChooseEventLogItemDialog::OnSelection);
  connect(ui_->recordList, &QAbstractItemView::doubleClicked, this, [this] {
    if (HasChoice()) accept();
  });
  connect(ui_->refreshButton, &QAbstractButton::clicked, this, [this] {
    if (!Refresh()) reject();
  });
  // The activated signal comes only from a choice by the user, so setCurrentIndex above does not
  // start a read from within the constructor.
  connect(ui_->logCombo, &QComboBox::activated, this, [this] {
    if (!Refresh()) reject();
  });
  connect(ui_->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Nothing has been read yet, so this starts the dialog with an empty description and OK
  // disabled.
  OnSelection();
  resize(640, 460);
}

CChooseEventLogItemDialog::~CChooseEventLogItemDialog() = default;

// Reads the whole log chosen in the combo and returns false after reporting an error. The records
// go into a local vector first, so the table changes only when the read has ended. On failure the
// table is emptied and the callers close the dialog or do not open it, which is why the buttons
// are not updated on that path.
bool CChooseEventLogItemDialog::Refresh() {
  // Both names are copied out of the dialog beforehand, so the reading code below works on locals
  // and needs no widget.
  const std::string computer = computer_.toStdString();
  const std::string log = ui_->logCombo->currentText().toStdString();
  std::vector<EventLogEntry> entries;
  try {
    CWaitState wait(QStringLiteral("Reading the %1 log...").arg(ui_->logCombo->currentText()), {}, nullptr, this);
    wait.Run([&] {
      EventLog reader(computer, log, false);
      // One entry serves for the whole loop: it is moved into the vector and filled again by the
      // next ReadRecord.
      EventLogEntry entry;
      while (reader.ReadRecord(entry.record, entry.source, entry.description)) entries.push_back(std::move(entry));
    });
  } catch (const std_error::Error& error) {
    kv::MessageBox(this, QString::fromStdString(error.Message()), kv::kMbOk | kv::kMbIconStop);
    model_.SetEntries({});
    return false;
  }
  model_.SetEntries(std::move(entries));
  ui_->recordList->resizeColumnsToContents();
  // A model reset clears the selection without a selectionChanged signal, so the description and
  // the OK button would otherwise still reflect the record selected before.
  OnSelection();
  return true;
}

// A log that cannot be read gives Rejected without the window ever appearing; the user sees only
// the error message.
int CChooseEventLogItemDialog::Run() {
  if (!Refresh()) return Rejected;
  return exec();
}

bool CChooseEventLogItemDialog::HasChoice() const {
  return !ui_->recordList->selectionModel()->selectedRows().isEmpty();
}

// Without a selection the result is a default-constructed choice. Otherwise the values are copied
// out of the model's entry, so they stay usable after a later refresh.
EventLogChoice CChooseEventLogItemDialog::Chosen() const {
  const QModelIndexList rows = ui_->recordList->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {};
  const EventLogEntry& entry = model_.Entry(rows.front().row());
  EventLogChoice choice;
  choice.log = ui_->logCombo->currentText();
  choice.source = QString::fromStdString(entry.source);
  choice.description = QString::fromStdString(entry.description);
  choice.eventId = entry.record.EventID;
  choice.category = entry.record.EventCategory;
  choice.type = entry.record.EventType;
  return choice;
}

void CChooseEventLogItemDialog::OnSelection() {
  ui_->descriptionView->setPlainText(HasChoice() ? Chosen().description : QString());
  ui_->buttons->button(QDialogButtonBox::Ok)->setEnabled(HasChoice());
}
