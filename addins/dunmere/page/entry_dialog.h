// An entry of the peers folder as pppd reads it: the device, the connect
// script and the options. Shown, not edited (the folder is root's).
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class EntryDialog;
}

namespace dunmere {

class EntryDialog : public QDialog {
 public:
  // entry is a name of the peers folder.
  EntryDialog(const QString& entry, QWidget* parent = nullptr);
  ~EntryDialog() override;

 private:
  std::unique_ptr<Ui::EntryDialog> ui_;
};

}  // namespace dunmere
