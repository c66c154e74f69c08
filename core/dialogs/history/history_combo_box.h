// An editable drop-down whose list is the recent values entered in its
// field. Each field's history is one value of the "Application"
// configuration, section "History", named after the field; every dialog that
// shows the same field shares it. Stored form: the entries joined by "\n",
// most recent first.
#pragma once

#include <string>

#include "platform/ui/kv_flat_combo_box.h"

class CHistoryComboBox : public kv::CKvFlatComboBox {
  Q_OBJECT

 public:
  explicit CHistoryComboBox(QWidget* parent = nullptr);

  // The letters a field shows at least, empty or not.
  static constexpr int kMinimumLetters = 30;

  // The most entries SaveHistory writes (20 unless set).
  void SetHistoryDepth(int depth) { depth_ = depth; }
  int HistoryDepth() const { return depth_; }

  // Names the field's history and appends its entries to the list; a null or
  // empty name does nothing. The second argument is not used. The edit text
  // is left as it was: a history never replaces the field's value.
  void SetHistoryPath(const char* name, int unused = 0);
  const std::string& HistoryName() const { return name_; }

  // Records the edit text in front of the history, unless an entry begins
  // with it (letters compared without case). The list shown stays as it is.
  void SaveHistory();

 private:
  std::string name_;
  int depth_ = 20;
};
