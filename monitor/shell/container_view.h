// The document's view: the main window's panes in two nested splitters, the
// groups tree on the left, the checks list above the information pane on the
// right. Each pane's size is kept in the "Application" settings as
// "<pane>"/"Size" (width, height) and restored at the next start.
#pragma once

#include <QWidget>

#include "core/model/configurator.h"

namespace kv {
class CKvFlatSplitterWnd;
}

namespace monitor {

class CCorvaneDoc;
class CGroupView;

inline constexpr const char* kGroupViewSection = "Group View";
inline constexpr const char* kInfoViewSection = "Info View";
inline constexpr const char* kSizeValue = "Size";
inline constexpr cfg::Size kGroupViewDefaultSize{200, 100};
inline constexpr cfg::Size kHostViewDefaultSize{100, 200};
inline constexpr cfg::Size kInfoViewDefaultSize{100, 100};

class CContainerView : public QWidget {
  Q_OBJECT

 public:
  explicit CContainerView(CCorvaneDoc& doc, QWidget* parent = nullptr);
  // Stores the panes' sizes.
  ~CContainerView() override;

  CGroupView* GroupView() const { return groupView_; }
  // The checks list, and the information pane (a CInfoView).
  QWidget* HostView() const { return hostView_; }
  QWidget* InfoView() const { return infoView_; }
  kv::CKvFlatSplitterWnd* OuterSplitter() const { return outer_; }
  kv::CKvFlatSplitterWnd* InnerSplitter() const { return inner_; }

  // Shows or hides the groups pane or the information pane; a pane shown
  // again gets its stored size (at least 50).
  void ShowPane(QWidget* pane, bool show);
  // Stores the sizes of the panes shown (also while the window is hidden).
  void SaveSizes() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // With no width stored, the groups pane is as wide as its first node
  // needs (never narrower than the default).
  void FitGroupsPane();

  // Shown once at least: the panes have sizes of their own.
  bool laidOut_ = false;
  bool groupSizeStored_ = false;
  kv::CKvFlatSplitterWnd* outer_ = nullptr;
  kv::CKvFlatSplitterWnd* inner_ = nullptr;
  CGroupView* groupView_ = nullptr;
  QWidget* hostView_ = nullptr;
  QWidget* infoView_ = nullptr;
};

}  // namespace monitor
