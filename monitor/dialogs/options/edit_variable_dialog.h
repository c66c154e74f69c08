// CEditVariableDialog: the name and value of one global variable, new or
// existing. The caller presets the caption, name and value, runs it, and
// stores what it gives back; a name that another variable of the array
// already has is refused, for a new variable and for a renamed one alike.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class CGlobalVariableArray;
namespace Ui {
class EditVariableDialog;
}

class CEditVariableDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 324;

  CEditVariableDialog(QWidget* parent, const CGlobalVariableArray& variables);
  ~CEditVariableDialog() override;

  // Before the dialog runs. A name makes it the dialog of that existing
  // variable; an empty caption keeps the form's.
  void SetCaption(const QString& caption) { caption_ = caption; }
  void SetName(const QString& name) { name_ = name; }
  void SetValue(const QString& value) { value_ = value; }
  // After OK: the trimmed name and the value.
  const QString& Name() const { return name_; }
  const QString& Value() const { return value_; }

  Ui::EditVariableDialog& Form() { return *ui_; }

 public slots:
  void accept() override;

 protected:
  // The first show fills the fields from what the caller preset.
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateOk();

  std::unique_ptr<Ui::EditVariableDialog> ui_;
  const CGlobalVariableArray& variables_;
  QString caption_;
  QString name_;
  QString value_;
  // The name the variable had when the dialog opened; empty for a new one.
  QString original_;
  bool prepared_ = false;
};
