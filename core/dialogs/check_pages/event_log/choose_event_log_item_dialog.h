// "Choose Event Log Item": the records of one of a computer's event logs,
// read through the engine's event-log reader; OK returns the selected
// record.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/event_log.h"

namespace Ui {
class ChooseEventLogItemDialog;
}

namespace tesselui {

// One record as the list shows it.
struct EventLogEntry {
  EventLogRecord record{};
  std::string source;
  std::string description;
};

// The records of one log (the list's data, shown on demand).
class EventRecordModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column : int { kType, kDate, kTime, kSource, kCategory, kEvent, kColumns };

  explicit EventRecordModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void SetEntries(std::vector<EventLogEntry> entries);
  const EventLogEntry& Entry(int row) const { return entries_[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The type's text: "Error", "Warning", "Success", "Failure", else
  // "Information".
  static QString TypeText(uint16_t type);

 private:
  std::vector<EventLogEntry> entries_;
};

// What OK hands back.
struct EventLogChoice {
  QString log;
  QString source;
  QString description;
  uint32_t eventId = 0;
  uint16_t category = 0;
  uint16_t type = 0;
};

}  // namespace tesselui

class CChooseEventLogItemDialog : public QDialog {
  Q_OBJECT

 public:
  // computer: empty or a name of this computer (another one fails to read).
  CChooseEventLogItemDialog(const QString& computer, const QString& log, QWidget* parent = nullptr);
  ~CChooseEventLogItemDialog() override;

  // Reads the chosen log again; false when it failed (a message was shown).
  bool Refresh();
  // Reads the log and runs the dialog; Rejected without showing it when
  // reading failed.
  int Run();

  tesselui::EventLogChoice Chosen() const;
  bool HasChoice() const;
  tesselui::EventRecordModel& Model() { return model_; }
  Ui::ChooseEventLogItemDialog& Form() { return *ui_; }

 private:
  void OnSelection();

  std::unique_ptr<Ui::ChooseEventLogItemDialog> ui_;
  tesselui::EventRecordModel model_;
  QString computer_;
};
