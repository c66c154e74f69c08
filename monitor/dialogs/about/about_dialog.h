// The About box "About Corvane": the product's name, version, build and
// legal text from the program's version record, a line each on the
// processor, the operating system and the memory, and links to the maker's
// web site and its support address.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AboutDialog;
}

namespace monitor {

// Where the two links lead.
inline constexpr const char* kMakerWebSite = "https://www.halvex.example/";
inline constexpr const char* kSupportMail = "support@halvex.example";

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  // module names the program whose version record is shown: an address
  // inside it, null for the running program (see bastrel::VersionResource).
  explicit CAboutDialog(QWidget* parent = nullptr, const void* module = nullptr);
  ~CAboutDialog() override;

  Ui::AboutDialog& Form() { return *ui_; }

 private:
  std::unique_ptr<Ui::AboutDialog> ui_;
};

}  // namespace monitor
