#include "wizards/property_editors.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/model/meta_property.h"
#include "platform/ui/message_box.h"

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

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
    : QDialog(parent), property_(property) {
  setWindowTitle(caption.isEmpty() ? QStringLiteral("Change Property") : caption);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  choice_ = new QComboBox(this);
  field_ = new QLineEdit(this);
  field_->setMinimumWidth(280);
  auto* value = new QHBoxLayout;
  value->addWidget(choice_, 1);
  value->addWidget(field_, 1);
  form->addRow(QStringLiteral("Value:"), value);
  buttons_ = OkCancel(this);
  layout->addWidget(buttons_);

  const stdl::aptr<_data::MetaProperty> meta = _data::g_meta_props.GetMeta(static_cast<int32_t>(property.id));
  const uint32_t current = property.kind == _data::ptByte || property.kind == _data::ptBool
                               ? property.value.AsByte()
                               : static_cast<uint32_t>(property.value.AsLong());
  if (meta && meta->GetKind() == 1 && !meta->GetTexts().empty()) {
    for (const auto& entry : meta->GetTexts()) {
      choice_->addItem(QString::fromStdString(std::string(entry.second.c_str())), entry.first);
    }
    choice_->setCurrentIndex(showCurrent ? choice_->findData(current) : -1);
  } else if (property.kind == _data::ptBool) {
    choice_->addItem(QStringLiteral("No"), 0);
    choice_->addItem(QStringLiteral("Yes"), 1);
    choice_->setCurrentIndex(showCurrent ? (property.value.AsBool() ? 1 : 0) : -1);
  } else {
    choice_->hide();
    if (showCurrent) field_->setText(QString::fromStdString(property.AsString()));
  }
  if (!choice_->isHidden()) field_->hide();
  connect(choice_, &QComboBox::currentIndexChanged, this, &CNumericPropertyDialog::UpdateOk);
  connect(field_, &QLineEdit::textChanged, this, &CNumericPropertyDialog::UpdateOk);
  UpdateOk();
}

QPushButton* CNumericPropertyDialog::OkButton() const { return buttons_->button(QDialogButtonBox::Ok); }

void CNumericPropertyDialog::UpdateOk() {
  OkButton()->setEnabled(choice_->isHidden() ? !field_->text().trimmed().isEmpty() : choice_->currentIndex() >= 0);
}

void CNumericPropertyDialog::accept() {
  if (!choice_->isHidden()) {
    if (property_.kind == _data::ptBool) {
      property_.value.Set(static_cast<uint8_t>(choice_->currentData().toInt() != 0));
    } else {
      Store(property_.value, property_.kind, choice_->currentData().toDouble());
    }
    QDialog::accept();
    return;
  }
  bool ok = false;
  const QString text = field_->text().trimmed();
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
    field_->setFocus();
    return;
  }
  Store(property_.value, property_.kind, value);
  QDialog::accept();
}

CStringPropertyDialog::CStringPropertyDialog(const _data::StringProperty& property, bool showCurrent, bool multiLine,
                                             const QString& caption, QWidget* parent)
    : QDialog(parent), property_(property) {
  setWindowTitle(caption.isEmpty() ? QStringLiteral("Set Property") : caption);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  const QString current = showCurrent ? QString::fromStdString(property.value) : QString();
  if (property.password) {
    password_ = new QLineEdit(current, this);
    confirm_ = new QLineEdit(current, this);
    password_->setEchoMode(QLineEdit::Password);
    confirm_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Password:"), password_);
    form->addRow(QStringLiteral("&Confirm:"), confirm_);
    password_->setFocus();
  } else if (multiLine) {
    text_ = new QPlainTextEdit(current, this);
    form->addRow(QStringLiteral("&Value:"), text_);
    text_->setFocus();
  } else {
    line_ = new QLineEdit(current, this);
    line_->setMinimumWidth(280);
    form->addRow(QStringLiteral("&Value:"), line_);
    line_->setFocus();
  }
  layout->addWidget(OkCancel(this));
}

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
