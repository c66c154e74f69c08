// The file check's property page: the file (or the archive and its member),
// whether it must exist, and what about it may not change.
#pragma once

#include <memory>

#include "addins/common/page_skeleton.h"

namespace Ui {
class MarlockPage;
}

namespace marlock {

class MarlockPage : public addin::PageForm {
 public:
  static constexpr const char* kTitle = "File Changed Check Properties";
  static constexpr const char* kSource = "Marlock.CVMarlockProp";
  // The file dialog's filters (classic form).
  static constexpr const char* kFileFilter =
      "All files (*.*)|*.*|Zip files (*.zip;*.z;*.tgz;*.taz)|*.zip;*.ZIP;*.z;*.Z;*.tgz;*.TGZ;*.taz;*.TAZ;*.tar.gz|"
      "Rar files (*.rar)|*.rar;*.RAR||";

  explicit MarlockPage(QWidget* parent);
  ~MarlockPage() override;

  void Read(IUnknown* first) override;
  void Write(IUnknown* object) override;

  void BrowseFile();
  // Lists the archive's members and puts the chosen one into the field.
  void BrowseArchive();

 private:
  void UpdateEnabling();

  std::unique_ptr<Ui::MarlockPage> ui_;
};

}  // namespace marlock
