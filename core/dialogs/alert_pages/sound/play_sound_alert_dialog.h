// The settings page of the Play Sound alert: the wave file, picked or
// typed, and a Test that plays it.
#pragma once

#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class PlaySoundAlertDialog;
}

class CPlaySoundAlertDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 1147;

  explicit CPlaySoundAlertDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CPlaySoundAlertDialog() override;

  bool Create(QWidget* parent) override;
  // Also records the file in its history.
  void WriteBack() override;
  Ui::PlaySoundAlertDialog& Form() { return *ui_; }

  // Picks a wave file with the file dialog.
  void OnBrowse();
  // Plays the file as the alert would, on a worker behind the wait window;
  // a failure is shown under "Can't play sound".
  void OnTest();

 private:
  void UpdateTest();

  std::unique_ptr<Ui::PlaySoundAlertDialog> ui_;
};
