// "Search Condition": edits one condition of a search or a filter: the
// check property it tests (a field with its history), the relation, the
// value and whether the condition holds or is negated. OK is enabled while
// both the property and the value are filled. Lines of the form
// "name = value" on the clipboard can fill both fields: one such line
// directly, several through a menu of the first 30.
//
//   monitor::CFindConditionDialog dialog(condition, parent);
//   dialog.SetCaption("New " + monitor::CFindConditionDialog::DefaultCaption());
//   if (dialog.exec() == QDialog::Accepted) condition = dialog.GetCondition();
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "core/model/filter_item.h"

namespace Ui {
class FindConditionDialog;
}

namespace monitor {

class CFindConditionDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 131191;
  // The most clipboard lines offered.
  static constexpr int kMaxClipboardPairs = 30;
  // The history the property field shares with every dialog that edits one.
  static constexpr const char* kPropertyHistory = "Find Condition Dialog - Check Property";

  using Pair = std::pair<QString, QString>;

  explicit CFindConditionDialog(const IFilterCondition& condition = {}, QWidget* parent = nullptr);
  ~CFindConditionDialog() override;

  static QString DefaultCaption() { return QStringLiteral("Search Condition"); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }

  // The condition as edited; after OK it holds the fields. Its link to the
  // next condition stays as given.
  const IFilterCondition& GetCondition() const { return condition_; }

  // The "name = value" lines of a text: split at the first "=", both parts
  // trimmed and not empty.
  static std::vector<Pair> ParseClipboardPairs(const QString& text);
  // Those of the clipboard as it is now.
  const std::vector<Pair>& ClipboardPairs() const { return pairs_; }

  Ui::FindConditionDialog& Form() { return *ui_; }

 public slots:
  void accept() override;
  void OnFromClipboard();

 private:
  void ReadClipboard();
  void UpdateOk();
  void TakePair(const QString& name, const QString& value);

  std::unique_ptr<Ui::FindConditionDialog> ui_;
  IFilterCondition condition_;
  std::vector<Pair> pairs_;
};

}  // namespace monitor
