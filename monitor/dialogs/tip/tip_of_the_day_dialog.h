// "Tip of the Day": one usage tip at a time from the tips text (one tip a
// line), "&Next tip" to go on (after the last comes the first again), and
// "&Show tips on startup", which OK stores ("Program"/"Show Tip Of The Day"
// of the "Application" settings); closing the window otherwise stores
// nothing. The application shows it at start while ShowsAtStartup().
//
//   monitor::TipOfTheDayDialog(parent).exec();
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TipOfTheDayDialog;
}

namespace monitor {

// The program's own tips.
inline constexpr const char* kTipsResource = ":/monitor/tips.txt";

class TipOfTheDayDialog : public QDialog {
  Q_OBJECT

 public:
  // tipsFile: where the tips are read from (a resource or a file).
  explicit TipOfTheDayDialog(QWidget* parent = nullptr, const QString& tipsFile = QString::fromUtf8(kTipsResource));
  ~TipOfTheDayDialog() override;

  // Whether the setting asks for the tips at start (on unless cleared).
  static bool ShowsAtStartup();
  // The tips of a text: one a line, up to a zero byte; line ends of either
  // kind and blank lines dropped.
  static QStringList ParseTips(const QByteArray& text);

  const QString& CurrentTip() const { return current_; }
  const QStringList& Tips() const { return tips_; }
  void NextTip();

  Ui::TipOfTheDayDialog& Form() { return *ui_; }

 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::TipOfTheDayDialog> ui_;
  QStringList tips_;
  QString current_;
  int next_ = 0;
};

}  // namespace monitor
