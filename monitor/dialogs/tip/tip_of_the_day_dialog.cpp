/*
 * Loads a list of tips once, in the constructor, and shows them one after another. NextTip puts up
 * the first tip before the window opens and is then run by the button. A file that cannot be
 * opened leaves a single entry saying so, and an empty list disables the button. The check box
 * starts from the stored setting and is written back only by accept.
 */
#include "monitor/dialogs/tip/tip_of_the_day_dialog.h"

#include <QFile>
#include <QFont>
#include <QPushButton>

#include "core/model/configurator.h"
#include "platform/ui/icons.h"
#include "platform/ui/string_table.h"
#include "ui_tip_of_the_day_dialog.h"

// The tips live in this static library's resources, which the linker keeps
// only when they are named.
static void InitTipsResource() { Q_INIT_RESOURCE(monitor_tips); }

namespace monitor {

namespace {

constexpr const char* kSection = "Program";
constexpr const char* kShowValue = "Show Tip Of The Day";

}  // namespace

TipOfTheDayDialog::TipOfTheDayDialog(QWidget* parent, const QString& tipsFile)
    : QDialog(parent), ui_(std::make_unique<Ui::TipOfTheDayDialog>()) {
  ui_->setupUi(this);
  ui_->showCheck->setChecked(ShowsAtStartup());
  ui_->headingLabel->setText(kv::LoadString(kv::kIdsDidYouKnow));
  QFont heading(QStringLiteral("Times"));
  heading.setPixelSize(22);
  heading.setBold(true);
  ui_->headingLabel->setFont(heading);
  QFont tip(QStringLiteral("Arial"));
  tip.setPixelSize(16);
  ui_->tipLabel->setFont(tip);
  // The tip sits on the window colour beside a band in the shadow colour.
  ui_->tipFrame->setBackgroundRole(QPalette::Base);
  ui_->bandFrame->setBackgroundRole(QPalette::Mid);
  const QIcon picture = kv::ThemeIcon("dialog-information");
  if (!picture.isNull()) ui_->pictureLabel->setPixmap(picture.pixmap(48, 48));

  // Has to run before the file is opened, since the default path lies in this resource. The call
  // goes through a function at file level because Q_INIT_RESOURCE can not be used inside a
  // namespace.
  InitTipsResource();
  QFile file(tipsFile);
  if (file.open(QIODevice::ReadOnly))
    tips_ = ParseTips(file.readAll());
  else
    tips_ = QStringList{kv::LoadString(kv::kIdsTipsUnreadable)};
  ui_->nextButton->setEnabled(!tips_.isEmpty());
  NextTip();

  connect(ui_->nextButton, &QPushButton::clicked, this, &TipOfTheDayDialog::NextTip);
}

TipOfTheDayDialog::~TipOfTheDayDialog() = default;

bool TipOfTheDayDialog::ShowsAtStartup() { return cfg::GetCfgr("Application").ReadInt(kSection, kShowValue, 1) != 0; }

QStringList TipOfTheDayDialog::ParseTips(const QByteArray& text) {
  const qsizetype end = text.indexOf('\0');
  const QString whole = QString::fromUtf8(end < 0 ? text : text.left(end));
  QStringList tips;
  for (const QString& line : whole.split(QLatin1Char('\n'))) {
    // Trimming also takes off the carriage return that a split at the newline leaves behind.
    const QString tip = line.trimmed();
    if (!tip.isEmpty()) tips << tip;
  }
  return tips;
}

void TipOfTheDayDialog::NextTip() {
  if (tips_.isEmpty()) return;
  // The wrap happens on the way in: with three tips next_ is 3 after the last one, and the
  // following call starts again at 0.
  if (next_ >= tips_.size()) next_ = 0;
  current_ = tips_[next_++];
  ui_->tipLabel->setText(current_);
}

void TipOfTheDayDialog::accept() {
  QDialog::accept();
  cfg::GetCfgr("Application").WriteInt(kSection, kShowValue, ui_->showCheck->isChecked() ? 1 : 0);
}

}  // namespace monitor
