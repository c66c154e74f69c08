// "Find Checks": a window of its own beside the main one (one at a time)
// that looks for the checks below a group that meet a list of conditions.
// The search runs on a worker; hits stream into the result list while it
// goes on, and the window stays live throughout. A double click on a hit
// opens its Check Info window; its popup opens the window on a tab or
// locates the check in the main window. "Save &Filter" keeps the last
// search as a filter of the groups tree.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class GlobalManager;

namespace Ui {
class FindItemDialog;
}

namespace monitor {

// Where the window keeps its placement (the 44-byte record).
inline constexpr const char* kFindItemSection = "Find Item View";
inline constexpr const char* kFindWindowPosValue = "Window Pos";

class CFindConditionsPanel;
class FindResultModel;
class FindSearch;

class CFindItemDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpContext = 0x20000 + 309;

  // mainFrame: where Check Info windows and "Locate" go (may be null: then
  // neither a hit's window nor a saved filter is offered).
  CFindItemDialog(GlobalManager& manager, QObject* mainFrame, QWidget* parent = nullptr);
  ~CFindItemDialog() override;

  // The group to look in (kv::kNoGroup: none); the results are cleared.
  void SetGroup(std::uint32_t id);

  // Where a saved filter is shown (the groups tree); without one "Save
  // &Filter" makes nothing. Answers whether it was shown.
  using FilterShower = std::function<bool(std::uint32_t filterId)>;
  void SetFilterShower(FilterShower shower) { filterShower_ = std::move(shower); }

  void Search();
  // The last search as a new permanent filter; its id, 0 when none was made.
  std::uint32_t SaveFilter();
  bool IsSearching() const;
  // The search of the window, done: the hits so far are all.
  FindResultModel& Results() const { return *results_; }
  CFindConditionsPanel& Panel() const { return *panel_; }
  Ui::FindItemDialog& Form() { return *ui_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OpenInfo(std::uint32_t id, int tab);
  void ShowPopup(const QPoint& at);
  void UpdateStatus();
  void SavePlacement();

  std::unique_ptr<Ui::FindItemDialog> ui_;
  GlobalManager& manager_;
  QPointer<QObject> mainFrame_;
  CFindConditionsPanel* panel_;
  FindResultModel* results_;
  FindSearch* search_;
  FilterShower filterShower_;
  // What the last search looked for: "Save &Filter" keeps it.
  bool searched_ = false;
  std::uint32_t searchedGroup_ = 0;
  bool searchedRecursive_ = true;
};

}  // namespace monitor
