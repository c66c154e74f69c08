// The file check's property page: the file (or the archive and its member),
// whether it must exist, and what about it may not change.
#pragma once

#include <memory>

#include "addins/common/page_skeleton.h"
#include "addins/marlock/marlock.h"

namespace Ui {
class MarlockPage;
}

namespace marlock {

class MarlockPage : public addin::PageForm<ICVMarlock, kMarlock> {
 public:
  static constexpr const char* kTitle = "File Changed Check Properties";
  // The file dialog's filters (classic form).
  static constexpr const char* kFileFilter =
      "All files (*.*)|*.*|Zip files (*.zip;*.z;*.tgz;*.taz)|*.zip;*.ZIP;*.z;*.Z;*.tgz;*.TGZ;*.taz;*.TAZ;*.tar.gz|"
      "Rar files (*.rar)|*.rar;*.RAR||";

  explicit MarlockPage(QWidget* parent);
  ~MarlockPage() override;

  void Read(ICVMarlock& settings) override;
  void Write(ICVMarlock& settings) override;

  void BrowseFile();
  // Lists the archive's members and puts the chosen one into the field.
  void BrowseArchive();

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::MarlockPage> ui_;
};

}  // namespace marlock
