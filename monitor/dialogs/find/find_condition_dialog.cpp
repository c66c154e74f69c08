/*
 * Edits a private copy of one condition, which the caller fetches after OK. The constructor fills
 * the fields from the copy, and accept writes them back. Beside typing, the fields can be filled
 * from the clipboard: its text is parsed into pairs each time it changes, and the button offers
 * whatever the last parse found.
 */
#include "monitor/dialogs/find/find_condition_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include "core/dialogs/pages/paged_dialog.h"
#include "ui_find_condition_dialog.h"

namespace monitor {

CFindConditionDialog::CFindConditionDialog(const IFilterCondition& condition, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FindConditionDialog>()), condition_(condition) {
  ui_->setupUi(this);
  setWindowTitle(DefaultCaption());
  ui_->nameCombo->setEditText(QString::fromStdString(condition_.get_Name4503()));
  const int type = condition_.get_Type4501();
  // The list index is the stored relation itself, as accept writes it back unchanged, so the
  // entries must keep the order of the type values. A type outside the list shows the first entry:
  // with 6 entries, both -1 and 6 give index 0.
  ui_->relationCombo->setCurrentIndex(type >= 0 && type < ui_->relationCombo->count() ? type : 0);
  ui_->valueEdit->setText(QString::fromStdString(condition_.get_Value4505()));
  ui_->positiveCheck->setChecked(condition_.get_PositiveIDP_FILTERCOND_POSITIVE());
  ui_->nameCombo->SetHistoryPath(kPropertyHistory);

  connect(ui_->nameCombo, &QComboBox::editTextChanged, this, &CFindConditionDialog::UpdateOk);
  connect(ui_->nameCombo, &QComboBox::currentIndexChanged, this, &CFindConditionDialog::UpdateOk);
  connect(ui_->valueEdit, &QLineEdit::textChanged, this, &CFindConditionDialog::UpdateOk);
  connect(ui_->fromClipboardButton, &QPushButton::clicked, this, &CFindConditionDialog::OnFromClipboard);
  connect(ui_->okButton, &QPushButton::clicked, this, &CFindConditionDialog::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CFindConditionDialog::reject);
  // The buttons follow the clipboard while the dialog is open.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &CFindConditionDialog::ReadClipboard);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] { PagedDialog::OpenHelpFile(this, {kHelpContext}); });

  // The signals report later changes only, so the clipboard already present and the fields already
  // filled are looked at once here.
  ReadClipboard();
  UpdateOk();
}

CFindConditionDialog::~CFindConditionDialog() = default;

// Works line by line and skips what does not fit. "Host = a=b" gives the name "Host" and the value
// "a=b", since only the first "=" splits; "= 5" and "Host =" are dropped for their empty part.
// Trimming also removes the carriage return left by Windows line ends.
std::vector<CFindConditionDialog::Pair> CFindConditionDialog::ParseClipboardPairs(const QString& text) {
  std::vector<Pair> pairs;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString name = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (!name.isEmpty() && !value.isEmpty()) pairs.emplace_back(name, value);
  }
  return pairs;
}

void CFindConditionDialog::ReadClipboard() {
  pairs_ = ParseClipboardPairs(QGuiApplication::clipboard()->text());
  ui_->fromClipboardButton->setEnabled(!pairs_.empty());
}

// Nothing is trimmed here, so a field holding only spaces counts as filled.
void CFindConditionDialog::UpdateOk() {
  ui_->okButton->setEnabled(!ui_->nameCombo->currentText().isEmpty() && !ui_->valueEdit->text().isEmpty());
}

void CFindConditionDialog::TakePair(const QString& name, const QString& value) {
  ui_->nameCombo->setEditText(name);
  ui_->valueEdit->setText(value);
  UpdateOk();
}

// Works on the pairs of the last clipboard reading. The menu shows at most kMaxClipboardPairs of
// them, so 45 pairs give 30 entries, and each entry carries its index in pairs_ so that its text
// need not be parsed back.
void CFindConditionDialog::OnFromClipboard() {
  if (pairs_.empty()) return;
  if (pairs_.size() == 1) {
    TakePair(pairs_[0].first, pairs_[0].second);
    return;
  }
  QMenu menu(this);
  const int count = std::min(static_cast<int>(pairs_.size()), kMaxClipboardPairs);
  for (int i = 0; i < count; ++i)
    menu.addAction(QStringLiteral("%1\t= %2").arg(pairs_[i].first, pairs_[i].second))->setData(i);
  QPushButton* button = ui_->fromClipboardButton;
  QAction* chosen = menu.exec(button->mapToGlobal(button->rect().bottomLeft()));
  if (chosen) {
    const Pair& pair = pairs_[chosen->data().toInt()];
    TakePair(pair.first, pair.second);
  } else {
    // Leaving the menu without a choice empties both fields, which also disables OK.
    TakePair(QString(), QString());
  }
}

void CFindConditionDialog::accept() {
  condition_.put_Name4503(ui_->nameCombo->currentText().toStdString());
  condition_.put_Value4505(ui_->valueEdit->text().toStdString());
  condition_.put_PositiveIDP_FILTERCOND_POSITIVE(ui_->positiveCheck->isChecked());
  condition_.put_Type4501(ui_->relationCombo->currentIndex());
  // The history is saved on this path only, so a name typed and then cancelled is not added.
  ui_->nameCombo->SaveHistory();
  QDialog::accept();
}

}  // namespace monitor
