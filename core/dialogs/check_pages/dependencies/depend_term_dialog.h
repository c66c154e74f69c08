// "Dependency Term Setup": picks the check or group a check depends on and
// the status it must have.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class GlobalManager;

namespace Ui {
class DependTermDialog;
}

class CDependTermDialog : public QDialog {
  Q_OBJECT

 public:
  // The whole tree of manager but the check excluded.
  CDependTermDialog(GlobalManager* manager, uint32_t excluded, QWidget* parent = nullptr);
  ~CDependTermDialog() override;

  // After OK: the chosen item (0xFFFFFFFF when none), whether a group's
  // sub-groups count, and the term (1 "OK", 0 "Error").
  uint32_t ItemId() const { return id_; }
  bool Recursive() const { return recursive_; }
  int Term() const { return term_; }

  Ui::DependTermDialog& Form() { return *ui_; }
  void accept() override;

 private:
  void OnSelectionChanged();

  std::unique_ptr<Ui::DependTermDialog> ui_;
  uint32_t id_ = 0xFFFFFFFF;
  bool recursive_ = false;
  int term_ = 1;
};
