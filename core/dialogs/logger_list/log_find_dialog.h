// The modeless find dialog of the log lists: a text, whole word, match case
// and a direction; each "Find Next" is a request the owner answers.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class LogFindDialog;
}

namespace tesselui {

class LogFindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LogFindDialog(QWidget* parent = nullptr);
  ~LogFindDialog() override;

  void SetText(const QString& text);
  QString Text() const;
  void SetDown(bool down);
  bool Down() const;
  bool MatchCase() const;
  bool WholeWord() const;

 signals:
  void FindNextRequested(const QString& text, bool down, bool matchCase, bool wholeWord);

 private:
  std::unique_ptr<Ui::LogFindDialog> ui_;
};

}  // namespace tesselui
