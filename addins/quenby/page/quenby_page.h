// The printer check's property page: the queue, and the status bits and job
// count that fail the check.
#pragma once

#include <QCheckBox>
#include <memory>
#include <vector>

#include "addins/common/page_skeleton.h"
#include "addins/quenby/quenby.h"

namespace Ui {
class QuenbyPage;
}

namespace quenby {

class QuenbyPage : public addin::PageForm<ICVQuenby, kQuenby> {
 public:
  static constexpr const char* kTitle = "Printer Check Properties";

  explicit QuenbyPage(QWidget* parent);
  ~QuenbyPage() override;

  void Read(ICVQuenby& settings) override;
  void Write(ICVQuenby& settings) override;

  // The printer chooser; the chosen queue goes into the field, and is tried.
  void Browse();

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::QuenbyPage> ui_;
  std::vector<QCheckBox*> selectors_;  // in the settings' order
};

}  // namespace quenby
