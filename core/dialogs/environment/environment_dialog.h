// CEnvironmentDialog: "Alert's Environment", the names an alert's or a
// check's texts may use, in three lists: the process's environment
// ("System"), the global variables ("Global") and, with a check, the
// check's properties ("Check"). The selected names are copied to the
// clipboard, or dragged onto a page's field, each as "%name%".
//
// A window of its own beside the dialog that opened it (which refreshes it
// and keeps it until it closes); it changes nothing.
#pragma once

#include <QPoint>
#include <QWidget>
#include <memory>
#include <string>

class IProtoItem;
class QAbstractItemView;
class QStandardItemModel;
namespace Ui {
class EnvironmentDialog;
}

class CEnvironmentDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 171;
  enum Tab { kSystemTab = 0, kGlobalTab = 1, kCheckTab = 2 };

  // check may be null (the repository's alerts belong to none); it must
  // outlive the window or be replaced first.
  explicit CEnvironmentDialog(IProtoItem* check, QWidget* parent = nullptr);
  ~CEnvironmentDialog() override;

  // The check whose properties the "Check" list shows; the tabs follow at
  // the next Refresh.
  void SetProto(IProtoItem* check) { check_ = check; }
  // Fills the three lists anew.
  void Refresh();
  // The list of the selected tab.
  QAbstractItemView* GetInfoView() const;
  // The selected names of the list shown, each as "%name%", one a line
  // ("\r\n" between them).
  QString GetFormatedName() const;
  void OnButtonCopytoclipboardClicked();
  // At the right of parent, as tall as it, moved left where the screen ends.
  void PlaceBeside(const QWidget* parent);

  // One entry of an environment block, "name=value": false for an entry
  // without a name (one that begins with "=") or without "=".
  static bool SplitEnvironmentEntry(const std::string& entry, std::string& name, std::string& value);

  Ui::EnvironmentDialog& Form() { return *ui_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillEnviromentList();
  void FillVariableList();
  void FillCheckList();
  void UpdateTabs();
  void ShowList(int tab);
  void UpdateCopyButton();

  std::unique_ptr<Ui::EnvironmentDialog> ui_;
  IProtoItem* check_;
  QStandardItemModel* systemModel_;
  QStandardItemModel* globalModel_;
  QPoint dragStart_;
};
