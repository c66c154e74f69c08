// "Export settings": what a manual XML or HTML export holds (group
// properties, dependencies, alerts, statistics). The check boxes are bound
// to the options' properties by their control ids; OK writes them back.
//
//   _data::XmlSaverData options;
//   monitor::CExportDialog dialog(options, parent);
//   if (dialog.exec() == QDialog::Accepted) manager.AsXML(options);
#pragma once

#include <QDialog>
#include <memory>

namespace _data {
class XmlSaverData;
}

namespace Ui {
class ExportDialog;
}

namespace monitor {

class CExportDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 0x20000 + 248;

  CExportDialog(_data::XmlSaverData& options, QWidget* parent = nullptr);
  ~CExportDialog() override;

  Ui::ExportDialog& Form() { return *ui_; }

 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::ExportDialog> ui_;
  _data::XmlSaverData& options_;
};

}  // namespace monitor
