#include "wizards/property_editors.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <cmath>

#include "core/model/meta_property.h"
#include "platform/ui/message_box.h"
#include "ui_numeric_property_dialog.h"
#include "ui_string_property_dialog.h"

namespace {

bool IsWhole(_data::NumberPropertyType kind) { return kind != _data::ptFloat && kind != _data::ptDouble; }

double ValueOf(const _data::NumberPropertyData& data, _data::NumberPropertyType kind) {
  switch (kind) {
    case _data::ptByte:
    case _data::ptBool:
      return data.AsByte();
    case _data::ptShort:
      return data.AsShort();
    case _data::ptFloat:
      return data.AsFloat();
    case _data::ptDouble:
      return data.AsDouble();
    default:
      return data.AsLong();
  }
}

void Store(_data::NumberPropertyData& data, _data::NumberPropertyType kind, double value) {
  switch (kind) {
    case _data::ptByte:
    case _data::ptBool:
      data.Set(static_cast<uint8_t>(value));
      break;
    case _data::ptShort:
      data.Set(static_cast<int16_t>(value));
      break;
    case _data::ptFloat:
      data.Set(static_cast<float>(value));
      break;
    case _data::ptDouble:
      data.Set(value);
      break;
    default:
      data.Set(static_cast<int32_t>(value));
  }
}

// The range a kind holds, for properties without limits of their own.
void KindRange(_data::NumberPropertyType kind, double& low, double& high) {
  switch (kind) {
    case _data::ptByte:
      low = 0, high = 255;
      break;
    case _data::ptShort:
      low = -32768, high = 32767;
      break;
    case _data::ptFloat:
    case _data::ptDouble:
      low = -HUGE_VAL, high = HUGE_VAL;
      break;
    default:
      low = -2147483648.0, high = 2147483647.0;
  }
}

}  // namespace

CNumericPropertyDialog::CNumericPropertyDialog(const _data::NumberProperty& property, bool showCurrent,
                                               const QString& caption, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::NumericPropertyDialog>()), property_(property) {
  ui_->setupUi(this);
  if (!caption.isEmpty()) setWindowTitle(caption);
  QComboBox* choice = ui_->choiceCombo;
  QLineEdit* field = ui_->valueEdit;

  const stdl::aptr<_data::MetaProperty> meta = _data::g_meta_props.GetMeta(static_cast<int32_t>(property.id));
  const uint32_t current = property.kind == _data::ptByte || property.kind == _data::ptBool
                               ? property.value.AsByte()
                               : static_cast<uint32_t>(property.value.AsLong());
  if (meta && meta->GetKind() == 1 && !meta->GetTexts().empty()) {
    for (const auto& entry : meta->GetTexts()) {
      choice->addItem(QString::fromStdString(std::string(entry.second.c_str())), entry.first);
    }
    choice->setCurrentIndex(showCurrent ? choice->findData(current) : -1);
  } else if (property.kind == _data::ptBool) {
    choice->addItem(QStringLiteral("No"), 0);
    choice->addItem(QStringLiteral("Yes"), 1);
    choice->setCurrentIndex(showCurrent ? (property.value.AsBool() ? 1 : 0) : -1);
  } else {
    choice->hide();
    if (showCurrent) field->setText(QString::fromStdString(property.AsString()));
  }
  if (!choice->isHidden()) field->hide();
  // Only the control in use is there.
  ui_->valueLabel->setBuddy(choice->isHidden() ? static_cast<QWidget*>(field) : choice);
  connect(choice, &QComboBox::currentIndexChanged, this, &CNumericPropertyDialog::UpdateOk);
  connect(field, &QLineEdit::textChanged, this, &CNumericPropertyDialog::UpdateOk);
  UpdateOk();
  adjustSize();
}

CNumericPropertyDialog::~CNumericPropertyDialog() = default;

QComboBox* CNumericPropertyDialog::Choice() const { return ui_->choiceCombo; }
QLineEdit* CNumericPropertyDialog::Field() const { return ui_->valueEdit; }
QPushButton* CNumericPropertyDialog::OkButton() const { return ui_->buttonBox->button(QDialogButtonBox::Ok); }

void CNumericPropertyDialog::UpdateOk() {
  const QComboBox* choice = ui_->choiceCombo;
  const QLineEdit* field = ui_->valueEdit;
  OkButton()->setEnabled(choice->isHidden() ? !field->text().trimmed().isEmpty() : choice->currentIndex() >= 0);
}

void CNumericPropertyDialog::accept() {
  const QComboBox* choice = ui_->choiceCombo;
  QLineEdit* field = ui_->valueEdit;
  if (!choice->isHidden()) {
    if (property_.kind == _data::ptBool) {
      property_.value.Set(static_cast<uint8_t>(choice->currentData().toInt() != 0));
    } else {
      Store(property_.value, property_.kind, choice->currentData().toDouble());
    }
    QDialog::accept();
    return;
  }
  bool ok = false;
  const QString text = field->text().trimmed();
  const double value = IsWhole(property_.kind) ? static_cast<double>(text.toLongLong(&ok)) : text.toDouble(&ok);
  double low = 0;
  double high = 0;
  if (property_.limited) {
    low = ValueOf(property_.minimum, property_.kind);
    high = ValueOf(property_.maximum, property_.kind);
  } else {
    KindRange(property_.kind, low, high);
  }
  if (!ok || value < low || value > high) {
    kv::MessageBox(this,
                   property_.limited || IsWhole(property_.kind)
                       ? QStringLiteral("Please enter a number between %1 and %2.").arg(low).arg(high)
                       : QStringLiteral("Please enter a number."),
                   kv::kMbOk | kv::kMbIconExclamation);
    field->setFocus();
    return;
  }
  Store(property_.value, property_.kind, value);
  QDialog::accept();
}

CStringPropertyDialog::CStringPropertyDialog(const _data::StringProperty& property, bool showCurrent, bool multiLine,
                                             const QString& caption, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::StringPropertyDialog>()), property_(property) {
  ui_->setupUi(this);
  if (!caption.isEmpty()) setWindowTitle(caption);
  const QString current = showCurrent ? QString::fromStdString(property.value) : QString();
  // The property's kind chooses the fields; the others are not shown.
  if (property.password) {
    password_ = ui_->passwordEdit;
    confirm_ = ui_->confirmEdit;
    password_->setText(current);
    confirm_->setText(current);
  } else if (multiLine) {
    text_ = ui_->textEdit;
    text_->setPlainText(current);
  } else {
    line_ = ui_->lineEdit;
    line_->setText(current);
  }
  const bool rows[] = {text_ != nullptr, line_ != nullptr, password_ != nullptr, password_ != nullptr};
  for (int row = 0; row < 4; ++row) ui_->fieldsLayout->setRowVisible(row, rows[row]);
  if (password_ != nullptr) {
    password_->setFocus();
  } else if (text_ != nullptr) {
    text_->setFocus();
  } else {
    line_->setFocus();
  }
  adjustSize();
}

CStringPropertyDialog::~CStringPropertyDialog() = default;

void CStringPropertyDialog::accept() {
  if (password_ != nullptr) {
    if (password_->text() != confirm_->text()) {
      kv::MessageBox(this, QStringLiteral("The passwords you typed do not match"), windowTitle(),
                     kv::kMbOk | kv::kMbIconStop);
      password_->setFocus();
      return;
    }
    property_.value = password_->text().toStdString();
  } else if (text_ != nullptr) {
    property_.value = text_->toPlainText().toStdString();
  } else {
    property_.value = line_->text().toStdString();
  }
  QDialog::accept();
}
