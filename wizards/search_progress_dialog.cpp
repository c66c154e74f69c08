#include "wizards/search_progress_dialog.h"

#include <QGuiApplication>
#include <QPushButton>

#include "platform/ui/message_box.h"
#include "system/error.h"
#include "ui_search_progress_dialog.h"

CSearchProgressDialog::CSearchProgressDialog(std::shared_ptr<fennick::DomainSource> source,
                                             std::vector<std::string> domains, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::SearchProgressDialog>()),
      source_(std::move(source)),
      domains_(std::move(domains)) {
  ui_->setupUi(this);
  ui_->progressBar->setRange(0, static_cast<int>(domains_.size()));
  ui_->progressBar->setValue(0);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CSearchProgressDialog::OnButton);
}

CSearchProgressDialog::~CSearchProgressDialog() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  if (cancelling_ && !finished_) QGuiApplication::restoreOverrideCursor();
}

void CSearchProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  worker_ = std::thread([this] { Run(); });
}

// The worker: one domain after the other until told to stop; each answer
// goes to the window as a queued call (the window outlives the worker).
void CSearchProgressDialog::Run() {
  QMetaObject::invokeMethod(
      this, [this] { AppendLine(QStringLiteral("Getting machine list for domains started")); }, Qt::QueuedConnection);
  for (const std::string& domain : domains_) {
    if (stop_) break;
    const QString name = QString::fromStdString(domain);
    QMetaObject::invokeMethod(
        this, [this, name] { AppendLine(name); }, Qt::QueuedConnection);
    try {
      fennick::MachineGroup group{domain, {}};
      fennick::MachineList list = source_->Machines(domain);
      for (fennick::NetItem& item : list.machines) {
        group.machines.push_back({std::move(item.name), std::move(item.comment)});
      }
      const QString why = QString::fromStdString(list.whyEmpty);
      QMetaObject::invokeMethod(
          this, [this, group = std::move(group), why]() mutable { OnFound(std::move(group), why); },
          Qt::QueuedConnection);
    } catch (const std_error::Error& error) {
      const QString message = QString::fromUtf8(error.Message()).left(200);
      QMetaObject::invokeMethod(
          this, [this, message] { OnFailed(message); }, Qt::QueuedConnection);
    } catch (const std::exception& error) {
      const QString message = QString::fromUtf8(error.what()).left(200);
      QMetaObject::invokeMethod(
          this, [this, message] { OnFailed(message); }, Qt::QueuedConnection);
    }
  }
  QMetaObject::invokeMethod(
      this, [this] { OnDone(); }, Qt::QueuedConnection);
}

void CSearchProgressDialog::OnFound(fennick::MachineGroup group, const QString& whyEmpty) {
  AppendToLast(QStringLiteral(" - OK (%1 machine(s))").arg(group.machines.size()));
  // A domain that gave nothing says why.
  if (group.machines.empty() && !whyEmpty.isEmpty()) AppendToLast(QStringLiteral(" - %1").arg(whyEmpty));
  ui_->progressBar->setValue(ui_->progressBar->value() + 1);
  machines_ += group.machines.size();
  groups_.push_back(std::move(group));
}

void CSearchProgressDialog::OnFailed(const QString& message) {
  if (!message.isEmpty()) AppendToLast(QStringLiteral(" - ERROR: %1").arg(message));
  ++errors_;
  ui_->progressBar->setValue(ui_->progressBar->value() + 1);
}

void CSearchProgressDialog::OnDone() {
  if (worker_.joinable()) worker_.join();
  if (cancelling_) {
    QGuiApplication::restoreOverrideCursor();
    finished_ = true;
    QDialog::reject();
    return;
  }
  finished_ = true;
  AppendLine(QStringLiteral("Finished with %1 error(s). Was found %2 machine(s)").arg(errors_).arg(machines_));
  ui_->cancelButton->setText(QStringLiteral("&Close"));
}

void CSearchProgressDialog::OnButton() {
  if (finished_) {
    accept();
    return;
  }
  if (cancelling_) return;
  if (kv::MessageBox(this, QStringLiteral("Are you sure to stop search process ?"),
                     kv::kMbYesNo | kv::kMbIconQuestion) != kv::kIdYes) {
    return;
  }
  // The domain being listed runs to its end; the window closes then.
  stop_ = true;
  cancelling_ = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void CSearchProgressDialog::reject() {
  if (finished_ || !started_) {
    QDialog::reject();
    return;
  }
  OnButton();
}

void CSearchProgressDialog::AppendLine(const QString& text) {
  QString line = text;
  while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
  lines_.append(line);
  ShowLog();
}

void CSearchProgressDialog::AppendToLast(const QString& text) {
  if (lines_.isEmpty()) lines_.append(QString());
  lines_.back() += text;
  ShowLog();
}

// Every line that holds "ERROR" is drawn red, whole.
void CSearchProgressDialog::ShowLog() {
  QString html;
  for (const QString& line : lines_) {
    const QString escaped = line.toHtmlEscaped();
    html += line.contains(QLatin1String("ERROR")) ? QStringLiteral("<div style=\"color:#fa3232\">%1</div>").arg(escaped)
                                                  : QStringLiteral("<div>%1</div>").arg(escaped);
  }
  ui_->logEdit->setHtml(html);
  ui_->logEdit->moveCursor(QTextCursor::End);
}

QString CSearchProgressDialog::LogText() const { return lines_.join(QLatin1Char('\n')); }
