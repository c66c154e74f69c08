// The settings page of the Write to NT EventLog alert: the machine, the
// source, type, identifier and text of the record the alert writes; a
// record of the log can be taken over as a model.
#pragma once

#include <memory>

#include "core/dialogs/check_pages/event_log/choose_event_log_item_dialog.h"
#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class EventLogAlertDialog;
}

class CEventLogAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 105;

  explicit CEventLogAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CEventLogAlertDialog() override;

  // Also records the machine and the source in their histories.
  void WriteBack() override;
  Ui::EventLogAlertDialog& Form() { return *ui_; }

  // Picks the machine from the computers this one knows.
  void OnBrowseMachine();
  // Opens the record chooser on the machine's application log and takes
  // the chosen record over.
  void OnBrowseRecord();
  // Fills source, text, type and identifier from a record as the chooser
  // gives it.
  void TakeRecord(const tesselui::EventLogChoice& record);

 private:
  std::unique_ptr<Ui::EventLogAlertDialog> ui_;
};
