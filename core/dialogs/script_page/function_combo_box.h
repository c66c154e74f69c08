// The function list of the script pages: tells when its drop-down is about
// to open, so that the page can list the functions of the script as it
// stands.
#pragma once

#include <QComboBox>

namespace tesselui {

class CFunctionComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  void showPopup() override;

 signals:
  void aboutToShowPopup();
};

}  // namespace tesselui
