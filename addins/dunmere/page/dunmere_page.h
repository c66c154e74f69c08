// The dial-up server check's property page: the peers entry to dial, the
// account, the time-out and the stage at which the check hangs up.
#pragma once

#include <memory>

#include "addins/common/page_skeleton.h"
#include "addins/dunmere/dunmere.h"

namespace Ui {
class DunmerePage;
}

namespace dunmere {

class DunmerePage : public addin::PageForm<ICVDunmere, kDunmere> {
 public:
  static constexpr const char* kTitle = "Dial-up Server Check Properties";

  explicit DunmerePage(QWidget* parent);
  ~DunmerePage() override;

  void Read(ICVDunmere& settings) override;
  void Write(ICVDunmere& settings) override;

 private:
  // Lists the peers folder's entries; an unreadable folder is said below
  // the list.
  void ListEntries();
  // Selects the entry named, adding it when the folder does not list it:
  // a stored entry is never replaced by another.
  void SelectEntry(const QString& name);

  std::unique_ptr<Ui::DunmerePage> ui_;
};

}  // namespace dunmere
