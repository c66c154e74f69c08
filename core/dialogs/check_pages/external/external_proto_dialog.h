// The external-program check's Settings page: the command, its start
// folder, how its exit code is judged and how it is started.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"

namespace Ui {
class ExternalProtoDialog;
}

namespace tesselui {

// The window list's entry of a stored show code: 0-5 their own, 6 the
// fifth ("Minimize and not activate"), anything else "Default".
int WindowEntryOfShowState(int32_t code);
// The show code stored for an entry: 5 as 6, 6 as 10, the others as they are.
int32_t ShowStateOfWindowEntry(int entry);

}  // namespace tesselui

class CExternalProtoDialog : public ExDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 137;

  explicit CExternalProtoDialog(_data::BaseData* target, QWidget* parent = nullptr);
  ~CExternalProtoDialog() override;

  bool Create(QWidget* parent) override;
  void OnOk() override;
  Ui::ExternalProtoDialog& Form() { return *ui_; }

  void BrowseProgram();
  void BrowseDirectory();

 protected:
  bool ExchangeData(bool save) override;

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::ExternalProtoDialog> ui_;
  int32_t loadedShowState_ = 10;
  int loadedWindowEntry_ = 6;
};
