#include "monitor/shell/container_view.h"

#include <QVBoxLayout>
#include <algorithm>

#include "monitor/shell/corvane_doc.h"
#include "monitor/shell/group_view.h"
#include "monitor/shell/host_view.h"
#include "monitor/shell/info_view.h"
#include "platform/ui/kv_splitter.h"

namespace monitor {

namespace {

constexpr int kMinPane = 50;

cfg::Size ReadPaneSize(const char* section, const cfg::Size& def) {
  cfg::Size size;
  cfg::GetCfgr("Application").ReadSize(section, kSizeValue, &size, def);
  return size;
}

// A pane the user hid keeps the size it had; one in a window hidden in the
// tray has its size all the same.
void WritePaneSize(const char* section, const QWidget* pane) {
  if (pane == nullptr || !pane->isVisibleTo(pane->window())) return;
  const cfg::Size size{pane->width(), pane->height()};
  cfg::GetCfgr("Application").WriteSize(section, kSizeValue, &size);
}

}  // namespace

CContainerView::CContainerView(CCorvaneDoc& doc, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outer_ = new kv::CKvFlatSplitterWnd(this);
  outer_->setObjectName("outerSplitter");
  layout->addWidget(outer_);
  if (!outer_->CreateStatic(1, 2)) return;
  groupView_ = new CGroupView(doc);
  groupView_->setObjectName("groupView");
  outer_->CreateView(0, 0, groupView_);
  inner_ = new kv::CKvFlatSplitterWnd;
  inner_->setObjectName("innerSplitter");
  if (!inner_->CreateStatic(2, 1)) return;
  outer_->CreateView(0, 1, inner_);
  hostView_ = new CHostView(doc.Manager(), &doc);
  hostView_->setObjectName("hostView");
  infoView_ = new CInfoView(doc.Manager(), &doc);
  inner_->CreateView(0, 0, hostView_);
  inner_->CreateView(1, 0, infoView_);
  for (auto* splitter : {outer_, inner_}) splitter->setChildrenCollapsible(false);

  // A splitter lays out along one axis: the groups pane gives its width, the
  // right-hand panes their heights.
  const cfg::Size group = ReadPaneSize(kGroupViewSection, kGroupViewDefaultSize);
  groupSizeStored_ = ReadPaneSize(kGroupViewSection, {-1, -1}).cx > 0;
  const cfg::Size host = ReadPaneSize(kHostViewSection, kHostViewDefaultSize);
  const cfg::Size info = ReadPaneSize(kInfoViewSection, kInfoViewDefaultSize);
  outer_->setStretchFactor(1, 1);
  inner_->setStretchFactor(0, 1);
  outer_->setSizes({std::max(group.cx, kMinPane), std::max(host.cx, kMinPane)});
  inner_->setSizes({std::max(host.cy, kMinPane), std::max(info.cy, kMinPane)});
}

CContainerView::~CContainerView() { SaveSizes(); }

void CContainerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!laidOut_ && !groupSizeStored_) FitGroupsPane();
  laidOut_ = true;
}

void CContainerView::FitGroupsPane() {
  if (groupView_ == nullptr || !groupView_->isVisibleTo(this)) return;
  // Wider than the default where the first node needs it, but never more
  // than half of the room.
  const QList<int> sizes = outer_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  const int wanted = std::min(groupView_->FirstNodeWidth(), total / 2);
  if (wanted > sizes.value(0)) outer_->setSizes({wanted, std::max(total - wanted, kMinPane)});
}

void CContainerView::SaveSizes() const {
  // Never laid out (the window started in the tray and was never opened),
  // the panes have no size of their own: the stored ones stay.
  if (!laidOut_) return;
  WritePaneSize(kGroupViewSection, groupView_);
  WritePaneSize(kHostViewSection, hostView_);
  WritePaneSize(kInfoViewSection, infoView_);
}

void CContainerView::ShowPane(QWidget* pane, bool show) {
  if (pane == nullptr || pane->isVisibleTo(this) == show) return;
  if (!show) {
    if (laidOut_) WritePaneSize(pane == groupView_ ? kGroupViewSection : kInfoViewSection, pane);
    pane->hide();
    return;
  }
  pane->show();
  if (pane == groupView_) {
    const cfg::Size size = ReadPaneSize(kGroupViewSection, kGroupViewDefaultSize);
    QList<int> sizes = outer_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int width = std::max(size.cx, kMinPane);
    outer_->setSizes({width, std::max(total - width, kMinPane)});
  } else if (pane == infoView_) {
    const cfg::Size size = ReadPaneSize(kInfoViewSection, kInfoViewDefaultSize);
    QList<int> sizes = inner_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int height = std::max(size.cy, kMinPane);
    inner_->setSizes({std::max(total - height, kMinPane), height});
  }
}

}  // namespace monitor
