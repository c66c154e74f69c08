// The two editors of the Change Properties wizard: one value for a number
// property (a list for a choice of named values or Yes/No, else a field)
// and one for a text property (a line, a multi-line text or a password
// typed twice).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>

#include "core/model/base_data.h"

namespace Ui {
class NumericPropertyDialog;
class StringPropertyDialog;
}  // namespace Ui

class CNumericPropertyDialog : public QDialog {
  Q_OBJECT

 public:
  // showCurrent: the property's value is the one shown at first.
  CNumericPropertyDialog(const _data::NumberProperty& property, bool showCurrent, const QString& caption,
                         QWidget* parent = nullptr);
  ~CNumericPropertyDialog() override;
  const _data::NumberProperty& Property() const { return property_; }
  void accept() override;

  QComboBox* Choice() const;
  QLineEdit* Field() const;
  QPushButton* OkButton() const;

 private:
  void UpdateOk();

  std::unique_ptr<Ui::NumericPropertyDialog> ui_;
  _data::NumberProperty property_;
};

class CStringPropertyDialog : public QDialog {
  Q_OBJECT

 public:
  CStringPropertyDialog(const _data::StringProperty& property, bool showCurrent, bool multiLine, const QString& caption,
                        QWidget* parent = nullptr);
  ~CStringPropertyDialog() override;
  const _data::StringProperty& Property() const { return property_; }
  void accept() override;

  // The field in use; null for the others (hidden).
  QLineEdit* Line() const { return line_; }
  QPlainTextEdit* Text() const { return text_; }
  QLineEdit* Password() const { return password_; }
  QLineEdit* Confirm() const { return confirm_; }

 private:
  std::unique_ptr<Ui::StringPropertyDialog> ui_;
  _data::StringProperty property_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* confirm_ = nullptr;
};
