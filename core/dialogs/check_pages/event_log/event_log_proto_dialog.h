// The event-log check's Settings page: the log, which fields of a record
// are searched and for what, the event types, and whether a match fails or
// passes the check.
#pragma once

#include <functional>
#include <memory>

#include "core/dialogs/check_pages/event_log/choose_event_log_item_dialog.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class EventLogProtoDialog;
}

class CEventLogProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 104;

  explicit CEventLogProtoDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CEventLogProtoDialog() override;

  bool Create(QWidget* parent) override;
  void OnOk() override;
  Ui::EventLogProtoDialog& Form() { return *ui_; }

  // Opens the record chooser for the check's computer and current log and
  // takes the chosen record over.
  void Browse();
  // Fills the fields from a record as Browse does.
  void TakeRecord(const tesselui::EventLogChoice& record);

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::EventLogProtoDialog> ui_;
};
